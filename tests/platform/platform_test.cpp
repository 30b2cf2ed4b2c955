#include "platform/clock.h"
#include "platform/critical_section.h"
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

TEST(AutoResetEvent, ASignalReleasesOneWaitAndIsConsumed) {
    CAutoResetEvent event;
    EXPECT_FALSE(event.WaitFor(0));
    event.Set();
    event.Set(); // a second set before anyone looks adds nothing
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_FALSE(event.WaitFor(0));
}

TEST(AutoResetEvent, WakesAThreadThatWaits) {
    CAutoResetEvent event;
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        event.Wait();
        woke = true;
    });
    SleepMs(20);
    EXPECT_FALSE(woke);
    event.Set();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_FALSE(event.WaitFor(0));
}

// A wait that also watches a descriptor: a Set ends it (also one made
// before it began, or while it sleeps), and so does data to read, which
// leaves the signal as it was.
TEST(AutoResetEvent, WaitOrReadableEndsBySignalOrByDataToRead) {
    CAutoResetEvent event;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    event.Set();
    EXPECT_TRUE(event.WaitOrReadable(fds[0]));
    std::thread setter([&] {
        SleepMs(20);
        event.Set();
    });
    EXPECT_TRUE(event.WaitOrReadable(fds[0]));
    setter.join();
    std::thread writer([&] {
        SleepMs(20);
        EXPECT_EQ(write(fds[1], "x", 1), 1);
    });
    EXPECT_FALSE(event.WaitOrReadable(fds[0]));
    writer.join();
    EXPECT_FALSE(event.WaitFor(0));
    // Sets consumed by plain waits meanwhile do not end a later wait.
    event.Set();
    EXPECT_TRUE(event.WaitFor(0));
    char c;
    EXPECT_EQ(read(fds[0], &c, 1), 1);
    std::thread late([&] {
        SleepMs(20);
        event.Set();
    });
    EXPECT_TRUE(event.WaitOrReadable(fds[0]));
    late.join();
    close(fds[0]);
    close(fds[1]);
}

TEST(AutoLock, OwnerMayEnterAgainAndUnlockLeavesOnce) {
    CCriticalSection section;
    CAutoLock outer(&section);
    {
        CAutoLock inner(&section);
        EXPECT_EQ(inner.Unlock(), 1);
        EXPECT_EQ(inner.Unlock(), 0);
    }
    // Still held by `outer`: another thread cannot enter until it is left.
    std::atomic<bool> entered{false};
    std::thread other([&] {
        CAutoLock lock(&section);
        entered = true;
    });
    SleepMs(20);
    EXPECT_FALSE(entered);
    EXPECT_EQ(outer.Unlock(), 1);
    other.join();
    EXPECT_TRUE(entered);
}

TEST(AutoLock, NullSectionHoldsNothing) {
    CAutoLock lock(nullptr);
    EXPECT_EQ(lock.Unlock(), 0);
}

TEST(Clock, TickDifferenceSurvivesWrapAround) {
    EXPECT_EQ(TickDiff(5u, 0xFFFFFFFBu), 10u);
    EXPECT_EQ(TickDiff(1000u, 400u), 600u);
}

TEST(Clock, TicksFollowSleeps) {
    const uint32_t before = TickCount();
    SleepMs(30);
    const uint32_t elapsed = TickDiff(TickCount(), before);
    EXPECT_GE(elapsed, 29u);
    EXPECT_LT(elapsed, 2000u);
}

TEST(Clock, LocalTimeIsInRange) {
    const LocalTime t = GetLocalTime();
    EXPECT_GE(t.nYear, 2020);
    EXPECT_GE(t.nMonth, 1);
    EXPECT_LE(t.nMonth, 12);
    EXPECT_LE(t.nHour, 23);
    EXPECT_LE(t.nMinute, 59);
}
