// The adjustment file "QM4471.MAP" as read when the source opens: any bytes, of any length,
// must restore either the file's own values or the defaults, and what was restored must
// save back as the bytes it came from and build tone tables without fault.
#include <cstring>

#include "config/adjustment_file.h"
#include "fuzz/fuzz_support.h"
#include "imaging/adjustments.h"
#include "imaging/tone_tables.h"

namespace {

// The record as the source holds it before a file is read.
void start_record() {
    adjustments = AdjustmentSettings{};
    for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
    adjustments.curve_graph_rect = default_curve_rect;
    adjustments.curve_points_rect = default_curve_rect;
    reset_adjustments();
    std::memset(packed_hue_saturation, 0xA5, packed_hue_saturation_bytes);
}

// Block 2 as the defaults write it.
const uint8_t* default_settings_block() {
    static uint8_t block[settings_block_bytes];
    static bool made = false;
    if (!made) {
        start_record();
        encode_settings_block(adjustments, block);
        made = true;
    }
    return block;
}

bool identity_tables() {
    for (const ToneTableSet& set : adjustments.tone_tables)
        for (const auto& table : set.table)
            for (int32_t k = 0; k < 256; ++k)
                if (table[k] != k) return false;
    return true;
}

bool same_rect(const CurveRect& a, const CurveRect& b) {
    return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

void check_restore(const uint8_t* data, size_t size, int32_t family) {
    start_record();
    restore_adjustments(data, size, family);

    uint8_t saved[adjustment_file_bytes];
    store_adjustments(saved);
    if (size >= table_block_bytes) {
        FUZZ_CHECK(std::memcmp(saved, data, table_block_bytes) == 0);
    } else {
        FUZZ_CHECK(identity_tables());
        for (uint8_t byte : packed_hue_saturation) FUZZ_CHECK(byte == 0);
    }

    // Either the file's block 2 was taken whole, and saves as it was read (up to the
    // reserved bytes), or none of it was.
    const uint8_t* block = saved + table_block_bytes;
    const bool taken = size >= adjustment_file_bytes &&
                       std::memcmp(block, data + table_block_bytes, settings_block_bytes - 16) == 0;
    if (!taken) {
        FUZZ_CHECK(std::memcmp(block, default_settings_block(), settings_block_bytes) == 0);
    } else {
        const CurveRect& rect = family == family_colour ? adjustments.curve_rect_colour : adjustments.curve_rect_gray;
        FUZZ_CHECK(same_rect(adjustments.curve_graph_rect, rect));
        FUZZ_CHECK(same_rect(adjustments.curve_points_rect, rect));
    }
    for (int32_t k = 0; k < 16; ++k) FUZZ_CHECK(block[settings_block_bytes - 16 + k] == 0);

    // What the dialogs and the scan do next with the restored record.
    fit_curves_to_graph(family);
    set_curve_handle_squares();
    for (int32_t f = family_colour; f <= family_one_bit; ++f)
        build_tone_tables(&tone_scratch, &adjustments.tone_tables[f], f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int32_t family = family_colour; family <= family_one_bit; ++family) check_restore(data, size, family);

    // The stored gamma of any single-precision value lies in 16 bits, and the gamma a
    // stored value stands for stores as that value again.
    if (size >= sizeof(float)) {
        float gamma;
        std::memcpy(&gamma, data, sizeof gamma);
        const int32_t stored = stored_balance_gamma(gamma);
        FUZZ_CHECK(stored >= -32768 && stored <= 32767);
        FUZZ_CHECK(stored_balance_gamma(balance_gamma_from_stored(stored)) == stored);
    }
    return 0;
}
