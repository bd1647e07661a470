/*
 * Each pass here rewrites 256-entry lookup tables by mapping the values already in them, so the
 * adjustments compose as chained lookups. Levels and colour balance reduce their settings to a
 * RangeMap and share map_value. build_tone_tables runs each pass from scratch to destination and
 * copies the result back as input for the next. The settings come from the global adjustments, and
 * part of it is written too: apply_levels refills index 0 of its arrays, and update_balance_range
 * stores the limits and gamma that apply_colour_balance reads, so it has to run first.
 */
#include "imaging/tone_tables.h"

#include <cmath>
#include <cstring>

#include "imaging/curves.h"

namespace {

// trunc(value) limited to 0..255; anything below 1 (and NaN) gives 0.
uint8_t clamp_trunc(double value) {
    // The negated test also catches NaN, which would fail both comparisons and reach the cast,
    // where the result is undefined.
    if (!(value >= 1.0)) return 0;
    if (value >= 255.0) return 255;
    return static_cast<uint8_t>(value);
}

// The passes may work in place, and memcpy must not be given overlapping blocks, so equal pointers
// skip the copy.
void copy_tables(const ToneTableSet* input, ToneTableSet* output) {
    if (input != output) std::memcpy(output, input, sizeof *output);
}

// The input range in_low..in_high stretched onto out_low..out_high, with a power curve in
// between when curved. Shared by levels (exponent 100 / gamma) and colour balance (exponent
// gamma). range, slope, offset and exponent are single precision, as the tables have
// always been built.
struct RangeMap {
    // A straight-line result is x * slope - offset, which equals (x - in_low) * slope + out_low.
    // Input 50..220 onto 0..255 gives slope 1.5 and offset 75, so x = 100 becomes 75.
    float range, slope, offset, exponent;
    int32_t out_low, out_high;
    bool curved;
};

// False when the values cannot be mapped: the black point not below the white point on
// either side, or an exponent that is not a positive finite number.
bool make_range_map(int32_t in_low, int32_t in_high, int32_t out_low, int32_t out_high, float exponent, bool curved,
                    RangeMap* map) {
    // Besides refusing crossed points, this keeps the divisor of the slope positive. On false the
    // map is left unwritten, so callers must not use it.
    if (in_low >= in_high || out_low >= out_high) return false;
    if (!(exponent > 0.0f) || !std::isfinite(exponent)) return false;
    // The differences are taken in 64 bits because extreme settings could overflow a 32-bit
    // subtraction.
    map->range = static_cast<float>(int64_t{out_high} - out_low);
    map->slope = static_cast<float>(double(map->range) / double(int64_t{in_high} - in_low));
    map->offset = static_cast<float>(double(in_low) * map->slope - out_low);
    map->exponent = exponent;
    map->out_low = out_low;
    map->out_high = out_high;
    map->curved = curved;
    return true;
}

uint8_t map_value(const RangeMap& map, uint8_t x) {
    const double linear = x * double(map.slope) - double(map.offset);
    int64_t h;
    // Results below 1 or from 255 upwards bypass the power curve and go straight to the limits
    // below.
    if (!(linear >= 1.0)) {
        h = 0;
    } else if (linear >= 255.0) {
        h = 255;
    } else {
        h = static_cast<int64_t>(linear);
        if (map.curved) {
            // The value is scaled to a fraction of range, raised to the exponent and scaled back;
            // 0.5 makes the later cast round. With range 255 and exponent 0.5, 64 becomes 127.75 +
            // 0.5, stored as 128.
            double curved = double(map.range) * std::pow(double(h) / double(map.range), double(map.exponent)) + 0.5;
            // A large exponent can push pow beyond what int64_t holds, and casting that is
            // undefined. The negated test sends NaN here as well.
            if (!(curved < 1e9)) curved = 1e9;
            h = static_cast<int64_t>(curved);
        }
    }
    // The output black and white points bound every result, the clipped ends included.
    if (h < map.out_low) h = map.out_low;
    if (h > map.out_high) h = map.out_high;
    // The output points come from the settings and may themselves lie outside a byte, hence this
    // last limit.
    return static_cast<uint8_t>(h < 0 ? 0 : h > 255 ? 255 : h);
}

bool neutral_levels(int32_t in_high, int32_t gamma, int32_t in_low, int32_t out_low, int32_t out_high) {
    return in_high == 255 && out_high == 255 && in_low == 0 && out_low == 0 && gamma == 100;
}

// Levels of one index of the five arrays; false when neutral or unusable.
bool levels_map(int32_t index, RangeMap* map) {
    // Index 0 is the master and must have been filled by apply_levels; 1 to 3 are red, green and
    // blue. False tells the caller to leave the table as it is.
    const AdjustmentSettings& s = adjustments;
    const int32_t gamma = s.levels_gamma[index];
    if (neutral_levels(s.levels_in_high[index], gamma, s.levels_in_low[index], s.levels_out_low[index],
                       s.levels_out_high[index]))
        return false;
    if (gamma <= 0) return false;
    // Gamma is held in hundredths and inverted: 200 gives exponent 0.5, which lightens the
    // midtones, and 100 needs no curve.
    return make_range_map(s.levels_in_low[index], s.levels_in_high[index], s.levels_out_low[index],
                          s.levels_out_high[index], static_cast<float>(100.0 / gamma), gamma != 100, map);
}

// Clamps a derived value computed in 64 bits back into the record.
int32_t narrow(int64_t value) {
    return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

}  // namespace

void apply_brightness_contrast(const ToneTableSet* input, ToneTableSet* output, int32_t family) {
    const int32_t brightness = adjustments.brightness, contrast = adjustments.contrast;
    if (brightness == 0 && contrast == 0) {
        copy_tables(input, output);
        return;
    }
    // Equal contrast settings of opposite sign give reciprocal gains around 128: 50 gives about
    // 2.5, -50 gives 0.4. The single-precision 0.01f is slightly under 0.01, so at contrast 50 an
    // entry of 168 comes to just below 228 and truncates to 227. Replacing the constant would
    // change table values.
    const double k = contrast >= 0 ? double(3 * int64_t{contrast} + 100) * double(0.01f)
                                   : 100.0 / double(100 - 3 * int64_t{contrast});
    // The one-bit family moves a quarter as far: brightness 50 shifts by about 24 instead of about
    // 96.
    const double b = brightness * double(family == family_one_bit ? 0.48f : 1.92f);
    for (int32_t t = 0; t < 4; ++t)
        for (int32_t v = 0; v < 256; ++v)
            output->table[t][v] = clamp_trunc((input->table[t][v] - 128) * k + b + 128);
}

void apply_levels(const ToneTableSet* input, ToneTableSet* output, int32_t family) {
    // The master values of the family in use are copied into index 0, so levels_map can treat
    // master and channels alike. This changes the shared settings on every call, even when the
    // levels are neutral.
    AdjustmentSettings& s = adjustments;
    if (family == family_colour) {
        s.levels_in_high[0] = s.levels_colour_in_high;
        s.levels_gamma[0] = s.levels_colour_gamma;
        s.levels_in_low[0] = s.levels_colour_in_low;
        s.levels_out_low[0] = s.levels_colour_out_low;
        s.levels_out_high[0] = s.levels_colour_out_high;
    } else {
        s.levels_in_high[0] = s.levels_gray_in_high;
        s.levels_gamma[0] = s.levels_gray_gamma;
        s.levels_in_low[0] = s.levels_gray_in_low;
        s.levels_out_low[0] = s.levels_gray_out_low;
        s.levels_out_high[0] = s.levels_gray_out_high;
    }
    copy_tables(input, output);
    RangeMap map;
    // The master reads table 0 and writes the three colour tables; table 3 keeps the input.
    if (levels_map(0, &map))
        for (int32_t v = 0; v < 256; ++v) {
            // Green and blue are overwritten with red's result, so any difference between the
            // channels is lost here. That is why this pass has to come before colour balance,
            // which sets them apart.
            const uint8_t value = map_value(map, output->table[0][v]);
            output->table[0][v] = output->table[1][v] = output->table[2][v] = value;
        }
    if (family != family_colour) return;
    for (int32_t ch = 1; ch < 4; ++ch) {
        if (!levels_map(ch, &map)) continue;
        // Settings index 1 to 3 belongs to table 0 to 2. The channel curve is applied on top of
        // the master's result.
        uint8_t* table = output->table[ch - 1];
        for (int32_t v = 0; v < 256; ++v) table[v] = map_value(map, table[v]);
    }
}

void update_balance_range(const int32_t sliders[3], int32_t channel) {
    AdjustmentSettings& s = adjustments;
    const int32_t range = s.balance_range;
    // A range or channel outside 0..2 changes nothing; both are used as array indices below.
    if (range < 0 || range > 2 || channel < 0 || channel > 2) return;
    // Held in 64 bits so that 255 * v cannot overflow for any slider value.
    const int64_t v = sliders[range];
    if (range == 0) {
        // A negative shadow slider raises the input black point and darkens; a positive one raises
        // the output black point and lightens. At -20 in_low is 51 and out_low 0; at 20 they
        // change places. Each is then kept below its white point.
        int64_t in_low = (-255 * v) / 100;
        if (in_low < 0) in_low = 0;
        if (in_low >= 255) in_low = 254;
        if (in_low >= s.balance_in_high[channel]) in_low = int64_t{s.balance_in_high[channel]} - 1;
        s.balance_in_low[channel] = narrow(in_low);
        int64_t out_low = (255 * v) / 100;
        if (out_low < 0) out_low = 0;
        if (out_low >= 255) out_low = 254;
        if (out_low >= s.balance_out_high[channel]) out_low = int64_t{s.balance_out_high[channel]} - 1;
        s.balance_out_low[channel] = narrow(out_low);
    } else if (range == 1) {
        // This gamma is used directly as the exponent, so below 1 lightens: slider 50 gives 0.55,
        // and -50 gives its reciprocal, about 1.82.
        s.balance_gamma[channel] =
            static_cast<float>(v >= 0 ? 1.0 - double(v) * 0.009 : 1.0 / (1.0 + double(v) * 0.009));
    } else {
        // Highlights mirror the shadows: slider 20 gives t = 51, so in_high is 204 and out_high
        // stays 255; at -20 in_high is 255 and out_high 204. Each white point is kept above its
        // black point.
        const int64_t t = (255 * v) / 100;
        int64_t in_high = 255 - t;
        if (in_high <= 0) in_high = 1;
        if (in_high > 255) in_high = 255;
        if (s.balance_in_low[channel] >= in_high) in_high = int64_t{s.balance_in_low[channel]} + 1;
        s.balance_in_high[channel] = narrow(in_high);
        int64_t out_high = t + 255;
        if (out_high <= 0) out_high = 1;
        if (out_high > 255) out_high = 255;
        if (s.balance_out_low[channel] >= out_high) out_high = int64_t{s.balance_out_low[channel]} + 1;
        s.balance_out_high[channel] = narrow(out_high);
    }
}

void apply_colour_balance(const ToneTableSet* input, ToneTableSet* output) {
    const AdjustmentSettings& s = adjustments;
    copy_tables(input, output);
    for (int32_t ch = 0; ch < 3; ++ch) {
        const float gamma = s.balance_gamma[ch];
        // The exact float comparison works because a midtone slider at 0 yields precisely 1.0.
        if (s.balance_in_high[ch] == 255 && s.balance_out_high[ch] == 255 && s.balance_in_low[ch] == 0 &&
            s.balance_out_low[ch] == 0 && gamma == 1.0f)
            continue;
        RangeMap map;
        if (!make_range_map(s.balance_in_low[ch], s.balance_in_high[ch], s.balance_out_low[ch],
                            s.balance_out_high[ch], gamma, gamma != 1.0f, &map))
            continue;
        uint8_t* table = output->table[ch];
        for (int32_t v = 0; v < 256; ++v) table[v] = map_value(map, table[v]);
    }
}

void build_tone_tables(ToneTableSet* scratch, ToneTableSet* destination, int32_t family) {
    AdjustmentSettings& s = adjustments;
    const int32_t excluded = s.excluded_adjustment;
    set_identity_tables(scratch);
    if (excluded != exclude_brightness_contrast) {
        apply_brightness_contrast(scratch, destination, family);
        copy_tables(destination, scratch);
    }
    if (excluded != exclude_levels) {
        apply_levels(scratch, destination, family);
        copy_tables(destination, scratch);
    }
    if (excluded != exclude_curves) {
        apply_curves(scratch, destination);
        copy_tables(destination, scratch);
    }
    if (family == family_colour && excluded != exclude_colour_balance) {
        const int32_t shown_range = s.balance_range;
        for (int32_t range = 0; range < 3; ++range) {
            // update_balance_range picks its tone range from the settings, so the loop steps that
            // field through all three and restores it afterwards. Shadows go first and are limited
            // by the white points left from before; highlights are then limited by the new black
            // points.
            s.balance_range = range;
            update_balance_range(s.balance_cyan_red, 0);
            update_balance_range(s.balance_magenta_green, 1);
            update_balance_range(s.balance_yellow_blue, 2);
        }
        s.balance_range = shown_range;
        apply_colour_balance(scratch, destination);
        copy_tables(destination, scratch);
    }
    copy_tables(scratch, destination);
}
