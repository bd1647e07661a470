// Both forms of the line kernels against plain references, at every pass boundary, with
// the span placed against inaccessible pages: a read or write outside it faults.
#include "imaging/line_kernels.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = uint8_t(generator());
    return bytes;
}

// A run of bytes with an inaccessible page right before and right after it.
class FencedBytes {
public:
    explicit FencedBytes(size_t size) : size_(size) {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        inner_ = (size + page_ - 1) / page_ * page_;
        base_ = static_cast<uint8_t*>(mmap(nullptr, inner_ + 2 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED) base_ = nullptr;
        if (base_ && mprotect(base_ + page_, inner_, PROT_READ | PROT_WRITE) != 0) release();
    }
    FencedBytes(const FencedBytes&) = delete;
    FencedBytes& operator=(const FencedBytes&) = delete;
    ~FencedBytes() { release(); }
    bool usable() const { return base_ != nullptr; }
    // The run ending at the page after it, or starting right after the page before it.
    uint8_t* ending_at_fence() const { return base_ + page_ + inner_ - size_; }
    uint8_t* starting_at_fence() const { return base_ + page_; }

private:
    void release() {
        if (base_) munmap(base_, inner_ + 2 * page_);
        base_ = nullptr;
    }
    size_t size_, page_ = 0, inner_ = 0;
    uint8_t* base_ = nullptr;
};

struct KernelForm {
    const char* name;
    const LineKernels* kernels;
    bool (*usable)();
};

bool always() { return true; }

const KernelForm forms[] = {{"portable", &portable_line_kernels, always},
                            {"ssse3", &ssse3_line_kernels, ssse3_line_kernels_usable},
                            {"avx2", &avx2_line_kernels, avx2_line_kernels_usable},
                            {"avx512", &avx512_line_kernels, avx512_line_kernels_usable}};

// Around the 16-, 32- and 64-sample passes and blocks and the pairs of passes taken at once
// (with up to 31 samples before the first), a 600-dpi line and the largest count.
const uint16_t counts[] = {1,   2,   15,  16,  17,  20,  21,  22,  31,  32,  33,   47,   48,    49,
                           63,  64,  65,  95,  96,  97,  127, 128, 129, 159, 160, 161, 191,  192,
                           193, 1000, 5100, 65535};

class LineKernelsTest : public testing::TestWithParam<KernelForm> {
protected:
    void SetUp() override {
        if (!GetParam().usable()) GTEST_SKIP() << GetParam().name << " form: this processor lacks its instructions";
    }
    const LineKernels& kernels() const { return *GetParam().kernels; }
};

// The span of a strided run: from its first sample to its last one inclusive.
size_t span(uint16_t count, uint16_t step) { return size_t{step} * (count - 1) + 1; }

TEST_P(LineKernelsTest, InterleaveWritesOnlyEveryThirdByte) {
    for (uint16_t count : counts) {
        SCOPED_TRACE(count);
        const size_t length = span(count, 3);
        FencedBytes source_run(count), destination_run(length);
        ASSERT_TRUE(source_run.usable() && destination_run.usable());
        const std::vector<uint8_t> source = random_bytes(count, count);
        for (bool at_end : {true, false}) {
            uint8_t* from = at_end ? source_run.ending_at_fence() : source_run.starting_at_fence();
            uint8_t* to = at_end ? destination_run.ending_at_fence() : destination_run.starting_at_fence();
            std::copy(source.begin(), source.end(), from);
            std::vector<uint8_t> expected = random_bytes(length, count + 1);
            std::copy(expected.begin(), expected.end(), to);
            for (size_t i = 0; i < count; ++i) expected[3 * i] = source[i];
            kernels().interleave_plane(to, from, count);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), to));
        }
    }
}

TEST_P(LineKernelsTest, SwapExchangesRedAndBlueOfEveryPixel) {
    for (uint16_t count : counts) {
        SCOPED_TRACE(count);
        const size_t length = 3 * size_t{count};
        FencedBytes run(length);
        ASSERT_TRUE(run.usable());
        for (uint8_t* pixels : {run.ending_at_fence(), run.starting_at_fence()}) {
            const std::vector<uint8_t> original = random_bytes(length, count);
            std::copy(original.begin(), original.end(), pixels);
            std::vector<uint8_t> expected = original;
            for (size_t i = 0; i < count; ++i) std::swap(expected[3 * i], expected[3 * i + 2]);
            kernels().swap_red_blue(pixels, count);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), pixels));
        }
    }
}

TEST_P(LineKernelsTest, ToneTableChangesOnlyItsSamples) {
    const std::vector<uint8_t> table = random_bytes(256, 77);
    for (uint16_t step : {uint16_t{1}, uint16_t{2}, uint16_t{3}})
        for (uint16_t count : counts) {
            SCOPED_TRACE(testing::Message() << "step " << step << " count " << count);
            const size_t length = span(count, step);
            FencedBytes run(length);
            ASSERT_TRUE(run.usable());
            for (uint8_t* samples : {run.ending_at_fence(), run.starting_at_fence()}) {
                const std::vector<uint8_t> original = random_bytes(length, count * 7u + step);
                std::copy(original.begin(), original.end(), samples);
                std::vector<uint8_t> expected = original;
                for (size_t k = 0; k < count; ++k) expected[k * step] = table[expected[k * step]];
                kernels().apply_tone_table(samples, table.data(), count, step);
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), samples));
            }
        }
}

TEST_P(LineKernelsTest, CountZeroTouchesNothing) {
    FencedBytes run(1);
    ASSERT_TRUE(run.usable());
    uint8_t* byte = run.ending_at_fence();
    *byte = 9;
    const uint8_t table[256] = {};
    kernels().interleave_plane(byte, byte, 0);
    kernels().swap_red_blue(byte, 0);
    kernels().apply_tone_table(byte, table, 0, 1);
    kernels().apply_tone_table(byte, table, 0, 3);
    EXPECT_EQ(*byte, 9);
}

INSTANTIATE_TEST_SUITE_P(Forms, LineKernelsTest, testing::ValuesIn(forms),
                         [](const testing::TestParamInfo<KernelForm>& info) { return std::string(info.param.name); });

// The machine the tests run on is expected to have the vector form; without it the
// vector tests above skip, and this says so.
TEST(LineKernelChoice, TakesTheWidestUsableForm) {
    const LineKernels* const widest = avx512_line_kernels_usable() ? &avx512_line_kernels
                                      : avx2_line_kernels_usable()  ? &avx2_line_kernels
                                      : ssse3_line_kernels_usable() ? &ssse3_line_kernels
                                                                    : &portable_line_kernels;
    EXPECT_EQ(&line_kernels(), widest);
}

}  // namespace
