// The tone-table build runs on every slider movement of an adjustment dialog, so it must
// stay well below a millisecond with every step active.
#include <benchmark/benchmark.h>

#include "imaging/adjustments.h"
#include "imaging/tone_tables.h"

namespace {

// Every step of the colour family busy: brightness/contrast, master and channel levels
// with gammas, four bent curves, colour balance in all three ranges of all channels.
void set_every_adjustment(int32_t curve_mode) {
    reset_adjustments();
    AdjustmentSettings& a = adjustments;
    a.excluded_adjustment = exclude_none;
    a.brightness = 20;
    a.contrast = 30;
    a.levels_colour_in_low = a.levels_gray_in_low = 10;
    a.levels_colour_gamma = a.levels_gray_gamma = 130;
    a.levels_colour_out_high = a.levels_gray_out_high = 240;
    for (int32_t ch = 1; ch < 4; ++ch) {
        a.levels_gamma[ch] = 80 + 20 * ch;
        a.levels_out_low[ch] = 5 * ch;
    }
    for (int32_t ch = 0; ch < 4; ++ch) {
        a.work_curve_y[ch][first_curve_slot + 1] -= 10 + 5 * ch;
        a.work_curve_y[ch][first_curve_slot + 3] += 8;
        a.curve_percent[ch] = 20 * ch - 30;
    }
    a.curve_mode = curve_mode;
    for (int32_t r = 0; r < 3; ++r) {
        a.balance_cyan_red[r] = 15 + r;
        a.balance_magenta_green[r] = -20 + r;
        a.balance_yellow_blue[r] = 30 - r;
    }
}

void BM_ToneTables_Build(benchmark::State& state, int32_t family, int32_t curve_mode) {
    set_every_adjustment(curve_mode);
    for (auto _ : state) {
        build_tone_tables(&tone_scratch, &adjustments.tone_tables[family], family);
        benchmark::DoNotOptimize(adjustments.tone_tables[family].table[0][128]);
        benchmark::ClobberMemory();
    }
    reset_adjustments();
}

void BM_ToneTables_BuildDefaults(benchmark::State& state) {
    reset_adjustments();
    for (auto _ : state) {
        build_tone_tables(&tone_scratch, &adjustments.tone_tables[family_colour], family_colour);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_ToneTables_BuildDefaults)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToneTables_Build, colour_smooth_all_active, family_colour, curve_smooth)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToneTables_Build, colour_percent_all_active, family_colour, curve_percent_shape)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ToneTables_Build, gray_smooth_all_active, family_gray, curve_smooth)
    ->Unit(benchmark::kMicrosecond);
