// The whole-image acquisition, white box against the simulated scanner: the image file
// a scan leaves must be the chart as the simulator samples it (computed independently by
// the bench), turned, sharpened, toned, hue-adjusted and cropped as set up; every way out
// (cancel, a scanner fault, a full disk, a folder that cannot be written) leaves no file,
// handle, thread or block behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "acquire/image_acquisition.h"
#include "acquire/image_file.h"
#include "acquire/messages.h"
#include "acquire/progress.h"
#include "acquire/raw_acquisition.h"
#include "acquire/scan_job.h"
#include "config/temp_folder.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "resources/resource_ids.h"
#include "sim/record.h"
#include "sim/transport.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/expected_image.h"
#include "tests/wine/bench/leftovers.h"
#include "tests/wine/bench/message_boxes.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

struct Area {
    int left, top, width, length;  // 1/100 inch
};

// The work buffer less its 128 KB reserve: a processing strip holds this many bytes'
// worth of whole raw lines.
constexpr uint32_t strip_bytes = 0x100000 - 0x20000;
// A leaked work buffer is 1 MB, a leaked filter buffer 64 KB; the heap's own bookkeeping
// moves by far less.
constexpr SIZE_T heap_slack = 0x8000;

// Watches the processing's progress dialog ("Transferring ..."): every percentage it
// shows, and a posted click on Cancel when text number cancel_at appears, which the
// next update's message pump takes.
struct TransferWatch {
    std::vector<std::string> shown;
    int cancel_at = -1;
};

TransferWatch* watching = nullptr;

LRESULT CALLBACK watch_transfer(int code, WPARAM wparam, LPARAM lparam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code == HC_ACTION && watching && call->message == WM_SETTEXT && progress.dialog &&
        GetParent(call->hwnd) == progress.dialog && GetDlgCtrlID(call->hwnd) == PROGRESS_PERCENT) {
        char caption[64] = {};
        GetWindowTextA(progress.dialog, caption, sizeof caption);
        if (std::string(caption).rfind("Transferring", 0) == 0) {
            watching->shown.push_back(reinterpret_cast<const char*>(call->lParam));
            if (static_cast<int>(watching->shown.size()) - 1 == watching->cancel_at)
                PostMessageA(GetDlgItem(progress.dialog, IDCANCEL), BM_CLICK, 0, 0);
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// The working files a scan may leave in a folder: image files and the raw work file.
std::vector<std::string> working_files(const std::string& folder) {
    std::vector<std::string> names;
    for (const char* pattern : {"MAV*", raw_file_name}) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        do names.push_back(found.cFileName);
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return names;
}

// The image cut to its first `width` pixels.
ExpectedImage cropped(const ExpectedImage& image, uint32_t width) {
    ExpectedImage out = image;
    out.width = width;
    out.row_bytes = image.bits / 8 * width;
    out.rows.resize(static_cast<size_t>(out.row_bytes) * out.length);
    for (uint32_t j = 0; j < image.length; ++j)
        std::copy_n(image.row(j), out.row_bytes, out.rows.begin() + static_cast<std::ptrdiff_t>(j) * out.row_bytes);
    return out;
}

// The whole delivered lines of a colour or gray scan, surplus pixels included: the
// surplus samples on as the image's pixels do, so a wider area from the same origin
// gives them.
ExpectedImage delivered_scan(int mode, int dpi, Area area) {
    const uint32_t width = static_cast<uint32_t>(area.width * dpi / 100);
    const uint32_t line_pixels = (width + 15) / 16 * 16;
    const int wide = static_cast<int>((line_pixels * 100 + dpi - 1) / dpi);
    return cropped(expected_scan(mode, dpi, area.left, area.top, wide, area.length), line_pixels);
}

// Tables that tell the channels apart and do not commute with the filters before or
// after them: red inverted, green squared, blue halved and lifted; gray squared.
void set_distinct_tone_tables() {
    for (int v = 0; v < 256; ++v) {
        adjustments.tone_tables[0].table[0][v] = static_cast<uint8_t>(255 - v);
        adjustments.tone_tables[0].table[1][v] = static_cast<uint8_t>(v * v / 255);
        adjustments.tone_tables[0].table[2][v] = static_cast<uint8_t>(64 + v / 2);
        adjustments.tone_tables[1].table[0][v] = static_cast<uint8_t>(v * v / 255);
    }
}

void apply_tone_tables(ExpectedImage* image) {
    for (size_t k = 0; k < image->rows.size(); ++k)
        image->rows[k] = image->bits == 24 ? adjustments.tone_tables[0].table[k % 3][image->rows[k]]
                                           : adjustments.tone_tables[1].table[0][image->rows[k]];
}

// Plain reference of hue, saturation and lightness on one red-green-blue pixel: hue
// 0..359, saturation and lightness 0..200 (100 leaves them).
void adjust_pixel(uint8_t* pixel, int hue, int saturation, int lightness) {
    int r = pixel[0], g = pixel[1], b = pixel[2];
    if (!(r == g && g == b)) {
        int high = 0, low = 0, h = 0;
        if (r < g && g < b) high = b, low = r, h = 179 + (b - g) * 60 / (b - r);
        else if (r < g && r < b) high = g, low = r, h = 119 + (b - r) * 60 / (g - r);
        else if (r < g) high = g, low = b, h = 59 + (g - r) * 60 / (g - b);
        else if (g < b && r < b) high = b, low = g, h = 239 + (r - g) * 60 / (b - g);
        else if (g < b) high = r, low = g, h = 299 + (r - b) * 60 / (r - g);
        else high = r, low = b, h = (g - b) * 60 / (r - b);
        const int middle = r + g + b - high - low;
        h += hue;
        if (h >= 360) h -= 360;
        if (saturation >= 100) {
            const int room = std::min(255 - high, low);
            const int a = std::min((high - low) * (saturation - 100) / 150, room);
            high += a;
            low -= a;
        } else {
            const int mean = (high + middle + low) / 3;
            high -= (high - mean) * (100 - saturation) / 100;
            low += (mean - low) * (100 - saturation) / 100;
        }
        const int d = high - low;
        if (h <= 60) r = high, g = low + d * h / 60, b = low;
        else if (h <= 120) r = high - d * (h - 60) / 60, g = high, b = low;
        else if (h <= 180) r = low, g = high, b = low + d * (h - 120) / 60;
        else if (h <= 240) r = low, g = high - d * (h - 180) / 60, b = high;
        else if (h <= 300) r = low + d * (h - 240) / 60, g = low, b = high;
        else r = high, g = low, b = high - d * (h - 300) / 60;
    }
    for (int* v : {&r, &g, &b}) {
        if (lightness < 100) *v -= *v * (100 - lightness) / 100;
        if (lightness > 100) *v += (255 - *v) * (lightness - 100) / 100;
    }
    pixel[0] = static_cast<uint8_t>(r);
    pixel[1] = static_cast<uint8_t>(g);
    pixel[2] = static_cast<uint8_t>(b);
}

// A folder that scripts/small-disks.sh mounts for this test (as root): "full", a small
// tmpfs, or "readonly", a tmpfs mounted read-only. Empty when the test was started
// without them.
std::string small_disk(const char* name) {
    char value[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA("QLX7K1_SMALL_DISKS", value, sizeof value);
    if (length == 0 || length >= sizeof value) return "";
    std::string folder = std::string(value) + "\\" + name;
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return folder;
}

// A file that takes the free space of a small disk down to `left` bytes while it lives.
class Filler {
public:
    Filler(const std::string& folder, uint64_t left) : path(folder + "\\filler.bin") {
        ULARGE_INTEGER free_bytes{};
        if (!GetDiskFreeSpaceExA((folder + "\\").c_str(), &free_bytes, nullptr, nullptr)) return;
        if (free_bytes.QuadPart < left) return;
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        std::vector<uint8_t> block(0x10000, 0x5a);
        uint64_t to_fill = free_bytes.QuadPart - left;
        ok = true;
        while (to_fill > 0 && ok) {
            DWORD piece = static_cast<DWORD>(std::min<uint64_t>(block.size(), to_fill)), written = 0;
            ok = WriteFile(file, block.data(), piece, &written, nullptr) && written == piece;
            to_fill -= piece;
        }
        CloseHandle(file);
    }
    ~Filler() { DeleteFileA(path.c_str()); }
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;
    bool ok = false;

private:
    std::string path;
};

class ImageAcquisition : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
        source.resource_module = module_values.own_module;
        sim_reset();
        SetEnvironmentVariableA("QLX7K1_SIM", "1");
        for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
        hook = SetWindowsHookExA(WH_CALLWNDPROC, watch_transfer, nullptr, GetCurrentThreadId());
        ASSERT_NE(hook, nullptr);
        watching = &watch;
        warm_up();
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
        for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
        for (int k = 0; k < 7; ++k) adjustments.hue[k] = adjustments.saturation[k] = adjustments.lightness[k] = 0;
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

    // What the process holds and what lies in the temporary folder before a path begins.
    void take_counts() {
        before = leftovers();
        char folder[MAX_PATH] = {};
        GetTempPathA(sizeof folder, folder);
        work_folder = folder;
        if (!work_folder.empty() && work_folder.back() == '\\') work_folder.pop_back();
        files_before = working_files(work_folder);
    }

    // Prepares the job (the counts are taken then) and scans; the image file's rows, or an
    // empty vector.
    std::vector<uint8_t> scan(uint16_t* result) {
        EXPECT_EQ(prepare_scan_job(), 1);
        take_counts();
        *result = scan_to_image_file();
        std::vector<uint8_t> rows;
        if (*result != 0) return rows;
        rows.resize(static_cast<size_t>(scan_job.job_row_bytes) * scan_job.job_image_length);
        DWORD read = 0;
        ReadFile(image_file.reader, rows.data(), static_cast<DWORD>(rows.size()), &read, nullptr);
        EXPECT_EQ(read, rows.size());
        return rows;
    }

    // Prepares the job, creates the image file and starts the scan, as the callers of
    // acquire_image do.
    void start_scan() {
        ASSERT_EQ(prepare_scan_job(), 1);
        take_counts();
        ASSERT_TRUE(create_image_file());
        fill_scan_parameters();
        ScanGeometry started{};
        ASSERT_EQ(scanner_start_scan(&started, scan_parameters), 1);
    }

    void expect_image(const ExpectedImage& expected, const std::vector<uint8_t>& rows, const std::string& what) {
        ASSERT_EQ(scan_job.job_image_width, expected.width) << what;
        ASSERT_EQ(scan_job.job_image_length, expected.length) << what;
        ASSERT_GE(scan_job.job_row_bytes, expected.row_bytes) << what;
        for (uint32_t j = 0; j < expected.length; ++j)
            ASSERT_TRUE(same_row(expected, j, rows.data() + static_cast<size_t>(j) * scan_job.job_row_bytes))
                << what << ": row " << j;
    }

    // Once the path has ended and its image file is discarded: nothing of it is left, in
    // the process or in the temporary folder.
    void expect_clean() {
        expect_nothing_left(before, heap_slack);
        EXPECT_EQ(progress.nesting, 0);
        EXPECT_EQ(progress.dialog, nullptr);
        EXPECT_FALSE(image_file.image_file_ready);
        EXPECT_EQ(working_files(work_folder), files_before) << "in " << work_folder;
    }

    // A small scan, a cancelled one and a message box first in every process, so that
    // what the system sets up once (window classes, the first dialogs, the first click,
    // the first box) does not count as left behind.
    void warm_up() {
        static bool warmed = false;
        if (warmed) return;
        warmed = true;
        uint16_t result = 9;
        set_up(1, 150, {100, 100, 100, 50});
        scan(&result);
        discard_image_file();
        set_up(1, 600, {0, 0, 850, 100});
        watch = TransferWatch{};
        watch.cancel_at = 0;
        scan(&result);
        discard_image_file();
        watch = TransferWatch{};
        scan_settings = ScanSettings{};
        show_message(nullptr, 150, nullptr);  // the first message box of the process
        take_message_boxes();
    }

    HHOOK hook = nullptr;
    TransferWatch watch;
    Leftovers before;
    std::string work_folder;
    std::vector<std::string> files_before;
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
        expect_image(expected_scan(c.mode, c.dpi, area.left, area.top, area.width, area.length), rows, what);
        discard_image_file();
        expect_clean();
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST_F(ImageAcquisition, ToneTablesApplyPerChannelAndFamily) {
    const Area area{300, 300, 50, 40};
    set_distinct_tone_tables();
    for (int mode : {0, 1}) {
        set_up(mode, 300, area);
        uint16_t result = 9;
        std::vector<uint8_t> rows = scan(&result);
        ASSERT_EQ(result, 0);
        ExpectedImage expected = expected_scan(mode, 300, area.left, area.top, area.width, area.length);
        apply_tone_tables(&expected);
        expect_image(expected, rows, mode == 0 ? "colour" : "gray");
        discard_image_file();
        expect_clean();
    }
}

struct HueCase {
    const char* name;
    int32_t hue, saturation, lightness;  // the Master entry
};

TEST_F(ImageAcquisition, TheMasterHueSaturationAndLightnessFollowTheToneTables) {
    // The gray ramps and every colour patch of the chart, at 150 dpi.
    const Area area{0, 150, 850, 450};
    const HueCase cases[] = {
        {"Master at zero: the colour ranges are not applied", 0, 0, 0},
        {"hue, saturation and lightness", -60, 30, -10},
        {"hue alone", 120, 0, 0},
        {"saturation alone, down", 0, -70, 0},
        {"lightness alone, up", 0, 0, 35},
    };
    set_distinct_tone_tables();
    for (int k = 1; k < 7; ++k) {
        adjustments.hue[k] = 90;
        adjustments.saturation[k] = -50;
        adjustments.lightness[k] = 40;
    }
    for (const HueCase& c : cases) {
        SCOPED_TRACE(c.name);
        adjustments.hue[0] = c.hue;
        adjustments.saturation[0] = c.saturation;
        adjustments.lightness[0] = c.lightness;
        set_up(0, 150, area);
        uint16_t result = 9;
        std::vector<uint8_t> rows = scan(&result);
        ASSERT_EQ(result, 0);
        ExpectedImage expected = expected_scan(0, 150, area.left, area.top, area.width, area.length);
        apply_tone_tables(&expected);
        if (c.hue != 0 || c.saturation != 0 || c.lightness != 0)
            for (size_t k = 0; k < expected.rows.size(); k += 3)
                adjust_pixel(&expected.rows[k], (c.hue + 360) % 360, c.saturation + 100, c.lightness + 100);
        expect_image(expected, rows, c.name);
        discard_image_file();
        expect_clean();
    }
}

struct SharpenCase {
    const char* name;
    int mode;
    int dpi;
    Area area;
    int rotation;
    int32_t level;
};

// The expectation runs a plain filter over the expected image strip by strip, as the
// acquisition's strips fall: the strip boundaries show in the result (a strip's last row
// is its own row below), so this pins the strip size, the context carried from strip to
// strip, the width handed over (surplus pixels included), and the order before the tone
// tables, not only that some filter ran.
TEST_F(ImageAcquisition, SharpeningFiltersEachStripBeforeTheToneTables) {
    const SharpenCase cases[] = {
        // 789 lines of 1248 bytes: strips of 735 and 54 lines, chunks of 52 rows, so the
        // last strip ends in a chunk of two; its last row crosses colour patches.
        {"colour, strongest", 0, 300, {101, 154, 137, 263}, 0, 3},
        // 1200 lines of 832 bytes: strips of 1102 and 98.
        {"gray, blur", 1, 600, {50, 600, 137, 200}, 0, -2},
        // Turned left: 2550 rows of 300 pixels, 900 bytes: strips of 1019, 1019 and 512.
        {"colour turned left, strong", 0, 300, {0, 600, 850, 100}, 2, 2},
        {"gray turned right, mild", 1, 300, {100, 600, 300, 60}, 1, 1},
        {"gray, soften", 1, 300, {101, 900, 137, 200}, 0, -1},
    };
    set_distinct_tone_tables();
    for (const SharpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_up(c.mode, c.dpi, c.area, c.rotation);
        scan_settings.sharpness = c.level;
        uint16_t result = 9;
        std::vector<uint8_t> rows = scan(&result);
        ASSERT_EQ(result, 0);
        // The filter sees whole delivered lines; the turned image's rows have no surplus.
        ExpectedImage image =
            c.rotation ? turned(expected_scan(c.mode, c.dpi, c.area.left, c.area.top, c.area.width, c.area.length),
                                c.rotation)
                       : delivered_scan(c.mode, c.dpi, c.area);
        const uint32_t line_bytes = image.row_bytes;
        sharpen_reference(&image, strip_bytes / line_bytes, 65535 / line_bytes, c.level);
        apply_tone_tables(&image);
        const uint32_t width = c.rotation ? image.width : static_cast<uint32_t>(c.area.width * c.dpi / 100);
        expect_image(cropped(image, width), rows, c.name);
        discard_image_file();
        expect_clean();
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
        expect_image(turned(upright, c.rotation), rows, what);
        discard_image_file();
        expect_clean();
    }
}

TEST_F(ImageAcquisition, AnEmptyJobOpensAndClosesTheProgressAndWritesNothing) {
    set_up(1, 300, {100, 100, 50, 50});
    start_scan();
    scan_job.job_lines_left = 0;
    scan_job.job_line_count = 0;
    EXPECT_EQ(acquire_image(0, 0), 1);
    EXPECT_EQ(progress.nesting, 0);
    EXPECT_FALSE(progress.progress_shown);
    EXPECT_EQ(GetFileSize(image_file.writer, nullptr), 0u);
    EXPECT_EQ(watch.shown, (std::vector<std::string>{"0%", "100%"}));
    take_message_boxes();
    discard_image_file();
    expect_clean();
}

TEST_F(ImageAcquisition, PrescanModeOnlyInterleavesFromItsDataOffset) {
    set_up(0, 150, {100, 100, 60, 20});
    for (auto& table : adjustments.tone_tables[0].table)
        for (int v = 0; v < 256; ++v) table[v] = 0;  // would blacken a scan
    adjustments.hue[0] = 100;
    scan_settings.sharpness = 3;
    start_scan();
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
    discard_image_file();
    expect_clean();
}

struct CancelCase {
    const char* name;
    bool whole_path;  // through scan_to_image_file, else acquire_image on a started scan
    int cancel_at;    // the text after which Cancel is clicked: 0 is the opening 0%
    int result;
};

TEST_F(ImageAcquisition, ACancelAtAProgressUpdateStopsTheProcessingAndLeavesNothing) {
    // Gray 600 dpi over the whole width: 2400 lines of 5104 bytes, strips of 179 lines
    // (7% each), so every strip brings an update.
    const CancelCase cases[] = {
        {"acquire_image, at the first update", false, 0, 2},
        {"acquire_image, at the third update", false, 2, 2},
        {"scan_to_image_file, at the first update", true, 0, TWRC_CANCEL},
        {"scan_to_image_file, at the third update", true, 2, TWRC_CANCEL},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_up(1, 600, {0, 0, 850, 400});
        watch = TransferWatch{};
        watch.cancel_at = c.cancel_at;
        if (c.whole_path) {
            uint16_t result = 9;
            scan(&result);
            EXPECT_EQ(result, c.result);
        } else {
            start_scan();
            EXPECT_EQ(acquire_image(0, 0), c.result);
            // The click is taken by the update after the one that showed its text, which
            // follows the write of one more strip.
            const uint32_t strip_lines = strip_bytes / 5104;
            EXPECT_EQ(GetFileSize(image_file.writer, nullptr), (c.cancel_at + 1u) * strip_lines * 5100);
        }
        EXPECT_EQ(watch.shown.size(), static_cast<size_t>(c.cancel_at) + 1);
        discard_image_file();
        expect_clean();
        EXPECT_TRUE(take_message_boxes().empty());
    }
}

TEST_F(ImageAcquisition, AScannerThatStopsDuringTheDataLeavesNoImageFile) {
    // Large enough for several data reads.
    set_up(1, 600, {0, 0, 850, 400});
    ASSERT_EQ(prepare_scan_job(), 1);
    std::string control = test_temp_folder() + "\\control.txt";
    std::string value = "1;control=" + control;
    SetEnvironmentVariableA("QLX7K1_SIM", value.c_str());
    // From the second data read on the status byte says busy: the scan fails with the
    // scanner's message.
    const char setting[] = "read_status=2;read_status_value=3";
    HANDLE file = CreateFileA(control.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, setting, sizeof setting - 1, &written, nullptr);
    CloseHandle(file);
    take_counts();
    EXPECT_EQ(scan_to_image_file(), TWRC_FAILURE);
    const std::vector<MessageBoxRecord> boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Scanner Busy");
    expect_clean();
}

TEST_F(ImageAcquisition, AFullDiskStopsTheImageFileWithOneMessage) {
    const std::string folder = small_disk("full");
    ULARGE_INTEGER total{};
    ASSERT_TRUE(!folder.empty() && GetDiskFreeSpaceExA((folder + "\\").c_str(), nullptr, &total, nullptr))
        << "no small disk: QLX7K1_SMALL_DISKS names the folders that scripts/small-disks.sh mounts";
    ASSERT_LE(total.QuadPart, 64u << 20) << folder << " is not a size-limited disk (mounting it needs root)";
    SetEnvironmentVariableA("TMP", folder.c_str());
    SetEnvironmentVariableA("TEMP", folder.c_str());
    // Gray 300 dpi over the whole width, 4 in: 1200 lines of 2560 bytes in the raw work
    // file, rows of 2550 bytes in the image file, written in strips of 358 lines.
    set_up(1, 300, {0, 100, 850, 400});
    const uint64_t raw_bytes = 2560 * 1200, image_bytes = 2550 * 1200;
    scan_settings.image_size_kb = image_bytes / 1024.0;
    // The raw work file fits, and half the image after it.
    Filler filler(folder, raw_bytes + image_bytes / 2);
    ASSERT_TRUE(filler.ok);
    uint16_t result = 9;
    scan(&result);
    EXPECT_EQ(result, TWRC_CANCEL);
    const std::vector<MessageBoxRecord> boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Disk access (or write) error.");
    expect_clean();
}

TEST_F(ImageAcquisition, AnImageFileThatCannotBeMadeEndsBeforeTheScanStarts) {
    const std::string folder = small_disk("readonly");
    ASSERT_FALSE(folder.empty()) << "no read-only folder: QLX7K1_SMALL_DISKS names the folders that "
                                    "scripts/small-disks.sh mounts";
    // Only a read-only file system stops a test that runs as root.
    HANDLE probe = CreateFileA((folder + "\\probe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        DeleteFileA((folder + "\\probe").c_str());
    }
    ASSERT_EQ(probe, INVALID_HANDLE_VALUE) << folder << " can be written: it must be mounted read-only (as root)";
    const std::string record = test_temp_folder() + "\\record.txt";
    SetEnvironmentVariableA("QLX7K1_SIM", ("1;record=" + record).c_str());
    SetEnvironmentVariableA("TMP", folder.c_str());
    SetEnvironmentVariableA("TEMP", folder.c_str());
    set_up(1, 300, {100, 100, 200, 200});
    uint16_t result = 9;
    scan(&result);
    EXPECT_EQ(result, TWRC_FAILURE);
    for (const auto& block : sim_recorded_blocks(record))
        EXPECT_NE(block.size() > 1 ? block[1] : 0, CMD_ANNOUNCE_SIZE) << "the scan was started";
    expect_clean();
    EXPECT_TRUE(take_message_boxes().empty());
}

}  // namespace
