#include "imaging/auto_tone.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/adjustment_file.h"
#include "imaging/adjustments.h"
#include "imaging/lines.h"
#include "imaging/preview_file.h"

namespace {

constexpr int32_t lowest_counted = 8, highest_counted = 248;
constexpr uint64_t white_share = 175, black_share = 75, share_scale = 10000;
constexpr int32_t lowest_white = 208, highest_black = 48;
constexpr size_t read_buffer_bytes = 65500;
constexpr size_t block_bytes = 65000;

// Thresholds per channel; green and blue fall back to red's when theirs come out 0.
struct Thresholds {
    uint64_t channel[3];
};

Thresholds thresholds(const ToneHistograms& histograms, uint64_t share) {
    Thresholds result{};
    for (int c = 0; c < 3; ++c) {
        uint64_t total = 0;
        for (int32_t v = lowest_counted; v <= highest_counted; ++v) total += histograms.channel[c][v];
        result.channel[c] = total * share / share_scale;
    }
    for (int c = 1; c < 3; ++c)
        if (result.channel[c] == 0) result.channel[c] = result.channel[0];
    return result;
}

// Walks v from first to last; at each value the channels add their count in turn, and the
// first whose running sum reaches its threshold ends the walk at v.
bool walk(const ToneHistograms& histograms, const Thresholds& limits, int32_t first, int32_t last, int32_t* point) {
    const int32_t direction = first < last ? 1 : -1;
    uint64_t sums[3] = {};
    for (int32_t v = first;; v += direction) {
        for (int c = 0; c < 3; ++c) {
            sums[c] += histograms.channel[c][v];
            if (sums[c] >= limits.channel[c]) {
                *point = v;
                return true;
            }
        }
        if (v == last) return false;
    }
}

void write_le16(uint8_t* at, int32_t value) {
    at[0] = uint8_t(value & 0xFF);
    at[1] = uint8_t(value >> 8 & 0xFF);
}

// Counts the prescan's rows into the histograms the family uses, a block of whole rows at a
// time; a file that ends early ends the counting. The one-bit family, and the gray family
// on a preview that is not colour, count nothing. False when the rows cannot be measured:
// no buffer, no pixels, or a row longer than a block.
bool count_preview(std::FILE* file, const PreviewHeader& header, int32_t family, ToneHistograms* histograms) {
    const bool colour = family == family_colour;
    const bool gray = family == family_gray && header.mode == preview_mode_colour;
    if (!colour && !gray) return true;
    const size_t row_bytes = 3 * size_t{header.pixels_per_line};
    if (row_bytes == 0 || block_bytes / row_bytes == 0) return false;
    uint8_t* const buffer = static_cast<uint8_t*>(std::malloc(read_buffer_bytes));
    if (!buffer) return false;
    const size_t rows_per_block = block_bytes / row_bytes;
    const size_t lines = header.lines / 3 * 3;  // whole groups of three lines
    for (size_t done = 0; done < lines;) {
        const size_t wanted = lines - done < rows_per_block ? lines - done : rows_per_block;
        const size_t rows = std::fread(buffer, row_bytes, wanted, file);
        const uint16_t samples = uint16_t(rows * header.pixels_per_line);  // at most 65000 / 3
        for (int c = 0; c < (colour ? 3 : 1); ++c) count_levels(buffer + c, histograms->channel[c], samples, 3);
        done += rows;
        if (rows < wanted) break;
    }
    std::free(buffer);
    return true;
}

}  // namespace

TonePoints find_tone_points(const ToneHistograms& histograms) {
    TonePoints points = start_tone_points;
    walk(histograms, thresholds(histograms, white_share), highest_counted, lowest_counted, &points.white);
    walk(histograms, thresholds(histograms, black_share), lowest_counted, highest_counted, &points.black);
    return points;
}

void build_auto_gamma(uint8_t gamma[256]) {
    for (int32_t j = 0; j < 256; ++j) {
        const int32_t value = int32_t(std::pow(j * 0.00392156862745098, 0.85) * 255 + 0.5);
        gamma[j] = uint8_t(value <= 0 ? 1 : value > 255 ? 255 : value);
    }
}

void write_auto_tables(TonePoints points, int32_t family) {
    uint8_t curve[256];
    if (family == family_one_bit) {
        points = {255, 0};
        for (int32_t j = 0; j < 256; ++j) curve[j] = uint8_t(j);
    } else {
        build_auto_gamma(curve);
        if (points.white < lowest_white) points.white = lowest_white;
        if (points.black > highest_black) points.black = highest_black;
    }
    const float scale = 255.0f / float(points.white - points.black);
    ToneTableSet& set = adjustments.tone_tables[family];
    for (int32_t k = 0; k < 256; ++k) {
        const int32_t stretched = int32_t(float(k) * scale - float(points.black) * scale);
        const uint8_t entry = curve[stretched <= 0 ? 1 : stretched > 255 ? 255 : stretched];
        for (int32_t t = 0; t < 4; ++t) set.table[t][k] = entry;
    }
}

void set_auto_hue_saturation() {
    for (int32_t range = 0; range < 7; ++range) {
        adjustments.hue[range] = 0;
        adjustments.saturation[range] = 10;
        adjustments.lightness[range] = 0;
        write_le16(packed_hue_saturation + 6 * range, 0);
        write_le16(packed_hue_saturation + 6 * range + 2, 10);
        write_le16(packed_hue_saturation + 6 * range + 4, 0);
    }
}

int32_t auto_tone_tables_from(const char* preview_path, int32_t family) {
    set_auto_hue_saturation();
    int32_t state = preview_state_none;
    TonePoints points = start_tone_points;
    std::FILE* file = preview_path ? std::fopen(preview_path, "rb") : nullptr;
    if (file) {
        uint8_t bytes[preview_header_bytes];
        if (std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes) {
            const PreviewHeader header = decode_preview_header(bytes);
            state = header.mode;
            ToneHistograms histograms{};
            if (count_preview(file, header, family, &histograms)) points = find_tone_points(histograms);
        }
        std::fclose(file);
    }
    write_auto_tables(points, family);
    return state;
}
