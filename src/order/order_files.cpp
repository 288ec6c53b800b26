// The order file, the shopping log and the caller's block: their lines, the time stamp, the
// amounts, and the order entry gathered for one locked append.
#include "order/order.h"
#include "order/order_internal.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "dbf/dbf.h"
#include "startup/startup.h"

const char* const ShopperLogName = "Shopper.Dat";
const char* const UserInfoName = "UserInfo.Dat";
const char* const ControlFileSuffix = ".CTL";
const char* const OrderFileSuffix = ".ord";

const char* const LogTitle =
    "<<<<<<<<<<<<<<<<<<<<<<<<<< Online Shopping Log >>>>>>>>>>>>>>>>>>>>>>>>>>";
const char* const ProductRule =
    "*----------------------------- Product Data -----------------------------*";
const char* const EndRule =
    "*---------------------------------- END ---------------------------------*";
const char* const AbortLine = "*:ABORTED By User!";
const char* const DeclinedLine = "*:Selected To Not Ordered Item.";
const char* const OneSpaceLine = " ";

OrderEntryRecord OrderEntry;

std::string DateStampAt(const PcDateTime& when) {
    static const char* const DayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    const char* day = when.DayOfWeek >= 0 && when.DayOfWeek < 7 ? DayNames[when.DayOfWeek] : "";
    return std::string(day) + " " + std::to_string(when.Month) + "-" + std::to_string(when.Day) +
           "-" + std::to_string(when.Year) + " : " + std::to_string(when.Hour) + ":" +
           std::to_string(when.Minute);
}

std::string DateStamp() {
    return DateStampAt(PcNow());
}

void WriteLineNow(PcTextFile& file, const std::string& text) {
    PcTextWriteLine(file, text);
    PcTextFlush(file);
}

int CreateShopperLog(PcTextFile& logFile) {
    return PcTextCreate(logFile, ShopperLogName);
}

void WriteShopperLogHeading(PcTextFile& logFile) {
    WriteLineNow(logFile, LogTitle);
    WriteLineNow(logFile, "");
}

int StartShopperLog(PcTextFile& logFile) {
    int err = CreateShopperLog(logFile);
    if (err) return err;
    WriteShopperLogHeading(logFile);
    return DosOk;
}

void WriteUserInfoHeader(PcTextFile& userFile) {
    WriteLineNow(userFile, "Order Taken : " + DateStamp());
    if (!DoorSession.CallerName.empty())
        WriteLineNow(userFile, "BBS Users Name .... : " + DoorSession.CallerName);
    if (!DoorSession.CallerDetail.empty())
        WriteLineNow(userFile, "BBS Users Real Name : " + DoorSession.CallerDetail);
}

std::string FieldLine(int field) {
    return DbfTable.FieldName[field] + " --- " + DbfTable.FieldText[field];
}

std::string AmountLine(int n) {
    const OrderDialogueRecord& d = OrderDialogue;
    switch (n) {
    case 1:
        return "       PRICE PER UNIT: " + FormatAmount(d.UnitPrice, 10, 2);
    case 2:
        return "         S/H PER UNIT: " + FormatAmount(d.UnitShipping, 10, 2);
    case 3:
        return "             QUANTITY: " + FormatAmount(d.Quantity, 8, 0);
    case 4:
        return "TOTAL PRICE FOR ITEMS: " + FormatAmount(d.PriceTotal, 10, 2);
    case 5:
        return "  TOTAL S/H FOR ITEMS: " + FormatAmount(d.ShippingTotal, 10, 2);
    case 6:
        return "          TOTAL PRICE: " + FormatAmount(d.OrderTotal, 10, 2);
    default:
        return "";
    }
}

// ---------------------------------------------------------------------------------------------
// The order entry

namespace {
// Ctrl-Z bytes that end the file (an editor's end mark) are dropped so that appended entries
// are not hidden behind them. Under the order file's lock, as every change of it is: a sysop
// taking the entries out at that moment must not have the file cut back to a length it no
// longer has. A file that cannot be locked or cut keeps its Ctrl-Z.
void DropEndMarks(int handle) {
    if (PcFileLockWhole(handle, false) != DosOk) return;
    std::int64_t size = 0;
    if (PcFileSize(handle, size) == DosOk && size > 0) {
        std::int64_t start = size > 128 ? size - 128 : 0;
        unsigned char tail[128];
        std::size_t got = 0;
        if (PcFileReadAt(handle, start, tail, static_cast<std::size_t>(size - start), got) ==
            DosOk) {
            std::size_t keep = got;
            while (keep > 0 && tail[keep - 1] == 0x1A)
                --keep;
            if (keep < got) PcFileTruncate(handle, start + static_cast<std::int64_t>(keep));
        }
    }
    PcFileUnlockWhole(handle);
}
} // namespace

int OrderFileOpen(const std::string& name) {
    OrderEntry = OrderEntryRecord();
    PcSetFlushHook(OrderFileFlushAtExit);
    if (FileExists(name)) {
        int err = PcFileOpen(name, PcReadWrite, OrderEntry.Handle);
        if (err) return err;
        DropEndMarks(OrderEntry.Handle);
        return DosOk;
    }
    return PcFileOpenOrCreate(name, OrderEntry.Handle);
}

void OrderFileLine(const std::string& text) {
    if (OrderEntry.Handle < 0) PcRuntimeError(DosFileNotOpen);
    OrderEntry.Lines += text;
    OrderEntry.Lines += "\r\n";
}

void OrderLogLine(PcTextFile& logFile, const std::string& text) {
    if (!logFile.IsOpen || !logFile.ForWriting) PcRuntimeError(DosFileNotOpen);
    // What the log holds before the entry (the title, the form's answers) goes first.
    PcTextFlush(logFile);
    OrderEntry.LogHandle = logFile.Handle;
    OrderEntry.LogLines += text;
    OrderEntry.LogLines += "\r\n";
}

void OrderFileWriteEntry() {
    if (OrderEntry.Handle < 0) PcRuntimeError(DosFileNotOpen);
    // Taken out first: should a write fail, the exit path must not try it again.
    std::string lines, logLines;
    lines.swap(OrderEntry.Lines);
    logLines.swap(OrderEntry.LogLines);
    if (!lines.empty()) {
        int err = PcFileAppendLocked(OrderEntry.Handle, lines.data(), lines.size());
        if (err) PcRuntimeError(err);
    }
    if (!logLines.empty()) {
        int err = PcFileAppendLocked(OrderEntry.LogHandle, logLines.data(), logLines.size());
        if (err) PcRuntimeError(err);
    }
}

void OrderFileClose() {
    OrderFileWriteEntry();
    int handle = OrderEntry.Handle;
    OrderEntry.Handle = -1;
    OrderEntry.LogHandle = -1;
    int err = PcFileClose(handle);
    if (err) PcRuntimeError(err);
}

void OrderFileFlushAtExit() {
    // The program is ending: a lock that another program holds is tried once, not waited for.
    std::string lines, logLines;
    lines.swap(OrderEntry.Lines);
    logLines.swap(OrderEntry.LogLines);
    if (OrderEntry.Handle >= 0 && !lines.empty())
        PcFileAppendLocked(OrderEntry.Handle, lines.data(), lines.size(), 0);
    if (OrderEntry.LogHandle >= 0 && !logLines.empty())
        PcFileAppendLocked(OrderEntry.LogHandle, logLines.data(), logLines.size(), 0);
}

void WriteToBoth(PcTextFile& logFile, const std::string& text) {
    OrderFileLine(text);
    OrderLogLine(logFile, text);
}

// ---------------------------------------------------------------------------------------------
// Numbers

namespace {
std::string Fixed(double value, int decimals) {
    int size = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    if (size <= 0) return "";
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), "%.*f", decimals, value);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

// True when value lies exactly halfway between two numbers of the given decimals. The digits
// are printed far enough to be exact for every value that can be halfway there.
bool ExactlyHalfway(double value, int decimals) {
    std::string s = Fixed(std::fabs(value), decimals + 4 * decimals + 64);
    std::size_t point = s.find('.');
    if (point == std::string::npos) return false;
    std::size_t first = point + 1 + static_cast<std::size_t>(decimals);
    if (first >= s.size() || s[first] != '5') return false;
    return s.find_first_not_of('0', first + 1) == std::string::npos;
}
} // namespace

double TextToNumber(const std::string& text) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return 0;
    std::string number = text.substr(start);
    if (!IsDecimalNumber(number)) return 0;
    const char* first = number.data();
    const char* last = number.data() + number.size();
    if (*first == '+') ++first;
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || end != last || !std::isfinite(value)) return 0;
    return value;
}

std::string FormatAmount(double value, int width, int decimals) {
    if (decimals < 0) decimals = 0;
    std::string text;
    if (!std::isfinite(value)) {
        // Beyond the range of a double: the width filled with asterisks, as a field that
        // cannot hold its number.
        text = std::string(static_cast<std::size_t>(width > 0 ? width : 1), '*');
    } else {
        double rounded = value;
        // The C library takes an exact halfway case to the even digit; amounts go away from
        // zero (0.125 gives 0.13), as a shop's customers expect.
        if (ExactlyHalfway(value, decimals))
            rounded = std::nextafter(value, value > 0 ? std::numeric_limits<double>::infinity()
                                                      : -std::numeric_limits<double>::infinity());
        text = Fixed(rounded, decimals);
        // A value that rounds to zero is written without a minus sign.
        if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
            text.erase(0, 1);
    }
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}
