/*
 * Tests how configuration text becomes a SimConfig. The plain tests feed strings to the parser,
 * which splits them into pairs and then applies them in order. The fixture tests go through
 * load_sim_config, where the control file's pairs are laid over the variable's on each load. A
 * value that cannot be used leaves its field as it stood and raises no error.
 */
#include <gtest/gtest.h>

#include "sim/config.h"
#include "sim_fixture.h"

namespace {

SimConfig parsed(const std::string& text) { return sim_config_from_pairs(parse_sim_pairs(text)); }

TEST(SimConfigTest, AnyValueGivesAReadyScannerAtDeviceZero) {
    // The first four hold no usable pair, and an image key with nothing after it leaves the path
    // empty, so all five end at the defaults.
    for (const char* value : {"1", "", "yes", "nonsense;;", "image="}) {
        const SimConfig c = parsed(value);
        EXPECT_EQ(c.device, 0) << value;
        EXPECT_EQ(c.pid, 0x2025);
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.adf_pages, 0);
        EXPECT_TRUE(c.image.empty());
        EXPECT_EQ(c.no_answer | c.short_reply | c.write_fail | c.call_fails, 0u);
        EXPECT_FALSE(c.unplug);
    }
}

TEST(SimConfigTest, FixedKeysAndSpacing) {
    // Spaces around a key or value are dropped while those inside a value stay, a line break
    // separates pairs as a semicolon does, and RATE shows that key case is ignored.
    const SimConfig c = parsed(" image = C:\\docs\\page one.bmp ; adf=3;status=200;device=14;pid=0x1A2b;"
                               "control=/tmp/x y\nRATE=35000000");
    EXPECT_EQ(c.image, "C:\\docs\\page one.bmp");
    EXPECT_EQ(c.adf_pages, 3);
    EXPECT_EQ(c.status, 200);
    EXPECT_EQ(c.device, 14);
    EXPECT_EQ(c.pid, 0x1A2B);
    EXPECT_EQ(c.control, "/tmp/x y");
    EXPECT_EQ(c.rate, 35000000u);
}

TEST(SimConfigTest, LaterPairsWinAndUnusableValuesKeepTheEarlier) {
    struct Case {
        const char* text;
        int device;
        int status;
    };
    // 14 is the highest device number and a status must fit a byte, so 15, 256 and -1 are refused.
    // The whole value must be a number: 0x has no digits and 07x has a tail.
    const Case cases[] = {
        {"device=3;device=5", 5, 0},     {"device=3;device=15", 3, 0}, {"device=none", sim_no_device, 0},
        {"status=256", 0, 0},            {"status=-1", 0, 0},          {"status=0x", 0, 0},
        {"status=7;status=seven", 0, 7}, {"unknown=4;status=2", 0, 2}, {"device=07x", 0, 0},
    };
    for (const Case& c : cases) {
        const SimConfig config = parsed(c.text);
        EXPECT_EQ(config.device, c.device) << c.text;
        EXPECT_EQ(config.status, c.status) << c.text;
    }
}

TEST(SimConfigTest, FaultListsNameCommands) {
    const SimConfig c = parsed("no_answer=geometry, read;short=all;write_fail=parameters;call_fails=status;"
                               "read_fail=3;read_status=2;read_status_value=3;unplug=on;ext_jam=1");
    EXPECT_EQ(c.no_answer, SIM_CMD_GEOMETRY | SIM_CMD_READ);
    EXPECT_EQ(c.short_reply, SIM_CMD_ALL);
    EXPECT_EQ(c.write_fail, SIM_CMD_PARAMETERS);
    EXPECT_EQ(c.call_fails, SIM_CMD_STATUS);
    EXPECT_EQ(c.read_fail, 3u);
    EXPECT_EQ(c.read_status, 2u);
    EXPECT_EQ(c.read_status_value, 3);
    EXPECT_TRUE(c.unplug);
    EXPECT_TRUE(c.ext_jam);
    // One misspelt name leaves the list as it was.
    EXPECT_EQ(parsed("short=status;short=status,geometri").short_reply, SIM_CMD_STATUS);
    EXPECT_EQ(sim_command_bit(CMD_GET_STATUS), SIM_CMD_STATUS);
    EXPECT_EQ(sim_command_bit(CMD_READ_DATA), SIM_CMD_READ);
    EXPECT_EQ(sim_command_bit(7), 0u);
}

class SimControlFileTest : public SimFixture {};

TEST_F(SimControlFileTest, ControlFileOverridesTheVariableAndIsReadEachTime) {
    use("status=1;adf=2");
    SimConfig c;
    ASSERT_TRUE(load_sim_config(&c));
    EXPECT_EQ(c.status, 1);  // no control file yet

    control("status=3\nadf=5\n# a comment=ignored\ncontrol=/elsewhere\n");
    ASSERT_TRUE(load_sim_config(&c));
    EXPECT_EQ(c.status, 3);
    EXPECT_EQ(c.adf_pages, 5);
    EXPECT_EQ(c.control, path("control.txt"));  // only the variable names the control file

    // Status falls from 3 back to the variable's 1: each load starts afresh instead of building on
    // the last result.
    control("");
    ASSERT_TRUE(load_sim_config(&c));
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.adf_pages, 2);
}

TEST_F(SimControlFileTest, UnsetVariableMeansRealHardware) {
    EXPECT_TRUE(sim_requested());
    unset();
    EXPECT_FALSE(sim_requested());
    SimConfig c;
    EXPECT_FALSE(load_sim_config(&c));
}

}  // namespace
