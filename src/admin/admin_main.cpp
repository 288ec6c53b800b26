// vendrix-admin: the sysop's tool beside the door.
#include "admin/admin.h"
#include "pc/pc.h"
#include "shopfiles/shopfiles.h"

int main(int argc, char** argv) {
    PcResetSystemCalls(); // the test aids of the VENDRIX_FAULT_* settings, as the door has them
    ShopFilesInit();      // the one room of the tool's that keeps state between calls
    return AdminMain(AdminArgs(argv + 1, argv + argc));
}
