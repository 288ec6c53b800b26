// vendrix-admin check on the demo shop and on shops broken one way each: every fault is one
// PROBLEM line that names it, and the exit code tells a script whether a caller is safe.
#include "../admin/admin_run.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using namespace admin_test;

// The text ends in "; " so that a case can append its own PRICE and SHIPPING. With PRICE N(8,2)
// and SHIPPING N(6,2) a record takes 1 + 15 + 10 + 45 + 8 + 6 = 85 bytes, the 1 being dBASE's
// deletion mark.
const std::string Fields = "CATAGORY C(15); SKU_NUMBER C(10); DESCRIPT C(45); ";

// A table written by python3-dbf with the given fields and one line of Python values per
// record, in place of the demo's (PARTS, unless named).
void ExpectTableWritten(const ScratchDir& dir, const std::string& fields,
                        const std::vector<std::string>& records,
                        const std::string& name = "PARTS") {
    // The field list and the name are pasted between single quotes of the Python source without
    // escaping, so neither may hold a quote. Records are pasted as Python code: a text needs its
    // own quotes, and None leaves a field blank.
    std::string script = "import dbf\n"
                         "t = dbf.Table('" +
                         name + ".DBF', '" + fields +
                         "', dbf_type='db3')\n"
                         "t.open(dbf.READ_WRITE)\n";
    for (const std::string& record : records)
        script += "t.append((" + record + "))\n";
    script += "t.close()\n";
    // The demo's copy goes first, so that the table checked afterwards can only be the one written
    // here. A name that does not exist is no error.
    unlink(dir.File(name + ".DBF").c_str());
    // ASSERT_EQ leaves this function alone, not the test that called it. Callers therefore ask
    // HasFatalFailure before they go on with a table that may not be there.
    ASSERT_EQ(RunPython(dir.Path(), script), 0) << dir.Read("script.out");
}
void WritePartsTable(const ScratchDir& dir, const std::string& fields,
                     const std::vector<std::string>& records) {
    ExpectTableWritten(dir, fields, records);
}

// PARTS as ogr2ogr writes it from a CSV file in Windows ANSI, with its .cpg beside it.
void ExpectWindowsAnsiPartsWritten(const ScratchDir& dir) {
    // GTEST_SKIP likewise returns from this function alone; CheckBrokenShop looks at IsSkipped
    // after the Break call to end the test.
    if (InstalledProgram({"ogr2ogr"}).empty())
        GTEST_SKIP() << "ogr2ogr (gdal-bin) is not installed";
    // The accented letters become single bytes in CP1252: E8h, FBh and E9h. Code page 437 shows
    // those bytes as U+03A6, U+221A and U+0398, which is the garbled text that the
    // WindowsAnsiTableOfOgr2ogr case expects.
    dir.Write("parts.csv", "CATAGORY,SKU_NUMBER,DESCRIPT,PRICE,SHIPPING\n"
                           "DESSERTS,CR-1,Cr\u00e8me br\u00fbl\u00e9e,4.50,1.00\n");
    // ogr2ogr takes the column types and widths from the .csvt file; without it the columns would
    // be plain text and PRICE no numeric field.
    dir.Write("parts.csvt", "String(15),String(10),String(45),Real(8.2),Real(6.2)\n");
    // The steps are joined by &&, so ogr.out is removed only when all before it worked; after a
    // failed conversion it is still there for the message below. The mv puts the new table over
    // the demo's PARTS.DBF.
    std::string command = "cd '" + dir.Path() +
                          "' && ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=CP1252 ogr parts.csv "
                          "> ogr.out 2>&1 && mv ogr/parts.dbf PARTS.DBF && mv ogr/parts.cpg "
                          "PARTS.cpg && rm -r ogr parts.csv parts.csvt ogr.out";
    ASSERT_EQ(std::system(command.c_str()), 0) << dir.Read("ogr.out");
}

// The shop's configuration: its two headings, then a description and a path per database.
std::string Config(const std::vector<std::string>& entries, const std::string& head = "") {
    // Entries alternate, a description and then its path, so their number should be even. Lines
    // end in CR LF, and head goes before the BBS name as it is, with no line end added.
    std::string text = head + "BBS\r\nMall\r\n";
    for (const std::string& entry : entries)
        text += entry + "\r\n";
    return text;
}

// The demo's BOOKS table as python3-dbf writes it, cut or patched into a damaged one.
void WriteBooks(const ScratchDir& dir) {
    // Five fields make a header of 32 + 5 * 32 + 1 = 193 bytes: the fixed part, one descriptor of
    // 32 bytes per field and the end mark 0Dh. The cuts and patches in Tables rely on this layout.
    ExpectTableWritten(
        dir, Fields + "PRICE N(8,2); SHIPPING N(6,2)",
        {"'BOOKS', 'BK-1', 'A book', 19.95, 2.5", "'BOOKS', 'BK-2', 'Another', 9.5, 2.5"}, "BOOKS");
}

// Root passes over file modes, so a case that depends on them proves nothing when run as root.
// ShutOut and AnotherOwner both switch to nobody then; they differ for a plain user, who can run
// the first as himself but cannot make the second's file.
enum class Runs {
    AsAnyone,
    ShutOut,      // file modes must bind: as root, run as nobody
    AnotherOwner, // a file of another user: as root, run as nobody; as a plain user, skipped
};

// Break is a plain function pointer, so its lambdas capture nothing and work through dir alone. It
// changes a fresh copy of the demo and has to leave exactly one fault, or none when Problem is
// nullptr, because the test counts the PROBLEM lines.
struct BrokenShop {
    const char* Name;
    void (*Break)(const ScratchDir& dir);
    const char* Problem; // the one PROBLEM line holds this; nullptr: none, exit 0
    Runs As = Runs::AsAnyone;
    const char* Note = nullptr; // a line of the report (not a PROBLEM) holds this
};

// canonical resolves symbolic links, so the result still matches when the scratch directory is
// reached through one. It throws if the path does not exist, so the directory has to be made
// first.
std::string PcFullPathOf(const std::string& path) {
    return std::filesystem::canonical(path).string();
}

// A name that is not there is passed over without an error, so a misspelt one would leave the shop
// whole and show up only in the expected report.
void Remove(const ScratchDir& d, std::initializer_list<const char*> names) {
    for (const char* name : names)
        unlink(d.File(name).c_str());
}

const BrokenShop Shops[] = {
    {"LeftAlignedPrice",
     [](const ScratchDir& d) {
         WritePartsTable(d, Fields + "PRICE C(8); SHIPPING N(6,2)",
                         {"'MODEMS', 'MDM-1', 'A modem', '129.95', 8.5",
                          "'MODEMS', 'MDM-2', 'Another', '   49.00', 5"});
     },
     "[A] 2 record(s) (1, 2) hold a PRICE that is not a number to the end of the field"},
    {"NoShippingField",
     [](const ScratchDir& d) {
         WritePartsTable(d, Fields + "PRICE N(8,2)", {"'MODEMS', 'MDM-1', 'A modem', 129.95"});
     },
     "[A] the table has no SHIPPING field: callers fill in the order form"},
    {"NoSkuField",
     [](const ScratchDir& d) {
         // The field list is written out because Fields already holds the SKU_NUMBER that this
         // case leaves out.
         WritePartsTable(d, "CATAGORY C(15); DESCRIPT C(45); PRICE N(8,2); SHIPPING N(6,2)",
                         {"'MODEMS', 'A modem', 129.95, 8.5"});
     },
     "[A] the table has no SKU_NUMBER field"},
    {"DuplicateSku",
     [](const ScratchDir& d) {
         // Record numbers in the report count from 1: the second of these two records is record 2,
         // and it is the later one that is called the duplicate.
         WritePartsTable(
             d, Fields + "PRICE N(8,2); SHIPPING N(6,2)",
             {"'MODEMS', 'MDM-1', 'A modem', 129.95, 8.5", "'MODEMS', 'MDM-1', 'Same SKU', 49, 5"});
     },
     "[A] record 2's SKU \"MDM-1\" is a duplicate of record 1"},
    {"HeaderClaimsMoreRecords",
     [](const ScratchDir& d) {
         // The header's 193 bytes and 12 records of 85 bytes stay, 1213 bytes in all. The record
         // count inside the header is not touched and still says 14.
         ASSERT_EQ(truncate(d.File("PARTS.DBF").c_str(), 193 + 85 * 12), 0);
     },
     "[A] the header claims 14 records but the file holds 12"},
    {"ControlItemOfLengthZero",
     [](const ScratchDir& d) { d.Write("BOOKS.CTL", "!\r\n0\r\nYOUR NAME\r\n$\r\n5\r\nZIP\r\n"); },
     "[B] control line 1: text question \"YOUR NAME\" has length \"0\""},
    // The door reads the control file only, so a read-only one is fine.
    {"ReadOnlyControlFile", [](const ScratchDir& d) { chmod(d.File("PARTS.CTL").c_str(), 0444); },
     nullptr, Runs::ShutOut},
    {"OrderFileIsADirectory", [](const ScratchDir& d) { d.MakeDir("PARTS.ord"); },
     "[A] the order file PARTS.ord -> "},
    {"OrderFileIsADirectoryToo",
     [](const ScratchDir& d) {
         // Unlike PARTS.ord in the case before, this directory has its extension in capitals and
         // is not empty; it has to be found and reported all the same.
         d.MakeDir("BOOKS.ORD");
         d.Write("BOOKS.ORD/x", "");
     },
     " is a directory: callers read \"Error Opening ORD File\" after the order form and the "
     "call ends; move the directory away"},
    {"ReadOnlyOrderFile", [](const ScratchDir& d) { d.Write("PARTS.ord", "", 0444); },
     "has no write permission for anyone (mode 0444), which the door takes as the read-only"},
    {"OrderFileOfAnotherUser", [](const ScratchDir& d) { d.Write("PARTS.ord", "", 0644); },
     "[A] the order file PARTS.ord -> ", Runs::AnotherOwner},
    {"OrderFileInAShutDirectory",
     [](const ScratchDir& d) {
         // The order file does not exist yet, so the fault lies in the directory, where it could
         // not be made. Mode 0555 still lets the table and the control file be read, which keeps
         // this to one fault, and it is set last because the renames need a writable directory.
         d.MakeDir("shut");
         for (const char* name : {"PARTS.DBF", "PARTS.CTL"})
             rename(d.File(name).c_str(), d.File(std::string("shut/") + name).c_str());
         d.Write("VENDRIX.CFG", Config({"Parts", "shut/PARTS"}));
         chmod(d.File("shut").c_str(), 0555);
     },
     "[A] the order file shut/PARTS.ord -> ", Runs::ShutOut},
    {"PriceBlankInEveryRecord",
     [](const ScratchDir& d) {
         // None leaves PRICE blank in both records. That is reported once for the whole table, in
         // other words than a blank in some records, which the next case covers.
         WritePartsTable(
             d, Fields + "PRICE N(8,2); SHIPPING N(6,2)",
             {"'MODEMS', 'MDM-1', 'A modem', None, 8.5", "'MODEMS', 'MDM-2', 'Another', None, 5"});
     },
     "[A] PRICE is blank in every record (2), so every product is ordered at 0.00: fill in PRICE"},
    {"ShippingBlankInSomeRecords",
     [](const ScratchDir& d) {
         // Record 2 alone has no SHIPPING, so the line gives the count, 1, and the record's number
         // in brackets.
         WritePartsTable(d, Fields + "PRICE N(8,2); SHIPPING N(6,2)",
                         {"'MODEMS', 'MDM-1', 'A modem', 129.95, 8.5",
                          "'MODEMS', 'MDM-2', 'Another', 49, None",
                          "'MODEMS', 'MDM-3', 'A third', 19, 2"});
     },
     "[A] 1 record(s) (2) have a blank SHIPPING, so they are ordered at 0.00: fill in SHIPPING"},
    // No order can be placed from MERCH, so no amount of it is ever charged.
    {"BlankPricesOfABrowseOnlyTable",
     [](const ScratchDir& d) {
         ExpectTableWritten(d, Fields + "PRICE N(8,2); SHIPPING N(6,2)",
                            {"'SHIRTS', 'TS-1', 'A shirt', None, None"}, "MERCH");
     },
     nullptr},
    {"UnreadableControlFile", [](const ScratchDir& d) { chmod(d.File("PARTS.CTL").c_str(), 0); },
     "[A] the control file PARTS.CTL -> ", Runs::ShutOut},
    {"UnreadableTable", [](const ScratchDir& d) { chmod(d.File("BOOKS.DBF").c_str(), 0); },
     "[B] the table BOOKS.DBF cannot be read: a permission problem (it belongs to ", Runs::ShutOut},
    {"TableIsADirectory",
     [](const ScratchDir& d) {
         // MERCH.DBF has to go first, or it would still be found beside the directory. The new
         // name is in small letters while the report says MERCH.DBF, so the case also covers a
         // lookup that ignores case.
         Remove(d, {"MERCH.DBF"});
         d.MakeDir("merch.dbf");
     },
     "[C] the table MERCH.DBF is a directory, so callers read \"Can Not Open Current Data "
     "Base\""},
    // A pipe in a table's place could be read for ever: the door does not open it.
    {"TableIsAPipe",
     [](const ScratchDir& d) {
         // mkfifo fails with EEXIST when the name is taken, so the table is removed first.
         Remove(d, {"MERCH.DBF"});
         ASSERT_EQ(mkfifo(d.File("MERCH.DBF").c_str(), 0644), 0);
     },
     "[C] the table MERCH.DBF is no plain file (a device, a pipe or a socket), so callers read"},
    {"MissingTable", [](const ScratchDir& d) { Remove(d, {"MERCH.DBF"}); },
     "[C] the table MERCH.DBF is missing ("},
    {"TwentySevenDatabases",
     [](const ScratchDir& d) {
         // All 27 entries name the same good table, so that their number is the one fault. The
         // first 25 are read, which leaves "Parts 26" and "Parts 27" to be named in the line.
         std::vector<std::string> entries;
         for (int n = 1; n <= 27; ++n) {
             entries.push_back("Parts " + std::to_string(n));
             entries.push_back("PARTS");
         }
         d.Write("VENDRIX.CFG", Config(entries));
     },
     "PROBLEM: the configuration lists 27 databases, but the door reads the first 25 and never "
     "offers the rest (\"Parts 26\", \"Parts 27\")"},
    {"ByteOrderMark",
     [](const ScratchDir& d) { d.Write("VENDRIX.CFG", "\xEF\xBB\xBF" + d.Read("VENDRIX.CFG")); },
     "PROBLEM: the configuration starts with a UTF-8 byte order mark (EF BB BF), which the door "
     "reads as part of the BBS name",
     Runs::AsAnyone, "BBS name \"\u2229\u2557\u2510The Demo Board BBS\""},
    {"UnreadableConfiguration",
     [](const ScratchDir& d) { chmod(d.File("VENDRIX.CFG").c_str(), 0); },
     "PROBLEM: the configuration file VENDRIX.CFG cannot be read: a permission problem (it "
     "belongs to ",
     Runs::ShutOut},
    // A display file that is not there is shown as nothing: no fault.
    {"NoHelpScreens",
     [](const ScratchDir& d) {
         Remove(d, {"Help.ANS", "Help.ASC"});
     },
     nullptr, Runs::AsAnyone, "  no help screen (Help.ANS or Help.ASC) in the working directory /"},
    {"NoScreensAtAll",
     [](const ScratchDir& d) {
         // With both forms of both screens gone the exit code is still 0; the report mentions them
         // in plain lines that are not PROBLEM lines.
         Remove(d, {"Help.ANS", "Help.ASC", "Intro.ANS", "Intro.ASC"});
     },
     nullptr, Runs::AsAnyone, "  no intro screen (Intro.ANS or Intro.ASC) in the working"},
    {"NoPlainIntro", [](const ScratchDir& d) { Remove(d, {"Intro.ASC"}); }, nullptr, Runs::AsAnyone,
     "  no Intro.ASC: callers without colour see no intro screen"},
    {"UnreadableHelpScreen", [](const ScratchDir& d) { chmod(d.File("Help.ANS").c_str(), 0); },
     nullptr, Runs::ShutOut, "cannot be read: a permission problem (it belongs to "},
    {"WindowsAnsiTableOfOgr2ogr", ExpectWindowsAnsiPartsWritten, nullptr, Runs::AsAnyone,
     "  the table says its texts are in code page CP1252 (its .cpg file \"CP1252\"), but the door "
     "shows every byte as code page 437: record 1's \"Cr\u00e8me br\u00fbl\u00e9e\" reaches "
     "callers as \"Cr\u03a6me br\u221al\u0398e\""},
    {"LanguageByteOfShapelib",
     [](const ScratchDir& d) {
         Remove(d, {"PARTS.DBF"});
         // dbfcreate adds the extension .dbf in small letters, hence the mv at the end. The
         // options repeat the demo's fields: -s takes a text width, -n a width and decimals. The
         // one record is plain ASCII, which reads the same in code pages 1252 and 437, so the
         // language byte earns a note and no PROBLEM.
         std::string command = "cd '" + d.Path() +
                               "' && dbfcreate PARTS -s CATAGORY 15 -s SKU_NUMBER 10 -s "
                               "DESCRIPT 45 -n PRICE 8 2 -n SHIPPING 6 2 && dbfadd PARTS MODEMS "
                               "MDM-1 'A modem' 129.95 8.5 && mv PARTS.dbf PARTS.DBF";
         ASSERT_EQ(std::system(command.c_str()), 0);
     },
     nullptr, Runs::AsAnyone,
     "  the table says its texts are in code page 1252 (its language byte 57h), but the door "
     "shows every byte as code page 437: its texts are plain ASCII"},
    {"PricesOfZeroAndBelow",
     [](const ScratchDir& d) {
         // Zero and negative prices can be meant, as for a free item or a credit, so they are a
         // note with exit 0. The quoted "    0.00" is the whole field, filled with blanks to its 8
         // characters.
         WritePartsTable(d, Fields + "PRICE N(8,2); SHIPPING N(6,2)",
                         {"'MODEMS', 'MDM-1', 'A modem', 129.95, 8.5",
                          "'MODEMS', 'MDM-2', 'Free', 0, 5", "'MODEMS', 'MDM-3', 'Credit', -5, 0"});
     },
     nullptr, Runs::AsAnyone,
     "  2 record(s) (2, 3) have a PRICE of 0 or less (record 2: \"    0.00\"): callers order them "
     "at that amount"},
    {"EmptyTable",
     [](const ScratchDir& d) { ExpectTableWritten(d, Fields + "PRICE N(8,2)", {}, "MERCH"); },
     nullptr, Runs::AsAnyone,
     "  the table holds no records: callers who view it read \"This Data Base Has No Records!\""},
    // The tables in a directory of their own, so that only the working directory is shut.
    {"UnwritableWorkingDirectory",
     [](const ScratchDir& d) {
         d.MakeDir("shop");
         for (const char* name : {"PARTS.DBF", "PARTS.CTL", "BOOKS.DBF", "BOOKS.CTL", "MERCH.DBF"})
             rename(d.File(name).c_str(), d.File(std::string("shop/") + name).c_str());
         // Open to everyone, so that nobody can make the order files here and no second fault
         // joins the one of the working directory.
         chmod(d.File("shop").c_str(), 0777);
         // MERCH is left out of this configuration, and BOOKS is reached by a path with a DOS
         // backslash.
         d.Write("VENDRIX.CFG", "BBS\r\nMall\r\nParts\r\nshop/PARTS\r\nBooks\r\nshop\\BOOKS\r\n");
         // This comes last: once the directory is shut, a plain user could neither move the tables
         // nor write a new file into it.
         chmod(d.Path().c_str(), 0555);
     },
     "PROBLEM: the working directory cannot be written", Runs::ShutOut},
};

class CheckBrokenShop : public testing::TestWithParam<BrokenShop> {};

// The demo is copied and broken, check runs on it once, and its report is held against the case.
// For a case that depends on file modes the run is made as nobody when the tests run as root.
TEST_P(CheckBrokenShop, ReportsItsOneFaultInOneLine) {
    const BrokenShop& shop = GetParam();
    ScratchDir dir;
    CopyDemo(dir);
    // The working directory has to be writable for nobody too, or each case run as that user would
    // report a second fault. Break may take this back, as UnwritableWorkingDirectory does.
    chmod(dir.Path().c_str(), 0777);
    if (shop.As == Runs::AnotherOwner && geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root to make";
    shop.Break(dir);
    // An ASSERT or a skip inside Break ends only that function, so the test has to stop here by
    // itself.
    if (HasFatalFailure() || IsSkipped()) return;
    // uid stays -1 when no change of user is wanted: for AsAnyone cases, and for a plain user,
    // whom file modes bind already.
    int uid = -1;
    if (shop.As != Runs::AsAnyone && geteuid() == 0) {
        // 65534 is the user nobody. WhyDoorCannotRunAs gives an empty text when that user can run
        // the door, otherwise the reason, which goes into the skip message.
        std::string why = WhyDoorCannotRunAs(65534);
        if (!why.empty()) GTEST_SKIP() << "file modes do not bind root, and " << why;
        uid = 65534;
    }
    AdminResult r = RunAdmin(dir.Path(), {"check", "VENDRIX.CFG"}, {}, uid);
    // The modes are put back straight after the run, before a failing ASSERT can leave the test,
    // so that a plain user can delete what is in these directories again.
    chmod(dir.Path().c_str(), 0755);
    if (dir.Exists("shut")) chmod(dir.File("shut").c_str(), 0755);
    std::vector<std::string> problems = LinesStarting(r.Out, "PROBLEM: ");
    EXPECT_EQ(r.Err, "");
    // The note is looked for before the test splits on Problem, so a case can ask for a note
    // beside its fault, as ByteOrderMark does.
    if (shop.Note) {
        EXPECT_NE(r.Out.find(shop.Note), std::string::npos) << r.Out;
    }
    if (!shop.Problem) {
        EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
        EXPECT_TRUE(problems.empty()) << r.Out;
        return;
    }
    EXPECT_EQ(r.Exit, 1) << r.Out << r.Err;
    // This has to be an ASSERT: with no PROBLEM line, problems[0] below would read past the end of
    // the vector.
    ASSERT_EQ(problems.size(), 1u) << r.Out;
    EXPECT_NE(problems[0].find(shop.Problem), std::string::npos) << problems[0];
    // A permission problem says whose the file is and who could not use it.
    if (shop.As != Runs::AsAnyone && problems[0].find("permission problem") != std::string::npos) {
        // After the switch to nobody the name is known and is checked. As a plain user the added
        // text is empty, so the check stops at "runs as ".
        EXPECT_NE(problems[0].find(", and vendrix-admin runs as " +
                                   std::string(uid == 65534 ? "nobody" : "")),
                  std::string::npos)
            << problems[0];
    }
}

// The third argument turns Name into part of the test's name, so names have to be unique within
// the table and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(OneFaultEach, CheckBrokenShop, testing::ValuesIn(Shops),
                         [](const auto& info) { return std::string(info.param.Name); });

// Bytes that no writer makes, the same at every run.
std::string NoiseBytes(std::size_t size, unsigned char first) {
    // A linear congruential generator, whose unsigned arithmetic wraps at 32 bits by definition,
    // so every platform gets the same bytes. The top 8 bits of the state are taken because the low
    // bits of such a generator repeat after short periods. size must be at least 1, as first then
    // overwrites byte 0.
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    bytes[0] = static_cast<char>(first);
    return bytes;
}

// Gives back BOOKS.DBF with bytes laid over it from offset at, and leaves the file itself alone.
// As many bytes are replaced as are put in, so everything behind them keeps its place.
std::string PatchedBooks(const ScratchDir& d, std::size_t at, const std::string& bytes) {
    std::string table = d.Read("BOOKS.DBF");
    table.replace(at, bytes.size(), bytes);
    return table;
}

// Fault has to follow the table's name directly in the PROBLEM line, while EndsTheDoor picks how
// that line ends: a runtime error for the caller, or garbled records.
struct BrokenTable {
    const char* Name;
    std::string (*Make)(const ScratchDir& dir); // BOOKS.DBF's new bytes, from python3-dbf's
    const char* Fault;
    bool EndsTheDoor; // the reader would end the program with run-time error 100
};

// The cuts move through the header: 20 bytes stop inside its fixed 32, 32 keep just that part, and
// 32 * 4 = 128 keep it with three of the five descriptors but no end mark. HeaderLengthShort
// overwrites the header length at offset 8, low byte first, so 21h 00h reads as 33 where 193 is
// right; its string is given a length of 2 because the zero byte would otherwise end it.
const BrokenTable Tables[] = {
    {"Empty", [](const ScratchDir&) { return std::string(); }, "is empty (0 bytes)", true},
    {"CutInsideItsHeader", [](const ScratchDir& d) { return d.Read("BOOKS.DBF").substr(0, 20); },
     "is cut inside its header (20 bytes; the header alone takes 32)", true},
    {"HeaderOnly", [](const ScratchDir& d) { return d.Read("BOOKS.DBF").substr(0, 32); },
     "holds a header alone (32 bytes, no field descriptors and no end mark 0Dh)", true},
    {"Unterminated", [](const ScratchDir& d) { return d.Read("BOOKS.DBF").substr(0, 32 * 4); },
     "is cut inside its header: its field descriptors run to the end of the file (128 bytes) "
     "without their end mark 0Dh",
     true},
    {"RandomBytes", [](const ScratchDir&) { return NoiseBytes(3000, 0xA7); },
     "is no dBASE table (its first byte is A7h) and ", true},
    {"HeaderLengthShort",
     [](const ScratchDir& d) { return PatchedBooks(d, 8, std::string("\x21\x00", 2)); },
     "says its header is 33 bytes long, but its field descriptors take 193 bytes", false},
};

class CheckBrokenTable : public testing::TestWithParam<BrokenTable> {};

// One PROBLEM line for the table, the rest of the shop still checked, exit 1, and --json one
// object that says the same.
TEST_P(CheckBrokenTable, IsOneProblemAndTheRestOfTheShopIsChecked) {
    const BrokenTable& table = GetParam();
    ScratchDir dir;
    CopyDemo(dir);
    // The table from python3-dbf takes the place of the demo's, so that offsets and sizes in
    // Tables do not depend on the demo's file.
    WriteBooks(dir);
    if (HasFatalFailure()) return;
    // Make reads BOOKS.DBF while it is still whole: the argument is worked out before Write
    // replaces the file.
    dir.Write("BOOKS.DBF", table.Make(dir));
    AdminResult r = RunAdmin(dir.Path(), {"check", "VENDRIX.CFG"});
    EXPECT_EQ(r.Exit, 1) << r.Out << r.Err;
    EXPECT_EQ(r.Err, "");
    std::vector<std::string> problems = LinesStarting(r.Out, "PROBLEM: ");
    ASSERT_EQ(problems.size(), 1u) << r.Out;
    // rfind with a start of 0 can match only at the beginning, so this tests for a prefix.
    EXPECT_EQ(problems[0].rfind(std::string("PROBLEM: [B] the table BOOKS.DBF ") + table.Fault, 0),
              0u)
        << problems[0];
    const std::string ending = table.EndsTheDoor
                                   ? ": a caller who picks choice B ends the door with "
                                     "\"Runtime error 100\"; write the table again"
                                   : ": callers see its records garbled; write the table again";
    EXPECT_NE(problems[0].find(ending), std::string::npos) << problems[0];
    // The database after the broken one still gets its full section. Its menu has neither ! nor $,
    // because MERCH has no control file to take orders with.
    EXPECT_NE(r.Out.find("[C] Board Merchandise (browse only) (MERCH)\n  menu keys: A B C D Q\n"
                         "  table MERCH.DBF -> " +
                         dir.Path() + "/MERCH.DBF\n  header: version 03h, 8 records claimed"),
              std::string::npos)
        << r.Out;
    // Even the broken database's own order file is still looked at, since it does not depend on
    // the table.
    EXPECT_NE(r.Out.find("order file BOOKS.ord -> " + dir.Path() + "/BOOKS.ord (writable)"),
              std::string::npos)
        << r.Out;

    AdminResult json = RunAdmin(dir.Path(), {"check", "--json", "VENDRIX.CFG"});
    EXPECT_EQ(json.Exit, 1);
    dir.Write("report.json", json.Out);
    // The fault belongs to the second database, so it stands in that database's list while the
    // list of the whole shop stays empty. ok is false all the same, so a script must not judge by
    // the top list alone.
    EXPECT_EQ(RunPython(dir.Path(), "import json\n"
                                    "r = json.load(open('report.json'))\n"
                                    "assert r['ok'] is False and r['problems'] == []\n"
                                    "d = r['databases']\n"
                                    "assert [x['letter'] for x in d] == ['A', 'B', 'C']\n"
                                    "assert len(d[1]['problems']) == 1\n"
                                    "assert d[1]['problems'][0].startswith("
                                    "'the table BOOKS.DBF ')\n"
                                    "assert d[0]['problems'] == d[2]['problems'] == []\n"
                                    "assert any(n.startswith('header: version 03h') "
                                    "for n in d[2]['notes'])\n"),
              0)
        << dir.Read("script.out") << json.Out;
}

// Names follow the same rule as for OneFaultEach: unique, letters and digits.
INSTANTIATE_TEST_SUITE_P(OneEach, CheckBrokenTable, testing::ValuesIn(Tables),
                         [](const auto& info) { return std::string(info.param.Name); });

// Every file below dir: its name, size and modification time, and each directory's.
std::string TreeState(const std::string& dir) {
    // File contents are not compared; a rewrite of the same size shows in the modification time,
    // down to the nanosecond. lstat describes a symbolic link itself and not its target.
    std::string state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        struct stat st;
        if (lstat(entry.path().c_str(), &st) != 0) continue;
        state += entry.path().string() + " " + std::to_string(st.st_size) + " " +
                 std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                 " " + std::to_string(st.st_mode) + "\n";
    }
    // The iterator does not visit dir itself. Its modification time is added because it changes
    // when a file is made and removed again, which the list of files could not show.
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        state += dir + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                 std::to_string(st.st_mtim.tv_nsec) + "\n";
    return state;
}

// Nothing is made, written or removed, not even the working directory that the door would make.
TEST(Check, ChangesNothing) {
    ScratchDir dir;
    CopyDemo(dir);
    dir.MakeDir("PARTS.ord"); // a fault, so that every path of the report runs
    dir.Write("BOOKS.ord", "an order\r\n", 0444);
    // Taken after the shop is set up, so that the test's own writes are not counted.
    const std::string before = TreeState(dir.Path());
    // Two environments and two formats give four runs on the same tree. The second environment
    // names a working directory two levels deep that does not exist.
    for (const std::map<std::string, std::string>& env :
         std::vector<std::map<std::string, std::string>>{
             {}, {{"VENDRIX_WORKDIR", dir.File("nodes/node1")}}}) {
        for (const char* format : {"--json", ""}) {
            std::vector<std::string> args = {"check", dir.File("VENDRIX.CFG")};
            // Here --json comes after the configuration, elsewhere before it, so both orders are
            // covered. The empty format adds no argument.
            if (*format) args.push_back(format);
            AdminResult r = RunAdmin(dir.Path(), args, env);
            EXPECT_EQ(r.Exit, 1) << r.Out << r.Err;
        }
    }
    EXPECT_FALSE(dir.Exists("nodes"));
    EXPECT_EQ(TreeState(dir.Path()), before);
}

// A VENDRIX_WORKDIR that is not there yet: the door makes it, empty, so names without a full
// path find nothing there.
TEST(Check, AWorkingDirectoryStillToBeMade) {
    ScratchDir dir;
    CopyDemo(dir);
    AdminResult r = RunAdmin(dir.Path(), {"check", dir.File("VENDRIX.CFG")},
                             {{"VENDRIX_WORKDIR", dir.File("node1")}});
    EXPECT_EQ(r.Exit, 1) << r.Out;
    EXPECT_NE(r.Out.find("  working directory (VENDRIX_WORKDIR) " + dir.File("node1") +
                         " is not there yet: the door makes it when it starts"),
              std::string::npos)
        << r.Out;
    // Three PROBLEM lines for a shop of three databases; the one for choice A is looked at more
    // closely below.
    EXPECT_EQ(LinesStarting(r.Out, "PROBLEM: ").size(), 3u) << r.Out;
    EXPECT_EQ(LinesStarting(r.Out, "PROBLEM: [A] the table PARTS.DBF is looked for in "
                                   "VENDRIX_WORKDIR, which is not there yet")
                  .size(),
              1u)
        << r.Out;
    EXPECT_FALSE(dir.Exists("node1"));
}

// The files go into a directory below dir, so that a test can run with dir as its working
// directory and still name a configuration next to its tables.
void CopyDemoInto(const ScratchDir& dir, const std::string& sub) {
    dir.MakeDir(sub);
    for (const char* name : {"VENDRIX.CFG", "PARTS.DBF", "PARTS.CTL", "BOOKS.DBF", "BOOKS.CTL",
                             "MERCH.DBF", "Intro.ANS", "Intro.ASC", "Help.ANS", "Help.ASC"})
        dir.Write(sub + "/" + name, ReadWhole(std::string(VENDRIX_SOURCE_DIR) + "/demo/" + name));
}

// check DIR/VENDRIX.CFG from elsewhere: the names are the working directory's, as for the door,
// so the report says once where to run it and shows each file's full path.
TEST(Check, RunFromAnotherDirectory) {
    ScratchDir dir;
    CopyDemoInto(dir, "shop");
    const std::string shop = PcFullPathOf(dir.File("shop"));
    // The working directory is dir, which holds nothing but the shop directory, so each of the
    // shop's names misses there.
    AdminResult r = RunAdmin(dir.Path(), {"check", "shop/VENDRIX.CFG"});
    EXPECT_EQ(r.Exit, 1) << r.Out;
    std::vector<std::string> problems = LinesStarting(r.Out, "PROBLEM: ");
    // Nine files are not found where the door would look, yet they share one cause and make one
    // line. MERCH.CTL is not among them, because it is not beside the configuration either.
    ASSERT_EQ(problems.size(), 1u) << r.Out;
    EXPECT_EQ(problems[0], "PROBLEM: names without a full path are found from the working "
                           "directory " +
                               PcFullPathOf(dir.Path()) +
                               ", as the door does; Intro.ANS, Intro.ASC, Help.ANS, Help.ASC, "
                               "PARTS.DBF, PARTS.CTL, BOOKS.DBF, BOOKS.CTL, MERCH.DBF are not "
                               "there but beside the configuration: run the door in " +
                               shop + " or set VENDRIX_WORKDIR=" + shop);
    // Although the names fail in the working directory, the rest of the report goes on with the
    // files beside the configuration, so their contents are checked in the same run.
    for (const char* name : {"Intro.ANS", "Help.ASC", "PARTS.DBF", "PARTS.CTL", "MERCH.DBF"})
        EXPECT_NE(r.Out.find(std::string(name) + " -> " + shop + "/" + name), std::string::npos)
            << name << "\n"
            << r.Out;
    EXPECT_NE(r.Out.find("order file PARTS.ord -> " + shop + "/PARTS.ord (writable)"),
              std::string::npos)
        << r.Out;
    // Whatever a line of the report maps with an arrow, the right side has to be a full path, also
    // for files that the checks above do not name.
    for (const std::string& line : LinesStarting(r.Out, "  "))
        if (line.find(" -> ") != std::string::npos) {
            EXPECT_NE(line.find(" -> /"), std::string::npos) << line;
        }

    // As the report says: the same shop with the working directory set is clean.
    AdminResult fixed =
        RunAdmin(dir.Path(), {"check", shop + "/VENDRIX.CFG"}, {{"VENDRIX_WORKDIR", shop}});
    EXPECT_EQ(fixed.Exit, 0) << fixed.Out;
    // The second way out that the report offers: run inside the shop's directory, with
    // VENDRIX_WORKDIR not passed.
    AdminResult inside = RunAdmin(dir.File("shop"), {"check", "VENDRIX.CFG"});
    EXPECT_EQ(inside.Exit, 0) << inside.Out;
}

// Texts of the shop's files reach the report with their control bytes as visible escapes.
TEST(Check, NoControlBytesReachTheReport) {
    ScratchDir dir;
    CopyDemo(dir);
    // The replace swaps the "BBS" at the start of the text for a name with an ESC and a BEL in it.
    // The letter S can follow \x07 directly because it is no hexadecimal digit.
    dir.Write("VENDRIX.CFG", Config({"Parts\x1b[2J", "PARTS", "Books\a", "BOOKS"}, "")
                                 .replace(0, 3, "B\x1b]0;owned\x07S"));
    // The doubled backslash reaches Python as \x1b, and Python makes it one ESC byte. PRICE is a
    // text field here so that it can hold this: ESC [5m takes 4 bytes and 4 blanks fill the field
    // to 8. The repeated SKU adds one more message that quotes a text of the table.
    WritePartsTable(dir, Fields + "PRICE C(8); SHIPPING N(6,2)",
                    {"'MODEMS', 'MDM-1', 'A modem', '\\x1b[5m', 8.5",
                     "'MODEMS', 'MDM-1', 'Twice', '  129.95', 5"});
    if (HasFatalFailure()) return;
    dir.Write("BOOKS.CTL", "!\r\n30\r\nYOUR\x1b[31m NAME\r\n\x01\r\nNOTE\r\n");
    for (const char* format : {"", "--json"}) {
        std::vector<std::string> args = {"check", "VENDRIX.CFG"};
        if (*format) args.push_back(format);
        AdminResult r = RunAdmin(dir.Path(), args);
        EXPECT_EQ(r.Exit, 1) << r.Out;
        // The cast matters: where char is signed, a byte of 80h or more would count as negative
        // and fail the comparison with 0x20.
        for (char c : r.Out)
            EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << Escaped(r.Out);
        // DEL is 7Fh, above 0x20, so the loop lets it through and it needs its own check.
        EXPECT_EQ(r.Out.find('\x7f'), std::string::npos);
        if (*format) {
            dir.Write("report.json", r.Out);
            // The doubled backslashes shrink twice, once in C++ and once in Python, to the four
            // visible characters \x1b. So the description is already escaped when it goes into the
            // JSON, and a program that parses the report gets no ESC byte back.
            EXPECT_EQ(RunPython(dir.Path(), "import json\n"
                                            "r = json.load(open('report.json'))\n"
                                            "assert r['databases'][0]['description'] == "
                                            "'Parts\\\\x1b[2J'\n"),
                      0)
                << dir.Read("script.out") << r.Out;
            // The checks below look for lines of the text report, which JSON does not have.
            continue;
        }
        EXPECT_NE(r.Out.find("BBS name \"B\\x1b]0;owned\\x07S\""), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("[A] Parts\\x1b[2J (PARTS)"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("(record 1: \"\\x1b[5m    \")"), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("text (30) \"YOUR\\x1b[31m NAME\""), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find("\"\\x01\" is no mark"), std::string::npos) << r.Out;
    }
}

TEST(Check, TheDemoShopIsCleanInTextAndJson) {
    ScratchDir dir;
    CopyDemo(dir);
    // The name is given in small letters although the file is VENDRIX.CFG, so the configuration
    // too is found whatever its case.
    AdminResult text = RunAdmin(dir.Path(), {"check", "vendrix.cfg"});
    EXPECT_EQ(text.Exit, 0) << text.Out << text.Err;
    EXPECT_TRUE(LinesStarting(text.Out, "PROBLEM").empty()) << text.Out;
    EXPECT_NE(text.Out.find("menu keys: A B C D ! $ Q"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("key ! (place an order) not offered: no control file MERCH.CTL"),
              std::string::npos)
        << text.Out;
    // The count in the header is compared with what the file's size allows: 14 and 14 here, 14 and
    // 12 in HeaderClaimsMoreRecords.
    EXPECT_NE(text.Out.find("header: version 03h, 14 records claimed, 14 held by the file, "
                            "record length 85"),
              std::string::npos)
        << text.Out;
    // The report says whether order files can be written, and neither a trial file nor an order
    // file may stay behind from finding that out.
    EXPECT_FALSE(dir.Exists("VXCHECK.$$$"));
    EXPECT_FALSE(dir.Exists("PARTS.ord"));
    EXPECT_FALSE(dir.Exists("PARTS.ORD"));

    AdminResult json = RunAdmin(dir.Path(), {"check", "--json", "VENDRIX.CFG"});
    EXPECT_EQ(json.Exit, 0);
    dir.Write("report.json", json.Out);
    // The keys of each database are true or false by their character; the third one, MERCH, has no
    // control file and so offers no "!".
    EXPECT_EQ(RunPython(dir.Path(), "import json\n"
                                    "r = json.load(open('report.json'))\n"
                                    "assert r['ok'] is True and r['problems'] == []\n"
                                    "assert [d['letter'] for d in r['databases']] == "
                                    "['A', 'B', 'C']\n"
                                    "assert r['databases'][2]['keys']['!'] is False\n"),
              0)
        << dir.Read("script.out") << json.Out;
}

// Both directories hold the whole demo, so a lookup that ignored the drive would still find a
// PARTS table. Only the path in the report tells which copy was used.
TEST(Check, FindsTheShopThroughADriveMapping) {
    ScratchDir dir;
    ScratchDir shop;
    CopyDemo(shop);
    CopyDemo(dir);
    dir.Write("X.CFG", "BBS\r\nMall\r\nParts\r\nS:\\parts\r\n");
    AdminResult r = RunAdmin(dir.Path(), {"check", "x.cfg"}, {{"VENDRIX_DRIVE_S", shop.Path()}});
    EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
    // The left side keeps the name as the configuration spells it, with .DBF added; the right side
    // is the file found, in its own capitals.
    EXPECT_NE(r.Out.find("table S:\\parts.DBF -> " + shop.Path() + "/PARTS.DBF"), std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("-> " + shop.Path() + "/PARTS.CTL"), std::string::npos) << r.Out;
}

TEST(Check, AMissingConfigurationOrABadCommandLine) {
    ScratchDir dir;
    // A missing configuration is a finding about the shop: exit 1 and a PROBLEM line on stdout.
    AdminResult missing = RunAdmin(dir.Path(), {"check", "NONE.CFG"});
    EXPECT_EQ(missing.Exit, 1);
    EXPECT_EQ(LinesStarting(missing.Out, "PROBLEM: the configuration file NONE.CFG").size(), 1u)
        << missing.Out;
    // Mistakes in the command itself are exit 2 with the usage on stderr and nothing on stdout: no
    // configuration, an unknown option, two configurations, an unknown command and no command.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"check"},
                                               {"check", "--frob", "X.CFG"},
                                               {"check", "A.CFG", "B.CFG"},
                                               {"nosuch"},
                                               {}}) {
        AdminResult bad = RunAdmin(dir.Path(), args);
        EXPECT_EQ(bad.Exit, 2) << bad.Err;
        EXPECT_NE(bad.Err.find("Usage: vendrix-admin"), std::string::npos) << bad.Err;
        EXPECT_TRUE(bad.Out.empty());
    }
}

} // namespace
