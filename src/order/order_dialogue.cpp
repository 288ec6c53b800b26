// The order dialogue of one database: confirm, open the order files, the order form once per
// call, the SKU, the product and its price, the quantity, and the entry in the order file and
// the shopping log.
#include "order/order.h"
#include "order/order_internal.h"

#include <cstdint>

#include "dbf/dbf.h"
#include "prompts/prompts.h"
#include "startup/startup.h"
#include "term/term.h"

OrderDialogueRecord OrderDialogue;
bool OrderFormDone = false;

namespace {
[[noreturn]] void EndOrder(const std::string& message) {
    DoorWrite(message, true);
    DoorReleasePort();
    PcExit(1);
}

bool Contains(const std::string& text, const std::string& word) {
    return text.find(word) != std::string::npos;
}

void FindFieldRoles() {
    OrderDialogue.SkuField = OrderDialogue.PriceField = OrderDialogue.ShippingField = 0;
    for (int i = 1; i <= DbfTable.FieldCount && i <= DbfMaxFields; ++i) {
        EndOnSignalReleaseOnCarrierLoss();
        std::string name = UpperText(DbfTable.FieldName[i]);
        if (Contains(name, "SKU_NUMBER")) OrderDialogue.SkuField = i;
        if (Contains(name, "PRICE")) OrderDialogue.PriceField = i;
        if (Contains(name, "SHIPPING")) OrderDialogue.ShippingField = i;
    }
}

// Why no order can be taken from the table (empty when one can): the screen's words and the
// line for the files.
struct TableProblem {
    std::string Screen;
    std::string Line;
};

TableProblem CheckTable() {
    if (!DbfTable.IsOpen)
        return {" This Database Cannot Be Opened... Please Notify Sysop!",
                "*:ORDER NOT TAKEN: DATABASE CANNOT BE OPENED"};
    FindFieldRoles();
    if (OrderDialogue.SkuField == 0)
        return {" This Database Has No SKU_NUMBER Field... Please Notify Sysop!",
                "*:ORDER NOT TAKEN: NO SKU_NUMBER FIELD"};
    if (OrderDialogue.PriceField == 0)
        return {" This Database Has No PRICE Field... Please Notify Sysop!",
                "*:ORDER NOT TAKEN: NO PRICE FIELD"};
    if (OrderDialogue.ShippingField == 0)
        return {" This Database Has No SHIPPING Field... Please Notify Sysop!",
                "*:ORDER NOT TAKEN: NO SHIPPING FIELD"};
    return {};
}

// The dialogue's outcome is known: its entry, with the end rule, goes to the files now and
// is on the disk before the caller hears of it. Nothing is appended after it.
void EndEntry(PcTextFile& logFile) {
    WriteToBoth(logFile, EndRule);
    OrderFileWriteEntry();
}

bool IsYesOrNo(char key) {
    return key == 'Y' || key == 'y' || key == 'N' || key == 'n';
}

// The totals of a quantity, when each of them fits its field of the order file.
bool TakeQuantity(std::int64_t quantity) {
    OrderDialogueRecord& d = OrderDialogue;
    std::optional<Amount> price = MultiplyAmount(d.UnitPrice, quantity);
    std::optional<Amount> shipping = MultiplyAmount(d.UnitShipping, quantity);
    if (!price || !shipping) return false;
    std::optional<Amount> total = AddAmounts(*price, *shipping);
    if (!total) return false;
    for (Amount amount : {*price, *shipping, *total})
        if (!AmountFits(amount, MoneyWidth, MoneyDecimals)) return false;
    d.Quantity = quantity;
    d.PriceTotal = *price;
    d.ShippingTotal = *shipping;
    d.OrderTotal = *total;
    return true;
}

// Asks how many until the caller confirms a quantity whose totals fit the order file.
void AskQuantity() {
    for (;;) {
        DoorColor(BoldGreen, White);
        DoorWrite("How Many Would You Like To Order?: ", false);
        DoorColor(BoldWhite, White);
        std::string quantity = InputQuantity();
        if (quantity.empty()) quantity = "0";
        DoorGotoXY(0, static_cast<std::uint8_t>(DoorWhereY() - 1));
        DoorClearEol();
        DoorWrite(quantity, false);
        if (!ConfirmYesNo()) continue;
        // The editor takes digits alone, QuantityDigits of them at most.
        std::int64_t count = 0;
        if (ParseWholeNumber(quantity, count) && TakeQuantity(count)) break;
        DoorColor(BoldRed, White);
        DoorWrite("Sorry, That Quantity Is Too Large!", true);
    }
    DoorNewLine();
}

void ShowAmounts() {
    const OrderDialogueRecord& d = OrderDialogue;
    const struct {
        const char* Label;
        std::string Value;
    } lines[6] = {
        {"Price Per Unit: ", FormatAmount(d.UnitPrice, MoneyWidth, MoneyDecimals)},
        {"Shipping Per Unit: ", FormatAmount(d.UnitShipping, MoneyWidth, MoneyDecimals)},
        {"Quantity Ordered: ", FormatCount(d.Quantity, MoneyWidth)},
        {"Total Price For Item(s): ", FormatAmount(d.PriceTotal, MoneyWidth, MoneyDecimals)},
        {"Total Shipping For Items: ", FormatAmount(d.ShippingTotal, MoneyWidth, MoneyDecimals)},
        {"Total Price For Order: ", FormatAmount(d.OrderTotal, MoneyWidth, MoneyDecimals)},
    };
    for (const auto& line : lines) {
        DoorColor(BoldCyan, White);
        DoorWrite(line.Label + line.Value, true);
    }
}

void WriteOrder(PcTextFile& logFile) {
    DoorWrite("Writing Order.", false);
    DoorColor(BoldCyan, White);
    for (int i = 1; i <= DbfTable.FieldCount && i <= DbfMaxFields; ++i) {
        DoorWrite("..\b", false);
        EndOnSignalReleaseOnCarrierLoss();
        WriteToBoth(logFile, FieldLine(i));
    }
    WriteToBoth(logFile, OneSpaceLine);
    for (int n = 1; n <= 6; ++n)
        WriteToBoth(logFile, AmountLine(n));
    EndEntry(logFile);
    DoorColor(BoldWhite, White);
    DoorLineStart();
    DoorClearEol();
    DoorNewLine();
    DoorWrite("Order Placed! Thank You!", true);
}

// The amount of a price field of the current record; its name when the amount is beyond
// what an order can hold, else "". A text that is no number counts as 0.
const char* ReadUnitAmount(int field, Amount& value, const char* name) {
    if (ReadAmount(DbfTable.FieldText[field], value) == AmountRead::OutOfRange ||
        !AmountFits(value, MoneyWidth, MoneyDecimals))
        return name;
    return "";
}

// The product found: its fields, the per-unit total, and the caller's choice.
void OfferProduct(PcTextFile& logFile, const std::string& path) {
    OrderDialogueRecord& d = OrderDialogue;
    DoorClearScreen();
    WriteToBoth(logFile, ProductRule);
    OrderFileLine("DATABASE: " + UpperText(path));
    for (int i = 1; i <= DbfTable.FieldCount && i <= DbfMaxFields; ++i) {
        EndOnSignalReleaseOnCarrierLoss();
        DoorColor(BoldRed, White);
        DoorWrite(DbfTable.FieldName[i], false);
        DoorColor(BoldCyan, White);
        DoorWrite(" --- ", false);
        DoorColor(BoldYellow, White);
        DoorWrite(DbfTable.FieldText[i], true);
    }
    DoorNewLine();
    DoorColor(BoldRed, White);
    // A price beyond its field of the order file would make an order that cannot be written.
    for (const char* refused : {ReadUnitAmount(d.PriceField, d.UnitPrice, "PRICE"),
                                ReadUnitAmount(d.ShippingField, d.UnitShipping, "SHIPPING")}) {
        if (!*refused) continue;
        WriteToBoth(logFile, std::string("*:ORDER NOT TAKEN: ") + refused + " OUT OF RANGE");
        EndEntry(logFile);
        DoorWrite(std::string(" This Item's ") + refused +
                      " Is Out Of Range... Please Notify Sysop!",
                  true);
        return;
    }
    // Each fits its field: their sum is in range.
    Amount unitTotal = AddAmounts(d.UnitPrice, d.UnitShipping).value_or(Amount());
    DoorWrite("TOTAL --- " + FormatAmount(unitTotal, 8, MoneyDecimals), true);
    DoorWrite(" ", true);

    DoorColor(BoldWhite, White);
    DoorWrite("Order This Item ", false);
    DoorColor(BoldCyan, White);
    DoorWrite(OrderCallerName(), false);
    DoorColor(BoldWhite, White);
    DoorWrite("? [Y/N]: ", false);
    char key;
    do {
        EndOnSignalReleaseOnCarrierLoss();
        DoorFlushInput();
        key = DoorReadKey();
    } while (!IsYesOrNo(key));
    if (key == 'N' || key == 'n') {
        DoorWrite("No", true);
        WriteToBoth(logFile, DeclinedLine);
        EndEntry(logFile);
        return;
    }
    DoorWrite("Yes", true);
    AskQuantity();
    ShowAmounts();
    WriteOrder(logFile);
}

// The files one dialogue has open: the control file, Shopper.Dat and, while the form is
// asked, UserInfo.Dat (the order file is OrderEntry's).
struct DialogueFiles {
    PcTextFile Control;
    PcTextFile Log;
    PcTextFile User;
};

void CloseOrderFiles(DialogueFiles& files) {
    OrderFileClose();
    PcTextClose(files.Control);
    PcTextClose(files.Log);
}

// Opens the control file, the order file, Shopper.Dat (started afresh for the first dialogue
// of a call) and UserInfo.Dat (created for the first dialogue, else only tried). A file that
// cannot be opened ends the program; false when the log cannot be (the caller has been told).
bool OpenOrderFiles(DialogueFiles& files) {
    DoorWrite("Opening Data Files...", false);
    if (PcTextOpenRead(files.Control, OrderDialogue.ControlFile, PcReadOnlyShared) != DosOk)
        EndOrder("Error Opening CTL File... Please Notify Sysop");
    if (OrderFileOpen(OrderDialogue.OrderFile) != DosOk)
        EndOrder("Error Opening ORD File... Please Notify Sysop!");
    int logError;
    if (!OrderFormDone)
        logError = StartShopperLog(files.Log);
    else if (FileExists(ShopperLogName))
        logError = PcTextOpenAppend(files.Log, ShopperLogName);
    else
        logError = CreateShopperLog(files.Log);
    if (logError != DosOk) {
        DoorWrite("Error with purchase log!", true);
        PcTextClose(files.Control);
        OrderFileClose();
        return false;
    }
    if (!OrderFormDone) {
        if (PcTextCreate(files.User, UserInfoName) != DosOk)
            EndOrder("Error Creating USERINFO.DAT... Please Notify Sysop!");
    } else {
        if (PcTextOpenRead(files.User, UserInfoName, PcReadWrite) != DosOk)
            EndOrder("Error Creating USERINFO.DAT... Please Notify Sysop!");
        PcTextClose(files.User);
    }
    DoorLineStart();
    DoorClearEol();
    DoorClearScreen();
    DoorNewLine();
    return true;
}

// The order form, once per call: its answers go to UserInfo.Dat and the log.
void AskFormOncePerCall(DialogueFiles& files) {
    if (OrderFormDone) return;
    WriteUserInfoHeader(files.User);
    AskOrderForm(files.Control, files.User, files.Log);
    PcTextClose(files.User);
    OrderFormDone = true;
}

std::string AskSku() {
    DoorClearScreen();
    DoorFlushInput();
    EndOnSignalReleaseOnCarrierLoss();
    DoorColor(BoldWhite, White);
    DoorWrite("ENTER SKU Number Of Product To Order (ENTER=Abort): ", false);
    std::string sku;
    DoorReadLine(sku);
    return sku;
}

// Every entry of the order file starts with the caller's block.
void CopyCallerBlock() {
    PcTextFile blockFile;
    if (PcTextOpenRead(blockFile, UserInfoName, PcReadWrite, PcLinesOfOwnFiles) != DosOk)
        EndOrder("Error Opening USERINFO.DAT! Please Notify Sysop.");
    DoorWrite("Reading User Info..", false);
    while (!PcTextEof(blockFile))
        OrderFileLine(PcTextReadLine(blockFile, 80));
    PcTextClose(blockFile);
    DoorLineStart();
    DoorClearEol();
}

// Opens the table; false, with the entry ended and the caller told, when no order can be
// taken from it.
bool OpenOrderTable(const std::string& path, DialogueFiles& files) {
    DoorNewLine();
    DoorColor(BoldCyan, White);
    DoorWrite("Searching.", false);
    DbfTable.BaseName = path;
    DbfOpen();
    TableProblem problem = CheckTable();
    if (problem.Line.empty()) return true;
    DbfClose();
    WriteToBoth(files.Log, problem.Line);
    EndEntry(files.Log);
    DoorNewLine();
    DoorColor(BoldRed, White);
    DoorWrite(problem.Screen, true);
    WaitForEnter();
    return false;
}

// Reads the first record whose SKU field holds the text (in capitals); false when none does.
bool FindSku(const std::string& sku) {
    for (std::int64_t n = 1; n <= DbfTable.RecordCount; ++n) {
        EndOnSignalReleaseOnCarrierLoss();
        DbfReadRecord(static_cast<std::int32_t>(n));
        if (Contains(UpperText(DbfTable.FieldText[OrderDialogue.SkuField]), sku)) return true;
    }
    return false;
}
} // namespace

std::string OrderCallerName() {
    if (DoorSession.CallerName != "?") return DoorSession.CallerName;
    if (DoorSession.CallerDetail != "?") return DoorSession.CallerDetail;
    return "";
}

void PlaceOrder(const std::string& path) {
    OrderDialogue = OrderDialogueRecord();
    OrderDialogue.ControlFile = path + ControlFileSuffix;
    OrderDialogue.OrderFile = path + OrderFileSuffix;

    EndOnSignalReleaseOnCarrierLoss();
    DoorClearScreen();
    DoorColor(BoldCyan, White);
    DoorWrite("Ready To Place An Order", false);
    if (!ConfirmYesNo()) return;

    DialogueFiles files;
    if (!OpenOrderFiles(files)) return;
    AskFormOncePerCall(files);
    std::string sku = AskSku();
    CopyCallerBlock();
    if (sku.empty()) {
        WriteToBoth(files.Log, AbortLine);
        EndEntry(files.Log);
        ShowAborted();
        CloseOrderFiles(files);
        return;
    }
    if (!OpenOrderTable(path, files)) {
        CloseOrderFiles(files);
        return;
    }
    if (FindSku(UpperText(sku))) {
        OfferProduct(files.Log, path);
    } else {
        EndEntry(files.Log);
        DoorColor(BoldCyan, White);
        DoorWrite(" ITEM NOT FOUND. Please Try Again.", true);
    }
    WaitForEnter();
    DbfClose();
    CloseOrderFiles(files);
}

void OrderInit() {
    OrderDialogue = OrderDialogueRecord();
    OrderFormDone = false;
    FormItem = FormItemRecord();
    OrderEntry = OrderEntryRecord();
}
