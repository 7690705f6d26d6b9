#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/cpucheck.h"
#include "platform/critsec.h"
#include "platform/event.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/tick.h"
#include "processes.h"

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

// A child leads a group of its own (a Ctrl-C at our terminal goes to our group only), and
// kill() ends what it started too: here a shell's background sleep, which would otherwise run on
// holding the output pipe.
TEST(ChildProcess, LeadsItsOwnGroupAndKillEndsAllOfIt) {
    std::signal(SIGPIPE, SIG_IGN);
    ChildProcess child;
    std::string what, line;
    ASSERT_TRUE(child.start({"sh", "-c", "sleep 60 & echo $$; wait"}, what)) << what;
    ASSERT_EQ(child.readline(line, 10000), ChildProcess::Read::line);
    const pid_t pid = std::stoi(line);
    EXPECT_EQ(getpgid(pid), pid);
    EXPECT_NE(getpgid(pid), getpgrp());
    EXPECT_EQ(livemembers(pid), 2); // the shell and its sleep
    child.kill();
    EXPECT_FALSE(child.running());
    EXPECT_TRUE(groupgone(pid));
}

// A wait for a line that will not come ends when the stop request is raised, whether before
// the wait or during it, from another thread or from a signal handler; without one it ends at
// its time limit. The limits are far beyond the test's run, so only the stop can end them.
StopRequest* signalled = nullptr;
void raisesignalled(int) { signalled->raise(); }

TEST(ChildProcess, AStopRequestEndsAWaitForOutput) {
    ChildProcess child;
    std::string what, line;
    ASSERT_TRUE(child.start({"sleep", "120"}, what)) << what;
    EXPECT_EQ(child.readline(line, 50), ChildProcess::Read::timeout);

    StopRequest before;
    before.raise();
    EXPECT_TRUE(before.raised());
    EXPECT_EQ(child.readline(line, 60000, &before), ChildProcess::Read::stopped);

    StopRequest during;
    std::thread raiser([&] {
        sleepms(100);
        during.raise();
    });
    EXPECT_EQ(child.readline(line, 60000, &during), ChildProcess::Read::stopped);
    raiser.join();

    StopRequest bysignal;
    signalled = &bysignal;
    std::signal(SIGUSR1, raisesignalled);
    std::thread sender([] {
        sleepms(100);
        kill(getpid(), SIGUSR1);
    });
    EXPECT_EQ(child.readline(line, 60000, &bysignal), ChildProcess::Read::stopped);
    sender.join();
    std::signal(SIGUSR1, SIG_DFL);
    EXPECT_TRUE(child.running()); // the child is untouched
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
