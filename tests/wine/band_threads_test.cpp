// Bands under Windows: shared with a pool's threads only while a BandThreads exists, every
// band run once, and the pool's threads gone once it is destroyed.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "imaging/parallel.h"
#include "tests/common/run_bands_checks.h"
#include "tests/wine/bench/leftovers.h"

namespace {

// Band 0 waits until band 1 has begun on some other thread, which only a second thread
// can do while the first waits; a deadline ends the wait when none comes.
struct Meeting {
    std::atomic<DWORD> thread_of[2] = {};
    std::atomic<bool> second_began{false};
    std::atomic<bool> met{false};
};

void meet(void* context, size_t band) {
    Meeting& meeting = *static_cast<Meeting*>(context);
    meeting.thread_of[band] = GetCurrentThreadId();
    if (band == 1) {
        meeting.second_began = true;
        return;
    }
    for (DWORD start = GetTickCount(); GetTickCount() - start < 20000;) {
        if (meeting.second_began) {
            meeting.met = true;
            return;
        }
        Sleep(1);
    }
}

void expect_bands_meet() {
    Meeting meeting;
    run_bands(meet, &meeting, 2, 2);
    EXPECT_TRUE(meeting.met) << "the second band did not run beside the first";
    EXPECT_NE(meeting.thread_of[0], meeting.thread_of[1]);
}

int threads_now() { return leftovers().threads; }

// Closed, the pool tells its idle threads to end at once; left open, they would idle on
// for 5 s before ending by themselves.
bool threads_back_to(int count) {
    for (DWORD start = GetTickCount(); threads_now() != count && GetTickCount() - start < 3000;) Sleep(20);
    return threads_now() == count;
}

TEST(BandThreads, BandsMeetOnTwoThreadsAndThePoolsThreadsEndWithIt) {
    const int before = threads_now();
    {
        const BandThreads threads;
        expect_bands_meet();
        expect_bands_meet();  // the pool's thread, idle in between, takes the next call's band
        EXPECT_GT(threads_now(), before);
    }
    EXPECT_TRUE(threads_back_to(before)) << threads_now() << " threads, " << before << " before";
}

TEST(BandThreads, ASecondOneLeavesTheFirstsPoolInUse) {
    const int before = threads_now();
    {
        const BandThreads outer;
        { const BandThreads inner; }
        expect_bands_meet();
    }
    EXPECT_TRUE(threads_back_to(before));
}

TEST(BandThreads, WithoutOneEveryBandRunsOnTheCallingThread) {
    struct Seen {
        DWORD caller = GetCurrentThreadId();
        std::atomic<int> on_caller{0};
        std::atomic<int> elsewhere{0};
    } seen;
    run_bands(
        [](void* context, size_t) {
            Seen& s = *static_cast<Seen*>(context);
            ++(GetCurrentThreadId() == s.caller ? s.on_caller : s.elsewhere);
        },
        &seen, 8, 4);
    EXPECT_EQ(seen.on_caller, 8);
    EXPECT_EQ(seen.elsewhere, 0);
}

TEST(BandThreads, EveryBandRunsOnceWhateverTheThreads) {
    const BandThreads threads;
    expect_every_band_runs_once();
}

}  // namespace
