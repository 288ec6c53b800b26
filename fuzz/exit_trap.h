// Fuzz entries run the door until it ends: its exit, trapped, throws FuzzExit, which unwinds
// every frame of the door (their strings freed) back to the entry. The door catches nothing.
#pragma once

#include "pc/pc.h"

struct FuzzExit {
    int Code;
};

[[noreturn]] inline void FuzzThrowExit(int code) {
    throw FuzzExit{code};
}

// Runs body with the exit trapped; true when the door ended, with its exit code in code.
template <typename Body> bool FuzzRunUntilExit(Body body, int& code) {
    PcSetExitTrap(FuzzThrowExit);
    bool ended = false;
    try {
        body();
    } catch (const FuzzExit& exit) {
        ended = true;
        code = exit.Code;
    }
    PcSetExitTrap(nullptr);
    return ended;
}

template <typename Body> bool FuzzRunUntilExit(Body body) {
    int code = 0;
    return FuzzRunUntilExit(body, code);
}
