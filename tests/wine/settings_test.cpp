// The settings file and the adjustment file, white box, for a US English user (the test
// runs with LC_ALL=en_US.UTF-8): defaults, the values read, what saving writes and what
// loading gives back, and adjustment files that are short, long or broken.
#include "tests/wine/settings_fixture.h"

#include <sstream>

namespace {

// Checks how the default paper follows from the language, then takes the two files through
// loading, saving and loading again. The tests on single values write one line next to a "Mode"
// and look at the field it should set; the round trip compares whole files byte for byte; the last
// test damages the adjustment file in several ways and checks what survives. Tests that loop over
// cases reuse the same records and paths, so each pass has to renew what the one before left
// behind.
TEST(LanguageDefault, ArabicChineseJapaneseKoreanAndThaiGetA4) {
    const LANGID a4[] = {0x0401, 0x0404, 0x0411, 0x0412, 0x041E, 0x0801, 0x0804, 0x0C01,
                         0x0C04, 0x1001, 0x1004, 0x1401, 0x1404, 0x1801, 0x1C01, 0x2001,
                         0x2401, 0x2801, 0x2C01, 0x3001, 0x3401, 0x3C01, 0x4001, 0x8401};
    for (LANGID language : a4) EXPECT_EQ(language_paper_code(language), 2) << std::hex << language;
    // The whole identifier counts, not just its primary language: 0x3801 shares the primary
    // language 0x01 with 0x3401 in the list above, yet it gets code 12.
    const LANGID letter[] = {0x0409, 0x0809, 0x0407, 0x040C, 0x0410, 0x0419, 0x3801, 0x0000, 0x0421};
    for (LANGID language : letter) EXPECT_EQ(language_paper_code(language), 12) << std::hex << language;
}

TEST_F(SettingsFiles, WithoutASettingsFileAnEnglishUserGetsLetterInInches) {
    ASSERT_EQ(GetUserDefaultLangID(), 0x0409) << "the test runs with LC_ALL=en_US.UTF-8";
    // The file holds tables and a brightness of 40 that differ from the defaults, so reading it
    // before deleting it would show in the checks on the tables and the brightness.
    const std::vector<uint8_t> adjustments_left = adjustment_file();
    write_bytes(adjustment_path(), adjustments_left);
    disturb_scan_settings();

    load_settings();

    const ScanSettings& s = scan_settings;
    EXPECT_EQ(s.paper_index, 5);
    EXPECT_EQ(s.paper_code, 12);
    EXPECT_EQ(s.unit, 0);
    expect_area(0, 0, 850, 1100);
    EXPECT_EQ(s.scan_mode, 0);
    EXPECT_EQ(s.scan_type, 0);
    EXPECT_EQ(s.resolution, 300);
    EXPECT_EQ(s.resolution_index, 1);
    EXPECT_EQ(s.x_resolution, 300);
    EXPECT_EQ(s.y_resolution, 300);
    EXPECT_EQ(s.manual_mode, 0);
    EXPECT_EQ(s.rotation, 0);
    EXPECT_EQ(s.sharpness, 0);
    EXPECT_EQ(s.model, 0);
    // The adjustment file went with its settings, before it could be read.
    EXPECT_FALSE(exists(adjustment_path()));
    EXPECT_TRUE(tables_are_identity());
    EXPECT_EQ(adjustments.brightness, 0);
}

TEST_F(SettingsFiles, ASettingsFileWithoutModeAlsoDropsTheAdjustmentFile) {
    // Neither line is a "Mode", and that alone costs the adjustments. The two keys that are there
    // still count, as the checks on paper and sharpness show.
    write_settings({"Original Size=1", "Sharp=2"});
    write_bytes(adjustment_path(), adjustment_file());

    load_settings();

    EXPECT_FALSE(exists(adjustment_path()));
    EXPECT_TRUE(tables_are_identity());
    EXPECT_EQ(scan_settings.paper_index, 1);
    EXPECT_EQ(scan_settings.paper_code, 3);
    EXPECT_EQ(scan_settings.sharpness, 2);
    EXPECT_EQ(scan_settings.unit, 1);  // not Letter: centimetres
    // Index 1 gets the same default area as index 0 and index 8.
    expect_area(0, 0, 826, 1170);
}

// One line of the file and one field to look at after the load. A line that affects several fields
// has several rows: "Left=100" moves the left edge and, with the default right edge at 850, makes
// the width 750. "Width=100" leaves the width at 850, because it is worked out from the corners.
struct ValueCase {
    const char* line;
    int32_t ScanSettings::*field;
    int32_t expected;
};

// Values outside a field's range give the key's default; Width and Length follow the corners.
const ValueCase value_cases[] = {
    {"Original Size=8", &ScanSettings::paper_index, 8},
    {"Original Size=8", &ScanSettings::paper_code, 255},
    {"Original Size=8", &ScanSettings::unit, 1},
    {"Original Size=8", &ScanSettings::area_right, 826},
    {"Original Size=7", &ScanSettings::paper_code, 17},
    {"Original Size=0", &ScanSettings::paper_code, 2},
    {"Original Size=9", &ScanSettings::paper_index, 5},
    {"Original Size=-1", &ScanSettings::paper_index, 5},
    {"Original Size=128", &ScanSettings::paper_index, 5},
    {"Sharp=-2", &ScanSettings::sharpness, -2},
    {"Sharp=3", &ScanSettings::sharpness, 3},
    {"Sharp=4", &ScanSettings::sharpness, 0},
    {"Sharp=-3", &ScanSettings::sharpness, 0},
    {"Mode=1", &ScanSettings::scan_mode, 1},
    {"Mode=2", &ScanSettings::scan_type, 2},
    {"Mode=5", &ScanSettings::scan_mode, 5},
    {"Mode=3", &ScanSettings::scan_mode, 0},
    {"Mode=4", &ScanSettings::scan_mode, 0},
    {"Mode=-1", &ScanSettings::scan_mode, 0},
    {"Automatic=1", &ScanSettings::manual_mode, 1},
    {"Automatic=2", &ScanSettings::manual_mode, 0},
    {"Rotation=2", &ScanSettings::rotation, 2},
    {"Rotation=3", &ScanSettings::rotation, 0},
    {"Unit=2", &ScanSettings::unit, 2},
    {"Unit=3", &ScanSettings::unit, 0},
    {"Model=1", &ScanSettings::model, 0},
    {"Left=100", &ScanSettings::area_left, 100},
    {"Left=100", &ScanSettings::area_width, 750},
    {"Left=851", &ScanSettings::area_left, 0},
    {"Top=-1", &ScanSettings::area_top, 0},
    {"Top=1200", &ScanSettings::area_top, 0},  // below the default bottom: the default area
    {"Right=600", &ScanSettings::area_width, 600},
    {"Right=851", &ScanSettings::area_right, 850},
    {"Bottom=1400", &ScanSettings::area_length, 1400},
    {"Bottom=1401", &ScanSettings::area_bottom, 1100},
    {"Width=100", &ScanSettings::area_width, 850},
    {"Length=5000", &ScanSettings::area_length, 1100},
};

TEST_F(SettingsFiles, ValuesReadFromTheFile) {
    for (const ValueCase& c : value_cases) {
        SCOPED_TRACE(c.line);
        // A case that is itself a "Mode" line is written alone, so that the file never has the key
        // twice. The prefix includes the equals sign, which keeps "Model=1" among the ordinary
        // lines.
        const std::string line = c.line;
        // Each file has a "Mode", as every saved file has.
        if (line.rfind("Mode=", 0) == 0)
            write_settings({line});
        else
            write_settings({"Mode=0", line});
        // The records still hold the previous case's results here; spoiling them makes each
        // expected value come from this load.
        disturb_scan_settings();
        load_settings();
        EXPECT_EQ(scan_settings.*c.field, c.expected);
    }
}

// Resolutions from 1 to 600 are kept as read, while 0 and 601 fall back to 300. The list position
// is 0 for 150 and 1 for 300; the other accepted values tried, 1, 200 and 600, get 2.
TEST_F(SettingsFiles, ResolutionGivesItsListPositionAndBothScanResolutions) {
    struct Case {
        const char* line;
        uint16_t resolution;
        int32_t index;
    };
    const Case cases[] = {
        {"Resolution=200", 200, 2}, {"Resolution=150", 150, 0}, {"Resolution=300", 300, 1},
        {"Resolution=600", 600, 2}, {"Resolution=1", 1, 2},     {"Resolution=0", 300, 1},
        {"Resolution=601", 300, 1}, {"Resolution=65836", 300, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write_settings({"Mode=0", c.line});
        disturb_scan_settings();
        load_settings();
        EXPECT_EQ(scan_settings.resolution, c.resolution);
        EXPECT_EQ(scan_settings.resolution_index, c.index);
        EXPECT_EQ(scan_settings.x_resolution, c.resolution);
        EXPECT_EQ(scan_settings.y_resolution, c.resolution);
    }
}

// Splits a file into lines without their carriage returns and drops blank ones, so a comparison
// covers the text and order of the lines but not the spacing between them.
std::vector<std::string> text_lines(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> lines;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

TEST_F(SettingsFiles, SaveThenLoadGivesBackEverything) {
    struct Saved {
        int32_t ScanSettings::*field;
        int32_t value;
    };
    // The values must agree with each other, because a load works out width and length again: 840
    // - 20 = 820 and 1390 - 10 = 1380. The model stays 0, since a load turns "Model=1" into 0 and
    // another value would not come back.
    const Saved saved[] = {
        {&ScanSettings::paper_index, 8}, {&ScanSettings::scan_mode, 5},   {&ScanSettings::manual_mode, 1},
        {&ScanSettings::rotation, 2},    {&ScanSettings::sharpness, -2},  {&ScanSettings::unit, 2},
        {&ScanSettings::area_top, 10},   {&ScanSettings::area_bottom, 1390}, {&ScanSettings::area_left, 20},
        {&ScanSettings::area_right, 840}, {&ScanSettings::area_width, 820}, {&ScanSettings::area_length, 1380},
        {&ScanSettings::model, 0},
    };
    for (const Saved& f : saved) scan_settings.*f.field = f.value;
    scan_settings.resolution = 600;

    // Adjustments away from their defaults in block 1 and block 2.
    AdjustmentSettings& a = adjustments;
    // XOR with a different number for each table keeps the twelve distinguishable: for f = 1, t =
    // 2 the number is 27, so entry 3 becomes 3 ^ 27 = 24. For f = 0, t = 0 it is 0, which leaves
    // that table an identity.
    for (int32_t f = 0; f < 3; ++f)
        for (int32_t t = 0; t < 4; ++t)
            for (int32_t v = 0; v < 256; ++v) a.tone_tables[f].table[t][v] = static_cast<uint8_t>(v ^ (17 * f + 5 * t));
    for (size_t b = 0; b < packed_hue_saturation_bytes; ++b) packed_hue_saturation[b] = static_cast<uint8_t>(200 - b);
    a.brightness = 40;
    a.contrast = -30;
    a.balance_cyan_red[1] = -40;
    // The file holds this gamma as a whole number of hundredths: 156.25 becomes 156, and a load
    // gives back 1.56, not 1.5625.
    a.balance_gamma[0] = 1.5625f;
    a.levels_gray_in_low = 20;
    a.levels_gray_gamma = 150;
    a.curve_mode_gray = curve_straight;
    a.curve_percent_gray = 25;
    a.curve_index = 3;
    // A larger gray graph that still holds the gray curve's points, as the Curves dialog saves it.
    a.curve_rect_gray = {20, 180, 300, 470};
    a.curve_y[4][4] -= 20;
    uint8_t expected_file[adjustment_file_bytes];
    // Taken before the save, so it records what the adjustments were when save_settings was
    // called.
    store_adjustments(expected_file);

    save_settings();

    const std::vector<std::string> expected_lines = {
        "[Generic R7KZ-1/2 Scanner]", "Original Size=8", "Mode=5", "Resolution=600", "Automatic=1", "Rotation=2",
        "Sharp=-2", "Unit=2", "Top=10", "Bottom=1390", "Left=20", "Right=840", "Width=820", "Length=1380",
        "Model=0",
    };
    EXPECT_EQ(text_lines(read_bytes(settings_path())), expected_lines);
    const std::vector<uint8_t> written = read_bytes(adjustment_path());
    // The size has to be settled first: the comparison below reads the full expected length and
    // would run past the end of a shorter file.
    ASSERT_EQ(written.size(), 4034u);
    EXPECT_EQ(0, std::memcmp(written.data(), expected_file, sizeof expected_file));
    EXPECT_EQ(written[3114 + 40], 156);  // balance_gamma[0] x 100

    // Both the settings and the adjustments are wiped here, so whatever matches after the load can
    // only have come from the two files.
    disturb_scan_settings();
    reset_adjustments();
    for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
    std::memset(packed_hue_saturation, 0, sizeof packed_hue_saturation);
    // The cross stands for whatever cursor the host had set. SetCursor returns the one before it,
    // which is put back once the check is done.
    HCURSOR before = SetCursor(LoadCursor(nullptr, IDC_CROSS));
    HCURSOR cross = GetCursor();

    load_settings();

    EXPECT_EQ(GetCursor(), cross);  // the wait cursor is gone again
    SetCursor(before);
    for (const Saved& f : saved) EXPECT_EQ(scan_settings.*f.field, f.value);
    EXPECT_EQ(scan_settings.resolution, 600);
    EXPECT_EQ(scan_settings.paper_code, 255);
    EXPECT_EQ(scan_settings.scan_type, 5);  // the open makes it the B/W position
    EXPECT_EQ(scan_settings.resolution_index, 2);
    EXPECT_EQ(scan_settings.x_resolution, 600);
    EXPECT_EQ(scan_settings.y_resolution, 600);

    EXPECT_EQ(adjustments.balance_gamma[0], 1.56f);
    EXPECT_EQ(adjustments.curve_index, 3);
    // Black and white scans draw their curve in the gray rectangle.
    EXPECT_EQ(adjustments.curve_graph_rect.right, 300);
    EXPECT_EQ(adjustments.curve_points_rect.bottom, 470);
    // Storing the loaded records again compares all that the file format carries in one step.
    // Rounded values don't disturb this: the gamma that came back as 1.56 has to be stored as 156
    // once more.
    uint8_t reloaded[adjustment_file_bytes];
    store_adjustments(reloaded);
    EXPECT_EQ(0, std::memcmp(reloaded, expected_file, sizeof reloaded)) << "every field of both blocks";
}

TEST_F(SettingsFiles, AdjustmentFilesThatAreMissingShortLongOrBroken) {
    // The two blocks are judged separately. Block 1, the tables and packed bytes, counts once its
    // 3114 bytes are there; block 2 needs all of its 920 bytes and acceptable values, so a bad
    // block 2 doesn't cost the tables.
    struct Case {
        const char* what;
        int32_t length;  // -1: no file
        size_t patch_offset;  // into block 2; 0 for none
        int32_t patch_value;
        bool tables_from_file;
        bool settings_from_file;
    };
    const Case cases[] = {
        {"no file", -1, 0, 0, false, false},
        {"empty", 0, 0, 0, false, false},
        {"shorter than block 1", 3113, 0, 0, false, false},
        {"block 1 only", 3114, 0, 0, true, false},
        {"block 2 cut short", 4000, 0, 0, true, false},
        {"both blocks", 4034, 0, 0, true, true},
        {"longer than both blocks", 5000, 0, 0, true, true},
        {"curve_index 4", 4034, 900, 4, true, false},
        {"balance_range 3", 4034, 8, 3, true, false},
        {"levels gamma 0", 4034, 124, 0, true, false},
        {"balance black point = white point", 4034, 28, 255, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With no "Mode" line the load would delete the adjustment file, and no case would get as
        // far as its contents.
        write_settings({"Mode=0"});
        std::vector<uint8_t> file = adjustment_file();
        // The patch overwrites a four-byte field of block 2, lowest byte first: 255 at offset 28
        // puts FF 00 00 00 at bytes 3142 to 3145. As 0 means no patch, the first field of the
        // block can't be patched this way.
        if (c.patch_offset) {
            const uint32_t v = static_cast<uint32_t>(c.patch_value);
            for (int b = 0; b < 4; ++b) file[3114 + c.patch_offset + b] = static_cast<uint8_t>(v >> (8 * b));
        }
        // Shorter lengths cut the file and longer ones pad it with 0xEE: 5000 adds 966 bytes after
        // block 2, which a load must ignore.
        file.resize(c.length < 0 ? 0 : static_cast<size_t>(c.length), 0xEE);
        // The "no file" case writes nothing, so a file left by an earlier case or test must go
        // first.
        DeleteFileA(adjustment_path().c_str());
        if (c.length >= 0) write_bytes(adjustment_path(), file);
        // These values match neither outcome: brightness ends as 0 or 40, and this table entry as
        // 3 from an identity table or 13 from the file. A load that left the old records alone
        // would fail.
        adjustments.brightness = -7;
        adjustments.tone_tables[1].table[2][3] = 99;

        load_settings();

        if (c.tables_from_file)
            EXPECT_TRUE(tables_are_those_of(file));
        else
            EXPECT_TRUE(tables_are_identity());
        // One bad field rejects the whole of block 2: with curve_index 4 the brightness of 40 in
        // the same block is dropped too, and 0 is expected.
        EXPECT_EQ(adjustments.brightness, c.settings_from_file ? 40 : 0);
        // This and the curve index hold in every case, because the undamaged file carries the
        // defaults for both; only a rejected value slipping through would change them.
        EXPECT_EQ(adjustments.levels_gamma[0], 100);
        EXPECT_EQ(adjustments.curve_index, 0);
        // Reading never changes the file.
        if (c.length >= 0) {
            EXPECT_EQ(read_bytes(adjustment_path()), file);
        }
    }
}

}  // namespace
