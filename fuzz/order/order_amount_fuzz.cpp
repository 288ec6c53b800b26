// Any price text of a table: read exactly or refused, never more than a cent from what a
// double makes of it, written back and read again to the same amount, and its totals for a
// few quantities either exact and in range or refused.
//
// Input: the text (a NUL and what follows are part of it, as in a field).
#include "order/order_internal.h"
#include "startup/startup.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {
[[noreturn]] void Fail(const char* why, const std::string& text) {
    std::fprintf(stderr, "order amount fuzz: %s (%zu bytes)\n", why, text.size());
    std::abort();
}

constexpr std::size_t TextLimit = 300; // a field is 255 bytes at most

// Whole cents of a text written with two decimals.
std::int64_t Cents(const std::string& text) {
    std::int64_t cents = 0;
    bool negative = false;
    for (char c : text) {
        if (c == '-') negative = true;
        if (c >= '0' && c <= '9') cents = cents * 10 + (c - '0');
    }
    return negative ? -cents : cents;
}

void CheckWritten(Amount value, const std::string& text) {
    for (int decimals : {0, 2, AmountDecimals}) {
        std::string written = FormatAmount(value, 10, decimals);
        if (written.size() < 10) Fail("written narrower than its width", text);
        if (written.find_first_not_of(" -.0123456789") != std::string::npos)
            Fail("written with a byte that is no part of a number", text);
        if (AmountFits(value, 10, decimals) != (written.size() == 10))
            Fail("fits disagrees with the width written", text);
    }
}
} // namespace

int FuzzOrderAmount(const std::uint8_t* data, std::size_t size) {
    if (size > TextLimit) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Amount value;
    value.Units = 7;
    AmountRead read = ReadAmount(text, value);
    if (read != AmountRead::Number) {
        if (value.Units != 0) Fail("no number, but not 0", text);
        return 0;
    }
    CheckWritten(value, text);

    // Written in full and read again: the same amount.
    Amount again;
    if (ReadAmount(FormatAmount(value, 0, AmountDecimals), again) != AmountRead::Number ||
        again.Units != value.Units)
        Fail("written in full, read back differently", text);

    // Within a cent of the double the same text gives.
    std::string number = text.substr(text.find_first_not_of(' '));
    const char* first = number.data() + (number[0] == '+' ? 1 : 0);
    double approximate = 0;
    auto [end, ec] = std::from_chars(first, number.data() + number.size(), approximate);
    if (ec != std::errc() || end != number.data() + number.size())
        Fail("a number that a double cannot read", text);
    char byDouble[400];
    std::snprintf(byDouble, sizeof byDouble, "%.2f", approximate);
    // A double holds 16 digits: near 10^16 it is a few units off by itself.
    const auto slack = static_cast<long long>(1 + std::fabs(approximate) * 1e-13);
    if (std::llabs(Cents(byDouble) - Cents(FormatAmount(value, 0, 2))) > slack)
        Fail("more than a cent from the double", text);

    for (std::int64_t quantity : {0, 1, 3, 99999999}) {
        std::optional<Amount> total = MultiplyAmount(value, quantity);
        if (!total) {
            if (quantity <= 1) Fail("a product of 0 or 1 refused", text);
            continue;
        }
        CheckWritten(*total, text);
        if (std::optional<Amount> sum = AddAmounts(*total, value)) CheckWritten(*sum, text);
    }
    return 0;
}

#ifdef VENDRIX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzOrderAmount(data, size);
}
#endif
