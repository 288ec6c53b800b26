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
        if (!door_.WaitRemote(prompt, timeoutMs, seen_)) return false;
        seen_ = door_.RemoteOutput().find(prompt, seen_) + prompt.size();
        door_.SendRemote(keys);
        return true;
    }

  private:
    DoorProcess& door_;
    std::size_t seen_ = 0;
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

    ASSERT_TRUE(caller.At("Select ANSI Color? [Y/N] ", "y")) << door.Describe();
    ASSERT_TRUE(caller.At("ENTER", "\r")) << door.Describe(); // the intro's pause
    ASSERT_TRUE(caller.At(" SELECT: ", "a")) << door.Describe();
    // Browse: the first record, the next one, back to the menu.
    ASSERT_TRUE(caller.At("]: ", "A")) << door.Describe();
    ASSERT_TRUE(caller.At("R=Record Number, Q = Quit ]: ", "+")) << door.Describe();
    ASSERT_TRUE(caller.At("R=Record Number, Q = Quit ]: ", "q")) << door.Describe();
    // Search by keyword.
    ASSERT_TRUE(caller.At("]: ", "B")) << door.Describe();
    ASSERT_TRUE(caller.At("(ENTER=Quit): ", "zoom\r")) << door.Describe();
    ASSERT_TRUE(caller.At("[ + = Next Occurance, Q = Quit ]: ", "q")) << door.Describe();
    // Order two US Robotics modems by a partial SKU.
    ASSERT_TRUE(caller.At("]: ", "!")) << door.Describe();
    ASSERT_TRUE(caller.At("]: ", "y")) << door.Describe(); // Ready To Place An Order
    ASSERT_TRUE(caller.At("Your Full Name -> ", "John Smith\r")) << door.Describe();
    ASSERT_TRUE(caller.At("]: ", "y")) << door.Describe();
    ASSERT_TRUE(caller.At("Street Address -> ", "1 Main St\r")) << door.Describe();
    ASSERT_TRUE(caller.At("]: ", "y")) << door.Describe();
    ASSERT_TRUE(caller.At("City And State -> ", "Springfield IL\r")) << door.Describe();
    ASSERT_TRUE(caller.At("]: ", "y")) << door.Describe();
    ASSERT_TRUE(caller.At("Zip Code -> ", "62704\r")) << door.Describe();
    ASSERT_TRUE(caller.At("]: ", "y")) << door.Describe();
    ASSERT_TRUE(caller.At("Day Phone -> ", "2175551234")) << door.Describe();
    ASSERT_TRUE(caller.At("]: ", "y")) << door.Describe();
    ASSERT_TRUE(caller.At("-> ", "010170")) << door.Describe(); // date of birth
    ASSERT_TRUE(caller.At("]: ", "y")) << door.Describe();
    ASSERT_TRUE(caller.At("ENTER", "\r")) << door.Describe(); // the form's pause
    ASSERT_TRUE(caller.At("(ENTER=Abort): ", "mdm-144\r")) << door.Describe();
    ASSERT_TRUE(caller.At("? [Y/N]: ", "y")) << door.Describe();
    ASSERT_TRUE(caller.At("How Many Would You Like To Order?: ", "2\r")) << door.Describe();
    ASSERT_TRUE(caller.At("]: ", "y")) << door.Describe();
    ASSERT_TRUE(caller.At("Order Placed! Thank You!", "")) << door.Describe();
    ASSERT_TRUE(caller.At("ENTER", "\r")) << door.Describe();
    // Review, then leave.
    ASSERT_TRUE(caller.At("]: ", "$")) << door.Describe();
    ASSERT_TRUE(caller.At("ENTER", "\r")) << door.Describe();
    ASSERT_TRUE(caller.At("]: ", "q")) << door.Describe();
    ASSERT_TRUE(caller.At(" SELECT: ", "q")) << door.Describe();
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
