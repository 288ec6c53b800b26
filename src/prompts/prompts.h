// The prompts that every dialogue shares (ENTER, ABORTED, MORE) and the sysop's display files
// (the intro and help screens).
#pragma once

// Set by MorePrompt: S stops the listing, N lets it run on without pauses.
extern bool MoreStop;
extern bool MoreNonstop;

void WaitForEnter();
void ShowAborted();
void MorePrompt();
void ShowIntro();
void ShowHelp();

// Puts MoreStop and MoreNonstop back to their initial values.
void PromptsInit();
