// The scan job: the parameter block built from the settings, the geometry taken from the
// scanner's reply, and the preparation's readiness checks, against the simulated scanner
// with its record of every command block it received.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "acquire/scan_job.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "sim/record.h"
#include "sim/transport.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/message_boxes.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

// What the simulated scanner answers for a block: the image is the area at the scan's
// resolution, every line padded to a multiple of 16 pixels.
struct ExpectedGeometry {
    uint32_t image_width, image_length, line_pixels;
};

// Sizes come in 600ths of an inch, and integer division drops the part pixel before padding. A
// width of 606 at 150 dpi gives 606 * 150 / 600 = 151 pixels, and (151 + 15) / 16 * 16 = 160
// pixels in the delivered line.
ExpectedGeometry simulated_geometry(uint32_t width_600, uint32_t length_600, uint32_t dpi) {
    uint32_t width = width_600 * dpi / 600;
    return {width, length_600 * dpi / 600, (width + 15) / 16 * 16};
}

// The code under test keeps its settings and results in globals, so TearDown puts them back to
// their defaults. A test that changes another global has to have it restored there too, or the
// value leaks into the next test of the process.
class ScanJobTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
        source.resource_module = module_values.own_module;
        use("1");
    }
    void TearDown() override {
        scanner_close();
        sim_reset();
        SetEnvironmentVariableA("QLX7K1_SIM", nullptr);
        source = SourceState{};
        scan_settings = ScanSettings{};
        scan_job = ScanJob{};
        scan_parameters = ScanParameters{};
        adjustments.brightness = 0;
    }
    std::string path(const char* name) { return test_temp_folder() + "\\" + name; }
    // Appends the record and control paths to the test's settings. The old device is closed and
    // the simulator reset before the variable changes, so the next open starts under the new
    // settings.
    void use(const std::string& settings) {
        scanner_close();
        sim_reset();
        std::string value = settings + ";record=" + path("record.txt") + ";control=" + path("control.txt");
        SetEnvironmentVariableA("QLX7K1_SIM", value.c_str());
    }
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next scanner call. Opening it truncates, so each call replaces the settings of the one
    // before instead of adding to them.
    void control(const std::string& settings) { std::ofstream(path("control.txt"), std::ios::binary) << settings; }
    void forget_record() { DeleteFileA(path("record.txt").c_str()); }

    std::vector<std::vector<uint8_t>> blocks_of(uint8_t opcode) {
        std::vector<std::vector<uint8_t>> found;
        // Only full-sized blocks count. The size is tested before byte 1, the opcode, so a short
        // block is never indexed past its end.
        for (const auto& block : sim_recorded_blocks(path("record.txt")))
            if (block.size() == command_block_size && block[1] == opcode) found.push_back(block);
        return found;
    }
    std::vector<int> opcodes() {
        std::vector<int> seen;
        // A block too short to hold an opcode is listed as -1, so it spoils a comparison with an
        // expected list instead of going unnoticed.
        for (const auto& block : sim_recorded_blocks(path("record.txt"))) seen.push_back(block.size() > 1 ? block[1] : -1);
        return seen;
    }
    bool scanner_refused_a_block() {
        for (const std::string& line : sim_record_lines(path("record.txt")))
            if (line.rfind("refused", 0) == 0) return true;
        return false;
    }
    // The parameter block the scanner received last.
    ScanParameters sent_parameters() {
        auto sent = blocks_of(CMD_SET_PARAMETERS);
        if (sent.empty()) {
            ADD_FAILURE() << "no parameters were sent";
            return ScanParameters{};
        }
        return parse_scan_parameters(sent.back().data() + command_parameters_offset);
    }

    // Keeps the fields derived from mode and resolution in step by using the driver's own lookups,
    // and sets both axes alike.
    void scan_as(int scan_mode, uint16_t resolution) {
        scan_settings.scan_mode = scan_mode;
        scan_settings.scan_type = scan_type_for(scan_mode);
        scan_settings.resolution = resolution;
        scan_settings.resolution_index = resolution_index_for(resolution);
        scan_settings.x_resolution = resolution;
        scan_settings.y_resolution = resolution;
    }
    // Selects the custom size, index 8 with code 255, and takes hundredths of an inch. Right and
    // bottom are derived without checks: a left of 800 with a width of -50 gives a right edge of
    // 750, so tests can build invalid areas.
    void custom_area(int32_t left, int32_t top, int32_t width, int32_t length) {
        scan_settings.paper_index = 8;
        scan_settings.paper_code = 255;
        scan_settings.area_left = left;
        scan_settings.area_top = top;
        scan_settings.area_width = width;
        scan_settings.area_length = length;
        scan_settings.area_right = left + width;
        scan_settings.area_bottom = top + length;
    }
    void expect_one_box(const char* text) {
        auto boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), 1u) << text;
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_EQ(boxes[0].caption, module_values.app_name);
    }
};

TEST_F(ScanJobTest, APresetSizeSendsItsSizeFromTheCornerWhateverTheArea) {
    // Expected sizes in 600ths of an inch. The first, 4960 by 7015, becomes 1240 by 1753 pixels at
    // 150 dpi, the last three quarters of a line being dropped.
    struct Preset {
        uint16_t width, length;
        uint8_t paper_code;
    };
    const Preset presets[8] = {{4960, 7015, 2},  {4299, 6078, 3},  {3496, 4960, 4},  {4795, 7795, 5},
                               {5102, 8409, 11}, {5102, 6590, 12}, {3307, 5102, 13}, {4606, 6378, 17}};
    scan_as(1, 150);
    for (int index = 0; index < 8; ++index) {
        // The area is filled with nonzero values first, and only the paper fields are then
        // overwritten. Had the preparation used the area, left would arrive as 720 and top as 1380
        // instead of 0.
        custom_area(120, 230, 340, 450);
        scan_settings.paper_index = index;
        scan_settings.paper_code = paper_code_for(index);
        ASSERT_EQ(prepare_scan_job(), 1) << index;
        ScanParameters sent = sent_parameters();
        EXPECT_EQ(sent.left, 0) << index;
        EXPECT_EQ(sent.top, 0) << index;
        EXPECT_EQ(sent.width, presets[index].width) << index;
        EXPECT_EQ(sent.length, presets[index].length) << index;
        EXPECT_EQ(sent.paper_code, presets[index].paper_code) << index;
        ExpectedGeometry g = simulated_geometry(presets[index].width, presets[index].length, 150);
        EXPECT_EQ(scan_job.job_image_width, g.image_width) << index;
        EXPECT_EQ(scan_job.job_image_length, g.image_length) << index;
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST_F(ScanJobTest, TheCustomSizeSendsTheAreaInSixHundredthsOfAnInch) {
    scan_as(0, 300);
    custom_area(100, 200, 300, 400);
    ASSERT_EQ(prepare_scan_job(), 1);
    ScanParameters sent = sent_parameters();
    EXPECT_EQ(sent.paper_code, 255);
    EXPECT_EQ(sent.left, 600);
    EXPECT_EQ(sent.top, 1200);
    EXPECT_EQ(sent.width, 1800);
    EXPECT_EQ(sent.length, 2400);
    EXPECT_EQ(sent.reserved, 0);
}

TEST_F(ScanJobTest, TheLevelFollowsTheBrightnessOnlyInManualMode) {
    struct LevelCase {
        int32_t manual_mode, brightness;
        uint8_t level;
    };
    // Outside manual mode the level stays 5 at both extremes. In manual mode it runs from 1 to 9,
    // and the pairs -79 and -78, 75 and 76 sit on either side of a step, so a change in rounding
    // moves one of them.
    const LevelCase cases[] = {{0, 100, 5}, {0, -100, 5}, {1, -100, 1}, {1, -79, 1}, {1, -78, 2}, {1, 0, 5},
                               {1, 75, 8},  {1, 76, 9},   {1, 100, 9}};
    scan_as(1, 150);
    custom_area(0, 0, 100, 100);
    for (const LevelCase& c : cases) {
        scan_settings.manual_mode = c.manual_mode;
        adjustments.brightness = c.brightness;
        ASSERT_EQ(prepare_scan_job(), 1) << c.brightness;
        EXPECT_EQ(sent_parameters().level, c.level) << c.manual_mode << " " << c.brightness;
    }
    EXPECT_FALSE(scanner_refused_a_block());
}

TEST_F(ScanJobTest, TheJobTakesTheScannersGeometryForEveryScanTypeAndResolution) {
    struct ModeCase {
        int scan_mode;
        uint8_t colour_code;
        uint32_t bits, format;
    };
    const ModeCase modes[] = {{0, 3, 24, 602}, {1, 2, 8, 601}, {2, 1, 1, 600}, {5, 0, 1, 600}};
    const uint16_t resolutions[] = {150, 300, 600};
    // This makes 606 by 120 in 600ths. The width divides unevenly at 150 dpi, 151.5 cut to 151,
    // and needs padding at each resolution, to 160, 304 and 608 pixels, so image width and line
    // width cannot be confused.
    custom_area(50, 40, 101, 20);
    for (const ModeCase& m : modes) {
        for (uint8_t code = 0; code < 3; ++code) {
            scan_as(m.scan_mode, resolutions[code]);
            ASSERT_EQ(prepare_scan_job(), 1) << m.scan_mode << " " << resolutions[code];
            ScanParameters sent = sent_parameters();
            EXPECT_EQ(sent.resolution_code, code);
            EXPECT_EQ(sent.colour_code, m.colour_code);
            ExpectedGeometry g = simulated_geometry(606, 120, resolutions[code]);
            const ScanJob& job = scan_job;
            EXPECT_EQ(job.job_image_width, g.image_width);
            EXPECT_EQ(job.job_image_length, g.image_length);
            EXPECT_EQ(job.job_line_count, g.image_length);
            EXPECT_EQ(job.job_lines_left, g.image_length);
            EXPECT_EQ(job.job_bits_per_pixel, m.bits);
            EXPECT_EQ(job.job_pixel_format, m.format);
            EXPECT_EQ(job.job_x_resolution, resolutions[code]);
            EXPECT_EQ(job.job_y_resolution, resolutions[code]);
            // Bytes of one plane of a delivered line, padding included: 160 pixels are 20 bytes at
            // one bit and 160 at eight. The job stores one plane even for colour; raw_line_bytes
            // counts all three, here 480.
            uint32_t plane = m.bits == 1 ? (g.line_pixels + 7) / 8 : g.line_pixels;
            EXPECT_EQ(job.job_line_bytes, plane);
            EXPECT_EQ(raw_line_bytes(), m.bits == 24 ? 3 * plane : plane);
        }
    }
    EXPECT_FALSE(scanner_refused_a_block());
}

TEST_F(ScanJobTest, OneBitRowsAreRoundedToWholeWordsGrayRowsAreNot) {
    // Rows are worked out from the image width, not the padded line: 11 hundredths at 300 dpi are
    // 33 pixels, so a colour row is 99 bytes although the scanner delivers 48 pixels a line.
    struct RowCase {
        uint16_t resolution;
        int32_t width;  // hundredths of an inch
        uint32_t image_width, one_bit_row, gray_row, colour_row;
    };
    // 33 pixels are 5 bytes, rounded to 8; 1002 pixels 126 bytes, rounded to 128.
    const RowCase cases[] = {{300, 11, 33, 8, 33, 99}, {300, 334, 1002, 128, 1002, 3006},
                             {150, 668, 1002, 128, 1002, 3006}, {300, 32, 96, 12, 96, 288}};
    for (const RowCase& c : cases) {
        custom_area(0, 0, c.width, 10);
        for (int mode : {0, 1, 2, 5}) {
            scan_as(mode, c.resolution);
            ASSERT_EQ(prepare_scan_job(), 1) << c.width << " " << mode;
            ASSERT_EQ(scan_job.job_image_width, c.image_width);
            uint32_t row = mode == 0 ? c.colour_row : mode == 1 ? c.gray_row : c.one_bit_row;
            EXPECT_EQ(scan_job.job_row_bytes, row) << c.width << " " << mode;
        }
    }
}

TEST_F(ScanJobTest, AStartedScanAnnouncesTheBytesItWillDeliver) {
    // A Photo scan 4.25 in wide at 600 dpi: 2550 pixels in lines of 2560, 320 bytes.
    struct AnnounceCase {
        int scan_mode;
        uint32_t bytes_per_line;
    };
    custom_area(0, 0, 425, 10);
    ExpectedGeometry g = simulated_geometry(2550, 60, 600);
    ASSERT_EQ(g.line_pixels, 2560u);
    // Colour carries three planes, so 60 lines announce 3 * 2560 * 60 = 460800 bytes, gray 153600
    // and either one-bit mode 19200.
    const AnnounceCase cases[] = {{0, 3 * 2560}, {1, 2560}, {2, 320}, {5, 320}};
    ASSERT_EQ(scanner_open(), 0);
    for (const AnnounceCase& c : cases) {
        scan_as(c.scan_mode, 600);
        fill_scan_parameters();
        // Drops the blocks of the open and of earlier rounds, so the opcode list below holds this
        // start alone.
        forget_record();
        ScanGeometry reply;
        ASSERT_EQ(scanner_start_scan(&reply, scan_parameters), 1) << c.scan_mode;
        EXPECT_EQ(reply.line_pixels, g.line_pixels);
        // The announced size is computed from the geometry reply, which in turn depends on the
        // parameters, so the order is fixed.
        EXPECT_EQ(opcodes(), (std::vector<int>{CMD_SET_PARAMETERS, CMD_GET_GEOMETRY, CMD_ANNOUNCE_SIZE}));
        auto announced = blocks_of(CMD_ANNOUNCE_SIZE);
        ASSERT_EQ(announced.size(), 1u);
        EXPECT_EQ(read_le32(announced[0].data() + command_parameters_offset), c.bytes_per_line * g.image_length)
            << c.scan_mode;
        EXPECT_FALSE(scanner_refused_a_block()) << c.scan_mode;
        EXPECT_TRUE(scanner_end_scan());
    }
}

TEST_F(ScanJobTest, AFailedExchangeStopsTheStartAndTheQueryNeverStartsTheScanner) {
    scan_as(1, 150);
    custom_area(0, 0, 100, 100);
    ASSERT_EQ(scanner_open(), 0);
    fill_scan_parameters();
    forget_record();
    ScanGeometry reply;
    ASSERT_EQ(scanner_query_geometry(&reply, scan_parameters), 1);
    EXPECT_EQ(opcodes(), (std::vector<int>{CMD_SET_PARAMETERS, CMD_GET_GEOMETRY}));
    EXPECT_EQ(reply.image_width, 150);

    // Takes effect on the device already open. The geometry command is still sent and recorded,
    // but without a reply there is no size to announce.
    control("no_answer=geometry");
    forget_record();
    EXPECT_EQ(scanner_start_scan(&reply, scan_parameters), 0);
    EXPECT_EQ(opcodes(), (std::vector<int>{CMD_SET_PARAMETERS, CMD_GET_GEOMETRY}));
    // The failed write leaves no block in the record, and the start gives up before asking for the
    // geometry.
    control("write_fail=parameters");
    forget_record();
    EXPECT_EQ(scanner_start_scan(&reply, scan_parameters), 0);
    EXPECT_EQ(opcodes(), (std::vector<int>{}));
}

TEST_F(ScanJobTest, AScannerThatIsNotReadyIsReportedAndTheDeviceClosedAsTheCallerDoes) {
    // left_open is the device's state when the preparation returns: closed for a missing scanner
    // or a bad basic status, still open when the extended status or the geometry exchange is what
    // stops it.
    struct NotReady {
        const char* setting;
        const char* text;
        bool left_open;
    };
    const NotReady cases[] = {
        {"device=none", "Scanner Not Ready", false},
        {"status=1", "Document JAM on machine", false},
        {"status=2", "Machine Error", false},
        {"status=3", "Scanner Busy", false},
        {"ext_jam=1", "Document JAM on machine", true},
        {"no_answer=ext_status", "Machine Error", true},
        {"no_answer=geometry", "Machine Error", true},
    };
    scan_as(1, 150);
    custom_area(0, 0, 100, 100);
    for (const NotReady& c : cases) {
        use(c.setting);
        // Starting values unlike those of a fresh job: the failure must clear job_prepared itself,
        // yet leave scan_job_state at 2.
        scan_job.job_prepared = true;
        scan_job.scan_job_state = 2;
        EXPECT_EQ(prepare_scan_job(), 0) << c.setting;
        expect_one_box(c.text);
        EXPECT_FALSE(scan_job.job_prepared) << c.setting;
        EXPECT_EQ(scan_job.scan_job_state, 2) << c.setting;
        EXPECT_EQ(scanner_is_open(), c.left_open) << c.setting;
    }
}

TEST_F(ScanJobTest, ASuccessfulPreparationStampsTheJobAndLeavesTheWaitCursor) {
    scan_as(0, 300);
    custom_area(0, 0, 850, 1100);
    // With the arrow set first, the wait cursor found at the end has to come from the preparation.
    SetCursor(module_values.arrow_cursor);
    DWORD before = GetTickCount();
    ASSERT_EQ(prepare_scan_job(), 1);
    DWORD after = GetTickCount();
    EXPECT_TRUE(scan_job.job_prepared);
    EXPECT_EQ(scan_job.scan_job_state, 1);
    // Unsigned differences survive a wrap of the tick count: before 0xfffffff0, stamp 0xfffffff8
    // and after 8 compare 8 with 24.
    EXPECT_LE(scan_job.scan_job_started_at - before, after - before);  // between the two, wrap or not
    EXPECT_EQ(GetCursor(), module_values.wait_cursor);
    EXPECT_EQ(scan_job.job_image_width, 2550u);
    EXPECT_EQ(scan_job.job_image_length, 3300u);
    EXPECT_EQ(scan_job.job_row_bytes, 7650);
    // Neither started nor announced: the transfer starts the scan.
    EXPECT_TRUE(blocks_of(CMD_ANNOUNCE_SIZE).empty());
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST_F(ScanJobTest, TooLittleDiskSpaceLeavesTheJobUnprepared) {
    scan_as(1, 150);
    custom_area(0, 0, 100, 100);
    scan_settings.image_size_kb = 1e15;
    EXPECT_EQ(prepare_scan_job(), 0);
    // Clearing bit 0x20 makes the drive letter upper case, c to C. The temporary string behind
    // c_str() lives until the call has returned.
    expect_one_box((std::string(1, test_temp_folder()[0] & ~0x20) + ": disk spaces not enough to scan !").c_str());
    EXPECT_FALSE(scan_job.job_prepared);
    EXPECT_EQ(scan_job.scan_job_state, 0);
}

TEST_F(ScanJobTest, ACustomAreaThatIsNegativeEmptyOrTooSmallIsRefusedBeforeAnyCommand) {
    struct AreaCase {
        int32_t left, top, width, length;
        bool refused;
    };
    // Ten hundredths, a tenth of an inch, is the smallest side accepted, and nine is refused. The
    // last case, ending at 850 by 1400, shows that an area of the smallest size passes away from
    // the origin too.
    const AreaCase cases[] = {{0, 0, 9, 100, true},     {0, 0, 100, 9, true},   {0, 0, 10, 10, false},
                              {-1, 0, 100, 100, true},  {0, -5, 100, 100, true}, {800, 0, -50, 100, true},
                              {0, 0, 0, 0, true},       {840, 1390, 10, 10, false}};
    scan_as(1, 150);
    for (const AreaCase& c : cases) {
        custom_area(c.left, c.top, c.width, c.length);
        forget_record();
        EXPECT_EQ(prepare_scan_job(), c.refused ? 0 : 1) << c.left << " " << c.top << " " << c.width << " " << c.length;
        if (c.refused) {
            expect_one_box("Scan Area Too Small");
            // The area is checked before the device is asked anything, so not even a status
            // request is recorded.
            EXPECT_TRUE(opcodes().empty());
            EXPECT_FALSE(scan_job.job_prepared);
        } else {
            EXPECT_TRUE(take_message_boxes().empty());
        }
    }
    // A preset size does not use the area.
    custom_area(0, 0, 0, 0);
    scan_settings.paper_index = 5;
    scan_settings.paper_code = 12;
    EXPECT_EQ(prepare_scan_job(), 1);
}

TEST_F(ScanJobTest, AResolutionTheScannerCannotMakeIsLabelledWithTheOneItScansAt) {
    struct LabelCase {
        uint16_t resolution;
        uint8_t code;
        uint32_t label;
    };
    // 200 and 75 dpi have no code of their own and are sent as code 2, so the labels must say 600.
    // Labelling with the resolution asked for would give the image a wrong physical size.
    const LabelCase cases[] = {{150, 0, 150}, {300, 1, 300}, {600, 2, 600}, {200, 2, 600}, {75, 2, 600}};
    custom_area(0, 0, 100, 50);
    for (const LabelCase& c : cases) {
        scan_as(1, c.resolution);
        ASSERT_EQ(prepare_scan_job(), 1) << c.resolution;
        EXPECT_EQ(sent_parameters().resolution_code, c.code) << c.resolution;
        EXPECT_EQ(scan_job.job_x_resolution, c.label) << c.resolution;
        EXPECT_EQ(scan_job.job_y_resolution, c.label) << c.resolution;
        // The image the scanner delivers is an inch at the labelled resolution.
        EXPECT_EQ(scan_job.job_image_width, c.label) << c.resolution;
    }
}

TEST_F(ScanJobTest, APreparedJobNoTransferTookOverIsGivenUpAfterFiveSeconds) {
    const uint32_t started = 0xfffff000u;  // the tick count wraps while the job waits
    scan_job.scan_job_started_at = started;
    scan_job.scan_job_state = 1;
    EXPECT_FALSE(expire_stale_scan_job(started + 4999));
    EXPECT_EQ(scan_job.scan_job_state, 1);
    // The limit itself counts as expired. The sum wraps, 0xfffff000 + 5000 being 904, so the age
    // has to be taken as an unsigned difference; comparing the raw tick counts would go wrong.
    EXPECT_TRUE(expire_stale_scan_job(started + 5000));
    EXPECT_EQ(scan_job.scan_job_state, 0);
    scan_job.scan_job_state = 2;
    EXPECT_FALSE(expire_stale_scan_job(started + 60000));
    EXPECT_EQ(scan_job.scan_job_state, 2);
}

}  // namespace
