// The adjustment settings are one process-wide record: every test starts from the defaults
// with identity tables and builds into the family's own set, as the dialogs do.
#pragma once

#include <gtest/gtest.h>

#include "imaging/adjustments.h"
#include "imaging/tone_tables.h"

class AdjustmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_adjustments();
        for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
        for (int32_t i = 0; i < 7; ++i) adjustments.hue[i] = adjustments.saturation[i] = adjustments.lightness[i] = 0;
        adjustments.excluded_adjustment = exclude_none;
    }

    static const ToneTableSet& build(int32_t family) {
        build_tone_tables(&tone_scratch, &adjustments.tone_tables[family], family);
        return adjustments.tone_tables[family];
    }

    static bool is_identity(const uint8_t table[256]) {
        for (int32_t v = 0; v < 256; ++v)
            if (table[v] != v) return false;
        return true;
    }

    // A graph whose points stand for their own pixel offsets: input = x, output = 257 - y.
    static constexpr CurveRect unit_graph = {0, 0, 257, 257};

    // Puts working curve ch on the points (input, output), k = 0..4, of unit_graph.
    static void set_working_curve(int32_t ch, const int32_t in[5], const int32_t out[5]) {
        for (int32_t k = 0; k < 5; ++k) {
            adjustments.work_curve_x[ch][first_curve_slot + k] = in[k];
            adjustments.work_curve_y[ch][first_curve_slot + k] = 257 - out[k];
        }
    }
};
