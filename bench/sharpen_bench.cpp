// The sharpen filter over the acquisition's work strip of 600-dpi colour lines, with the
// acquisition's 65,536-byte work buffer and chunk height, beside a memcpy of the same bytes;
// and over a strip of the Legal page turned (rows of 8,400 pixels, 25,200 bytes), whose
// work buffer holds four rows and whose chunks are three.
#include <benchmark/benchmark.h>

#include "bench/bench_data.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/adjustments.h"
#include "imaging/sharpen.h"

namespace {

// Times sharpen_strip on pseudo-random strips of two widths, with a memcpy as the yardstick. The
// filter's buffers and state are globals, so each filter benchmark points sharpen_buffers at its
// own vectors first, sets the context flag and chunk height before every call, and clears the
// pointers at the end. Between calls the strip is restored from an untouched copy with the timer
// paused.
constexpr uint32_t line_pixels = page_line_pixels;
constexpr uint32_t line_bytes = colour_line_bytes;
constexpr uint32_t strip_lines = work_strip_lines;
constexpr size_t strip_bytes = size_t{line_bytes} * strip_lines;

std::vector<uint8_t> pattern(size_t size) { return pseudo_random_bytes(size, 77); }

void BM_Sharpen_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> from = pattern(strip_bytes), to(strip_bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), strip_bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(strip_bytes));
}

void BM_Sharpen_Strip(benchmark::State& state, int32_t level) {
    const std::vector<uint8_t> pristine = pattern(strip_bytes);
    std::vector<uint8_t> strip = pristine, work(65536), context(3 * line_bytes);
    // sharpen_strip has no buffer parameters; these vectors must stay alive and unresized while
    // the global points at them.
    sharpen_buffers = {strip.data(), work.data(), uint32_t(work.size()), context.data(), uint32_t(context.size())};
    for (auto _ : state) {
        // Marks the context as empty, so no iteration continues from the lines of the one before.
        sharpen_context_valid = 0;
        sharpen_chunk_lines = uint16_t(65535 / line_bytes);
        sharpen_strip(uint16_t(strip_lines), layout_raw_colour, uint16_t(line_pixels), level, family_colour);
        benchmark::ClobberMemory();
        state.PauseTiming();
        // Without this copy the next iteration would filter already filtered bytes; the pause
        // keeps its cost out of the result.
        std::memcpy(strip.data(), pristine.data(), strip_bytes);
        state.ResumeTiming();
    }
    // Drops the pointers before the vectors are destroyed on return.
    sharpen_buffers = {};
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(strip_bytes));
}

void BM_Sharpen_TurnedStrip(benchmark::State& state) {
    constexpr uint32_t turned_pixels = 8400, turned_bytes = 3 * turned_pixels;
    // 917,504 / 25,200 gives 36 whole lines, a strip of 907,200 bytes.
    constexpr uint32_t turned_lines = (0x100000 - 0x20000) / turned_bytes;
    const std::vector<uint8_t> pristine = pattern(size_t{turned_bytes} * turned_lines);
    // Four rows take 100,800 bytes, more than the 65,536 used for the other strip.
    std::vector<uint8_t> strip = pristine, work(4 * turned_bytes), context(3 * turned_bytes);
    sharpen_buffers = {strip.data(), work.data(), uint32_t(work.size()), context.data(), uint32_t(context.size())};
    for (auto _ : state) {
        sharpen_context_valid = 0;
        sharpen_chunk_lines = 3;
        // Level 2, so the level_2 case is the one to compare with.
        sharpen_strip(uint16_t(turned_lines), layout_raw_colour, uint16_t(turned_pixels), 2, family_colour);
        benchmark::ClobberMemory();
        state.PauseTiming();
        std::memcpy(strip.data(), pristine.data(), strip.size());
        state.ResumeTiming();
    }
    sharpen_buffers = {};
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(strip.size()));
}

}  // namespace

BENCHMARK(BM_Sharpen_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Sharpen_Strip, level_3, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Sharpen_Strip, level_2, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Sharpen_Strip, level_1, 1)->Unit(benchmark::kMicrosecond);
// Negative levels go through the same benchmark, which passes the level on unchanged.
BENCHMARK_CAPTURE(BM_Sharpen_Strip, soften, -1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Sharpen_Strip, blur, -2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sharpen_TurnedStrip)->Unit(benchmark::kMicrosecond);
