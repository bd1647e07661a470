#include "config/adjustment_file.h"

#include <cstring>

uint8_t packed_hue_saturation[packed_hue_saturation_bytes];

namespace {

// Puts block 2's values at their offsets, little-endian.
class BlockWriter {
public:
    explicit BlockWriter(uint8_t* block) : block_(block) {}
    void at(size_t offset) { position_ = offset; }
    void value(int32_t v) { put(static_cast<uint32_t>(v)); }
    void gamma(float g) { value(stored_balance_gamma(g)); }
    void index16(uint16_t v) { put(v); }  // zero-extended

private:
    void put(uint32_t v) {
        for (int32_t b = 0; b < 4; ++b) block_[position_++] = static_cast<uint8_t>(v >> (8 * b));
    }
    uint8_t* block_;
    size_t position_ = 0;
};

// Takes block 2's values from their offsets.
class BlockReader {
public:
    explicit BlockReader(const uint8_t* block) : block_(block) {}
    void at(size_t offset) { position_ = offset; }
    void value(int32_t& v) { v = static_cast<int32_t>(get()); }
    // A gamma is written as a sign-extended 16-bit value; one beyond that could not be
    // saved as it was read, so the block is not taken.
    void gamma(float& g) {
        const int32_t stored = static_cast<int32_t>(get());
        if (stored < -32768 || stored > 32767) fits_ = false;
        g = balance_gamma_from_stored(stored);
    }
    void index16(uint16_t& v) {
        const uint32_t stored = get();
        if (stored > 0xFFFF) fits_ = false;
        v = static_cast<uint16_t>(stored);
    }
    // Every gamma and the index held a value of their stored width.
    bool values_fit() const { return fits_; }

private:
    uint32_t get() {
        uint32_t v = 0;
        for (int32_t b = 0; b < 4; ++b) v |= uint32_t{block_[position_++]} << (8 * b);
        return v;
    }
    const uint8_t* block_;
    size_t position_ = 0;
    bool fits_ = true;
};

// A rectangle is stored as left, right, top, bottom.
template <typename Io, typename Rect>
void walk_rect(Io& io, size_t offset, Rect& rect) {
    io.at(offset);
    io.value(rect.left);
    io.value(rect.right);
    io.value(rect.top);
    io.value(rect.bottom);
}

// Block 2, field by field at the offsets of the file's layout. Record is const for writing.
template <typename Record, typename Io>
void walk_settings_block(Record& a, Io& io) {
    io.at(0);
    io.value(a.brightness);
    io.value(a.contrast);
    io.value(a.balance_range);
    for (size_t i = 0; i < 3; ++i) {
        // The sliders of tone range i, then the derived values of channel i.
        io.at(12 + 32 * i);
        io.value(a.balance_cyan_red[i]);
        io.value(a.balance_magenta_green[i]);
        io.value(a.balance_yellow_blue[i]);
        io.value(a.balance_in_high[i]);
        io.value(a.balance_in_low[i]);
        io.value(a.balance_out_high[i]);
        io.value(a.balance_out_low[i]);
        io.gamma(a.balance_gamma[i]);
    }
    for (size_t i = 0; i < 4; ++i) {
        io.at(108 + 24 * i);
        io.value(a.levels_in_low[i]);
        io.value(a.levels_in_high[i]);
        io.value(a.levels_out_low[i]);
        io.value(a.levels_out_high[i]);
        io.value(a.levels_gamma[i]);
        io.value(a.levels_mid[i]);
    }
    io.at(204);
    io.value(a.levels_gray_in_low);
    io.value(a.levels_gray_gamma);
    io.value(a.levels_gray_in_high);
    io.at(216);
    io.value(a.levels_colour_in_low);
    io.value(a.levels_colour_gamma);
    io.value(a.levels_colour_in_high);
    io.at(228);
    io.value(a.levels_gray_out_low);
    io.value(a.levels_gray_out_high);
    io.at(236);
    io.value(a.levels_colour_out_low);
    io.value(a.levels_colour_out_high);
    walk_rect(io, 244, a.curve_rect_colour);
    walk_rect(io, 260, a.curve_rect_gray);
    io.at(276);
    io.value(a.curve_percent_gray);
    io.value(a.curve_mode);
    io.value(a.curve_mode_gray);
    io.value(a.curve_mode_colour);
    for (size_t k = 0; k < 4; ++k) {
        io.at(292 + 136 * k);
        for (size_t s = 0; s < curve_slots; ++s) {
            io.value(a.work_curve_x[k][s]);
            io.value(a.work_curve_y[k][s]);
            io.value(a.curve_x[k][s]);
            io.value(a.curve_y[k][s]);
        }
        io.value(a.curve_percent[k]);
        io.value(a.curve_percent_colour[k]);
    }
    io.at(836);
    for (size_t s = 0; s < curve_slots; ++s) {
        io.value(a.curve_x[4][s]);
        io.value(a.curve_y[4][s]);
    }
    io.at(900);
    io.index16(a.curve_index);
}

bool within(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

// Black and white points inside 0..255 and apart, and a gamma the builder can divide by.
bool usable_points(int32_t in_low, int32_t in_high, int32_t out_low, int32_t out_high) {
    return within(in_low, 0, 255) && within(in_high, 0, 255) && within(out_low, 0, 255) &&
           within(out_high, 0, 255) && in_low < in_high && out_low < out_high;
}

bool usable_shape(int32_t shape) {
    return shape == curve_smooth || shape == curve_straight || shape == curve_percent_shape;
}

// Curve rectangles and points are client pixels of the Curves dialog: 16-bit coordinates.
// A value beyond them is no position the dialog could have saved, and the arithmetic on
// points (handle squares, scaling between rectangles) is done in 32 bits.
bool client_pixel(int32_t v) { return within(v, -32768, 32767); }

// Client pixels, and the curve geometry divides by width - 1 and height - 1.
bool usable_rect(const CurveRect& rect) {
    if (!client_pixel(rect.left) || !client_pixel(rect.top) || !client_pixel(rect.right) ||
        !client_pixel(rect.bottom))
        return false;
    return rect.right - rect.left >= 2 && rect.bottom - rect.top >= 2;
}

// The control points are client pixels, and their inputs (the curve geometry's x -> input)
// rise strictly. Committed points also lie inside their rectangle: scaling them into the
// graph (fit_curves_to_graph) then stays inside the graph.
bool usable_curve(const int32_t xs[curve_slots], const int32_t ys[curve_slots], const CurveRect& rect,
                  bool committed) {
    const int32_t span = rect.right - rect.left - 1;
    int32_t previous = 0;
    for (int32_t k = 0; k < curve_points; ++k) {
        const int32_t x = xs[first_curve_slot + k], y = ys[first_curve_slot + k];
        if (!client_pixel(x) || !client_pixel(y)) return false;
        if (committed && (!within(x, rect.left, rect.right) || !within(y, rect.top, rect.bottom))) return false;
        const int32_t input = ((x - rect.left) * 256) / span;
        if (k > 0 && input <= previous) return false;
        previous = input;
    }
    return true;
}

bool usable_settings(const AdjustmentSettings& a, int32_t family) {
    if (!within(a.brightness, -100, 100) || !within(a.contrast, -100, 100)) return false;
    if (!within(a.balance_range, 0, 2)) return false;
    for (int32_t i = 0; i < 3; ++i) {
        if (!within(a.balance_cyan_red[i], -100, 100) || !within(a.balance_magenta_green[i], -100, 100) ||
            !within(a.balance_yellow_blue[i], -100, 100))
            return false;
        if (!usable_points(a.balance_in_low[i], a.balance_in_high[i], a.balance_out_low[i], a.balance_out_high[i]))
            return false;
        if (!(a.balance_gamma[i] > 0)) return false;
    }
    for (int32_t i = 0; i < 4; ++i) {
        if (!usable_points(a.levels_in_low[i], a.levels_in_high[i], a.levels_out_low[i], a.levels_out_high[i]))
            return false;
        if (a.levels_gamma[i] <= 0 || !within(a.levels_mid[i], 0, 255)) return false;
    }
    if (!usable_points(a.levels_colour_in_low, a.levels_colour_in_high, a.levels_colour_out_low,
                       a.levels_colour_out_high) ||
        a.levels_colour_gamma <= 0)
        return false;
    if (!usable_points(a.levels_gray_in_low, a.levels_gray_in_high, a.levels_gray_out_low, a.levels_gray_out_high) ||
        a.levels_gray_gamma <= 0)
        return false;

    if (!usable_shape(a.curve_mode) || !usable_shape(a.curve_mode_colour) || !usable_shape(a.curve_mode_gray))
        return false;
    if (!within(a.curve_percent_gray, -100, 100)) return false;
    for (int32_t k = 0; k < 4; ++k)
        if (!within(a.curve_percent[k], -100, 100) || !within(a.curve_percent_colour[k], -100, 100)) return false;
    if (a.curve_index > 3) return false;
    if (!usable_rect(a.curve_rect_colour) || !usable_rect(a.curve_rect_gray)) return false;
    const CurveRect& graph = family == family_colour ? a.curve_rect_colour : a.curve_rect_gray;
    for (int32_t k = 0; k < 4; ++k) {
        if (!usable_curve(a.curve_x[k], a.curve_y[k], a.curve_rect_colour, true)) return false;
        if (!usable_curve(a.work_curve_x[k], a.work_curve_y[k], graph, false)) return false;
    }
    return usable_curve(a.curve_x[4], a.curve_y[4], a.curve_rect_gray, true);
}

}  // namespace

int32_t stored_balance_gamma(float gamma) {
    double hundredths = static_cast<double>(gamma) * 100;
    // A gamma read back from the file (stored x 0.01f in single precision) lies a few parts
    // in 10^8 beside its hundredths; the nudge makes it truncate to the same value again, so
    // saving what was loaded does not lose a hundredth each time.
    hundredths += hundredths * (1.0 / 1048576);
    if (!(hundredths > -2147483648.0 && hundredths < 2147483648.0)) return 0;
    // Truncated toward zero, then narrowed to 16 bits and sign-extended again.
    const uint32_t low_bits = static_cast<uint32_t>(static_cast<int32_t>(hundredths)) & 0xFFFF;
    return low_bits >= 0x8000 ? static_cast<int32_t>(low_bits) - 0x10000 : static_cast<int32_t>(low_bits);
}

float balance_gamma_from_stored(int32_t stored) { return static_cast<float>(stored * static_cast<double>(0.01f)); }

void encode_settings_block(const AdjustmentSettings& from, uint8_t block[settings_block_bytes]) {
    std::memset(block, 0, settings_block_bytes);
    BlockWriter writer(block);
    walk_settings_block(from, writer);
}

bool decode_settings_block(const uint8_t block[settings_block_bytes], int32_t family, AdjustmentSettings* into) {
    AdjustmentSettings decoded = *into;
    BlockReader reader(block);
    walk_settings_block(decoded, reader);
    if (!reader.values_fit() || !usable_settings(decoded, family)) return false;
    *into = decoded;
    return true;
}

void store_adjustments(uint8_t file[adjustment_file_bytes]) {
    uint8_t* out = file;
    for (const ToneTableSet& set : adjustments.tone_tables) {
        std::memcpy(out, set.table, sizeof set.table);
        out += sizeof set.table;
    }
    std::memcpy(out, packed_hue_saturation, packed_hue_saturation_bytes);
    encode_settings_block(adjustments, file + table_block_bytes);
}

void restore_adjustments(const uint8_t* file, size_t length, int32_t family) {
    AdjustmentSettings& a = adjustments;
    if (length >= table_block_bytes) {
        const uint8_t* in = file;
        for (ToneTableSet& set : a.tone_tables) {
            std::memcpy(set.table, in, sizeof set.table);
            in += sizeof set.table;
        }
        std::memcpy(packed_hue_saturation, in, packed_hue_saturation_bytes);
    } else {
        for (ToneTableSet& set : a.tone_tables) set_identity_tables(&set);
        std::memset(packed_hue_saturation, 0, packed_hue_saturation_bytes);
    }
    // A block that breaks the builder's invariants counts as missing.
    if (length < adjustment_file_bytes || !decode_settings_block(file + table_block_bytes, family, &a)) {
        reset_adjustments();
        return;
    }
    const CurveRect& rect = family == family_colour ? a.curve_rect_colour : a.curve_rect_gray;
    a.curve_graph_rect = rect;
    a.curve_points_rect = rect;
}
