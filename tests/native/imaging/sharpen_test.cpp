/*
 * Runs images through sharpen_strip in place and compares the bytes either with values worked by
 * hand or with a slow per-pixel model of the same formulas. The filter takes its buffers, chunk
 * height and carried-over context from globals, so the fixture sets these up before a run and
 * clears the buffer pointers after each test. A run hands over strips in order from the top,
 * because the first row of a later strip still depends on the unfiltered row above it. The model
 * takes the same list of strip heights, since where a strip or chunk ends changes the result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/adjustments.h"
#include "imaging/sharpen.h"

namespace {

// An image in one of the filter's row formats.
struct Image {
    uint32_t width = 0, height = 0, row_bytes = 0;
    uint32_t step = 1, channels = 1;  // bytes per pixel, channels filtered separately
    std::vector<uint8_t> bytes;

    // The row offset is computed as size_t, so a large image cannot wrap it in 32 bits.
    uint8_t& at(uint32_t row, uint32_t column, uint32_t channel = 0) {
        return bytes[size_t{row} * row_bytes + column * step + channel];
    }
    uint8_t at(uint32_t row, uint32_t column, uint32_t channel = 0) const {
        return bytes[size_t{row} * row_bytes + column * step + channel];
    }
};

// Only the layout decides between one and three channels. The family affects nothing here but the
// row length, so a raw single image of the colour family still has one byte per pixel.
Image make_image(int32_t layout, int32_t family, uint32_t width, uint32_t height, uint8_t fill = 0) {
    Image image;
    image.width = width;
    image.height = height;
    image.row_bytes = sharpen_row_bytes(layout, width, family);
    const bool colour = layout == layout_raw_colour || layout == layout_bitmap_24;
    image.step = image.channels = colour ? 3 : 1;
    image.bytes.assign(size_t{image.row_bytes} * height, fill);
    return image;
}

// Takes bits 16 to 23 of each state because the low bits of such a generator repeat after short
// cycles. Padding bytes are filled too, so a test that cares about them must set them afterwards.
void fill_pattern(Image& image, uint32_t seed) {
    for (uint8_t& b : image.bytes) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
}

// Plain reference of the documented results: a row reads the row above it (itself for the
// image's first row) and the row below it within its own call (itself for a call's last row);
// a call whose last chunk has two rows leaves its last row as it was. A chunk height of 0
// makes each call one chunk, as in the bitmap layouts.
Image reference(const Image& original, const std::vector<uint32_t>& calls, uint32_t chunk_lines, int32_t level) {
    // Results go to a copy while every read is from the original, so no pixel sees an already
    // filtered neighbour.
    Image out = original;
    uint32_t start = 0;
    for (uint32_t lines : calls) {
        const uint32_t end = start + lines;
        const uint32_t chunk = chunk_lines == 0 ? lines : chunk_lines;
        // Rounding with lines - 1 makes an exact multiple yield a full chunk, not 0: with chunks
        // of 5, 12 lines give 12 - 5 * 2 = 2 and 10 lines give 10 - 5 * 1 = 5. A call must have at
        // least one line, or the subtraction wraps.
        const uint32_t last_chunk = lines - chunk * ((lines - 1) / chunk);
        for (uint32_t y = start; y < end; ++y) {
            if (y + 1 == end && last_chunk == 2) continue;
            // The two sides differ: above may reach into the previous call, while below stops at
            // the end of this call even when the image goes on.
            const uint32_t above = y > 0 ? y - 1 : y, below = y + 1 < end ? y + 1 : y;
            for (uint32_t ch = 0; ch < original.channels; ++ch)
                for (uint32_t c = 1; c + 1 < original.width; ++c) {
                    const int p = original.at(y, c, ch);
                    const int s4 = original.at(above, c, ch) + original.at(below, c, ch) + original.at(y, c - 1, ch) +
                                   original.at(y, c + 1, ch);
                    // At a border the row itself stands in for the missing one and is counted
                    // twice, so there are always nine samples and the divisor 9 holds.
                    int s9 = 0;
                    for (uint32_t r : {above, y, below})
                        for (uint32_t k = c - 1; k <= c + 1; ++k) s9 += original.at(r, k, ch);
                    // Each division truncates on its own, and merging the terms would change
                    // results. At level 3 with p = 100 and s4 = 500, 250 - 1500 / 8 = 250 - 187 =
                    // 63.
                    int value = 0;
                    switch (level) {
                        case 3: value = 5 * p / 2 - 3 * s4 / 8; break;
                        case 2: value = 2 * p - s4 / 4; break;
                        case 1: value = 3 * p / 2 - s4 / 8; break;
                        case -1: value = (p + s4 / 4) / 2; break;
                        case -2: value = s9 / 9; break;
                    }
                    // A result outside a byte is dropped, not clamped: the pixel keeps its
                    // original value.
                    if (value >= 0 && value <= 255) out.at(y, c, ch) = uint8_t(value);
                }
        }
        start = end;
    }
    return out;
}

class Sharpen : public ::testing::Test {
protected:
    // These own the memory that sharpen_buffers points to, so any resize must go through
    // use_buffers, which sets the pointers again.
    std::vector<uint8_t> work, context;

    void SetUp() override { sharpen_context_valid = 0; }
    // The vectors die with the fixture; clearing the globals keeps the next test from seeing their
    // old addresses.
    void TearDown() override { sharpen_buffers = {}; }

    // Buffers of exactly the given sizes, so that the sanitizer sees any overrun.
    void use_buffers(uint32_t work_bytes, uint32_t context_bytes) {
        work.assign(work_bytes, 0);
        context.assign(context_bytes, 0);
        sharpen_buffers.work = work.data();
        sharpen_buffers.work_bytes = work_bytes;
        sharpen_buffers.context = context.data();
        sharpen_buffers.context_bytes = context_bytes;
    }

    // Filters the image strip by strip from the top, as the acquisition does.
    void filter(Image& image, const std::vector<uint32_t>& calls, int32_t layout, int32_t family, int32_t level,
                uint16_t chunk_lines) {
        // Default sizes apply only when no buffers exist yet. A test may therefore choose its own
        // first, and one that moves on to longer rows must clear work or the old context size
        // stays.
        if (work.empty()) use_buffers(65536, 3 * image.row_bytes);
        // Without this the first strip could take its row above from the image filtered before.
        sharpen_context_valid = 0;
        // Set again for every run because sharpen_strip can change it, as the bitmap padding test
        // shows.
        sharpen_chunk_lines = chunk_lines;
        uint32_t start = 0;
        for (uint32_t lines : calls) {
            sharpen_buffers.strip = image.bytes.data() + size_t{start} * image.row_bytes;
            sharpen_strip(uint16_t(lines), layout, uint16_t(image.width), level, family);
            start += lines;
        }
    }
};

TEST_F(Sharpen, FlatAreasKeepTheirValueAtEveryLevel) {
    // The odd value 77 exercises truncation: at level 3, 385 / 2 - 924 / 8 = 192 - 115 = 77, the
    // two lost halves cancelling out.
    for (int32_t level : {3, 2, 1, -1, -2})
        for (uint8_t value : {uint8_t(0), uint8_t(77), uint8_t(255)}) {
            Image image = make_image(layout_raw_single, family_gray, 7, 6, value);
            filter(image, {6}, layout_raw_single, family_gray, level, 65535 / 7);
            for (uint8_t b : image.bytes) ASSERT_EQ(value, b) << "level " << level;
        }
}

struct EdgeCase {
    int32_t level;
    uint8_t dark, bright;
    uint8_t expected_dark, expected_bright;  // the two columns beside the edge
};
// Three identical rows, three dark columns then three bright: worked by hand.
const EdgeCase edge_cases[] = {
    {2, 100, 200, 75, 225}, {2, 10, 250, 10, 250},  // 2*10 - 70 < 0 and 500 - 190 > 255 keep their values
    {3, 100, 200, 63, 238}, {1, 100, 200, 88, 213},
    {-1, 10, 250, 40, 220}, {-2, 0, 90, 30, 60},
};

TEST_F(Sharpen, EdgesFollowTheLevelFormulas) {
    for (const EdgeCase& c : edge_cases) {
        Image image = make_image(layout_raw_single, family_gray, 6, 3);
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 6; ++x) image.at(y, x) = x < 3 ? c.dark : c.bright;
        filter(image, {3}, layout_raw_single, family_gray, c.level, 100);
        for (uint32_t y = 0; y < 3; ++y) {
            // Column 0 has no left neighbour, so the filter skips it. All three rows expect the
            // same values because a border row replaces its missing neighbour with itself, which
            // is identical here.
            EXPECT_EQ(c.dark, image.at(y, 0)) << "outermost column untouched";
            EXPECT_EQ(c.expected_dark, image.at(y, 2)) << "level " << int(c.level) << " row " << y;
            EXPECT_EQ(c.expected_bright, image.at(y, 3)) << "level " << int(c.level) << " row " << y;
            EXPECT_EQ(c.bright, image.at(y, 5));
        }
    }
}

TEST_F(Sharpen, BlurSpreadsABrightPixelAsANinth) {
    // The bright pixel lies next to the left edge, so its 3 by 3 reach is cut to columns 1 and 2.
    // Each pixel reached, the bright one included, becomes 100 / 9 = 11.
    Image image = make_image(layout_raw_single, family_gray, 5, 5);
    image.at(2, 1) = 100;
    filter(image, {5}, layout_raw_single, family_gray, -2, 100);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            const bool reached = y >= 1 && y <= 3 && x >= 1 && x <= 2;
            EXPECT_EQ(reached ? 11 : 0, image.at(y, x)) << y << "," << x;
        }
}

TEST_F(Sharpen, FirstAndLastRowsUseThemselves) {
    Image image = make_image(layout_raw_single, family_gray, 3, 3);
    for (uint32_t x = 0; x < 3; ++x) {
        image.at(0, x) = image.at(2, x) = 100;
        image.at(1, x) = 200;
    }
    filter(image, {3}, layout_raw_single, family_gray, 2, 100);
    EXPECT_EQ(75, image.at(0, 1));  // 200 - (100 + 200 + 100 + 100) / 4
    // 400 - (100 + 100 + 200 + 200) / 4
    EXPECT_EQ(250, image.at(1, 1));
    EXPECT_EQ(75, image.at(2, 1));

    Image one_row = make_image(layout_raw_single, family_gray, 3, 1);
    one_row.at(0, 0) = one_row.at(0, 2) = 50;
    one_row.at(0, 1) = 100;
    filter(one_row, {1}, layout_raw_single, family_gray, 2, 100);
    EXPECT_EQ(125, one_row.at(0, 1)) << "against copies of itself above and below";
}

struct LayoutCase {
    int32_t layout, family;
};
const LayoutCase layout_cases[] = {
    {layout_raw_colour, family_colour}, {layout_raw_single, family_gray},  {layout_raw_single, family_colour},
    {layout_bitmap_24, family_colour},  {layout_bitmap_8, family_gray},
};

// Each split must add up to the 20 rows of the image. With raw chunks of 5, calls of 2, 7, 12 and
// 17 rows end in a chunk of two; in the bitmap layouts only a call of 2 does.
const std::vector<uint32_t> strip_splits[] = {
    {20},    {10, 10}, {7, 13},      {1, 19},    {2, 18}, {12, 8},
    {5, 5, 5, 5}, {3, 17}, {6, 1, 1, 12}, {17, 3}, {19, 1}, {4, 2, 14},
};

TEST_F(Sharpen, StripsFilterLikeOneImageApartFromTheDocumentedRows) {
    const uint16_t raw_chunk = 5;
    for (const LayoutCase& lc : layout_cases)
        for (const std::vector<uint32_t>& calls : strip_splits)
            for (int32_t level : {3, 2, 1, -1, -2}) {
                Image original = make_image(lc.layout, lc.family, 9, 20);
                fill_pattern(original, 99);
                Image image = original;
                const bool bitmap = lc.layout == layout_bitmap_24 || lc.layout == layout_bitmap_8;
                // Makes filter allocate again, so the context buffer is exactly three rows of this
                // layout.
                work.clear();
                filter(image, calls, lc.layout, lc.family, level, raw_chunk);
                const Image expected = reference(original, calls, bitmap ? 0 : raw_chunk, level);
                ASSERT_EQ(expected.bytes, image.bytes)
                    << "layout " << lc.layout << " family " << lc.family << " level " << level << " first call "
                    << calls[0];
            }
}

TEST_F(Sharpen, TwoRowLastChunkLeavesItsLastRow) {
    // 12 rows in chunks of 5 end with a chunk of two.
    Image original = make_image(layout_raw_single, family_gray, 6, 12);
    fill_pattern(original, 7);
    Image image = original;
    filter(image, {12}, layout_raw_single, family_gray, -2, 5);
    EXPECT_EQ(0, std::memcmp(&original.bytes[11 * 6], &image.bytes[11 * 6], 6));
    // Row 10, the first of that chunk, must change, which shows that the chunk was filtered and
    // not skipped whole.
    EXPECT_NE(0, std::memcmp(&original.bytes[10 * 6], &image.bytes[10 * 6], 6));
}

TEST_F(Sharpen, BitmapRowsKeepTheirPadding) {
    for (int32_t layout : {layout_bitmap_24, layout_bitmap_8}) {
        Image image = make_image(layout, family_colour, 5, 6);
        fill_pattern(image, 3);
        const uint32_t pixel_bytes = 5 * image.step;
        ASSERT_LT(pixel_bytes, image.row_bytes);
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t i = pixel_bytes; i < image.row_bytes; ++i) image.bytes[y * image.row_bytes + i] = 0xEE;
        // Copied after the padding is marked, so the whole-buffer comparison below also covers the
        // 0xEE bytes.
        const Image original = image;
        filter(image, {6}, layout, family_colour, 3, 1);
        EXPECT_EQ(6, sharpen_chunk_lines) << "bitmap layouts filter the strip as one chunk";
        EXPECT_EQ(reference(original, {6}, 6, 3).bytes, image.bytes) << "layout " << layout;
    }
}

// The acquisition's rows at every level, long enough for many blocks of the filter's
// vector path and its tail: 600 dpi across the bed (5,100 pixels of 3 bytes, 4 rows a
// chunk in 65,536 bytes), a gray line of the same width, and the Legal page turned (8,400
// pixels of 3 bytes), whose work buffer of four rows takes chunks of three.
TEST_F(Sharpen, AcquisitionRowsAtEveryLevel) {
    struct RowCase {
        int32_t layout, family;
        uint32_t width, work_bytes;
        uint16_t chunk;
    };
    // The chunk heights come to 4, 12 and 3. With calls of 6 and 5 rows, chunks of 4 leave row 5
    // as it was (6 = 4 + 2), and chunks of 3 leave row 10 (5 = 3 + 2).
    const RowCase cases[] = {
        {layout_raw_colour, family_colour, 5100, 65536, 65535 / 15300},
        {layout_raw_single, family_gray, 5101, 65536, 65535 / 5101},
        {layout_raw_colour, family_colour, 8400, 4 * 25200, 3},
    };
    for (const RowCase& c : cases)
        for (int32_t level : {3, 2, 1, -1, -2}) {
            Image original = make_image(c.layout, c.family, c.width, 11);
            fill_pattern(original, 5 + c.width);
            Image image = original;
            use_buffers(c.work_bytes, 3 * original.row_bytes);
            filter(image, {6, 5}, c.layout, c.family, level, c.chunk);
            // Compared as a bool so that a failure does not print whole images.
            EXPECT_TRUE(reference(original, {6, 5}, c.chunk < 3 ? 3 : c.chunk, level).bytes == image.bytes)
                << c.width << " pixels, level " << level;
            EXPECT_FALSE(original.bytes == image.bytes);
        }
}

TEST_F(Sharpen, ChunksShrinkToTheWorkBuffer) {
    Image original = make_image(layout_raw_single, family_gray, 8, 20);
    fill_pattern(original, 11);
    Image image = original;
    // Room for six rows of 8 bytes although 50 are asked for. Chunks of six split 20 rows into 6 +
    // 6 + 6 + 2, so row 19 stays as it was; a single chunk of 20 would filter it.
    use_buffers(6 * 8, 3 * 8);
    filter(image, {20}, layout_raw_single, family_gray, 2, 50);
    EXPECT_EQ(reference(original, {20}, 6, 2).bytes, image.bytes);
}

TEST_F(Sharpen, NothingChangesWithoutUsableBuffersLevelOrLayout) {
    Image original = make_image(layout_raw_single, family_gray, 8, 10);
    fill_pattern(original, 13);
    struct Refusal {
        const char* what;
        uint32_t work_bytes, context_bytes;
        int32_t level, layout;
    };
    // Each entry departs in one value from a working set of 65536 work bytes, 24 context bytes
    // (three rows of 8), level 2 and the raw single layout.
    const Refusal refusals[] = {
        {"work buffer of two rows", 16, 24, 2, layout_raw_single},
        {"context buffer of two rows", 65536, 16, 2, layout_raw_single},
        {"level 0", 65536, 24, 0, layout_raw_single},
        {"level 4", 65536, 24, 4, layout_raw_single},
        {"level -3", 65536, 24, -3, layout_raw_single},
        {"layout 2", 65536, 24, 2, 2},
    };
    for (const Refusal& r : refusals) {
        Image image = original;
        use_buffers(r.work_bytes, r.context_bytes);
        filter(image, {10}, r.layout, family_gray, r.level, 5);
        EXPECT_EQ(original.bytes, image.bytes) << r.what;
    }
    Image image = original;
    use_buffers(65536, 24);
    // Cleared after use_buffers, which would set it again; filter leaves it alone because work is
    // not empty. The size still says 24 bytes, so only the pointer can cause the refusal.
    sharpen_buffers.context = nullptr;
    filter(image, {10}, layout_raw_single, family_gray, 2, 5);
    EXPECT_EQ(original.bytes, image.bytes) << "no context buffer";
}

}  // namespace
