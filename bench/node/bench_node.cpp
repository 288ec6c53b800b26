// Benchmark of vendrix-admin node under many telnet callers at once, run by run_bench.sh:
//
//   bench_node ADMIN CONFIG ORDERS CALLERS ROUNDS SKU TEXT
//
// Serves the shop of CONFIG through socat on a free loopback port, one `ADMIN node` per
// connection, as the raw telnet recipe of docs/boards.md does. Each caller answers the node's
// telnet round with its USER, types TEXT at the keyword search prompt key by key (each key's
// echo timed), waits for "END Of Search!", fills in the order form (its name typed key by key,
// timed too), orders one SKU, leaves by the menus and waits for the connection to close.
// One caller alone ROUNDS times (the fastest taken), then CALLERS at once, all released
// together. Afterwards ORDERS (the table's order file, emptied first) must hold one whole entry
// per call, each with its caller's name, none mixed with another.
//
// Prints name=value pairs: one_seconds, callers, failed, wall_seconds, cores, limit_seconds
// (CALLERS one-caller times over the cores), entries, expected_entries, whole, echo_worst,
// echo_median (of the callers' worst echoes of the keys sent while any caller searched),
// echo_callers, search_phase_seconds, slowest_caller_seconds, and the processor time of one
// call alone (one_cpu_seconds: socat, node and door), of the CALLERS at once
// (serve_cpu_seconds) and of their clients here (client_cpu_seconds); one_search_seconds, the
// fastest lone call's search from its ENTER to "END Of Search!". A caller that does not
// see a prompt within its deadline is counted as failed, named on standard error, and never
// waited for longer; the exit status is then 1, as when the order file is not whole.
#include "door_harness.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Telnet bytes the caller's client sends and waits for.
const std::string NodeRoundEnd = "\xFF\xFB\x2A"; // WILL CHARSET
const std::string TelnetAnswers =
    "\xFF\xFB\x27"                          // WILL NEW-ENVIRON
    "\xFF\xFC\x18\xFF\xFC\x1F\xFF\xFE\x2A"; // WONT TTYPE, NAWS; DONT CHARSET
const std::string SendUser = std::string("\xFF\xFA\x27\x01\x00USER\xFF\xF0", 11);
std::string UserIs(const std::string& name) {
    return std::string("\xFF\xFA\x27\x00\x00USER\x01", 10) + name + "\xFF\xF0";
}

const char* const EndRule =
    "*---------------------------------- END ---------------------------------*\r\n";

// Each wait for a prompt gets this long; the search of the callers at once gets SearchWait.
constexpr double PromptWait = 30;
constexpr double SearchWait = 90;

struct Echo {
    double SentAt = 0;
    double Seconds = 0;
};

struct CallResult {
    bool Completed = false;
    std::string FailedAt; // the prompt waited for in vain, or what went wrong
    double Start = 0, End = 0;
    double SearchStart = 0, SearchEnd = 0;
    std::vector<Echo> Echoes;
};

// One caller's telnet connection: what came in since the last prompt, bounded however much the
// search shows.
class Caller {
  public:
    Caller(int port, double deadline) : deadline_(deadline) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        // A full backlog makes connect retry for minutes: it gets the prompt's deadline.
        timeval wait = {static_cast<time_t>(PromptWait), 0};
        if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Caller() {
        if (fd_ >= 0) close(fd_);
    }
    bool Connected() const { return fd_ >= 0; }

    // Waits for text after what was seen so far; false on the deadline or a closed line.
    bool Await(const std::string& text, double wait = PromptWait) {
        double until = std::min(deadline_, Now() + wait);
        for (;;) {
            std::size_t at = in_.find(text, seen_);
            if (at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            if (!Receive(until)) return false;
        }
    }
    bool At(const std::string& prompt, const std::string& keys, double wait = PromptWait) {
        return Await(prompt, wait) && Send(keys);
    }
    // Types one key and waits for it among the shown bytes (colour and cursor sequences and
    // telnet commands passed over); the time from the send to the echo.
    bool TypeTimed(char key, Echo& echo) {
        const std::size_t from = dropped_ + in_.size(); // kept whatever is dropped meanwhile
        echo.SentAt = Now();
        if (!Send(std::string(1, key))) return false;
        double until = std::min(deadline_, echo.SentAt + PromptWait);
        for (;;) {
            std::size_t at = ShownAt(from > dropped_ ? from - dropped_ : 0, key);
            if (at != std::string::npos) {
                echo.Seconds = Now() - echo.SentAt;
                seen_ = at + 1;
                return true;
            }
            if (!Receive(until)) return false;
        }
    }
    bool Send(const std::string& keys) {
        return send(fd_, keys.data(), keys.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(keys.size());
    }
    // Waits for the far end to close the line.
    bool AwaitHangUp() {
        double until = std::min(deadline_, Now() + PromptWait);
        while (Receive(until)) {
        }
        return closed_;
    }

  private:
    // Reads what is there within the deadline; false on the deadline or a closed line.
    bool Receive(double until) {
        double left = until - Now();
        if (left <= 0 || closed_) return false;
        pollfd p = {fd_, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) return true;
        if (ready <= 0) return Now() < until;
        char buffer[65536];
        ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got <= 0) {
            closed_ = true;
            return false;
        }
        std::size_t from = in_.size() > 3 ? in_.size() - 3 : 0;
        in_.append(buffer, static_cast<std::size_t>(got));
        AnswerCursorReports(from);
        // The search shows megabytes of progress: only the tail past the last prompt is kept.
        if (in_.size() > (1u << 20) && in_.size() - seen_ > 8192) {
            std::size_t drop = in_.size() - 8192;
            in_.erase(0, drop);
            dropped_ += drop;
            seen_ = seen_ > drop ? seen_ - drop : 0;
        }
        return true;
    }
    // The door finds the terminal's character set from where the cursor is after a probe: the
    // client answers as a code page 437 terminal at the screen's top left does (the two bytes of
    // a UTF-8 e acute taken as two characters).
    void AnswerCursorReports(std::size_t from) {
        for (std::size_t at = in_.find("\x1b[6n", from); at != std::string::npos;
             at = in_.find("\x1b[6n", at + 4)) {
            Send(reports_ % 2 ? "\x1b[1;3R" : "\x1b[1;1R");
            ++reports_;
        }
    }
    // Where key is shown at or after from, escape sequences and telnet commands passed over.
    std::size_t ShownAt(std::size_t from, char key) const {
        for (std::size_t i = from; i < in_.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(in_[i]);
            if (c == 0x1B && i + 1 < in_.size() && in_[i + 1] == '[') {
                i += 2;
                while (i < in_.size() && (in_[i] < 0x40 || in_[i] > 0x7E))
                    ++i;
            } else if (c == 0xFF && i + 1 < in_.size()) {
                unsigned char verb = static_cast<unsigned char>(in_[i + 1]);
                if (verb == 0xFA) {
                    std::size_t end = in_.find("\xFF\xF0", i + 2);
                    i = end == std::string::npos ? in_.size() : end + 1;
                } else {
                    i += verb >= 0xFB ? 2 : 1;
                }
            } else if (in_[i] == key) {
                return i;
            }
        }
        return std::string::npos;
    }

    int fd_ = -1;
    double deadline_;
    std::string in_;
    std::size_t seen_ = 0;
    std::size_t dropped_ = 0; // bytes of in_ dropped since the call began
    bool closed_ = false;
    int reports_ = 0;
};

struct Shopping {
    std::string Sku, Text;
};

// What the caller types into the order form after its name, each at its prompt.
const std::pair<const char*, const char*> FormAfterName[] = {
    {"]: ", "y"}, {"Street Address -> ", "1 Main St\r"},
    {"]: ", "y"}, {"City And State -> ", "Springfield IL\r"},
    {"]: ", "y"}, {"Zip Code -> ", "62704\r"},
    {"]: ", "y"}, {"Day Phone -> ", "2175551234"},
    {"]: ", "y"}, {"-> ", "010170"}, // date of birth
    {"]: ", "y"}, {"ENTER", "\r"},   // the form's pause
};

std::string CallerName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "Caller %03d", number);
    return name;
}

// One call from the telnet round to the hang-up; fails at the first prompt not seen in time.
CallResult Call(int port, int number, const Shopping& shop, double deadline) {
    CallResult r;
    r.Start = Now();
    Caller c(port, deadline);
    const std::string name = CallerName(number);
    auto fail = [&r](const std::string& where) {
        r.FailedAt = where;
        return r;
    };
    if (!c.Connected()) return fail("connect");
    if (!c.At(NodeRoundEnd, TelnetAnswers)) return fail("the node's telnet round");
    if (!c.At(SendUser, UserIs(name))) return fail("the request for USER");
    if (!c.At("Select ANSI Color? [Y/N] ", "n")) return fail("the colour question");
    if (!c.At(" SELECT: ", "a")) return fail("the main menu");
    if (!c.At("]: ", "b")) return fail("the database menu");
    if (!c.Await("(ENTER=Quit): ")) return fail("the keyword prompt");
    for (char key : shop.Text) {
        r.Echoes.emplace_back();
        if (!c.TypeTimed(key, r.Echoes.back())) return fail("the echo of a keyword key");
    }
    r.SearchStart = Now();
    if (!c.Send("\r")) return fail("the keyword's ENTER");
    if (!c.Await("END Of Search!", SearchWait)) return fail("END Of Search!");
    r.SearchEnd = Now();
    if (!c.At("ENTER", "\r")) return fail("the pause after the search");
    if (!c.At("]: ", "!")) return fail("the database menu after the search");
    if (!c.At("]: ", "y")) return fail("Ready To Place An Order");
    if (!c.Await("Your Full Name -> ")) return fail("the name field");
    for (char key : name) {
        // The digits are also in the colour sequences around each echo: only letters are timed.
        if (std::isalpha(static_cast<unsigned char>(key))) {
            r.Echoes.emplace_back();
            if (!c.TypeTimed(key, r.Echoes.back())) return fail("the echo of a name key");
        } else if (!c.Send(std::string(1, key))) {
            return fail("a name key");
        }
    }
    if (!c.Send("\r")) return fail("the name's ENTER");
    for (const auto& [prompt, keys] : FormAfterName)
        if (!c.At(prompt, keys)) return fail(prompt);
    if (!c.At("(ENTER=Abort): ", shop.Sku + "\r")) return fail("the SKU prompt");
    if (!c.At("? [Y/N]: ", "y")) return fail("the product shown");
    if (!c.At("How Many Would You Like To Order?: ", "1\r")) return fail("the quantity");
    if (!c.At("]: ", "y")) return fail("the quantity's question");
    if (!c.Await("Order Placed! Thank You!")) return fail("Order Placed! Thank You!");
    if (!c.At("ENTER", "\r")) return fail("the pause after the order");
    if (!c.At("]: ", "q")) return fail("the database menu after the order");
    if (!c.At(" SELECT: ", "q")) return fail("the main menu at the end");
    if (!c.AwaitHangUp()) return fail("the end of the call");
    r.End = Now();
    r.Completed = true;
    return r;
}

// socat listening on the port, one `ADMIN node CONFIG` per connection.
pid_t StartListener(int port, const std::string& admin, const std::string& config,
                    const std::string& nodes) {
    std::string listen =
        "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,backlog=512";
    std::string exec = "EXEC:" + admin + " node --nodes " + nodes + " " + config;
    pid_t pid = fork();
    if (pid == 0) {
        // The listener goes with this program however it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execlp("socat", "socat", listen.c_str(), exec.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Ends the listener once the last node under it has gone; the processor time (user and system)
// of socat and every node and door it served, which it has waited for.
double StopListener(pid_t listener) {
    const std::string children =
        "/proc/" + std::to_string(listener) + "/task/" + std::to_string(listener) + "/children";
    for (double until = Now() + 10; Now() < until;) {
        std::string left = ReadProcFile(children);
        if (left.find_first_not_of(" \n") == std::string::npos) break;
        usleep(10000);
    }
    kill(listener, SIGTERM);
    int status = 0;
    struct rusage usage = {};
    pid_t ended = 0;
    for (double until = Now() + 5; ended == 0 && Now() < until; usleep(10000))
        ended = wait4(listener, &status, WNOHANG, &usage);
    if (ended == 0) {
        kill(listener, SIGKILL);
        ended = wait4(listener, &status, 0, &usage);
    }
    if (ended != listener) return 0;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double OwnProcessorSeconds() {
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The order file's entries, each from "Order Taken" to its END rule; whole when every byte of
// the file is in one, no entry holds the start of another, and each caller's name is in
// exactly one entry (on its BBS name line and as the name typed into the form).
struct OrderCheck {
    std::size_t Entries = 0;
    bool Whole = true;
    std::string Problem;
};

OrderCheck CheckOrders(const std::string& path, const std::vector<int>& numbers,
                       const std::string& sku) {
    OrderCheck check;
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    const std::string orders = content.str();
    std::vector<int> found(numbers.empty() ? 0
                                           : *std::max_element(numbers.begin(), numbers.end()) + 1);
    auto broken = [&check](const std::string& why) {
        if (check.Whole) check.Problem = why;
        check.Whole = false;
    };
    const std::string start = "Order Taken : ";
    std::size_t at = 0;
    while (at < orders.size()) {
        if (orders.compare(at, start.size(), start) != 0) {
            broken("byte " + std::to_string(at) +
                   " starts no entry: " + Escaped(orders.substr(at, 80)));
            break;
        }
        std::size_t end = orders.find(EndRule, at);
        if (end == std::string::npos) {
            broken("the entry at byte " + std::to_string(at) + " has no END rule");
            break;
        }
        end += std::strlen(EndRule);
        const std::string entry = orders.substr(at, end - at);
        ++check.Entries;
        if (entry.find(start, 1) != std::string::npos)
            broken("the entry at byte " + std::to_string(at) + " holds the start of another");
        const std::string skuLine = std::string("SKU_NUMBER\0 --- ", 16) + sku + "\r\n";
        if (entry.find(skuLine) == std::string::npos)
            broken("the entry at byte " + std::to_string(at) + " has not the SKU ordered");
        const std::string bbsName = "BBS Users Name .... : Caller ";
        std::size_t named = entry.find(bbsName);
        int number =
            named == std::string::npos ? -1 : std::atoi(entry.c_str() + named + bbsName.size());
        std::string typed = "YOUR FULL NAME - " + CallerName(number) + "\r\n";
        std::transform(typed.begin(), typed.end(), typed.begin(), ::toupper);
        if (number < 0 || number >= static_cast<int>(found.size()) ||
            entry.find(typed) == std::string::npos)
            broken("the entry at byte " + std::to_string(at) +
                   " has not its caller's names: " + Escaped(entry.substr(0, 120)));
        else
            ++found[static_cast<std::size_t>(number)];
        at = end;
    }
    for (int n : numbers)
        if (n < static_cast<int>(found.size()) && found[static_cast<std::size_t>(n)] != 1)
            broken(CallerName(n) + " is in " + std::to_string(found[static_cast<std::size_t>(n)]) +
                   " entries");
    return check;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void ReportFailure(const CallResult& r, int number) {
    if (!r.Completed)
        std::fprintf(stderr, "bench_node: %s failed at %s\n", CallerName(number).c_str(),
                     r.FailedAt.c_str());
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: bench_node ADMIN CONFIG ORDERS CALLERS ROUNDS SKU TEXT\n");
        return 2;
    }
    const std::string admin = argv[1], config = argv[2], orders = argv[3];
    const int callers = std::atoi(argv[4]), rounds = std::atoi(argv[5]);
    const Shopping shop{argv[6], argv[7]};
    // socat splits its EXEC address at spaces, commas and colons.
    for (const std::string& path : {admin, config})
        if (path.find_first_of(" ,:") != std::string::npos) {
            std::fprintf(stderr, "bench_node: %s: a path without spaces, commas or colons\n",
                         path.c_str());
            return 2;
        }
    if (callers < 1 || rounds < 1) return 2;
    std::string nodes = config.substr(0, config.rfind('/')) + "/nodes";
    std::system(("mkdir -p '" + nodes + "'").c_str());
    std::remove(orders.c_str());

    // The whole run is bounded: every caller gives up by this time.
    const double deadline = Now() + 100;
    // Each series has a listener of its own, so that the processor time of its nodes is its own.
    int port = 0;
    auto listen = [&]() -> pid_t {
        port = FreeLoopbackPort();
        pid_t listener = StartListener(port, admin, config, nodes);
        if (listener > 0 && LoopbackListening(port)) return listener;
        std::fprintf(stderr, "bench_node: socat does not listen on port %d\n", port);
        if (listener > 0) StopListener(listener);
        return -1;
    };

    pid_t listener = listen();
    if (listener < 0) return 1;
    std::vector<int> numbers;
    double one = 0, oneSearch = 0;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        const int number = 1000 + round;
        CallResult r = Call(port, number, shop, deadline);
        ReportFailure(r, number);
        numbers.push_back(number);
        if (!r.Completed) {
            ++failed;
            continue;
        }
        double seconds = r.End - r.Start;
        if (one == 0 || seconds < one) {
            one = seconds;
            oneSearch = r.SearchEnd - r.SearchStart;
        }
    }
    const double oneProcessor = StopListener(listener) / rounds;

    listener = listen();
    if (listener < 0) return 1;
    // Every caller's thread is made first and waits for one signal, so that all start at once.
    std::vector<CallResult> results(static_cast<std::size_t>(callers));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            results[static_cast<std::size_t>(i)] = Call(port, i + 1, shop, deadline);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double clientBefore = OwnProcessorSeconds();
    const double start = Now();
    go = true;
    for (std::thread& t : threads)
        t.join();
    const double wall = Now() - start;
    const double clientProcessor = OwnProcessorSeconds() - clientBefore;
    double searchStart = 0, searchEnd = 0, slowest = 0;
    for (int i = 0; i < callers; ++i) {
        const CallResult& r = results[static_cast<std::size_t>(i)];
        numbers.push_back(i + 1);
        ReportFailure(r, i + 1);
        if (!r.Completed) {
            ++failed;
            continue;
        }
        slowest = std::max(slowest, r.End - r.Start);
        if (r.SearchStart > 0 && (searchStart == 0 || r.SearchStart < searchStart))
            searchStart = r.SearchStart;
        searchEnd = std::max(searchEnd, r.SearchEnd);
    }
    const double serveProcessor = StopListener(listener);

    // The echoes of keys sent while any caller's search ran: each caller's worst.
    std::vector<double> worst;
    for (const CallResult& r : results) {
        double w = -1;
        for (const Echo& e : r.Echoes)
            if (e.SentAt >= searchStart && e.SentAt <= searchEnd) w = std::max(w, e.Seconds);
        if (w >= 0) worst.push_back(w);
    }
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    OrderCheck check = CheckOrders(orders, numbers, shop.Sku);
    if (!check.Whole) std::fprintf(stderr, "bench_node: order file: %s\n", check.Problem.c_str());
    std::printf("one_seconds=%.4f callers=%d failed=%d wall_seconds=%.4f cores=%ld "
                "limit_seconds=%.4f entries=%zu expected_entries=%zu whole=%s echo_worst=%.4f "
                "echo_median=%.4f echo_callers=%zu search_phase_seconds=%.4f "
                "slowest_caller_seconds=%.4f one_cpu_seconds=%.4f serve_cpu_seconds=%.4f "
                "client_cpu_seconds=%.4f one_search_seconds=%.4f\n",
                one, callers, failed, wall, cores, one * callers / static_cast<double>(cores),
                check.Entries, numbers.size(),
                check.Whole && check.Entries == numbers.size() ? "yes" : "no",
                worst.empty() ? 0 : *std::max_element(worst.begin(), worst.end()), Median(worst),
                worst.size(), searchEnd - searchStart, slowest, oneProcessor, serveProcessor,
                clientProcessor, oneSearch);
    return failed == 0 && check.Whole && check.Entries == numbers.size() ? 0 : 1;
}
