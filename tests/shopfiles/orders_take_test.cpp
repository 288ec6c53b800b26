// vendrix-admin orders --take and --follow: refusals that leave every file as it was, the
// archive's exact bytes, a lock held by a sysop's script waited for, --follow stopped by a
// signal or a closed pipe, and twenty real doors ordering into one file while --take runs
// again and again and --follow watches: every entry ends up once, whole, in the archive or
// the file, and --follow shows each once.
#include "../admin/admin_run.h"
#include "../e2e/order_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

using namespace order_e2e;
using namespace admin_test;

namespace {
// Runs the built vendrix-admin on order files in scratch directories and compares every file
// involved before and after. RunAdmin serves commands that end by themselves; --follow goes
// through StartAdmin, which leaves it running with its output in a file that the tests poll, until
// a signal ends it and ExitWithin collects the exit code. Writers on the test's side take the same
// fcntl lock on the order file that the doors take. The last test brings it all together: a thread
// repeats --take while the main thread drives the doors, and the archive, the order file and the
// followed output are compared once everything has stopped.
const std::string Entry = CallerBlock + Lines({"YOUR NAME - PAT", "*:ABORTED By User!", End});

// vendrix-admin started in dir with standard output to the file out there, not waited for.
pid_t StartAdmin(const ScratchDir& dir, const std::vector<std::string>& args,
                 const std::string& out) {
    // The child sets up its files and directory itself, so the test's own directory and output
    // stay as they are. It leaves by _exit, which skips the exit handlers and buffered output
    // copied from the test program. Codes 126 (setup failed) and 127 (program not started) stand
    // apart from the 0, 1 and 2 that the tests expect of vendrix-admin.
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int fd = open(dir.File(out).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || fd < 0 || chdir(dir.Path().c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(fd, 1);
        // execv wants pointers to writable characters, so they point into this copy, which must
        // live until the call.
        std::vector<std::string> copy = args;
        std::vector<char*> argv{const_cast<char*>(VENDRIX_ADMIN_PATH)};
        for (std::string& arg : copy)
            argv.push_back(arg.data());
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(VENDRIX_ADMIN_PATH, argv.data());
        _exit(127);
    }
    return child;
}

// The exit code of a child within ms, or -1 (the child killed) when it does not end by then.
int ExitWithin(pid_t child, int ms) {
    // Counts only the sleeps, so the real wait can run a little over ms.
    for (int waited = 0; waited < ms; waited += 10) {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs. A child ended by a signal
        // gives 128 plus its number, as a shell would, so SIGTERM (15) gives 143 and cannot be
        // taken for a clean exit 0.
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The killed child is still waited for, so that it does not stay behind as a zombie.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

// Appends bytes in one write, as a door does, under the doors' lock.
void ExpectAppendedLocked(const ScratchDir& dir, const std::string& name,
                          const std::string& bytes) {
    int fd = open(dir.File(name).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    // The zeroed start and length cover the whole file, including bytes added past its present
    // end.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_SETLKW waits for the lock, so this can block while a take holds the file.
    ASSERT_EQ(fcntl(fd, F_SETLKW, &lock), 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the file gives up the lock; there is no separate unlock.
    close(fd);
}

// Appends an entry, as a door would, until --follow (started just before) shows one in the
// file out, which it does from its first look at the file on; how many were appended.
int AppendUntilShown(const ScratchDir& dir, const std::string& out) {
    // An entry that lands before the first look counts as already there and is not shown, so one
    // append may not be enough. Each try waits up to a second, with five tries at most. A return
    // of 2 means that one or two entries may have been shown. If none ever is, nothing fails here
    // and the caller's checks on the output must catch it.
    int appended = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // its start, most times
    while (dir.Read(out).empty() && appended < 5) {
        ExpectAppendedLocked(dir, "SHOP.ORD", Entry);
        ++appended;
        for (int i = 0; i < 100 && dir.Read(out).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return appended;
}

// One command that must be refused: Make lays out the files, Args follow the word orders, and Exit
// is 1 when the files stand in the way and 2 when the command line is wrong.
struct TakeRefusal {
    const char* Name;
    std::function<void(const ScratchDir&)> Make;
    std::vector<std::string> Args;
    int Exit;
    std::string Err; // exact, or its first line for a bad command line
    // Set for rows that rely on a file mode, since root may write to a read-only file.
    bool NotAsRoot = false;
};

TEST(OrdersTake, RefusalsLeaveEveryFileAsItWas) {
    auto shop = [](const ScratchDir& d) { d.Write("SHOP.ORD", Entry + Entry); };
    const TakeRefusal cases[] = {
        {"no order file",
         [](const ScratchDir&) {},
         {"--take", "NONE.ORD", "--to", "A.ORD"},
         1,
         "vendrix-admin: cannot open NONE.ORD\n"},
        {"a CSV table in its place",
         [](const ScratchDir& d) { d.Write("SHOP.ORD", "SKU,PRICE\r\nA1,9.95\r\n"); },
         {"--take", "SHOP.ORD", "--to", "A.ORD"},
         1,
         "vendrix-admin: SHOP.ORD is not an order file; nothing was taken\n"},
        {"the archive is the order file by another spelling",
         shop,
         {"--take", "SHOP.ORD", "--to", "shop.ord"},
         1,
         "vendrix-admin: shop.ord is the order file itself; nothing was taken\n"},
        {"the archive in a missing directory",
         shop,
         {"--take", "SHOP.ORD", "--to", "gone/A.ORD"},
         1,
         "vendrix-admin: cannot open gone/A.ORD; nothing was taken\n"},
        {"an archive that cannot be written",
         [&](const ScratchDir& d) {
             shop(d);
             // The archive gets some content, so that a refusal which emptied it would show.
             d.Write("A.ORD", "kept\r\n", 0444);
         },
         {"--take", "SHOP.ORD", "--to", "A.ORD"},
         1,
         "vendrix-admin: cannot open A.ORD; nothing was taken\n",
         true},
        {"a read-only order file",
         [](const ScratchDir& d) { d.Write("SHOP.ORD", Entry, 0444); },
         {"--take", "SHOP.ORD", "--to", "A.ORD"},
         1,
         "vendrix-admin: cannot open SHOP.ORD\n",
         true},
        {"no archive named",
         shop,
         {"--take", "SHOP.ORD"},
         2,
         "vendrix-admin: --take needs --to ARCHIVE\n"},
        {"an archive without --take",
         shop,
         {"SHOP.ORD", "--to", "A.ORD"},
         2,
         "vendrix-admin: --to goes with --take\n"},
        {"--take with --csv",
         shop,
         {"--take", "SHOP.ORD", "--to", "A.ORD", "--csv"},
         2,
         "vendrix-admin: --take takes no --csv, --json or --since\n"},
        {"--take with --follow",
         shop,
         {"--take", "--follow", "SHOP.ORD", "--to", "A.ORD"},
         2,
         "vendrix-admin: --take or --follow, not both\n"},
        {"--follow with --since",
         shop,
         {"--follow", "SHOP.ORD", "--since", "2024-01-01"},
         2,
         "vendrix-admin: --follow takes no --csv or --since\n"},
    };
    // As root, the rows on file modes run as nobody, owner of the files.
    const int nobody = 65534;
    std::string skipped;
    for (const TakeRefusal& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        c.Make(dir);
        // Only the rows on file modes change user, and only when the tests run as root; other
        // users are already held by the modes.
        const bool asNobody = c.NotAsRoot && geteuid() == 0;
        if (asNobody) {
            // The other user must be able to enter the directory and make files in it, so that the
            // mode of the file is the only thing in the way.
            chmod(dir.Path().c_str(), 0777);
            for (const auto& file : std::filesystem::directory_iterator(dir.Path()))
                if (chown(file.path().c_str(), nobody, nobody) != 0) ADD_FAILURE() << file.path();
        }
        const std::string order = dir.Read("SHOP.ORD"), archive = dir.Read("A.ORD");
        // Kept apart from the content, so that an archive newly made but left empty by a refused
        // take counts as a change.
        const bool archiveThere = dir.Exists("A.ORD");
        std::vector<std::string> args = {"orders"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        AdminResult got = RunAdmin(dir.Path(), args, {}, asNobody ? nobody : -1);
        // Here 126 is taken to mean that the program could not be run as the other user, so the
        // row is noted as skipped and not as failed.
        if (asNobody && got.Exit == 126) {
            skipped += std::string(skipped.empty() ? "" : "; ") + c.Name;
            continue;
        }
        EXPECT_EQ(got.Exit, c.Exit);
        EXPECT_EQ(got.Out, "");
        // For exit 2 only the first line is compared, as more text may follow it. An error text
        // with no line end gives npos + 1, which is 0, and so an empty string that matches no
        // expected line.
        EXPECT_EQ(c.Exit == 2 ? got.Err.substr(0, got.Err.find('\n') + 1) : got.Err, c.Err);
        EXPECT_EQ(dir.Read("SHOP.ORD"), order);
        EXPECT_EQ(dir.Exists("A.ORD"), archiveThere);
        EXPECT_EQ(dir.Read("A.ORD"), archive);
    }
    if (!skipped.empty()) GTEST_SKIP() << "root cannot run them as nobody here: " << skipped;
}

// Each case gives the order file and archive before the take, then the archive and message after
// it. The archive must be its old bytes followed by the entries.
TEST(OrdersTake, AppendsEveryByteToTheArchiveThenEmptiesTheFile) {
    struct Case {
        const char* Name;
        std::string Order, Archive, Expected, Out;
    };
    // In the Ctrl-Z case the 0x1A is dropped and the missing CR LF put back, so the next take
    // starts on a new line. Lines that end in LF are copied as they are, not turned into CR LF. An
    // empty order file is no error: zero entries are taken and the archive stays the same.
    const Case cases[] = {
        {"a new archive", Entry + Entry, "", Entry + Entry,
         "2 entries taken from SHOP.ORD to A.ORD\n"},
        {"an archive of earlier days", Entry, Entry + Entry, Entry + Entry + Entry,
         "1 entry taken from SHOP.ORD to A.ORD\n"},
        {"an editor's Ctrl-Z and no last line end",
         Entry + Entry.substr(0, Entry.size() - 2) + "\x1A", Entry, Entry + Entry + Entry,
         "2 entries taken from SHOP.ORD to A.ORD\n"},
        {"lines of an editor on Linux", "Order Taken : x\nYOUR NAME - PAT\n", "",
         "Order Taken : x\nYOUR NAME - PAT\n", "1 entry taken from SHOP.ORD to A.ORD\n"},
        {"an empty order file", "", Entry, Entry, "0 entries taken from SHOP.ORD to A.ORD\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchDir dir;
        dir.Write("SHOP.ORD", c.Order);
        // With no earlier content the file is not made at all, so the take has to create the
        // archive.
        if (!c.Archive.empty()) dir.Write("A.ORD", c.Archive);
        AdminResult got = RunAdmin(dir.Path(), {"orders", "--take", "SHOP.ORD", "--to", "A.ORD"});
        EXPECT_EQ(got.Exit, 0) << got.Err;
        EXPECT_EQ(got.Out, c.Out);
        EXPECT_EQ(got.Err, "");
        EXPECT_EQ(Escaped(dir.Read("A.ORD")), Escaped(c.Expected));
        // The order file is emptied, not removed, so it must still exist with no bytes in it.
        EXPECT_TRUE(dir.Exists("SHOP.ORD"));
        EXPECT_EQ(dir.Read("SHOP.ORD"), "");
    }
}

TEST(OrdersTake, AnArchiveThatFillsTheDiskIsCutBackAndTheFileKept) {
    ScratchDir dir;
    // With 3000 bytes already there, a limit of 4096 leaves room for 1096 more, so the write
    // breaks off among the new entries.
    const std::string earlier(3000, 'x');
    dir.Write("A.ORD", earlier);
    std::string order;
    for (int i = 0; i < 20; ++i)
        order += Entry;
    dir.Write("SHOP.ORD", order);
    // The file-size limit (4 KB) stands in for a full disk: the write gets part of the way.
    dir.Write("take.sh",
              "ulimit -f 4\n'" + std::string(VENDRIX_ADMIN_PATH) +
                  "' orders --take SHOP.ORD --to A.ORD > out 2> err\necho $? > status\n");
    ASSERT_EQ(std::system(("cd '" + dir.Path() + "' && /bin/bash take.sh").c_str()), 0);
    EXPECT_EQ(dir.Read("status"), "1\n");
    EXPECT_EQ(dir.Read("out"), "");
    EXPECT_EQ(dir.Read("err"),
              "vendrix-admin: cannot write A.ORD (DOS error 101); nothing was taken\n");
    // The archive must be back to its exact old length. Since the order file keeps its entries,
    // part of them left here would be in the archive twice after the next take.
    EXPECT_EQ(dir.Read("A.ORD"), earlier);
    EXPECT_EQ(dir.Read("SHOP.ORD"), order);
}

TEST(OrdersTake, WaitsWhileASysopsScriptHoldsTheLock) {
    ScratchDir dir;
    dir.Write("SHOP.ORD", Entry);
    // The script takes the doors' lock, says so, holds it a second and appends an entry.
    dir.Write("hold.py", "import fcntl, os, sys, time\n"
                         "f = open('SHOP.ORD', 'ab')\n"
                         "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                         "open('held', 'w').close()\n"
                         "time.sleep(1)\n"
                         "f.write(open('entry', 'rb').read()); f.flush(); os.fsync(f.fileno())\n");
    dir.Write("entry", Entry);
    // exec replaces the shell with Python, so the process waited for below is the script itself.
    std::string command = "cd '" + dir.Path() + "' && exec /usr/bin/python3 hold.py";
    pid_t script = fork();
    if (script == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Gives the script up to 5 seconds to start; a take run before it has the lock would prove
    // nothing.
    for (int i = 0; i < 500 && !dir.Exists("held"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(dir.Exists("held"));
    auto start = std::chrono::steady_clock::now();
    AdminResult got = RunAdmin(dir.Path(), {"orders", "--take", "SHOP.ORD", "--to", "A.ORD"});
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_EQ(ExitWithin(script, 5000), 0);
    EXPECT_EQ(got.Exit, 0) << got.Err;
    // The second entry was written at the end of the wait, so a count of two shows that the take
    // read the file after getting the lock, not before.
    EXPECT_EQ(got.Out, "2 entries taken from SHOP.ORD to A.ORD\n");
    // The script sleeps a full second, but the clock starts only after held was seen, so half a
    // second leaves room for that delay.
    EXPECT_GE(ms, 500); // it waited for the script's lock
    EXPECT_EQ(dir.Read("A.ORD"), Entry + Entry);
    EXPECT_EQ(dir.Read("SHOP.ORD"), "");
}

TEST(OrdersFollow, EndsCleanlyOnEachStopSignal) {
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signo));
        ScratchDir dir;
        dir.Write("SHOP.ORD", Entry); // there before: not shown
        pid_t follow = StartAdmin(dir, {"orders", "--follow", "--json", "SHOP.ORD"}, "out");
        int appended = AppendUntilShown(dir, "out");
        // Sent only after an entry was shown or the tries ran out, so in the normal course the
        // program is already watching and not still starting up.
        kill(follow, signo);
        // The default action of each of these signals would end the process and give 128 plus the
        // signal number; 0 shows that it stopped by itself.
        EXPECT_EQ(ExitWithin(follow, 3000), 0);
        std::string out = dir.Read("out");
        EXPECT_GE(Count(out, "\n"), 1) << out;
        // Each entry is one line of output, so there can be no more lines than appended entries;
        // there may be fewer, as the first ones can come before the first look.
        EXPECT_LE(Count(out, "\n"), appended) << out;
        // The entry there before is not shown; the first shown is a later one.
        EXPECT_EQ(out.rfind("{\"entry\": 1,", 0), std::string::npos) << out;
        // With --follow the JSON is one object per line, with no opening bracket of an array
        // before the first.
        EXPECT_EQ(out.rfind("{\"entry\": ", 0), 0u) << out;
    }
}

TEST(OrdersFollow, SeesAFileEmptiedAndFilledAgainBetweenTwoLooks) {
    ScratchDir dir;
    dir.Write("SHOP.ORD", "");
    pid_t follow = StartAdmin(dir, {"orders", "--follow", "--json", "SHOP.ORD"}, "out");
    AppendUntilShown(dir, "out");
    // What was shown before the refill; cutting off this much later leaves only the output that
    // came after it.
    const std::string shown = dir.Read("out");
    // In one locked step, as a take and a door's next entries can leave it between two looks:
    // the file emptied and filled again, longer than before.
    const std::string later = CallerBlock + Lines({"YOUR NAME - A LATER CALLER WITH A LONGER NAME",
                                                   "*:ABORTED By User!", End});
    std::string refill;
    // The new content must be longer than the old, or a shorter file would give the change away by
    // its size alone. One later entry is longer than one Entry, so a single copy does when one
    // entry was appended.
    while (refill.size() <= dir.Read("SHOP.ORD").size())
        refill += later;
    {
        // Opened without O_TRUNC, which would empty the file before the lock is held.
        int fd = open(dir.File("SHOP.ORD").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(fd, F_SETLKW, &lock), 0);
        // Emptying and refilling happen under one lock, so a reader that takes the lock sees the
        // old file or the full new one, never the empty state between.
        ASSERT_EQ(ftruncate(fd, 0), 0);
        ASSERT_EQ(pwrite(fd, refill.data(), refill.size(), 0), static_cast<ssize_t>(refill.size()));
        close(fd);
    }
    // Each entry has one end rule, so counting the rules gives the number of entries and of lines
    // to expect.
    const std::size_t refilled = static_cast<std::size_t>(Count(refill, End));
    // Waits up to 3 seconds for all new lines; a timeout is not reported here but fails the counts
    // below.
    for (int i = 0; i < 300 && Count(dir.Read("out"), "\n") < Count(shown, "\n") + int(refilled);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(follow, SIGTERM);
    EXPECT_EQ(ExitWithin(follow, 3000), 0);
    std::string out = dir.Read("out").substr(shown.size());
    EXPECT_EQ(Count(out, "\n"), static_cast<int>(refilled)) << out;
    // The longer name is only in the new entries, so this count shows that each new line is a
    // refilled entry and not an old one shown again.
    EXPECT_EQ(Count(out, "A LATER CALLER WITH A LONGER NAME"), static_cast<int>(refilled)) << out;
    EXPECT_EQ(out.rfind("{\"entry\": 1,", 0), 0u) << out; // numbered from the file's start
}

TEST(OrdersFollow, EndsWhenItsPipeIsClosed) {
    ScratchDir dir;
    dir.Write("SHOP.ORD", "");
    // head ends after one line and so closes the pipe. PIPESTATUS[0] is the exit code of
    // vendrix-admin, where $? would be that of head; it is a feature of bash, hence /bin/bash
    // below.
    std::string command = "cd '" + dir.Path() + "' && '" + VENDRIX_ADMIN_PATH +
                          "' orders --follow --json SHOP.ORD | head -1 > first; echo "
                          "\"${PIPESTATUS[0]}\" > status";
    pid_t shell = fork();
    if (shell == 0) {
        execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    AppendUntilShown(dir, "first");
    // No entry comes after it: follow must notice the closed pipe without another to write.
    EXPECT_EQ(ExitWithin(shell, 5000), 0);
    // A program killed for writing to a closed pipe would leave 141 here, 128 plus SIGPIPE (13).
    EXPECT_EQ(dir.Read("status"), "0\n");
    EXPECT_EQ(Count(dir.Read("first"), "\"outcome\": \"aborted\""), 1) << dir.Read("first");
}

// ---------------------------------------------------------------------------------------------
// Twenty doors

constexpr int Nodes = 20;
// Each order's quantity is 100 times the dialogue plus the node, so node 7 orders 107 and then
// 207. The 40 quantities stay distinct as long as there are fewer than 100 nodes, and the checks
// at the end rely on that.
constexpr int DialoguesPerNode = 2;

// The pieces of an order file cut after each end rule; rest: what follows the last.
std::vector<std::string> Pieces(const std::string& ord, std::string& rest) {
    // An entry without its end rule runs on into the next piece, and one at the very end lands in
    // rest. Either way a torn or mixed entry shows up in the comparison instead of being dropped.
    std::vector<std::string> pieces;
    const std::string endLine = End + "\r\n";
    std::size_t start = 0;
    for (std::size_t at = ord.find(endLine); at != std::string::npos;
         at = ord.find(endLine, start)) {
        pieces.push_back(ord.substr(start, at + endLine.size() - start));
        start = at + endLine.size();
    }
    rest = ord.substr(start);
    return pieces;
}

TEST(OrdersTake, TwentyDoorsOrderWhileTakeRunsAndFollowWatches) {
    ScratchDir shop;
    shop.Write("SHOP.DBF", ReadFixture("SHOP.DBF"));
    shop.Write("SHOP.CTL", "!\r\n20\r\nYOUR NAME\r\n");
    // Made empty before follow starts, so that every order placed later is new to it.
    shop.Write("SHOP.ord", "");
    pid_t follow = StartAdmin(shop, {"orders", "--follow", "--json", "SHOP.ord"}, "followed");
    std::vector<std::unique_ptr<OrderCall>> calls;
    for (int n = 1; n <= Nodes; ++n)
        calls.push_back(std::make_unique<OrderCall>(&shop, CallOptions{}));
    // ExpectAllStep asks for the keys of each node by its number; this wraps keys that are the
    // same for all of them.
    auto same = [](const std::string& k) { return [k](int) { return k; }; };

    // --take again and again, from the first key to the last entry.
    std::atomic<bool> stop{false};
    // Written by the taker thread and read by this one while both run, so they have to be atomic.
    std::atomic<int> takes{0}, failedTakes{0}, fruitfulTakes{0};
    std::thread taker([&] {
        while (!stop) {
            AdminResult got =
                RunAdmin(shop.Path(), {"orders", "--take", "SHOP.ord", "--to", "ARCHIVE.ORD"});
            ++takes;
            if (got.Exit != 0) ++failedTakes;
            // Looks only at the start of the text, so "20 entries" is not mistaken for "0
            // entries".
            if (got.Out.rfind("0 entries", 0) != 0) ++fruitfulTakes;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    // Once a step fails, the && chains skip the remaining ones, but the test still goes on to stop
    // the thread and follow.
    bool ok = true;
    for (auto& c : calls)
        ok = ok && c->Wait("Select ANSI Color? [Y/N] ", 0, 20000);
    ok = ok && ExpectAllStep(calls, same("n"), " SELECT: ", 20000) &&
         ExpectAllStep(calls, same("A"), "]: ", 20000);
    for (int d = 1; ok && d <= DialoguesPerNode; ++d) {
        ok = ok && ExpectAllStep(calls, same("!"), Confirm, 20000);
        // The name is given in the first dialogue only; the second goes straight on to the order.
        if (d == 1)
            ok =
                ok && ExpectAllStep(calls, same("y"), std::string(20, '_'), 20000) &&
                ExpectAllStep(
                    calls, [](int n) { return "node" + std::to_string(n) + "\r"; }, Confirm, 20000);
        ok =
            ok && ExpectAllStep(calls, same("y"), "(ENTER=Abort): ", 20000) &&
            ExpectAllStep(calls, same("b-77\r"), "? [Y/N]: ", 20000) &&
            ExpectAllStep(calls, same("y"), "Order?: ", 20000) &&
            ExpectAllStep(
                calls, [d](int n) { return std::to_string(100 * d + n) + "\r"; }, Confirm, 20000) &&
            ExpectAllStep(calls, same("y"), "ENTER", 20000) &&
            ExpectAllStep(calls, same("\r"), "$,Q", 20000);
        // The round's entries taken out while every node is still in its call.
        for (int i = 0; i < 1000 && fruitfulTakes < d; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // At least d takes must have found entries by the end of round d, so the file was really
        // emptied between the rounds while the doors were still in their calls.
        EXPECT_GE(fruitfulTakes.load(), d);
    }
    // One more take after the last entry lands, and follow given time to see it.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    stop = true;
    // The thread uses shop and the counters by reference, so it must end before they go and before
    // the files are compared.
    taker.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(follow, SIGTERM);
    EXPECT_EQ(ExitWithin(follow, 3000), 0);
    // Checked only now, because an ASSERT leaves the function at once, and a std::thread destroyed
    // without a join ends the whole test program.
    ASSERT_TRUE(ok);
    EXPECT_EQ(failedTakes.load(), 0);

    const std::string upperPath = [&] {
        std::string s = shop.File("SHOP");
        // Only a to z are changed, by the fixed distance of 32 in ASCII, so the result does not
        // depend on the locale.
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return s;
    }();
    std::vector<std::string> expected;
    for (int n = 1; n <= Nodes; ++n)
        for (int d = 1; d <= DialoguesPerNode; ++d)
            expected.push_back(ExpectedNodeEntry(upperPath, n, 100 * d + n));
    // The nodes finish in no fixed order, so both sides are sorted before they are compared.
    std::sort(expected.begin(), expected.end());

    // Archive and file together: each entry once, whole, nothing between them.
    std::string restArchive, restFile;
    std::vector<std::string> got = Pieces(shop.Read("ARCHIVE.ORD"), restArchive);
    std::vector<std::string> left = Pieces(shop.Read("SHOP.ord"), restFile);
    // An entry may be in the archive or still in the order file; joining the two lists makes one
    // that is in both show up as a duplicate.
    got.insert(got.end(), left.begin(), left.end());
    EXPECT_EQ(restArchive, "");
    EXPECT_EQ(restFile, "");
    std::sort(got.begin(), got.end());
    // Stops on a difference in size, since the loop below uses the same index for both lists.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(Escaped(got[i]), Escaped(expected[i]));

    // Follow showed each order once, across every take.
    std::string lines = shop.Read("followed");
    shop.Write("followed.json", lines);
    std::string quantities = "[";
    for (int d = 1; d <= DialoguesPerNode; ++d)
        for (int n = 1; n <= Nodes; ++n)
            quantities += std::to_string(100 * d + n) + ", ";
    quantities += "]";
    // Each line must parse as JSON on its own. The sorted quantities must equal the full list of
    // 40, so an order shown twice fails just as one never shown does.
    EXPECT_EQ(RunPython(shop.Path(), "import json\n"
                                     "e = [json.loads(l) for l in open('followed.json')]\n"
                                     "q = sorted(x['amounts']['quantity'] for x in e)\n"
                                     "assert q == sorted(" +
                                         quantities +
                                         "), q\n"
                                         "assert all(x['outcome'] == 'ordered' and x['complete'] "
                                         "for x in e), e\n"),
              0)
        << shop.Read("script.out") << lines;
}
} // namespace
