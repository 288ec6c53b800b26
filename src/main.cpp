// VENDRIX: an online-shopping door for bulletin board systems.
#include "door/door.h"
#include "pc/pc.h"

int main(int argc, char** argv) {
    if (argc == 2 && DoorAnswerInformation(argv[1])) return 0;
    PcInit(argc, argv);
    DoorMain();
}
