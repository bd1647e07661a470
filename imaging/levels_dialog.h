// The arithmetic of the Levels dialog: where the midtone marker stands for a gamma and which
// gamma a dragged marker gives, the marker squares, and the histogram of the prescan drawn
// above the input scale. Pixels are dialog client pixels; gamma is x100 (100 neutral).
#pragma once

#include <cstdint>

#include "imaging/adjustments.h"

// The single-precision value of 31/5760: the share of the span that one gamma step moves
// the midtone marker.
constexpr float midtone_step = 0.0053819446f;

// Marker squares are 8 x 8 pixels; a marker for level v on a strip with left edge x and
// bottom y is (x + v - 3, y + 1, x + v + 5, y + 9).
struct MarkerBox {
    int32_t left, top, right, bottom;
};
MarkerBox level_marker(int32_t strip_left, int32_t strip_bottom, int32_t level);

// The midtone marker's distance from the black marker for a gamma, over span pixels between
// the black and white markers: gamma 100 is the middle, small gammas lie to the right.
float midtone_offset(int32_t gamma, int32_t span);

// The gamma of a midtone marker offset pixels from the black marker: 1000 at 4 pixels from
// the black marker, 10 at 4 pixels from the white one. A span of 8 or less, where the
// marker cannot move, gives 100.
int32_t midtone_gamma(int32_t offset, int32_t span);

// The midtone marker's left edge: black left + trunc(offset), kept 4 pixels inside both
// other markers (black left + 4 wins when they are closer than 8).
int32_t midtone_left(int32_t black_left, int32_t white_left, float offset);

// The histogram's work buffer and the preview rows it takes at a time: 65535 / pixels,
// for colour data rounded down to a multiple of 3 (each "row" then a third of an image row).
// 0 when not even one fits.
constexpr uint32_t histogram_buffer_bytes = 65535;
uint32_t histogram_chunk_rows(uint32_t pixels_per_line, int colour_data);

// Per-channel level counts of the preview image, after the tables built without levels.
struct LevelCounts {
    uint32_t channel[3][256];  // red, green, blue; gray data and the gray family count in [0]
};

// Passes one chunk of preview bytes through the family's tables in place and counts it.
// Colour data (red, green, blue per pixel): in the colour family all three channels, in
// the others table 0 on the green bytes; gray data: table 0 on every byte. bytes is at most
// histogram_buffer_bytes.
void count_histogram_chunk(uint8_t* samples, uint32_t bytes, int colour_data, int32_t family,
                           const ToneTableSet* tables, LevelCounts* counts);

// The count drawn per level: (red + green + blue) / 3 when the three channels were counted,
// else the one channel.
void master_counts(const LevelCounts& counts, int three_channels, uint32_t master[256]);

// Bar tops (client y) for the counts of a pixels x lines image on a strip from top to bottom:
// counts are capped at pixels x lines / 128 (at least 1) and scaled to the strip's height
// bottom - top + 1, rounded; a level no pixel has stands at the bottom.
void histogram_bar_tops(const uint32_t master[256], uint32_t pixels, uint32_t lines, int32_t top, int32_t bottom,
                        int32_t tops[256]);
