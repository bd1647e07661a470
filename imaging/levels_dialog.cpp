// The arithmetic of the Levels dialog.
#include "imaging/levels_dialog.h"

#include "imaging/lines.h"

MarkerBox level_marker(int32_t strip_left, int32_t strip_bottom, int32_t level) {
    return {strip_left + level - 3, strip_bottom + 1, strip_left + level + 5, strip_bottom + 9};
}

float midtone_offset(int32_t gamma, int32_t span) {
    const double step = double(midtone_step);
    if (gamma > 100) return static_cast<float>((0.5 - (100 - 10000 / gamma) * step) * span);
    return static_cast<float>(((100 - gamma) * step + 0.5) * span);
}

int32_t midtone_gamma(int32_t offset, int32_t span) {
    if (span <= 8) return 100;
    // 100 - (0.5 - offset / span) * span * 180 / (span - 8), in whole numbers: the distance
    // from the middle in half pixels times 90 over span - 8, truncated. Worked in floating
    // point the exact quotients (46 at offset 8 of 13, 10 at 4 pixels from the white marker)
    // can come out a hair low and truncate one step too far.
    const int64_t room = int64_t{span} - 8;
    if (2 * int64_t{offset} < span) {
        const int64_t steps = (100 * room - (int64_t{span} - 2 * int64_t{offset}) * 90) / room;
        // No closer than 4 pixels to the black marker keeps this at 10 or more; a marker
        // placed closer still gives the largest gamma instead of dividing by zero.
        return steps >= 10 ? static_cast<int32_t>(10000 / steps) : 1000;
    }
    return static_cast<int32_t>((100 * room - (2 * int64_t{offset} - span) * 90) / room);
}

int32_t midtone_left(int32_t black_left, int32_t white_left, float offset) {
    int32_t left = black_left + static_cast<int32_t>(offset);
    if (left > white_left - 4) left = white_left - 4;
    if (left < black_left + 4) left = black_left + 4;
    return left;
}

uint32_t histogram_chunk_rows(uint32_t pixels_per_line, int colour_data) {
    if (pixels_per_line == 0) return 0;
    uint32_t rows = histogram_buffer_bytes / pixels_per_line;
    if (colour_data) rows -= rows % 3;
    return rows;
}

void count_histogram_chunk(uint8_t* samples, uint32_t bytes, int colour_data, int32_t family,
                           const ToneTableSet* tables, LevelCounts* counts) {
    if (bytes > histogram_buffer_bytes) bytes = histogram_buffer_bytes;
    if (!colour_data) {
        const uint16_t count = static_cast<uint16_t>(bytes);
        apply_tone_table(samples, tables->table[0], count, 1);
        count_levels(samples, counts->channel[0], count, 1);
        return;
    }
    const uint16_t pixels = static_cast<uint16_t>(bytes / 3);
    if (family == family_colour) {
        for (int ch = 0; ch < 3; ++ch) {
            apply_tone_table(samples + ch, tables->table[ch], pixels, 3);
            count_levels(samples + ch, counts->channel[ch], pixels, 3);
        }
        return;
    }
    apply_tone_table(samples + 1, tables->table[0], pixels, 3);
    count_levels(samples + 1, counts->channel[0], pixels, 3);
}

void master_counts(const LevelCounts& counts, int three_channels, uint32_t master[256]) {
    for (int v = 0; v < 256; ++v) {
        if (!three_channels) {
            master[v] = counts.channel[0][v];
            continue;
        }
        const uint64_t sum = uint64_t{counts.channel[0][v]} + counts.channel[1][v] + counts.channel[2][v];
        master[v] = static_cast<uint32_t>(sum / 3);
    }
}

void histogram_bar_tops(const uint32_t master[256], uint32_t pixels, uint32_t lines, int32_t top, int32_t bottom,
                        int32_t tops[256]) {
    // An image of fewer than 128 pixels would give a cap of 0 and a division by it.
    uint64_t cap = uint64_t{pixels} * lines / 128;
    if (cap < 1) cap = 1;
    const double height = double(bottom) - top + 1;
    for (int v = 0; v < 256; ++v) {
        const uint64_t count = master[v] < cap ? master[v] : cap;
        tops[v] = bottom - static_cast<int32_t>(height / double(cap) * double(count) + 0.5);
    }
}
