// The shop in a web browser: vendrix-admin web on loopback, headless Chromium as the callers,
// the door's own screen as the sysop sees it to compare with.
#include "../admin/admin_run.h"
#include "pc/pc.h"
#include "web_browser.h"
#include "web_shop.h"

#include <arpa/inet.h>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>

using admin_test::CopyDemo;
using admin_test::ReadWhole;
using admin_test::RunAdmin;

namespace {

// The terminal on the page, cell by cell: 25 rows of 80 characters, then 25 rows of the PC
// attribute byte of each cell as two hex digits (xterm.js keeps bright as bold).
const char* const PageCellsJs = R"JS((function () {
  const t = window.vendrix && window.vendrix.term;
  if (!t) return "";
  const b = t.buffer.active, text = [], attrs = [];
  for (let r = 0; r < 25; r++) {
    const line = b.getLine(b.viewportY + r);
    let row = "", attr = "";
    for (let c = 0; c < 80; c++) {
      const cell = line && line.getCell(c);
      row += (cell && cell.getChars()) || " ";
      let fg = 7, bg = 0;
      if (cell && !cell.isFgDefault()) fg = cell.getFgColor() & 15;
      if (cell && cell.isBold()) fg |= 8;
      if (cell && !cell.isBgDefault()) bg = cell.getBgColor() & 7;
      if (cell && cell.isInverse()) { const f = fg; fg = bg; bg = f & 7; }
      attr += (bg * 16 + fg).toString(16).padStart(2, "0");
    }
    text.push(row);
    attrs.push(attr);
  }
  return text.concat(attrs).join("\n");
})())JS";

struct PageScreen {
    std::vector<std::u32string> Text;
    std::vector<std::vector<int>> Attribute;
};

std::u32string Decode(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += code;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

PageScreen ReadPage(Browser& browser, const std::string& tab) {
    PageScreen screen;
    std::istringstream lines(browser.EvalString(tab, PageCellsJs));
    std::string line;
    for (int r = 0; r < 25 && std::getline(lines, line); ++r)
        screen.Text.push_back(Decode(line));
    for (int r = 0; r < 25 && std::getline(lines, line); ++r) {
        std::vector<int> row;
        for (std::size_t c = 0; c + 1 < line.size(); c += 2)
            row.push_back(std::stoi(line.substr(c, 2), nullptr, 16));
        screen.Attribute.push_back(row);
    }
    return screen;
}

std::string PageText(const PageScreen& page) {
    std::string out;
    for (const std::u32string& row : page.Text) {
        std::string utf8;
        for (char32_t c : row) {
            if (c < 0x80)
                utf8 += static_cast<char>(c);
            else if (c < 0x800) {
                utf8 += static_cast<char>(0xC0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                utf8 += static_cast<char>(0xE0 | (c >> 12));
                utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        out += utf8.substr(0, utf8.find_last_not_of(' ') + 1) + "\n";
    }
    return out;
}

// Where the page's terminal and the sysop's screen part, rows 1-24 (the 25th is the sysop's
// status line): each differing cell; "" when they agree. A blank's foreground does not show.
std::string PagePartsFromSysop(const PageScreen& page, const VtScreen& sysop) {
    if (page.Text.size() < 25 || page.Attribute.size() < 25) return "no terminal on the page";
    std::string out;
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 80; ++c) {
            char32_t a = page.Text[r].size() > static_cast<std::size_t>(c) ? page.Text[r][c] : U' ';
            char32_t b = sysop.CharAt(r, c);
            b = b == 0 ? U' ' : b;
            int mask = b == U' ' ? 0x70 : 0x7F;
            int pageAttribute = page.Attribute[r].size() > static_cast<std::size_t>(c)
                                    ? page.Attribute[r][c]
                                    : 0x07;
            if (a != b || (pageAttribute & mask) != (sysop.PcAttributeAt(r, c) & mask))
                out += "(" + std::to_string(r) + "," + std::to_string(c) + ") ";
        }
    return out;
}

// The caller in a tab: waits for each prompt in the door's byte stream after what was seen,
// waits until the page shows what the sysop sees, then types.
class PageCaller {
  public:
    PageCaller(Browser& browser, const std::string& tab, const ScratchDir& dir)
        : browser_(browser), tab_(tab), log_(dir.File("sysop.log")) {}
    // "" when the prompt came and the page matched the sysop's screen; else what went wrong.
    std::string Reach(const std::string& prompt) {
        std::string stream;
        bool came = Eventually([&] {
            stream = ReadWhole(log_);
            return stream.find(prompt, seen_) != std::string::npos;
        });
        if (!came) return "no \"" + prompt + "\" from the door; it wrote:\n" + Escaped(stream);
        seen_ = stream.find(prompt, seen_) + prompt.size();
        std::string part;
        PageScreen page;
        Eventually([&] {
            VtScreen now;
            now.FeedAsPcConsole(ReadWhole(log_));
            page = ReadPage(browser_, tab_);
            part = PagePartsFromSysop(page, now);
            last_ = now.Text();
            return part.empty();
        });
        if (!part.empty())
            return "at \"" + prompt + "\" the page and the sysop's screen part at " + part +
                   "\npage:\n" + PageText(page) + "sysop:\n" + last_;
        return "";
    }
    const std::string& Tab() const { return tab_; }

  private:
    Browser& browser_;
    std::string tab_, log_, last_;
    std::size_t seen_ = 0;
};

std::vector<std::string> Chars(const std::string& text) {
    std::vector<std::string> keys;
    for (char c : text)
        keys.push_back(c == '\r' ? "Enter" : std::string(1, c));
    return keys;
}

struct TourStep {
    const char* Prompt;
    std::vector<std::string> Keys;
};

// The demo tour, as a caller types it in the page; Backspace corrects typing on the way.
const std::vector<TourStep>& Tour() {
    static const std::vector<TourStep> tour = {
        {"Select ANSI Color? [Y/N] ", Chars("y")},
        {"ENTER", {"Enter"}},
        {" SELECT: ", Chars("a")}, // the main menu: the screenshot is taken here
        {"]: ", Chars("A")},
        {"R=Record Number, Q = Quit ]: ", Chars("+")},
        {"R=Record Number, Q = Quit ]: ", Chars("q")},
        {"]: ", Chars("B")},
        {"(ENTER=Quit): ", {"z", "o", "x", "Backspace", "o", "m", "Enter"}},
        {"[ + = Next Occurance, Q = Quit ]: ", Chars("q")},
        {"]: ", Chars("!")},
        {"]: ", Chars("y")},
        {"Your Full Name -> ",
         {"J", "o", "h", "m", "Backspace", "n", " ", "S", "m", "i", "t", "h", "Enter"}},
        {"]: ", Chars("y")},
        {"Street Address -> ", Chars("1 Main St\r")},
        {"]: ", Chars("y")},
        {"City And State -> ", Chars("Springfield IL\r")},
        {"]: ", Chars("y")},
        {"Zip Code -> ", Chars("62704\r")},
        {"]: ", Chars("y")},
        {"Day Phone -> ", Chars("2175551234")},
        {"]: ", Chars("y")},
        {"-> ", Chars("010170")},
        {"]: ", Chars("y")},
        {"ENTER", {"Enter"}},
        {"(ENTER=Abort): ", Chars("mdm-144\r")},
        {"? [Y/N]: ", Chars("y")},
        {"How Many Would You Like To Order?: ", Chars("2\r")},
        {"]: ", Chars("y")},
        {"Order Placed! Thank You!", {}},
        {"ENTER", {"Enter"}},
        {"]: ", Chars("q")},
        {" SELECT: ", Chars("q")},
    };
    return tour;
}

std::string ArtefactDir() {
    std::string dir = std::string(VENDRIX_BUILD_DIR) + "/web-artefacts";
    std::filesystem::create_directories(dir);
    return dir;
}

#define SKIP_WITHOUT_BROWSER()                                                                     \
    do {                                                                                           \
        std::string why = WhyNoBrowserHere();                                                      \
        if (!why.empty()) GTEST_SKIP() << why;                                                     \
    } while (0)

} // namespace

// A caller in the browser tours the shop and orders; at every key wait the page shows what
// the sysop's screen shows, cell for cell and colour for colour, and the order is in the
// shop's order file.
TEST(WebShop, ABrowserCallerBrowsesSearchesAndOrders) {
    SKIP_WITHOUT_BROWSER();
    ScratchDir dir;
    WebShop shop(dir);
    ASSERT_TRUE(shop.Ready()) << shop.Describe();
    Browser browser;
    PageCaller caller(browser, browser.Open(shop.Url()), dir);
    int step = 0;
    for (const TourStep& tourStep : Tour()) {
        ASSERT_EQ(caller.Reach(tourStep.Prompt), "") << "step " << step << "\n" << shop.Describe();
        if (step == 2) browser.Screenshot(caller.Tab(), ArtefactDir() + "/main-menu.png");
        browser.Keys(caller.Tab(), tourStep.Keys);
        ++step;
    }
    EXPECT_TRUE(Eventually([&] { return browser.EvalTrue(caller.Tab(), "window.vendrix.ended"); }))
        << shop.Describe();
    PageScreen page = ReadPage(browser, caller.Tab());
    EXPECT_NE(PageText(page).find("*** The call has ended. ***"), std::string::npos)
        << PageText(page);
    std::string order = dir.Read("PARTS.ord");
    EXPECT_NE(order.find("YOUR FULL NAME - JOHN SMITH\r\n"), std::string::npos) << Escaped(order);
    EXPECT_NE(order.find("          TOTAL PRICE:     276.90\r\n"), std::string::npos)
        << Escaped(order);
    EXPECT_TRUE(std::filesystem::exists(ArtefactDir() + "/main-menu.png"));
}

// Two tabs are two calls, each with its own door; with every line taken the next caller is
// told the shop is busy; a closed tab is a lost carrier, and its door ends.
TEST(WebShop, CallsAreSeparateLimitedAndEndWithTheirTab) {
    SKIP_WITHOUT_BROWSER();
    ScratchDir dir;
    // Every call from the one browser: the limit by address is lifted to the lines'.
    WebShop shop(dir, {"--per-address", "16"});
    ASSERT_TRUE(shop.Ready()) << shop.Describe();
    Browser browser;
    const std::string colourQuestion = "Select ANSI Color? [Y/N]";
    auto shows = [&](const std::string& tab, const std::string& text) {
        return Eventually(
            [&] { return PageText(ReadPage(browser, tab)).find(text) != std::string::npos; });
    };
    std::string first = browser.Open(shop.Url()), second = browser.Open(shop.Url());
    ASSERT_TRUE(shows(first, colourQuestion)) << shop.Describe();
    ASSERT_TRUE(shows(second, colourQuestion)) << shop.Describe();
    ASSERT_TRUE(Eventually([&] { return DoorsUnder(shop.Pid()).size() == 2; }))
        << DoorsUnder(shop.Pid()).size() << " doors\n"
        << shop.Describe();
    // Keys typed in one tab reach its call alone.
    browser.Keys(first, {"y"});
    ASSERT_TRUE(shows(first, "ENTER")) << PageText(ReadPage(browser, first));
    EXPECT_NE(PageText(ReadPage(browser, second)).find(colourQuestion), std::string::npos);
    EXPECT_EQ(PageText(ReadPage(browser, second)).find("ENTER"), std::string::npos);

    // Fourteen more calls from plain WebSockets in the first tab fill the sixteen lines.
    ASSERT_FALSE(browser.EvalTrue(first, R"JS((function () {
        window.held = [];
        for (let i = 0; i < 14; i++) {
          const s = new WebSocket(location.href.replace(/^http/, "ws"));
          s.binaryType = "arraybuffer";
          window.held.push(s);
        }
        return window.held.length !== 14; })())JS"));
    ASSERT_TRUE(Eventually([&] { return DoorsUnder(shop.Pid()).size() == 16; }, 60000))
        << DoorsUnder(shop.Pid()).size() << " doors\n"
        << shop.Describe();
    std::string busy = browser.Open(shop.Url());
    ASSERT_TRUE(shows(busy, "*** The call has ended. ***")) << shop.Describe();
    std::string busyText = PageText(ReadPage(browser, busy));
    EXPECT_NE(busyText.find("The shop is busy: all 16 lines are taken. Please call again later."),
              std::string::npos)
        << busyText;
    EXPECT_EQ(DoorsUnder(shop.Pid()).size(), 16u);

    // The second tab closes: its door sees the carrier drop and ends.
    std::set<pid_t> before = DoorsUnder(shop.Pid());
    browser.Close(second);
    // Its line is free once the last of its processes has gone: the door, the node and the
    // paced input.
    ASSERT_TRUE(Eventually([&] {
        return DoorsUnder(shop.Pid()).size() == 15 &&
               ProcessesNamed("vendrix-admin", shop.Pid()).size() == 30;
    })) << DoorsUnder(shop.Pid()).size()
        << " doors\n"
        << shop.Describe();
    // A line is free again for the next caller.
    std::string next = browser.Open(shop.Url());
    EXPECT_TRUE(shows(next, colourQuestion)) << PageText(ReadPage(browser, next));
}

// Each hold takes the next free slot, from whichever open of the slot file; with all held the
// next is busy; a slot file that cannot be made is no slot at all.
TEST(WebCall, SlotsAreTakenInTurnUntilAllAreHeld) {
    ScratchDir dir;
    EXPECT_EQ(PcHoldCallSlot(dir.File("calls"), 3), 0);
    EXPECT_EQ(PcHoldCallSlot(dir.File("calls"), 3), 1);
    EXPECT_EQ(PcHoldCallSlot(dir.File("calls"), 3), 2);
    EXPECT_EQ(PcHoldCallSlot(dir.File("calls"), 3), PcCallSlotsBusy);
    // A larger limit has room beyond the slots taken.
    EXPECT_EQ(PcHoldCallSlot(dir.File("calls"), 4), 3);
    EXPECT_EQ(PcHoldCallSlot(dir.File("missing/calls"), 3), PcCallSlotsUnavailable);
}

// The page's one call as a busy caller gets it: with the only slot held, the connection
// hears why and ends at once, without starting a door; on another path than the page's, or
// without one, there is no shop at all.
TEST(WebCall, WithEverySlotHeldTheCallerIsToldTheShopIsBusy) {
    ScratchDir dir;
    CopyDemo(dir);
    ASSERT_EQ(PcHoldCallSlot(dir.File("calls"), 1), 0);
    struct Case {
        std::map<std::string, std::string> Env;
        std::string Heard;
    };
    const Case cases[] = {
        {{{"PATH_INFO", "/"}, {"REMOTE_ADDR", "127.0.0.1"}},
         "\r\nThe shop is busy: all 1 lines are taken. Please call again later.\r\n"},
        {{{"PATH_INFO", "/orders"}, {"REMOTE_ADDR", "127.0.0.1"}},
         "\r\nThere is no shop here.\r\n"},
        {{{"REMOTE_ADDR", "127.0.0.1"}}, "\r\nThere is no shop here.\r\n"},
    };
    for (const Case& c : cases) {
        auto result = RunAdmin(
            dir.Path(),
            {"web", "--call", dir.File("calls"), "--max-calls", "1", dir.File("VENDRIX.CFG")},
            c.Env);
        EXPECT_EQ(result.Exit, 0) << result.Err;
        EXPECT_EQ(result.Out, c.Heard);
    }
}

// Command lines the web command refuses, each with its reason and exit code 2 (1 for a
// missing CONFIG file).
TEST(WebCommand, RefusesBadCommandLines) {
    ScratchDir dir;
    CopyDemo(dir);
    const std::string config = dir.File("VENDRIX.CFG");
    struct Case {
        std::vector<std::string> Args;
        int Exit;
        std::string Error;
    };
    const Case cases[] = {
        {{"web"}, 2, "give the shop's CONFIG"},
        {{"web", config, "--listen", "8080"}, 2, "--listen takes ADDR:PORT, not \"8080\""},
        {{"web", config, "--listen", "127.0.0.1:0"}, 2, "--listen takes ADDR:PORT"},
        {{"web", config, "--listen", "127.0.0.1:65536"}, 2, "--listen takes ADDR:PORT"},
        {{"web", config, "--listen", "::1:8080"}, 2, "--listen takes ADDR:PORT"},
        {{"web", config, "--max-calls", "0"}, 2, "--max-calls takes a number of 1 or more"},
        {{"web", config, "--max-calls", "x"}, 2, "--max-calls takes a number of 1 or more"},
        {{"web", config, "--max-calls"}, 2, "--max-calls needs a value"},
        {{"web", config, "--port", "1"}, 2, "unknown option \"--port\""},
        {{"web", config, config}, 2, "give one CONFIG"},
        {{"web", dir.File("NONE.CFG")}, 1, dir.File("NONE.CFG") + ": no such file"},
        {{"web", config, "--page", dir.Path()}, 1, "has no index.html"},
        {{"web", config, "--per-address", "0"}, 2, "--per-address takes a number of 1 or more"},
        {{"web", config, "--origin", "shop example"}, 2, "--origin takes a host name"},
        {{"web", config, "--origin", "a\x1b[2Jb"}, 2, "not \"a?[2Jb\""},
        {{"web", config, "--proxy", "proxy.example"},
         2,
         "--proxy takes the proxy's IP address, not \"proxy.example\""},
        {{"web", config, "--proxy", "10.0.0"}, 2, "--proxy takes the proxy's IP address"},
        // A directory of the page without its index.html would be listed to anyone.
        {{"web", config, "--page", dir.File("page")},
         1,
         dir.File("page/img") + " has no index.html (or lies too deep): its files would be listed"},
        {{"web", config, "--page", dir.File("deep")}, 1, dir.File("deep/1/2/3/4/5") + " has no"},
    };
    std::filesystem::create_directories(dir.File("tmp"));
    std::filesystem::create_directories(dir.File("page/img"));
    std::ofstream(dir.File("page/index.html")) << "<p>shop</p>";
    std::ofstream(dir.File("page/img/logo.png")) << "png";
    std::string deep = dir.File("deep");
    for (int level = 0; level <= 5; ++level) {
        std::filesystem::create_directories(deep);
        std::ofstream(deep + "/index.html") << "<p>shop</p>";
        deep += "/" + std::to_string(level + 1);
    }
    for (const Case& c : cases) {
        auto result = RunAdmin(dir.Path(), c.Args, {{"TMPDIR", dir.File("tmp")}});
        EXPECT_EQ(result.Exit, c.Exit) << c.Args.back() << "\n" << result.Err;
        EXPECT_NE(result.Err.find(c.Error), std::string::npos) << result.Err;
        EXPECT_EQ(result.Err.find('\x1b'), std::string::npos) << Escaped(result.Err);
    }
    // Nothing is left behind by a refused start.
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("tmp"))) << "a slot directory stayed";
}

// At a phone's, a small laptop's and a large screen's size the whole 80x25 terminal is inside
// the window, scaled to fill it (one side at least nine tenths), and a phone lays the page out
// at its own width.
TEST(WebPage, TheWholeTerminalFitsEachScreen) {
    SKIP_WITHOUT_BROWSER();
    ScratchDir dir;
    WebShop shop(dir, {"--per-address", "8"});
    ASSERT_TRUE(shop.Ready()) << shop.Describe();
    Browser browser;
    struct Size {
        int Width, Height;
    };
    const Size sizes[] = {{320, 568}, {360, 640}, {800, 600}, {1920, 1080}};
    for (const Size& size : sizes) {
        std::string name = std::to_string(size.Width) + "x" + std::to_string(size.Height);
        std::string tab = browser.Open(shop.Url(), size.Width, size.Height);
        ASSERT_TRUE(Eventually([&] {
            return PageText(ReadPage(browser, tab)).find("Select ANSI Color?") != std::string::npos;
        })) << name;
        std::string fits = browser.EvalString(tab, R"JS((function () {
          const t = window.vendrix.term, r = t.element.querySelector(".xterm-screen")
                                                .getBoundingClientRect();
          const w = window.innerWidth, h = window.innerHeight;
          const problems = [];
          if (w !== )JS" + std::to_string(size.Width) + R"JS() problems.push("layout width " + w);
          if (t.cols !== 80 || t.rows !== 25) problems.push(t.cols + "x" + t.rows);
          if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h)
            problems.push("screen at " + [r.left, r.top, r.right, r.bottom].join(",") +
                          " in " + w + "x" + h);
          if (r.width < 0.9 * w && r.height < 0.9 * (h - 40))
            problems.push("screen of " + r.width + "x" + r.height + " in " + w + "x" + h);
          return problems.join("; ");
        })())JS");
        EXPECT_EQ(fits, "") << name;
        browser.Screenshot(tab, ArtefactDir() + "/screen-" + name + ".png");
        browser.Close(tab);
    }
}

// During a call, leaving or reloading the page asks first; a call that has ended asks nothing
// and offers the next: a button, and Enter, call again.
TEST(WebPage, LeavingACallAsksFirstAndAnEndedCallOffersTheNext) {
    SKIP_WITHOUT_BROWSER();
    ScratchDir dir;
    WebShop shop(dir, {"--per-address", "1"});
    ASSERT_TRUE(shop.Ready()) << shop.Describe();
    Browser browser;
    const char* const asksFirst = R"JS((function () {
      const e = new Event("beforeunload", {cancelable: true});
      window.dispatchEvent(e);
      return e.defaultPrevented; })())JS";
    const char* const offersAgain = R"JS((function () {
      const b = document.getElementById("again");
      return !b.hidden && b.getBoundingClientRect().width > 0; })())JS";
    std::string calling = browser.Open(shop.Url());
    ASSERT_TRUE(Eventually([&] {
        return PageText(ReadPage(browser, calling)).find("Select ANSI Color?") != std::string::npos;
    }));
    EXPECT_TRUE(browser.EvalTrue(calling, asksFirst));
    EXPECT_FALSE(browser.EvalTrue(calling, offersAgain));

    // The second tab is busy: its call ends at once.
    std::string busy = browser.Open(shop.Url());
    ASSERT_TRUE(Eventually(
        [&] { return browser.EvalTrue(busy, "!!window.vendrix && window.vendrix.ended"); }));
    EXPECT_FALSE(browser.EvalTrue(busy, asksFirst));
    EXPECT_TRUE(browser.EvalTrue(busy, offersAgain));
    EXPECT_EQ(browser.EvalString(busy, "document.getElementById('status').textContent"),
              "The call has ended. Press Enter to call again.");

    // The line is free again; Enter in the ended page calls again, and the shop answers.
    browser.Close(calling);
    ASSERT_TRUE(Eventually([&] { return DoorsUnder(shop.Pid()).empty(); }));
    browser.Keys(busy, {"Enter"});
    EXPECT_TRUE(Eventually([&] {
        return !browser.EvalTrue(busy, "!window.vendrix || window.vendrix.ended") &&
               PageText(ReadPage(browser, busy)).find("Select ANSI Color?") != std::string::npos;
    })) << PageText(ReadPage(browser, busy));
}

// The screen reader mode of the terminal is a visible toggle; the browser remembers it for the
// next call.
TEST(WebPage, ScreenReaderModeIsAToggleTheBrowserRemembers) {
    SKIP_WITHOUT_BROWSER();
    ScratchDir dir;
    WebShop shop(dir);
    ASSERT_TRUE(shop.Ready()) << shop.Describe();
    Browser browser;
    std::string tab = browser.Open(shop.Url());
    auto shopShown = [&] {
        return Eventually([&] {
            return PageText(ReadPage(browser, tab)).find("Select ANSI Color?") != std::string::npos;
        });
    };
    const char* const mode = R"JS((function () {
      const t = window.vendrix && window.vendrix.term;
      return !!t && t.options.screenReaderMode === true &&
             document.getElementById("reader").checked &&
             !!document.querySelector(".xterm-accessibility"); })())JS";
    ASSERT_TRUE(shopShown());
    EXPECT_TRUE(browser.EvalTrue(tab, R"JS((function () {
      const r = document.getElementById("reader").getBoundingClientRect();
      return r.width > 0 && r.bottom <= window.innerHeight; })())JS"));
    EXPECT_FALSE(browser.EvalTrue(tab, mode));
    browser.EvalTrue(tab, "document.getElementById('reader').click(), true");
    EXPECT_TRUE(browser.EvalTrue(tab, mode));
    // The next call, a page of its own, starts in that mode.
    browser.EvalTrue(tab, "window.vendrix.ended = true, location.reload(), true");
    ASSERT_TRUE(shopShown());
    EXPECT_TRUE(Eventually([&] { return browser.EvalTrue(tab, mode); }, 5000));
}
