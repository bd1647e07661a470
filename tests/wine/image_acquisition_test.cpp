// The whole-image acquisition, white box against the simulated scanner: the image file
// a scan leaves must be the chart as the simulator samples it (computed independently by
// the bench), turned, toned and cropped as set up.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "acquire/image_acquisition.h"
#include "acquire/image_file.h"
#include "acquire/progress.h"
#include "acquire/scan_job.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "sim/transport.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/expected_image.h"
#include "tests/wine/bench/message_boxes.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

struct Area {
    int left, top, width, length;  // 1/100 inch
};

class ImageAcquisition : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
        source.resource_module = module_values.own_module;
        sim_reset();
        SetEnvironmentVariableA("QLX7K1_SIM", "1");
        for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
    }
    void TearDown() override {
        discard_image_file();
        scanner_close();
        sim_reset();
        SetEnvironmentVariableA("QLX7K1_SIM", nullptr);
        scan_settings = ScanSettings{};
        scan_job = ScanJob{};
        source = SourceState{};
        for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
    }

    void set_up(int mode, int dpi, Area area, int rotation = 0) {
        scan_settings.scan_mode = mode;
        scan_settings.scan_type = scan_type_for(mode);
        scan_settings.resolution = scan_settings.x_resolution = scan_settings.y_resolution = static_cast<uint16_t>(dpi);
        scan_settings.resolution_index = resolution_index_for(static_cast<uint16_t>(dpi));
        scan_settings.paper_index = 8;
        scan_settings.paper_code = 255;
        scan_settings.area_left = area.left;
        scan_settings.area_top = area.top;
        scan_settings.area_right = area.left + area.width;
        scan_settings.area_bottom = area.top + area.length;
        scan_settings.area_width = area.width;
        scan_settings.area_length = area.length;
        scan_settings.rotation = rotation;
    }

    // Prepares and scans; the image file's rows, or an empty vector.
    std::vector<uint8_t> scan(uint16_t* result) {
        EXPECT_EQ(prepare_scan_job(), 1);
        *result = scan_to_image_file();
        std::vector<uint8_t> rows;
        if (*result != 0) return rows;
        rows.resize(static_cast<size_t>(scan_job.job_row_bytes) * scan_job.job_image_length);
        DWORD read = 0;
        ReadFile(image_file.reader, rows.data(), static_cast<DWORD>(rows.size()), &read, nullptr);
        EXPECT_EQ(read, rows.size());
        return rows;
    }

    void expect_image(const ExpectedImage& expected, const std::vector<uint8_t>& rows, const char* what) {
        ASSERT_EQ(scan_job.job_image_width, expected.width) << what;
        ASSERT_EQ(scan_job.job_image_length, expected.length) << what;
        ASSERT_GE(scan_job.job_row_bytes, expected.row_bytes) << what;
        for (uint32_t j = 0; j < expected.length; ++j)
            ASSERT_TRUE(same_row(expected, j, rows.data() + static_cast<size_t>(j) * scan_job.job_row_bytes))
                << what << ": row " << j;
    }
};

struct ModeCase {
    int mode;
    int dpi;
};

TEST_F(ImageAcquisition, EveryModeGivesTheChartCroppedToTheImageWidth) {
    // Areas whose widths leave surplus pixels in every delivered line.
    const Area area{101, 203, 137, 61};
    for (ModeCase c : {ModeCase{0, 150}, ModeCase{0, 300}, ModeCase{1, 300}, ModeCase{1, 600}, ModeCase{2, 300},
                       ModeCase{5, 150}, ModeCase{5, 600}}) {
        set_up(c.mode, c.dpi, area);
        uint16_t result = 9;
        std::vector<uint8_t> rows = scan(&result);
        ASSERT_EQ(result, 0) << c.mode << " at " << c.dpi;
        std::string what = "mode " + std::to_string(c.mode) + " at " + std::to_string(c.dpi);
        expect_image(expected_scan(c.mode, c.dpi, area.left, area.top, area.width, area.length), rows, what.c_str());
        discard_image_file();
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST_F(ImageAcquisition, ToneTablesApplyPerChannelAndFamily) {
    const Area area{300, 300, 50, 40};
    for (auto& table : adjustments.tone_tables[0].table)
        for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(255 - v);
    for (int v = 0; v < 256; ++v) adjustments.tone_tables[1].table[0][v] = static_cast<uint8_t>(v / 2);
    for (int mode : {0, 1}) {
        set_up(mode, 300, area);
        uint16_t result = 9;
        std::vector<uint8_t> rows = scan(&result);
        ASSERT_EQ(result, 0);
        ExpectedImage expected = expected_scan(mode, 300, area.left, area.top, area.width, area.length);
        for (uint8_t& b : expected.rows) b = mode == 0 ? static_cast<uint8_t>(255 - b) : static_cast<uint8_t>(b / 2);
        expect_image(expected, rows, mode == 0 ? "colour" : "gray");
        discard_image_file();
    }
}

struct TurnCase {
    int mode;
    int rotation;
    Area area;  // at 300 dpi: lines = length * 3
};

TEST_F(ImageAcquisition, TurnsRightAndLeftInEveryDepth) {
    const TurnCase cases[] = {
        {0, 1, {100, 100, 70, 30}}, {0, 2, {100, 100, 70, 30}}, {1, 1, {200, 50, 33, 41}}, {1, 2, {200, 50, 33, 41}},
        // One bit: 90 lines (90 mod 8 = 2) and 96 lines (a multiple of 8), both ways.
        {5, 1, {150, 150, 45, 30}}, {5, 2, {150, 150, 45, 30}}, {2, 1, {150, 150, 45, 32}}, {2, 2, {150, 150, 45, 32}},
    };
    for (const TurnCase& c : cases) {
        set_up(c.mode, 300, c.area, c.rotation);
        uint16_t result = 9;
        std::vector<uint8_t> rows = scan(&result);
        std::string what = "mode " + std::to_string(c.mode) + " rotation " + std::to_string(c.rotation);
        ASSERT_EQ(result, 0) << what;
        ExpectedImage upright = expected_scan(c.mode, 300, c.area.left, c.area.top, c.area.width, c.area.length);
        expect_image(turned(upright, c.rotation), rows, what.c_str());
        discard_image_file();
    }
}

TEST_F(ImageAcquisition, AnEmptyJobOpensAndClosesTheProgressAndWritesNothing) {
    set_up(1, 300, {100, 100, 50, 50});
    ASSERT_EQ(prepare_scan_job(), 1);
    ASSERT_TRUE(create_image_file());
    scan_job.job_lines_left = 0;
    scan_job.job_line_count = 0;
    EXPECT_EQ(acquire_image(0, 0), 1);
    EXPECT_EQ(progress.nesting, 0);
    EXPECT_FALSE(progress.progress_shown);
    EXPECT_EQ(GetFileSize(image_file.writer, nullptr), 0u);
    take_message_boxes();
}

TEST_F(ImageAcquisition, PrescanModeOnlyInterleavesFromItsDataOffset) {
    set_up(0, 150, {100, 100, 60, 20});
    for (auto& table : adjustments.tone_tables[0].table)
        for (int v = 0; v < 256; ++v) table[v] = 0;  // would blacken a scan
    scan_settings.sharpness = 3;
    ASSERT_EQ(prepare_scan_job(), 1);
    ASSERT_TRUE(create_image_file());
    fill_scan_parameters();
    ScanGeometry started{};
    ASSERT_EQ(scanner_start_scan(&started, scan_parameters), 1);
    ASSERT_EQ(acquire_image(1, 7), 1);
    close_image_file_writer();
    ASSERT_TRUE(open_image_file_reader());
    std::vector<uint8_t> file(7 + static_cast<size_t>(scan_job.job_row_bytes) * scan_job.job_image_length);
    DWORD read = 0;
    ReadFile(image_file.reader, file.data(), static_cast<DWORD>(file.size()), &read, nullptr);
    ASSERT_EQ(read, file.size());
    for (int k = 0; k < 7; ++k) EXPECT_EQ(file[k], 0) << "the header's place is left alone";
    std::vector<uint8_t> rows(file.begin() + 7, file.end());
    expect_image(expected_scan(0, 150, 100, 100, 60, 20), rows, "prescan");
}

// Presses Cancel in the progress dialog while the processing's progress shows; a press
// before the first real progress does not count, so it presses until the dialog goes.
void cancel_when_transferring(bool* pressed, const bool* done) {
    while (!*done) {
        HWND dialog = progress.dialog;
        char caption[64] = {};
        if (dialog) GetWindowTextA(dialog, caption, sizeof caption);
        if (dialog && std::string(caption).rfind("Transferring", 0) == 0) {
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            *pressed = true;
        }
        Sleep(2);
    }
}

TEST_F(ImageAcquisition, ACancelWhileProcessingDeletesTheImageFile) {
    // A large gray area, so the processing shows several updates.
    set_up(1, 600, {0, 0, 850, 400});
    ASSERT_EQ(prepare_scan_job(), 1);
    bool pressed = false;
    bool done = false;
    std::thread canceller(cancel_when_transferring, &pressed, &done);
    uint16_t result = scan_to_image_file();
    done = true;
    canceller.join();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(result, 3);
    EXPECT_FALSE(image_file.image_file_ready);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((test_temp_folder() + "\\MAV*").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "left behind: " << found.cFileName;
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    EXPECT_EQ(progress.nesting, 0);
}

TEST_F(ImageAcquisition, AScannerThatStopsDuringTheDataLeavesNoImageFile) {
    // Large enough for several data reads.
    set_up(1, 600, {0, 0, 850, 400});
    ASSERT_EQ(prepare_scan_job(), 1);
    std::string control = test_temp_folder() + "\\control.txt";
    std::string value = "1;control=" + control;
    SetEnvironmentVariableA("QLX7K1_SIM", value.c_str());
    // From the second data read on the status byte says busy: the data end quietly.
    HANDLE file = CreateFileA(control.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, "read_status=2;read_status_value=3", 34, &written, nullptr);
    CloseHandle(file);
    EXPECT_EQ(scan_to_image_file(), 3);
    EXPECT_FALSE(image_file.image_file_ready);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((test_temp_folder() + "\\MAV*").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    EXPECT_TRUE(take_message_boxes().empty());
}

}  // namespace
