// The command exchanges with the scanner, against the simulated scanner through the
// transport seam, with the simulator's record showing every call the driver made.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "acquire/scan_job.h"
#include "config/temp_folder.h"
#include "device/scanner.h"
#include "sim/config.h"
#include "sim/page.h"
#include "sim/record.h"
#include "sim/transport.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/message_boxes.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

// TearDown clears the globals the exchanges write to, so settings and job state do not carry over
// from one test to the next. Opening the device is itself recorded, so a test that counts
// exchanges forgets the record after the open.
class SimulatedScanner : public testing::Test {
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
    }
    std::string path(const char* name) { return test_temp_folder() + "\\" + name; }
    // Configures the simulator as a fresh process would find it.
    void use(const std::string& settings) {
        scanner_close();
        sim_reset();
        std::string value = settings + ";record=" + path("record.txt") + ";control=" + path("control.txt");
        SetEnvironmentVariableA("QLX7K1_SIM", value.c_str());
    }
    // Changes the simulator between two calls, as a test would between TWAIN calls.
    void control(const std::string& settings) { std::ofstream(path("control.txt"), std::ios::binary) << settings; }
    std::vector<std::string> record() { return sim_record_lines(path("record.txt")); }
    void forget_record() { DeleteFileA(path("record.txt").c_str()); }
    std::vector<std::vector<uint8_t>> blocks() { return sim_recorded_blocks(path("record.txt")); }

    // Opcodes of the blocks written since the record was last forgotten.
    std::vector<int> opcodes() {
        std::vector<int> seen;
        for (const auto& block : blocks()) seen.push_back(block.size() > 1 ? block[1] : -1);
        return seen;
    }
    static bool starts_with(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

    // Sends the parameters, asks the geometry and announces the whole image, leaving the
    // job's line size as a prepared job would.
    ScanGeometry start_scan(const ScanParameters& parameters, int scan_mode) {
        uint8_t block[scan_parameters_size];
        encode_scan_parameters(parameters, block);
        uint8_t reply[scan_geometry_size] = {};
        // The order matters: the scanner derives the geometry from the parameters, and the
        // announced size comes from that geometry. The checks are nonfatal because a function with
        // a return value cannot use the ASSERT macros.
        EXPECT_TRUE(scanner_set_parameters(block));
        EXPECT_TRUE(scanner_get_geometry(reply));
        ScanGeometry geometry = parse_scan_geometry(reply);
        uint32_t line_bytes = delivered_line_bytes(parameters.colour_code, geometry.line_pixels);
        EXPECT_TRUE(scanner_announce_size(line_bytes * geometry.line_count));
        scan_settings.scan_mode = scan_mode;
        scan_job.job_scan_mode = scan_mode;
        // One plane only, 1200 for a colour line of 3600 bytes. Taking pixels as bytes holds for
        // the gray and colour scans these tests make, at eight bits a plane, not for one-bit
        // scans.
        scan_job.job_line_bytes = geometry.line_pixels;
        return geometry;
    }
};

// The gray value the device makes of a colour.
uint8_t gray_of(Rgb c) { return static_cast<uint8_t>((299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000); }

TEST_F(SimulatedScanner, AWholeScanAtTheCommandLevelDeliversTheSampledPage) {
    ASSERT_EQ(scanner_open(), 0);
    uint8_t status = 99;
    ASSERT_TRUE(scanner_get_status(&status));
    EXPECT_EQ(status, STATUS_READY);

    // Gray, 300 dpi, a custom area of 1 x 0.1 in at (1 in, 1 in).
    ScanParameters parameters;
    parameters.resolution_code = RESOLUTION_CODE_300;
    parameters.colour_code = COLOUR_CODE_GRAY;
    parameters.paper_code = paper_code_custom;
    parameters.left = 600;
    parameters.top = 600;
    parameters.width = 600;
    parameters.length = 60;
    // 600 by 60 in 600ths at 300 dpi are 300 pixels by 30 lines, and the line is padded from 300
    // to 304, the next multiple of 16.
    ScanGeometry geometry = start_scan(parameters, 1);
    EXPECT_EQ(geometry.image_width, 300);
    EXPECT_EQ(geometry.line_pixels, 304);
    EXPECT_EQ(geometry.line_count, 30);
    std::vector<uint8_t> data(304 * 30);
    ASSERT_EQ(scanner_read_lines(data.data(), 30), 30u);
    EXPECT_TRUE(scanner_end_scan());

    Document chart;
    std::vector<Rgb> line(304);
    for (int j = 0; j < 30; ++j) {
        sample_line(chart, 0, 600, 600 + j * 600 / 300, 300, 304, line.data());
        for (int i = 0; i < 304; ++i) ASSERT_EQ(data[j * 304 + i], gray_of(line[i])) << "line " << j << " pixel " << i;
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST_F(SimulatedScanner, ReadLinesAsksForWholeLinesOfAtMostOneRequest) {
    ASSERT_EQ(scanner_open(), 0);
    // Colour at 150 dpi over 8 in: lines of 3 planes of 1200 pixels, 3600 bytes.
    ScanParameters parameters;
    parameters.resolution_code = RESOLUTION_CODE_150;
    parameters.colour_code = COLOUR_CODE_COLOUR;
    parameters.paper_code = paper_code_custom;
    // 4800 by 160 give 1200 pixels, already a multiple of 16, and 40 lines.
    parameters.width = 4800;
    parameters.length = 160;
    ScanGeometry geometry = start_scan(parameters, 0);
    ASSERT_EQ(geometry.line_pixels, 1200);
    ASSERT_EQ(geometry.line_count, 40);
    forget_record();
    std::vector<uint8_t> data(3600 * 40);
    ASSERT_EQ(scanner_read_lines(data.data(), 40), 40u);

    // 65535 / 3600 = 18 lines a request: 18, 18 and 4.
    std::vector<uint32_t> asked;
    for (const auto& b : blocks())
        if (b[1] == CMD_READ_DATA) asked.push_back(b[6] | b[7] << 8 | b[8] << 16 | b[9] << 24);
    // A nineteenth line would make 68400 bytes and pass the limit of 65535, so a request holds
    // 64800. Bytes 6 to 9 of the command carry that length lowest byte first, here 0x20, 0xfd, 0,
    // 0.
    EXPECT_EQ(asked, (std::vector<uint32_t>{18 * 3600, 18 * 3600, 4 * 3600}));
}

TEST_F(SimulatedScanner, BadDataRequestsMakeNoExchange) {
    ASSERT_EQ(scanner_open(), 0);
    forget_record();
    // Larger than the largest request tried, so a request wrongly carried out would fail the test
    // without overrunning the buffer.
    std::vector<uint8_t> buffer(70000);
    EXPECT_EQ(scanner_read_data(buffer.data(), 0), 0u);
    EXPECT_EQ(scanner_read_data(buffer.data(), -5), 0u);
    EXPECT_EQ(scanner_read_data(buffer.data(), 65536), 0u);
    EXPECT_EQ(scanner_read_data(nullptr, 100), 0u);
    EXPECT_EQ(scanner_get_status(nullptr), 0);
    EXPECT_EQ(scanner_get_ext_status(nullptr), 0);
    EXPECT_EQ(scanner_get_geometry(nullptr), 0);
    EXPECT_EQ(scanner_set_parameters(nullptr), 0);
    // The whole record is checked, not just the command blocks, so a stray read would show as
    // well.
    EXPECT_TRUE(record().empty());
}

TEST_F(SimulatedScanner, AShortReplyFailsEvenWhenTheReadSucceeds) {
    ASSERT_EQ(scanner_open(), 0);
    control("short=ext_status,geometry");
    uint8_t ext[ext_status_size];
    uint8_t geometry[scan_geometry_size];
    EXPECT_EQ(scanner_get_ext_status(ext), 0);
    EXPECT_EQ(scanner_get_geometry(geometry), 0);
    // Status is not among the shortened replies, so this shows that the device itself still
    // answers.
    uint8_t status = 0;
    EXPECT_NE(scanner_get_status(&status), 0);
}

TEST_F(SimulatedScanner, NoReplyIsReadAfterAFailedWrite) {
    ASSERT_EQ(scanner_open(), 0);
    control("write_fail=status");
    forget_record();
    uint8_t status = 0;
    EXPECT_EQ(scanner_get_status(&status), 0);
    // With the command never sent, a read could only wait in vain or pick up bytes that belong to
    // another command.
    for (const std::string& line : record()) EXPECT_FALSE(starts_with(line, "read")) << line;
}

TEST_F(SimulatedScanner, TheCountsDecideNotTheCallResults) {
    ASSERT_EQ(scanner_open(), 0);
    control("call_fails=all");
    // Starts away from STATUS_READY, so the match below proves that the reply was stored although
    // the calls reported failure. Success is judged by the number of bytes moved.
    uint8_t status = 9;
    EXPECT_NE(scanner_get_status(&status), 0);
    EXPECT_EQ(status, STATUS_READY);
}

TEST_F(SimulatedScanner, StatusValuesFromFourUpCountAsReady) {
    for (int value : {4, 128, 255}) {
        use("status=" + std::to_string(value));
        scanner_probe();
        // The probe sets 600 once it accepts the scanner; for one that is not ready the field
        // stays 0, as the next test shows.
        EXPECT_EQ(scan_settings.optical_resolution, 600) << value;
        EXPECT_TRUE(take_message_boxes().empty()) << value;
        EXPECT_EQ(status_message_id(static_cast<uint8_t>(value)), 0u);
    }
}

struct NotReadyCase {
    int status;
    const char* text;
};

TEST_F(SimulatedScanner, AProbeOfANotReadyScannerShowsItsMessageAndKeepsTheDeviceOpen) {
    const NotReadyCase cases[] = {
        {1, "Document JAM on machine"}, {2, "Machine Error"}, {3, "Scanner Busy"}};
    for (const NotReadyCase& c : cases) {
        use("status=" + std::to_string(c.status));
        scanner_probe();
        EXPECT_EQ(scan_settings.optical_resolution, 0) << c.status;
        // Unlike prepare_scan_job, which closes the device on these same statuses, the probe
        // reports the problem and leaves it open.
        EXPECT_TRUE(scanner_is_open()) << c.status;
        auto boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.status;
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, "Generic R7KZ-1/2 Scanner");
        EXPECT_EQ(boxes[0].icon, static_cast<UINT>(MB_ICONERROR));
    }
}

TEST_F(SimulatedScanner, ANonZeroStatusAfterAReadEndsQuietlyAFailedReadShowsAMessage) {
    ScanParameters parameters;
    parameters.resolution_code = RESOLUTION_CODE_150;
    parameters.colour_code = COLOUR_CODE_GRAY;
    parameters.paper_code = paper_code_custom;
    // The width gives 600 pixels, padded to 608, and the length 100 lines. That is 60800 bytes,
    // which fits one request, so the first read is the one that meets the fault.
    parameters.width = 2400;
    parameters.length = 400;
    struct Fault {
        const char* setting;
        size_t boxes;
    };
    for (Fault fault : {Fault{"read_status=1", 0}, Fault{"read_fail=1", 1}}) {
        use(fault.setting);
        ASSERT_EQ(scanner_open(), 0);
        ScanGeometry geometry = start_scan(parameters, 1);
        std::vector<uint8_t> data(size_t{geometry.line_pixels} * geometry.line_count);
        EXPECT_EQ(scanner_read_lines(data.data(), geometry.line_count), 0u) << fault.setting;
        auto boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), fault.boxes) << fault.setting;
        if (fault.boxes) {
            EXPECT_EQ(boxes[0].text, "Read Data Error");
        }
    }
}

TEST_F(SimulatedScanner, AnOpenDeviceIsReusedWithoutANewSearch) {
    ASSERT_EQ(scanner_open(), 0);
    forget_record();
    ASSERT_EQ(scanner_open(), 0);
    for (const std::string& line : record()) {
        EXPECT_FALSE(starts_with(line, "descriptor")) << line;
        EXPECT_FALSE(starts_with(line, "open")) << line;
    }
    // Reuse costs one status request, which is how scanner_open learns that the device still
    // answers. Without it, a scanner that went silent would be taken for an open one.
    EXPECT_EQ(opcodes(), (std::vector<int>{CMD_GET_STATUS}));
}

TEST_F(SimulatedScanner, TheSearchFindsTheScannerAtAnyNumberAndOnlyWithItsProductId) {
    use("device=9");
    EXPECT_EQ(scanner_open(), 0);
    use("device=none");
    EXPECT_EQ(scanner_open(), -1);
    use("pid=0x2026");
    EXPECT_EQ(scanner_open(), -1);
    // The first device has the wrong product id and is passed over; the search goes on to number
    // 4.
    use("pid=0x2026;device2=4;pid2=0x2025");
    EXPECT_EQ(scanner_open(), 0);
    // The vendor id does not decide, so a different one is accepted as long as the product id
    // matches.
    use("vid=0x9999");
    EXPECT_EQ(scanner_open(), 0);
}

TEST_F(SimulatedScanner, ADeviceThatDoesNotAnswerAfterItsPipesOpenedIsClosedAndTheSearchGoesOn) {
    // Device 1 opens but does not reply, which shows only once a command is sent, so the search
    // must undo that open before it goes on to number 6. Otherwise its pipes would stay open with
    // nothing left to close them.
    use("device=1;silent=1;device2=6");
    ASSERT_EQ(scanner_open(), 0);
    std::vector<std::string> lines = record();
    auto has = [&](const std::string& wanted) {
        for (const std::string& line : lines)
            if (line == wanted) return true;
        return false;
    };
    EXPECT_TRUE(has("close 1 3")) << "the silent device's reply pipe is closed again";
    EXPECT_TRUE(has("open \\\\.\\Usbscan6\\2 6"));
    uint8_t status = 9;
    EXPECT_NE(scanner_get_status(&status), 0) << "the open device is the one at 6";
}

TEST_F(SimulatedScanner, ADeviceThatStopsAnsweringIsClosedAndSearchedAgain) {
    use("device=2");
    ASSERT_EQ(scanner_open(), 0);
    // Uses control rather than use, so the device stays open. The reuse check then fails, the
    // device is closed, and the fresh search meets the same silence, so the result is -1.
    control("no_answer=status");
    EXPECT_EQ(scanner_open(), -1);
    EXPECT_FALSE(scanner_is_open());
    control("");
    EXPECT_EQ(scanner_open(), 0);
}

TEST_F(SimulatedScanner, TheFeederCheckRefusesWhatTheFeederCannotScan) {
    struct FeederCase {
        int scan_type, resolution_index, paper_code;
        UINT refusal;
        uint8_t adf;
    };
    // The same scan type can pass or fail by the other fields: type 1 is refused at resolution
    // index 2 but passes at 1, and type 2 is refused at index 2 with paper code 255 but passes at
    // index 0 with code 2.
    const FeederCase cases[] = {
        {0, 0, 12, 410, 0}, {1, 2, 12, 409, 0}, {1, 1, 12, 0, 1},
        {2, 2, 255, 411, 0}, {3, 2, 12, 0, 1}, {2, 0, 2, 0, 1},
    };
    uint8_t loaded[ext_status_size] = {0, EXT_DOCUMENT_LOADED};
    uint8_t empty[ext_status_size] = {};
    for (const FeederCase& c : cases) {
        scan_settings.scan_type = c.scan_type;
        scan_settings.resolution_index = c.resolution_index;
        scan_settings.paper_code = c.paper_code;
        // 7 is neither of the values the check writes, so it shows whether adf_scan was touched: a
        // refusal leaves it, an accepted document sets 1 and an empty feeder sets 0.
        scan_settings.adf_scan = 7;
        EXPECT_EQ(feeder_check(loaded), c.refusal);
        EXPECT_EQ(scan_settings.adf_scan, c.refusal == 0 ? c.adf : 7);
        EXPECT_EQ(feeder_check(empty), 0u);
        EXPECT_EQ(scan_settings.adf_scan, 0);
    }
}

TEST_F(SimulatedScanner, FreeSpaceExactlyEqualToTheNeedIsEnough) {
    // Other programs write to the same disk: repeat until the space stood still.
    int result = -1;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The free space is read before and after the check, and a round counts only if the check
        // passed and both readings agree. A failure may come from another program's write, so up
        // to five rounds are tried.
        double free_kilobytes = find_temp_folder();
        scan_settings.image_size_kb = free_kilobytes;
        result = check_disk_space();
        // Throws away the box of a failed round, so that the later count of exactly one holds.
        take_message_boxes();
        if (result == 0 && find_temp_folder() == free_kilobytes) break;
    }
    EXPECT_EQ(result, 0);
    double free_kilobytes = find_temp_folder();
    // The large margin keeps the need above the free space even if other programs release some
    // before the check.
    scan_settings.image_size_kb = free_kilobytes + 1e12;
    EXPECT_EQ(check_disk_space(), 1);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(1, test_temp_folder()[0] & ~0x20) + ": disk spaces not enough to scan !");
    EXPECT_EQ(boxes[0].icon, 0u);
}

}  // namespace
