// VENDRIX: an online-shopping door for bulletin board systems.
#include "door/door.h"
#include "pc/pc.h"

int main(int argc, char** argv) {
    PcInit(argc, argv);
    DoorMain();
}
