// The order file, the shopping log and the caller's block: their lines, the time stamp, the
// amount lines, and the order entry gathered for one locked append.
#include "order/order.h"
#include "order/order_internal.h"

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
    auto money = [](Amount value) { return FormatAmount(value, MoneyWidth, MoneyDecimals); };
    switch (n) {
    case 1:
        return "       PRICE PER UNIT: " + money(d.UnitPrice);
    case 2:
        return "         S/H PER UNIT: " + money(d.UnitShipping);
    case 3:
        return "             QUANTITY: " + FormatCount(d.Quantity, QuantityWidth);
    case 4:
        return "TOTAL PRICE FOR ITEMS: " + money(d.PriceTotal);
    case 5:
        return "  TOTAL S/H FOR ITEMS: " + money(d.ShippingTotal);
    case 6:
        return "          TOTAL PRICE: " + money(d.OrderTotal);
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
    PcAddFlushHook(OrderFileFlushAtExit);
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
