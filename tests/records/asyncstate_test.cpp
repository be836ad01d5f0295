/*
 * Checks a break flag and a progress counter that a CAsyncState reaches through pointers, which
 * start on its own pair and can be moved to another state's pair or to the host's atomics. Tests
 * redirect them by Connect, a setter, assignment or copying, then write on one side and read on
 * the other. Disconnect brings the own pair back into view, which shows whether the redirected
 * writes left it alone. The last test shares one pair between two threads.
 */
#include "AsyncState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace
{
TEST(AsyncStateTest, NewStateIsClear)
{
    CAsyncState s;
    EXPECT_FALSE(s.Break());
    EXPECT_EQ(s.Progress(), 0u);
    s.SetBreak(true);
    s.SetProgress(7);
    EXPECT_TRUE(s.Break());
    EXPECT_EQ(s.Progress(), 7u);
    s.SetBreak(false);
    // The largest 32-bit value must come back whole, so the counter reserves no value and loses no
    // bits.
    s.SetProgress(0xFFFFFFFFu);
    EXPECT_FALSE(s.Break());
    EXPECT_EQ(s.Progress(), 0xFFFFFFFFu);
}

TEST(AsyncStateTest, ConnectSharesFlagAndCounterBothWays)
{
    CAsyncState a, b;
    a.Connect(b);
    a.SetBreak(true);
    EXPECT_TRUE(b.Break());
    b.SetProgress(5);
    EXPECT_EQ(a.Progress(), 5u);
    b.SetBreak(false);
    EXPECT_FALSE(a.Break());
}

// Connect copies the pointers once; it does not follow later changes.
TEST(AsyncStateTest, ConnectTakesWhatTheOtherUsesNow)
{
    std::atomic<bool> x{false};
    CAsyncState a, b;
    a.Connect(b);
    b.SetBreakFlag(&x);
    a.SetBreak(true); // b's own flag, which b no longer uses
    EXPECT_FALSE(b.Break());
    EXPECT_FALSE(x.load());
    x.store(true);
    EXPECT_TRUE(b.Break());
    // This clears b's own flag, which a still uses; x stays true.
    a.SetBreak(false);
    EXPECT_FALSE(a.Break());
}

TEST(AsyncStateTest, ConnectAfterHostFlagFollowsTheHostFlag)
{
    std::atomic<bool> x{false};
    CAsyncState a, b;
    b.SetBreakFlag(&x);
    // Order matters: b already points at x, so a takes that pointer. Connected earlier, a would
    // stay on b's own flag and miss the store.
    a.Connect(b);
    x.store(true);
    EXPECT_TRUE(a.Break());
    EXPECT_TRUE(b.Break());
}

TEST(AsyncStateTest, ConnectThroughAChainEndsOnTheLast)
{
    CAsyncState a, b, c;
    a.Connect(b);
    // a already uses b's pair, so c gets b's pointers rather than a's own.
    c.Connect(a);
    c.SetBreak(true);
    c.SetProgress(3);
    for (CAsyncState* s : {&a, &b, &c})
    {
        EXPECT_TRUE(s->Break());
        EXPECT_EQ(s->Progress(), 3u);
    }
    // b then follows a host flag; a and c stay on b's own flag.
    std::atomic<bool> x{false};
    b.SetBreakFlag(&x);
    EXPECT_FALSE(b.Break());
    EXPECT_TRUE(a.Break());
    EXPECT_TRUE(c.Break());
}

TEST(AsyncStateTest, HostFlagAndCounter)
{
    std::atomic<bool> flag{false};
    std::atomic<std::uint32_t> counter{0};
    CAsyncState s;
    s.SetBreakFlag(&flag);
    s.SetProgressData(&counter);
    s.SetBreak(true);
    s.SetProgress(9);
    EXPECT_TRUE(flag.load());
    EXPECT_EQ(counter.load(), 9u);
    flag.store(false);
    counter.store(11);
    EXPECT_FALSE(s.Break());
    EXPECT_EQ(s.Progress(), 11u);
}

TEST(AsyncStateTest, DisconnectReturnsToTheOwnFlagAndCounter)
{
    std::atomic<bool> flag{false};
    std::atomic<std::uint32_t> counter{0};
    CAsyncState a, b;
    a.SetProgress(4); // own counter, kept while connected elsewhere
    a.Connect(b);
    a.SetBreak(true);
    a.SetProgress(8);
    // Only a's pointers move back: a reads false and 4 again, while b keeps the true and 8 written
    // through a.
    a.Disconnect();
    EXPECT_FALSE(a.Break());
    EXPECT_EQ(a.Progress(), 4u);
    EXPECT_TRUE(b.Break());
    EXPECT_EQ(b.Progress(), 8u);
    a.SetBreak(true);
    b.SetBreak(false);
    EXPECT_TRUE(a.Break());

    CAsyncState h;
    h.SetBreakFlag(&flag);
    h.SetProgressData(&counter);
    h.Disconnect();
    h.SetBreak(true);
    h.SetProgress(2);
    EXPECT_FALSE(flag.load());
    EXPECT_EQ(counter.load(), 0u);
    EXPECT_TRUE(h.Break());
}

TEST(AsyncStateTest, AssignmentFromAnUnconnectedStateConnectsToIt)
{
    CAsyncState a, b;
    b.SetBreak(true);
    b.SetProgress(6);
    // Two effects: true and 6 are copied into a's own pair, and a then points at b's. The later
    // writes of false and 1 therefore reach b only.
    a = b;
    EXPECT_TRUE(a.Break());
    EXPECT_EQ(a.Progress(), 6u);
    a.SetBreak(false);
    a.SetProgress(1);
    EXPECT_FALSE(b.Break());
    EXPECT_EQ(b.Progress(), 1u);
    // a's own flag and counter hold the values copied from b.
    a.Disconnect();
    EXPECT_TRUE(a.Break());
    EXPECT_EQ(a.Progress(), 6u);
}

TEST(AsyncStateTest, AssignmentFromAConnectedStateCopiesItsPointers)
{
    std::atomic<bool> x{false};
    CAsyncState a, b;
    b.SetBreakFlag(&x);
    a = b;
    x.store(true);
    EXPECT_TRUE(a.Break());
}

TEST(AsyncStateTest, CopyConstructorActsAsAssignment)
{
    CAsyncState b;
    b.SetBreak(true);
    b.SetProgress(12);
    CAsyncState a(b);
    a.SetProgress(13);
    EXPECT_EQ(b.Progress(), 13u);
    a.Disconnect();
    EXPECT_TRUE(a.Break());
    EXPECT_EQ(a.Progress(), 12u);
}

TEST(AsyncStateTest, SelfAssignmentChangesNothing)
{
    CAsyncState a, b;
    a.SetBreak(true); // own flag
    a.Connect(b);
    const CAsyncState& same = a;
    // a's own flag is true while it reads b's false one. Copying the value read would turn the own
    // flag false, which the check after Disconnect would catch.
    a = same;
    b.SetBreak(true);
    EXPECT_TRUE(a.Break());
    a.Disconnect();
    EXPECT_TRUE(a.Break());

    CAsyncState c;
    c.SetProgress(21);
    const CAsyncState& sameC = c;
    c = sameC;
    EXPECT_EQ(c.Progress(), 21u);
    c.SetProgress(22);
    EXPECT_EQ(c.Progress(), 22u);
}

// A flag set on one thread is seen by a state on another that polls it, and
// the counter written by the polling thread is seen by the host.
TEST(AsyncStateThreadTest, BreakSetOnTheHostThreadStopsTheWorker)
{
    std::atomic<bool> hostFlag{false};
    std::atomic<std::uint32_t> hostCounter{0};
    CAsyncState host;
    host.SetBreakFlag(&hostFlag);
    host.SetProgressData(&hostCounter);
    CAsyncState worker;
    // Connect must follow the host's setters, or the worker would poll the host state's own flag
    // and never stop.
    worker.Connect(host);

    std::thread t(
        [&worker]
        {
            std::uint32_t n = 0;
            while (!worker.Break())
                worker.SetProgress(++n);
        });
    while (host.Progress() < 1000)
        std::this_thread::yield();
    host.SetBreak(true);
    t.join();
    // Read after the join, when no more writes can come, so the count is final; it may have run
    // past 1000 before the worker saw the break.
    std::uint32_t last = hostCounter.load();
    EXPECT_GE(last, 1000u);
    EXPECT_EQ(worker.Progress(), last);
}
} // namespace
