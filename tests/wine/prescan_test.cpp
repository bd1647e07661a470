// The prescan, white box against the simulated scanner: a whole-bed colour scan at 50 dpi
// with the prescan's own parameter block, whatever the user's settings, becomes the
// preview image file (a byte copy of the work file); every way out puts the settings back,
// closes the work file and leaves the previous preview exactly as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "acquire/image_file.h"
#include "acquire/prescan.h"
#include "acquire/progress.h"
#include "acquire/raw_acquisition.h"
#include "acquire/scan_job.h"
#include "device/protocol.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "imaging/auto_tone.h"
#include "resources/resource_ids.h"
#include "sim/record.h"
#include "sim/transport.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/expected_image.h"
#include "tests/wine/bench/leftovers.h"
#include "tests/wine/bench/message_boxes.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "ui/thumbnails.h"

namespace {

constexpr char preview_name[] = "QUILVA.TMP";
constexpr char work_name[] = "~MAVU.TMP";
// The 1 MB work buffer or a 128 KB ring buffer left behind shows far above this.
constexpr SIZE_T heap_slack = 0x8000;

// The whole bed at 50 dpi as the simulator delivers it: lines of 432 pixels (425 of
// image), 700 of them.
constexpr uint32_t prescan_width = 425, prescan_lines = 700, prescan_line_pixels = 432;

// The captions of the progress dialogs and the percentages each showed; a click on
// Cancel is posted when the prescanning dialog shows text number cancel_at.
struct ProgressWatch {
    std::vector<std::string> captions;
    int prescanning_texts = 0;
    int cancel_at = -1;
};

ProgressWatch* watching = nullptr;

LRESULT CALLBACK watch_progress(int code, WPARAM wparam, LPARAM lparam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code == HC_ACTION && watching && call->message == WM_SETTEXT && progress.dialog &&
        GetParent(call->hwnd) == progress.dialog && GetDlgCtrlID(call->hwnd) == PROGRESS_PERCENT) {
        char caption[64] = {};
        GetWindowTextA(progress.dialog, caption, sizeof caption);
        if (watching->captions.empty() || watching->captions.back() != caption) watching->captions.push_back(caption);
        if (std::string(caption).rfind("Prescanning", 0) == 0 && watching->prescanning_texts++ == watching->cancel_at)
            PostMessageA(GetDlgItem(progress.dialog, IDCANCEL), BM_CLICK, 0, 0);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

std::string in_folder(const std::string& name) { return test_temp_folder() + "\\" + name; }

bool read_file(const std::string& path, std::vector<uint8_t>* bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bytes->assign(GetFileSize(file, nullptr), 0);
    DWORD read = 0;
    bool ok = bytes->empty() || (ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &read, nullptr) &&
                                 read == bytes->size());
    CloseHandle(file);
    return ok;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size());
}

// Names in the folder, the simulator's record and control file left out.
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != ".." && name != "record.txt" && name != "control.txt") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

uint16_t le16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// A preview of an earlier prescan, unlike anything this one makes.
std::vector<uint8_t> old_preview() {
    std::vector<uint8_t> bytes = {6, 0, 2, 0, 0, 0x78, 0x05};
    for (int k = 0; k < 36; ++k) bytes.push_back(static_cast<uint8_t>(200 - k));
    return bytes;
}

// The user's settings before a prescan: nothing like the prescan's own.
void set_user_settings() {
    ScanSettings& s = scan_settings;
    s.paper_index = 0;  // A4: the scan job would send 4960 x 7015
    s.paper_code = 2;
    s.scan_mode = 1;
    s.scan_type = 1;
    s.resolution = 300;
    s.resolution_index = 1;
    s.x_resolution = 300;
    s.y_resolution = 600;
    s.area_left = 100;
    s.area_top = 200;
    s.area_right = 600;
    s.area_bottom = 900;
    s.area_width = 500;
    s.area_length = 700;
    s.manual_mode = 1;
    s.rotation = 1;
    s.sharpness = 3;
    // Tables, hue and brightness that would show in any pixel of a scan.
    adjustments.brightness = 100;
    for (auto& table : adjustments.tone_tables[0].table)
        for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(255 - v);
    adjustments.hue[0] = 90;
}

void expect_user_settings(const std::string& what) {
    const ScanSettings& s = scan_settings;
    EXPECT_EQ(s.scan_mode, 1) << what;
    EXPECT_EQ(s.scan_type, 1) << what;
    EXPECT_EQ(s.resolution, 300) << what;
    EXPECT_EQ(s.x_resolution, 300) << what;
    EXPECT_EQ(s.y_resolution, 600) << what;
    EXPECT_EQ(s.area_left, 100) << what;
    EXPECT_EQ(s.area_top, 200) << what;
    EXPECT_EQ(s.area_right, 600) << what;
    EXPECT_EQ(s.area_bottom, 900) << what;
    EXPECT_EQ(s.area_width, 500) << what;
    EXPECT_EQ(s.area_length, 700) << what;
    EXPECT_EQ(s.paper_index, 0) << what;
    EXPECT_EQ(s.rotation, 1) << what;
    EXPECT_EQ(s.sharpness, 3) << what;
    EXPECT_FALSE(scan_job.acquisition_busy) << what;
}

// The opcodes of the command blocks the scanner received, in order.
std::vector<uint8_t> opcodes(const std::vector<std::vector<uint8_t>>& blocks) {
    std::vector<uint8_t> codes;
    for (const auto& block : blocks) codes.push_back(block.size() > 1 ? block[1] : 0);
    return codes;
}

class Prescan : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
        source.resource_module = module_values.own_module;
        sim_reset();
        std::string value = "1;record=" + in_folder("record.txt") + ";control=" + in_folder("control.txt");
        SetEnvironmentVariableA("QLX7K1_SIM", value.c_str());
        // The probe at open names the preview file and leaves the device open, as the
        // preview window's checks before a prescan find it.
        scanner_probe();
        ASSERT_STREQ(scanner_preview_file_name(), preview_name);
        hook = SetWindowsHookExA(WH_CALLWNDPROC, watch_progress, nullptr, GetCurrentThreadId());
        ASSERT_NE(hook, nullptr);
        watching = &watch;
        set_user_settings();
        warm_up();
        DeleteFileA(in_folder("record.txt").c_str());
    }
    void TearDown() override {
        watching = nullptr;
        UnhookWindowsHookEx(hook);
        discard_image_file();
        delete_raw_file();
        progress_close();
        scanner_close();
        sim_reset();
        SetEnvironmentVariableA("QLX7K1_SIM", nullptr);
        SetEnvironmentVariableA("TMP", test_temp_folder().c_str());
        SetEnvironmentVariableA("TEMP", test_temp_folder().c_str());
        scan_settings = ScanSettings{};
        scan_job = ScanJob{};
        source = SourceState{};
        progress = ProgressState{};
        preview_state = 2;
        adjustments.brightness = 0;
        adjustments.hue[0] = 0;
        set_identity_tables(&adjustments.tone_tables[0]);
    }

    void control(const std::string& settings) { std::ofstream(in_folder("control.txt"), std::ios::binary) << settings; }
    std::vector<std::vector<uint8_t>> blocks() const { return sim_recorded_blocks(in_folder("record.txt")); }

    // A prescan, a cancelled one, two failing ones and a message box first in every process,
    // so that what the system sets up once (the first dialogs, the first click, the first
    // box) does not count as left behind.
    void warm_up() {
        static bool warmed = false;
        if (warmed) return;
        warmed = true;
        run_prescan();
        watch = ProgressWatch{};
        watch.cancel_at = 2;
        run_prescan();
        control("status=3");
        run_prescan();
        control("write_fail=announce");
        run_prescan();
        control("");
        take_message_boxes();
        watch = ProgressWatch{};
        DeleteFileA(in_folder(preview_name).c_str());
        DeleteFileA(in_folder(work_name).c_str());
    }

    HHOOK hook = nullptr;
    ProgressWatch watch;
};

TEST_F(Prescan, ScansTheWholeBedInColourAt50DpiIntoThePreviewFile) {
    write_file(in_folder(preview_name), old_preview());
    const Leftovers before = leftovers();
    SetCursor(nullptr);

    EXPECT_EQ(run_prescan(), 1);
    EXPECT_TRUE(take_message_boxes().empty());
    EXPECT_EQ(GetCursor(), module_values.arrow_cursor);

    std::vector<uint8_t> work, preview;
    ASSERT_TRUE(read_file(in_folder(work_name), &work)) << "the work file stays";
    ASSERT_TRUE(read_file(in_folder(preview_name), &preview));
    EXPECT_TRUE(preview == work) << "the preview is a byte copy of the work file";
    ASSERT_EQ(preview.size(), 7u + prescan_lines * prescan_width * 3);
    EXPECT_EQ(le16(preview, 0), prescan_lines);
    EXPECT_EQ(le16(preview, 2), prescan_width);
    EXPECT_EQ(preview[4], 0) << "colour";
    EXPECT_EQ(le16(preview, 5), 1400) << "the bed's length";

    // The chart at 50 dpi, untouched by the user's tone tables, hue, brightness, rotation
    // and sharpening.
    const ExpectedImage chart = expected_scan(0, 50, 0, 0, 850, 1400);
    ASSERT_EQ(chart.width, prescan_width);
    ASSERT_EQ(chart.length, prescan_lines);
    for (uint32_t j = 0; j < prescan_lines; ++j)
        ASSERT_TRUE(same_row(chart, j, preview.data() + 7 + static_cast<size_t>(j) * chart.row_bytes)) << "row " << j;

    // The prescan's own block, and the announcement of what the reply gave.
    const auto sent = blocks();
    const uint8_t expected_block[13] = {255, 3, 5, 11, 0, 0, 0, 0, 0xEE, 0x13, 0xD9, 0x20, 0};
    const auto parameters = std::find_if(sent.begin(), sent.end(), [](const auto& b) { return b[1] == 12; });
    ASSERT_NE(parameters, sent.end());
    EXPECT_TRUE(std::equal(expected_block, expected_block + 13, parameters->begin() + 6));
    const auto announce = std::find_if(sent.begin(), sent.end(), [](const auto& b) { return b[1] == 8; });
    ASSERT_NE(announce, sent.end());
    EXPECT_EQ(read_le32(announce->data() + 6), prescan_line_pixels * 3 * prescan_lines);

    // The job holds the reply; the colour mode ran the acquisition, the settings are back.
    EXPECT_EQ(scan_job.job_line_bytes, prescan_line_pixels);
    EXPECT_EQ(scan_job.job_line_count, prescan_lines);
    EXPECT_EQ(scan_job.job_image_width, prescan_width);
    EXPECT_EQ(scan_job.job_image_length, prescan_lines);
    EXPECT_EQ(scan_job.job_row_bytes, prescan_width * 3);
    EXPECT_EQ(watch.captions, (std::vector<std::string>{"Prescanning True Color", "Transferring True Color"}));
    expect_user_settings("after success");

    expect_nothing_left(before, heap_slack);
    EXPECT_EQ(files_in(test_temp_folder()), (std::vector<std::string>{preview_name, work_name}));

    const PreviewFacts facts = load_preview_state();
    EXPECT_EQ(preview_state, 0);
    EXPECT_EQ(facts.preview_state, 0);
    EXPECT_EQ(facts.line_width, prescan_width);
    EXPECT_EQ(facts.line_count, 699);
}

struct FailureCase {
    const char* name;
    const char* scanner;  // the simulator's settings for the prescan
    std::vector<std::string> messages;
    bool started;  // the parameters went out, and the scan is ended
    int cancel_at = -1;
};

TEST_F(Prescan, EveryFailureKeepsThePreviewAndPutsTheSettingsBack) {
    const FailureCase cases[] = {
        {"busy", "status=3", {"Scanner Busy"}, false},
        {"paper jam", "status=1", {"Document JAM on machine"}, false},
        {"machine error", "status=2", {"Machine Error"}, false},
        {"status unanswered", "no_answer=status", {"Scanner Not Ready"}, false},
        {"no geometry", "no_answer=geometry", {"Machine Error"}, true},
        {"announcement lost", "write_fail=announce", {"Machine Error"}, true},
        {"3 pixels a line", "geometry=3,700,3,700", {"No Scanning Data"}, true},
        {"no lines", "geometry=432,0,425,0", {"No Scanning Data"}, true},
        {"lines longer than a data read", "geometry=21846,2,21846,2", {"No Scanning Data"}, true},
        {"image rows longer than a row count holds", "geometry=16,2,21846,2", {"No Scanning Data"}, true},
        {"a failed data read", "read_fail=2", {"Read Data Error"}, true},
        {"the scanner stops during the data", "read_status=3;read_status_value=3", {"Scanner Busy"}, true},
        {"cancel while prescanning", "", {}, true, 2},
    };
    const std::vector<uint8_t> previous = old_preview();
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(in_folder(preview_name), previous);
        control(c.scanner);
        DeleteFileA(in_folder("record.txt").c_str());
        watch = ProgressWatch{};
        watch.cancel_at = c.cancel_at;
        const Leftovers before = leftovers();

        EXPECT_EQ(run_prescan(), 0);
        std::vector<std::string> texts;
        for (const MessageBoxRecord& box : take_message_boxes()) texts.push_back(box.text);
        EXPECT_EQ(texts, c.messages);
        EXPECT_EQ(GetCursor(), module_values.arrow_cursor);
        expect_user_settings(c.name);

        std::vector<uint8_t> preview;
        ASSERT_TRUE(read_file(in_folder(preview_name), &preview));
        EXPECT_TRUE(preview == previous) << "the previous preview is untouched";
        // Nothing holds the work file: it opens unshared.
        HANDLE work = CreateFileA(in_folder(work_name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(work, INVALID_HANDLE_VALUE) << "the work file is made first, and closed";
        if (work != INVALID_HANDLE_VALUE) CloseHandle(work);
        expect_nothing_left(before, heap_slack);
        EXPECT_EQ(files_in(test_temp_folder()), (std::vector<std::string>{preview_name, work_name}));

        const std::vector<uint8_t> codes = opcodes(blocks());
        const auto parameters = std::find(codes.begin(), codes.end(), CMD_SET_PARAMETERS);
        EXPECT_EQ(parameters != codes.end(), c.started);
        if (c.started) {
            EXPECT_NE(std::find(parameters, codes.end(), CMD_END_SCAN), codes.end()) << "the scan is ended";
        }
        control("");
    }
}

TEST_F(Prescan, WithoutATemporaryFolderNothingIsWrittenAnywhere) {
    const std::string missing = test_temp_folder() + "\\missing";
    SetEnvironmentVariableA("TMP", missing.c_str());
    SetEnvironmentVariableA("TEMP", missing.c_str());
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof current, current);
    const std::vector<std::string> current_before = files_in(current);

    EXPECT_EQ(run_prescan(), 0);
    const std::vector<MessageBoxRecord> boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Disk access (or write) error.");
    expect_user_settings("no temporary folder");
    EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(files_in(current), current_before);
    EXPECT_TRUE(files_in(test_temp_folder()).empty());
    const std::vector<uint8_t> codes = opcodes(blocks());
    EXPECT_EQ(std::count(codes.begin(), codes.end(), CMD_SET_PARAMETERS), 0);

    const PreviewFacts facts = load_preview_state();
    EXPECT_EQ(facts.preview_state, 2);
    EXPECT_EQ(preview_state, 2);
}

TEST_F(Prescan, AWorkFileThatCannotBeMadeStopsBeforeTheScanner) {
    write_file(in_folder(preview_name), old_preview());
    // A folder of the work file's name cannot be opened as a file.
    ASSERT_TRUE(CreateDirectoryA(in_folder(work_name).c_str(), nullptr));
    EXPECT_EQ(run_prescan(), 0);
    const std::vector<MessageBoxRecord> boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Disk access (or write) error.");
    expect_user_settings("no work file");
    std::vector<uint8_t> preview;
    ASSERT_TRUE(read_file(in_folder(preview_name), &preview));
    EXPECT_TRUE(preview == old_preview());
    EXPECT_TRUE(blocks().empty()) << "not even the status is asked";
    RemoveDirectoryA(in_folder(work_name).c_str());
}

TEST_F(Prescan, APreviewThatCannotBeReplacedIsKeptAndTheFailureReported) {
    write_file(in_folder(preview_name), old_preview());
    // A reader holds the preview open: it can be neither deleted nor replaced.
    HANDLE reader = CreateFileA(in_folder(preview_name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const Leftovers before = leftovers();
    EXPECT_EQ(run_prescan(), 0);
    const std::vector<MessageBoxRecord> boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Disk access (or write) error.");
    expect_nothing_left(before, heap_slack);
    CloseHandle(reader);
    expect_user_settings("preview held open");

    std::vector<uint8_t> preview, work;
    ASSERT_TRUE(read_file(in_folder(preview_name), &preview));
    EXPECT_TRUE(preview == old_preview());
    ASSERT_TRUE(read_file(in_folder(work_name), &work));
    EXPECT_EQ(work.size(), 7u + prescan_lines * prescan_width * 3) << "the work file holds the new prescan";
    EXPECT_EQ(files_in(test_temp_folder()), (std::vector<std::string>{preview_name, work_name}));
    // Once the reader has gone, the next prescan replaces it.
    EXPECT_EQ(run_prescan(), 1);
    ASSERT_TRUE(read_file(in_folder(preview_name), &preview));
    EXPECT_TRUE(preview == work);
}

struct PreviewFileCase {
    const char* name;
    std::vector<uint8_t> file;  // empty: no preview file at all
    int32_t state;
    uint16_t line_width, line_count;
};

TEST_F(Prescan, ThePreviewStateComesFromThePreviewFileHeader) {
    const PreviewFileCase cases[] = {
        {"no preview file", {}, 2, 0, 0},
        {"a short file", {3, 0, 4, 0, 0, 0x78}, 2, 0, 0},
        {"a colour preview", {7, 0, 4, 0, 0, 0x78, 0x05, 1, 2, 3}, 0, 4, 6},
        {"mode 1", {3, 0, 4, 0, 1, 0x78, 0x05}, 1, 4, 3},
        {"fewer than 3 lines", {2, 0, 4, 0, 0, 0x78, 0x05}, 2, 4, 0},
    };
    for (const PreviewFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(in_folder(preview_name).c_str());
        if (!c.file.empty()) write_file(in_folder(preview_name), c.file);
        preview_state = 99;
        const PreviewFacts facts = load_preview_state();
        EXPECT_EQ(preview_state, c.state);
        EXPECT_EQ(facts.line_width, c.line_width);
        EXPECT_EQ(facts.line_count, c.line_count);
    }
}

TEST_F(Prescan, ScanningDataOfFourPixelsAndOneLineIsEnough) {
    // w0 = 4 and w1 = 1 just pass; a reply with fewer lines than its image length gets
    // the lines delivered as the header's lines.
    struct EdgeCase {
        const char* scanner;
        uint16_t lines, pixels;
        uint32_t rows;
    };
    for (const EdgeCase& c : {EdgeCase{"geometry=4,1,4,1", 1, 4, 1}, EdgeCase{"geometry=16,3,10,5", 3, 10, 3}}) {
        SCOPED_TRACE(c.scanner);
        control(c.scanner);
        EXPECT_EQ(run_prescan(), 1);
        EXPECT_TRUE(take_message_boxes().empty());
        std::vector<uint8_t> preview;
        ASSERT_TRUE(read_file(in_folder(preview_name), &preview));
        ASSERT_EQ(preview.size(), 7u + c.rows * c.pixels * 3);
        EXPECT_EQ(le16(preview, 0), c.lines) << "never more lines than rows";
        EXPECT_EQ(le16(preview, 2), c.pixels);
        // The first pixels of the chart's top rows, sampled every 12 units.
        const ExpectedImage chart = expected_scan(0, 50, 0, 0, c.pixels * 2, c.rows * 2);
        for (uint32_t j = 0; j < c.rows; ++j)
            EXPECT_TRUE(same_row(chart, j, preview.data() + 7 + static_cast<size_t>(j) * c.pixels * 3)) << j;
        expect_user_settings(c.scanner);
    }
}

}  // namespace

// Auto mode's tables come from the prescan the preview file holds: its histograms,
// counted here from the file's bytes, give the points the tables are stretched between.
TEST_F(Prescan, AutoToneTablesMeasureThePreviewFile) {
    ASSERT_EQ(run_prescan(), 1);
    std::vector<uint8_t> preview;
    ASSERT_TRUE(read_file(in_folder(preview_name), &preview));
    const size_t rows = le16(preview, 0) / 3 * 3, pixels = le16(preview, 2);
    ToneHistograms colour{}, red_only{};
    for (size_t i = 0; i < rows * pixels; ++i) {
        const uint8_t* pixel = preview.data() + 7 + 3 * i;
        for (int c = 0; c < 3; ++c) ++colour.channel[c][pixel[c]];
        ++red_only.channel[0][pixel[0]];
    }
    struct FamilyCase {
        int32_t scan_mode;
        const ToneHistograms& counted;
    };
    for (const FamilyCase& c : {FamilyCase{0, colour}, FamilyCase{1, red_only}}) {
        SCOPED_TRACE(c.scan_mode);
        scan_settings.scan_mode = c.scan_mode;
        const int32_t family = scan_family(c.scan_mode);
        write_auto_tables(find_tone_points(c.counted), family);
        const ToneTableSet expected = adjustments.tone_tables[family];
        set_identity_tables(&adjustments.tone_tables[family]);
        preview_state = 99;
        auto_tone_tables();
        EXPECT_EQ(preview_state, 0);
        EXPECT_EQ(std::memcmp(&adjustments.tone_tables[family], &expected, sizeof expected), 0);
        EXPECT_EQ(adjustments.saturation[0], 10);
    }

    // Without the preview file: no preview, and the start values' stretch.
    DeleteFileA(in_folder(preview_name).c_str());
    scan_settings.scan_mode = 0;
    write_auto_tables(start_tone_points, family_colour);
    const ToneTableSet start = adjustments.tone_tables[family_colour];
    auto_tone_tables();
    EXPECT_EQ(preview_state, 2);
    EXPECT_EQ(std::memcmp(&adjustments.tone_tables[family_colour], &start, sizeof start), 0);
    for (int32_t range = 0; range < 7; ++range) adjustments.saturation[range] = 0;
    set_identity_tables(&adjustments.tone_tables[1]);
}

// The simulated scanner's prescan (700 lines) fills a thumbnail from top to bottom: its
// last line lands in the picture's lowest row, not a black band.
TEST_F(Prescan, ItsPictureFillsTheThumbnail) {
    ASSERT_EQ(run_prescan(), 1);
    std::vector<uint8_t> preview;
    ASSERT_TRUE(read_file(in_folder(preview_name), &preview));
    scan_settings.scan_mode = 0;
    PictureSize size;
    ASSERT_EQ(load_thumbnail({0, 0, 429, 704}, &size, 0), 1);
    ASSERT_EQ(size.width, 425);
    ASSERT_EQ(size.height, 700);
    {
        const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(thumbnail_pictures.before));
        ASSERT_NE(header, nullptr);
        const uint8_t* pixels = reinterpret_cast<const uint8_t*>(header) + header->biSize;
        const size_t row_bytes = (3 * 425 + 3) / 4 * 4;
        // One picture row a file line: bitmap row k (bottom up) is file line 699 - k, in
        // blue, green, red.
        for (size_t k = 0; k < 700; ++k) {
            const uint8_t* line = preview.data() + 7 + (699 - k) * 425 * 3;
            const uint8_t* row = pixels + k * row_bytes;
            for (size_t x = 0; x < 425; ++x)
                ASSERT_TRUE(row[3 * x] == line[3 * x + 2] && row[3 * x + 1] == line[3 * x + 1] &&
                            row[3 * x + 2] == line[3 * x])
                    << "bitmap row " << k << " column " << x;
        }
        GlobalUnlock(thumbnail_pictures.before);
    }
    free_thumbnails();
}
