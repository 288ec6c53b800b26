// A caller on the demo catalogue, over the COM line: browses, searches, orders, and the sysop
// finds the order in the order file.
#include "door_harness.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {
void CopyDemo(const ScratchDir& dir) {
    namespace fs = std::filesystem;
    fs::path demo = fs::path(VENDRIX_SOURCE_DIR) / "demo";
    for (const auto& entry : fs::directory_iterator(demo))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), fs::path(dir.Path()) / entry.path().filename());
}

// The caller's side: waits for a prompt that appears after what was seen so far, then types.
class Caller {
  public:
    explicit Caller(DoorProcess& door) : door_(door) {}
    bool At(const std::string& prompt, const std::string& keys, int timeoutMs = 5000) {
        if (!Reach(prompt, timeoutMs)) return false;
        door_.SendRemote(keys);
        return true;
    }
    bool Reach(const std::string& prompt, int timeoutMs = 5000) {
        if (!door_.WaitRemote(prompt, timeoutMs, seen_)) return false;
        seen_ = door_.RemoteOutput().find(prompt, seen_) + prompt.size();
        return true;
    }

  private:
    DoorProcess& door_;
    std::size_t seen_ = 0;
};

// The tour: each prompt the caller waits for, and the keys typed there.
struct TourStep {
    const char* Prompt;
    const char* Keys;
};
const TourStep DemoTour[] = {
    {"Select ANSI Color? [Y/N] ", "y"},
    {"ENTER", "\r"}, // the intro's pause
    {" SELECT: ", "a"},
    // Browse: the first record, the next one, back to the menu.
    {"]: ", "A"},
    {"R=Record Number, Q = Quit ]: ", "+"},
    {"R=Record Number, Q = Quit ]: ", "q"},
    // Search by keyword.
    {"]: ", "B"},
    {"(ENTER=Quit): ", "zoom\r"},
    {"[ + = Next Occurance, Q = Quit ]: ", "q"},
    // Order two US Robotics modems by a partial SKU.
    {"]: ", "!"},
    {"]: ", "y"}, // Ready To Place An Order
    {"Your Full Name -> ", "John Smith\r"},
    {"]: ", "y"},
    {"Street Address -> ", "1 Main St\r"},
    {"]: ", "y"},
    {"City And State -> ", "Springfield IL\r"},
    {"]: ", "y"},
    {"Zip Code -> ", "62704\r"},
    {"]: ", "y"},
    {"Day Phone -> ", "2175551234"},
    {"]: ", "y"},
    {"-> ", "010170"}, // date of birth
    {"]: ", "y"},
    {"ENTER", "\r"}, // the form's pause
    {"(ENTER=Abort): ", "mdm-144\r"},
    {"? [Y/N]: ", "y"},
    {"How Many Would You Like To Order?: ", "2\r"},
    {"]: ", "y"},
    {"Order Placed! Thank You!", ""},
    {"ENTER", "\r"},
    // Review, then leave.
    {"]: ", "$"},
    {"ENTER", "\r"},
    {"]: ", "q"},
    {" SELECT: ", "q"},
};

} // namespace

TEST(Demo, ACallerBrowsesSearchesAndOrders) {
    ScratchDir dir;
    CopyDemo(dir);
    DoorRunOptions options;
    options.ComSocket = true;
    options.Args = {"/C:1", "/N:Pat_Doe", "/Z:62", "/J:VENDRIX.CFG"};
    options.Env["VENDRIX_CLOCK_START"] = "2026-12-22 14:05:00";
    DoorProcess door(dir, options);
    Caller caller(door);
    for (const TourStep& step : DemoTour)
        ASSERT_TRUE(caller.At(step.Prompt, step.Keys)) << step.Prompt << door.Describe();
    ASSERT_EQ(door.WaitExit(), 0) << door.Describe();

    // A field line: the name with its NUL padding to 11 characters, the text as stored.
    auto field = [](std::string name, const std::string& text) {
        name.resize(11, '\0');
        return name + " --- " + text + "\r\n";
    };
    auto pad = [](const std::string& text, std::size_t width) {
        return text + std::string(width - text.size(), ' ');
    };
    const std::string expected =
        "Order Taken : Tuesday 12-22-2026 : 14:5\r\n"
        "BBS Users Name .... : Pat Doe\r\n"
        "BBS Users Real Name : ?\r\n"
        "YOUR FULL NAME - JOHN SMITH\r\n"
        "STREET ADDRESS - 1 MAIN ST\r\n"
        "CITY AND STATE - SPRINGFIELD IL\r\n"
        "ZIP CODE - 62704\r\n"
        "DAY PHONE - (217)555-1234\r\n"
        "DATE OF BIRTH (MM-DD-YY) - 01-01-70\r\n"
        "*----------------------------- Product Data -----------------------------*\r\n"
        "DATABASE: PARTS\r\n" +
        field("CATAGORY", pad("MODEMS", 15)) + field("SKU_NUMBER", pad("MDM-14400", 10)) +
        field("DESCRIPT", pad("US Robotics Sportster 14.4 external modem", 45)) +
        field("PRICE", "  129.95") + field("SHIPPING", "  8.50") +
        " \r\n"
        "       PRICE PER UNIT:     129.95\r\n"
        "         S/H PER UNIT:       8.50\r\n"
        "             QUANTITY:        2\r\n"
        "TOTAL PRICE FOR ITEMS:     259.90\r\n"
        "  TOTAL S/H FOR ITEMS:      17.00\r\n"
        "          TOTAL PRICE:     276.90\r\n"
        "*---------------------------------- END ---------------------------------*\r\n";
    std::string order = dir.Read("PARTS.ord");
    EXPECT_EQ(order, expected) << Escaped(order) << "\n" << door.Describe();
    // A normal close leaves the log started for the next caller.
    EXPECT_EQ(dir.Read("Shopper.Dat"),
              "<<<<<<<<<<<<<<<<<<<<<<<<<< Online Shopping Log >>>>>>>>>>>>>>>>>>>>>>>>>>\r\n\r\n");
}

// At every key wait of the tour, the sysop's terminal (an xterm-class terminal, drawn by the
// door) shows cell for cell what the caller's PC screen shows, in both colour modes and both
// encodings of the console. The door draws before it waits, so the comparison waits for it.
TEST(Demo, TheSysopSeesTheCallersScreenAtEveryKeyWait) {
    for (bool colour : {true, false})
        for (bool utf8 : {true, false}) {
            SCOPED_TRACE(std::string(colour ? "colour" : "plain") + (utf8 ? ", utf8" : ", cp437"));
            ScratchDir dir;
            CopyDemo(dir);
            DoorRunOptions options;
            options.ComSocket = true;
            options.ConsoleUtf8 = utf8;
            // No caller name: the status line (the sysop's alone) would stand on the last row.
            options.Args = {"/C:1", "/Z:62", "/J:VENDRIX.CFG"};
            options.Env["VENDRIX_CLOCK_START"] = "2026-12-22 14:05:00";
            DoorProcess door(dir, options);
            Caller caller(door);
            bool first = true;
            for (const TourStep& step : DemoTour) {
                ASSERT_TRUE(caller.Reach(step.Prompt)) << step.Prompt << door.Describe();
                std::string part;
                for (int tries = 0; tries < 200; ++tries) {
                    door.Pump(10);
                    VtScreen sysop, callers;
                    door.LocalScreenInto(sysop);
                    callers.FeedAsPcConsole(door.RemoteOutput());
                    part = ScreensPart(sysop, callers);
                    if (part.empty()) break;
                }
                EXPECT_EQ(part, "") << step.Prompt << door.Describe();
                door.SendRemote(first ? (colour ? "y" : "n") : step.Keys);
                first = false;
            }
            EXPECT_EQ(door.WaitExit(), 0) << door.Describe();
        }
}
