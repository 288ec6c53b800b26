// Pieces shared by the terminal's own files; not part of its interface.
#pragma once

// The private state of the input and output files back to their initial values (parts of
// TermInit).
void TermInputInit();
void TermOutputInit();
