#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/cpucheck.h"
#include "platform/critsec.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "platform/tick.h"

namespace {

// Polls until pred holds or about five seconds pass.
template <class P> bool eventually(P pred) {
    for (int i = 0; i < 500 && !pred(); ++i) sleepms(10);
    return pred();
}

TEST(AutoEvent, KeepsOneSignalUntilAWaitConsumesIt) {
    AutoEvent e;
    EXPECT_FALSE(e.waitfor(0));
    e.set();
    e.set(); // still one signal
    EXPECT_TRUE(e.waitfor(0));
    EXPECT_FALSE(e.waitfor(20));
    e.set();
    e.wait(); // returns at once
}

TEST(AutoEvent, OneSignalReleasesOneWaiter) {
    AutoEvent e;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            e.wait();
            ++released;
        });
    sleepms(50); // let the waiters block
    e.set();
    ASSERT_TRUE(eventually([&] { return released == 1; }));
    sleepms(50);
    EXPECT_EQ(released.load(), 1);
    e.set();
    ASSERT_TRUE(eventually([&] { return released == 2; }));
    e.set();
    ASSERT_TRUE(eventually([&] { return released == 3; }));
    for (auto& t : waiters) t.join();
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CriticalSection cs;
    cs.lock();
    cs.lock();
    bool other = true;
    std::thread([&] { other = cs.try_lock(); }).join();
    EXPECT_FALSE(other);
    cs.unlock();
    cs.unlock();
    std::thread([&] {
        other = cs.try_lock();
        if (other) cs.unlock();
    }).join();
    EXPECT_TRUE(other);
}

TEST(Thread, StartthreadRunsDetached) {
    AutoEvent done;
    std::atomic<int> ran{0};
    startthread([&] {
        ran = 1;
        done.set();
    });
    ASSERT_TRUE(done.waitfor(5000));
    EXPECT_EQ(ran.load(), 1);
}

TEST(Tick, CountsMilliseconds) {
    uint32_t t0 = tickcount();
    sleepms(60);
    uint32_t dt = tickcount() - t0; // unsigned difference stays right across a wrap
    EXPECT_GE(dt, 60u);
    EXPECT_LT(dt, 5000u);
}

// Without AVX2 the program ends at once with a message that says why (in a fresh directory,
// so that "Dispbug.txt" is the test's own).
TEST(CpuCheckDeathTest, MissingAvx2EndsWithAMessage) {
    cpucheck(true); // returns
    char dir[] = "/tmp/kelmo-cpu-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    EXPECT_EXIT(
        {
            if (chdir(dir) != 0) _exit(9);
            cpucheck(false);
        },
        ::testing::ExitedWithCode(1), "This processor lacks AVX2, which the program needs.\n$");
    std::ifstream f(std::string(dir) + "/Dispbug.txt");
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "This processor lacks AVX2, which the program needs.");
    std::filesystem::remove_all(dir);
}

} // namespace
