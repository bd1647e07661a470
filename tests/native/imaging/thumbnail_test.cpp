/*
 * Checks the code that scales a scanned preview into a bitmap block and then applies tone
 * adjustments to it. Expected values come from small reference routines in the same file: evenly
 * spread item counts predict which buffer row and column feeds a pixel, and hand-written sharpen,
 * table and hue passes predict the adjusted block byte for byte. Settings and sharpening buffers
 * are globals, so a test fills them before the call, and the sharpening helper clears its pointers
 * before its storage goes away. Patterned pixels and marker bytes such as 0xEE and 0x5A expose
 * misplaced or missing writes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/hue_saturation.h"
#include "imaging/lines.h"
#include "imaging/sharpen.h"
#include "imaging/thumbnail.h"
#include "tests/native/imaging/adjustment_fixture.h"

namespace {

// The top byte is widened to uint32_t before the shift by 24, because a byte of 128 or more
// shifted as int would reach the sign bit.
uint32_t le32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }
uint32_t le16(const uint8_t* at) { return at[0] | at[1] << 8; }

std::vector<uint8_t> pattern(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    for (uint8_t& b : out) {
        // Unsigned arithmetic wraps, so a given seed yields the same bytes on each run. The output
        // takes bits 16 to 23, since the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return out;
}

// How often source i is written when `source` items spread evenly over `target`: the
// whole multiples of source/target that item i's end passes.
std::vector<int> reference_counts(uint32_t source, uint32_t target) {
    // The differences telescope, so the counts add up to target exactly. For 425 into 60, item 7
    // gets 480 / 425 - 420 / 425 = 1 - 0 = 1, while item 0 gets 0. The products are 64-bit so that
    // a large source times target cannot wrap.
    std::vector<int> counts(source);
    for (uint32_t i = 0; i < source; ++i)
        counts[i] = int(uint64_t{i + 1} * target / source - uint64_t{i} * target / source);
    return counts;
}

struct MapCase {
    uint32_t source, target;
};

// No target here exceeds twice its source, because reference_counts has no upper limit of its own
// and would ask for counts above 2. The pairs 425 to 850 and 1051 to 2102 sit exactly on that
// limit.
const MapCase map_cases[] = {
    {425, 60}, {425, 425}, {425, 424}, {425, 600}, {425, 850}, {1051, 1}, {1051, 51}, {1051, 196},
    {1051, 1052}, {1051, 1500}, {1051, 2102}, {3, 1}, {1, 1}, {1, 2},
};

TEST(ScaleMap, SpreadsSourcesEvenlyUpToTwiceTheSource) {
    for (const MapCase& c : map_cases) {
        SCOPED_TRACE(testing::Message() << c.source << " -> " << c.target);
        // Prefilled with 238, so an entry that build_scale_map leaves unwritten cannot pass for a
        // count of 0.
        std::vector<uint8_t> counts(c.source, 0xEE);
        EXPECT_EQ(build_scale_map(counts.data(), c.source, c.target), c.target);
        const std::vector<int> want = reference_counts(c.source, c.target);
        for (uint32_t i = 0; i < c.source; ++i) ASSERT_EQ(counts[i], want[i]) << "item " << i;
    }
}

TEST(ScaleMap, PreviewOf425PixelsInto60Columns) {
    std::vector<uint8_t> counts(425);
    ASSERT_EQ(build_scale_map(counts.data(), 425, 60), 60u);
    uint32_t first = 0;
    while (counts[first] == 0) ++first;
    EXPECT_EQ(first, 7u);  // 8 x 60 = 480 is the first sum to reach 425
    // Kept columns lie 7 or 8 apart.
    uint32_t previous = first;
    for (uint32_t i = first + 1; i < 425; ++i)
        if (counts[i]) {
            // The average distance is 425 / 60 = 7.08, so most gaps are 7 and an occasional 8
            // absorbs the remainder.
            EXPECT_TRUE(i - previous == 7 || i - previous == 8) << i;
            previous = i;
        }
}

TEST(ScaleMap, BeyondTwiceTheSourceDoublesEveryItemAndStops) {
    std::vector<uint8_t> counts(10);
    // Ten items written twice make 20, short of the requested 35. The return value is the number
    // of items really produced, so a caller cannot assume that it equals the target.
    EXPECT_EQ(build_scale_map(counts.data(), 10, 35), 20u);
    for (uint8_t c : counts) EXPECT_EQ(c, 2);
}

TEST(PictureHeader, BytesOfTheColourPicture) {
    const PictureLayout layout = picture_layout(61, 33, family_colour);
    EXPECT_EQ(layout.bit_count, 24);
    EXPECT_EQ(layout.row_bytes, 184u);  // 183 bytes padded
    EXPECT_EQ(layout.pixels_offset, 40u);
    EXPECT_EQ(layout.pixel_bytes, 184u * 33);
    // The last 1024 bytes are part of the block even though a 24-bit picture has no colour table.
    // They come after the pixels: 40 + 6072 + 1024 = 7136.
    EXPECT_EQ(layout.block_bytes, 40u + 184 * 33 + 1024);

    std::vector<uint8_t> block(layout.block_bytes, 0xEE);
    // The two resolutions differ, so exchanging the horizontal and vertical fields would show.
    // Both conversions drop the fraction: 500000 / 254 is 1968.5 and is stored as 1968.
    write_picture_header(block.data(), 61, 33, family_colour, 50, 300);
    EXPECT_EQ(le32(&block[0]), 40u);
    EXPECT_EQ(le32(&block[4]), 61u);
    EXPECT_EQ(le32(&block[8]), 33u);
    EXPECT_EQ(le16(&block[12]), 1u);
    EXPECT_EQ(le16(&block[14]), 24u);
    EXPECT_EQ(le32(&block[16]), 0u);
    EXPECT_EQ(le32(&block[20]), 184u * 33);
    EXPECT_EQ(le32(&block[24]), 1968u);  // 50 x 10000 / 254
    EXPECT_EQ(le32(&block[28]), 11811u);  // 300 x 10000 / 254
    EXPECT_EQ(le32(&block[32]), 0u);
    EXPECT_EQ(le32(&block[36]), 0u);
    EXPECT_EQ(block[40], 0xEE) << "no colour table in a 24-bit picture";

    // Reads the same block back through the library's own reader, so that writer and reader are
    // held to the same field offsets.
    const BitmapHeader read = read_bitmap_header(block.data());
    EXPECT_EQ(read.width, 61);
    EXPECT_EQ(read.height, 33);
    EXPECT_EQ(read.bit_count, 24);
    EXPECT_EQ(read.size_image, 184u * 33);
    EXPECT_EQ(read.x_pels_per_meter, 1968);
}

TEST(PictureHeader, EightBitPicturesCarryTheirFamilysTable) {
    for (int32_t family : {family_gray, family_one_bit}) {
        SCOPED_TRACE(family);
        const PictureLayout layout = picture_layout(61, 7, family);
        EXPECT_EQ(layout.bit_count, 8);
        EXPECT_EQ(layout.row_bytes, 64u);
        EXPECT_EQ(layout.pixels_offset, 1064u);
        // The 1024 bytes at the end come on top of the 1024 of the colour table that pixels_offset
        // already covers: 1064 + 448 + 1024 = 2536.
        EXPECT_EQ(layout.block_bytes, 1064u + 64 * 7 + 1024);
        std::vector<uint8_t> block(layout.block_bytes, 0xEE);
        write_picture_header(block.data(), 61, 7, family, 50, 50);
        EXPECT_EQ(le16(&block[14]), 8u);
        EXPECT_EQ(le32(&block[20]), 64u * 7);
        EXPECT_EQ(le32(&block[32]), 256u);
        for (int i = 0; i < 256; ++i) {
            // Gray: a ramp. Black and white: 127 shows black, 128 white.
            const int level = family == family_gray ? i : i < 128 ? 0 : 255;
            const uint8_t* entry = &block[40 + 4 * i];
            // The fourth byte of an entry is reserved and must be 0. With the block prefilled with
            // 0xEE, an entry that is skipped or cut to three bytes fails here.
            ASSERT_EQ((std::vector<int>{entry[0], entry[1], entry[2], entry[3]}),
                      (std::vector<int>{level, level, level, 0}))
                << i;
        }
    }
}

// The preview buffer of buffer_rows rows as the loader fills it: file row k in slot
// buffer_rows - 1 - k, the rows a short file lacks zero.
std::vector<uint8_t> preview_buffer(uint32_t columns, uint32_t buffer_rows, uint32_t file_rows) {
    // Zero-filled first, so the slots below buffer_rows - file_rows, which the loop does not
    // reach, stay black.
    std::vector<uint8_t> buffer(size_t{buffer_rows} * 3 * columns, 0);
    for (uint32_t k = 0; k < file_rows; ++k)
        for (uint32_t c = 0; c < columns; ++c) {
            uint8_t* p = &buffer[(size_t{buffer_rows} - 1 - k) * 3 * columns + 3 * c];
            // Red depends on both column and row, which matters for the gray families: their
            // pixels are compared with this byte alone, so a shift by one row or one column still
            // shows. Values wrap at 256.
            p[0] = uint8_t(c * 7 + k);  // red
            p[1] = uint8_t(k * 3 + 1);  // green
            p[2] = uint8_t(c + 100);    // blue
        }
    return buffer;
}

// Source index of each written item, in order.
std::vector<uint32_t> written_items(uint32_t source, uint32_t target) {
    // Turns counts into a lookup from output position to source index. Three items into one gives
    // counts 0, 0, 1 and therefore the list {2}: when shrinking, the last item of a group is the
    // one kept.
    std::vector<uint32_t> items;
    const std::vector<int> counts = reference_counts(source, target);
    for (uint32_t i = 0; i < source; ++i)
        for (int k = 0; k < counts[i]; ++k) items.push_back(i);
    return items;
}

struct PixelsCase {
    const char* name;
    int32_t family;
    uint32_t columns, buffer_rows, file_rows, width, height;
};

// The enlargements stay within the doubling limit of the scale map (40 to 70, 30 to 45, 1051 to
// 1300). Beyond it the map would yield fewer rows or columns than the picture has.
const PixelsCase pixels_cases[] = {
    {"colour shrunk, a short file", family_colour, 425, 1051, 700, 61, 90},
    {"colour from a 700-line prescan", family_colour, 425, 700, 700, 61, 90},
    {"colour grown both ways", family_colour, 40, 1051, 1051, 70, 1300},
    {"gray", family_gray, 425, 1051, 1051, 57, 200},
    {"black and white, a short file", family_one_bit, 30, 1051, 500, 45, 1051},
};

TEST(PicturePixels, RowsAndColumnsThroughTheMaps) {
    for (const PixelsCase& c : pixels_cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> original = preview_buffer(c.columns, c.buffer_rows, c.file_rows);
        // The builder receives a writable buffer, so it works on a copy and the expectations are
        // read from the untouched original.
        std::vector<uint8_t> buffer = original;
        const PictureLayout layout = picture_layout(c.width, c.height, c.family);
        std::vector<uint8_t> pixels(layout.pixel_bytes, 0);
        ASSERT_EQ(build_picture_pixels(buffer.data(), c.buffer_rows, uint16_t(c.columns), c.width, c.height,
                                       c.family, pixels.data()),
                  1);

        const std::vector<uint32_t> rows = written_items(c.buffer_rows, c.height);
        const std::vector<uint32_t> columns = written_items(c.columns, c.width);
        ASSERT_EQ(rows.size(), c.height);
        ASSERT_EQ(columns.size(), c.width);
        const bool colour = c.family == family_colour;
        for (uint32_t y = 0; y < c.height; ++y) {
            const uint8_t* out = &pixels[y * layout.row_bytes];
            for (uint32_t x = 0; x < c.width; ++x) {
                // Buffer rows are packed at three bytes a pixel without padding, unlike the output
                // rows, which advance by layout.row_bytes.
                const uint8_t* in = &original[(size_t{rows[y]} * c.columns + columns[x]) * 3];
                if (colour) {
                    // Blue, green, red, as a bitmap holds them.
                    ASSERT_EQ((std::vector<int>{out[3 * x], out[3 * x + 1], out[3 * x + 2]}),
                              (std::vector<int>{in[2], in[1], in[0]}))
                        << "row " << y << " column " << x;
                } else {
                    // Black and white pixels are stored as plain gray levels too. The split at 128
                    // is made by the colour table checked above, not in the pixel data.
                    ASSERT_EQ(out[x], in[0]) << "row " << y << " column " << x;
                }
            }
            for (uint64_t b = uint64_t{c.width} * (colour ? 3 : 1); b < layout.row_bytes; ++b)
                ASSERT_EQ(out[b], 0) << "padding of row " << y;
        }
    }
}

TEST(PicturePixels, AShortFileLeavesTheBottomRowsBlack) {
    // 700 file rows fill slots 351..1050: the picture's lowest rows come from empty slots.
    const std::vector<uint8_t> original = preview_buffer(10, 1051, 700);
    std::vector<uint8_t> buffer = original;
    // Prefilled with 0xEE, so the black rows checked below must have been written by the call.
    // Both directions are 1:1, which makes output row y equal to buffer slot y.
    std::vector<uint8_t> pixels(picture_layout(10, 1051, family_colour).pixel_bytes, 0xEE);
    ASSERT_EQ(build_picture_pixels(buffer.data(), 1051, 10, 10, 1051, family_colour, pixels.data()), 1);
    const size_t row = 32;
    for (size_t y = 0; y < 351; ++y)
        for (size_t b = 0; b < 30; ++b) ASSERT_EQ(pixels[y * row + b], 0) << y;
    // Byte 2 of an output pixel is red, byte 0 in the buffer. Slot 351 holds file row 699, whose
    // red in column 0 is 699 mod 256 = 187, so a row left black would fail.
    EXPECT_EQ(pixels[351 * row + 2], original[351 * 30 + 0]) << "first file row is the top";
}

// adjust_thumbnail against the routines applied by hand.
class AdjustThumbnail : public AdjustmentTest {
protected:
    void SetUp() override {
        AdjustmentTest::SetUp();
        for (int v = 0; v < 256; ++v) {
            // The tables differ from one another so that applying one to the wrong channel shows.
            // Table 2 reaches its ceiling at 200, where adding 50 would no longer be kept below
            // 255.
            tables.table[0][v] = uint8_t(255 - v);
            tables.table[1][v] = uint8_t(v / 2 + 20);
            tables.table[2][v] = uint8_t(v < 200 ? v + 50 : 255);
            // A constant 0 acts as a tripwire: the expected pixels never go through table 3, and a
            // pixel that did would turn black.
            tables.table[3][v] = 0;
        }
    }

    // A picture block with patterned pixels and marked padding.
    std::vector<uint8_t> make_picture(uint32_t width, uint32_t height, int32_t family) {
        const PictureLayout layout = picture_layout(width, height, family);
        std::vector<uint8_t> block(layout.block_bytes, 0);
        write_picture_header(block.data(), width, height, family, 50, 50);
        // The seed depends on the size alone, so two calls with equal arguments give the same
        // picture, which the comparisons between two processing orders need.
        const std::vector<uint8_t> fill = pattern(layout.pixel_bytes, width * 7 + height);
        std::memcpy(&block[layout.pixels_offset], fill.data(), fill.size());
        // Bytes of real pixels in a row. At 37 colour pixels that is 111 of 112, leaving one
        // marked byte; at 41 gray pixels it is 41 of 44, leaving three.
        const uint32_t used = width * (layout.bit_count / 8);
        for (uint32_t y = 0; y < height; ++y)
            for (uint64_t b = used; b < layout.row_bytes; ++b)
                block[layout.pixels_offset + y * layout.row_bytes + b] = 0x5A;
        return block;
    }

    // The filter over the rows in calls of `chunk_rows`, as one image.
    static void sharpen_by_hand(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t row_bytes, bool colour,
                                int32_t level, uint32_t chunk_rows) {
        // The strip must hold a whole chunk: 25 rows of 6000 bytes need 150000, more than the
        // 65000 minimum. The context has room for three rows.
        std::vector<uint8_t> strip(std::max<size_t>(65000, size_t{chunk_rows} * row_bytes)), work(65000),
            context(3 * row_bytes);
        sharpen_buffers = SharpenBuffers{strip.data(), work.data(), 65000, context.data(), 3 * row_bytes};
        // Cleared once before the first chunk and not between chunks, so state that sharpen_strip
        // keeps in the globals carries over to the next call of the same image.
        sharpen_context_valid = 0;
        for (uint32_t first = 0; first < height; first += chunk_rows) {
            // The last chunk takes what is left: 25 rows in chunks of 10 run as 10, 10 and 5.
            const uint32_t rows = std::min(chunk_rows, height - first);
            std::memcpy(strip.data(), pixels + first * row_bytes, rows * row_bytes);
            sharpen_strip(uint16_t(rows), colour ? layout_bitmap_24 : layout_bitmap_8, uint16_t(width), level,
                          colour ? family_colour : family_gray);
            std::memcpy(pixels + first * row_bytes, strip.data(), rows * row_bytes);
        }
        // The global points into vectors local to this function, so it has to be emptied before
        // they are destroyed.
        sharpen_buffers = SharpenBuffers{};
        sharpen_context_valid = 0;
    }

    static void tone_by_hand(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t row_bytes, bool colour,
                             const ToneTableSet& t) {
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = pixels + y * row_bytes;
            for (uint32_t x = 0; x < width; ++x) {
                if (colour) {
                    // Table 0 is red, but a bitmap stores red last, so table index and byte offset
                    // run in opposite directions.
                    row[3 * x + 2] = t.table[0][row[3 * x + 2]];
                    row[3 * x + 1] = t.table[1][row[3 * x + 1]];
                    row[3 * x] = t.table[2][row[3 * x]];
                } else {
                    row[x] = t.table[0][row[x]];
                }
            }
        }
    }

    static void hue_by_hand(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t row_bytes) {
        // Converts the signed settings to the ranges passed on: hue -60 becomes 300, saturation 30
        // becomes 130 and lightness -10 becomes 90. The values come from the global adjustments,
        // which must be set first. Working row by row keeps padding out of the filter.
        for (uint32_t y = 0; y < height; ++y)
            adjust_hue_saturation(pixels + y * row_bytes, uint16_t(3 * width), 1, (adjustments.hue[0] + 360) % 360,
                                  adjustments.saturation[0] + 100, adjustments.lightness[0] + 100, order_bgr);
    }

    ToneTableSet tables{};
};

// The last two flags state which optional passes are expected to run. The tables have no flag
// because they apply in every case.
struct AdjustCase {
    const char* name;
    int32_t family;
    uint32_t width, height;
    int32_t sharpness, excluded, hue, saturation, lightness;
    bool sharpened, hued;
};

const AdjustCase adjust_cases[] = {
    {"all three on a colour picture", family_colour, 37, 21, 2, exclude_none, -60, 30, -10, true, true},
    {"sharp left out", family_colour, 37, 21, 3, exclude_sharp, 90, 0, 0, false, true},
    {"hue/saturation left out", family_colour, 37, 21, -2, exclude_hue_saturation, 90, 0, 0, true, false},
    {"master values all 0", family_colour, 37, 21, 1, exclude_none, 0, 0, 0, true, false},
    {"sharpness 0", family_colour, 37, 21, 0, exclude_none, 0, -40, 0, false, true},
    {"other exclusions change nothing here", family_colour, 37, 21, -1, exclude_curves, 0, 0, 25, true, true},
    {"gray: table 0, no hue", family_gray, 41, 19, 2, exclude_none, 120, 50, 50, true, false},
    {"black and white", family_one_bit, 41, 19, -2, exclude_none, 0, 0, 0, true, false},
    {"colour in chunks of 10 rows", family_colour, 2000, 25, 2, exclude_none, 30, 0, 0, true, true},
    {"gray in chunks of 31 rows", family_gray, 2000, 70, 3, exclude_none, 0, 0, 0, true, false},
};

TEST_F(AdjustThumbnail, SharpenThenTablesThenHueWithTheirLeaveOuts) {
    for (const AdjustCase& c : adjust_cases) {
        SCOPED_TRACE(c.name);
        adjustments.excluded_adjustment = c.excluded;
        adjustments.hue[0] = c.hue;
        adjustments.saturation[0] = c.saturation;
        adjustments.lightness[0] = c.lightness;
        // Ranges other than Master are never applied.
        adjustments.hue[1] = 45;
        adjustments.saturation[3] = -70;

        std::vector<uint8_t> picture = make_picture(c.width, c.height, c.family);
        const PictureLayout layout = picture_layout(c.width, c.height, c.family);
        const bool colour = c.family == family_colour;
        const uint32_t row_bytes = uint32_t(layout.row_bytes);
        std::vector<uint8_t> want = picture;
        uint8_t* pixels = &want[layout.pixels_offset];
        // The chunk size passed on is how many whole rows fit in 63000 bytes. Rows of 6000 bytes
        // give 10 and rows of 2000 give 31, while the small pictures fit in a single call.
        if (c.sharpened)
            sharpen_by_hand(pixels, c.width, c.height, row_bytes, colour, c.sharpness, 63000 / row_bytes);
        tone_by_hand(pixels, c.width, c.height, row_bytes, colour, tables);
        if (c.hued) hue_by_hand(pixels, c.width, c.height, row_bytes);

        adjust_thumbnail(picture.data(), &tables, c.sharpness);
        // Compares the whole block, so header, colour table and the bytes after the pixels must
        // come through unchanged as well.
        for (size_t b = 0; b < picture.size(); ++b) ASSERT_EQ(picture[b], want[b]) << "byte " << b;
        // The adjustment has to leave the shared sharpening state empty, also in the cases where
        // sharpening is skipped.
        EXPECT_EQ(sharpen_context_valid, 0);
        EXPECT_EQ(sharpen_buffers.strip, nullptr);
    }
}

// The cases above would pass with the steps in another order or the picture filtered as one
// strip only if those gave the same pixels: they do not.
TEST_F(AdjustThumbnail, TheFixturesTellTheOrderAndTheChunksApart) {
    const PictureLayout layout = picture_layout(37, 21, family_colour);
    const uint32_t row_bytes = uint32_t(layout.row_bytes);
    std::vector<uint8_t> picture = make_picture(37, 21, family_colour);
    std::vector<uint8_t> sharpen_first = picture, tone_first = picture;
    // A chunk of 1000 rows exceeds the 21 of the picture, so the filter sees it in one call and
    // only the order of steps differs. Offset 40 is where the pixels of a 24-bit picture start.
    sharpen_by_hand(&sharpen_first[40], 37, 21, row_bytes, true, 2, 1000);
    tone_by_hand(&sharpen_first[40], 37, 21, row_bytes, true, tables);
    tone_by_hand(&tone_first[40], 37, 21, row_bytes, true, tables);
    sharpen_by_hand(&tone_first[40], 37, 21, row_bytes, true, 2, 1000);
    EXPECT_NE(sharpen_first, tone_first);

    const PictureLayout wide = picture_layout(2000, 25, family_colour);
    std::vector<uint8_t> chunked = make_picture(2000, 25, family_colour), one_call = chunked;
    sharpen_by_hand(&chunked[40], 2000, 25, uint32_t(wide.row_bytes), true, 2, 63000 / uint32_t(wide.row_bytes));
    sharpen_by_hand(&one_call[40], 2000, 25, uint32_t(wide.row_bytes), true, 2, 25);
    EXPECT_NE(chunked, one_call);
}

// The hue settings are not touched here, so the result rests on the fixture's SetUp leaving them
// neutral.
TEST_F(AdjustThumbnail, IdentityTablesAndNothingElseLeaveThePicture) {
    set_identity_tables(&tables);
    std::vector<uint8_t> picture = make_picture(13, 9, family_colour);
    const std::vector<uint8_t> before = picture;
    adjust_thumbnail(picture.data(), &tables, 0);
    EXPECT_EQ(picture, before);
}

}  // namespace
