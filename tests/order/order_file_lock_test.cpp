// The order file is changed only under the doors' lock: the Ctrl-Z that an editor left at its
// end is dropped once the lock is had, so that a sysop's tool emptying the file at that moment
// does not have it cut back to a length it no longer has.
#include "inprocess_fixture.h"
#include "order/order.h"
#include "order/order_internal.h"

#include <chrono>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using OrderFileLock = InProcessDoorTest;

TEST_F(OrderFileLock, AnEndingCtrlZIsDroppedOnlyUnderTheLock) {
    dir.Write("SHOP.ord", "an earlier entry\r\n\x1A");
    // Another program holds the lock half a second, then empties the file, as --take does.
    pid_t holder = fork();
    if (holder == 0) {
        int fd = open("SHOP.ord", O_RDWR);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLKW, &lock) != 0) _exit(1);
        close(open("held", O_WRONLY | O_CREAT, 0644));
        usleep(500000);
        if (ftruncate(fd, 0) != 0) _exit(1);
        _exit(0);
    }
    for (int i = 0; i < 500 && !dir.Exists("held"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(dir.Exists("held"));
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(OrderFileOpen("SHOP.ord"), DosOk);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    OrderFileLine("y");
    OrderFileClose();
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GE(ms, 300); // it waited for the lock
    EXPECT_EQ(dir.Read("SHOP.ord"), "y\r\n");
}
