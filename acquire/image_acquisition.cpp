#include "acquire/image_acquisition.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "acquire/image_file.h"
#include "acquire/image_processing.h"
#include "acquire/messages.h"
#include "acquire/progress.h"
#include "acquire/raw_acquisition.h"
#include "acquire/scan_job.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "imaging/hue_saturation.h"
#include "imaging/lines.h"
#include "imaging/locked_block.h"
#include "imaging/resample.h"
#include "imaging/rotate.h"
#include "imaging/sharpen.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "twain/twain_types.h"

namespace {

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

// The progress caption: "Transferring" and the mode name.
void transfer_title(char* title, size_t size) {
    HMODULE texts = text_module();
    char transferring[21] = {};
    char mode[64] = {};
    LoadStringA(texts, 205, transferring, sizeof transferring);
    UINT mode_id = scan_job.job_scan_mode == 5 ? 314 : 311 + job_family();
    LoadStringA(texts, mode_id, mode, sizeof mode);
    std::snprintf(title, size, "%s %s", transferring, mode);
}

// Keeps the first row_bytes of each line, packed. One-bit rows may be wider than their
// lines (rounded up to four bytes); they are then copied from the last line back, so no
// line is overwritten before it is copied, and the extra bytes are cleared.
void crop_lines(uint8_t* buffer, uint32_t n, uint32_t line_bytes, uint32_t row_bytes) {
    if (row_bytes == line_bytes) return;
    if (row_bytes < line_bytes) {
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

// The image file is a working file that the transfer reads back through the system's
// cache at once: it is not flushed to the disk.
bool write_rows(const uint8_t* rows, uint32_t bytes) {
    DWORD written = 0;
    BOOL ok = WriteFile(image_file.writer, rows, bytes, &written, nullptr);
    return ok && written == bytes;
}

// A prescan is a colour scan of its own, unturned and unsharpened: its start wrote the
// job's geometry, so no job prepared before it is left prepared.
void take_prescan_job() {
    scan_job.job_scan_mode = 0;
    scan_job.job_rotation = 0;
    scan_job.job_sharpness = 0;
    scan_job.job_turned = false;
    scan_job.job_request_x = 0;
    scan_job.job_request_y = 0;
    scan_job.job_prepared = false;
}

// The resampling of the finished rows to the resolution the host asked for, with room for
// the rows one strip completes.
struct RowResampling {
    bool on = false;
    Resampler resampler;
    uint32_t row_bytes = 0;
    uint8_t* rows = nullptr;
    ~RowResampling() {
        resampler_end(&resampler);
        release_locked_block(rows);
    }
};

// False when the resampling's memory could not be had.
bool begin_resampling(RowResampling* resampling, uint32_t most_lines) {
    ResampleShape shape;
    if (!job_resample_shape(&shape)) return true;
    resampling->on = true;
    resampling->row_bytes = shape.out_row_bytes;
    const size_t bytes = static_cast<size_t>(most_lines + 1) * shape.out_row_bytes;
    resampling->rows = static_cast<uint8_t*>(allocate_locked_block(bytes));
    return resampling->rows && resampler_begin(&resampling->resampler, shape);
}

// Lines of a strip: as many raw lines as the usable work buffer holds, and no more than
// their cropped rows fill the whole buffer (one-bit rows may be wider than their lines).
uint32_t strip_lines(uint32_t line_bytes, uint32_t row_bytes) {
    uint32_t n = work_buffer_usable / line_bytes;
    if (row_bytes > line_bytes && static_cast<uint64_t>(n) * row_bytes > work_buffer_bytes)
        n = static_cast<uint32_t>(work_buffer_bytes / row_bytes);
    return n;
}

}  // namespace

int acquire_image(int prescan, uint32_t data_offset) {
    if (prescan) take_prescan_job();
    uint32_t line_bytes = raw_line_bytes();
    bool acquired = acquire_raw_image(prescan) != 0;
    // A status that is not ready after a data read stops the data without a message;
    // ending the scan may clear it, so it is taken first and shown when the status
    // exchange after the data no longer tells it.
    const UINT scanner_stopped = acquired ? 0 : scanner_read_status_message();
    if (!acquired) scanner_end_scan();
    if (!ready_after_acquisition()) acquired = false;
    else if (scanner_stopped) show(scanner_stopped);

    TurnedImage turned;
    bool rotated = acquired && scan_job.job_rotation != 0 && !scan_job.job_turned && !prescan;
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
    RowResampling resampling;
    // A strip's lines lie in the work buffer, so no strip has more.
    if (!prescan && !begin_resampling(&resampling, static_cast<uint32_t>(work_buffer_bytes / (line_bytes ? line_bytes : 1)))) {
        release_locked_block(turned.image);
        delete_raw_file();
        show(203);
        return 0;
    }
    SharpenSet sharpen = take_sharpen_buffers(work.data, line_bytes, prescan);
    const int32_t family = job_family();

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
        sharpen_chunk_lines = sharpen_chunk_height(line_bytes);
        uint32_t n = strip_lines(line_bytes, scan_job.job_row_bytes);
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
                          scan_job.job_line_bytes, scan_job.job_sharpness, family);
        adjust_lines(work.data, n, line_bytes, prescan);
        crop_lines(work.data, n, line_bytes, scan_job.job_row_bytes);

        rows_written += n;
        uint32_t pct = scan_job.job_image_length ? rows_written * 100 / scan_job.job_image_length : 100;
        const uint8_t* finished = work.data;
        uint32_t finished_bytes = scan_job.job_row_bytes * n;
        if (resampling.on) {
            // The image's last row is complete once its last line is in.
            Resampler& resampler = resampling.resampler;
            uint32_t rows = resample_rows(&resampler, work.data, n, scan_job.job_row_bytes, resampling.rows);
            if (scan_job.job_lines_left == 0)
                rows += resample_finish(&resampler, resampling.rows + static_cast<size_t>(rows) * resampling.row_bytes);
            finished = resampling.rows;
            finished_bytes = rows * resampling.row_bytes;
        }
        if (!write_rows(finished, finished_bytes)) {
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
    // A job whose sizes no longer agree would be scanned into rows it cannot hold.
    if (!job_geometry_holds()) {
        set_condition(TWCC_BUMMER);
        return TWRC_FAILURE;
    }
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

    const int started = start_prepared_scan();
    if (started != 1) {
        // Another geometry than the prepared one cannot be taken into the job's rows.
        if (started < 0) set_condition(TWCC_BUMMER);
        scanner_end_scan();
        discard_image_file();
        show(206);  // "Machine Error"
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
    // The scanner stopped the data with its status: a failure that its message told,
    // not a cancel.
    if (result == 2 && scanner_read_status_message()) {
        set_condition(TWCC_OPERATIONERROR);
        return TWRC_FAILURE;
    }
    return result == 2 ? TWRC_CANCEL : TWRC_FAILURE;
}
