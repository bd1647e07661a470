// The settings file and the adjustment file in the test's own temporary folder: a test
// writes them as a user's earlier session would have left them, loads, and looks at the
// records and the files.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/adjustment_file.h"
#include "config/settings_file.h"
#include "imaging/adjustments.h"
#include "tests/wine/bench/bench.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

// Gives each test the same starting records and the tools to stage and inspect the two files. A
// test first writes a settings file, an adjustment file or both, spoils the records so that stale
// values show, calls load_settings, then compares the records and what is left on disk. The scan
// settings, the adjustments and the packed hue and saturation bytes are shared by the whole
// process, so the helpers work on them directly and SetUp must reset them before each test.
class SettingsFiles : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
        scan_settings = ScanSettings{};
        reset_adjustments();
        // The tone tables and the packed bytes get the exact state that tables_are_identity looks
        // for: each table maps v to v, and each packed byte is 0.
        for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
        std::memset(packed_hue_saturation, 0, sizeof packed_hue_saturation);
    }
    void TearDown() override {
        scan_settings = ScanSettings{};
        reset_adjustments();
    }

    static std::string settings_path() { return test_temp_folder() + "\\ZJXXXX.ini"; }
    static std::string adjustment_path() { return test_temp_folder() + "\\QM4471.MAP"; }

    // The settings file as text: the section of the source, then the lines given.
    static void write_settings(const std::vector<std::string>& lines) {
        // Binary mode keeps the "\r\n" endings as given, and opening the stream empties an earlier
        // file, so a loop of cases can write again and again. The stream closes on return, before
        // the test loads.
        std::ofstream out(settings_path(), std::ios::binary);
        out << "[Generic R7KZ-1/2 Scanner]\r\n";
        for (const std::string& line : lines) out << line << "\r\n";
    }

    static void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A file that can't be opened gives an empty vector, the same as an empty file; use exists()
    // to tell the two apart.
    static std::vector<uint8_t> read_bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    // An adjustment file that differs from the defaults everywhere a reset would show:
    // tables, packed copy and brightness 40.
    static std::vector<uint8_t> adjustment_file() {
        // store_adjustments works from the live records, so they are filled for the call and put
        // back afterwards. The packed bytes lie outside AdjustmentSettings and need their own
        // copy. Without the restore, a load that read nothing would still seem to deliver the
        // file's values.
        AdjustmentSettings kept = adjustments;
        uint8_t kept_packed[packed_hue_saturation_bytes];
        std::memcpy(kept_packed, packed_hue_saturation, sizeof kept_packed);
        // The offset 11 * f + 3 * t is different for each of the twelve tables, so a swapped table
        // shows. For f = 1, t = 2, v = 3 the sum is 255 - 3 + 11 + 6 = 269, which the cast wraps
        // to 13, where an identity table has 3.
        for (int32_t f = 0; f < 3; ++f)
            for (int32_t t = 0; t < 4; ++t)
                for (int32_t v = 0; v < 256; ++v)
                    adjustments.tone_tables[f].table[t][v] = static_cast<uint8_t>(255 - v + 11 * f + 3 * t);
        for (size_t b = 0; b < packed_hue_saturation_bytes; ++b) packed_hue_saturation[b] = static_cast<uint8_t>(b + 1);
        adjustments.brightness = 40;
        std::vector<uint8_t> file(adjustment_file_bytes);
        store_adjustments(file.data());
        adjustments = kept;
        std::memcpy(packed_hue_saturation, kept_packed, sizeof kept_packed);
        return file;
    }

    // Every user setting away from what any load gives, so that a load must write each.
    static void disturb_scan_settings() {
        ScanSettings& s = scan_settings;
        s.paper_index = 77;
        s.scan_mode = 77;
        s.resolution = 77;
        s.manual_mode = 77;
        s.rotation = 77;
        s.sharpness = 77;
        s.unit = 77;
        s.area_left = s.area_top = s.area_right = s.area_bottom = 7777;
        s.area_width = s.area_length = 7777;
        s.model = 77;
        // These five, from paper_code to y_resolution, have no key of their own among the lines a
        // save writes; a load has to work them out from the paper, mode and resolution.
        s.paper_code = s.scan_type = s.resolution_index = 77;
        s.x_resolution = s.y_resolution = 77;
    }

    static bool tables_are_identity() {
        for (const ToneTableSet& set : adjustments.tone_tables)
            for (const auto& table : set.table)
                for (int32_t v = 0; v < 256; ++v)
                    if (table[v] != v) return false;
        for (uint8_t b : packed_hue_saturation)
            if (b != 0) return false;
        return true;
    }

    // Block 1 starts with 3 sets x 4 tables x 256 entries = 3072 bytes, followed by the packed
    // bytes. The file must hold at least that much, since memcmp doesn't look at the vector's
    // size.
    static bool tables_are_those_of(const std::vector<uint8_t>& file) {
        return std::memcmp(adjustments.tone_tables, file.data(), 3072) == 0 &&
               std::memcmp(packed_hue_saturation, file.data() + 3072, packed_hue_saturation_bytes) == 0;
    }

    static void expect_area(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        EXPECT_EQ(scan_settings.area_left, left);
        EXPECT_EQ(scan_settings.area_top, top);
        EXPECT_EQ(scan_settings.area_right, right);
        EXPECT_EQ(scan_settings.area_bottom, bottom);
        // Width and length are held to the corners: left 20 and right 840 must come with a width
        // of 820.
        EXPECT_EQ(scan_settings.area_width, right - left);
        EXPECT_EQ(scan_settings.area_length, bottom - top);
    }
};
