// Line routines on a 600-dpi line of 5,100 pixels and on a work strip of such lines,
// each beside a memcpy of the same bytes, so the distance to the bandwidth limit shows.
// The routines with several forms run in the form this processor takes; their "portable",
// "ssse3", "avx2" and "avx512" cases run that form where this processor has it (and are
// skipped where it has not), so the figure for processors without the wider forms exists.
#include <benchmark/benchmark.h>

#include "bench/bench_data.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/line_kernels.h"
#include "imaging/lines.h"

namespace {

constexpr uint16_t line_pixels = 5100;
constexpr size_t colour_line_bytes = 3 * size_t{line_pixels};
// Whole colour lines that fit the acquisition's work buffer (1 MB less 128 KB).
constexpr size_t strip_lines = (0x100000 - 0x20000) / colour_line_bytes;
// One-bit rows of a 5,100-pixel line are 638 bytes, the usual case for padding to 640.
constexpr uint16_t one_bit_row_bytes = (line_pixels + 7) / 8;

// A line in the cache, the acquisition's work strip, and a whole 600-dpi Legal page
// (8,400 lines, 128 MB in colour), which streams from memory as the raw file's lines do:
// its memcpy is the memory-bandwidth limit.
enum Extent { one_line = 1, work_strip = strip_lines, legal_page = 8400 };

std::vector<uint8_t> pattern(size_t size) { return pseudo_random_bytes(size, 12345); }

const uint8_t* inverting_table() {
    static uint8_t table[256];
    for (int v = 0; v < 256; ++v) table[v] = uint8_t(255 - v);
    return table;
}

void memcpy_bytes(benchmark::State& state, size_t bytes) {
    std::vector<uint8_t> from = pattern(bytes), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_Lines_Memcpy_Colour(benchmark::State& state, Extent lines) {
    memcpy_bytes(state, colour_line_bytes * lines);
}

void BM_Lines_Memcpy_Gray(benchmark::State& state, Extent lines) {
    memcpy_bytes(state, size_t{line_pixels} * lines);
}

void BM_Lines_Memcpy_OneBitRows(benchmark::State& state, Extent lines) {
    // The padding benchmark moves 24 one-bit rows per colour line's worth of bytes.
    memcpy_bytes(state, size_t{one_bit_row_bytes} * 24 * lines);
}

struct Form {
    const LineKernels* kernels;
    bool (*usable)();
};

bool always() { return true; }

const Form chosen{&line_kernels(), always};
const Form portable{&portable_line_kernels, always};
const Form ssse3{&ssse3_line_kernels, ssse3_line_kernels_usable};
const Form avx2{&avx2_line_kernels, avx2_line_kernels_usable};
const Form avx512{&avx512_line_kernels, avx512_line_kernels_usable};

bool skip_unusable(benchmark::State& state, const Form& form) {
    if (form.usable()) return false;
    state.SkipWithError("this processor lacks the form's instructions");
    return true;
}

// Three planes per raw line, interleaved into RGB lines as the acquisition does.
void BM_Lines_Interleave(benchmark::State& state, Extent lines, Form form) {
    if (skip_unusable(state, form)) return;
    const LineKernels* const kernels = form.kernels;
    std::vector<uint8_t> raw = pattern(colour_line_bytes * lines), rgb(colour_line_bytes * lines);
    for (auto _ : state) {
        for (size_t j = 0; j < size_t{lines}; ++j) {
            const uint8_t* planes = raw.data() + j * colour_line_bytes;
            uint8_t* line = rgb.data() + j * colour_line_bytes;
            for (int plane = 0; plane < 3; ++plane)
                kernels->interleave_plane(line + plane, planes + plane * line_pixels, line_pixels);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(colour_line_bytes * lines));
}

void BM_Lines_SwapRedBlue(benchmark::State& state, Extent lines, Form form) {
    if (skip_unusable(state, form)) return;
    const LineKernels* const kernels = form.kernels;
    std::vector<uint8_t> rgb = pattern(colour_line_bytes * lines);
    for (auto _ : state) {
        for (size_t j = 0; j < size_t{lines}; ++j)
            kernels->swap_red_blue(rgb.data() + j * colour_line_bytes, line_pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(colour_line_bytes * lines));
}

// One table per channel of RGB lines (step 3), as every colour scan line gets.
void BM_Lines_ToneTable_Colour(benchmark::State& state, Extent lines, Form form) {
    if (skip_unusable(state, form)) return;
    const LineKernels* const kernels = form.kernels;
    std::vector<uint8_t> rgb = pattern(colour_line_bytes * lines);
    const uint8_t* table = inverting_table();
    for (auto _ : state) {
        for (size_t j = 0; j < size_t{lines}; ++j)
            for (int channel = 0; channel < 3; ++channel)
                kernels->apply_tone_table(rgb.data() + j * colour_line_bytes + channel, table, line_pixels, 3);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(colour_line_bytes * lines));
}

// The same three tables in one pass over each line.
void BM_Lines_ToneTables_Rgb(benchmark::State& state, Extent lines) {
    std::vector<uint8_t> rgb = pattern(colour_line_bytes * lines);
    const uint8_t* const tables[3] = {inverting_table(), inverting_table(), inverting_table()};
    for (auto _ : state) {
        for (size_t j = 0; j < size_t{lines}; ++j) apply_tone_tables_rgb(rgb.data() + j * colour_line_bytes, tables, line_pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(colour_line_bytes * lines));
}

void BM_Lines_ToneTable_Gray(benchmark::State& state, Extent lines, Form form) {
    if (skip_unusable(state, form)) return;
    const LineKernels* const kernels = form.kernels;
    std::vector<uint8_t> gray = pattern(size_t{line_pixels} * lines);
    const uint8_t* table = inverting_table();
    for (auto _ : state) {
        for (size_t j = 0; j < size_t{lines}; ++j)
            kernels->apply_tone_table(gray.data() + j * line_pixels, table, line_pixels, 1);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size_t{line_pixels} * lines));
}

void BM_Lines_CountLevels_Colour(benchmark::State& state, Extent lines) {
    std::vector<uint8_t> rgb = pattern(colour_line_bytes * lines);
    uint32_t histograms[3][256] = {};
    for (auto _ : state) {
        for (size_t j = 0; j < size_t{lines}; ++j)
            for (int channel = 0; channel < 3; ++channel)
                count_levels(rgb.data() + j * colour_line_bytes + channel, histograms[channel], line_pixels, 3);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(histograms);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(colour_line_bytes * lines));
}

void BM_Lines_CountLevels_Gray(benchmark::State& state, Extent lines) {
    std::vector<uint8_t> gray = pattern(size_t{line_pixels} * lines);
    uint32_t histogram[256] = {};
    for (auto _ : state) {
        for (size_t j = 0; j < size_t{lines}; ++j)
            count_levels(gray.data() + j * line_pixels, histogram, line_pixels, 1);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(histogram);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size_t{line_pixels} * lines));
}

// Widening one-bit rows of 638 bytes to 640 for a memory transfer; each call moves the
// rows of the block, content does not matter for the timing.
void BM_Lines_PadRows(benchmark::State& state, Extent lines) {
    const uint16_t rows = uint16_t(24 * lines);
    std::vector<uint8_t> block = pattern(size_t{one_bit_row_bytes + 2} * rows);
    for (auto _ : state) {
        pad_rows(block.data(), one_bit_row_bytes, 2, rows);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size_t{one_bit_row_bytes} * rows));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Lines_Memcpy_Colour, line, one_line);
BENCHMARK_CAPTURE(BM_Lines_Interleave, line, one_line, chosen);
BENCHMARK_CAPTURE(BM_Lines_Interleave, line_portable, one_line, portable);
BENCHMARK_CAPTURE(BM_Lines_Interleave, line_ssse3, one_line, ssse3);
BENCHMARK_CAPTURE(BM_Lines_Interleave, line_avx2, one_line, avx2);
BENCHMARK_CAPTURE(BM_Lines_Interleave, line_avx512, one_line, avx512);
BENCHMARK_CAPTURE(BM_Lines_SwapRedBlue, line, one_line, chosen);
BENCHMARK_CAPTURE(BM_Lines_SwapRedBlue, line_portable, one_line, portable);
BENCHMARK_CAPTURE(BM_Lines_SwapRedBlue, line_ssse3, one_line, ssse3);
BENCHMARK_CAPTURE(BM_Lines_SwapRedBlue, line_avx2, one_line, avx2);
BENCHMARK_CAPTURE(BM_Lines_SwapRedBlue, line_avx512, one_line, avx512);
BENCHMARK_CAPTURE(BM_Lines_ToneTable_Colour, line, one_line, chosen);
BENCHMARK_CAPTURE(BM_Lines_ToneTables_Rgb, line, one_line);
BENCHMARK_CAPTURE(BM_Lines_ToneTable_Colour, line_portable, one_line, portable);
BENCHMARK_CAPTURE(BM_Lines_CountLevels_Colour, line, one_line);
BENCHMARK_CAPTURE(BM_Lines_Memcpy_Gray, line, one_line);
BENCHMARK_CAPTURE(BM_Lines_ToneTable_Gray, line, one_line, chosen);
BENCHMARK_CAPTURE(BM_Lines_ToneTable_Gray, line_portable, one_line, portable);
BENCHMARK_CAPTURE(BM_Lines_CountLevels_Gray, line, one_line);
BENCHMARK_CAPTURE(BM_Lines_Memcpy_OneBitRows, line, one_line);
BENCHMARK_CAPTURE(BM_Lines_PadRows, line, one_line);

BENCHMARK_CAPTURE(BM_Lines_Memcpy_Colour, strip, work_strip);
BENCHMARK_CAPTURE(BM_Lines_Interleave, strip, work_strip, chosen);
BENCHMARK_CAPTURE(BM_Lines_Interleave, strip_portable, work_strip, portable);
BENCHMARK_CAPTURE(BM_Lines_Interleave, strip_ssse3, work_strip, ssse3);
BENCHMARK_CAPTURE(BM_Lines_Interleave, strip_avx2, work_strip, avx2);
BENCHMARK_CAPTURE(BM_Lines_Interleave, strip_avx512, work_strip, avx512);
BENCHMARK_CAPTURE(BM_Lines_SwapRedBlue, strip, work_strip, chosen);
BENCHMARK_CAPTURE(BM_Lines_SwapRedBlue, strip_portable, work_strip, portable);
BENCHMARK_CAPTURE(BM_Lines_SwapRedBlue, strip_ssse3, work_strip, ssse3);
BENCHMARK_CAPTURE(BM_Lines_SwapRedBlue, strip_avx2, work_strip, avx2);
BENCHMARK_CAPTURE(BM_Lines_SwapRedBlue, strip_avx512, work_strip, avx512);
BENCHMARK_CAPTURE(BM_Lines_ToneTable_Colour, strip, work_strip, chosen);
BENCHMARK_CAPTURE(BM_Lines_ToneTables_Rgb, strip, work_strip);
BENCHMARK_CAPTURE(BM_Lines_CountLevels_Colour, strip, work_strip);
BENCHMARK_CAPTURE(BM_Lines_Memcpy_Gray, strip, work_strip);
BENCHMARK_CAPTURE(BM_Lines_ToneTable_Gray, strip, work_strip, chosen);
BENCHMARK_CAPTURE(BM_Lines_CountLevels_Gray, strip, work_strip);
BENCHMARK_CAPTURE(BM_Lines_Memcpy_OneBitRows, strip, work_strip);
BENCHMARK_CAPTURE(BM_Lines_PadRows, strip, work_strip);

BENCHMARK_CAPTURE(BM_Lines_Memcpy_Colour, page, legal_page);
BENCHMARK_CAPTURE(BM_Lines_Interleave, page, legal_page, chosen);
BENCHMARK_CAPTURE(BM_Lines_SwapRedBlue, page, legal_page, chosen);
BENCHMARK_CAPTURE(BM_Lines_ToneTable_Colour, page, legal_page, chosen);
BENCHMARK_CAPTURE(BM_Lines_ToneTables_Rgb, page, legal_page);
BENCHMARK_CAPTURE(BM_Lines_CountLevels_Colour, page, legal_page);
BENCHMARK_CAPTURE(BM_Lines_Memcpy_Gray, page, legal_page);
BENCHMARK_CAPTURE(BM_Lines_ToneTable_Gray, page, legal_page, chosen);
BENCHMARK_CAPTURE(BM_Lines_CountLevels_Gray, page, legal_page);

