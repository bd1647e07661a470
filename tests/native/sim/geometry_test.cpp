// The `geometry` key: a scanner that answers a geometry of the test's choosing for every
// parameter block (fewer than 4 pixels a line, no lines, lines that differ from the
// image), and delivers its data in that shape.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace {

SimConfig parsed(const std::string& text) { return sim_config_from_pairs(parse_sim_pairs(text)); }

TEST(SimGeometryKeyTest, FourWordsOrNone) {
    const SimConfig c = parsed("geometry= 3, 700 ,0x1A9,65535");
    ASSERT_TRUE(c.fixed_geometry);
    EXPECT_EQ(c.geometry.line_pixels, 3);
    EXPECT_EQ(c.geometry.line_count, 700);
    EXPECT_EQ(c.geometry.image_width, 425);
    EXPECT_EQ(c.geometry.image_length, 65535);
    EXPECT_FALSE(parsed("1").fixed_geometry);
    EXPECT_FALSE(parsed("geometry=1,2,3,4;geometry=NONE").fixed_geometry);
    // An unusable value keeps what came before.
    for (const char* bad : {"1,2,3", "1,2,3,4,5", "1,2,,4", "1,2,3,65536", "1,2,3,-4", "a,b,c,d", ""}) {
        SCOPED_TRACE(bad);
        const SimConfig kept = parsed(std::string("geometry=9,8,7,6;geometry=") + bad);
        ASSERT_TRUE(kept.fixed_geometry);
        EXPECT_EQ(kept.geometry.line_pixels, 9);
        EXPECT_EQ(kept.geometry.image_length, 6);
        EXPECT_FALSE(parsed(std::string("geometry=") + bad).fixed_geometry);
    }
}

class SimGeometryTest : public SimFixture {
protected:
    static ScanParameters bed() {
        ScanParameters p;
        p.resolution_code = RESOLUTION_CODE_PRESCAN;
        p.colour_code = COLOUR_CODE_COLOUR;
        p.paper_code = 11;
        p.width = 5102;
        p.length = 8409;
        return p;
    }
};

TEST_F(SimGeometryTest, TheReplyIsTheConfiguredOneAndTheDataFollowIt) {
    use("geometry=5,3,4,2");
    const Link link = open_link();
    ScanGeometry g;
    const std::vector<uint8_t> data = scan(link, bed(), &g);
    EXPECT_EQ(g.line_pixels, 5);
    EXPECT_EQ(g.line_count, 3);
    EXPECT_EQ(g.image_width, 4);
    EXPECT_EQ(g.image_length, 2);
    // Three lines of three planes of 5 pixels, sampled every 12 units from the corner.
    std::vector<uint8_t> expected;
    for (int j = 0; j < 3; ++j)
        for (int plane = 0; plane < 3; ++plane)
            for (int i = 0; i < 5; ++i) {
                const Rgb c = chart_point(12 * i, 12 * j, 0);
                expected.push_back(plane == 0 ? c.r : plane == 1 ? c.g : c.b);
            }
    EXPECT_EQ(data, expected);
    // The announcement must match the configured geometry, not the area's.
    const uint32_t own_size = 432 * 3 * 700;
    ASSERT_TRUE(send(link, set_parameters_command(bed())));
    ASSERT_TRUE(send(link, announce_size_command(own_size)));
    EXPECT_TRUE(exchange(link, read_data_command(15), 15).empty());
    const std::vector<std::string> lines = record();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "refused 0 announced size differs"), lines.end());
}

TEST_F(SimGeometryTest, NoLinesMeansNoData) {
    use("geometry=432,0,425,0");
    const Link link = open_link();
    ScanGeometry g;
    ASSERT_TRUE(start(link, bed(), &g));
    EXPECT_EQ(g.line_count, 0);
    EXPECT_TRUE(exchange(link, read_data_command(1296), 1296).empty());
    // Back to the geometry the area gives once the key is taken away.
    control("geometry=none");
    ASSERT_TRUE(send(link, set_parameters_command(bed())));
    ASSERT_TRUE(geometry(link, &g));
    EXPECT_EQ(g.line_pixels, 432);
    EXPECT_EQ(g.line_count, 700);
}

}  // namespace
