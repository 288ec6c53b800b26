// DOS file semantics on Linux: case-blind names, drives, the read-only attribute, error codes
// and the text-file rules.
#include "door_harness.h"
#include "pc/pc.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string ReadAllLines(const std::string& name, std::size_t max, int count) {
    PcTextFile f;
    EXPECT_EQ(PcTextOpenRead(f, name, PcReadOnlyShared), DosOk);
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += PcTextReadLine(f, max);
        out += PcTextEof(f) ? "|E" : "|";
    }
    PcTextClose(f);
    return out;
}
} // namespace

TEST(DosFiles, NamesMatchWithoutRegardToCaseInEveryComponent) {
    ScratchDir dir;
    dir.Write("Data/shopper.dat", "x");
    std::string path;
    ASSERT_EQ(PcResolvePath(dir.Path() + "\\DATA\\SHOPPER.DAT", path), DosOk);
    EXPECT_EQ(path, dir.Path() + "/Data/shopper.dat");
    ASSERT_EQ(PcResolvePath(dir.Path() + "/data/Shopper.Dat", path), DosOk);
    EXPECT_EQ(path, dir.Path() + "/Data/shopper.dat");
    // A new file keeps the name given.
    ASSERT_EQ(PcResolvePath(dir.Path() + "/DATA/New.Ord", path), DosOk);
    EXPECT_EQ(path, dir.Path() + "/Data/New.Ord");
    EXPECT_EQ(PcResolvePath(dir.Path() + "/Missing/x.dat", path), DosPathNotFound);
}

TEST(DosFiles, DrivesMapThroughSettings) {
    ScratchDir dir;
    dir.Write("Door/Vendrix.Cfg", "x");
    setenv("VENDRIX_DRIVE_D", dir.Path().c_str(), 1);
    std::string path;
    ASSERT_EQ(PcResolvePath("D:\\DOOR\\VENDRIX.CFG", path), DosOk);
    EXPECT_EQ(path, dir.Path() + "/Door/Vendrix.Cfg");
    ASSERT_EQ(PcResolvePath("d:door\\vendrix.cfg", path), DosOk);
    EXPECT_EQ(path, dir.Path() + "/Door/Vendrix.Cfg");
    unsetenv("VENDRIX_DRIVE_D");
    EXPECT_EQ(PcResolvePath("D:\\DOOR\\VENDRIX.CFG", path), DosPathNotFound);
    EXPECT_EQ(PcResolvePath("Q:\\X", path), DosPathNotFound);
}

TEST(DosFiles, ReadOnlyAttributeDeniesWritingEvenForRoot) {
    ScratchDir dir;
    dir.Write("ro.dat", "x", 0444);
    int h = -1;
    EXPECT_EQ(PcFileOpen(dir.File("ro.dat"), PcReadWrite, h), DosAccessDenied);
    EXPECT_EQ(PcFileCreate(dir.File("RO.DAT"), h), DosAccessDenied);
    ASSERT_EQ(PcFileOpen(dir.File("RO.DAT"), PcReadOnlyShared, h), DosOk);
    PcFileClose(h);
    EXPECT_EQ(PcFileOpen(dir.File("none.dat"), PcReadOnlyShared, h), DosFileNotFound);
    EXPECT_EQ(PcFileOpen(dir.Path(), PcReadOnlyShared, h), DosAccessDenied);
}

TEST(DosFiles, ANameEndingInASeparatorNamesNoFile) {
    ScratchDir dir;
    dir.Write("hof.dat", "x");
    dir.MakeDir("Sub");
    const std::string names[] = {
        "nodot\\",
        "nodot/",
        dir.File("new.dat/"),
        dir.File("new.dat\\"),
        dir.File("hof.dat/"),
        dir.File("HOF.DAT\\"),
        dir.File("sub/"),
        dir.Path() + "\\",
        "/",
    };
    for (const std::string& name : names) {
        int h = -1;
        EXPECT_EQ(PcFileOpen(name, PcReadOnlyShared, h), DosPathNotFound) << name;
        EXPECT_EQ(PcFileOpen(name, PcReadWrite, h), DosPathNotFound) << name;
        EXPECT_EQ(PcFileCreate(name, h), DosPathNotFound) << name;
        EXPECT_EQ(PcFileOpenOrCreate(name, h), DosPathNotFound) << name;
        EXPECT_EQ(PcFileDelete(name), DosPathNotFound) << name;
        EXPECT_EQ(h, -1) << name;
    }
    EXPECT_EQ(dir.Read("hof.dat"), "x");
    EXPECT_FALSE(dir.Exists("new.dat"));
    EXPECT_EQ(access("nodot", F_OK), -1) << "nothing made in the working directory";
}

TEST(DosFiles, ErrnoMapsToDosCodes) {
    EXPECT_EQ(PcDosErrorFromErrno(ENOENT), 2);
    EXPECT_EQ(PcDosErrorFromErrno(ENOTDIR), 3);
    EXPECT_EQ(PcDosErrorFromErrno(EMFILE), 4);
    EXPECT_EQ(PcDosErrorFromErrno(EACCES), 5);
    EXPECT_EQ(PcDosErrorFromErrno(EROFS), 5);
    EXPECT_EQ(PcDosErrorFromErrno(EBADF), 6);
    EXPECT_EQ(PcDosErrorFromErrno(ENOSPC), 101);
}

TEST(TextFiles, LineEndsCtrlZLongLinesAndReadingPastTheEnd) {
    ScratchDir dir;
    struct Case {
        const char* Content;
        std::size_t Max;
        int Count;
        const char* Expected;
    } cases[] = {
        {"one\r\ntwo\r\n", 255, 3, "one|two|E|E"},
        {"one\ntwo\n", 255, 3, "one|two|E|E"}, // LF-only files read the same
        {"one\rtwo", 255, 3, "one|two|E|E"},   // CR alone ends a line
        {"one\r\n\r\ntwo", 255, 3, "one||two|E"},
        {"abcdef\r\nxy\r\n", 3, 2, "abc|xy|E"},    // the rest of a long line is skipped
        {"one\r\n\x1Atwo\r\n", 255, 2, "one|E|E"}, // Ctrl-Z ends the file
        {"", 255, 2, "|E|E"},
    };
    for (const Case& c : cases) {
        dir.Write("t.txt", c.Content);
        EXPECT_EQ(ReadAllLines(dir.File("T.TXT"), c.Max, c.Count), c.Expected)
            << Escaped(c.Content);
    }
}

// Whole lines taken at once from the reader's buffer read as the same lines one by one would,
// across the buffer's ends (32 KiB), and only a line that does not read back as it is stored
// is left to the line reader.
TEST(TextFiles, LinesTakenAtOnceReadAsLineByLine) {
    ScratchDir dir;
    auto lines = [](std::size_t count, std::size_t width, const std::string& end = "\r\n") {
        std::string s;
        for (std::size_t i = 0; i < count; ++i)
            s += std::string(width, static_cast<char>('A' + i % 26)) + end;
        return s;
    };
    std::string longAtEveryOffset;
    for (std::size_t offset = 0; offset < 64; ++offset)
        longAtEveryOffset += std::string(offset, 'g') + "\r\n" + std::string(256, 'f') + "\r\n";
    // 327 lines of 100 bytes, then a line whose CR LF ends the first buffer, or is cut by it.
    const std::string crLfAtBufferEnd = lines(327, 98) + std::string(66, 'q') + "\r\ny\r\n";
    const std::string crLastLfFirst = lines(327, 98) + std::string(67, 'q') + "\r\nnext\r\n";
    struct TakeCase {
        const char* Name;
        std::string Content;
        int LeftToLineReader[2]; // of a sysop's file, of the door's own
    };
    const TakeCase cases[] = {
        {"coloured lines over several buffers", lines(2000, 93), {0, 0}},
        {"a line's CR LF where the buffer ends", crLfAtBufferEnd, {0, 0}},
        {"CR the buffer's last byte, LF the next one's first", crLastLfFirst, {0, 0}},
        {"tab, bell and backspace are text", "a\tb\ac\bd\r\n\x1b[0me\r\n", {0, 0}},
        {"255 characters, then 256",
         std::string(255, 'a') + "\r\n" + std::string(256, 'b') + "\r\n",
         {1, 1}},
        {"a lone LF and a lone CR", "one\ntwo\rthree\r\nfour\r\n", {2, 1}},
        {"a lone LF inside a line ended by CR LF", "one\ntwo\r\nthree\r\n", {1, 1}},
        {"the same past the first 32 bytes", std::string(40, 'a') + "\nb\r\nc\r\n", {1, 1}},
        {"short lines, many to every 64 bytes", lines(3000, 3), {0, 0}},
        {"a lone LF, a lone CR and Ctrl-Z deep in the file",
         lines(40, 93) + "a\nb\r\n" + lines(40, 61) + "c\rd\r\n" + lines(40, 62) +
             "e\x1A"
             "f\r\n" +
             lines(40, 60),
         {3, 3}},
        {"a line of 256 after long ones", lines(40, 200) + std::string(256, 'f') + "\r\n", {1, 1}},
        {"lines of 256 from every place in 64 bytes", longAtEveryOffset, {64, 64}},
        {"Ctrl-Z inside a line", "one\r\ntw\x1Ao\r\nthree\r\n", {1, 1}},
        {"no line end at the end", "one\r\ntwo", {1, 1}},
        {"a line longer than the buffer", std::string(40000, 'z') + "\r\nend\r\n", {1, 1}},
        {"empty", "", {0, 0}},
    };
    for (const TakeCase& c : cases) {
        for (PcLineRule rule : {PcLinesOfSysopFiles, PcLinesOfOwnFiles}) {
            for (std::size_t maxLines : {std::size_t{1}, std::size_t{21}, SIZE_MAX}) {
                SCOPED_TRACE(std::string(c.Name) + ", at most " + std::to_string(maxLines));
                dir.Write("t.txt", c.Content);
                PcTextFile f;
                ASSERT_EQ(PcTextOpenRead(f, dir.File("T.TXT"), PcReadOnlyShared, rule), DosOk);
                std::string expected;
                while (!PcTextEof(f))
                    expected += PcTextReadLine(f) + "|";
                PcTextRewind(f);
                std::string got;
                int leftOver = 0;
                while (!PcTextEof(f)) {
                    std::size_t taken = 0;
                    std::string_view run = PcTextTakeLines(f, 255, maxLines, taken);
                    if (taken == 0) {
                        got += PcTextReadLine(f) + "|";
                        ++leftOver;
                        continue;
                    }
                    EXPECT_LE(taken, maxLines);
                    std::size_t count = 0;
                    for (std::size_t at = 0; at < run.size(); ++count) {
                        std::size_t end = run.find("\r\n", at);
                        ASSERT_NE(end, std::string_view::npos);
                        got += std::string(run.substr(at, end - at)) + "|";
                        at = end + 2;
                    }
                    EXPECT_EQ(count, taken);
                }
                PcTextClose(f);
                EXPECT_EQ(Escaped(got), Escaped(expected));
                EXPECT_EQ(leftOver, c.LeftToLineReader[rule == PcLinesOfOwnFiles]);
            }
        }
    }
}

// The door's own files (a category or an answer may hold a bare LF) end a line at CR only.
TEST(TextFiles, OwnFilesEndALineAtCrOnly) {
    ScratchDir dir;
    dir.Write("own.dat", "one\ntwo\r\n\nthree\rfour");
    PcTextFile f;
    ASSERT_EQ(PcTextOpenRead(f, dir.File("OWN.DAT"), PcReadWrite, PcLinesOfOwnFiles), DosOk);
    std::string lines;
    while (!PcTextEof(f))
        lines += PcTextReadLine(f) + "|";
    PcTextClose(f);
    EXPECT_EQ(Escaped(lines), Escaped("one\ntwo|\nthree|four|"));
}

// Only the Ctrl-Z bytes that end a file go before an append; one inside its last 128 bytes is
// text, and so are the lines after it.
TEST(TextFiles, AppendDropsOnlyTheCtrlZThatEndTheFile) {
    ScratchDir dir;
    const struct {
        std::string Before, After;
    } cases[] = {
        {"a\r\n\x1a b\r\nc\r\n", "a\r\n\x1a b\r\nc\r\nnew\r\n"},
        {"a\r\n\x1a\x1a\x1a", "a\r\nnew\r\n"},
        {"a\x1a\r\n\x1a", "a\x1a\r\nnew\r\n"},
        {"\x1a", "new\r\n"},
        {std::string(300, 'x') + "\x1a", std::string(300, 'x') + "new\r\n"},
    };
    for (const auto& c : cases) {
        dir.Write("log.txt", c.Before);
        PcTextFile f;
        ASSERT_EQ(PcTextOpenAppend(f, dir.File("LOG.TXT")), DosOk);
        PcTextWriteLine(f, "new");
        PcTextClose(f);
        EXPECT_EQ(Escaped(dir.Read("log.txt")), Escaped(c.After)) << Escaped(c.Before);
    }
}

// Several spellings of one name in a directory: the spelling asked for wins where it exists,
// in every component; any other spelling finds one and the same of them, the first in byte
// order. So a look-alike made beside a directory or a file never takes its place.
TEST(DosFiles, TheExactSpellingWinsAndEveryOtherFindsOneFile) {
    ScratchDir dir;
    for (const char* d : {"shop", "SHOP", "Shop"}) {
        dir.MakeDir(d);
        for (const char* f : {"userinfo.dat", "USERINFO.DAT", "UserInfo.Dat"})
            dir.Write(std::string(d) + "/" + f, std::string(d) + "/" + f);
    }
    dir.MakeDir("node1");
    dir.Write("node1/door.sys", "x");
    dir.MakeDir("NODE1");
    const struct {
        const char* Asked;
        const char* Found;
    } cases[] = {
        {"shop/userinfo.dat", "shop/userinfo.dat"},
        {"SHOP/USERINFO.DAT", "SHOP/USERINFO.DAT"},
        {"Shop/UserInfo.Dat", "Shop/UserInfo.Dat"},
        {"shop/UsErInFo.DaT", "shop/USERINFO.DAT"},
        {"sHoP/userinfo.dat", "SHOP/userinfo.dat"},
        {"sHoP/uSeRiNfO.dAt", "SHOP/USERINFO.DAT"},
        {"shop/New.Ord", "shop/New.Ord"},
        {"sHoP/New.Ord", "SHOP/New.Ord"},
        // An empty look-alike beside the node directory: the drop file is still found.
        {"node1/DOOR.SYS", "node1/door.sys"},
        {"Node1/Door.Sys", "NODE1/Door.Sys"},
    };
    for (const auto& c : cases) {
        std::string path;
        ASSERT_EQ(PcResolvePath(dir.File(c.Asked), path), DosOk) << c.Asked;
        EXPECT_EQ(path, dir.File(c.Found)) << c.Asked;
        std::string backslashed = dir.Path() + "\\" + c.Asked;
        std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
        ASSERT_EQ(PcResolvePath(backslashed, path), DosOk) << backslashed;
        EXPECT_EQ(path, dir.File(c.Found)) << backslashed;
    }
    // A file by the exact name is taken even where a look-alike directory stands beside it:
    // the path goes no further, as it would on DOS.
    dir.Write("orders", "x");
    dir.MakeDir("ORDERS");
    std::string path;
    EXPECT_EQ(PcResolvePath(dir.File("orders/a.ord"), path), DosPathNotFound);
    ASSERT_EQ(PcResolvePath(dir.File("Orders/a.ord"), path), DosOk);
    EXPECT_EQ(path, dir.File("ORDERS/a.ord"));
    // A link by the exact name is that name even while what it points to is missing (an order
    // file the sysop keeps elsewhere, not yet written): never a look-alike beside it.
    ASSERT_EQ(symlink(dir.File("elsewhere/PARTS.ord").c_str(), dir.File("shop/PARTS.ord").c_str()),
              0);
    dir.Write("shop/PARTS.ORD", "look-alike");
    ASSERT_EQ(PcResolvePath(dir.File("shop/PARTS.ord"), path), DosOk);
    EXPECT_EQ(path, dir.File("shop/PARTS.ord"));
}

TEST(TextFiles, WritingEndsLinesWithCrLfAndAppendGoesToTheEnd) {
    ScratchDir dir;
    PcTextFile f;
    ASSERT_EQ(PcTextCreate(f, dir.File("Out.Txt")), DosOk);
    PcTextWriteLine(f, "first");
    PcTextWrite(f, "sec");
    PcTextWriteLine(f, "ond");
    PcTextClose(f);
    ASSERT_EQ(PcTextOpenAppend(f, dir.File("OUT.TXT")), DosOk);
    PcTextWriteLine(f, "third");
    PcTextClose(f);
    EXPECT_EQ(dir.Read("Out.Txt"), "first\r\nsecond\r\nthird\r\n");
}

TEST(TextFiles, ReadingAFileThatIsNotOpenIsRuntimeError103) {
    EXPECT_EXIT(
        {
            PcTextFile f;
            PcTextReadLine(f);
        },
        testing::ExitedWithCode(103), "");
}

TEST(TextFiles, AFailedWriteIsARuntimeErrorWithTheDosCode) {
    ScratchDir dir;
    EXPECT_EXIT(
        {
            setenv("VENDRIX_FAULT_WRITE", "full.txt:ENOSPC", 1);
            PcForgetSettings();
            PcTextFile f;
            if (PcTextCreate(f, dir.File("full.txt")) != DosOk) std::exit(1);
            PcTextWriteLine(f, "x");
            PcTextClose(f);
        },
        testing::ExitedWithCode(101), "");
}

// Only a regular file opens: a FIFO or a device in its place could be read for ever (a writer
// that never stops, /dev/zero), so it is refused like a file that cannot be opened.
TEST(DosFiles, AFifoOrADeviceInPlaceOfAFileIsRefused) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.File("pipe.cfg").c_str(), 0644), 0);
    PcTextFile f;
    EXPECT_EQ(PcTextOpenRead(f, dir.File("PIPE.CFG"), PcReadOnlyShared), DosAccessDenied);
    EXPECT_EQ(PcTextOpenRead(f, dir.File("PIPE.CFG"), PcReadWrite), DosAccessDenied);
    EXPECT_FALSE(f.IsOpen);
    int h = -1;
    for (PcOpenMode mode : {PcReadOnlyShared, PcReadWrite}) {
        EXPECT_EQ(PcFileOpen("/dev/zero", mode, h), DosAccessDenied);
        EXPECT_EQ(h, -1);
    }
}
