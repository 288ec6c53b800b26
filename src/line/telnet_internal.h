// The telnet codec of the lines, shared by the files of the line room; its tests include it.
// Its interface is in line.h, for vendrix-admin node's exchange as well.
#pragma once

#include "line/line.h"
