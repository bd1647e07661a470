// Automatic tone tables of Auto mode: the prescan's histograms give a black and a white
// point by percentiles, and a stretch between them followed by a mild gamma becomes all
// four tables of the current family. Hue, saturation and lightness go to a fixed mild
// saturation boost.
#pragma once

#include <cstdint>

struct ToneHistograms {
    uint32_t channel[3][256];  // red, green, blue
};

struct TonePoints {
    int32_t white;
    int32_t black;
};

// The points before any limits: start values white 240 and black 8 when no walk stops.
constexpr TonePoints start_tone_points = {240, 8};

// Percentile walks over the values 8..248: white from the top by 1.75 % of each channel's
// total, black from the bottom by 0.75 %, channels tried red, green, blue at every value.
TonePoints find_tone_points(const ToneHistograms& histograms);

// The output curve: entry j = (j / 255)^0.85 x 255 rounded, at least 1.
void build_auto_gamma(uint8_t gamma[256]);

// Writes the stretch of points (limited: white at least 208, black at most 48; the one-bit
// family stretches 0..255 through no gamma) into all four tables of the family's set.
void write_auto_tables(TonePoints points, int32_t family);

// Sets every colour range to hue 0, saturation 10, lightness 0, and the packed copy with it.
void set_auto_hue_saturation();

// The whole procedure on the preview image file at path (null or unreadable: the start
// values). Returns the preview state the file gives: its mode byte, or 2 without a file.
int32_t auto_tone_tables_from(const char* preview_path, int32_t family);
