// The ring of eight buffers between the scanner and the raw work file. The calling
// thread reads the scanner, which must be read without pause; the worker writes each
// filled buffer to the file, in order, with one sequential write. Each slot's free and
// filled events hand its buffer back and forth, so no lock is needed; abort_state
// carries the stop.
#include "acquire/raw_acquisition.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "acquire/progress.h"
#include "acquire/scan_job.h"
#include "config/temp_folder.h"
#include "device/scanner.h"
#include "imaging/locked_block.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

std::atomic<int32_t> abort_state{0};

namespace {

constexpr int32_t running = 0;
constexpr int32_t stop_asked = 1;
constexpr int32_t worker_finished = 2;
constexpr DWORD stop_poll_ms = 500;

constexpr uint32_t progress_steps = 20;
constexpr int title_chars = 30;
constexpr int mode_name_chars = 20;

// Texts.
constexpr UINT text_scanning = 91;        // "Scanning "
constexpr UINT text_prescanning = 92;     // "Prescanning "
constexpr UINT text_adf_scanning = 115;   // "ADF Scanning"
constexpr UINT text_press_esc = 130;      // " Press ESC to Abort"
constexpr UINT text_first_mode = 311;     // "True Color", "Gray", "Photo"
constexpr UINT text_black_white = 314;    // "B/W"
constexpr int32_t scan_mode_black_white = 5;

struct Slot {
    uint8_t* buffer = nullptr;
    HANDLE free_event = nullptr;
    HANDLE filled_event = nullptr;
    uint32_t line_count = 0;
};

Slot slots[ring_slots];

// Set by the calling thread before the worker starts, only read while it runs.
uint32_t ring_lines = 0;       // lines of the job
uint32_t ring_line_bytes = 0;  // bytes of one raw line

// The raw work file lives from the worker's start until delete_raw_file.
HANDLE raw_file = nullptr;
char raw_file_path[MAX_PATH] = {};
// Set by the worker when a write did not take all of a buffer: the file misses lines.
bool raw_write_failed = false;

HMODULE text_module() {
    return source.resource_module ? source.resource_module : module_values.own_module;
}

// "Scanning ", "Prescanning " or "ADF Scanning", then the mode name.
void make_title(int prescan, char (&title)[title_chars + 1]) {
    const UINT prefix = scan_settings.adf_scan == 1 ? text_adf_scanning : prescan ? text_prescanning : text_scanning;
    if (LoadStringA(text_module(), prefix, title, sizeof title) <= 0) title[0] = '\0';
    const int32_t mode = scan_job.job_scan_mode;
    const UINT mode_id = mode == scan_mode_black_white ? text_black_white
                                                       : text_first_mode + static_cast<UINT>(scan_family(mode));
    char mode_name[mode_name_chars + 1];
    if (LoadStringA(text_module(), mode_id, mode_name, sizeof mode_name) <= 0) mode_name[0] = '\0';
    // "ADF Scanning" has no blank of its own before the mode name.
    size_t length = std::strlen(title);
    if (length > 0 && title[length - 1] != ' ' && mode_name[0] != '\0' && length < title_chars) {
        title[length] = ' ';
        title[length + 1] = '\0';
    }
    std::strncat(title, mode_name, title_chars - std::strlen(title));
}

void release_slots() {
    for (Slot& slot : slots) {
        release_locked_block(slot.buffer);
        if (slot.free_event) CloseHandle(slot.free_event);
        if (slot.filled_event) CloseHandle(slot.filled_event);
        slot = Slot{};
    }
}

// Zero-filled locked buffers and auto-reset events created non-signalled; false when
// any of them could not be had (what was made is released).
bool create_slots() {
    bool complete = true;
    for (Slot& slot : slots) {
        slot.buffer = static_cast<uint8_t*>(allocate_locked_block(ring_buffer_bytes));
        slot.free_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        slot.filled_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        slot.line_count = 0;
        if (!slot.buffer || !slot.free_event || !slot.filled_event) {
            complete = false;
            break;
        }
    }
    if (!complete) release_slots();
    return complete;
}

// The worker's file: created afresh and sized for the whole image at once, as a mapping
// of it would be, so that a disk without room for it refuses it before any line is read.
// The buffers are then written sequentially: a temporary file that is read back at once
// needs neither a mapping nor a flush, and a write moves a buffer at the speed of a copy.
// A new file is made rather than an old one emptied: some file systems write a file that
// was emptied on opening to the disk when it is closed (their guard for files replaced
// in place), and deleting it then costs as much again. Only a file left by a source that
// ended without deleting it is still emptied.
bool prepare_raw_file() {
    const uint64_t size = uint64_t{ring_lines} * ring_line_bytes;
    // Without a temporary folder the name would land in the current folder.
    if (raw_file_path[0] == '\0' || size > SIZE_MAX) return false;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (DWORD disposition : {CREATE_NEW, CREATE_ALWAYS}) {
        file = CreateFileA(raw_file_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    raw_file = file;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    LARGE_INTEGER start{};
    return SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file) &&
           SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
}

// The worker: writes the filled slots in ring order to their place in the file until
// every line is there or a wake finds the stop asked. The slot whose filled signal
// carried the stop is not written. After a failed write it writes no more but still
// hands every slot back, so the reading goes on to its end, which then finds the file
// incomplete.
DWORD WINAPI raw_writer_thread(LPVOID) {
    if (!prepare_raw_file()) {
        // The reader waits for slot 0 and finds the stop there.
        abort_state = stop_asked;
        SetEvent(slots[0].free_event);
        return 0;
    }
    for (Slot& slot : slots) SetEvent(slot.free_event);
    uint64_t copied = 0;
    for (int i = 0;; i = (i + 1) % ring_slots) {
        Slot& slot = slots[i];
        WaitForSingleObject(slot.filled_event, INFINITE);
        if (abort_state == stop_asked) break;
        const DWORD bytes = slot.line_count * ring_line_bytes;
        DWORD written = 0;
        if (!raw_write_failed &&
            (!WriteFile(raw_file, slot.buffer, bytes, &written, nullptr) || written != bytes))
            raw_write_failed = true;
        copied += slot.line_count;
        if (copied >= ring_lines) break;
        SetEvent(slot.free_event);
    }
    abort_state = worker_finished;
    return 0;
}

HANDLE worker_thread = nullptr;

// The stop state is polled every 500 ms; a worker that ends sooner ends the wait.
void wait_for_worker() {
    while (abort_state != worker_finished) WaitForSingleObject(worker_thread, stop_poll_ms);
}

// Hands the worker a stop with the filled signal of the reader's current slot and
// waits until it has finished.
void stop_worker(Slot& slot) {
    abort_state = stop_asked;
    SetEvent(slot.filled_event);
    wait_for_worker();
}

// The reading side: fills the slots in ring order, as many whole lines each as fit,
// and shows the progress every `step` lines. Returns the lines read into the ring
// when all arrived, or 0 after a stop.
uint32_t read_through_ring(uint32_t lines, uint32_t per_buffer, uint32_t step) {
    uint32_t sum = 0;
    uint32_t last = 0;
    for (int i = 0;; i = (i + 1) % ring_slots) {
        Slot& slot = slots[i];
        WaitForSingleObject(slot.free_event, INFINITE);
        if (abort_state == stop_asked) {
            // The worker could not prepare the file. One line is taken from the scanner
            // all the same.
            scanner_read_lines(slot.buffer, 1);
            abort_state = worker_finished;
            return 0;
        }
        const uint32_t n = std::min(lines - sum, per_buffer);
        slot.line_count = n;
        if (scanner_read_lines(slot.buffer, n) == 0) {
            stop_worker(slot);
            return 0;
        }
        sum += n;
        if (sum >= lines) {
            SetEvent(slot.filled_event);
            wait_for_worker();
            return sum;
        }
        if (sum - last >= step) {
            last = sum;
            if (progress_update(lines, sum)) {
                stop_worker(slot);
                return 0;
            }
        }
        SetEvent(slot.filled_event);
    }
}

}  // namespace

int acquire_raw_image(int prescan) {
    const uint32_t lines = scan_job.job_line_count;
    const uint32_t line_bytes = raw_line_bytes();
    const uint32_t step = std::max(lines / progress_steps, 1u);

    char title[title_chars + 1];
    make_title(prescan, title);
    progress_open(text_press_esc, 1, title);
    progress_update(lines, 0);

    // A raw work file that its reader left open would keep the new one from being made.
    delete_raw_file();
    if (temp_folder()[0] != '\0')
        std::snprintf(raw_file_path, sizeof raw_file_path, "%s%s", temp_folder(), raw_file_name);
    else
        raw_file_path[0] = '\0';

    // An empty job, or lines longer than a buffer, leave nothing to read.
    const uint32_t per_buffer = line_bytes ? ring_buffer_bytes / line_bytes : 0;
    uint32_t read = 0;
    raw_write_failed = false;
    if (lines > 0 && per_buffer > 0 && create_slots()) {
        ring_lines = lines;
        ring_line_bytes = line_bytes;
        abort_state = running;
        worker_thread = CreateThread(nullptr, 0, raw_writer_thread, nullptr, 0, nullptr);
        if (worker_thread) {
            read = read_through_ring(lines, per_buffer, step);
            // abort_state is 2: the worker has nothing left to do but end.
            WaitForSingleObject(worker_thread, INFINITE);
            CloseHandle(worker_thread);
            worker_thread = nullptr;
        }
    }

    release_slots();
    progress_update(lines, lines);
    if (progress.progress_shown) progress_close();

    if (lines > 0 && read == lines && !raw_write_failed) {
        SetFilePointer(raw_file, 0, nullptr, FILE_BEGIN);
        return 1;
    }
    delete_raw_file();
    return 0;
}

int read_raw_file(void* buffer, DWORD byte_count) {
    if (!raw_file) return 0;
    DWORD done = 0;
    return ReadFile(raw_file, buffer, byte_count, &done, nullptr) ? 1 : 0;
}

void delete_raw_file() {
    if (!raw_file) return;
    CloseHandle(raw_file);
    raw_file = nullptr;
    DeleteFileA(raw_file_path);
}
