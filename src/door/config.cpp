// The configuration file: BBS name, menu description and up to 25 databases.
#include "door/door.h"
#include "door/door_internal.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "startup/startup.h"
#include "term/term.h"

DoorConfigRecord DoorConfig;

namespace {
constexpr int MaxChoices = 25;
constexpr std::size_t HeadingLength = 50;
constexpr std::size_t DescriptionLineLength = 80;
constexpr std::size_t DescriptionLength = 70;
constexpr std::size_t PathLength = 80;

[[noreturn]] void ConfigMissing() {
    DoorWrite(DoorSession.ConfigFileName, false);
    DoorWrite(" not found! ... Halting! Please Notify The Sysop!", true);
    PcConsoleWrite("\a\a\a");
    PcConsoleWrite("Format:\r\n"
                   "\r\n"
                   "BBS Name [Line Length 50 Characters Maximum]\r\n"
                   "Menu Description [Line Length 50 Characters Maximum]\r\n"
                   "Choice [A] Description\r\n"
                   "Path And Filename To Choice [A]\r\n"
                   "Choice [B] Description\r\n"
                   "Path And Filename To Choice [B]\r\n"
                   "Etc...\r\n");
    DoorReleasePort();
    PcExit(1);
}

// Centred in 50 columns; the odd blank goes to the right.
void CentreText(std::string& text) {
    if (text.size() < HeadingLength) text.insert(0, (HeadingLength - text.size()) / 2, ' ');
    if (text.size() < HeadingLength) text.append(HeadingLength - text.size(), ' ');
}
} // namespace

// Q quits, so the letter after P is R.
char ChoiceLetter(int entry) {
    return static_cast<char>(entry <= 16 ? 'A' + entry - 1 : 'A' + entry);
}

void LoadConfig() {
    EndOnSignalReleaseOnCarrierLoss();
    PcTextFile file;
    if (PcTextOpenRead(file, DoorSession.ConfigFileName, PcReadOnlyShared) != DosOk)
        ConfigMissing();
    DoorConfig.BbsName = PcTextReadLine(file, HeadingLength);
    DoorConfig.MenuDescription = PcTextReadLine(file, HeadingLength);
    int n = 1;
    // Even a file of the two headings alone gives one (empty) entry.
    do {
        EndOnSignalReleaseOnCarrierLoss();
        CatalogChoice& entry = DoorConfig.Entries[n];
        entry.Description =
            PcTextReadLine(file, DescriptionLineLength).substr(0, DescriptionLength);
        entry.Path = PcTextReadLine(file, PathLength);
        entry.Letter = ChoiceLetter(n);
        ++n;
    } while (!PcTextEof(file) && n != MaxChoices + 1);
    DoorConfig.ChoiceCount = n - 1;
    PcTextClose(file);
}

void CentreHeadings() {
    EndOnSignalReleaseOnCarrierLoss();
    CentreText(DoorConfig.MenuDescription);
    CentreText(DoorConfig.BbsName);
}

void DoorInit() {
    DoorConfig = DoorConfigRecord();
    QuitRequested = false;
    CurrentChoice = 1;
}
