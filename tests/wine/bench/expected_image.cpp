/*
 * Computes reference images to hold scans against. expected_scan samples the simulator's chart
 * line by line and stores it as colour, gray or one-bit rows; turned and sharpen_reference derive
 * a rotated or filtered image from such a result, and same_row compares one row with actual data.
 * They share one layout: rows follow each other without padding to four bytes, and the leftmost of
 * eight one-bit pixels is the top bit.
 */
#include "tests/wine/bench/expected_image.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "sim/page.h"

namespace {

// Ordered dither thresholds, each of 0..15 once. With the limit 16 * b + 8 a flat gray of 128
// turns black where b is 8 or more, which is 8 of 16 pixels.
const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The weights add up to 1000 and the 500 rounds to nearest: white stays 255, pure red gives 76745
// / 1000 = 76.
uint8_t gray_of(Rgb c) { return static_cast<uint8_t>((299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000); }

bool pixel_bit(const ExpectedImage& image, uint32_t x, uint32_t y) {
    // Pixel 10 is bit 5 of byte 1.
    return (image.row(y)[x / 8] >> (7 - x % 8)) & 1;
}

void set_bit(ExpectedImage& image, uint32_t x, uint32_t y, bool on) {
    // Bits are set but not cleared, so the rows must start zeroed.
    if (on) image.rows[static_cast<size_t>(y) * image.row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

}  // namespace

ExpectedImage expected_scan(int scan_mode, int dpi, int left, int top, int width, int length, int page) {
    ExpectedImage image;
    // The factor 6 turns hundredths of an inch into 600ths. 850 at 300 dpi gives 2550 pixels; a
    // fraction is cut, so 101 at 50 dpi gives 50.
    image.width = static_cast<uint32_t>(width * 6 * dpi / 600);
    image.length = static_cast<uint32_t>(length * 6 * dpi / 600);
    image.bits = scan_mode == 0 ? 24 : scan_mode == 1 ? 8 : 1;
    image.row_bytes = image.bits == 24 ? 3 * image.width : image.bits == 8 ? image.width : (image.width + 7) / 8;
    image.rows.assign(static_cast<size_t>(image.row_bytes) * image.length, 0);
    Document chart;
    std::vector<Rgb> line(image.width);
    for (uint32_t j = 0; j < image.length; ++j) {
        sample_line(chart, page, left * 6, top * 6 + static_cast<int32_t>(j) * 600 / dpi, dpi, image.width, line.data());
        uint8_t* row = image.rows.data() + static_cast<size_t>(j) * image.row_bytes;
        for (uint32_t i = 0; i < image.width; ++i) {
            Rgb c = line[i];
            uint8_t y = gray_of(c);
            if (image.bits == 24) {
                row[3 * i] = c.r;
                row[3 * i + 1] = c.g;
                row[3 * i + 2] = c.b;
            } else if (image.bits == 8) {
                row[i] = y;
            } else {
                // Mode 5 uses one fixed threshold, the other one-bit modes the dither table,
                // repeated every four rows and columns. Black leaves the bit at 0.
                bool black = scan_mode == 5 ? y < 128 : y < 16 * bayer[j % 4][i % 4] + 8;
                set_bit(image, i, j, !black);
            }
        }
    }
    return image;
}

ExpectedImage turned(const ExpectedImage& image, int rotation) {
    ExpectedImage out;
    out.width = image.length;
    out.length = image.width;
    out.bits = image.bits;
    uint32_t bytes_per_pixel = image.bits / 8;
    out.row_bytes = image.bits == 1 ? (out.width + 7) / 8 : bytes_per_pixel * out.width;
    out.rows.assign(static_cast<size_t>(out.row_bytes) * out.length, 0);
    for (uint32_t y = 0; y < image.length; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            // Right: (x, y) goes to row x, column length-1-y. Left: row width-1-x, column y.
            uint32_t to_row = rotation == 1 ? x : image.width - 1 - x;
            // In an image 3 wide and 2 long, pixel (0, 0) goes to row 0, column 1 when turned
            // right and to row 2, column 0 when turned left. A rotation other than 1 counts as
            // left.
            uint32_t to_column = rotation == 1 ? image.length - 1 - y : y;
            if (image.bits == 1) {
                set_bit(out, to_column, to_row, pixel_bit(image, x, y));
            } else {
                std::memcpy(out.rows.data() + static_cast<size_t>(to_row) * out.row_bytes + to_column * bytes_per_pixel,
                            image.row(y) + x * bytes_per_pixel, bytes_per_pixel);
            }
        }
    }
    return out;
}

bool same_row(const ExpectedImage& image, uint32_t j, const uint8_t* actual) {
    if (image.bits != 1) return std::memcmp(image.row(j), actual, image.row_bytes) == 0;
    for (uint32_t x = 0; x < image.width; ++x)
        if (pixel_bit(image, x, j) != (((actual[x / 8] >> (7 - x % 8)) & 1) != 0)) return false;
    return true;
}

void sharpen_reference(ExpectedImage* image, uint32_t strip_lines, uint32_t chunk_lines, int level) {
    // Samples are read from this copy; otherwise rows already filtered would feed the rows after
    // them.
    const ExpectedImage original = *image;
    const uint32_t channels = image->bits == 24 ? 3 : 1;
    auto at = [&](uint32_t row, uint32_t column, uint32_t channel) {
        return static_cast<int>(original.row(row)[column * channels + channel]);
    };
    for (uint32_t start = 0; start < image->length; start += strip_lines) {
        const uint32_t end = std::min(start + strip_lines, image->length);
        const uint32_t lines = end - start;
        // From 1 to chunk_lines, never 0: with chunks of 8, 20 lines leave 20 - 8 * 2 = 4 and 16
        // lines leave 16 - 8 * 1 = 8.
        const uint32_t last_chunk = lines - chunk_lines * ((lines - 1) / chunk_lines);
        for (uint32_t y = start; y < end; ++y) {
            if (y + 1 == end && last_chunk == 2) continue;
            const uint32_t above = y > 0 ? y - 1 : y;
            const uint32_t below = y + 1 < end ? y + 1 : y;
            for (uint32_t ch = 0; ch < channels; ++ch) {
                // Written as x + 1 < width so that a width of 0 does not wrap; images narrower
                // than 3 pixels stay unchanged.
                for (uint32_t x = 1; x + 1 < image->width; ++x) {
                    const int p = at(y, x, ch);
                    const int s4 = at(above, x, ch) + at(below, x, ch) + at(y, x - 1, ch) + at(y, x + 1, ch);
                    int s9 = 0;
                    for (uint32_t row : {above, y, below})
                        for (uint32_t k = x - 1; k <= x + 1; ++k) s9 += at(row, k, ch);
                    // A flat area keeps its value: with p and its neighbours at 100, level 3 gives
                    // 250 - 150 and level 2 gives 200 - 100. The last branch, the mean of all nine
                    // samples, serves level -2.
                    int value = level == 3 ? 5 * p / 2 - 3 * s4 / 8
                                : level == 2 ? 2 * p - s4 / 4
                                : level == 1 ? 3 * p / 2 - s4 / 8
                                : level == -1 ? (p + s4 / 4) / 2
                                              : s9 / 9;
                    // At level 2 a sample of 250 among neighbours of 200 gives 500 - 200 = 300, so
                    // it stays 250 instead of being clipped to 255.
                    if (value >= 0 && value <= 255)
                        image->rows[static_cast<size_t>(y) * image->row_bytes + x * channels + ch] =
                            static_cast<uint8_t>(value);
                }
            }
        }
    }
}
