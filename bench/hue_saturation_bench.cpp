// Hue/saturation/lightness over the acquisition's work strip of 600-dpi colour lines, one
// call per line as the acquisition makes them, beside a memcpy of the same bytes. The cases
// named after a form run that form where this processor has it (and are skipped where not).
#include <benchmark/benchmark.h>

#include "bench/bench_data.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/hue_saturation.h"

namespace {

constexpr uint32_t line_pixels = page_line_pixels;
constexpr uint32_t line_bytes = colour_line_bytes;
constexpr uint32_t strip_lines = work_strip_lines;
constexpr size_t strip_bytes = size_t{line_bytes} * strip_lines;

std::vector<uint8_t> pattern(size_t size) { return pseudo_random_bytes(size, 2024); }

// A scan-like strip: smooth colour gradients with a little noise, so neighbouring pixels
// mostly share a hue sector as in real pictures.
std::vector<uint8_t> gradients(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = 7;
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t x = uint32_t(i / 3 % line_pixels), y = uint32_t(i / line_bytes);
        state = state * 1103515245u + 12345u;
        const uint32_t noise = (state >> 16) & 7;
        bytes[i] = uint8_t((x / 20 + noise) & 255);
        bytes[i + 1] = uint8_t((128 + y * 2 + x / 40 + noise) & 255);
        bytes[i + 2] = uint8_t((200 - x / 30 + noise) & 255);
    }
    return bytes;
}

void BM_HueSaturation_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> from = pattern(strip_bytes), to(strip_bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), strip_bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(strip_bytes));
}

void BM_HueSaturation_Strip(benchmark::State& state, bool noise, int32_t hue, int32_t saturation,
                            int32_t lightness) {
    const std::vector<uint8_t> pristine = noise ? pattern(strip_bytes) : gradients(strip_bytes);
    std::vector<uint8_t> strip = pristine;
    for (auto _ : state) {
        for (uint32_t j = 0; j < strip_lines; ++j)
            adjust_hue_saturation(strip.data() + size_t{j} * line_bytes, line_bytes, 1, hue, saturation, lightness,
                                  order_rgb);
        benchmark::ClobberMemory();
        state.PauseTiming();
        std::memcpy(strip.data(), pristine.data(), strip_bytes);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(strip_bytes));
}

// Random pixels in one form.
void BM_HueSaturation_Form(benchmark::State& state, HueSaturationForm form) {
    if (!hue_saturation_form_usable(form)) {
        state.SkipWithError("this processor lacks the form's instructions");
        return;
    }
    const std::vector<uint8_t> pristine = pattern(strip_bytes);
    std::vector<uint8_t> strip = pristine;
    for (auto _ : state) {
        for (uint32_t j = 0; j < strip_lines; ++j)
            adjust_hue_saturation_in_form(form, strip.data() + size_t{j} * line_bytes, line_bytes, 1, 30, 140, 110,
                                          order_rgb);
        benchmark::ClobberMemory();
        state.PauseTiming();
        std::memcpy(strip.data(), pristine.data(), strip_bytes);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(strip_bytes));
}

}  // namespace

BENCHMARK(BM_HueSaturation_Memcpy)->Unit(benchmark::kMicrosecond);
// Random bytes are the worst case: every pixel lands in an unforeseeable hue sector.
BENCHMARK_CAPTURE(BM_HueSaturation_Strip, gradients_more_saturation, false, 30, 140, 110)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HueSaturation_Strip, gradients_less_saturation, false, 330, 60, 90)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HueSaturation_Strip, noise_more_saturation, true, 30, 140, 110)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HueSaturation_Strip, noise_less_saturation, true, 330, 60, 90)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HueSaturation_Form, noise_more_saturation_portable, HueSaturationForm::portable)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HueSaturation_Form, noise_more_saturation_avx2, HueSaturationForm::avx2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HueSaturation_Form, noise_more_saturation_avx512, HueSaturationForm::avx512)
    ->Unit(benchmark::kMicrosecond);
