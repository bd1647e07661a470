// The ring of buffers and its writer thread, white box against the simulated scanner:
// the raw work file against the bytes the simulator's sampling rule gives, the progress
// the dialog shows, Cancel through the dialog's messages, scanner faults, a temporary
// folder that cannot be written, and the handles, threads and memory every path leaves.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "acquire/messages.h"
#include "acquire/progress.h"
#include "acquire/raw_acquisition.h"
#include "acquire/scan_job.h"
#include "config/temp_folder.h"
#include "device/scanner.h"
#include "resources/resource_ids.h"
#include "sim/page.h"
#include "sim/record.h"
#include "sim/transport.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/leftovers.h"
#include "tests/wine/bench/message_boxes.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

// A scan as the test starts it at the command level: area in 1/600 inch.
struct Scan {
    int scan_mode;  // 0 colour, 1 gray, 2 photo, 5 black and white
    uint8_t resolution_code;
    uint16_t left, top, width, length;
    uint8_t level;
};

int dpi_of(uint8_t resolution_code) { return resolution_code == 0 ? 150 : resolution_code == 1 ? 300 : 600; }
uint8_t colour_code_of(int scan_mode) { return static_cast<uint8_t>(3 - scan_type_for(scan_mode)); }

uint8_t with_level(int value, int level) { return static_cast<uint8_t>(std::clamp(value + (level - 5) * 16, 0, 255)); }
int luminance(Rgb c) { return (299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000; }

const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The bytes the scanner delivers for a scan of the chart, line after line, from the
// simulator's sampling rule and data rules.
std::vector<uint8_t> delivered_bytes(const Scan& scan, const ScanGeometry& geometry) {
    Document chart;
    const int dpi = dpi_of(scan.resolution_code);
    const uint32_t pixels = geometry.line_pixels;
    const uint8_t code = colour_code_of(scan.scan_mode);
    const uint32_t line_bytes = code == 3 ? 3 * pixels : code == 2 ? pixels : (pixels + 7) / 8;
    std::vector<uint8_t> bytes(size_t{line_bytes} * geometry.line_count, 0);
    std::vector<Rgb> samples(pixels);
    for (uint32_t j = 0; j < geometry.line_count; ++j) {
        sample_line(chart, 0, scan.left, scan.top + static_cast<int32_t>(j * 600 / dpi), dpi, pixels,
                    samples.data());
        uint8_t* line = bytes.data() + size_t{j} * line_bytes;
        for (uint32_t i = 0; i < pixels; ++i) {
            const Rgb c = {with_level(samples[i].r, scan.level), with_level(samples[i].g, scan.level),
                           with_level(samples[i].b, scan.level)};
            const int y = luminance(c);
            switch (code) {
            case 3:
                line[i] = c.r;
                line[pixels + i] = c.g;
                line[2 * pixels + i] = c.b;
                break;
            case 2: line[i] = static_cast<uint8_t>(y); break;
            case 1:
                if (y < 16 * bayer[j % 4][i % 4] + 8) line[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
                break;
            default:
                if (y < 128) line[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
                break;
            }
        }
    }
    return bytes;
}

// One ring buffer left allocated is 128 KB; the heap's own bookkeeping moves by far less.
constexpr SIZE_T heap_slack = ring_buffer_bytes / 2;

void expect_nothing_left(const Leftovers& before) {
    ::expect_nothing_left(before, heap_slack);
    EXPECT_EQ(progress.dialog, nullptr);
    EXPECT_FALSE(progress.progress_shown);
}

// Watches the progress dialog's percentage: the caption and every text it shows, and
// clicks Cancel (a posted click, taken by the next update's message pump) when text
// number cancel_at appears.
struct ProgressWatch {
    std::string caption;
    std::vector<std::string> shown;
    int cancel_at = -1;
};

ProgressWatch* watching = nullptr;

LRESULT CALLBACK watch_percentage(int code, WPARAM wparam, LPARAM lparam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code == HC_ACTION && watching && call->message == WM_SETTEXT && progress.dialog &&
        GetParent(call->hwnd) == progress.dialog && GetDlgCtrlID(call->hwnd) == PROGRESS_PERCENT) {
        char caption[64] = {};
        GetWindowTextA(progress.dialog, caption, sizeof caption);
        watching->caption = caption;
        watching->shown.push_back(reinterpret_cast<const char*>(call->lParam));
        if (static_cast<int>(watching->shown.size()) - 1 == watching->cancel_at)
            PostMessageA(GetDlgItem(progress.dialog, IDCANCEL), BM_CLICK, 0, 0);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// The lines after which the acquisition shows its progress: after each buffer of
// 131072 / D lines that brings at least `step` lines since the last shown, the last
// buffer excepted.
std::vector<uint32_t> progress_points(uint32_t lines, uint32_t line_bytes, uint32_t step) {
    const uint32_t per_buffer = 131072 / line_bytes;
    std::vector<uint32_t> points;
    uint32_t last = 0;
    for (uint32_t sum = per_buffer; sum < lines; sum += per_buffer)
        if (sum - last >= step) points.push_back(last = sum);
    return points;
}

// The texts the dialog shows for those points: 0% at the start, each percentage that
// grows, 100% at the end.
std::vector<std::string> shown_texts(uint32_t lines, const std::vector<uint32_t>& points) {
    std::vector<std::string> texts = {"0%"};
    uint32_t last_pct = 0;
    for (uint32_t sum : points) {
        uint32_t pct = sum * 100 / lines;
        if (pct <= last_pct && last_pct != 0) continue;
        last_pct = pct;
        texts.push_back(std::to_string(pct) + "%");
    }
    texts.push_back("100%");
    return texts;
}

class RawAcquisition : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
        source.resource_module = module_values.own_module;
        // The working files go to a folder of their own, away from the simulator's record.
        work_folder = test_temp_folder() + "\\work";
        CreateDirectoryA(work_folder.c_str(), nullptr);
        SetEnvironmentVariableA("TMP", work_folder.c_str());
        SetEnvironmentVariableA("TEMP", work_folder.c_str());
        ASSERT_GT(find_temp_folder(), 0.0);
        use("1");
        hook = SetWindowsHookExA(WH_CALLWNDPROC, watch_percentage, nullptr, GetCurrentThreadId());
        ASSERT_NE(hook, nullptr);
        watching = &watch;
        warm_up();
    }
    void TearDown() override {
        watching = nullptr;
        UnhookWindowsHookEx(hook);
        delete_raw_file();
        scanner_close();
        sim_reset();
        SetEnvironmentVariableA("QLX7K1_SIM", nullptr);
        SetEnvironmentVariableA("TMP", test_temp_folder().c_str());
        SetEnvironmentVariableA("TEMP", test_temp_folder().c_str());
        progress_close();
        progress = ProgressState{};
        source = SourceState{};
        scan_settings = ScanSettings{};
        scan_job = ScanJob{};
    }

    std::string path(const char* name) { return test_temp_folder() + "\\" + name; }
    std::string raw_path() { return std::string(temp_folder()) + raw_file_name; }
    void use(const std::string& settings) {
        scanner_close();
        sim_reset();
        std::string value = settings + ";record=" + path("record.txt") + ";control=" + path("control.txt");
        SetEnvironmentVariableA("QLX7K1_SIM", value.c_str());
    }
    void forget_record() { DeleteFileA(path("record.txt").c_str()); }

    // The byte counts of the data reads the scanner received since the record was
    // last forgotten.
    std::vector<uint32_t> data_requests() {
        std::vector<uint32_t> counts;
        for (const auto& block : sim_recorded_blocks(path("record.txt")))
            if (block.size() > 9 && block[1] == CMD_READ_DATA) counts.push_back(read_le32(&block[6]));
        return counts;
    }
    uint64_t bytes_requested() {
        uint64_t total = 0;
        for (uint32_t count : data_requests()) total += count;
        return total;
    }

    // Starts the scan at the command level and sets the job as a prepared one would be.
    ScanGeometry start(const Scan& scan) {
        EXPECT_EQ(scanner_open(), 0);
        ScanParameters parameters;
        parameters.resolution_code = scan.resolution_code;
        parameters.colour_code = colour_code_of(scan.scan_mode);
        parameters.level = scan.level;
        parameters.paper_code = paper_code_custom;
        parameters.left = scan.left;
        parameters.top = scan.top;
        parameters.width = scan.width;
        parameters.length = scan.length;
        uint8_t block[scan_parameters_size];
        encode_scan_parameters(parameters, block);
        uint8_t reply[scan_geometry_size] = {};
        EXPECT_TRUE(scanner_set_parameters(block));
        EXPECT_TRUE(scanner_get_geometry(reply));
        const ScanGeometry geometry = parse_scan_geometry(reply);
        EXPECT_TRUE(scanner_announce_size(delivered_line_bytes(parameters.colour_code, geometry.line_pixels) *
                                          geometry.line_count));
        scan_settings.scan_mode = scan.scan_mode;
        scan_job.job_scan_mode = scan.scan_mode;
        scan_job.job_line_count = geometry.line_count;
        scan_job.job_lines_left = geometry.line_count;
        const bool one_bit = scan_family(scan.scan_mode) == 2;
        scan_job.job_line_bytes = one_bit ? (geometry.line_pixels + 7) / 8 : geometry.line_pixels;
        forget_record();
        watch = ProgressWatch{};
        return geometry;
    }

    // The raw work file read back through read_raw_file in pieces of `piece` bytes,
    // into `into` (sized beforehand), up to its end.
    void read_back(std::vector<uint8_t>* into, DWORD piece) {
        size_t done = 0;
        while (done < into->size()) {
            DWORD n = static_cast<DWORD>(std::min<size_t>(piece, into->size() - done));
            ASSERT_NE(read_raw_file(into->data() + done, n), 0) << "at " << done;
            done += n;
        }
    }

    uint64_t raw_file_size() {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(raw_path().c_str(), GetFileExInfoStandard, &data)) return ~uint64_t{0};
        return uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    }
    bool raw_file_exists() { return GetFileAttributesA(raw_path().c_str()) != INVALID_FILE_ATTRIBUTES; }

    // A small acquisition and a cancelled one first in every process, so that what the
    // system sets up once (window classes, thread bookkeeping, the mouse settings that
    // user32 reads from the registry at the first click) does not count as left behind.
    void warm_up() {
        static bool warmed = false;
        if (warmed) return;
        warmed = true;
        start({1, RESOLUTION_CODE_150, 0, 0, 600, 120, 5});
        EXPECT_EQ(acquire_raw_image(0), 1);
        delete_raw_file();
        start({1, RESOLUTION_CODE_300, 0, 0, 5100, 600, 5});
        watch.cancel_at = 0;
        EXPECT_EQ(acquire_raw_image(0), 0);
        use("1");
    }

    std::string work_folder;
    HHOOK hook = nullptr;
    ProgressWatch watch;
};

struct FamilyCase {
    const char* name;
    Scan scan;
};

// Each family, with areas that wrap the ring (more than eight buffers) and one image
// smaller than a single buffer.
const FamilyCase family_cases[] = {
    {"colour 300 dpi, 13 buffers, level 7", {0, RESOLUTION_CODE_300, 1200, 600, 1800, 1200, 7}},
    {"gray 300 dpi, whole width, 18 buffers", {1, RESOLUTION_CODE_300, 0, 2400, 5100, 1800, 5}},
    {"photo 300 dpi, odd origin", {2, RESOLUTION_CODE_300, 301, 1201, 4800, 1800, 5}},
    {"black and white 600 dpi, level 3", {5, RESOLUTION_CODE_600, 0, 0, 5100, 1200, 3}},
    {"gray 150 dpi, smaller than one buffer", {1, RESOLUTION_CODE_150, 600, 600, 600, 300, 5}},
};

TEST_F(RawAcquisition, TheRawWorkFileHoldsExactlyTheDeliveredBytesInOrder) {
    for (const FamilyCase& c : family_cases) {
        SCOPED_TRACE(c.name);
        const ScanGeometry geometry = start(c.scan);
        const std::vector<uint8_t> expected = delivered_bytes(c.scan, geometry);
        std::vector<uint8_t> got(expected.size(), 0xcd);
        const Leftovers before = leftovers();

        ASSERT_EQ(acquire_raw_image(0), 1);
        EXPECT_EQ(raw_file_size(), expected.size());
        read_back(&got, 100000);
        EXPECT_TRUE(got == expected) << "first difference at "
                                     << std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
        uint8_t beyond = 0;
        EXPECT_NE(read_raw_file(&beyond, 1), 0);  // at the end: the call succeeds, nothing comes
        EXPECT_EQ(bytes_requested(), expected.size());

        delete_raw_file();
        EXPECT_FALSE(raw_file_exists());
        EXPECT_EQ(read_raw_file(&beyond, 1), 0);
        expect_nothing_left(before);
        EXPECT_TRUE(take_message_boxes().empty());
    }
}

TEST_F(RawAcquisition, AnImageSmallerThanOneBufferIsReadInOneRequest) {
    // Gray 150 dpi, 1 x 0.5 in: 75 lines of 160 bytes, 12000 bytes in one slot.
    const ScanGeometry geometry = start({1, RESOLUTION_CODE_150, 0, 0, 600, 300, 5});
    ASSERT_EQ(geometry.line_pixels * geometry.line_count, 12000);
    ASSERT_EQ(acquire_raw_image(0), 1);
    EXPECT_EQ(data_requests(), (std::vector<uint32_t>{12000}));
    EXPECT_EQ(raw_file_size(), 12000u);
}

TEST_F(RawAcquisition, AColourLineOf15306BytesGivesEightLinesPerBuffer) {
    // The scanner delivers lines of 5104 pixels; a job of 5102 pixels a line takes the
    // stream in lines of 3 x 5102 = 15306 bytes.
    const Scan scan = {0, RESOLUTION_CODE_600, 0, 0, 5102, 21, 5};
    const ScanGeometry geometry = start(scan);
    ASSERT_EQ(geometry.line_pixels, 5104);
    scan_job.job_line_bytes = 5102;
    scan_job.job_line_count = 21;
    const std::vector<uint8_t> stream = delivered_bytes(scan, geometry);
    std::vector<uint8_t> got(21 * 15306);

    ASSERT_EQ(acquire_raw_image(0), 1);
    // Eight lines a buffer (131072 / 15306): buffers of 8, 8 and 5 lines, each read in
    // requests of at most four whole lines (65535 / 15306).
    const std::vector<uint32_t> lines = {4, 4, 4, 4, 4, 1};
    std::vector<uint32_t> expected;
    for (uint32_t n : lines) expected.push_back(n * 15306);
    EXPECT_EQ(data_requests(), expected);
    EXPECT_EQ(raw_file_size(), got.size());
    read_back(&got, static_cast<DWORD>(got.size()));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), stream.begin()));
}

struct ProgressCase {
    uint16_t lines;
    uint32_t step;
};

TEST_F(RawAcquisition, ProgressIsShownEveryTwentiethOfTheLinesAtBufferEnds) {
    // Colour 600 dpi over the whole width: lines of 15312 bytes, 8 to a buffer.
    const ProgressCase cases[] = {{19, 1}, {1000, 50}};
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.lines);
        start({0, RESOLUTION_CODE_600, 0, 0, 5100, c.lines, 5});
        ASSERT_EQ(raw_line_bytes(), 15312u);
        ASSERT_EQ(acquire_raw_image(0), 1);
        EXPECT_EQ(watch.shown, shown_texts(c.lines, progress_points(c.lines, 15312, c.step)));
        EXPECT_EQ(watch.caption, "Scanning True Color");
        delete_raw_file();
    }
}

struct TitleCase {
    int scan_mode;
    uint8_t adf_scan;
    int prescan;
    const char* caption;
};

TEST_F(RawAcquisition, TheTitleNamesTheKindOfScanAndTheMode) {
    const TitleCase cases[] = {
        {0, 0, 0, "Scanning True Color"}, {1, 0, 0, "Scanning Gray"},         {2, 0, 0, "Scanning Photo"},
        {5, 0, 0, "Scanning B/W"},        {0, 0, 1, "Prescanning True Color"}, {1, 1, 0, "ADF Scanning Gray"},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.caption);
        start({c.scan_mode, RESOLUTION_CODE_150, 0, 0, 600, 120, 5});
        scan_settings.adf_scan = c.adf_scan;
        ASSERT_EQ(acquire_raw_image(c.prescan), 1);
        EXPECT_EQ(watch.caption, c.caption);
        delete_raw_file();
    }
}

struct CancelCase {
    const char* name;
    int cancel_at;  // the text after which Cancel is clicked: 0 is the opening 0%
};

TEST_F(RawAcquisition, ACancelEndsTheAcquisitionAtTheNextUpdateAndLeavesNothing) {
    // Gray 300 dpi over the whole width: lines of 2560 bytes, 51 to a buffer, 300 lines,
    // progress after every buffer.
    const CancelCase cases[] = {{"at the first update", 0}, {"at the third update", 2}};
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        start({1, RESOLUTION_CODE_300, 0, 0, 5100, 600, 5});
        ASSERT_EQ(raw_line_bytes(), 2560u);
        watch.cancel_at = c.cancel_at;
        const Leftovers before = leftovers();

        EXPECT_EQ(acquire_raw_image(0), 0);
        // The click is taken by the update after the one that showed its text; that
        // update stops the reading.
        const std::vector<uint32_t> points = progress_points(300, 2560, 15);
        ASSERT_GT(points.size(), static_cast<size_t>(c.cancel_at));
        EXPECT_EQ(bytes_requested(), uint64_t{points[c.cancel_at]} * 2560);
        EXPECT_EQ(watch.shown.size(), static_cast<size_t>(c.cancel_at) + 1);
        EXPECT_FALSE(raw_file_exists());
        EXPECT_EQ(read_raw_file(nullptr, 0), 0);
        EXPECT_EQ(abort_state.load(), 2);  // the worker had finished
        expect_nothing_left(before);
        EXPECT_TRUE(take_message_boxes().empty());
        use("1");
    }
}

struct FaultCase {
    const char* setting;
    const char* message;  // nullptr: none
};

TEST_F(RawAcquisition, AFailedReadOrANotReadyStatusEndsTheAcquisition) {
    // Gray 300 dpi over the whole width, 900 lines: requests of 25 lines, three to a
    // buffer of 51; the 30th request falls in the tenth buffer, after the ring wrapped.
    const FaultCase cases[] = {
        {"read_fail=30", "Read Data Error"},
        {"read_status=30", nullptr},
        {"read_status=30;read_status_value=2", nullptr},
        {"unplug_read=30", "Read Data Error"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.setting);
        use(c.setting);
        start({1, RESOLUTION_CODE_300, 0, 0, 5100, 1800, 5});
        const Leftovers before = leftovers();

        EXPECT_EQ(acquire_raw_image(0), 0);
        EXPECT_EQ(data_requests().size(), 30u);  // nothing is asked after the fault
        EXPECT_FALSE(raw_file_exists());
        EXPECT_EQ(abort_state.load(), 2);
        expect_nothing_left(before);
        const auto boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(boxes[0].text, c.message);
        }
    }
}

// Ways the temporary folder cannot take the raw work file. Each returns what it holds
// open, to be closed after the acquisition, or null.
struct UnwritableCase {
    const char* name;
    HANDLE (*spoil)(const std::string& folder, const std::string& raw_path);
};

HANDLE remove_folder(const std::string& folder, const std::string&) {
    RemoveDirectoryA(folder.c_str());
    return nullptr;
}

HANDLE file_held_by_another(const std::string&, const std::string& raw_path) {
    return CreateFileA(raw_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE folder_in_the_way(const std::string&, const std::string& raw_path) {
    CreateDirectoryA(raw_path.c_str(), nullptr);
    return nullptr;
}

TEST_F(RawAcquisition, AWorkerThatCannotMakeTheFileReleasesTheReaderAfterOneLine) {
    const UnwritableCase cases[] = {
        {"the folder is gone", remove_folder},
        {"another holds a file of that name open", file_held_by_another},
        {"a folder has the name", folder_in_the_way},
    };
    for (const UnwritableCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(find_temp_folder(), 0.0);
        start({1, RESOLUTION_CODE_300, 0, 0, 5100, 600, 5});
        HANDLE held = c.spoil(work_folder, raw_path());
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const DWORD before_attributes = GetFileAttributesA(raw_path().c_str());
        const Leftovers before = leftovers();

        EXPECT_EQ(acquire_raw_image(0), 0);
        // The one line taken from the scanner before giving up.
        EXPECT_EQ(data_requests(), (std::vector<uint32_t>{2560}));
        EXPECT_EQ(GetFileAttributesA(raw_path().c_str()), before_attributes);  // what was there stays
        EXPECT_EQ(abort_state.load(), 2);
        expect_nothing_left(before);
        EXPECT_TRUE(take_message_boxes().empty());

        if (held) CloseHandle(held);
        DeleteFileA(raw_path().c_str());
        RemoveDirectoryA(raw_path().c_str());
        CreateDirectoryA(work_folder.c_str(), nullptr);
        use("1");
    }
}

TEST_F(RawAcquisition, WithoutATemporaryFolderNothingIsWrittenToTheCurrentFolder) {
    // A temporary folder that cannot be written leaves find_temp_folder without a folder.
    SetEnvironmentVariableA("TMP", (work_folder + "\\missing").c_str());
    SetEnvironmentVariableA("TEMP", (work_folder + "\\missing").c_str());
    find_temp_folder();
    ASSERT_STREQ(temp_folder(), "");
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    SetCurrentDirectoryA(work_folder.c_str());
    start({1, RESOLUTION_CODE_300, 0, 0, 5100, 600, 5});
    const Leftovers before = leftovers();

    EXPECT_EQ(acquire_raw_image(0), 0);
    EXPECT_EQ(data_requests(), (std::vector<uint32_t>{2560}));
    EXPECT_EQ(GetFileAttributesA((work_folder + "\\" + raw_file_name).c_str()), INVALID_FILE_ATTRIBUTES);
    expect_nothing_left(before);
    SetCurrentDirectoryA(current);
}

TEST_F(RawAcquisition, ANewAcquisitionReplacesARawWorkFileLeftOpen) {
    const Scan first = {1, RESOLUTION_CODE_150, 0, 0, 600, 120, 5};
    const Scan second = {0, RESOLUTION_CODE_150, 1200, 1200, 1200, 240, 5};
    start(first);
    ASSERT_EQ(acquire_raw_image(0), 1);
    const Leftovers with_first_open = leftovers();

    const ScanGeometry geometry = start(second);
    const std::vector<uint8_t> expected = delivered_bytes(second, geometry);
    std::vector<uint8_t> got(expected.size());
    ASSERT_EQ(acquire_raw_image(0), 1);
    EXPECT_EQ(raw_file_size(), expected.size());
    read_back(&got, 4096);
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(leftovers().handles, with_first_open.handles);  // one raw work file open, not two
}

TEST_F(RawAcquisition, ARawWorkFileLeftByAnEarlierSourceIsReplaced) {
    const Scan scan = {1, RESOLUTION_CODE_150, 0, 0, 600, 120, 5};
    const ScanGeometry geometry = start(scan);
    const std::vector<uint8_t> expected = delivered_bytes(scan, geometry);
    // Larger than the new image and full of other bytes, closed as a source that ended
    // without deleting it leaves it.
    {
        const std::vector<uint8_t> old(expected.size() * 3, 0x5a);
        HANDLE file = CreateFileA(raw_path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, old.data(), static_cast<DWORD>(old.size()), &written, nullptr));
        CloseHandle(file);
    }

    ASSERT_EQ(acquire_raw_image(0), 1);
    EXPECT_EQ(raw_file_size(), expected.size());
    std::vector<uint8_t> got(expected.size());
    read_back(&got, 4096);
    EXPECT_TRUE(got == expected);
    delete_raw_file();
    EXPECT_FALSE(raw_file_exists());
}

TEST_F(RawAcquisition, AJobWithoutLinesReadsNothing) {
    start({1, RESOLUTION_CODE_150, 0, 0, 600, 120, 5});
    scan_job.job_line_count = 0;
    const Leftovers before = leftovers();
    EXPECT_EQ(acquire_raw_image(0), 0);
    EXPECT_TRUE(data_requests().empty());
    EXPECT_FALSE(raw_file_exists());
    // The dialog opened and closed; an empty job counts as complete from the start.
    EXPECT_EQ(watch.shown, (std::vector<std::string>{"100%"}));
    expect_nothing_left(before);
}

}  // namespace
