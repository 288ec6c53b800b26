// The review of the orders placed in this call: Shopper.Dat shown to the caller.
#include "order/order.h"

#include "pc/pc.h"
#include "prompts/prompts.h"
#include "term/term.h"

bool ReviewOrders() {
    if (!OrderFormDone) {
        DoorNewLine();
        DoorWrite("Sorry, You Have Not Placed Any Orders Today!", true);
        WaitForEnter();
        return true;
    }
    PcTextFile log;
    if (PcTextOpenRead(log, ShopperLogName, PcReadWrite, PcLinesOfOwnFiles) != DosOk) {
        DoorWrite("There is a error on your account log. Please notify the sysop!", true);
        WaitForEnter();
        return false;
    }
    // The pause comes after a fixed 22 lines, whatever the caller's screen length.
    int lines = 0;
    MoreStop = false;
    MoreNonstop = false;
    DoorClearScreen();
    DoorColor(BoldMagenta, White);
    DoorWrite(PcTextReadLine(log, 80), true);
    do {
        ++lines;
        EndOnSignalReleaseOnCarrierLoss();
        DoorColor(BoldWhite, White);
        DoorWrite(PcTextReadLine(log, 80), true);
        if (!MoreNonstop && lines > 22) {
            lines = 0;
            MorePrompt();
        }
    } while (!PcTextEof(log) && !MoreStop);
    WaitForEnter();
    PcTextClose(log);
    return true;
}
