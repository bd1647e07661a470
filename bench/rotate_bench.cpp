// Quarter turns of a 600-dpi Letter page (5,100 x 6,600 pixels) fed in strips as the
// acquisition feeds them, beside copying the same strips into a page buffer of the same size:
// freshly allocated like the turn's destination (CopyPage) and already in use (CopyPageWarm).
// PageWarm times the turn alone: its destination's pages are touched once before the strips
// come, outside the timing, so the figure leaves out what obtaining fresh memory costs.
// Page and PageWarm turn as the source does (the fastest kernels, threads as the processor
// allows); Form and FormWarm take each form of the kernels on the number of threads given
// as the argument.
#include <benchmark/benchmark.h>

#include "bench/bench_data.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/locked_block.h"
#include "imaging/rotate.h"
#include "imaging/rotate_kernels.h"

namespace {

constexpr int32_t page_width = 5100;
constexpr int32_t page_height = 6600;

struct Family {
    int32_t bits;
    int32_t row_bytes;
};
constexpr Family colour{24, 3 * page_width};
constexpr Family gray{8, page_width};
constexpr Family one_bit{1, (page_width + 7) / 8};

// Rows per strip of the rotation pre-pass: what fits 65535 bytes, in groups of eight when
// more than eight fit.
int32_t strip_rows(const Family& family) {
    const int32_t rows = 65535 / family.row_bytes;
    return rows > 8 ? rows / 8 * 8 : rows;
}

std::vector<uint8_t> strip_buffer(const Family& family) {
    return pseudo_random_bytes(size_t(strip_rows(family)) * family.row_bytes, 99);
}

void set_page_bytes(benchmark::State& state, const Family& family) {
    state.SetBytesProcessed(int64_t(state.iterations()) * family.row_bytes * page_height);
}

// One page turned in strips, timed: into a fresh destination, or (warm) into one whose
// pages are touched before the timing resumes.
void turn_pages(benchmark::State& state, const Family& family, RotateRoutine routine, bool warm) {
    const std::vector<uint8_t> strip = strip_buffer(family);
    const int32_t rows = strip_rows(family);
    const size_t page_bytes =
        family.bits == 1 ? size_t(family.row_bytes) * 8 * ((page_height + 7) / 8) : size_t(family.row_bytes) * page_height;
    for (auto _ : state) {
        if (warm) state.PauseTiming();
        uint8_t* const turned = routine(nullptr, family.row_bytes, 0, page_height, family.bits);
        if (!turned) {
            state.SkipWithError("no memory for the turned page");
            break;
        }
        if (warm) {
            // The destination is zero-filled; writing zeros keeps it so.
            for (size_t at = 0; at < page_bytes; at += 4096) static_cast<volatile uint8_t*>(turned)[at] = 0;
            state.ResumeTiming();
        }
        for (int32_t done = 0; done < page_height; done += rows) {
            const int32_t count = page_height - done < rows ? page_height - done : rows;
            routine(strip.data(), family.row_bytes, count, page_height, family.bits);
        }
        benchmark::DoNotOptimize(turned);
        if (warm) state.PauseTiming();
        release_locked_block(turned);
        if (warm) state.ResumeTiming();
    }
    set_page_bytes(state, family);
}

void BM_Rotate_Page(benchmark::State& state, Family family, RotateRoutine routine) {
    turn_pages(state, family, routine, false);
}

void BM_Rotate_PageWarm(benchmark::State& state, Family family, RotateRoutine routine) {
    turn_pages(state, family, routine, true);
}

struct KernelForm {
    const TurnKernels* kernels;
    bool (*usable)();
};
bool always() { return true; }
const KernelForm portable{&portable_turn_kernels, always};
const KernelForm ssse3{&ssse3_turn_kernels, ssse3_turn_kernels_usable};
const KernelForm avx2{&avx2_turn_kernels, avx2_turn_kernels_usable};

// The argument is the number of threads.
void turn_pages_in_form(benchmark::State& state, const Family& family, RotateRoutine routine, KernelForm form,
                        bool warm) {
    if (!form.usable()) {
        state.SkipWithError("this processor lacks the form's instructions");
        return;
    }
    set_turn_form(TurnForm{form.kernels, unsigned(state.range(0)), 0});
    turn_pages(state, family, routine, warm);
    set_turn_form(default_turn_form());
}

void BM_Rotate_Form(benchmark::State& state, Family family, RotateRoutine routine, KernelForm form) {
    turn_pages_in_form(state, family, routine, form, false);
}

void BM_Rotate_FormWarm(benchmark::State& state, Family family, RotateRoutine routine, KernelForm form) {
    turn_pages_in_form(state, family, routine, form, true);
}

// The same strips appended to a page buffer of the turned page's size.
void BM_Rotate_CopyPage(benchmark::State& state, Family family) {
    const std::vector<uint8_t> strip = strip_buffer(family);
    const int32_t rows = strip_rows(family);
    const size_t page_bytes = size_t(family.row_bytes) * page_height;
    for (auto _ : state) {
        uint8_t* const page = static_cast<uint8_t*>(allocate_locked_block(page_bytes + 65536));
        if (!page) {
            state.SkipWithError("no memory for the page");
            break;
        }
        for (int32_t done = 0; done < page_height; done += rows) {
            const int32_t count = page_height - done < rows ? page_height - done : rows;
            std::memcpy(page + size_t(done) * family.row_bytes, strip.data(), size_t(count) * family.row_bytes);
        }
        benchmark::DoNotOptimize(page);
        benchmark::ClobberMemory();
        release_locked_block(page);
    }
    set_page_bytes(state, family);
}

// The same copy into a page buffer allocated and touched once, outside the timing: the
// bare cost of moving the bytes, without obtaining the memory.
void BM_Rotate_CopyPageWarm(benchmark::State& state, Family family) {
    const std::vector<uint8_t> strip = strip_buffer(family);
    const int32_t rows = strip_rows(family);
    std::vector<uint8_t> page(size_t(family.row_bytes) * page_height + 65536, 1);
    for (auto _ : state) {
        for (int32_t done = 0; done < page_height; done += rows) {
            const int32_t count = page_height - done < rows ? page_height - done : rows;
            std::memcpy(page.data() + size_t(done) * family.row_bytes, strip.data(), size_t(count) * family.row_bytes);
        }
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
    set_page_bytes(state, family);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Rotate_CopyPage, colour, colour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_CopyPageWarm, colour, colour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_Page, colour_right, colour, rotate_right_90)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_Page, colour_left, colour, rotate_left_90)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_PageWarm, colour_right, colour, rotate_right_90)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_PageWarm, colour_left, colour, rotate_left_90)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_CopyPage, gray, gray)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_CopyPageWarm, gray, gray)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_Page, gray_right, gray, rotate_right_90)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_Page, gray_left, gray, rotate_left_90)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_PageWarm, gray_right, gray, rotate_right_90)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_CopyPage, one_bit, one_bit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_CopyPageWarm, one_bit, one_bit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_Page, one_bit_right, one_bit, rotate_right_90)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_Page, one_bit_left, one_bit, rotate_left_90)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Rotate_Form, colour_right_portable, colour, rotate_right_90, portable)
    ->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_Form, colour_right_ssse3, colour, rotate_right_90, ssse3)
    ->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_Form, colour_right_avx2, colour, rotate_right_90, avx2)
    ->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_Form, colour_left_avx2, colour, rotate_left_90, avx2)
    ->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_FormWarm, colour_right_portable, colour, rotate_right_90, portable)
    ->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_FormWarm, colour_right_ssse3, colour, rotate_right_90, ssse3)
    ->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_FormWarm, colour_right_avx2, colour, rotate_right_90, avx2)
    ->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_FormWarm, colour_left_avx2, colour, rotate_left_90, avx2)
    ->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_Form, gray_right_portable, gray, rotate_right_90, portable)
    ->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_Form, gray_right_ssse3, gray, rotate_right_90, ssse3)
    ->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_Form, gray_right_avx2, gray, rotate_right_90, avx2)
    ->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rotate_FormWarm, gray_right_avx2, gray, rotate_right_90, avx2)
    ->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
