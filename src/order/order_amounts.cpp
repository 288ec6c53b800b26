// Amounts of money, exact: price texts of a table read into whole units, the totals of an
// order, and their fixed-point texts.
#include "order/order_internal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "startup/startup.h"

namespace {
constexpr AmountUnits PowerOfTen(int exponent) {
    AmountUnits value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// The size of every amount stays below 10^16, that is 10^38 units.
constexpr int AmountDigits = 16;
constexpr AmountUnits UnitsLimit = PowerOfTen(AmountDigits + AmountDecimals);

bool InRange(AmountUnits units) {
    return units < UnitsLimit && units > -UnitsLimit;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Within the range of a double: texts beyond it have always counted as no number.
bool WithinDoubleRange(const std::string& number) {
    const char* first = number.data();
    const char* last = number.data() + number.size();
    if (*first == '+') ++first;
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    return ec == std::errc() && end == last && std::isfinite(value);
}

std::string UnsignedText(AmountUnits value) {
    std::string text;
    do {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value > 0);
    return text;
}
} // namespace

AmountRead ReadAmount(const std::string& text, Amount& value) {
    value = Amount();
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return AmountRead::NoNumber;
    const std::string number = text.substr(start);
    if (!IsDecimalNumber(number) || !WithinDoubleRange(number)) return AmountRead::NoNumber;

    // The number as its digits (leading zeros dropped) times 10^exponent.
    std::size_t i = 0;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    std::string digits;
    std::int64_t exponent = 0;
    for (; i < number.size() && IsDigit(number[i]); ++i)
        if (!digits.empty() || number[i] != '0') digits += number[i];
    if (i < number.size() && number[i] == '.')
        for (++i; i < number.size() && IsDigit(number[i]); ++i) {
            if (!digits.empty() || number[i] != '0') digits += number[i];
            --exponent;
        }
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (number[i] == '+' || number[i] == '-') negativeExponent = number[i++] == '-';
        // Held far beyond any exponent a double allows, so that the sum cannot wrap.
        std::int64_t written = 0;
        for (; i < number.size(); ++i)
            written = std::min<std::int64_t>(written * 10 + (number[i] - '0'), 1000000000);
        exponent += negativeExponent ? -written : written;
    }
    if (digits.empty()) return AmountRead::Number;

    const std::int64_t size = static_cast<std::int64_t>(digits.size());
    if (size + exponent > AmountDigits) return AmountRead::OutOfRange;
    // Digits kept as whole units; the first one dropped decides the rounding.
    const std::int64_t shift = exponent + AmountDecimals;
    const std::int64_t kept = shift >= 0 ? size : size + shift;
    AmountUnits units = 0;
    for (std::int64_t k = 0; k < kept; ++k)
        units = units * 10 + (digits[static_cast<std::size_t>(k)] - '0');
    if (shift > 0) units *= PowerOfTen(static_cast<int>(shift));
    if (kept >= 0 && kept < size && digits[static_cast<std::size_t>(kept)] >= '5') ++units;
    if (!InRange(units)) return AmountRead::OutOfRange;
    value.Units = negative ? -units : units;
    return AmountRead::Number;
}

std::optional<Amount> AddAmounts(Amount a, Amount b) {
    Amount sum;
    if (__builtin_add_overflow(a.Units, b.Units, &sum.Units) || !InRange(sum.Units))
        return std::nullopt;
    return sum;
}

std::optional<Amount> MultiplyAmount(Amount a, std::int64_t count) {
    Amount product;
    if (__builtin_mul_overflow(a.Units, static_cast<AmountUnits>(count), &product.Units) ||
        !InRange(product.Units))
        return std::nullopt;
    return product;
}

std::string FormatAmount(Amount value, int width, int decimals) {
    decimals = std::clamp(decimals, 0, AmountDecimals);
    // Every amount is in range, so its size can be taken without overflow.
    const AmountUnits size = value.Units < 0 ? -value.Units : value.Units;
    const AmountUnits step = PowerOfTen(AmountDecimals - decimals);
    AmountUnits rounded = size / step;
    // An exact half goes away from zero (0.125 gives 0.13), as a shop's customers expect.
    if ((size % step) * 2 >= step) ++rounded;
    const AmountUnits scale = PowerOfTen(decimals);
    std::string text = UnsignedText(rounded / scale);
    if (decimals > 0) {
        std::string fraction = UnsignedText(rounded % scale);
        text +=
            "." + std::string(static_cast<std::size_t>(decimals) - fraction.size(), '0') + fraction;
    }
    // A value that rounds to zero is written without a minus sign.
    if (value.Units < 0 && rounded != 0) text.insert(text.begin(), '-');
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

bool AmountFits(Amount value, int width, int decimals) {
    return static_cast<int>(FormatAmount(value, 0, decimals).size()) <= width;
}

std::string FormatCount(std::int64_t count, int width) {
    std::string text = std::to_string(count);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}
