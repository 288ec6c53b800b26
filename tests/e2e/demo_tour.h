// The demo catalogue's caller tour, shared by the tests that take a caller through it: the
// prompts waited for and the keys typed there, and the order file it leaves.
#pragma once

#include "door_harness.h"

#include <filesystem>
#include <string>
#include <vector>

namespace demo_tour {
inline void CopyDemo(const ScratchDir& dir) {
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
    std::string Keys;
};
// Ordering two US Robotics modems by a partial SKU, from the database menu's prompt back to it.
inline const std::vector<TourStep> OrderTwoModems = {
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
};

inline std::vector<TourStep> Joined(std::initializer_list<std::vector<TourStep>> parts) {
    std::vector<TourStep> tour;
    for (const std::vector<TourStep>& part : parts)
        tour.insert(tour.end(), part.begin(), part.end());
    return tour;
}

inline const std::vector<TourStep> DemoTour = Joined({
    {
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
    },
    OrderTwoModems,
    {
        // Review, then leave.
        {"]: ", "$"},
        {"ENTER", "\r"},
        {"]: ", "q"},
        {" SELECT: ", "q"},
    },
});

// One change to the tour: the steps that wait for Prompt (any, when empty) and type Keys (any,
// when empty) type Typed instead; the first Times such steps, or all of them when 0.
struct TourChange {
    std::string Prompt = {};
    std::string Keys = {};
    std::string Typed = {};
    int Times = 0;
};

// The tour with the changes, each step's keys taken through them in turn.
inline std::vector<TourStep> DemoTourWith(const std::vector<TourChange>& changes) {
    std::vector<TourStep> tour = DemoTour;
    std::vector<int> done(changes.size(), 0);
    for (TourStep& step : tour)
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const TourChange& change = changes[i];
            if (!change.Prompt.empty() && step.Prompt != change.Prompt) continue;
            if (!change.Keys.empty() && step.Keys != change.Keys) continue;
            if (change.Times > 0 && done[i] >= change.Times) continue;
            step.Keys = change.Typed;
            ++done[i];
        }
    return tour;
}

// The same tour with a typing mistake corrected by backspace (BS or DEL) in every kind of
// input line: the line reader (keyword, SKU) and each field editor (text, digits, phone,
// date, quantity). It leaves the same order.
inline std::vector<TourStep> DemoTourCorrectedWith(const std::string& backspace) {
    const std::string& b = backspace;
    return DemoTourWith({
        {.Keys = "zoom\r", .Typed = "zox" + b + "om\r"},
        {.Keys = "John Smith\r", .Typed = "John Smitx" + b + "h\r"},
        {.Keys = "62704\r", .Typed = "62705" + b + "4\r"},
        {.Keys = "2175551234", .Typed = "21755512" + b + "234"},
        {.Keys = "010170", .Typed = "0102" + b + "170"},
        {.Keys = "mdm-144\r", .Typed = "mdm-14x" + b + "4\r"},
        {.Keys = "2\r", .Typed = "3" + b + "2\r"},
    });
}

// What the tour leaves in PARTS.ord.
inline std::string DemoTourOrder() {
    // A field line: the name with its NUL padding to 11 characters, the text as stored.
    auto field = [](std::string name, const std::string& text) {
        name.resize(11, '\0');
        return name + " --- " + text + "\r\n";
    };
    auto pad = [](const std::string& text, std::size_t width) {
        return text + std::string(width - text.size(), ' ');
    };
    return "Order Taken : Tuesday 12-22-2026 : 14:5\r\n"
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
}
} // namespace demo_tour
