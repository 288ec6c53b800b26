// A write that fails while an order is written (a full disk, an I/O error): the run-time
// error ends the program with its code, and what the files held before is intact.
#include "order_session.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace order_e2e;

namespace {
const std::string Earlier = Lines({"Order Taken : an earlier call", End});
const std::string PlacedText = "Order Placed! Thank You!";
// The log of a first dialogue that answered the form and has written no entry.
const std::string LogBeforeTheEntry = Lines({Title, "", "YOUR NAME - JO"});

// A first dialogue up to the confirmation of one box of disks; the next "y" writes the order.
void ExpectQuantityConfirmation(OrderCall& call) {
    ASSERT_TRUE(call.ExpectReady());
    ASSERT_TRUE(call.ExpectStep("y", std::string(20, '_')));
    ASSERT_TRUE(call.ExpectStep("jo\r", Confirm));
    ASSERT_TRUE(call.ExpectStep("y", "(ENTER=Abort): "));
    ASSERT_TRUE(call.ExpectStep("b-77\r", "? [Y/N]: "));
    ASSERT_TRUE(call.ExpectStep("y", "Order?: "));
    ASSERT_TRUE(call.ExpectStep("1\r", Confirm));
}

// The order's write fails: the run-time error ends the door before the caller is told that
// the order is placed, and no part of the entry is in either file.
// shop: the directory of the order file.
void ExpectOrderNotPlaced(OrderCall& call, const ScratchDir& shop, const std::string& orders,
                          int code) {
    std::size_t mark = call.Mark();
    call.Type("y");
    EXPECT_EQ(call.door->WaitExit(), code) << call.Describe();
    EXPECT_NE(call.door->LocalOutput().find("Runtime error " + std::to_string(code)),
              std::string::npos)
        << call.Describe();
    EXPECT_NE(call.Out().find("Writing Order.", mark), std::string::npos) << call.Describe();
    EXPECT_EQ(call.Out().find(PlacedText, mark), std::string::npos) << call.Describe();
    EXPECT_EQ(call.door->LocalOutput().find(PlacedText), std::string::npos) << call.Describe();
    EXPECT_EQ(Escaped(shop.Read("SHOP.ord")), Escaped(orders));
    EXPECT_EQ(Escaped(call.dir.Read("Shopper.Dat")), Escaped(LogBeforeTheEntry));
}
} // namespace

TEST(OrderFaults, OrderFileWriteFailsWithTheRuntimeErrorAndEarlierEntriesStay) {
    const struct {
        const char* Fault;
        int Code;
    } cases[] = {{"SHOP.ord:ENOSPC", 101}, {".ORD:EIO", 162}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        CallOptions o;
        o.Env["VENDRIX_FAULT_WRITE"] = c.Fault;
        OrderCall call(o);
        call.dir.Write("SHOP.ord", Earlier);
        ExpectQuantityConfirmation(call);
        ExpectOrderNotPlaced(call, call.dir, Earlier, c.Code);
    }
}

// The write itself goes through, and what follows it fails: the entry is not reported placed,
// and what the file held before is all it holds.
TEST(OrderFaults, FailedLockSeekOrFlushToTheDiskNeverSaysOrderPlaced) {
    const struct {
        const char* Setting;
        const char* Fault;
        int Code;
    } cases[] = {
        {"VENDRIX_FAULT_SYNC", "SHOP.ord:EIO", 162},
        {"VENDRIX_FAULT_LOCK", "SHOP.ord:ENOLCK", 1},
        {"VENDRIX_FAULT_SEEK", "SHOP.ord:EIO", 162},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Setting);
        CallOptions o;
        o.Env[c.Setting] = c.Fault;
        OrderCall call(o);
        call.dir.Write("SHOP.ord", Earlier);
        ExpectQuantityConfirmation(call);
        ExpectOrderNotPlaced(call, call.dir, Earlier, c.Code);
    }
}

TEST(OrderFaults, LogOrCallerFileWriteFailsBeforeTheOrderFileIsTouched) {
    const struct {
        const char* Fault;
        int Code;
    } cases[] = {{"Shopper.Dat:ENOSPC", 101}, {"UserInfo.Dat:EIO", 162}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        CallOptions o;
        o.Env["VENDRIX_FAULT_WRITE"] = c.Fault;
        OrderCall call(o);
        call.dir.Write("SHOP.ord", Earlier);
        ASSERT_TRUE(call.ExpectReady());
        call.Type("y");
        EXPECT_EQ(call.door->WaitExit(), c.Code) << call.Describe();
        EXPECT_NE(call.door->LocalOutput().find("Runtime error " + std::to_string(c.Code)),
                  std::string::npos)
            << call.Describe();
        EXPECT_EQ(call.dir.Read("SHOP.ord"), Earlier);
    }
}

TEST(OrderFaults, FileSizeLimitHalfwayThroughTheEntryIsADiskFullWithNoPartOfIt) {
    // ulimit -f stands in for a small disk: the entry's write gets part of the way, and the
    // door, not killed by SIGXFSZ, cuts it back and ends with the disk-full error.
    std::string earlier = Earlier;
    while (earlier.size() < 3900)
        earlier += Earlier;
    CallOptions o;
    o.FileSizeLimit = 4096;
    OrderCall call(o);
    call.dir.Write("SHOP.ord", earlier);
    ExpectQuantityConfirmation(call);
    ExpectOrderNotPlaced(call, call.dir, earlier, 101);
}

namespace {
// Another program's write lock on the whole of a file, held while the object lives.
class ForeignLock {
  public:
    explicit ForeignLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR)) {
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        held_ = fd_ >= 0 && fcntl(fd_, F_SETLK, &lock) == 0;
    }
    ~ForeignLock() {
        if (fd_ >= 0) close(fd_);
    }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
    bool Held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

// A file system of 64 KiB of its own (tmpfs) mounted on a directory while the object lives.
class SmallFileSystem {
  public:
    explicit SmallFileSystem(const std::string& path) : path_(path) {
        mounted_ = geteuid() == 0 &&
                   mount("vendrix-test", path.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }

  private:
    std::string path_;
    bool mounted_ = false;
    std::string why_ = "not root";
};

// Fills the file system that holds path with a file of its own until no byte more fits.
void ExpectFilledUp(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(4096, 'x');
    while (write(fd, chunk.data(), chunk.size()) > 0) {
    }
    while (write(fd, "x", 1) > 0) {
    }
    close(fd);
}
} // namespace

TEST(OrderFaults, OrderFileLockedByAnotherProgramEndsWithRuntimeError33) {
    const struct {
        const char* Name;
        const char* ClockRate; // the tick clock's speed (30 seconds pass sooner)
        int Signal;            // sent while the door waits for the lock; 0: none
    } cases[] = {
        {"the wait runs out", "20", 0},
        {"SIGTERM ends the wait", nullptr, SIGTERM},
        {"SIGHUP ends the wait", nullptr, SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        CallOptions o;
        if (c.ClockRate) o.Env["VENDRIX_CLOCK_RATE"] = c.ClockRate;
        OrderCall call(o);
        call.dir.Write("SHOP.ord", Earlier);
        ExpectQuantityConfirmation(call);
        ForeignLock lock(call.dir.File("SHOP.ord"));
        ASSERT_TRUE(lock.Held());
        if (c.Signal) {
            std::size_t mark = call.Mark();
            call.Type("y");
            ASSERT_TRUE(call.Wait("Writing Order.", mark)) << call.Describe();
            kill(call.door->Pid(), c.Signal);
            EXPECT_EQ(call.door->WaitExit(), 33) << call.Describe();
            EXPECT_EQ(call.Out().find(PlacedText, mark), std::string::npos) << call.Describe();
            EXPECT_EQ(Escaped(call.dir.Read("SHOP.ord")), Escaped(Earlier));
            EXPECT_EQ(Escaped(call.dir.Read("Shopper.Dat")), Escaped(LogBeforeTheEntry));
        } else {
            ExpectOrderNotPlaced(call, call.dir, Earlier, 33);
        }
        EXPECT_NE(call.door->LocalOutput().find("Runtime error 33"), std::string::npos)
            << call.Describe();
    }
}

TEST(OrderFaults, FullFileSystemUnderTheOrderFileNeverSaysOrderPlaced) {
    ScratchDir shop;
    SmallFileSystem small(shop.Path());
    if (!small.Mounted()) GTEST_SKIP() << "no tmpfs could be mounted here: " << small.Why();
    shop.Write("SHOP.DBF", ReadFixture("SHOP.DBF"));
    shop.Write("SHOP.CTL", "!\r\n20\r\nYOUR NAME\r\n");
    // The order file ends 100 bytes short of a page: the entry's write gets that far.
    std::string earlier = Earlier;
    while (earlier.size() + Earlier.size() <= 4096 - 100)
        earlier += Earlier;
    earlier += std::string(4096 - 100 - 2 - earlier.size(), '-') + "\r\n";
    shop.Write("SHOP.ord", earlier);
    ExpectFilledUp(shop.File("filler"));
    OrderCall call(&shop, CallOptions{});
    ExpectQuantityConfirmation(call);
    ExpectOrderNotPlaced(call, shop, earlier, 101);
}
