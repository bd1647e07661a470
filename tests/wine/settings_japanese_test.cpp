// The settings file's defaults for a Japanese user (the test runs with LC_ALL=ja_JP.UTF-8,
// which Wine turns into the user language 0x0411).
#include "tests/wine/settings_fixture.h"

namespace {

// Loads with the user language set to Japanese and checks which settings follow from it. The first
// test has no settings file, so the paper, its unit and its area all come from the language; the
// second gives a paper line and shows when that line wins over the language.
TEST_F(SettingsFiles, WithoutASettingsFileAJapaneseUserGetsA4InCentimetres) {
    ASSERT_EQ(GetUserDefaultLangID(), 0x0411) << "the test runs with LC_ALL=ja_JP.UTF-8";
    write_bytes(adjustment_path(), adjustment_file());
    disturb_scan_settings();

    load_settings();

    EXPECT_EQ(scan_settings.paper_index, 0);
    EXPECT_EQ(scan_settings.paper_code, 2);
    EXPECT_EQ(scan_settings.unit, 1);
    // Areas are in hundredths of an inch even when the unit is centimetres: 826 x 1170 is 8.26 by
    // 11.70 inches.
    expect_area(0, 0, 826, 1170);
    EXPECT_EQ(scan_settings.resolution, 300);
    EXPECT_EQ(scan_settings.scan_mode, 0);
    EXPECT_FALSE(exists(adjustment_path()));
    EXPECT_TRUE(tables_are_identity());
    EXPECT_EQ(adjustments.brightness, 0);
}

TEST_F(SettingsFiles, TheLanguageOnlyGivesTheDefaultOriginalSize) {
    struct Case {
        const char* line;
        int32_t paper_index, paper_code, unit, right, bottom;
    };
    // Index 5 brings inches and the Letter area for this user too, so unit and area follow the
    // paper, not the language. Index 9 is out of range and falls back to the language's paper,
    // index 0.
    const Case cases[] = {
        {"Original Size=8", 8, 255, 1, 826, 1170},
        {"Original Size=5", 5, 12, 0, 850, 1100},
        {"Original Size=9", 0, 2, 1, 826, 1170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write_settings({"Mode=0", c.line});
        const std::vector<uint8_t> file = adjustment_file();
        write_bytes(adjustment_path(), file);
        disturb_scan_settings();

        load_settings();

        EXPECT_EQ(scan_settings.paper_index, c.paper_index);
        EXPECT_EQ(scan_settings.paper_code, c.paper_code);
        EXPECT_EQ(scan_settings.unit, c.unit);
        expect_area(0, 0, c.right, c.bottom);
        EXPECT_TRUE(tables_are_those_of(file));  // "Mode" is there: the adjustments stay
        EXPECT_EQ(adjustments.brightness, 40);
    }
}

}  // namespace
