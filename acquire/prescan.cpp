// The prescan: the settings it scans with are set for its duration and put back on
// every way out; the scan goes through its own parameter block and the whole-image
// acquisition in prescan mode into the work file, which then replaces the preview
// image file.
#include "acquire/prescan.h"

#include <windows.h>

#include <cstdio>

#include "acquire/image_acquisition.h"
#include "acquire/image_file.h"
#include "acquire/messages.h"
#include "acquire/scan_job.h"
#include "config/temp_folder.h"
#include "imaging/auto_tone.h"
#include "device/scanner.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

int preview_state = preview_state_none;

namespace {

constexpr uint16_t prescan_resolution = 50;
// The whole bed in 1/600 inch; the scanner names it by the Legal paper code.
constexpr uint16_t bed_width_600 = 5102;
constexpr uint16_t bed_length_600 = 8409;
constexpr uint8_t paper_code_legal = 11;
// A line of fewer pixels is no image.
constexpr uint16_t fewest_line_pixels = 4;

constexpr UINT text_not_ready = 104;      // "Scanner Not Ready"
constexpr UINT text_no_data = 113;        // "No Scanning Data"
constexpr UINT text_disk_error = 150;     // "Disk access (or write) error."
constexpr UINT text_machine_error = 206;  // "Machine Error"

// The settings the prescan overrides.
struct OverriddenSettings {
    int32_t scan_mode;
    uint16_t x_resolution, y_resolution;
    int32_t area_left, area_top, area_right, area_bottom, area_width, area_length;
};

OverriddenSettings take_overridden() {
    const ScanSettings& s = scan_settings;
    return {s.scan_mode, s.x_resolution, s.y_resolution, s.area_left, s.area_top,
            s.area_right, s.area_bottom, s.area_width, s.area_length};
}

void put_back(const OverriddenSettings& saved) {
    ScanSettings& s = scan_settings;
    s.scan_mode = saved.scan_mode;
    s.x_resolution = saved.x_resolution;
    s.y_resolution = saved.y_resolution;
    s.area_left = saved.area_left;
    s.area_top = saved.area_top;
    s.area_right = saved.area_right;
    s.area_bottom = saved.area_bottom;
    s.area_width = saved.area_width;
    s.area_length = saved.area_length;
}

void set_whole_bed() {
    ScanSettings& s = scan_settings;
    s.x_resolution = s.y_resolution = prescan_resolution;
    s.area_top = s.area_left = 0;
    s.area_right = s.area_width = s.bed_width;
    s.area_bottom = s.area_length = s.bed_length;
}

// The work file's handle, closed on every way out.
class WorkFile {
public:
    explicit WorkFile(const char* path)
        : handle(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE,
                             nullptr)) {}
    ~WorkFile() { close(); }
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    bool is_open() const { return handle != INVALID_HANDLE_VALUE; }
    void close() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    HANDLE handle;
};

// The acquisition writes through the image file's writer; the work file stands in for
// it while the prescan acquires.
class LentWriter {
public:
    explicit LentWriter(HANDLE work) : previous(image_file.writer) { image_file.writer = work; }
    ~LentWriter() { image_file.writer = previous; }
    LentWriter(const LentWriter&) = delete;
    LentWriter& operator=(const LentWriter&) = delete;

private:
    HANDLE previous;
};

int fail_with(UINT text_id) {
    SetCursor(module_values.arrow_cursor);
    show_message(GetActiveWindow(), text_id, nullptr);
    return 0;
}

// A file of the temporary folder found last; false when there is none or the path does
// not fit.
bool temp_path(const char* name, char (&path)[MAX_PATH]) {
    if (temp_folder()[0] == '\0' || name[0] == '\0') return false;
    int length = std::snprintf(path, sizeof path, "%s%s", temp_folder(), name);
    return length > 0 && static_cast<size_t>(length) < sizeof path;
}

ScanParameters prescan_parameters() {
    ScanParameters p;
    p.resolution_code = RESOLUTION_CODE_PRESCAN;
    p.colour_code = COLOUR_CODE_COLOUR;
    p.level = level_neutral;
    p.paper_code = paper_code_legal;
    p.left = 0;
    p.top = 0;
    p.width = bed_width_600;
    p.length = bed_length_600;
    p.reserved = 0;
    return p;
}

// What the scanner will deliver becomes the job: w0 pixels a line, w1 lines, an image
// of w2 by w3.
void take_reply(const ScanGeometry& reply) {
    ScanJob& job = scan_job;
    job.job_line_bytes = reply.line_pixels;
    job.job_line_count = reply.line_count;
    job.job_lines_left = reply.line_count;
    job.job_image_width = reply.image_width;
    job.job_image_length = reply.image_length;
    job.job_row_bytes = static_cast<uint16_t>(3u * reply.image_width);
    job.acquisition_busy = true;
}

// No image in the reply: too few pixels or no lines; or a raw line longer than one data
// read carries, or an image row longer than the job's 16-bit row size holds.
bool no_scanning_data(const ScanGeometry& reply) {
    return reply.line_pixels < fewest_line_pixels || reply.line_count == 0 ||
           3u * reply.line_pixels > read_data_max || 3u * reply.image_width > 0xFFFFu;
}

bool write_header(HANDLE file, const ScanGeometry& reply) {
    PreviewHeader header;
    // The header never promises rows the file does not hold.
    header.lines = reply.image_length < reply.line_count ? reply.image_length : reply.line_count;
    header.pixels_per_line = reply.image_width;
    header.mode = preview_mode_colour;
    header.covered_length = scan_settings.bed_length;
    uint8_t bytes[preview_header_bytes];
    encode_preview_header(header, bytes);
    DWORD written = 0;
    return SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
           WriteFile(file, bytes, preview_header_bytes, &written, nullptr) && written == preview_header_bytes;
}

// Steps from the work file to the acquired image. 1 when the work file holds the
// whole preview; 0 after a message (or the acquisition's own).
int acquire_into(const char* work_path) {
    WorkFile work(work_path);
    if (!work.is_open()) return fail_with(text_disk_error);

    uint8_t status = 0;
    if (!scanner_get_status(&status)) return fail_with(text_not_ready);
    if (UINT message = status_message_id(status)) return fail_with(message);

    const ScanParameters block = prescan_parameters();
    ScanGeometry reply;
    if (!scanner_start_scan(&reply, block)) {
        // Whatever of the start the scanner took is ended, as after every failed start.
        scanner_end_scan();
        return fail_with(text_machine_error);
    }
    take_reply(reply);
    if (no_scanning_data(reply)) {
        scanner_end_scan();
        return fail_with(text_no_data);
    }
    if (!write_header(work.handle, reply)) {
        scanner_end_scan();
        return fail_with(text_disk_error);
    }

    LentWriter lent(work.handle);
    // The acquisition shows its own messages.
    return acquire_image(1, preview_header_bytes) == 1 ? 1 : 0;
}

// The work file over the preview image file. It is copied beside the preview first and
// then renamed over it, so that a copy that fails (a full disk, a preview held open)
// leaves the previous preview whole.
bool replace_preview(const char* work_path, const char* preview_path, const char* staging_path) {
    if (CopyFileA(work_path, staging_path, FALSE) &&
        MoveFileExA(staging_path, preview_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileA(staging_path);
    return false;
}

}  // namespace

int run_prescan() {
    const OverriddenSettings saved = take_overridden();
    scan_settings.scan_mode = 0;
    SetCursor(module_values.wait_cursor);
    set_whole_bed();

    // Without a temporary folder there is nowhere to put the work file: nothing is
    // written elsewhere instead.
    find_temp_folder();
    char work_path[MAX_PATH], preview_path[MAX_PATH], staging_path[MAX_PATH];
    char staging_name[MAX_PATH];
    std::snprintf(staging_name, sizeof staging_name, "~%s", scanner_preview_file_name());
    bool placed = temp_path(prescan_work_file_name, work_path) &&
                  temp_path(scanner_preview_file_name(), preview_path) && temp_path(staging_name, staging_path);

    int result = placed ? acquire_into(work_path) : fail_with(text_disk_error);

    SetCursor(module_values.arrow_cursor);
    put_back(saved);
    scan_job.acquisition_busy = false;
    if (result == 1 && !replace_preview(work_path, preview_path, staging_path)) result = fail_with(text_disk_error);
    return result;
}

PreviewFacts load_preview_state() {
    PreviewFacts facts;
    find_temp_folder();
    char path[MAX_PATH];
    if (temp_path(scanner_preview_file_name(), path)) {
        HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            uint8_t header[preview_header_bytes];
            DWORD read = 0;
            if (!ReadFile(file, header, preview_header_bytes, &read, nullptr)) read = 0;
            CloseHandle(file);
            facts = preview_facts(header, read);
        }
    }
    preview_state = facts.preview_state;
    return facts;
}

void auto_tone_tables() {
    find_temp_folder();
    char path[MAX_PATH];
    const bool found = temp_path(scanner_preview_file_name(), path);
    preview_state = auto_tone_tables_from(found ? path : nullptr, scan_family(scan_settings.scan_mode));
}
