// vendrix-admin: the sysop's tool beside the door.
#include "admin/admin.h"

int main(int argc, char** argv) {
    return AdminMain(AdminArgs(argv + 1, argv + argc));
}
