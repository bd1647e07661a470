// Line routines of the data path: plane interleaving, red/blue exchange, tone tables,
// level counting and row padding. Each is one tight loop over 8-bit samples, without
// allocation and without state between calls; a count of 0 does nothing.
#pragma once

#include <cstdint>

// destination[3i] = source[i] for i = 0 .. count-1; the two bytes between consecutive
// writes keep their values. Three calls with the destination advanced by 0, 1 and 2
// bytes build an RGB line from the red, green and blue planes.
void interleave_plane(uint8_t* destination, const uint8_t* source, uint16_t count);

// Exchanges bytes 0 and 2 of each 3-byte pixel in place (RGB <-> BGR).
void swap_red_blue(uint8_t* pixels, uint16_t pixel_count);

// samples[k*step] = table[samples[k*step]] for k = 0 .. count-1, in place. With a
// table as the samples (count 256, step 1) it composes: entry v becomes table[old[v]].
// The table must not lie among the samples.
void apply_tone_table(uint8_t* samples, const uint8_t table[256], uint16_t count, uint16_t step);

// Each RGB pixel's three samples looked up in one pass, byte k of a pixel in tables[k]:
// the same bytes as apply_tone_table on each channel with step 3. No table may lie among
// the pixels.
void apply_tone_tables_rgb(uint8_t* pixels, const uint8_t* const tables[3], uint16_t pixel_count);

// ++histogram[samples[k*step]] for k = 0 .. count-1; the histogram is not cleared first.
void count_levels(const uint8_t* samples, uint32_t histogram[256], uint16_t count, uint16_t step);

// The buffer holds row_count rows of row_bytes bytes back to back; afterwards each row is
// followed by added_bytes zero bytes. The buffer must have room for the widened rows.
void pad_rows(uint8_t* buffer, uint16_t row_bytes, uint16_t added_bytes, uint16_t row_count);
