/*
 * Checks the pages the simulator scans: a built-in test chart, a dot font, and BMP files, with
 * positions given in units of 1/600 inch. The first chart tests pin chart_point at chosen points,
 * and the row and sampled-line tests then take chart_point as the reference for everything else.
 * The BMP tests use the fixture's temporary folder: they write a file coloured by a known
 * function, load it, and compare the pixels with that same function.
 */
#include <gtest/gtest.h>

#include "sim/page.h"
#include "sim_fixture.h"

namespace {

TEST(ChartTest, OrientationMarksAndWhiteBeyondThePage) {
    EXPECT_EQ(chart_point(200, 200, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(chart_point(4900, 200, 0), (Rgb{0, 255, 0}));
    EXPECT_EQ(chart_point(200, 8200, 0), (Rgb{0, 0, 255}));
    EXPECT_EQ(chart_point(4900, 8200, 0), (Rgb{0, 0, 0}));
    // The page ends before x = 5100 and y = 8400, so both values are already outside. (0, 0) is on
    // the page but still white, because the corner marks do not reach the very corner.
    for (auto p : {std::pair<int, int>{5100, 200}, {200, 8400}, {5101, 8408}, {-1, 10}, {0, 0}})
        EXPECT_EQ(chart_point(p.first, p.second, 0), white) << p.first << "," << p.second;
}

TEST(ChartTest, GrayRampRunsFromBlackToWhite) {
    int previous = -1;
    for (int x = 300; x < 4800; x += 7) {
        const Rgb p = chart_point(x, 700, 0);
        EXPECT_EQ(p.r, p.g);
        EXPECT_EQ(p.g, p.b);
        EXPECT_GE(p.r, previous) << x;
        previous = p.r;
    }
    // The ramp covers the half-open range 300 to 4800, so 4799 is its last column and must already
    // be full white.
    EXPECT_EQ(chart_point(300, 700, 0).r, 0);
    EXPECT_EQ(chart_point(4799, 700, 0).r, 255);
    // The stepped ramp below it has 16 levels.
    std::vector<int> levels;
    // A level is recorded only when it changes, so one that came back later would be counted twice
    // and break the total. Sixteen equal steps over 4500 units would each be about 281 wide, so a
    // stride of 5 cannot jump over one.
    for (int x = 300; x < 4800; x += 5) {
        const int v = chart_point(x, 1200, 0).r;
        if (levels.empty() || levels.back() != v) levels.push_back(v);
    }
    EXPECT_EQ(levels.size(), 16u);
    EXPECT_EQ(levels.front(), 0);
    EXPECT_EQ(levels.back(), 255);
}

TEST(ChartTest, ColourPatchesFineLinesAndText) {
    // The first row of patches holds the primaries and secondaries.
    EXPECT_EQ(chart_point(650, 1975, 0), (Rgb{255, 0, 0}));
    // Patch centres are 750 units apart, so these are the third and sixth patches, at x = 2150 and
    // 4400. The gap tested below, 1025, is halfway between the first two centres, 650 and 1400.
    EXPECT_EQ(chart_point(650 + 2 * 750, 1975, 0), (Rgb{0, 0, 255}));
    EXPECT_EQ(chart_point(650 + 5 * 750, 1975, 0), (Rgb{255, 255, 0}));
    EXPECT_EQ(chart_point(1025, 1975, 0), white);  // gap between patches
    // The finest vertical lines alternate every 1/600 inch.
    for (int x = 300; x < 340; ++x) EXPECT_EQ(chart_point(x, 4000, 0).r, (x - 300) % 2 ? 255 : 0) << x;
    // The 16-unit horizontal lines alternate every 16 rows.
    const int group4 = 2600 + 4 * 440 + 10;
    // A stride of 8 samples each 16-row line twice: 3700 and 3708 are black, 3716 and 3724 white.
    for (int y = 3700; y < 3800; y += 8) EXPECT_EQ(chart_point(group4, y, 0).r, (y - 3700) / 16 % 2 ? 255 : 0) << y;
    // The text block is mostly white with dark glyph dots.
    int dark = 0, total = 0;
    // The sampling visits 654 rows of 410 points, 268140 in all, so between 13407 and 134070 of
    // them have to be black.
    for (int y = 5700; y < 7660; y += 3)
        for (int x = 300; x < 4800; x += 11, ++total) dark += chart_point(x, y, 0).r == 0;
    EXPECT_GT(dark, total / 20);
    EXPECT_LT(dark, total / 2);
}

TEST(ChartTest, FeederPagesCarryTheirNumberAndDifferNowhereElse) {
    int differ_page_1_and_2 = 0, differ_elsewhere = 0;
    for (int y = 0; y < 8400; y += 6)
        for (int x = 0; x < 5100; x += 6) {
            const bool label_band = y >= page_number_top && y < page_number_top + 7 * page_number_dot;
            const Rgb flat = chart_point(x, y, 0), one = chart_point(x, y, 1), two = chart_point(x, y, 2);
            // Outside the band the flatbed page and both feeder pages must agree. Inside it only
            // pages 1 and 2 are compared, and a single differing point is enough.
            if (!label_band) differ_elsewhere += flat != one || one != two;
            else differ_page_1_and_2 += one != two;
        }
    EXPECT_EQ(differ_elsewhere, 0);
    EXPECT_GT(differ_page_1_and_2, 0);
    // "PAGE 1": the "1" is the sixth glyph, its stem the middle dot column.
    const int one_stem_x = page_number_left + 5 * 6 * page_number_dot + 2 * page_number_dot + 5;
    EXPECT_EQ(chart_point(one_stem_x, page_number_top + 3 * page_number_dot + 5, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(chart_point(one_stem_x, page_number_top + 3 * page_number_dot + 5, 0), white);
}

// The row renderer is the point function drawn a band at a time: every point of every
// row, on the flatbed page and on feeder pages (whose numbers differ in width), and the
// rows above and below the page.
TEST(ChartTest, RowsAreThePointsOfTheChart) {
    std::vector<Rgb> row(chart_width);
    // Page 0 is compared on every row. The numbered pages are compared only on the label band and
    // a few rows either side, the only place where they differ from page 0.
    for (int page : {0, 8, 12345}) {
        const bool all_rows = page == 0;
        for (int32_t y = -2; y < chart_length + 2; ++y) {
            if (!all_rows && (y < page_number_top - 2 || y > page_number_top + 7 * page_number_dot + 2)) continue;
            chart_row(y, page, row.data());
            for (int32_t x = 0; x < chart_width; ++x)
                if (row[x] != chart_point(x, y, page)) {
                    // Stops at the first mismatch, since one wrong band could otherwise report a
                    // failure for each of its points.
                    ADD_FAILURE() << "page " << page << " point " << x << "," << y;
                    return;
                }
        }
    }
}

// Rows whose key is the key of the row before are that row again.
TEST(ChartTest, RowsOfTheSameKeyAreTheSame) {
    std::vector<Rgb> row(chart_width), before(chart_width);
    for (int page : {0, 3}) {
        int repeated = 0;
        // Row -1 goes in first so that row 0 has a real predecessor to be compared with.
        chart_row(-1, page, before.data());
        for (int32_t y = 0; y <= chart_length; ++y) {
            chart_row(y, page, row.data());
            // The rule runs one way: equal keys must mean equal rows. Equal rows with different
            // keys are not reported.
            if (chart_row_key(y, page) == chart_row_key(y - 1, page)) {
                ++repeated;
                ASSERT_TRUE(row == before) << "page " << page << " row " << y;
            }
            // The current row becomes the predecessor, and the older buffer is drawn over next. It
            // still holds an earlier row, so chart_row has to write every column.
            row.swap(before);
        }
        // Without this bound the test would also pass if no two keys ever matched.
        EXPECT_GT(repeated, chart_length / 2) << page;  // most rows repeat the one above
    }
}

// A chart line sampled at any resolution and offset is the chart's points, white beyond.
TEST(ChartTest, SampledLinesTakeTheChartsPoints) {
    const Document chart;
    struct Case {
        int32_t resolution, x0, y;
        int page;
    };
    const Case cases[] = {{600, 0, 700, 0},  {600, 7, 5050, 0}, {300, 1, 6001, 0},  {150, 300, 1975, 0},
                          {50, 0, 4000, 0},  {72, 13, 5712, 0}, {600, 0, 7900, 3},  {300, 5, 8000, 41},
                          {600, 4000, 100, 0}, {600, 0, -1, 0}, {600, 0, 8400, 0}};
    for (const Case& c : cases) {
        // Wide enough to run off the right edge in every case: even at 600 dpi from x0 = 0, the
        // last pixel lies at x = 5199.
        const uint32_t count = 5200;
        std::vector<Rgb> line(count);
        sample_line(chart, c.page, c.x0, c.y, c.resolution, count, line.data());
        for (uint32_t i = 0; i < count; ++i) {
            // The whole product is divided, so rounding does not build up along the line. At 72
            // dpi from x0 = 13, pixels 1, 2 and 3 fall on x = 21, 29 and 38.
            const int32_t x = c.x0 + static_cast<int32_t>(int64_t{i} * 600 / c.resolution);
            ASSERT_EQ(line[i], chart_point(x, c.y, c.page)) << c.resolution << " dpi, line " << c.y << ", pixel " << i;
        }
    }
}

TEST(TextTest, GlyphDotsOfTheFont) {
    // "T": top row full, then the middle column only.
    for (int c = 0; c < 5; ++c) EXPECT_TRUE(text_dark("T", 0, 0, 10, c * 10 + 5, 5)) << c;
    // At 10 units a dot, y = 65 is the seventh and last dot row and x = 25 the third of five
    // columns.
    EXPECT_TRUE(text_dark("T", 0, 0, 10, 25, 65));
    EXPECT_FALSE(text_dark("T", 0, 0, 10, 5, 65));
    EXPECT_FALSE(text_dark("T", 0, 0, 10, 55, 5));   // the gap column
    EXPECT_FALSE(text_dark("T", 0, 0, 10, 65, 5));   // beyond the text
    EXPECT_FALSE(text_dark("T", 0, 0, 10, 25, 75));  // below the glyph
    EXPECT_FALSE(text_dark("a", 0, 0, 10, 25, 5));   // not in the font
}

TEST(BmpDpiTest, PixelsPerMetreRoundToWholeDpi) {
    // One inch is 0.0254 metre, so 3779 gives 95.99 and rounds to 96. Zero and negative values
    // fall back to 300, and so does 19, which would round to 0 dpi; 20 gives 0.508 and becomes 1.
    const std::pair<int32_t, int32_t> cases[] = {{11811, 300}, {0, 300},     {3780, 96},  {3779, 96},
                                                 {2835, 72},   {23622, 600}, {5906, 150}, {-11811, 300},
                                                 {19, 300},    {20, 1}};
    for (const auto& c : cases) EXPECT_EQ(bmp_dpi(c.first), c.second) << c.first;
}

class BmpTest : public SimFixture {};

// Red depends on x alone and green on y alone, so swapped axes, flipped rows or exchanged channels
// all show up as a mismatch.
Rgb pattern(int32_t x, int32_t y) { return {uint8_t(x * 40), uint8_t(y * 50), uint8_t(x * y + 7)}; }

TEST_F(BmpTest, BottomUpAndTopDownFilesReadTheSame) {
    write_bmp("up.bmp", 5, 3, 11811, pattern);  // 15-byte rows padded to 16
    write_bmp("down.bmp", 5, 3, 11811, pattern, true);
    for (const char* name : {"up.bmp", "down.bmp"}) {
        BmpImage image;
        ASSERT_TRUE(load_bmp(path(name), &image)) << name;
        EXPECT_EQ(image.width, 5);
        EXPECT_EQ(image.height, 3);
        EXPECT_EQ(image.dpi, 300);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                // Loaded pixels are packed without row padding, top row first, in red, green, blue
                // order. Pixel (2, 1) of this image starts at byte 21.
                const uint8_t* p = &image.rgb[(y * 5 + x) * 3];
                EXPECT_EQ((Rgb{p[0], p[1], p[2]}), pattern(x, y)) << name << " " << x << "," << y;
            }
    }
}

TEST_F(BmpTest, OtherFilesAreRefused) {
    write_bmp("good.bmp", 4, 4, 0, pattern);
    std::vector<uint8_t> good;
    {
        std::FILE* f = std::fopen(path("good.bmp").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // Four pixels make 12 bytes, which needs no padding, so the file is the 54 header bytes
        // plus four rows.
        good.resize(54 + 4 * 12);
        ASSERT_EQ(std::fread(good.data(), 1, good.size(), f), good.size());
        std::fclose(f);
    }
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
        size_t keep;
    };
    // Each case spoils one thing only. The last two write the 'B' that is already at offset 0, so
    // only the shortened length can cause the refusal.
    const Case cases[] = {
        {"8-bit", 28, 8, good.size()},  {"compressed", 30, 1, good.size()}, {"not BM", 0, 'X', good.size()},
        {"no width", 18, 0, good.size()}, {"truncated", 0, 'B', good.size() - 1}, {"header only", 0, 'B', 54},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + long(c.keep));
        bytes[c.at] = c.value;
        std::FILE* f = std::fopen(path("bad.bmp").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        BmpImage image;
        EXPECT_FALSE(load_bmp(path("bad.bmp"), &image)) << c.name;
    }
    BmpImage image;
    // The untouched file loads, which ties the refusals above to the changed byte or length.
    EXPECT_TRUE(load_bmp(path("good.bmp"), &image));
    EXPECT_EQ(image.dpi, 300);  // no pixels-per-metre field
    EXPECT_FALSE(load_bmp(path("missing.bmp"), &image));
}

TEST_F(BmpTest, DocumentPointsMapToBmpPixelsAndWhiteBeyond) {
    write_bmp("doc.bmp", 3, 2, 5906, pattern);  // 150 dpi: 4 units a pixel
    Document document;
    document.is_bmp = true;
    ASSERT_TRUE(load_bmp(path("doc.bmp"), &document.bmp));
    EXPECT_EQ(document_point(document, 0, 0, 0), pattern(0, 0));
    EXPECT_EQ(document_point(document, 3, 7, 0), pattern(0, 1));
    EXPECT_EQ(document_point(document, 11, 4, 0), pattern(2, 1));
    // Three pixels of 4 units end at x = 12 and two rows end at y = 8, so these are the first
    // points beyond the image.
    EXPECT_EQ(document_point(document, 12, 0, 0), white);
    EXPECT_EQ(document_point(document, 0, 8, 0), white);
}

}  // namespace
