/*
 * Checks the line routines on byte buffers: plane interleaving, the red-blue swap, tone tables for
 * a strided run and for whole RGB pixels, level counting and row padding in place. The usual
 * pattern is to fill a buffer with seeded random bytes, work out the expected contents with a
 * plain loop, run the routine and compare the whole buffer. Such buffers run a few bytes past what
 * the routine may write, so an overrun fails the comparison just as a wrong value does. The RGB
 * tone test takes apply_tone_table as its reference, so it proves no more than the tests of that
 * routine do.
 */
#include "imaging/lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace {

// The same size and seed give the same bytes on every run, so a failure can be repeated. The cast
// keeps the low eight bits of each 32-bit draw.
std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = uint8_t(generator());
    return bytes;
}

// Counts around the eight-sample blocks and the unrolled steps, and a 600-dpi line.
const uint16_t counts[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 5100};

TEST(InterleavePlane, CountZeroLeavesDestinationUntouched) {
    std::vector<uint8_t> destination = random_bytes(24, 1);
    const std::vector<uint8_t> before = destination;
    const std::vector<uint8_t> source = random_bytes(8, 2);
    interleave_plane(destination.data(), source.data(), 0);
    EXPECT_EQ(destination, before);
}

TEST(InterleavePlane, WritesEveryThirdByteAndNothingElse) {
    for (uint16_t count : counts) {
        SCOPED_TRACE(count);
        const std::vector<uint8_t> source = random_bytes(count, count);
        // The last byte written is at 3 * (count - 1), so the tail holds at least eight bytes that
        // must survive. For count 1 that is index 0 of 11 bytes.
        std::vector<uint8_t> destination = random_bytes(3 * size_t{count} + 8, count + 1);
        std::vector<uint8_t> expected = destination;
        for (size_t i = 0; i < count; ++i) expected[3 * i] = source[i];
        interleave_plane(destination.data(), source.data(), count);
        EXPECT_EQ(destination, expected);
    }
}

// Each plane starts one byte further into the line, and the three calls must not disturb each
// other's bytes. With 37 pixels the third plane's last write lands on 2 + 3 * 36 = 110, the final
// byte of the 111-byte line.
TEST(InterleavePlane, ThreePlanesBuildRgbPixels) {
    const uint16_t pixels = 37;
    const std::vector<uint8_t> planes = random_bytes(3 * pixels, 3);  // R..R G..G B..B
    std::vector<uint8_t> line(3 * pixels, 0xEE);
    for (int plane = 0; plane < 3; ++plane)
        interleave_plane(line.data() + plane, planes.data() + plane * pixels, pixels);
    for (size_t x = 0; x < pixels; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(line[3 * x + c], planes[c * pixels + x]) << x << "," << c;
}

TEST(SwapRedBlue, ExchangesBytesZeroAndTwoOfEachPixel) {
    for (uint16_t count : counts) {
        SCOPED_TRACE(count);
        // Four bytes follow the last pixel, enough to show a routine that goes on to swap one
        // pixel too many.
        std::vector<uint8_t> pixels = random_bytes(3 * size_t{count} + 4, count);
        std::vector<uint8_t> expected = pixels;
        for (size_t i = 0; i < count; ++i) std::swap(expected[3 * i], expected[3 * i + 2]);
        swap_red_blue(pixels.data(), count);
        EXPECT_EQ(pixels, expected);
    }
}

TEST(SwapRedBlue, TwiceRestoresAndCountZeroDoesNothing) {
    const std::vector<uint8_t> original = random_bytes(3 * 5100, 4);
    std::vector<uint8_t> pixels = original;
    swap_red_blue(pixels.data(), 5100);
    // Without this check a routine that did nothing would pass, since the buffer would equal the
    // original after both calls.
    EXPECT_NE(pixels, original);
    swap_red_blue(pixels.data(), 5100);
    EXPECT_EQ(pixels, original);
    swap_red_blue(pixels.data(), 0);
    EXPECT_EQ(pixels, original);
}

TEST(ApplyToneTable, IdentityTableLeavesSamplesUnchanged) {
    uint8_t identity[256];
    std::iota(identity, identity + 256, 0);
    const std::vector<uint8_t> original = random_bytes(3 * 100, 5);
    std::vector<uint8_t> samples = original;
    apply_tone_table(samples.data(), identity, 300, 1);
    // Starting at offset 1, the last of the 100 samples is at 1 + 3 * 99 = 298, inside the 300
    // bytes.
    apply_tone_table(samples.data() + 1, identity, 100, 3);
    EXPECT_EQ(samples, original);
}

TEST(ApplyToneTable, StepThreeFromOffsetOneChangesOnlyTheMiddleByte) {
    uint8_t inverse[256];
    for (int v = 0; v < 256; ++v) inverse[v] = uint8_t(255 - v);
    const std::vector<uint8_t> original = random_bytes(3 * 100, 6);
    std::vector<uint8_t> samples = original;
    apply_tone_table(samples.data() + 1, inverse, 100, 3);
    // The middle byte of each pixel must be inverted, 10 becoming 245 for example, while its two
    // neighbours keep their values.
    for (size_t i = 0; i < 300; ++i)
        ASSERT_EQ(samples[i], i % 3 == 1 ? 255 - original[i] : original[i]) << i;
}

TEST(ApplyToneTable, MatchesPlainLookupForEveryStepAndCount) {
    const std::vector<uint8_t> table = random_bytes(256, 7);
    for (uint16_t step : {uint16_t{1}, uint16_t{2}, uint16_t{3}, uint16_t{4}})
        for (uint16_t count : counts) {
            SCOPED_TRACE(testing::Message() << "step " << step << " count " << count);
            std::vector<uint8_t> samples = random_bytes(size_t{step} * count + 9, count * 5u + step);
            std::vector<uint8_t> expected = samples;
            // Entry k * step is looked up once and replaced, so expected holds table[v] wherever a
            // sample held v, and the bytes between samples stay as they were.
            for (size_t k = 0; k < count; ++k) expected[k * step] = table[expected[k * step]];
            apply_tone_table(samples.data(), table.data(), count, step);
            EXPECT_EQ(samples, expected);
        }
}

// A table can itself be the run of samples: entry v holds first[v], which the call replaces with
// second[first[v]]. One pass through the composed table then equals a pass through first followed
// by one through second; swapping the two gives a different table.
TEST(ApplyToneTable, ComposingTwoTablesGivesSecondOfFirst) {
    const std::vector<uint8_t> first = random_bytes(256, 8), second = random_bytes(256, 9);
    std::vector<uint8_t> composed = first;
    apply_tone_table(composed.data(), second.data(), 256, 1);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(composed[v], second[first[v]]) << v;
}

TEST(ApplyToneTable, CountZeroDoesNothing) {
    // An all-zero table makes a stray lookup visible, because it would turn a nonzero sample into
    // 0.
    uint8_t zeros[256] = {};
    const std::vector<uint8_t> original = random_bytes(16, 10);
    std::vector<uint8_t> samples = original;
    apply_tone_table(samples.data(), zeros, 0, 1);
    apply_tone_table(samples.data(), zeros, 0, 3);
    EXPECT_EQ(samples, original);
}

TEST(ApplyToneTablesRgb, MatchesOneTablePerChannelForEveryCount) {
    const std::vector<uint8_t> red = random_bytes(256, 21), green = random_bytes(256, 22), blue = random_bytes(256, 23);
    const uint8_t* const tables[3] = {red.data(), green.data(), blue.data()};
    for (uint16_t count : counts) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        // Bytes past the last pixel are not the routine's.
        std::vector<uint8_t> pixels = random_bytes(3 * size_t{count} + 7, count + 24u);
        std::vector<uint8_t> expected = pixels;
        for (int channel = 0; channel < 3; ++channel)
            apply_tone_table(expected.data() + channel, tables[channel], count, 3);
        apply_tone_tables_rgb(pixels.data(), tables, count);
        EXPECT_EQ(pixels, expected);
    }
    const std::vector<uint8_t> original = random_bytes(12, 25);
    std::vector<uint8_t> untouched = original;
    apply_tone_tables_rgb(untouched.data(), tables, 0);
    EXPECT_EQ(untouched, original);
}

TEST(CountLevels, SeventyThousandEqualSamplesCountPast65535) {
    const std::vector<uint8_t> samples(70000, 200);
    uint32_t histogram[256] = {};
    // The count argument is 16 bits wide, so 70000 samples need two calls, of 65535 and 4465. The
    // histogram is not cleared between them and must carry the sum.
    count_levels(samples.data(), histogram, 65535, 1);
    count_levels(samples.data() + 65535, histogram, 70000 - 65535, 1);
    EXPECT_EQ(histogram[200], 70000u);
    // The total over the bins shows that no other level was counted; bin 200 alone would not.
    EXPECT_EQ(std::accumulate(histogram, histogram + 256, uint64_t{0}), 70000u);
}

TEST(CountLevels, CarriesIntoTheHighHalf) {
    const uint8_t sample = 7;
    uint32_t histogram[256] = {};
    // One more sample takes the bin from 0xFFFF to 0x10000, so an addition confined to the low 16
    // bits would leave 0 here.
    histogram[7] = 0xFFFF;
    count_levels(&sample, histogram, 1, 1);
    EXPECT_EQ(histogram[7], 0x10000u);
}

TEST(CountLevels, AddsToTheHistogramForEveryStepAndCount) {
    for (uint16_t step : {uint16_t{1}, uint16_t{3}})
        for (uint16_t count : counts) {
            SCOPED_TRACE(testing::Message() << "step " << step << " count " << count);
            const std::vector<uint8_t> samples = random_bytes(size_t{step} * count + 9, count * 3u + step);
            uint32_t histogram[256], expected[256];
            // Bin v starts at v, so a routine that cleared or overwrote the histogram instead of
            // adding to it would fail.
            for (int v = 0; v < 256; ++v) histogram[v] = expected[v] = uint32_t(v);  // not cleared first
            for (size_t k = 0; k < count; ++k) ++expected[samples[k * step]];
            count_levels(samples.data(), histogram, count, step);
            EXPECT_TRUE(std::equal(histogram, histogram + 256, expected));
        }
    uint32_t histogram[256] = {};
    const uint8_t sample = 1;
    count_levels(&sample, histogram, 0, 1);
    EXPECT_EQ(std::accumulate(histogram, histogram + 256, uint64_t{0}), 0u);
}

TEST(PadRows, FiveByteRowsGetThreeZerosEach) {
    // Four packed rows of five bytes fill the first 20 bytes and widen to 4 * 8 = 32. The last
    // four bytes lie outside the result and must stay 0xAA.
    std::vector<uint8_t> buffer(32 + 4, 0xAA);
    for (uint8_t i = 0; i < 20; ++i) buffer[i] = uint8_t(i + 1);
    pad_rows(buffer.data(), 5, 3, 4);
    const std::vector<uint8_t> expected = {1,  2,  3,  4,  5,  0, 0, 0, 6,  7,  8,  9,  10, 0, 0, 0,
                                           11, 12, 13, 14, 15, 0, 0, 0, 16, 17, 18, 19, 20, 0, 0, 0,
                                           0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(buffer, expected);
}

struct PadCase {
    uint16_t row_bytes, added_bytes, rows;
};
// The last two cases are the degenerate ones: no added bytes, where the rows already lie in place,
// and no rows, where nothing may be written.
const PadCase pad_cases[] = {{1, 3, 1}, {1, 3, 9}, {6, 2, 7}, {7, 1, 50}, {638, 2, 102}, {5, 0, 4}, {5, 3, 0}};

TEST(PadRows, MatchesRowByRowCopy) {
    for (const PadCase& c : pad_cases) {
        SCOPED_TRACE(testing::Message() << c.row_bytes << "+" << c.added_bytes << " x " << c.rows);
        const size_t widened = size_t{c.row_bytes} + c.added_bytes;
        std::vector<uint8_t> buffer = random_bytes(widened * c.rows + 8, c.row_bytes + c.rows);
        std::vector<uint8_t> expected = buffer;
        // Reads come from the still packed buffer and writes go to a copy, so overlap cannot
        // matter here. In place it does: with 6 + 2 bytes, row 1 moves from offset 6 to 8, over
        // the start of row 2 at 12.
        for (size_t r = 0; r < c.rows; ++r)
            for (size_t i = 0; i < widened; ++i)
                expected[r * widened + i] = i < c.row_bytes ? buffer[r * c.row_bytes + i] : 0;
        pad_rows(buffer.data(), c.row_bytes, c.added_bytes, c.rows);
        EXPECT_EQ(buffer, expected);
    }
}

}  // namespace
