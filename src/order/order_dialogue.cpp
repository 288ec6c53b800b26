// The order dialogue of one database: confirm, open the order files, the order form once per
// call, the SKU, the product and its price, the quantity, and the entry in the order file and
// the shopping log.
#include "order/order.h"
#include "order/order_internal.h"

#include <cmath>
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
    for (int i = 1; i <= DbfTable.FieldCount && i <= 128; ++i) {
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

void ComputeTotals() {
    OrderDialogueRecord& d = OrderDialogue;
    d.PriceTotal = d.Quantity * d.UnitPrice;
    d.ShippingTotal = d.Quantity * d.UnitShipping;
    d.OrderTotal = d.PriceTotal + d.ShippingTotal;
}

bool TotalsInRange() {
    const OrderDialogueRecord& d = OrderDialogue;
    return std::isfinite(d.PriceTotal) && std::isfinite(d.ShippingTotal) &&
           std::isfinite(d.OrderTotal);
}

// Asks how many until the caller confirms a quantity whose totals can be computed.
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
        OrderDialogue.Quantity = TextToNumber(quantity);
        ComputeTotals();
        if (TotalsInRange()) break;
        DoorColor(BoldRed, White);
        DoorWrite("Sorry, That Quantity Is Too Large!", true);
    }
    DoorNewLine();
}

void ShowAmounts() {
    const OrderDialogueRecord& d = OrderDialogue;
    const struct {
        const char* Label;
        double Value;
        int Decimals;
    } lines[6] = {
        {"Price Per Unit: ", d.UnitPrice, 2},
        {"Shipping Per Unit: ", d.UnitShipping, 2},
        {"Quantity Ordered: ", d.Quantity, 0},
        {"Total Price For Item(s): ", d.PriceTotal, 2},
        {"Total Shipping For Items: ", d.ShippingTotal, 2},
        {"Total Price For Order: ", d.OrderTotal, 2},
    };
    for (const auto& line : lines) {
        DoorColor(BoldCyan, White);
        DoorWrite(line.Label + FormatAmount(line.Value, 10, line.Decimals), true);
    }
}

void WriteOrder(PcTextFile& logFile) {
    DoorWrite("Writing Order.", false);
    DoorColor(BoldCyan, White);
    for (int i = 1; i <= DbfTable.FieldCount && i <= 128; ++i) {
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

// The product found: its fields, the per-unit total, and the caller's choice.
void OfferProduct(PcTextFile& logFile, const std::string& path) {
    OrderDialogueRecord& d = OrderDialogue;
    DoorClearScreen();
    WriteToBoth(logFile, ProductRule);
    OrderFileLine("DATABASE: " + UpperText(path));
    for (int i = 1; i <= DbfTable.FieldCount && i <= 128; ++i) {
        EndOnSignalReleaseOnCarrierLoss();
        DoorColor(BoldRed, White);
        DoorWrite(DbfTable.FieldName[i], false);
        DoorColor(BoldCyan, White);
        DoorWrite(" --- ", false);
        DoorColor(BoldYellow, White);
        DoorWrite(DbfTable.FieldText[i], true);
    }
    d.UnitPrice = TextToNumber(DbfTable.FieldText[d.PriceField]);
    d.UnitShipping = TextToNumber(DbfTable.FieldText[d.ShippingField]);
    DoorNewLine();
    DoorColor(BoldRed, White);
    DoorWrite("TOTAL --- " + FormatAmount(d.UnitPrice + d.UnitShipping, 8, 2), true);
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

void CloseOrderFiles(PcTextFile& controlFile, PcTextFile& logFile) {
    OrderFileClose();
    PcTextClose(controlFile);
    PcTextClose(logFile);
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

    // Confirm.
    EndOnSignalReleaseOnCarrierLoss();
    DoorClearScreen();
    DoorColor(BoldCyan, White);
    DoorWrite("Ready To Place An Order", false);
    if (!ConfirmYesNo()) return;

    // Open the order files.
    DoorWrite("Opening Data Files...", false);
    PcTextFile controlFile;
    if (PcTextOpenRead(controlFile, OrderDialogue.ControlFile, PcReadOnlyShared) != DosOk)
        EndOrder("Error Opening CTL File... Please Notify Sysop");
    if (OrderFileOpen(OrderDialogue.OrderFile) != DosOk)
        EndOrder("Error Opening ORD File... Please Notify Sysop!");
    PcTextFile logFile;
    int logError;
    if (!OrderFormDone)
        logError = StartShopperLog(logFile);
    else if (FileExists(ShopperLogName))
        logError = PcTextOpenAppend(logFile, ShopperLogName);
    else
        logError = CreateShopperLog(logFile);
    if (logError != DosOk) {
        DoorWrite("Error with purchase log!", true);
        PcTextClose(controlFile);
        OrderFileClose();
        return;
    }
    PcTextFile userFile;
    if (!OrderFormDone) {
        if (PcTextCreate(userFile, UserInfoName) != DosOk)
            EndOrder("Error Creating USERINFO.DAT... Please Notify Sysop!");
    } else {
        if (PcTextOpenRead(userFile, UserInfoName, PcReadWrite) != DosOk)
            EndOrder("Error Creating USERINFO.DAT... Please Notify Sysop!");
        PcTextClose(userFile);
    }
    DoorLineStart();
    DoorClearEol();
    DoorClearScreen();
    DoorNewLine();

    // The order form, once per call.
    if (!OrderFormDone) {
        WriteUserInfoHeader(userFile);
        AskOrderForm(controlFile, userFile, logFile);
        PcTextClose(userFile);
        OrderFormDone = true;
    }

    // The SKU.
    DoorClearScreen();
    DoorFlushInput();
    EndOnSignalReleaseOnCarrierLoss();
    DoorColor(BoldWhite, White);
    DoorWrite("ENTER SKU Number Of Product To Order (ENTER=Abort): ", false);
    std::string sku;
    DoorReadLine(sku);

    // Every entry of the order file starts with the caller's block.
    PcTextFile blockFile;
    if (PcTextOpenRead(blockFile, UserInfoName, PcReadWrite, PcLinesOfOwnFiles) != DosOk)
        EndOrder("Error Opening USERINFO.DAT! Please Notify Sysop.");
    DoorWrite("Reading User Info..", false);
    while (!PcTextEof(blockFile))
        OrderFileLine(PcTextReadLine(blockFile, 80));
    PcTextClose(blockFile);
    DoorLineStart();
    DoorClearEol();

    if (sku.empty()) {
        WriteToBoth(logFile, AbortLine);
        EndEntry(logFile);
        ShowAborted();
        CloseOrderFiles(controlFile, logFile);
        return;
    }

    // Search for the first record whose SKU field holds the text.
    sku = UpperText(sku);
    DoorNewLine();
    DoorColor(BoldCyan, White);
    DoorWrite("Searching.", false);
    DbfTable.BaseName = path;
    DbfOpen();
    TableProblem problem = CheckTable();
    if (!problem.Line.empty()) {
        DbfClose();
        WriteToBoth(logFile, problem.Line);
        EndEntry(logFile);
        DoorNewLine();
        DoorColor(BoldRed, White);
        DoorWrite(problem.Screen, true);
        WaitForEnter();
        CloseOrderFiles(controlFile, logFile);
        return;
    }
    bool found = false;
    for (std::int64_t n = 1; n <= DbfTable.RecordCount; ++n) {
        EndOnSignalReleaseOnCarrierLoss();
        DbfReadRecord(static_cast<std::int32_t>(n));
        if (Contains(UpperText(DbfTable.FieldText[OrderDialogue.SkuField]), sku)) {
            found = true;
            break;
        }
    }

    if (found) {
        OfferProduct(logFile, path);
    } else {
        EndEntry(logFile);
        DoorColor(BoldCyan, White);
        DoorWrite(" ITEM NOT FOUND. Please Try Again.", true);
    }
    WaitForEnter();
    DbfClose();
    CloseOrderFiles(controlFile, logFile);
}

void OrderInit() {
    OrderDialogue = OrderDialogueRecord();
    OrderFormDone = false;
    FormItem = FormItemRecord();
    OrderEntry = OrderEntryRecord();
}
