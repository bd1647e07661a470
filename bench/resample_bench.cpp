// A 600-dpi Letter page (5,100 x 6,600 pixels) resampled to 200 dpi in the acquisition's
// work strips, beside copying the same strips into a page buffer (Copy). Bytes processed
// are the input page's.
#include <benchmark/benchmark.h>

#include "bench/bench_data.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/resample.h"

namespace {

// Times the resampler against a plain copy over the same synthetic page. Both benchmarks make one
// strip of pseudo-random bytes before the timed loop and feed it again and again until the page
// height is used up. The resampling run begins a new Resampler each iteration, passes it the
// strips, finishes it and checks the total of rows written, while the copy lays the strips end to
// end in a full-page buffer.
constexpr uint32_t page_width = 5100;
constexpr uint32_t page_height = 6600;

// Whole rows that fit in 917,504 bytes, rounded down; row_bytes must not be zero. A row of 15,300
// bytes gives 59.
uint32_t strip_rows(uint32_t row_bytes) { return (0x100000 - 0x20000) / row_bytes; }

void BM_Resample_Page(benchmark::State& state, ResampleKind kind, uint16_t to) {
    const uint32_t row_bytes = resample_row_bytes(kind, page_width);
    const uint32_t rows = strip_rows(row_bytes);
    const std::vector<uint8_t> strip = pseudo_random_bytes(size_t(rows) * row_bytes, 7);
    ResampleShape shape;
    shape.kind = kind;
    shape.in_width = page_width;
    shape.in_length = page_height;
    shape.from_x = shape.from_y = 600;
    shape.to_x = shape.to_y = to;
    shape.out_width = resampled_size(page_width, 600, to);
    shape.out_length = resampled_size(page_height, 600, to);
    // Rounds the output row up to a multiple of four bytes: 213 becomes 216.
    shape.out_row_bytes = (resample_row_bytes(kind, shape.out_width) + 3) / 4 * 4;
    // Each call is given the start of this buffer, so it is sized for one strip's output and only
    // the row counts add up over the page.
    std::vector<uint8_t> out(size_t(rows + 1) * shape.out_row_bytes);
    for (auto _ : state) {
        Resampler resampler;
        if (!resampler_begin(&resampler, shape)) {
            state.SkipWithError("no memory for the resampler");
            break;
        }
        uint32_t written = 0;
        for (uint32_t done = 0; done < page_height; done += rows) {
            // The last strip is cut to what remains: at 59 rows a strip, 111 full strips cover
            // 6,549 rows and the last has 51.
            const uint32_t count = page_height - done < rows ? page_height - done : rows;
            written += resample_rows(&resampler, strip.data(), count, row_bytes, out.data());
        }
        written += resample_finish(&resampler, out.data());
        resampler_end(&resampler);
        benchmark::DoNotOptimize(out.data());
        if (written != shape.out_length) {
            state.SkipWithError("the page came out short");
            break;
        }
    }
    // The cast comes first to keep the product in 64 bits.
    state.SetBytesProcessed(int64_t(state.iterations()) * row_bytes * page_height);
}

void BM_Copy_Page(benchmark::State& state, ResampleKind kind) {
    const uint32_t row_bytes = resample_row_bytes(kind, page_width);
    const uint32_t rows = strip_rows(row_bytes);
    const std::vector<uint8_t> strip = pseudo_random_bytes(size_t(rows) * row_bytes, 7);
    std::vector<uint8_t> page(size_t(row_bytes) * page_height);
    for (auto _ : state) {
        for (uint32_t done = 0; done < page_height; done += rows) {
            const uint32_t count = page_height - done < rows ? page_height - done : rows;
            std::memcpy(page.data() + size_t(done) * row_bytes, strip.data(), size_t(count) * row_bytes);
        }
        benchmark::DoNotOptimize(page.data());
        // Makes the compiler treat the copied bytes as observed, so the copies are not optimised
        // away.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * row_bytes * page_height);
}

BENCHMARK_CAPTURE(BM_Resample_Page, Rgb600To200, ResampleKind::rgb, 200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resample_Page, Gray600To200, ResampleKind::gray, 200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resample_Page, Photo600To200, ResampleKind::one_bit_dither, 200)->Unit(benchmark::kMillisecond);
// Unlike 600 to 200, which is exactly 3 to 1, this ratio is not a whole number.
BENCHMARK_CAPTURE(BM_Resample_Page, Gray600To199, ResampleKind::gray, 199)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Copy_Page, Rgb, ResampleKind::rgb)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Copy_Page, Gray, ResampleKind::gray)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Copy_Page, OneBit, ResampleKind::one_bit_dither)->Unit(benchmark::kMillisecond);

}  // namespace
