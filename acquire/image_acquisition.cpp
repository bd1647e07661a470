#include "acquire/image_acquisition.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "acquire/image_file.h"
#include "acquire/messages.h"
#include "acquire/progress.h"
#include "acquire/raw_acquisition.h"
#include "acquire/scan_job.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "imaging/hue_saturation.h"
#include "imaging/lines.h"
#include "imaging/locked_block.h"
#include "imaging/rotate.h"
#include "imaging/sharpen.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "twain/twain_types.h"

namespace {

constexpr SIZE_T work_buffer_bytes = 0x100000;
constexpr uint32_t work_buffer_usable = work_buffer_bytes - 0x20000;
constexpr uint32_t colour_read_offset = 65000;  // raw colour lines, interleaved down to 0
constexpr SIZE_T strip_buffer_bytes = 0x20000;
constexpr uint32_t strip_read_offset = 65536;
constexpr uint32_t sharpen_work_bytes = 65536;

// A movable, zero-filled global block, locked while this object lives.
class LockedGlobal {
public:
    explicit LockedGlobal(SIZE_T bytes) {
        handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        if (handle) data = static_cast<uint8_t*>(GlobalLock(handle));
    }
    ~LockedGlobal() {
        if (data) GlobalUnlock(handle);
        if (handle) GlobalFree(handle);
    }
    LockedGlobal(const LockedGlobal&) = delete;
    LockedGlobal& operator=(const LockedGlobal&) = delete;
    uint8_t* data = nullptr;

private:
    HGLOBAL handle = nullptr;
};

void show(UINT text_id) { show_message(GetActiveWindow(), text_id, nullptr); }

// One raw colour line of three planes becomes RGB pixels.
void interleave_line(uint8_t* pixels, const uint8_t* planes, uint16_t plane_bytes) {
    for (int plane = 0; plane < 3; ++plane) interleave_plane(pixels + plane, planes + plane * plane_bytes, plane_bytes);
}

// The scanner must still be ready after its data; false after the message.
bool ready_after_acquisition() {
    uint8_t status = 0;
    if (!scanner_get_status(&status)) {
        show(104);  // "Scanner Not Ready"
        return false;
    }
    if (UINT message = status_message_id(status)) {
        show(message);
        return false;
    }
    return true;
}

struct TurnedImage {
    uint8_t* image = nullptr;  // the rotation's destination, freed at the end
    const uint8_t* read_position = nullptr;
};

// Turns the whole raw image, strip by strip from the raw work file, then describes the
// job as the turned image. False when its memory could not be had.
bool rotate_raw_image(TurnedImage* turned) {
    const int32_t family = scan_family(scan_settings.scan_mode);
    const int32_t bits = family == 0 ? 24 : family == 1 ? 8 : 1;
    const uint32_t line_bytes = raw_line_bytes();
    const uint32_t width = scan_job.job_image_width;
    const uint32_t length = scan_job.job_image_length;
    const int32_t lines = scan_job.job_line_count;
    RotateRoutine rotate = rotate_routines[scan_settings.rotation];

    LockedGlobal strip(strip_buffer_bytes);
    if (!strip.data) return false;
    turned->image = rotate(nullptr, static_cast<int32_t>(line_bytes), 0, lines, bits);
    if (!turned->image) return false;

    uint32_t strip_lines = 65535 / line_bytes;
    if (strip_lines > 8) strip_lines = strip_lines / 8 * 8;
    // A one-bit image turned right starts with zero rows, so that its lines fill whole
    // groups of eight.
    uint32_t padding = family == 2 && scan_settings.rotation == 1 ? (8 - lines % 8) % 8 : 0;
    for (int32_t taken = 0; taken < lines;) {
        uint32_t room = strip_lines - padding;
        uint32_t count = static_cast<uint32_t>(lines - taken) < room ? static_cast<uint32_t>(lines - taken) : room;
        if (family == 0) {
            read_raw_file(strip.data + strip_read_offset, count * line_bytes);
            for (uint32_t j = 0; j < count; ++j)
                interleave_line(strip.data + j * line_bytes, strip.data + strip_read_offset + j * line_bytes,
                                scan_job.job_line_bytes);
        } else {
            read_raw_file(strip.data + padding * line_bytes, count * line_bytes);
        }
        rotate(strip.data, static_cast<int32_t>(line_bytes), static_cast<int32_t>(count + padding), lines, bits);
        taken += static_cast<int32_t>(count);
        padding = 0;
    }
    delete_raw_file();

    turned->read_position = turned->image;
    if (scan_settings.rotation == 2) {
        // The turn puts the delivered lines' surplus pixels first.
        uint32_t surplus = scan_job.job_line_bytes - width;
        if (family == 0) turned->read_position += static_cast<size_t>(surplus) * lines * 3;
        if (family == 1) turned->read_position += static_cast<size_t>(surplus) * lines;
        if (family == 2)
            turned->read_position += static_cast<size_t>(scan_job.job_line_bytes * 8 - width) * ((lines + 7) / 8);
    }

    scan_job.job_lines_left = scan_job.job_line_count = static_cast<uint16_t>(width);
    scan_job.job_image_length = width;
    scan_job.job_image_width = static_cast<uint32_t>(lines);
    if (family == 2) {
        scan_job.job_line_bytes = static_cast<uint16_t>((lines + 7) / 8);
        scan_job.job_row_bytes = static_cast<uint16_t>((length + 7) / 8);
    } else {
        scan_job.job_line_bytes = static_cast<uint16_t>(lines);
        scan_job.job_row_bytes = static_cast<uint16_t>(family == 0 ? 3 * length : length);
    }
    return true;
}

// The progress caption: "Transferring" and the mode name.
void transfer_title(char* title, size_t size) {
    HMODULE texts = text_module();
    char transferring[21] = {};
    char mode[64] = {};
    LoadStringA(texts, 205, transferring, sizeof transferring);
    UINT mode_id = scan_settings.scan_mode == 5 ? 314 : 311 + scan_family(scan_settings.scan_mode);
    LoadStringA(texts, mode_id, mode, sizeof mode);
    std::snprintf(title, size, "%s %s", transferring, mode);
}

// Tone tables, hue and inversion of n lines of line_bytes at the buffer's start.
void adjust_lines(uint8_t* lines, uint32_t n, uint32_t line_bytes, int prescan) {
    const int32_t family = scan_family(scan_settings.scan_mode);
    const uint16_t pixels = scan_job.job_line_bytes;
    if (family == 0) {
        if (prescan) return;
        const ToneTableSet& tables = adjustments.tone_tables[0];
        bool hue = adjustments.hue[0] != 0 || adjustments.saturation[0] != 0 || adjustments.lightness[0] != 0;
        for (uint32_t j = 0; j < n; ++j) {
            uint8_t* line = lines + static_cast<size_t>(j) * line_bytes;
            for (int channel = 0; channel < 3; ++channel)
                apply_tone_table(line + channel, tables.table[channel], pixels, 3);
            if (hue)
                adjust_hue_saturation(line, static_cast<uint16_t>(line_bytes), 1, (adjustments.hue[0] + 360) % 360,
                                      adjustments.saturation[0] + 100, adjustments.lightness[0] + 100, order_rgb);
        }
    } else if (family == 1) {
        for (uint32_t j = 0; j < n; ++j)
            apply_tone_table(lines + static_cast<size_t>(j) * line_bytes, adjustments.tone_tables[1].table[0], pixels, 1);
    } else {
        // The scanner delivers 1 = black; the image file holds 1 = white.
        for (size_t k = 0; k < static_cast<size_t>(n) * line_bytes; ++k) lines[k] = static_cast<uint8_t>(~lines[k]);
    }
}

// Keeps the first row_bytes of each line, packed. One-bit rows may be wider than their
// lines (rounded up to four bytes); they are then copied from the last line back, so no
// line is overwritten before it is copied, and the extra bytes are cleared.
void crop_lines(uint8_t* buffer, uint32_t n, uint32_t line_bytes, uint32_t row_bytes) {
    if (row_bytes <= line_bytes) {
        for (uint32_t j = 0; j < n; ++j)
            std::memmove(buffer + static_cast<size_t>(j) * row_bytes, buffer + static_cast<size_t>(j) * line_bytes,
                         row_bytes);
        return;
    }
    for (uint32_t j = n; j-- > 0;) {
        uint8_t* row = buffer + static_cast<size_t>(j) * row_bytes;
        std::memmove(row, buffer + static_cast<size_t>(j) * line_bytes, line_bytes);
        std::memset(row + line_bytes, 0, row_bytes - line_bytes);
    }
}

struct SharpenSet {
    bool on = false;
    int held = 0;  // blocks taken from the block allocator
};

SharpenSet take_sharpen_buffers(uint8_t* work, uint32_t line_bytes, int prescan) {
    SharpenSet set;
    int32_t family = scan_family(scan_settings.scan_mode);
    if (scan_settings.sharpness == 0 || prescan || family == 2) return set;
    auto* filter_work = static_cast<uint8_t*>(block_alloc(sharpen_work_bytes));
    if (!filter_work) return set;
    set.held = 1;
    auto* context = static_cast<uint8_t*>(block_alloc(3 * line_bytes));
    if (!context) return set;
    set.held = 2;
    set.on = true;
    sharpen_buffers = {work, filter_work, sharpen_work_bytes, context, 3 * line_bytes};
    return set;
}

bool write_rows(const uint8_t* rows, uint32_t bytes) {
    DWORD written = 0;
    BOOL ok = WriteFile(image_file.writer, rows, bytes, &written, nullptr);
    if (!ok || written != bytes) return false;
    FlushFileBuffers(image_file.writer);
    return true;
}

}  // namespace

int acquire_image(int prescan, uint32_t data_offset) {
    uint32_t line_bytes = raw_line_bytes();
    bool acquired = acquire_raw_image(prescan) != 0;
    if (!acquired) scanner_end_scan();
    if (!ready_after_acquisition()) acquired = false;

    TurnedImage turned;
    bool rotated = acquired && scan_settings.rotation != 0 && !prescan;
    if (rotated && !rotate_raw_image(&turned)) {
        release_locked_block(turned.image);
        delete_raw_file();
        show(203);  // "Memory is not enough."
        return 0;
    }
    line_bytes = raw_line_bytes();

    LockedGlobal work(work_buffer_bytes);
    if (!work.data) {
        release_locked_block(turned.image);
        delete_raw_file();
        show(203);
        return 0;
    }
    SharpenSet sharpen = take_sharpen_buffers(work.data, line_bytes, prescan);
    const int32_t family = scan_family(scan_settings.scan_mode);

    char title[96];
    transfer_title(title, sizeof title);
    sharpen_context_valid = 0;
    uint32_t last = 0;
    progress_open(130, 1, title);  // " Press ESC to Abort"
    bool stopped = progress_update(100, 0) != 0;

    uint32_t rows_written = 0;
    LONG offset = static_cast<LONG>(data_offset);
    SetFilePointer(image_file.writer, offset, nullptr, FILE_BEGIN);
    while (!stopped && scan_job.job_lines_left > 0) {
        sharpen_chunk_lines = static_cast<uint16_t>(65535 / line_bytes);
        uint32_t n = work_buffer_usable / line_bytes;
        if (scan_job.job_lines_left < n) n = scan_job.job_lines_left;
        if (!acquired) {
            stopped = true;
            break;
        }
        size_t bytes = static_cast<size_t>(n) * line_bytes;
        if (rotated) {
            std::memcpy(work.data, turned.read_position, bytes);
            turned.read_position += bytes;
        } else if (family == 0) {
            if (!read_raw_file(work.data + colour_read_offset, static_cast<DWORD>(bytes))) {
                stopped = true;
                break;
            }
            for (uint32_t j = 0; j < n; ++j)
                interleave_line(work.data + static_cast<size_t>(j) * line_bytes,
                                work.data + colour_read_offset + static_cast<size_t>(j) * line_bytes,
                                scan_job.job_line_bytes);
        } else if (!read_raw_file(work.data, static_cast<DWORD>(bytes))) {
            stopped = true;
            break;
        }
        scan_job.job_lines_left -= n;
        if (sharpen.on)
            sharpen_strip(static_cast<uint16_t>(n), family == 0 ? layout_raw_colour : layout_raw_single,
                          scan_job.job_line_bytes, scan_settings.sharpness, family);
        adjust_lines(work.data, n, line_bytes, prescan);
        crop_lines(work.data, n, line_bytes, scan_job.job_row_bytes);

        rows_written += n;
        uint32_t pct = scan_job.job_image_length ? rows_written * 100 / scan_job.job_image_length : 100;
        if (!write_rows(work.data, scan_job.job_row_bytes * n)) {
            progress_close();
            show(150);  // "Disk access (or write) error."
            stopped = true;
            break;
        }
        if (pct >= last + 1) {
            if (progress_update(scan_job.job_image_length, rows_written)) stopped = true;
            else last = pct;
        }
    }

    delete_raw_file();
    progress_update(scan_job.job_image_length, scan_job.job_image_length);
    release_locked_block(turned.image);
    for (; sharpen.held > 0; --sharpen.held) block_free();
    progress_close();
    return stopped ? 2 : 1;
}

uint16_t scan_to_image_file() {
    if (check_disk_space() != 0) return TWRC_FAILURE;
    if (scanner_open() != 0) {
        scanner_close();
        show(104);
        return TWRC_FAILURE;
    }
    uint8_t status = 0;
    if (!scanner_get_status(&status)) {
        show(104);
        return TWRC_FAILURE;
    }
    if (UINT message = status_message_id(status)) {
        show(message);
        return TWRC_FAILURE;
    }
    uint8_t ext_status[ext_status_size] = {};
    if (!scanner_get_ext_status(ext_status)) {
        show(206);  // "Machine Error"
        return TWRC_FAILURE;
    }
    if (ext_status_flags(ext_status) & EXT_JAM) {
        show(117);  // "Document JAM on machine"
        return TWRC_FAILURE;
    }
    if (UINT refusal = feeder_check(ext_status)) {
        show(refusal);
        return TWRC_FAILURE;
    }
    if (!create_image_file()) return TWRC_FAILURE;

    fill_scan_parameters();
    ScanGeometry started{};
    if (!scanner_start_scan(&started, scan_parameters)) {
        scanner_end_scan();
        discard_image_file();
        show(206);
        return TWRC_FAILURE;
    }
    scan_job.acquisition_busy = true;
    int result = acquire_image(0, 0);
    close_image_file_writer();
    image_file.image_file_ready = false;
    if (result == 1) {
        if (open_image_file_reader()) return TWRC_SUCCESS;
        discard_image_file();
        return TWRC_FAILURE;
    }
    // Nothing of a scan that cannot be transferred stays in the temporary folder.
    discard_image_file();
    return result == 2 ? TWRC_CANCEL : TWRC_FAILURE;
}
