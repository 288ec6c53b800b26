// vendrix-admin orders on hand-made order files and on files of other programs: every line
// end an editor or a mail leaves, files that are no order files, the one date form of
// --since, control codes kept from the sysop's terminal, and what each output form holds.
#include "../admin/admin_run.h"
#include "../order/shop_table.h"

#include <functional>

using namespace shop_table;
using namespace admin_test;

namespace {
// Builds order files in memory, runs vendrix-admin orders on them in scratch directories and
// checks the exit code, the output and the error text. Ordered and Declined are entries with an
// end rule, and EveryOutcome strings eight entries together; the line-end test and the outcome
// test both read it, so the order of its entries fixes the order of the expected outcomes. Where
// values matter, the JSON or CSV is written back to the directory and parsed by a Python script,
// so it is checked as another program would read it. Each test makes its own directory, so no
// files pass between tests.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text, not inside it. Turning CR LF into CR CR LF
    // leaves a CR LF in the replacement, and a search from the same place would find it again
    // without end.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Makes the head of an entry around any date text, real or not. It adds no end rule, so the caller
// appends Lines({End}) to close the entry.
std::string Stamped(const std::string& stamp) {
    return Lines(
        {"Order Taken : " + stamp, "BBS Users Name .... : PAT", "BBS Users Real Name : ?"});
}

// The six amounts all differ and agree with each other: 2 x 12.50 = 25.00, 2 x 1.25 = 2.50, and
// together 27.50. Two fields swapped by the reader would therefore show.
const std::string Ordered =
    CallerBlock + Lines({"YOUR NAME - PAT", Product, "DATABASE: SHOP"}) + ShopFields(2) +
    Amounts("     12.50", "      1.25", "       2", "     25.00", "      2.50", "     27.50") +
    Lines({End});
// The same product as in Ordered, but refused: the entry has no shop fields or amounts, yet it
// ends with the rule and so counts as complete.
const std::string Declined = CallerBlock + Lines({"YOUR NAME - PAT", Product, "DATABASE: SHOP",
                                                  "*:Selected To Not Ordered Item.", End});

// One entry of each outcome, the last three cut short at different places.
const std::string EveryOutcome =
    Ordered + Declined + CallerBlock + Lines({"*:ABORTED By User!", End}) + CallerBlock +
    Lines({End}) + CallerBlock + Lines({"*:ORDER NOT TAKEN: NO PRICE FIELD", End}) + CallerBlock +
    Lines({Product, "DATABASE: SHOP"}) +
    Ordered.substr(0, Ordered.rfind("\r\n", Ordered.find("QUANTITY")) + 2) + CallerBlock +
    Lines({"YOUR NAME - PAT"});

// Edit gets the whole file with CR LF line ends and returns the whole file as another program
// would have left it.
struct LineEndCase {
    const char* Name;
    std::function<std::string(const std::string&)> Edit;
};

// The file with CR LF line ends is read first and its JSON kept. Each edited copy must then give
// the same JSON, so no expected output is spelled out here.
TEST(OrdersRead, EveryLineEndReadsAsTheDoorsOwn) {
    ScratchDir dir;
    dir.Write("SHOP.ORD", EveryOutcome);
    AdminResult door = RunAdmin(dir.Path(), {"orders", "--json", "SHOP.ORD"});
    ASSERT_EQ(door.Exit, 0) << door.Err;
    // Makes sure the yardstick itself holds eight entries; without this, two equally empty or
    // shortened outputs would pass as equal.
    ASSERT_NE(door.Out.find("\"entry\": 8"), std::string::npos) << door.Out;
    const LineEndCase cases[] = {
        {"LF (an editor on Linux)", [](const std::string& s) { return Replaced(s, "\r\n", "\n"); }},
        {"CR (a Macintosh mail)", [](const std::string& s) { return Replaced(s, "\r\n", "\r"); }},
        {"CR LF then LF from the third entry on",
         [](const std::string& s) {
             // Starting at 1 steps over the heading at offset 0, so the inner search finds the
             // second entry and the outer one the third. Two entries keep CR LF and the rest get
             // LF, which a reader that settles on one line end from the first line would get
             // wrong.
             std::size_t at = s.find("Order Taken", s.find("Order Taken", 1) + 1);
             return s.substr(0, at) + Replaced(s.substr(at), "\r\n", "\n");
         }},
        {"CR CR LF (a mail gateway's)",
         [](const std::string& s) { return Replaced(s, "\r\n", "\r\r\n"); }},
        {"Ctrl-Z at the end and no last line end",
         [](const std::string& s) { return s.substr(0, s.size() - 2) + "\x1A\x1A"; }},
        {"a byte order mark (an editor saving UTF-8)",
         [](const std::string& s) { return "\xEF\xBB\xBF" + Replaced(s, "\r\n", "\n"); }},
        {"blank lines before the first entry", [](const std::string& s) { return "\r\n  \n" + s; }},
    };
    for (const LineEndCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string edited = c.Edit(EveryOutcome);
        dir.Write("EDITED.ORD", edited);
        AdminResult got = RunAdmin(dir.Path(), {"orders", "--json", "EDITED.ORD"});
        EXPECT_EQ(got.Exit, 0) << got.Err;
        std::string expected = door.Out;
        // A CR CR LF reads as a line end and an empty line: the empty answers are the only change.
        if (std::string(c.Name).find("CR CR LF") != std::string::npos) {
            // The extra empty lines may add answers, but they must not split an entry or hide an
            // end rule: still eight outcomes, five of them complete.
            EXPECT_EQ(Count(got.Out, "\"outcome\""), 8) << got.Out;
            EXPECT_EQ(Count(got.Out, "\"complete\": true"), 5) << got.Out;
            continue;
        }
        // Compares the whole output byte for byte. The two runs read files of different names, so
        // this also needs the JSON to carry no file name.
        EXPECT_EQ(got.Out, expected);
    }
}

TEST(OrdersRead, OutcomesCountAndTheManPageNamesEachOutcome) {
    ScratchDir dir;
    dir.Write("SHOP.ORD", EveryOutcome);
    AdminResult json = RunAdmin(dir.Path(), {"orders", "--json", "SHOP.ORD"});
    ASSERT_EQ(json.Exit, 0) << json.Err;
    dir.Write("o.json", json.Out);
    // One outcome for each entry of EveryOutcome, in file order. A change to either list needs the
    // same change in the other.
    const std::vector<std::string> outcomes = {"ordered",   "declined", "aborted",  "not found",
                                               "not taken", "offered",  "ordering", "cut short"};
    std::string list = "[";
    for (const std::string& o : outcomes)
        list += "'" + o + "', ";
    list += "]";
    // Entries 1 to 5 have an end rule and are complete, the last three are not. In Python 2 ==
    // 2.0, so the type of quantity is checked apart from its value. Entry 7 stops before its
    // QUANTITY line, so its amounts hold just the two unit prices: later keys are left out, not
    // given as zero or null.
    EXPECT_EQ(
        RunPython(dir.Path(), "import json\n"
                              "e = json.load(open('o.json'))\n"
                              "assert [x['outcome'] for x in e] == " +
                                  list +
                                  ", e\n"
                                  "assert [x['complete'] for x in e] == [True]*5 + [False]*3, e\n"
                                  "x = e[0]\n"
                                  "assert x['caller_name'] == '?', x\n"
                                  "assert x['sku'] == 'A12' and x['caller_real_name'] == '?', x\n"
                                  "a = x['amounts']\n"
                                  "assert a == {'price_per_unit': 12.5, 'sh_per_unit': 1.25, "
                                  "'quantity': 2, 'total_price_for_items': 25.0, "
                                  "'total_sh_for_items': 2.5, 'total_price': 27.5}, a\n"
                                  "assert type(a['quantity']) is int, a\n"
                                  "assert e[6]['amounts'] == {'price_per_unit': 12.5, "
                                  "'sh_per_unit': 1.25}, e[6]\n"
                                  "assert e[4]['reason'] == 'NO PRICE FIELD', e[4]\n"
                                  "assert all(not q['question'].startswith('BBS Users') for y in e "
                                  "for q in y['answers']), e\n"),
        0)
        << dir.Read("script.out") << json.Out;
    std::string page = ReadWhole(std::string(VENDRIX_SOURCE_DIR) + "/docs/vendrix-admin.1");
    // Looks for the outcome set in bold by its first word alone, so "not found" and "not taken"
    // both look for ".B not". The loop after this one asks for the full wording.
    for (const std::string& o : outcomes)
        EXPECT_NE(page.find(o.find(' ') == std::string::npos ? ".B " + o
                                                             : ".B " + o.substr(0, o.find(' '))),
                  std::string::npos)
            << o;
    // Finds the whole name anywhere on the page, which tells apart the outcomes that share a first
    // word.
    for (const std::string& o : outcomes)
        EXPECT_NE(page.find(o), std::string::npos) << o;

    // The count in words: one entry, two entries, none.
    dir.Write("ONE.ORD", Ordered);
    // Comparing the whole list of matching lines shows that the count line appears exactly once,
    // and that one entry gets the singular.
    EXPECT_EQ(LinesStarting(RunAdmin(dir.Path(), {"orders", "ONE.ORD"}).Out, "1 "),
              std::vector<std::string>{"1 entry"});
    dir.Write("TWO.ORD", Ordered + Declined);
    EXPECT_EQ(LinesStarting(RunAdmin(dir.Path(), {"orders", "TWO.ORD"}).Out, "2 "),
              std::vector<std::string>{"2 entries"});
    // An empty file has no first line to refuse, so it is an order file with no entries: exit 0, a
    // count of zero, and an empty JSON array.
    dir.Write("NONE.ORD", "");
    AdminResult none = RunAdmin(dir.Path(), {"orders", "NONE.ORD"});
    EXPECT_EQ(none.Exit, 0);
    EXPECT_EQ(none.Out, "0 entries\n");
    EXPECT_EQ(RunAdmin(dir.Path(), {"orders", "--json", "NONE.ORD"}).Out, "[]\n");
}

// Files that are no order file, each from the program that writes such files.
struct NotOrderCase {
    const char* Name;
    std::function<bool(const ScratchDir&)> Make; // writes THING; false: its writer is missing
};

// True only if the shell ends with 0. The commands passed in are joined by &&, so a tool that is
// absent or fails anywhere in the chain gives false, and the case is counted as one that could not
// be made.
bool Shell(const ScratchDir& dir, const std::string& command) {
    return std::system(("cd '" + dir.Path() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(OrdersRead, AFileThatIsNoOrderFileIsRefused) {
    const NotOrderCase cases[] = {
        {"a CSV table",
         [](const ScratchDir& d) {
             d.Write("THING", "SKU,PRICE\r\nA1,9.95\r\n");
             return true;
         }},
        {"the door's configuration",
         [](const ScratchDir& d) {
             d.Write("THING", ReadWhole(std::string(VENDRIX_SOURCE_DIR) + "/demo/VENDRIX.CFG"));
             return true;
         }},
        {"a control file",
         [](const ScratchDir& d) {
             d.Write("THING", "!\r\n20\r\nYOUR NAME\r\n");
             return true;
         }},
        {"a dBASE table of shapelib's dbfcreate",
         [](const ScratchDir& d) {
             // The tools work on a file ending in .dbf, so the table is renamed to THING last; a
             // failure before that leaves the case unmade.
             return !InstalledProgram({"dbfcreate"}).empty() &&
                    Shell(d, "dbfcreate THING -s SKU 8 -n PRICE 8 2 && dbfadd THING A1 9.95 && "
                             "mv THING.dbf THING");
         }},
        {"a dBASE table of python3-dbf",
         [](const ScratchDir& d) {
             return Shell(d, "/usr/bin/python3 -c \"import dbf; t = dbf.Table('T.dbf', 'SKU C(8); "
                             "PRICE N(8,2)', codepage='cp437'); t.open(dbf.READ_WRITE); "
                             "t.append(('A1', 9.95)); t.close()\" && mv T.dbf THING");
         }},
        {"binary bytes",
         [](const ScratchDir& d) {
             // The length is given because the text holds NUL bytes, at which a plain C string
             // would stop. "\x7F" stands apart from "ELF" because E is a hex digit and would be
             // read into the escape. The second line is a proper heading, so the case shows that a
             // heading further down does not make an order file.
             d.Write("THING", std::string("\x7F"
                                          "ELF\x02\x01\x01\0\0\0\r\nOrder Taken : x\r\n",
                                          30));
             return true;
         }},
        {"a shopping log",
         [](const ScratchDir& d) {
             // A whole, valid entry follows the title, so only the lines before it can cause the
             // refusal.
             d.Write("THING", Lines({Title, ""}) + Ordered);
             return true;
         }},
    };
    std::string missing;
    for (const NotOrderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        if (!c.Make(dir)) {
            missing += std::string(missing.empty() ? "" : "; ") + c.Name;
            continue;
        }
        // Compared again after the three runs, to show that a refused file is left byte for byte
        // as it was.
        const std::string before = dir.Read("THING");
        // The first element names its type so that the type of the list can be deduced; the empty
        // vector is the plain text form. Each form must refuse alike, with nothing on standard
        // output, not even a CSV heading or an empty JSON array.
        for (const std::vector<std::string>& form :
             {std::vector<std::string>{}, {"--csv"}, {"--json"}}) {
            std::vector<std::string> args = {"orders"};
            args.insert(args.end(), form.begin(), form.end());
            args.push_back("THING");
            AdminResult got = RunAdmin(dir.Path(), args);
            EXPECT_EQ(got.Exit, 1);
            EXPECT_EQ(got.Out, "");
            EXPECT_EQ(got.Err, "vendrix-admin: THING is not an order file: its first line is no "
                               "\"Order Taken : \" line\n");
        }
        EXPECT_EQ(dir.Read("THING"), before);
    }
    // The skip comes after the loop, so each case whose file could be made has already been
    // checked.
    if (!missing.empty()) GTEST_SKIP() << "the writers of these are not installed: " << missing;
}

// Shown counts only when Exit is 0; the rows with exit 2 expect no output.
struct SinceCase {
    const char* Given;
    int Exit;
    int Shown; // entries listed
};

TEST(OrdersRead, SinceTakesOneDateFormAndRefusesTheRest) {
    ScratchDir dir;
    // 1 March 2026, 2 March 2026, 3 March 2026, 2 March 26 (two digits), 2 March 99, no date.
    dir.Write("SHOP.ORD",
              Stamped("Sunday 3-1-2026 : 9:0") + Lines({End}) + Stamped("Monday 3-2-2026 : 9:0") +
                  Lines({End}) + Stamped("Tuesday 3-3-2026 : 9:0") + Lines({End}) +
                  Stamped("Monday 3-2-26 : 9:0") + Lines({End}) + Stamped("Tuesday 3-2-99 : 9:0") +
                  Lines({End}) + Stamped("Friday 2-30-2026 : 9:0") + Lines({End}));
    // The given day itself is included: 2026-03-03 lists the third entry and the undated one,
    // 2026-3-04 the undated one alone. Two-digit years turn at 80: 80-1-1 is 1980 and lists all
    // six, while 79-12-31 is 2079 and lists only the undated one. Years of three or five digits, a
    // three-digit month, signs, spaces and days not in the calendar are refused.
    const SinceCase cases[] = {
        {"2026-03-02", 0, 4}, // 2, 3, 2 March 26 and the entry without a real date
        {"2026-3-2", 0, 4},    {"26-3-2", 0, 4},      {"2026-03-03", 0, 2},  {"2026-3-04", 0, 1},
        {"1999-03-02", 0, 6},  {"99-3-2", 0, 6},      {"80-1-1", 0, 6},      {"79-12-31", 0, 1},
        {"2024-02-29", 0, 5},  {" 2026-03-02", 2, 0}, {"2026-03-02 ", 2, 0}, {"2026/03/02", 2, 0},
        {"20260302", 2, 0},    {"2026-02-30", 2, 0},  {"2025-02-29", 2, 0},  {"2026-13-01", 2, 0},
        {"2026-00-10", 2, 0},  {"2026-1-0", 2, 0},    {"026-03-02", 2, 0},   {"02026-03-02", 2, 0},
        {"2026-003-02", 2, 0}, {"+2026-03-02", 2, 0}, {"2026-03-02x", 2, 0}, {"", 2, 0},
        {"3-2-2026", 2, 0},
    };
    for (const SinceCase& c : cases) {
        SCOPED_TRACE(std::string("--since \"") + c.Given + "\"");
        AdminResult got = RunAdmin(dir.Path(), {"orders", "--since", c.Given, "SHOP.ORD"});
        EXPECT_EQ(got.Exit, c.Exit) << got.Err;
        if (c.Exit == 0) {
            EXPECT_EQ(LinesStarting(got.Out, "Entry ").size(), static_cast<std::size_t>(c.Shown))
                << got.Out;
        } else {
            EXPECT_EQ(got.Out, "");
            // Only the start of the message is compared, since more text may follow it.
            EXPECT_EQ(got.Err.rfind("vendrix-admin: --since takes a real date as YYYY-MM-DD", 0),
                      0u)
                << got.Err;
        }
    }
    // The CSV writes each date in one form whatever the stamp looked like: 3-2-26 becomes
    // 2026-03-02, 3-2-99 becomes 1999-03-02, and 2-30-2026 an empty cell.
    AdminResult dates = RunAdmin(dir.Path(), {"orders", "--csv", "SHOP.ORD"});
    dir.Write("d.csv", dates.Out);
    EXPECT_EQ(RunPython(dir.Path(),
                        "import csv\n"
                        "r = [x['date'] for x in csv.DictReader(open('d.csv', newline=''))]\n"
                        "assert r == ['2026-03-01', '2026-03-02', '2026-03-03', "
                        "'2026-03-02', '1999-03-02', ''], r\n"),
              0)
        << dir.Read("script.out");
}

TEST(OrdersRead, ControlCodesNeverReachTheTerminalAndAnswersCannotBeForged) {
    ScratchDir dir;
    // A caller typed ESC sequences (a title change by OSC, a colour), SO, BEL and DEL, and
    // answers that look like separators.
    const std::string nasty = "\x1B]0;owned\x07\x1B[31mRED\x0E\x7F";
    // The codes go into a caller line, an answer and a reason, which are printed in different
    // places. The first answer holds both separators of the CSV answers cell, " | " and "=", and
    // the second a backslash, the escape sign itself.
    dir.Write("SHOP.ORD",
              Lines({"Order Taken : Tuesday 3-5-2024 : 14:5", "BBS Users Name .... : " + nasty,
                     "BBS Users Real Name : ?", "YOUR NAME - A | B=C",
                     "COMMENT - back\\slash " + nasty, "*:ORDER NOT TAKEN: " + nasty, End}));
    AdminResult text = RunAdmin(dir.Path(), {"orders", "SHOP.ORD"});
    AdminResult csv = RunAdmin(dir.Path(), {"orders", "--csv", "SHOP.ORD"});
    ASSERT_EQ(text.Exit, 0) << text.Err;
    ASSERT_EQ(csv.Exit, 0) << csv.Err;
    for (const AdminResult* got : {&text, &csv})
        for (std::size_t i = 0; i < got->Out.size(); ++i) {
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would fail the comparison with 0x20.
            unsigned char c = static_cast<unsigned char>(got->Out[i]);
            // A CR passes only in the CSV and only right before a LF. Reading i + 1 at the last
            // byte is defined: a std::string gives a NUL at its size.
            bool lineEnd = c == '\n' || (c == '\r' && got->Out[i + 1] == '\n' && got == &csv);
            ASSERT_TRUE((c >= 0x20 && c != 0x7F) || lineEnd)
                << "byte " << int(c) << " at " << i << " of " << Escaped(got->Out);
        }
    EXPECT_NE(
        text.Out.find("  BBS Users Name: \\u001b]0;owned\\u0007\\u001b[31mRED\\u000e\\u007f\n"),
        std::string::npos)
        << text.Out;
    // The CSV read back: each answer cell splits at its unescaped separators only, into the
    // pairs the caller gave.
    dir.Write("o.csv", csv.Out);
    EXPECT_EQ(RunPython(dir.Path(),
                        "import csv, re\n"
                        "r = list(csv.DictReader(open('o.csv', newline='')))[0]\n"
                        "def pairs(cell):\n"
                        "  out = []\n"
                        "  for p in re.split(r'(?<!\\\\) \\| ', cell):\n"
                        "    k, v = re.split(r'(?<!\\\\)=', p, maxsplit=1)\n"
                        "    un = lambda s: re.sub(r'\\\\(.)', r'\\1', s)\n"
                        "    out.append((un(k), un(v)))\n"
                        "  return out\n"
                        "a = pairs(r['answers'])\n"
                        "assert len(a) == 2, a\n"
                        "assert a[0] == ('YOUR NAME', 'A | B=C'), a\n"
                        "assert a[1][1].startswith('back\\\\slash u001b]0;owned'), a\n"
                        "assert r['caller_name'] == "
                        "'\\\\u001b]0;owned\\\\u0007\\\\u001b[31mRED\\\\u000e\\\\u007f', r\n"
                        "assert r['reason'].startswith('\\\\u001b]0;'), r\n"),
              0)
        << dir.Read("script.out") << csv.Out;
}
} // namespace
