// What every form of run_bands must do, natively and under Windows alike.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#include "imaging/parallel.h"

// Every band runs exactly once, whatever number of threads is asked for (none included),
// and the thread limit stays between 1 and 4.
inline void expect_every_band_runs_once() {
    struct Count {
        std::atomic<int> runs[100];
    };
    for (unsigned threads : {0u, 1u, 2u, 4u, 9u})
        for (size_t bands : {size_t{0}, size_t{1}, size_t{3}, size_t{100}}) {
            SCOPED_TRACE(testing::Message() << bands << " bands on " << threads << " threads");
            Count count{};
            run_bands([](void* context, size_t band) { ++static_cast<Count*>(context)->runs[band]; }, &count, bands,
                      threads);
            for (size_t band = 0; band < 100; ++band) EXPECT_EQ(count.runs[band], band < bands ? 1 : 0) << band;
        }
    EXPECT_GE(parallel_thread_limit(), 1u);
    EXPECT_LE(parallel_thread_limit(), 4u);
}
