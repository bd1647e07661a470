// The tone-table builder: brightness/contrast, levels, curves and (colour family only) colour
// balance of the adjustment settings, composed in that order into the four tables of one
// scan family's set. Rebuilt on every change of a dialog value, so a scan only looks up.
#pragma once

#include <cstdint>

#include "imaging/adjustments.h"

// Builds the family's tables into destination (the family's set in adjustments.tone_tables),
// using scratch (normally tone_scratch) as the working copy; afterwards both hold the result.
// Steps named by adjustments.excluded_adjustment (1 to 4) are left out. Settings that break
// the record's invariants (equal or crossed black and white points, a gamma of 0 or below,
// curve inputs not strictly increasing) make the affected pass neutral instead of dividing
// by zero.
void build_tone_tables(ToneTableSet* scratch, ToneTableSet* destination, int32_t family);

// Recomputes the derived colour balance of one channel (0 red, 1 green, 2 blue) from its
// sliders (balance_cyan_red, balance_magenta_green or balance_yellow_blue) for the tone range
// in adjustments.balance_range. The clamps compare against what the other ranges left.
void update_balance_range(const int32_t sliders[3], int32_t channel);

// The passes of the builder, input -> output; input and output may be the same set.
void apply_brightness_contrast(const ToneTableSet* input, ToneTableSet* output, int32_t family);
void apply_levels(const ToneTableSet* input, ToneTableSet* output, int32_t family);
void apply_colour_balance(const ToneTableSet* input, ToneTableSet* output);
