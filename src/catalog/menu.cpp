// The database menu: what can be done with the chosen database.
#include "catalog/catalog.h"
#include "catalog/catalog_internal.h"
#include "dbf/dbf.h"
#include "order/order.h"
#include "pc/pc.h"
#include "prompts/prompts.h"
#include "startup/startup.h"
#include "term/term.h"

#include <cctype>
#include <cstring>

std::int32_t CurrentRecord = 1;
std::string SearchText;
std::string ChosenDatabase;

namespace {
// Set when the shopping log is unreadable: back to the main menu.
bool LeaveDatabaseMenu = false;

void WriteItem(char key, const char* text) {
    DoorColor(BoldWhite, White);
    DoorWrite("[", false);
    DoorColor(BoldRed, White);
    DoorWrite(std::string(1, key), false);
    DoorColor(BoldWhite, White);
    DoorWrite("]", false);
    DoorColor(BoldMagenta, White);
    DoorWrite(" = ", false);
    DoorColor(BoldCyan, White);
    DoorWrite(text, true);
}
} // namespace

bool OpenChosenTable() {
    DbfTable.BaseName = ChosenDatabase;
    CurrentRecord = 1;
    DbfOpen();
    if (DbfTable.IsOpen) return true;
    DoorNewLine();
    DoorWrite("Can Not Open Current Data Base. Please Notify Sysop!", true);
    WaitForEnter();
    return false;
}

char ReadChoiceKey(const char* accepted) {
    for (;;) {
        EndOnSignalReleaseOnCarrierLoss();
        DoorFlushInput();
        auto key = static_cast<char>(std::toupper(static_cast<unsigned char>(DoorReadKey())));
        if (key != 0 && std::strchr(accepted, key) != nullptr) return key;
    }
}

char AskRecordKey(const char* prompt, const char* accepted) {
    DoorColor(BoldBlue, White);
    DoorWrite(prompt, false);
    char key = ReadChoiceKey(accepted);
    DoorFlushInput();
    DoorColor(BoldWhite, White);
    DoorWrite(std::string(1, key), true);
    return key;
}

void WriteRecordHeading() {
    DoorColor(BoldGreen, White);
    DoorWrite("Record #", false);
    DoorColor(BoldYellow, White);
    DoorWrite(std::to_string(CurrentRecord), false);
    DoorColor(BoldGreen, White);
    DoorWrite(" of ", false);
    DoorColor(BoldYellow, White);
    DoorWrite(std::to_string(DbfTable.RecordCount), true);
}

void DatabaseMenu(const std::string& path) {
    ChosenDatabase = path;
    const std::string controlFile = path + ControlFileSuffix;
    DbfTable.BaseName = path;
    EndOnSignalReleaseOnCarrierLoss();
    LeaveDatabaseMenu = false;
    for (;;) {
        CurrentRecord = 1;
        DbfTable.BaseName = path;
        DbfOpen();
        DoorClearScreen();
        EndOnSignalReleaseOnCarrierLoss();
        // The names of a table that failed to open are those of an earlier one: offer nothing
        // that depends on them.
        bool hasSku = false;
        bool hasCategory = false;
        if (DbfTable.IsOpen) {
            for (int i = 1; i <= DbfTable.FieldCount; ++i) {
                std::string name = UpperText(DbfTable.FieldName[i]);
                if (name.find("SKU_NUMBER") != std::string::npos) hasSku = true;
                if (name.find("CATAGORY") != std::string::npos) hasCategory = true;
            }
        }
        DbfClose();
        const bool hasControl = FileReadable(controlFile);

        DoorNewLine();
        DoorColor(BoldYellow, White);
        DoorWrite("\xFE ", false);
        DoorColor(BoldCyan, White);
        DoorWrite("Data Base Search And Ordering Menu", false);
        DoorColor(BoldYellow, White);
        DoorWrite(" \xFE", true);
        DoorNewLine();

        WriteItem('A', "View Entire Data Base Or Search By Record #");
        WriteItem('B', "Search Data Base By Key Word");
        if (hasCategory) WriteItem('C', "Search Data Base By Catagory");
        if (hasSku) WriteItem('D', "Search Data Base By SKU");
        if (OrderFormDone) WriteItem('$', "Review Your Order(s)");
        if (hasControl) WriteItem('!', "Place An Order");
        WriteItem('Q', "Quit To Main Menu");

        DoorColor(BoldCyan, White);
        DoorNewLine();
        DoorWrite("Enter Your Choice ", false);
        DoorColor(BoldRed, White);
        DoorWrite("[", false);
        DoorColor(BoldWhite, White);
        std::string keys = "A,B";
        if (hasCategory) keys += ",C";
        if (hasSku) keys += ",D";
        if (hasControl) keys += ",!";
        if (OrderFormDone) keys += ",$";
        keys += ",Q";
        DoorWrite(keys, false);
        DoorColor(BoldRed, White);
        DoorWrite("]: ", false);
        DoorColor(BoldWhite, White);

        char key = ReadChoiceKey("ABCD!$Q");
        DoorWrite(std::string(1, key), true);
        DoorFlushInput();

        switch (key) {
        case 'A':
            RecordViewer();
            break;
        case 'B':
            KeywordSearch();
            break;
        case 'C':
            if (hasCategory) CategorySearch();
            break;
        case 'D':
            if (hasSku) SkuSearch();
            break;
        case '!':
            if (FileReadable(controlFile)) PlaceOrder(path);
            if (!FileReadable(controlFile)) {
                DoorNewLine();
                DoorWrite("Invalid Option! No CTL File Associated With This Database!", true);
                WaitForEnter();
            }
            break;
        case '$':
            // An unreadable shopping log sends the caller back to the main menu.
            if (!ReviewOrders()) LeaveDatabaseMenu = true;
            break;
        case 'Q':
            return;
        }
        if (LeaveDatabaseMenu) return;
    }
}

void CatalogInit() {
    CurrentRecord = 1;
    SearchText.clear();
    ChosenDatabase.clear();
    LeaveDatabaseMenu = false;
    SearchInit();
    CategorySearchInit();
}
