// Ordering: the order dialogue, the order control file with its form editors, and the order
// files and shopping log.
#pragma once

#include <string>

#include "pc/pc.h"

void PlaceOrder();
void AskOrderForm(PcTextFile& controlFile, PcTextFile& userFile, PcTextFile& logFile);
bool ConfirmYesNo();
std::string InputLine(int length);
std::string InputNumeric(int length);
std::string InputQuantity();
std::string InputDate();
std::string InputPhone();
std::string DateStamp();
// Text to number: leading blanks skipped, then one decimal number to the end; else 0.
double TextToNumber(const std::string& text);
// Fixed point, rounded to decimals, right-aligned in width, wider when needed.
std::string FormatAmount(double value, int width, int decimals);
void OrderInit();
