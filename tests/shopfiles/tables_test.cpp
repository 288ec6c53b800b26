// vendrix-admin import and export: a CSV becomes a table that an independent reader
// (python3-dbfread), `check` and the door itself read back as written; every refusal is one
// line and leaves nothing behind; tables of other writers export to what they hold.
#include "../admin/admin_run.h"

#include <signal.h>
#include <sys/stat.h>

namespace {
using namespace admin_test;

// Runs the same interpreter path each time and asks only whether the import works. Its output is
// thrown away, so a machine without the module skips the test quietly instead of failing it.
bool HaveDbfread() {
    return std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0;
}

// The table as python3-dbfread reads it: one line per field (name type width decimals), then
// one line per record of Python values.
std::string ExpectReadByDbfread(const ScratchDir& dir, const std::string& table) {
    // A check that does not stop the function, because googletest's ASSERT macros need a function
    // returning void. The table name is pasted into a Python string, so it must hold no quote or
    // backslash.
    EXPECT_EQ(RunPython(dir.Path(), "import dbfread\n"
                                    "t = dbfread.DBF('" +
                                        table +
                                        "', encoding='cp437')\n"
                                        "for f in t.fields:\n"
                                        "    print(f.name, f.type, f.length, f.decimal_count)\n"
                                        "for r in t:\n"
                                        "    print(repr(list(r.values())))\n"),
              0)
        << dir.Read("script.out");
    // Returned even when the script failed, so the caller's comparison then fails too and shows
    // what was printed.
    return dir.Read("script.out");
}

// Picked for the hard spots of a CSV: doubled quotes around a comma, a line break inside a cell,
// an empty last cell, leading blanks that must survive, and a negative price with fewer decimals
// than its neighbours.
const std::string Catalogue = "CATAGORY,SKU_NUMBER,DESCRIPT,PRICE,SHIPPING\r\n"
                              "Modems,MDM-14400,\"Null modem, \"\"6 ft\"\"\",189.95,7.5\r\n"
                              "Books,BK-CAFE,\"Café\nBBS\",19.95,\r\n"
                              "Cables,CBL-1,  indented,-2,0.25\r\n";

// One CSV that import must accept. Name also becomes part of the test's name, so it must be unique
// and made of letters, digits and underscores. Types carries options such as --delimiter as well
// as field types.
struct ImportCase {
    const char* Name;
    std::string Csv;
    std::vector<std::string> Types; // after the table on the command line
    std::string Read;               // by dbfread
};

// Widths come from the widest cell once decimals are evened out: 189.95 and -2 give N6.2, since
// -2.00 needs only five places, and 7.5 beside 0.25 gives N4.2. Text counts characters, not UTF-8
// bytes, so "Café ½ off" is C10. In the byte order mark case the literal is split after \xBF, or
// the A that follows would be read as one more hex digit of the escape.
const ImportCase ImportCases[] = {
    {"Inferred",
     Catalogue,
     {},
     "CATAGORY C 6 0\nSKU_NUMBER C 9 0\nDESCRIPT C 18 0\nPRICE N 6 2\nSHIPPING N 4 2\n"
     "['Modems', 'MDM-14400', 'Null modem, \"6 ft\"', 189.95, 7.5]\n"
     "['Books', 'BK-CAFE', 'Café\\nBBS', 19.95, None]\n"
     "['Cables', 'CBL-1', '  indented', -2.0, 0.25]\n"},
    {"TypesInTheHeader",
     "NAME:C20,PRICE:N9.2,QTY:n5\nWidget,5,12\nGadget,1234.5,\n",
     {},
     "NAME C 20 0\nPRICE N 9 2\nQTY N 5 0\n['Widget', 5.0, 12]\n['Gadget', 1234.5, None]\n"},
    // A leading zero keeps a code a text; in an amount it is only a number.
    {"CodesWithLeadingZerosStayText",
     "SKU,CODE,PRICE\n0042,7,007.50\n0.5,0,0.25\n",
     {},
     "SKU C 4 0\nCODE N 1 0\nPRICE N 4 2\n['0042', 7, 7.5]\n['0.5', 0, 0.25]\n"},
    {"TypesOnTheCommandLineWinOverTheHeader",
     "sku,price:N5.1,ITEM\n0042,1,x\n",
     {"SKU:C12", "PRICE:N8.2", "item:c3"},
     "sku C 12 0\nprice N 8 2\nITEM C 3 0\n['0042', 1.0, 'x']\n"},
    // An amount column with no value yet is still a number field, with room for prices.
    {"AnEmptyAmountColumnIsANumberField",
     "SKU,PRICE,SHIPPING\nA,,\nB,,\n",
     {},
     "SKU C 1 0\nPRICE N 9 2\nSHIPPING N 9 2\n['A', None, None]\n['B', None, None]\n"},
    {"SemicolonsWithDelimiter",
     "SKU;DESCRIPT;PRICE\r\nA;\"x; y\";1.5\r\n",
     {"--delimiter", ";"},
     "SKU C 1 0\nDESCRIPT C 4 0\nPRICE N 3 1\n['A', 'x; y', 1.5]\n"},
    {"TabsWithDelimiterTab",
     "SKU\tDESCRIPT\nA\tx, y\n",
     {"--delimiter=tab"},
     "SKU C 1 0\nDESCRIPT C 4 0\n['A', 'x, y']\n"},
    {"WindowsAnsiWithEncoding",
     "NAME,PRICE\nCaf\xe9 \xbd off,1\n",
     {"--encoding", "cp1252"},
     "NAME C 10 0\nPRICE N 1 0\n['Café ½ off', 1]\n"},
    {"Latin1WithEncoding", "NAME\nna\xefve\n", {"--encoding=latin1"}, "NAME C 5 0\n['naïve']\n"},
    {"CodePage437WithEncoding",
     "NAME\nCaf\x82\n",
     {"--encoding", "CP437"},
     "NAME C 4 0\n['Café']\n"},
    {"ByteOrderMarkAndEmptyLines",
     "\xEF\xBB\xBF"
     "A,B\n\n1,two\n\n",
     {},
     "A N 1 0\nB C 3 0\n[1, 'two']\n"},
};

// googletest finds this by argument lookup, so it has to stay in the namespace of ImportCase.
// Without it a failure would print the bytes of the struct.
void PrintTo(const ImportCase& c, std::ostream* os) {
    *os << c.Name;
}

// Holds no state and only hands over the parameter. Its tests run under the prefix Cases/, so the
// plain Import tests further down form a suite of their own.
class Import : public testing::TestWithParam<ImportCase> {};

TEST_P(Import, DbfreadReadsTheValuesAndTypesWritten) {
    // The check comes before any work, because the comparison below rests wholly on the outside
    // reader.
    if (!HaveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
    const ImportCase& c = GetParam();
    ScratchDir dir;
    dir.Write("in.csv", c.Csv);
    std::vector<std::string> args{"import", "in.csv", "OUT.DBF"};
    // The extra arguments follow the table name, so these cases also prove that options are taken
    // after the file names.
    args.insert(args.end(), c.Types.begin(), c.Types.end());
    AdminResult result = RunAdmin(dir.Path(), args);
    ASSERT_EQ(result.Exit, 0) << result.Err;
    // Compares field list and values in one string, so a wrong width or type fails just as a wrong
    // value does.
    EXPECT_EQ(ExpectReadByDbfread(dir, "OUT.DBF"), c.Read);
    // No file with the added suffix may remain beside the table once import has succeeded.
    EXPECT_FALSE(dir.Exists("OUT.DBF.vxnew"));
    // dBASE III with code page 437 in its language byte.
    std::string bytes = dir.Read("OUT.DBF");
    EXPECT_EQ(bytes[0], '\x03');
    EXPECT_EQ(bytes[29], '\x01');
}

// The lambda names each test after its case instead of a running number, so adding a case in the
// middle renames no other test.
INSTANTIATE_TEST_SUITE_P(Cases, Import, testing::ValuesIn(ImportCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Looks at the raw bytes, because a reader that turns cells into Python values hides how they were
// padded.
TEST(Import, NumbersAreRightAlignedAndAnEmptyNumberIsBlank) {
    ScratchDir dir;
    dir.Write("in.csv", Catalogue);
    ASSERT_EQ(RunAdmin(dir.Path(), {"import", "in.csv", "T.DBF"}).Exit, 0);
    // The header length starts at byte 8, low byte first. Five fields make 32 + 5 x 32 + 1 = 193,
    // which fits that one byte; the cast keeps it from turning negative where char is signed.
    // Records are 44 bytes with their flag, so the second starts at 193 + 44 = 237.
    std::string bytes = dir.Read("T.DBF");
    // The second record: flag, CATAGORY 6, SKU_NUMBER 9, DESCRIPT 18, PRICE 6, SHIPPING 4.
    std::size_t record = static_cast<unsigned char>(bytes[8]) + 44;
    // Text is padded on the right and numbers on the left: 19.95 gets one blank in front to fill
    // six places, and the empty SHIPPING is four blanks, not 0.00. The é is the single byte 82h of
    // code page 437.
    EXPECT_EQ(bytes.substr(record, 44),
              " Books BK-CAFE  Caf\x82\nBBS" + std::string(10, ' ') + " 19.95    ");
}

// An imported shop as `check` and as a caller meet it.
TEST(Import, TheDemoCataloguesPassCheck) {
    ScratchDir dir;
    CopyDemo(dir);
    // All three tables are replaced before the check runs, so it sees the shop as a whole with
    // nothing but imported tables under these names.
    for (const char* name : {"parts", "books", "merch"}) {
        std::string csv = std::string(VENDRIX_SOURCE_DIR) + "/demo/csv/" + name + ".csv";
        std::string table = std::string(name) + ".dbf"; // over the demo's PARTS.DBF ...
        AdminResult result = RunAdmin(dir.Path(), {"import", "--force", csv, table});
        ASSERT_EQ(result.Exit, 0) << name << ": " << result.Err;
    }
    // Run on the configuration, not on one table, so the imported files are judged in the place
    // where the shop uses them.
    AdminResult check = RunAdmin(dir.Path(), {"check", "VENDRIX.CFG"});
    EXPECT_EQ(check.Exit, 0) << check.Out << check.Err;
    // Asked for besides the exit code, so that a failure prints the report with the offending
    // lines.
    EXPECT_TRUE(LinesStarting(check.Out, "PROBLEM").empty()) << check.Out;
    EXPECT_NE(check.Out.find("menu keys: A B C D ! $ Q"), std::string::npos) << check.Out;
}

// Follows one record from the CSV through import to the caller's screen, so a table that only
// other readers accept would still fail here.
TEST(Import, TheDoorsViewerShowsTheImportedRecord) {
    ScratchDir dir;
    dir.Write("in.csv", Catalogue);
    ASSERT_EQ(RunAdmin(dir.Path(), {"import", "in.csv", "SHOP.DBF"}).Exit, 0);
    // The fourth line names the table without its extension, and it has to match the SHOP.DBF
    // imported just above.
    dir.Write("x.cfg", "Night Owl BBS\r\nOnline Shopping Mall\r\nThe shop\r\nSHOP\r\n");
    DoorRunOptions o;
    o.Args = {"/C:1", "/J:x.cfg"};
    o.ComSocket = true;
    // A fixed start time keeps the run independent of the day and hour at which the tests happen
    // to run.
    o.Env["VENDRIX_CLOCK_START"] = "2026-03-01 00:05:00";
    DoorProcess door(dir, o);
    // Each key is sent only after its prompt has arrived; a failed wait ends the test at once with
    // the door's state in the message.
    ASSERT_TRUE(door.WaitRemote("Select ANSI Color? [Y/N] ")) << door.Describe();
    door.SendRemote("n");
    ASSERT_TRUE(door.WaitRemote(" SELECT: ")) << door.Describe();
    door.SendRemote("a");
    ASSERT_TRUE(door.WaitRemote("Enter Your Choice ")) << door.Describe();
    const std::string viewer = "[ + = Next, - = Previous, R=Record Number, Q = Quit ]: ";
    // The keys that bring up a record, with pieces of text that must then be on the screen.
    struct Shown {
        std::string Keys;
        std::vector<std::string> Rows;
    };
    // The blanks show the field widths: PRICE is six places, so 19.95 appears after the separating
    // blank and one blank of padding. SHIPPING is N4.2, which turns the 7.5 of the CSV into 7.50.
    // The third record keeps the two leading blanks of its description.
    const Shown records[] = {
        {"a",
         {"Record #1 of 3", "CATAGORY --- Modems", "SKU_NUMBER --- MDM-14400",
          "DESCRIPT --- Null modem, \"6 ft\"", "PRICE --- 189.95", "SHIPPING --- 7.50"}},
        {"+", {"Record #2 of 3", "PRICE ---  19.95", "SHIPPING ---"}},
        {"+", {"Record #3 of 3", "DESCRIPT ---   indented", "PRICE ---  -2.00"}},
    };
    for (const Shown& shown : records) {
        // The viewer's prompt is the same for each record. Waiting from this offset on keeps the
        // prompt of the previous record from being taken for the new one.
        std::size_t mark = door.RemoteOutput().size();
        door.SendRemote(shown.Keys);
        ASSERT_TRUE(door.WaitRemote(viewer, 5000, mark)) << door.Describe();
        // Takes in output that is still on its way before the screen is copied.
        door.Pump(30);
        std::string screen = door.RemoteScreen();
        for (const std::string& row : shown.Rows)
            EXPECT_NE(screen.find(row), std::string::npos) << row << "\n" << screen;
    }
    // The door is still in the viewer at this point, so it is ended by a signal and waited for
    // instead of being walked back through its menus.
    kill(door.Pid(), SIGTERM);
    door.WaitExit(2000);
}

// One import that must fail. Exit 1 stands for input that cannot become a table, exit 2 for a
// command line that is wrong in itself.
struct Refusal {
    const char* Name;
    std::string Csv;
    std::vector<std::string> Args; // after "import in.csv OUT.DBF"
    int Exit;
    std::string Message; // the one line on standard error
};

const Refusal Refusals[] = {
    {"LongFieldName",
     "CATAGORY,DESCRIPTION\nx,y\n",
     {},
     1,
     "in.csv: header column 2: field name \"DESCRIPTION\" is longer than 10 characters"},
    {"DuplicateNameCaseBlind",
     "SKU,Price,price\n1,2,3\n",
     {},
     1,
     "in.csv: header column 3: field name \"price\" is there twice (\"Price\")"},
    {"EmptyName", "A,,C\n1,2,3\n", {}, 1, "in.csv: header column 2 names no field"},
    {"BadTypeInHeader",
     "A:X5\n1\n",
     {},
     1,
     "in.csv: header column 1 \"A:X5\": \"X5\" is no field type (C20, N9.2)"},
    {"TooManyCells", "A,B\n1,2\n3,4,5\n", {}, 1, "in.csv: row 3 has 3 cells, the header 2"},
    {"TooFewCells", "A,B\n1\n", {}, 1, "in.csv: row 2 has 1 cells, the header 2"},
    {"TextWiderThanGiven",
     "NAME:C5\nabcdef\n",
     {},
     1,
     "in.csv: row 2, column 1 (NAME) \"abcdef\" has 6 characters, more than the field's C5"},
    {"NumberWiderThanGiven",
     "PRICE\n12345.5\n",
     {"PRICE:N6.2"},
     1,
     "in.csv: row 2, column 1 (PRICE) \"12345.5\" does not fit the field N6.2"},
    {"MoreDecimalsThanGiven",
     "PRICE:N6.1\n1.25\n",
     {},
     1,
     "in.csv: row 2, column 1 (PRICE) \"1.25\" does not fit the field N6.1"},
    {"TextInANumberField",
     "QTY:N3\nmany\n",
     {},
     1,
     "in.csv: row 2, column 1 (QTY) \"many\" is not a number, for the field N3"},
    {"PriceThatIsNoNumber",
     "SKU,PRICE\nA,$12.00\n",
     {},
     1,
     "in.csv: row 2, column 2 (PRICE) \"$12.00\" is not a number, and the door orders such a "
     "PRICE at 0.00: write it as digits, as 12.50"},
    {"PriceGivenAsText",
     "SKU,PRICE\nA,12.00\n",
     {"PRICE:C8"},
     1,
     "PRICE:C8: the door reads PRICE as an amount, which a text field stores left-aligned and "
     "the door orders at 0.00: give it as N"},
    {"NoCodePage437Form",
     "A,B\nx,snow ☃\n",
     {},
     1,
     "in.csv: row 2, column 2 (B) \"snow ☃\" holds a character that code page 437 does not "
     "have"},
    {"TooManyDigits",
     "N\n1234567890123456\n",
     {},
     1,
     "in.csv: row 2, column 1 (N) \"1234567890123456\" has more than 15 significant digits, "
     "more than a number keeps exactly"},
    {"NumbersTooWideForAField",
     "N\n123456789012.12345678\n",
     {},
     1,
     "in.csv: column 1 (N) needs N21.8, more than a number field holds (19 characters, 15 "
     "decimals)"},
    {"UnclosedQuote", "A\n\"open\n", {}, 1, "in.csv: row 2: a quoted cell has no closing quote"},
    {"TextAfterAClosingQuote",
     "A,B\n\"x\"y,2\n",
     {},
     1,
     "in.csv: row 2, column 1: text after a cell's closing quote (write a quote inside a quoted "
     "cell as \"\")"},
    {"EmptyFile", "", {}, 1, "in.csv is empty: its first row names the fields"},
    {"TypeForNoField", "A\n1\n", {"B:C2"}, 1, "in.csv has no field B for B:C2"},
    {"MalformedTypeArgument",
     "A\n1\n",
     {"A:N30"},
     2,
     "\"A:N30\" is no field type (NAME:C20, NAME:N9.2)"},
    {"UnknownOption", "A\n1\n", {"--quiet"}, 2, "unknown option \"--quiet\""},
    // The cell to mend, not the first of its column; rows counted as a spreadsheet counts them.
    {"NonNumberAmountNamedAtItsCell",
     "SKU,PRICE\nA,1.50\nB,2\nC,x1\n",
     {},
     1,
     "in.csv: row 4, column 2 (PRICE) \"x1\" is not a number, and the door orders such a PRICE at "
     "0.00: write it as digits, as 12.50"},
    {"RowsAsASpreadsheetCountsThem",
     "SKU,QTY:N3\n\nA,1\n\"two\nlines\",2\nC,many\n",
     {},
     1,
     "in.csv: row 5 (line 6), column 2 (QTY) \"many\" is not a number, for the field N3"},
    {"TheFirstFailingCellInTheFile",
     "PRICE,QTY:N2\n1,1\n2,100\nx,1\n",
     {},
     1,
     "in.csv: row 3, column 2 (QTY) \"100\" does not fit the field N2"},
    {"NotUtf8",
     "A,B\nx,Caf\xe9\n",
     {},
     1,
     "in.csv: row 2, column 2 (B) \"Caf\\xE9\" is not UTF-8 text: save the CSV as UTF-8 (as iconv "
     "-f CP1252 -t UTF-8 does), or give --encoding cp1252 or --encoding latin1"},
    {"NoCodePage437FormInWindowsAnsi",
     "A\n\x80 5\n",
     {"--encoding", "cp1252"},
     1,
     "in.csv: row 2, column 1 (A) \"€ 5\" holds a character that code page 437 does not have"},
    {"SemicolonSeparated",
     "SKU;PRICE\nA;1.5\n",
     {},
     1,
     "in.csv: header column 1 \"SKU;PRICE\" holds \";\": for a file whose cells are separated "
     "by \";\", give --delimiter ';'"},
    {"TabSeparated",
     "SKU\tPRICE\nA\t1.5\n",
     {},
     1,
     "in.csv: header column 1 \"SKU\\x09PRICE\" holds tab: for a file whose cells are separated "
     "by tab, give --delimiter tab"},
    {"TextLongerThanATextField",
     "A,B\nx," + std::string(300, 'y') + "\n",
     {},
     1,
     "in.csv: row 2, column 2 (B) \"" + std::string(60, 'y') +
         "...\" has 300 characters, more than a text field holds (254)"},
    {"CellLongerThanTheReaderTakes",
     "A\n" + std::string(5000, 'y') + "\n",
     {},
     1,
     "in.csv: row 2, column 1: a cell longer than 4096 bytes, more than a table's text field "
     "holds (254 characters)"},
    {"NulInACell",
     std::string("A,B\n1,ab\0c\n", 12),
     {},
     1,
     "in.csv: row 2, column 2 (B) \"ab\\x00c\" holds a NUL byte, which a table cannot keep: take "
     "it out"},
    {"EscapeInAMessageIsShownAsText",
     "A:N2\n\x1b[2J\n",
     {},
     1,
     "in.csv: row 2, column 1 (A) \"\\x1B[2J\" is not a number, for the field N2"},
    {"NameBeginningWithADigit",
     "SKU,1ST\nx,y\n",
     {},
     1,
     "in.csv: header column 2: field name \"1ST\" must begin with a letter"},
    {"NameBeginningWithAnUnderscore",
     "_SKU\nx\n",
     {},
     1,
     "in.csv: header column 1: field name \"_SKU\" must begin with a letter"},
    {"UnknownEncoding",
     "A\n1\n",
     {"--encoding", "koi8-r"},
     2,
     "\"koi8-r\" is no encoding here (utf-8, cp1252, latin1, cp437)"},
    {"DelimiterOfTwoCharacters",
     "A\n1\n",
     {"--delimiter=;;"},
     2,
     "\";;\" is no delimiter (one character, as ; or |, or tab)"},
    {"DelimiterWithoutAValue", "A\n1\n", {"--delimiter"}, 2, "--delimiter needs a value"},
};

// Same purpose as the PrintTo above: a failing case is shown by its name and not as raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.Name;
}

class ImportRefuses : public testing::TestWithParam<Refusal> {};

// Besides the message, each case checks that neither a table nor a half-made file is left, so a
// refusal found late in the input has to clean up as well as one in the header.
TEST_P(ImportRefuses, InOneLineAndWritesNothing) {
    const Refusal& r = GetParam();
    ScratchDir dir;
    dir.Write("in.csv", r.Csv);
    std::vector<std::string> args{"import", "in.csv", "OUT.DBF"};
    args.insert(args.end(), r.Args.begin(), r.Args.end());
    AdminResult result = RunAdmin(dir.Path(), args);
    EXPECT_EQ(result.Exit, r.Exit);
    // If there is no line end, find gives npos and the whole text is taken, so an empty or
    // unfinished message still reaches the comparison.
    std::string first = result.Err.substr(0, result.Err.find('\n'));
    EXPECT_EQ(first, "vendrix-admin: " + r.Message);
    // A refusal with exit 1 must be this one line and nothing more. With exit 2 more text may
    // follow, and the test leaves that open.
    if (r.Exit == 1) {
        EXPECT_EQ(result.Err, first + "\n");
    }
    EXPECT_TRUE(result.Out.empty()) << result.Out;
    EXPECT_FALSE(dir.Exists("OUT.DBF"));
    EXPECT_FALSE(dir.Exists("OUT.DBF.vxnew"));
}

INSTANTIATE_TEST_SUITE_P(Each, ImportRefuses, testing::ValuesIn(Refusals),
                         [](const auto& info) { return std::string(info.param.Name); });

// The old content is the three letters "old", no table at all, so any write to the file shows at
// once.
TEST(Import, AnExistingTableIsKeptUnlessForced) {
    ScratchDir dir;
    dir.Write("in.csv", "A\n1\n");
    dir.Write("OUT.DBF", "old");
    // The lower-case name must be recognised as the existing OUT.DBF. The message repeats the name
    // as it was typed.
    AdminResult kept = RunAdmin(dir.Path(), {"import", "in.csv", "out.dbf"});
    EXPECT_EQ(kept.Exit, 1);
    EXPECT_EQ(kept.Err, "vendrix-admin: out.dbf exists; give --force to replace it\n");
    EXPECT_EQ(dir.Read("OUT.DBF"), "old");
    // A refused import with --force keeps the old table too.
    dir.Write("bad.csv", "A\nx,y\n");
    // The header has one field and the row two cells, so this import fails on its data; --force
    // must not have cost the old table by then.
    EXPECT_EQ(RunAdmin(dir.Path(), {"import", "--force", "bad.csv", "OUT.DBF"}).Exit, 1);
    EXPECT_EQ(dir.Read("OUT.DBF"), "old");
    AdminResult forced = RunAdmin(dir.Path(), {"import", "--force", "in.csv", "OUT.DBF"});
    EXPECT_EQ(forced.Exit, 0) << forced.Err;
    // The summary gives the field as A:N1, leaving out the decimals because there are none.
    EXPECT_EQ(forced.Out, "OUT.DBF: 1 records, A:N1\n");
    EXPECT_EQ(dir.Read("OUT.DBF")[0], '\x03');
}

// Tables of independent writers export to what python3-dbfread reads from them (their
// .expected.txt): the live records, padding blanks gone, texts of the code page that the
// language byte names (shapelib's dbfcreate marks Windows ANSI), code page 437 when it names
// none, as UTF-8.
TEST(Export, FixturesOfOtherWritersGiveTheirValues) {
    // The fixtures are exported where they lie in the source tree, and only the results and copies
    // go to the scratch directory.
    for (const char* fixture :
         {"shapelib_dbase3", "pydbf_dbase3", "xbase_deleted", "gdal_codepage", "calc_typed"}) {
        // Adds the fixture's name to any failure inside the loop, where all of them share the same
        // lines.
        SCOPED_TRACE(fixture);
        ScratchDir dir;
        std::string base = std::string(VENDRIX_SOURCE_DIR) + "/tests/fixtures/" + fixture;
        dir.Write("expected.txt", ReadWhole(base + ".expected.txt"));
        AdminResult result = RunAdmin(dir.Path(), {"export", base + ".dbf"});
        ASSERT_EQ(result.Exit, 0) << result.Err;
        dir.Write("out.csv", result.Out);
        // Copied so that the script can read the language byte for itself instead of relying on
        // the export's own choice of code page.
        dir.Write("table.dbf", ReadWhole(base + ".dbf"));
        // The expected file holds each value as hex of its stored bytes, which the script trims
        // and decodes. Leading blanks go only from N and F fields, since in a text they belong to
        // the value. The loop stops at the first "deleted" line, so nothing after it counts as
        // expected. A language byte outside the three in the dictionary raises KeyError and fails
        // the test.
        EXPECT_EQ(RunPython(dir.Path(),
                            "import csv\n"
                            "language = open('table.dbf', 'rb').read()[29]\n"
                            "code = {0: 'cp437', 1: 'cp437', 0x57: 'cp1252'}[language]\n"
                            "types, rows = [], []\n"
                            "for line in open('expected.txt'):\n"
                            "    w = line.split()\n"
                            "    if w[0] == 'field': types.append((w[1], w[2]))\n"
                            "    if w[0] == 'deleted': break\n"
                            "    if w[0] == 'record':\n"
                            "        cells = []\n"
                            "        for (name, t), h in zip(types, w[1:]):\n"
                            "            v = bytes.fromhex(h).rstrip(b' \\0').decode(code)\n"
                            "            cells.append(v.lstrip(' ') if t in 'NF' else v)\n"
                            "        rows.append(cells)\n"
                            "got = list(csv.reader(open('out.csv', newline='', "
                            "encoding='utf-8')))\n"
                            "assert got[0] == [n for n, t in types], got[0]\n"
                            "assert got[1:] == rows, (got[1:], rows)\n"),
                  0)
            << dir.Read("script.out");
    }
}

// Import and export are checked against each other byte for byte, which needs a CSV already in the
// form export writes.
TEST(Export, AnImportComesBackAsItWent) {
    ScratchDir dir;
    // That form has CRLF line ends, quotes only around cells that need them, and decimals filled
    // up to the field's width: 7.50 and -2.00 here, where the catalogue above has 7.5 and -2.
    const std::string csv = "CATAGORY,SKU_NUMBER,DESCRIPT,PRICE,SHIPPING\r\n"
                            "Modems,MDM-14400,\"Null modem, \"\"6 ft\"\"\",189.95,7.50\r\n"
                            "Books,BK-CAFE,\"Café\r\nBBS ½ price\",19.95,\r\n"
                            "Cables,CBL-1,  indented,-2.00,0.25\r\n";
    dir.Write("in.csv", csv);
    ASSERT_EQ(RunAdmin(dir.Path(), {"import", "in.csv", "T.DBF"}).Exit, 0);
    AdminResult result = RunAdmin(dir.Path(), {"export", "t.dbf"});
    EXPECT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(result.Out, csv);
}

TEST(Export, RefusesWhatIsNoTable) {
    ScratchDir dir;
    // The first byte is a valid dBASE III version, so the refusal has to come from the length:
    // four bytes cannot hold a header.
    dir.Write("short.dbf", std::string("\x03\x7a\x01\x01", 4));
    struct Case {
        std::vector<std::string> Args;
        int Exit;
        std::string Err;
    };
    // A file that is missing gives exit 1; too few or too many table names give exit 2.
    const Case cases[] = {
        {{"export", "none.dbf"}, 1, "vendrix-admin: cannot open none.dbf: no such file\n"},
        {{"export"}, 2, "vendrix-admin: a table is needed\n"},
        {{"export", "a.dbf", "b.dbf"}, 2, "vendrix-admin: one table only\n"},
    };
    for (const Case& c : cases) {
        AdminResult result = RunAdmin(dir.Path(), c.Args);
        EXPECT_EQ(result.Exit, c.Exit);
        // Only the first line is compared, with its line end. Were there no line end, npos + 1
        // would wrap to 0 and the empty string would fail the comparison.
        EXPECT_EQ(result.Err.substr(0, result.Err.find('\n') + 1), c.Err);
    }
    // A file cut short: the records it holds, then the refusal.
    dir.Write("in.csv", "A\nfirst\nsecond\n");
    ASSERT_EQ(RunAdmin(dir.Path(), {"import", "in.csv", "CUT.DBF"}).Exit, 0);
    std::string whole = dir.Read("CUT.DBF");
    // Field A is C6, so a record takes seven bytes with its flag. Taking eight off the end spoils
    // the second record and leaves the first readable.
    dir.Write("CUT.DBF", whole.substr(0, whole.size() - 8));
    AdminResult cut = RunAdmin(dir.Path(), {"export", "CUT.DBF"});
    EXPECT_EQ(cut.Exit, 1);
    // Records are written as they are read, so a failing export may already have printed good
    // rows. A caller has to look at the exit code, not at whether there was output.
    EXPECT_EQ(cut.Out, "A\r\nfirst\r\n");
    EXPECT_EQ(cut.Err, "vendrix-admin: CUT.DBF: record 2 of 2 cannot be read (the file is shorter "
                       "than its header says)\n");
    AdminResult broken = RunAdmin(dir.Path(), {"export", "short.dbf"});
    EXPECT_EQ(broken.Exit, 1);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message and leaves the reason after it open.
    EXPECT_EQ(broken.Err.rfind("vendrix-admin: cannot open short.dbf as a dBASE table", 0), 0u)
        << broken.Err;
}
} // namespace

namespace {
using namespace admin_test;

// Gives the permission bits with setuid, setgid and sticky, and 0 when the file cannot be
// examined. It follows links, so for a link it is the mode of the target.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// --force through a link writes the table the link points at and keeps the link, the old
// table's mode and (as root, the only one who may give a file away) its owner.
TEST(ImportForce, WritesThroughALinkAndKeepsTheMode) {
    ScratchDir dir;
    dir.MakeDir("shop");
    dir.Write("old.csv", "A\nold\n");
    ASSERT_EQ(RunAdmin(dir.Path(), {"import", "old.csv", "shop/ITEMS.DBF"}).Exit, 0);
    // A mode that a usual umask would not give a new file, so finding it again later shows that it
    // was carried over.
    ASSERT_EQ(chmod(dir.File("shop/ITEMS.DBF").c_str(), 0600), 0);
    // A relative target is resolved from the directory of the link, here the scratch directory, so
    // it leads to the table in shop.
    ASSERT_EQ(symlink("shop/ITEMS.DBF", dir.File("ITEMS.DBF").c_str()), 0);
    dir.Write("new.csv", "A,B\nnew,2\n");
    AdminResult result = RunAdmin(dir.Path(), {"import", "--force", "new.csv", "ITEMS.DBF"});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    // The summary names the link as typed, not the table behind it.
    EXPECT_EQ(result.Out, "ITEMS.DBF: 1 records, A:C3 B:N1\n");
    // Two results are needed: lstat describes the link itself, stat the table it leads to.
    // Replacing the link by a plain file would pass the second check and fail the first.
    struct stat link {
    }, table{};
    ASSERT_EQ(lstat(dir.File("ITEMS.DBF").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    ASSERT_EQ(stat(dir.File("shop/ITEMS.DBF").c_str(), &table), 0);
    EXPECT_EQ(table.st_mode & 07777, 0600u);
    EXPECT_NE(dir.Read("shop/ITEMS.DBF").find("new"), std::string::npos);
    // Looked for in both directories, since a leftover could lie beside the link or beside the
    // table.
    EXPECT_FALSE(dir.Exists("ITEMS.DBF.vxnew"));
    EXPECT_FALSE(dir.Exists("shop/ITEMS.DBF.vxnew"));
}

TEST(ImportForce, KeepsTheOldTablesOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
    ScratchDir dir;
    dir.Write("in.csv", "A\nx\n");
    dir.Write("T.DBF", "old", 0640);
    // The ids are plain numbers to the system and need no account. Being unlike those of the
    // running user, they cannot come out right by chance.
    ASSERT_EQ(chown(dir.File("T.DBF").c_str(), 4321, 8765), 0);
    AdminResult result = RunAdmin(dir.Path(), {"import", "--force", "in.csv", "T.DBF"});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    struct stat table {};
    ASSERT_EQ(stat(dir.File("T.DBF").c_str(), &table), 0);
    EXPECT_EQ(table.st_uid, 4321u);
    EXPECT_EQ(table.st_gid, 8765u);
    // Checked along with the owner, because the new file has to take over both.
    EXPECT_EQ(table.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.Read("T.DBF")[0], '\x03');
}

// A plain user who may replace the table but not give a file away keeps the old table.
TEST(ImportForce, AnOwnerThatCannotBeKeptKeepsTheOldTable) {
    ScratchDir dir;
    dir.Write("in.csv", "A\nx\n");
    dir.Write("T.DBF", "old", 0666);
    // The directory is opened to all so that the plain user may create and replace files in it;
    // otherwise the import would fail earlier and for another reason.
    chmod(dir.Path().c_str(), 0777);
    // Stays -1 unless the test runs as root, which then has the command run as user 65534.
    int uid = -1;
    if (geteuid() == 0) {
        // An empty answer means that the switch of user works; otherwise the text says why not and
        // becomes the reason for the skip.
        std::string why = WhyDoorCannotRunAs(65534);
        if (!why.empty()) GTEST_SKIP() << "needs a plain user, and " << why;
        uid = 65534;
    } else {
        GTEST_SKIP() << "needs a table of another owner, which only root can make";
    }
    AdminResult result = RunAdmin(dir.Path(), {"import", "--force", "in.csv", "T.DBF"}, {}, uid);
    // Put back before the checks, so that the directory is closed again whatever their result.
    chmod(dir.Path().c_str(), 0755);
    EXPECT_EQ(result.Exit, 1);
    // The table was made by root, hence 0:0. Keeping the owner ranks above finishing the import,
    // so the command gives up and leaves the old file.
    EXPECT_EQ(result.Err, "vendrix-admin: cannot write T.DBF: cannot give it the old table's owner "
                          "(0:0): Operation not permitted\n");
    EXPECT_EQ(dir.Read("T.DBF"), "old");
    EXPECT_FALSE(dir.Exists("T.DBF.vxnew"));
}

// A table made new has the mode the umask gives, as any file the sysop makes.
TEST(ImportForce, ANewTableHasTheUmasksMode) {
    ScratchDir dir;
    dir.Write("in.csv", "A\nx\n");
    ASSERT_EQ(RunAdmin(dir.Path(), {"import", "in.csv", "T.DBF"}).Exit, 0);
    // The umask can be read only by setting it, so it is set to 0 and put back at once. With a
    // mask of 022 the expected mode is 0666 & ~022 = 0644. The mask belongs to the whole process,
    // so no other thread may create files in between.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(ModeOf(dir.File("T.DBF")), 0666 & ~mask);
}

// An input that cannot be read is refused with the system's reason.
TEST(ImportInput, TheSystemsReasonWhenTheCsvCannotBeRead) {
    ScratchDir dir;
    // A directory can be opened for reading on Linux, so it needs an answer of its own and not
    // just the error of a failed open.
    dir.MakeDir("adir");
    struct Case {
        const char* Csv;
        std::string Err;
    };
    // The first two name a missing file and a missing directory; the system gives the same reason
    // for both.
    const Case cases[] = {
        {"missing.csv", "vendrix-admin: cannot read missing.csv: No such file or directory\n"},
        {"nodir/in.csv", "vendrix-admin: cannot read nodir/in.csv: No such file or directory\n"},
        {"adir", "vendrix-admin: cannot read adir: it is no regular file\n"},
    };
    for (const Case& c : cases) {
        AdminResult result = RunAdmin(dir.Path(), {"import", c.Csv, "OUT.DBF"});
        EXPECT_EQ(result.Exit, 1) << c.Csv;
        EXPECT_EQ(result.Err, c.Err);
        EXPECT_FALSE(dir.Exists("OUT.DBF"));
    }
}

TEST(ImportInput, PermissionDeniedForAPlainUser) {
    ScratchDir dir;
    // Mode 0200 lets the owner write and nobody read, so the import fails for the owner as well as
    // for another plain user.
    dir.Write("in.csv", "A\n1\n", 0200);
    chmod(dir.Path().c_str(), 0777);
    int uid = -1;
    // Root reads a file whatever its mode, so the command must run as another user then. A plain
    // user needs no switch and keeps uid at -1.
    if (geteuid() == 0) {
        std::string why = WhyDoorCannotRunAs(65534);
        if (!why.empty()) GTEST_SKIP() << "file modes do not bind root, and " << why;
        uid = 65534;
    }
    AdminResult result = RunAdmin(dir.Path(), {"import", "in.csv", "OUT.DBF"}, {}, uid);
    chmod(dir.Path().c_str(), 0755);
    EXPECT_EQ(result.Exit, 1);
    // The system's reason appears as it stands, so a sysop can tell a closed file from a missing
    // one.
    EXPECT_EQ(result.Err, "vendrix-admin: cannot read in.csv: Permission denied\n");
    EXPECT_FALSE(dir.Exists("OUT.DBF"));
}
} // namespace

namespace {
using namespace admin_test;

// Asks for the module dbf, which writes tables; dbfread, asked for further up, only reads them.
// Either may be installed without the other.
bool HavePythonDbf() {
    return std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") == 0;
}

// Each a table written by python3-dbf (or GDAL's ogr2ogr, or by hand where no writer makes
// one), then exported.
struct ExportCase {
    // Also the name of the test, so the same limits on characters and uniqueness hold as for the
    // import cases.
    const char* Name;
    std::string Script; // python3, run in the scratch directory
    // The argument given to export, relative to the scratch directory. It may differ in case from
    // the file the script makes, as MEMOFP.DBF does from memofp.
    std::string Table;
    int Exit;
    // Both are compared in full. In a case that fails partway, Out holds the header and the rows
    // that came before the bad record.
    std::string Out, Err;
    // False unless given, so only the cases that call ogr2ogr have to mention it.
    bool NeedsOgr2ogr = false;
};

// Put before each script. The mode r+b makes patch overwrite bytes in place and keep the rest,
// which is how cases damage one header value: the record count at 4, the header length at 8, the
// record length at 10, or the end of the field list at 32 + 32 = 64 for a table of one field.
const std::string Preamble = "import dbf, datetime, decimal, os, struct, subprocess\n"
                             "def patch(name, at, data):\n"
                             "    with open(name, 'r+b') as f:\n"
                             "        f.seek(at)\n"
                             "        f.write(data)\n";

// The expected values follow from the layouts. NAME C(5) plus the flag makes a record of 6, so a
// patched 9 is refused. The memo pointer of B-2 starts 8 bytes after its SKU and is 10 wide. The
// dBASE IV memo counts its own 8-byte head: 605 + 8 = 613 bytes, so it runs over one 512-byte
// block into the next. The é is stored as 82h, which code page 1252 reads as a low quote. Control
// bytes come out as U+FFFD, written EF BF BD, while line breaks in memos stay.
const ExportCase ExportCases[] = {
    {"Dbase3MemoTexts",
     "t = dbf.Table('memo3', 'SKU C(8); NOTES M', dbf_type='db3', codepage='cp437')\n"
     "t.open(dbf.READ_WRITE)\n"
     "t.append(('A-1', 'Two lines,\\r\\nCafé \"quoted\"'))\n"
     "t.append(('B-2', ''))\n"
     "t.append(('C-3', 'x' * 700))\n"
     "t.close()\n",
     "memo3.dbf", 0,
     "SKU,NOTES\r\nA-1,\"Two lines,\r\nCafé \"\"quoted\"\"\"\r\nB-2,\r\nC-3," +
         std::string(700, 'x') + "\r\n",
     ""},
    {"FoxProMemoTexts",
     "t = dbf.Table('memofp', 'SKU C(8); NOTES M', dbf_type='fp', codepage='cp437')\n"
     "t.open(dbf.READ_WRITE)\n"
     "t.append(('A-1', 'FoxPro ½ memo'))\n"
     "t.append(('B-2', 'y' * 300))\n"
     "t.close()\n",
     "MEMOFP.DBF", 0, "SKU,NOTES\r\nA-1,FoxPro ½ memo\r\nB-2," + std::string(300, 'y') + "\r\n",
     ""},
    {"VisualFoxProBinaryFields",
     "t = dbf.Table('vfp', 'SKU C(8); ONHAND I; COST Y; RATE B; WHEN T; NOTES M', "
     "dbf_type='vfp')\n"
     "t.open(dbf.READ_WRITE)\n"
     "t.append(('A-1', -5, decimal.Decimal('12.3456'), 0.1, "
     "datetime.datetime(2026, 3, 1, 12, 34, 56), 'VFP memo'))\n"
     "t.append(('B-2', 2000000000, decimal.Decimal('-0.5'), -2.5e100, None, ''))\n"
     "t.close()\n",
     "vfp.dbf", 0,
     "SKU,ONHAND,COST,RATE,WHEN,NOTES\r\n"
     "A-1,-5,12.3456,0.1,2026-03-01 12:34:56,VFP memo\r\n"
     "B-2,2000000000,-0.5000,-2.5e+100,,\r\n",
     ""},
    {"VisualFoxProGeneralFieldIsRefused",
     "t = dbf.Table('gen', 'SKU C(8); PIC G', dbf_type='vfp')\n"
     "t.open(dbf.READ_WRITE)\n"
     "t.close()\n",
     "gen.dbf", 1, "",
     "vendrix-admin: gen.dbf: field PIC is of type G (an OLE object), which export does not "
     "read\n"},
    // dBASE IV memos carry their length, so a 1Ah inside is text; no writer here makes one, so
    // python3-dbf's dBASE III table is turned into one by hand.
    {"Dbase4MemoTexts",
     "t = dbf.Table('memo4', 'SKU C(8); NOTES M', dbf_type='db3', codepage='cp437')\n"
     "t.open(dbf.READ_WRITE)\n"
     "t.append(('A-1', 'placeholder'))\n"
     "t.close()\n"
     "patch('memo4.dbf', 0, b'\\x8b')\n"
     "text = b'z' * 600 + b'\\x1a end'\n"
     "head = struct.pack('<I', 4) + bytes(16) + struct.pack('<H', 512)\n"
     "block = b'\\xff\\xff\\x08\\x00' + struct.pack('<I', len(text) + 8) + text\n"
     "open('memo4.dbt', 'wb').write(head.ljust(512, b'\\0') + block.ljust(1024, b'\\0'))\n",
     "memo4.dbf", 0, "SKU,NOTES\r\nA-1," + std::string(600, 'z') + "\xEF\xBF\xBD end\r\n", ""},
    {"MissingMemoFile",
     "t = dbf.Table('memo3', 'SKU C(8); NOTES M', dbf_type='db3')\n"
     "t.open(dbf.READ_WRITE)\n"
     "t.append(('A-1', 'memo'))\n"
     "t.close()\n"
     "os.remove('memo3.dbt')\n",
     "memo3.dbf", 1, "",
     "vendrix-admin: memo3.dbf has memo fields, and its memo file (memo3.dbt or memo3.fpt) "
     "cannot be opened\n"},
    {"MemoPastItsFile",
     "t = dbf.Table('memo3', 'SKU C(8); NOTES M', dbf_type='db3', codepage='cp437')\n"
     "t.open(dbf.READ_WRITE)\n"
     "t.append(('A-1', 'first'))\n"
     "t.append(('B-2', 'second'))\n"
     "t.close()\n"
     "data = open('memo3.dbf', 'rb').read()\n"
     "at = data.rindex(b'B-2') + 8\n"
     "patch('memo3.dbf', at, b'     99999')\n",
     "memo3.dbf", 1, "SKU,NOTES\r\nA-1,first\r\n",
     "vendrix-admin: memo3.dbf: record 2, memo NOTES points at block 99999, past the end of its "
     "memo file\n"},
    {"WindowsAnsiByTheLanguageByte",
     "t = dbf.Table('ansi', 'NAME C(20)', dbf_type='db3', codepage='cp1252')\n"
     "t.open(dbf.READ_WRITE)\n"
     "t.append(('Café “quoted” €',))\n"
     "t.close()\n",
     "ansi.dbf", 0, "NAME\r\nCafé “quoted” €\r\n", ""},
    // A .cpg file beside the table wins over its language byte, as GIS programs read it.
    {"CpgFileWinsOverTheLanguageByte",
     "t = dbf.Table('cpg', 'NAME C(20)', dbf_type='db3', codepage='cp437')\n"
     "t.open(dbf.READ_WRITE)\n"
     "t.append(('Café',))\n"
     "t.close()\n"
     "open('cpg.cpg', 'w').write('ANSI 1252\\r\\n')\n",
     "cpg.dbf", 0, "NAME\r\nCaf‚\r\n", ""},
    {"CpgFileOfAnUnknownCodePage",
     "t = dbf.Table('cpg', 'NAME C(20)', dbf_type='db3')\n"
     "t.open(dbf.READ_WRITE)\n"
     "t.close()\n"
     "open('cpg.cpg', 'w').write('KLINGON')\n",
     "cpg.dbf", 1, "",
     "vendrix-admin: cpg.cpg names the code page \"KLINGON\", which this system cannot convert "
     "(give UTF-8, 1252 or ISO-8859-1)\n"},
    {"Utf8ByTheCpgFileOfOgr2ogr",
     "open('shop.csv', 'w', encoding='utf-8').write('NAME,PRICE\\nCafé ☃,1.5\\n')\n"
     "subprocess.run(['ogr2ogr', '-f', 'ESRI Shapefile', '-lco', 'ENCODING=UTF-8', 'out', "
     "'shop.csv'], check=True)\n",
     "out/shop.dbf", 0, "NAME,PRICE\r\nCafé ☃,1.5\r\n", "", true},
    {"Latin1ByTheCpgFileOfOgr2ogr",
     "open('shop.csv', 'w', encoding='utf-8').write('NAME,QTY\\nnaïve,2\\n')\n"
     "subprocess.run(['ogr2ogr', '-f', 'ESRI Shapefile', '-lco', 'ENCODING=ISO-8859-1', 'out', "
     "'shop.csv'], check=True)\n"
     "assert open('out/shop.dbf', 'rb').read().find(b'na\\xefve') > 0\n",
     "out/shop.dbf", 0, "NAME,QTY\r\nnaïve,2\r\n", "", true},
    {"ControlCodesDoNotReachTheTerminal",
     "t = dbf.Table('ctl', 'NAME C(20)', dbf_type='db3', codepage='cp437')\n"
     "t.open(dbf.READ_WRITE)\n"
     "t.append(('A\\x1b[2J\\x07B',))\n"
     "t.close()\n",
     "ctl.dbf", 0,
     "NAME\r\nA\xEF\xBF\xBD[2J\xEF\xBF\xBD"
     "B\r\n",
     ""},
    {"HugeClaimedRecordCount",
     "t = dbf.Table('big', 'NAME C(5)', dbf_type='db3')\n"
     "t.open(dbf.READ_WRITE)\n"
     "t.append(('one',))\n"
     "t.append(('two',))\n"
     "t.close()\n"
     "patch('big.dbf', 4, b'\\xff\\xff\\xff\\xff')\n",
     "big.dbf", 1, "NAME\r\none\r\ntwo\r\n",
     "vendrix-admin: big.dbf: record 3 of 4294967295 cannot be read (the file is shorter than its "
     "header says)\n"},
    {"RecordLengthOtherThanItsFields",
     "t = dbf.Table('len', 'NAME C(5)', dbf_type='db3')\n"
     "t.open(dbf.READ_WRITE)\n"
     "t.close()\n"
     "patch('len.dbf', 10, struct.pack('<H', 9))\n",
     "len.dbf", 1, "",
     "vendrix-admin: cannot open len.dbf as a dBASE table: its record length, 9, is not that of "
     "its fields, 6\n"},
    {"HeaderLongerThanTheFile",
     "t = dbf.Table('hdr', 'NAME C(5)', dbf_type='db3')\n"
     "t.open(dbf.READ_WRITE)\n"
     "t.close()\n"
     "patch('hdr.dbf', 8, struct.pack('<H', 60000))\n",
     "hdr.dbf", 1, "",
     "vendrix-admin: cannot open hdr.dbf as a dBASE table: its header length, 60000, does not "
     "fit the file of 66 bytes\n"},
    {"TextThatIsNoTable",
     "open('notes.dbf', 'w').write('hello, this is a letter to the sysop\\n')\n", "notes.dbf", 1,
     "",
     "vendrix-admin: cannot open notes.dbf as a dBASE table: its first byte, 68h, is no dBASE or "
     "FoxPro version\n"},
    {"FieldListWithoutItsEnd",
     "t = dbf.Table('end', 'NAME C(5)', dbf_type='db3')\n"
     "t.open(dbf.READ_WRITE)\n"
     "t.close()\n"
     "patch('end.dbf', 64, b' ')\n",
     "end.dbf", 1, "",
     "vendrix-admin: cannot open end.dbf as a dBASE table: its field list has no end within its "
     "header\n"},
};

// Keeps the long scripts and expected texts out of the failure message by printing the name alone.
void PrintTo(const ExportCase& c, std::ostream* os) {
    *os << c.Name;
}

// Carries nothing but the parameter; every test makes its own scratch directory.
class ExportOf : public testing::TestWithParam<ExportCase> {};

TEST_P(ExportOf, ATableOfAnotherWriter) {
    const ExportCase& c = GetParam();
    if (!HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
    // Asked per case, so a machine without GDAL still runs all the cases that python3-dbf can
    // write by itself.
    if (c.NeedsOgr2ogr && InstalledProgram({"ogr2ogr"}).empty())
        GTEST_SKIP() << "gdal-bin (ogr2ogr) is not installed";
    ScratchDir dir;
    // An ASSERT, because without the table an export that fails would say nothing about export.
    // The script's output explains a failure here.
    ASSERT_EQ(RunPython(dir.Path(), Preamble + c.Script), 0) << dir.Read("script.out");
    AdminResult result = RunAdmin(dir.Path(), {"export", c.Table});
    EXPECT_EQ(result.Exit, c.Exit);
    // Both sides are escaped so that a mismatch in control bytes is readable and cannot disturb
    // the terminal of whoever runs the tests.
    EXPECT_EQ(Escaped(result.Out), Escaped(c.Out));
    // Compared whole, so a successful export must also leave standard error empty.
    EXPECT_EQ(result.Err, c.Err);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportOf, testing::ValuesIn(ExportCases),
                         [](const auto& info) { return std::string(info.param.Name); });
} // namespace

namespace {
using namespace admin_test;

// Far down a big file the cell named is still the one to mend, and the rows before it pass.
TEST(ImportBig, NamesTheFailingCellFarDownTheFile) {
    ScratchDir dir;
    // The loop runs from 1 to 199999, so with the header there are 200000 rows and the line added
    // to a bad file is row 200001.
    const int rows = 200000;
    std::string csv = "SKU,DESCRIPT,PRICE\r\n";
    // Room for about 32 bytes a row up front spares the string from being moved again and again as
    // it grows.
    csv.reserve(static_cast<std::size_t>(rows) * 32);
    for (int i = 1; i < rows; ++i)
        csv += "SKU" + std::to_string(i) + ",\"Item, number " + std::to_string(i) + "\"," +
               std::to_string(i % 1000) + ".25\r\n";
    dir.Write("good.csv", csv);
    // The unquoted decimal comma splits the price in two, which gives four cells under a header of
    // three.
    dir.Write("bad.csv", csv + "LAST,Last item,12,50\r\n");
    // The same price in quotes stays one cell, so the row has the right count and fails as a
    // number instead.
    dir.Write("worse.csv", csv + "LAST,Last item,\"12,50\"\r\n");
    AdminResult bad = RunAdmin(dir.Path(), {"import", "bad.csv", "T.DBF"});
    EXPECT_EQ(bad.Err, "vendrix-admin: bad.csv: row 200001 has 4 cells, the header 3\n");
    AdminResult worse = RunAdmin(dir.Path(), {"import", "worse.csv", "T.DBF"});
    EXPECT_EQ(worse.Err, "vendrix-admin: worse.csv: row 200001, column 3 (PRICE) \"12,50\" is not "
                         "a number, and the door orders such a PRICE at 0.00: write it as digits, "
                         "as 12.50\n");
    // Two failed imports have used this name by now. Since no table was left, the good import
    // below needs no --force.
    EXPECT_FALSE(dir.Exists("T.DBF"));
    AdminResult good = RunAdmin(dir.Path(), {"import", "good.csv", "T.DBF"});
    // The widths come from the last rows: SKU199999 is 9 characters and "Item, number 199999" is
    // 19, while prices reach 999.25 for N6.2.
    EXPECT_EQ(good.Out, "T.DBF: 199999 records, SKU:C9 DESCRIPT:C19 PRICE:N6.2\n") << good.Err;
    AdminResult back = RunAdmin(dir.Path(), {"export", "T.DBF"});
    EXPECT_EQ(back.Exit, 0) << back.Err;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, several megabytes
    // each, on a difference. They can be equal since the CSV was built in export's own form: CRLF,
    // two decimals, and quotes only around the cell with a comma.
    EXPECT_TRUE(back.Out == csv) << "the export differs from the CSV imported";
}
} // namespace
