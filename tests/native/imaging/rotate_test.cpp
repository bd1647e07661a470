#include "imaging/rotate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "imaging/locked_block.h"
#include "imaging/parallel.h"
#include "imaging/rotate_kernels.h"
#include "tests/common/run_bands_checks.h"

namespace {

constexpr size_t spare_bytes = 65536;

// An image as the rotation sees it: rows of row_bytes bytes, pixels of bits bits.
struct Image {
    int32_t bits;
    size_t row_bytes;
    size_t height;
    std::vector<uint8_t> bytes;

    size_t width() const { return bits == 24 ? row_bytes / 3 : bits == 8 ? row_bytes : 8 * row_bytes; }

    uint32_t pixel(size_t x, size_t r) const {
        const uint8_t* row = bytes.data() + r * row_bytes;
        if (bits == 24) return uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
        if (bits == 8) return row[x];
        return row[x / 8] >> (7 - x % 8) & 1;
    }

    void set_pixel(size_t x, size_t r, uint32_t value) {
        uint8_t* row = bytes.data() + r * row_bytes;
        if (bits == 24) {
            row[3 * x] = uint8_t(value >> 16), row[3 * x + 1] = uint8_t(value >> 8), row[3 * x + 2] = uint8_t(value);
        } else if (bits == 8) {
            row[x] = uint8_t(value);
        } else {
            row[x / 8] = uint8_t((row[x / 8] & ~(0x80 >> x % 8)) | (value & 1) << (7 - x % 8));
        }
    }
};

Image blank(int32_t bits, size_t row_bytes, size_t height) {
    return Image{bits, row_bytes, height, std::vector<uint8_t>(row_bytes * height, 0)};
}

Image random_image(int32_t bits, size_t row_bytes, size_t height, uint32_t seed) {
    std::mt19937 generator(seed);
    Image image = blank(bits, row_bytes, height);
    for (uint8_t& b : image.bytes) b = uint8_t(generator());
    return image;
}

// The turned image, pixel by pixel: right (x, r) -> row x, column height - 1 - r;
// left (x, r) -> row W - 1 - x, column r. Unused bits of one-bit rows stay 0.
Image reference_turn(const Image& source, bool right) {
    const size_t width = source.width(), height = source.height;
    const size_t row_bytes = source.bits == 24 ? 3 * height : source.bits == 8 ? height : (height + 7) / 8;
    Image turned = blank(source.bits, row_bytes, width);
    for (size_t r = 0; r < height; ++r)
        for (size_t x = 0; x < width; ++x) {
            if (right)
                turned.set_pixel(height - 1 - r, x, source.pixel(x, r));
            else
                turned.set_pixel(r, width - 1 - x, source.pixel(x, r));
        }
    return turned;
}

// Feeds the image through the routine as the acquisition does: a start call, then strips
// whose row counts follow split (repeated until the rows run out), each strip in its own
// buffer of exactly its size. A one-bit image turned right gets its zero rows in front.
// Returns the destination's image bytes and checks that its spare bytes stayed zero.
std::vector<uint8_t> turn_in_strips(const Image& source, bool right, const std::vector<size_t>& split) {
    const RotateRoutine routine = right ? rotate_right_90 : rotate_left_90;
    const int32_t row_bytes = int32_t(source.row_bytes), height = int32_t(source.height);
    uint8_t* const destination = routine(nullptr, row_bytes, 0, height, source.bits);
    EXPECT_NE(destination, nullptr);
    if (!destination) return {};
    std::vector<uint8_t> rows = source.bytes;
    if (source.bits == 1 && right) rows.insert(rows.begin(), (8 - source.height % 8) % 8 * source.row_bytes, 0);
    const size_t total_rows = rows.size() / source.row_bytes;
    for (size_t done = 0, s = 0; done < total_rows; ++s) {
        const size_t count = std::min(split[s % split.size()], total_rows - done);
        const std::vector<uint8_t> strip(rows.begin() + done * source.row_bytes,
                                         rows.begin() + (done + count) * source.row_bytes);
        EXPECT_EQ(routine(strip.data(), row_bytes, int32_t(count), height, source.bits), destination);
        done += count;
    }
    const size_t image_bytes =
        source.bits == 1 ? source.row_bytes * 8 * ((source.height + 7) / 8) : source.row_bytes * source.height;
    std::vector<uint8_t> turned(destination, destination + image_bytes);
    EXPECT_TRUE(std::all_of(destination + image_bytes, destination + image_bytes + spare_bytes,
                            [](uint8_t b) { return b == 0; }))
        << "written past the image";
    release_locked_block(destination);
    return turned;
}

TEST(Rotate, TableIsIndexedByRotation) {
    EXPECT_EQ(rotate_routines[0], nullptr);
    EXPECT_EQ(rotate_routines[1], &rotate_right_90);
    EXPECT_EQ(rotate_routines[2], &rotate_left_90);
}

TEST(Rotate, ThreeByTwoGrayImageBothWays) {
    const Image image{8, 3, 2, {'a', 'b', 'c', 'd', 'e', 'f'}};
    EXPECT_EQ(turn_in_strips(image, true, {2}), std::vector<uint8_t>({'d', 'a', 'e', 'b', 'f', 'c'}));
    EXPECT_EQ(turn_in_strips(image, false, {2}), std::vector<uint8_t>({'c', 'f', 'b', 'e', 'a', 'd'}));
    EXPECT_EQ(turn_in_strips(image, true, {1}), std::vector<uint8_t>({'d', 'a', 'e', 'b', 'f', 'c'}));
}

TEST(Rotate, ColourPixelsKeepTheirByteOrder) {
    // Two pixels a b over c d, three distinct bytes each.
    const Image image{24, 6, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    EXPECT_EQ(turn_in_strips(image, true, {2}), std::vector<uint8_t>({7, 8, 9, 1, 2, 3, 10, 11, 12, 4, 5, 6}));
    EXPECT_EQ(turn_in_strips(image, false, {1}), std::vector<uint8_t>({4, 5, 6, 10, 11, 12, 1, 2, 3, 7, 8, 9}));
}

TEST(Rotate, OneBitTopLeftPixelGoesToTheRightCorner) {
    Image image = blank(1, 1, 8);
    image.bytes[0] = 0x80;
    std::vector<uint8_t> right(8, 0), left(8, 0);
    right[0] = 0x01;  // top-right pixel: bit 0 of the last (only) byte of row 0
    left[7] = 0x80;   // bottom-left pixel: bit 7 of byte 0 of the last row
    EXPECT_EQ(turn_in_strips(image, true, {8}), right);
    EXPECT_EQ(turn_in_strips(image, false, {8}), left);
}

TEST(Rotate, OneBitRightTurnPutsTheTopRowInColumnHeightMinusOne) {
    // Ten rows: six padding rows in front, the top row ends in pixel column 9 of two bytes.
    Image image = blank(1, 1, 10);
    image.bytes[0] = 0x80;
    const std::vector<uint8_t> turned = turn_in_strips(image, true, {16});
    ASSERT_EQ(turned.size(), 16u);
    EXPECT_EQ(turned[0], 0x00);
    EXPECT_EQ(turned[1], 0x40);  // column 9 = bit 6 of byte 1
    EXPECT_EQ(std::count(turned.begin(), turned.end(), 0), 15);
}

struct SizeCase {
    int32_t bits;
    size_t row_bytes, height;
};
// Sizes not multiples of 8 either way, single rows and columns, and exact groups; the last
// two have rows long and many enough that short strips are gathered into several blocks.
const SizeCase size_cases[] = {{8, 13, 11}, {8, 1, 1},  {8, 6, 9},   {24, 21, 10},   {24, 3, 3},
                               {24, 6, 1},  {1, 3, 13}, {1, 1, 8},   {1, 2, 21},     {1, 5, 1},
                               {1, 1, 17},  {1, 4, 16}, {8, 10001, 131}, {24, 9003, 150}};
const std::vector<size_t> strip_splits[] = {{1000}, {1}, {2, 3}, {7}, {8}, {5, 11, 1}, {16, 3}};

TEST(Rotate, EverySplitIntoStripsMatchesThePlainTurn) {
    uint32_t seed = 1;
    for (const SizeCase& c : size_cases)
        for (bool right : {true, false}) {
            const Image image = random_image(c.bits, c.row_bytes, c.height, seed++);
            const Image expected = reference_turn(image, right);
            for (const std::vector<size_t>& split : strip_splits) {
                SCOPED_TRACE(testing::Message() << c.bits << "-bit " << c.row_bytes << " bytes x " << c.height
                                                << (right ? " right" : " left") << ", strips of " << split[0]);
                EXPECT_EQ(turn_in_strips(image, right, split), expected.bytes);
            }
        }
}

TEST(Rotate, RightThenLeftGivesBackTheImage) {
    uint32_t seed = 100;
    for (const SizeCase& c : size_cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit " << c.row_bytes << " bytes x " << c.height);
        const Image image = random_image(c.bits, c.row_bytes, c.height, seed++);
        Image turned{c.bits, c.bits == 24 ? 3 * c.height : c.bits == 8 ? c.height : (c.height + 7) / 8,
                     image.width(), turn_in_strips(image, true, {5})};
        const std::vector<uint8_t> back = turn_in_strips(turned, false, {3});
        // A one-bit image comes back below the padding rows that its right turn put in.
        const size_t padding_bytes = c.bits == 1 ? (8 - c.height % 8) % 8 * c.row_bytes : 0;
        ASSERT_EQ(back.size(), padding_bytes + image.bytes.size());
        EXPECT_TRUE(std::all_of(back.begin(), back.begin() + padding_bytes, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(std::vector<uint8_t>(back.begin() + padding_bytes, back.end()), image.bytes);
    }
}

TEST(Rotate, StartRefusesUnknownPixelSizesAndNegativeSizes) {
    for (int32_t bits : {0, 4, 16, 32}) EXPECT_EQ(rotate_right_90(nullptr, 8, 0, 8, bits), nullptr) << bits;
    EXPECT_EQ(rotate_left_90(nullptr, -1, 0, 8, 8), nullptr);
    EXPECT_EQ(rotate_left_90(nullptr, 8, 0, -8, 8), nullptr);
    // With no image started a strip goes nowhere.
    const uint8_t strip[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(rotate_left_90(strip, 8, 1, 8, 8), nullptr);
}

TEST(Rotate, RowsBeyondTheImageAreNotPlaced) {
    for (int32_t bits : {24, 8, 1}) {
        // Five rows; a one-bit image takes a whole group of eight.
        const size_t capacity = bits == 1 ? 8 : 5;
        const Image rows = random_image(bits, 6, capacity + 4, uint32_t(bits));
        Image taken = rows;
        taken.height = capacity;
        taken.bytes.resize(6 * capacity);
        for (bool right : {true, false}) {
            SCOPED_TRACE(testing::Message() << bits << (right ? " right" : " left"));
            const RotateRoutine routine = right ? rotate_right_90 : rotate_left_90;
            uint8_t* const destination = routine(nullptr, 6, 0, 5, bits);
            ASSERT_NE(destination, nullptr);
            // Two rows, then more than are left, then a strip too many.
            routine(rows.bytes.data(), 6, 2, 5, bits);
            routine(rows.bytes.data() + 12, 6, int32_t(capacity + 2), 5, bits);
            routine(rows.bytes.data(), 6, 4, 5, bits);
            const std::vector<uint8_t> expected = reference_turn(taken, right).bytes;
            EXPECT_EQ(std::vector<uint8_t>(destination, destination + expected.size()), expected);
            EXPECT_TRUE(std::all_of(destination + expected.size(), destination + expected.size() + spare_bytes,
                                    [](uint8_t b) { return b == 0; }));
            release_locked_block(destination);
        }
    }
}

TEST(Rotate, AStripOfAnotherImageSizeIsNotPlaced) {
    uint8_t* const destination = rotate_right_90(nullptr, 4, 0, 4, 8);
    ASSERT_NE(destination, nullptr);
    const std::vector<uint8_t> strip(64, 0xFF);
    EXPECT_EQ(rotate_right_90(strip.data(), 8, 2, 4, 8), destination);  // wider rows
    EXPECT_EQ(rotate_right_90(strip.data(), 4, 2, 8, 8), destination);  // taller image
    EXPECT_EQ(rotate_right_90(strip.data(), 4, 2, 4, 24), destination);  // other pixel size
    EXPECT_TRUE(std::all_of(destination, destination + 16 + spare_bytes, [](uint8_t b) { return b == 0; }));
    release_locked_block(destination);
}

TEST(Rotate, NewStartAbandonsTheImageInProgress) {
    const Image image = random_image(8, 5, 4, 9);
    uint8_t* const abandoned = rotate_left_90(nullptr, 5, 0, 4, 8);
    ASSERT_NE(abandoned, nullptr);
    rotate_left_90(image.bytes.data(), 5, 3, 4, 8);
    const std::vector<uint8_t> before(abandoned, abandoned + 20);
    // The next image starts from its own first column; the old buffer is left as it was.
    EXPECT_EQ(turn_in_strips(image, false, {2}), reference_turn(image, false).bytes);
    EXPECT_EQ(std::vector<uint8_t>(abandoned, abandoned + 20), before);
    release_locked_block(abandoned);
}

TEST(Rotate, RightAndLeftKeepTheirOwnPosition) {
    const Image image = random_image(24, 9, 6, 10);
    uint8_t* const right = rotate_right_90(nullptr, 9, 0, 6, 24);
    uint8_t* const left = rotate_left_90(nullptr, 9, 0, 6, 24);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(left, nullptr);
    for (size_t r = 0; r < 6; r += 2) {
        rotate_right_90(image.bytes.data() + r * 9, 9, 2, 6, 24);
        rotate_left_90(image.bytes.data() + r * 9, 9, 2, 6, 24);
    }
    EXPECT_EQ(std::vector<uint8_t>(right, right + 54), reference_turn(image, true).bytes);
    EXPECT_EQ(std::vector<uint8_t>(left, left + 54), reference_turn(image, false).bytes);
    release_locked_block(right);
    release_locked_block(left);
}

// Every form of the kernels, on the calling thread alone and on three threads sharing every
// block however small, against the plain turn. Sizes around the tiles (4 and 8 pixels,
// 8 and 16 bytes wide, 4 and 8 rows deep) and the 256-row blocks, widths of 1 and 2 pixels,
// a colour row with bytes beyond its last pixel, strips of 1 to 65 rows and a single strip.
struct KernelForm {
    const char* name;
    const TurnKernels* kernels;
    bool (*usable)();
    unsigned threads;
};

void PrintTo(const KernelForm& form, std::ostream* out) { *out << form.name; }

bool always() { return true; }

const KernelForm kernel_forms[] = {{"portable", &portable_turn_kernels, always, 1},
                                   {"ssse3", &ssse3_turn_kernels, ssse3_turn_kernels_usable, 1},
                                   {"avx2", &avx2_turn_kernels, avx2_turn_kernels_usable, 1},
                                   {"portable_threaded", &portable_turn_kernels, always, 3},
                                   {"ssse3_threaded", &ssse3_turn_kernels, ssse3_turn_kernels_usable, 3},
                                   {"avx2_threaded", &avx2_turn_kernels, avx2_turn_kernels_usable, 3}};

class RotateForm : public testing::TestWithParam<KernelForm> {
protected:
    void SetUp() override {
        if (!GetParam().usable()) GTEST_SKIP() << GetParam().name << " form: this processor lacks its instructions";
        set_turn_form(TurnForm{GetParam().kernels, GetParam().threads, 0});
    }
    void TearDown() override { set_turn_form(default_turn_form()); }
};

const SizeCase form_size_cases[] = {{24, 3, 1},     {24, 6, 7},      {24, 3, 300},   {24, 6, 261},  {24, 111, 9},
                                    {24, 903, 301}, {24, 113, 70},   {24, 87, 4},    {8, 1, 300},   {8, 2, 5},
                                    {8, 17, 263},   {8, 333, 29},    {8, 15, 8},     {8, 1001, 257}};
const std::vector<size_t> form_splits[] = {{1}, {3}, {4}, {7}, {64}, {65}, {100000}};

TEST_P(RotateForm, MatchesThePlainTurnForEverySizeAndSplit) {
    uint32_t seed = 500;
    for (const SizeCase& c : form_size_cases)
        for (bool right : {true, false}) {
            const Image image = random_image(c.bits, c.row_bytes, c.height, seed++);
            // Bytes of a colour row beyond its last pixel make no destination row: the
            // destination's last bytes stay zero.
            std::vector<uint8_t> expected = reference_turn(image, right).bytes;
            expected.resize(c.row_bytes * c.height, 0);
            for (const std::vector<size_t>& split : form_splits) {
                SCOPED_TRACE(testing::Message() << c.bits << "-bit " << c.row_bytes << " bytes x " << c.height
                                                << (right ? " right" : " left") << ", strips of " << split[0]);
                EXPECT_EQ(turn_in_strips(image, right, split), expected);
            }
        }
}

// The threads share a block by columns, so a kernel given some columns may write the runs
// of those columns only: every other destination byte keeps what it held.
TEST_P(RotateForm, KernelsWriteOnlyTheRunsOfTheirColumns) {
    const TurnKernels& kernels = *GetParam().kernels;
    struct Range {
        size_t first, end;
    };
    const Range ranges[] = {{0, 41}, {3, 29}, {16, 32}, {40, 41}, {7, 7}};
    for (size_t pixel_bytes : {size_t{3}, size_t{1}})
        for (size_t rows : {size_t{1}, size_t{5}, size_t{37}})
            for (bool right : {true, false})
                for (const Range& range : ranges) {
                    SCOPED_TRACE(testing::Message() << pixel_bytes << " bytes a pixel, " << rows << " rows, columns "
                                                    << range.first << ".." << range.end << (right ? " right" : " left"));
                    const size_t width = 41, row_bytes = pixel_bytes * width, run_bytes = pixel_bytes * rows;
                    const Image block = random_image(pixel_bytes == 3 ? 24 : 8, row_bytes, rows, uint32_t(rows + range.first));
                    // Destination rows of run_bytes + 10 bytes, each run 5 bytes in.
                    const size_t line = run_bytes + 10;
                    std::vector<uint8_t> destination(width * line, 0xA5);
                    TurnJob job{};
                    job.row_bytes = row_bytes;
                    job.rows = rows;
                    job.first_row = block.bytes.data() + (right ? (rows - 1) * row_bytes : 0);
                    job.row_step = right ? -ptrdiff_t(row_bytes) : ptrdiff_t(row_bytes);
                    job.first_run = destination.data() + 5 + (right ? 0 : (width - 1) * line);
                    job.column_step = right ? ptrdiff_t(line) : -ptrdiff_t(line);
                    (pixel_bytes == 3 ? kernels.turn_pixels : kernels.turn_bytes)(job, range.first, range.end);
                    std::vector<uint8_t> expected(width * line, 0xA5);
                    for (size_t x = range.first; x < range.end; ++x) {
                        uint8_t* const run = expected.data() + 5 + (right ? x : width - 1 - x) * line;
                        for (size_t k = 0; k < rows; ++k) {
                            const size_t r = right ? rows - 1 - k : k;
                            std::copy_n(block.bytes.data() + r * row_bytes + pixel_bytes * x, pixel_bytes,
                                        run + pixel_bytes * k);
                        }
                    }
                    EXPECT_EQ(destination, expected);
                }
}

INSTANTIATE_TEST_SUITE_P(Forms, RotateForm, testing::ValuesIn(kernel_forms),
                         [](const testing::TestParamInfo<KernelForm>& info) { return std::string(info.param.name); });

TEST(RotateBands, EveryBandRunsOnceWhateverTheThreads) { expect_every_band_runs_once(); }

}  // namespace
