// DAT_IMAGEMEMXFER: one strip per call. The first call of an image scans it into the raw
// work file (and turns it, when asked); every call then reads as many raw lines as the
// host's buffer holds rows, finishes them as the whole-image acquisition does and copies
// them, as rows padded to four bytes, into the buffer.
#include "acquire/memory_transfer.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "acquire/image_file.h"
#include "acquire/image_processing.h"
#include "acquire/messages.h"
#include "acquire/progress.h"
#include "acquire/raw_acquisition.h"
#include "acquire/scan_job.h"
#include "device/scanner.h"
#include "imaging/lines.h"
#include "imaging/locked_block.h"
#include "imaging/resample.h"
#include "imaging/sharpen.h"
#include "twain/handlers.h"
#include "twain/scan_settings.h"

namespace {

constexpr uint32_t longest_strip = 65535;
constexpr uint32_t source_block_slack = 10;
constexpr uint32_t strips_per_progress = 10;

// What one image keeps between its calls, and the source-owned buffer, which outlives it.
struct MemoryTransfer {
    uint32_t rows_delivered = 0;  // 0: the next call is an image's first
    // Raw lines read and sharpened but not yet delivered, in the work buffer.
    uint32_t chunk_lines = 0;
    uint32_t chunk_offset = 0;
    bool chunk_pending = false;
    TurnedImage turned;  // image set after a rotation pre-pass
    uint8_t* work = nullptr;
    SharpenSet sharpen;
    uint32_t strip_count = 0;
    uint32_t shown_percent = 0;
    bool acquired = false;
    bool dialog_open = false;
    // Resampling to the host's resolution: finished rows go one at a time through the
    // finished row into the resampler, which carries its rows from call to call.
    bool resampling = false;
    Resampler resampler;
    uint8_t* finished_row = nullptr;

    HGLOBAL source_block = nullptr;
    uint8_t* source_block_data = nullptr;  // set while the block is locked
    uint32_t source_block_length = 0;      // the strip length it was made for
    bool source_block_by_pointer = false;  // handed out by pointer: locked until it is freed
    HGLOBAL host_locked = nullptr;         // the host's handle, locked during this call
};

MemoryTransfer transfer;

void show(UINT text_id) { show_message(GetActiveWindow(), text_id, nullptr); }

void show_source_windows(int command) {
    for (HWND window : {current_main_form(), source.preview_window})
        if (window) ShowWindow(window, command);
}

uint32_t stride_of(uint32_t row_bytes) { return (row_bytes + 3) / 4 * 4; }

}  // namespace

// The row bytes of the rows the host will receive. An image to be turned is still upright
// before its first call: its rows will be those of the turned image.
uint32_t memory_row_bytes() { return delivered_image().row_bytes; }

namespace {

uint32_t delivered_row_bytes() { return memory_row_bytes(); }

// The rows a strip's structure describes: those of the job as it stands, or of the
// delivered image when the job is resampled.
DeliveredImage described_rows() {
    if (job_resampled()) return delivered_image();
    DeliveredImage rows;
    rows.width = scan_job.job_image_width;
    rows.row_bytes = scan_job.job_row_bytes;
    rows.length = scan_job.job_image_length;
    return rows;
}

// The progress caption: "Transferring", a space and the mode name, which Photo leaves out.
void transfer_title(char* title, size_t size) {
    char transferring[21] = {};
    char mode[21] = {};
    LoadStringA(text_module(), 205, transferring, sizeof transferring);
    if (scan_job.job_scan_mode != 2) {
        UINT mode_id = scan_job.job_scan_mode == 5 ? 314 : 311 + job_family();
        LoadStringA(text_module(), mode_id, mode, sizeof mode);
    }
    std::snprintf(title, size, "%s %s", transferring, mode);
}

bool lock_source_block() {
    transfer.source_block_data = static_cast<uint8_t*>(GlobalLock(transfer.source_block));
    if (transfer.source_block_data) return true;
    GlobalFree(transfer.source_block);
    transfer.source_block = nullptr;
    return false;
}

void unlock_source_block() {
    if (transfer.source_block_data) GlobalUnlock(transfer.source_block);
    transfer.source_block_data = nullptr;
}

void free_source_block() {
    unlock_source_block();
    if (transfer.source_block) GlobalFree(transfer.source_block);
    transfer.source_block = nullptr;
    transfer.source_block_length = 0;
}

// Everything the image holds between its calls; the next call begins a new image.
void release_image() {
    MemoryTransfer& t = transfer;
    release_locked_block(t.turned.image);
    t.turned = TurnedImage{};
    release_locked_block(t.work);
    t.work = nullptr;
    resampler_end(&t.resampler);
    release_locked_block(t.finished_row);
    t.finished_row = nullptr;
    t.resampling = false;
    for (; t.sharpen.held > 0; --t.sharpen.held) block_free();
    t.sharpen = SharpenSet{};
    t.chunk_lines = t.chunk_offset = 0;
    t.chunk_pending = false;
    delete_raw_file();
    if (t.dialog_open) progress_close();
    t.dialog_open = false;
    t.rows_delivered = 0;
}

// Ends the job before any row was delivered: nothing to transfer.
TW_UINT16 early_end(TW_IMAGEMEMXFER* xfer, TW_UINT16 result = TWRC_CANCEL) {
    scan_job.scan_job_state = 0;
    release_image();
    scan_job.job_prepared = false;
    scan_job.acquisition_busy = false;
    xfer->Compression = TWCP_NONE;
    const DeliveredImage image = described_rows();
    xfer->Rows = 0;
    xfer->BytesPerRow = stride_of(image.row_bytes);
    xfer->Columns = image.width;
    xfer->BytesWritten = 0;
    show_source_windows(SW_SHOW);
    return result;
}

// A job whose sizes no longer agree, or whose scanner answers another geometry than the
// prepared one, cannot be delivered in the rows it describes.
TW_UINT16 disagreeing_job(TW_IMAGEMEMXFER* xfer) {
    early_end(xfer, TWRC_FAILURE);
    set_condition(TWCC_BUMMER);
    return TWRC_FAILURE;
}

// Ends the image, whichever way its last call went.
void end_image() {
    if (transfer.dialog_open) progress_update(described_rows().length, described_rows().length);
    release_image();
    scan_job.scan_job_state = 0;
    image_file.image_file_ready = false;
    scan_job.job_prepared = false;
    scan_job.acquisition_busy = false;
    show_source_windows(SW_SHOW);
}

enum class Start { ready, early_end, cancelled, disagrees };

// The first call of an image: starts the scanner, acquires every raw line, turns the
// image when asked and opens the transfer's progress dialog.
Start begin_image() {
    MemoryTransfer& t = transfer;
    t.strip_count = 0;
    t.shown_percent = 0;
    sharpen_context_valid = 0;
    show_source_windows(SW_HIDE);

    if (scanner_open() != 0) {
        scanner_close();
        show(104);  // "Scanner Not Ready"
        return Start::early_end;
    }
    uint8_t status = 0;
    if (!scanner_get_status(&status)) {
        show(104);
        return Start::early_end;
    }
    if (UINT message = status_message_id(status)) {
        show(message);
        return Start::early_end;
    }
    // The feeder's document, as the other transfers check it: a jam, or what the feeder
    // cannot scan, ends the image; a page it can scan makes the job a feeder page.
    uint8_t ext_status[ext_status_size] = {};
    if (!scanner_get_ext_status(ext_status)) {
        show(206);  // "Machine Error"
        return Start::early_end;
    }
    if (ext_status_flags(ext_status) & EXT_JAM) {
        show(117);  // "Document JAM on machine"
        return Start::early_end;
    }
    if (UINT refusal = feeder_check(ext_status)) {
        show(refusal);
        return Start::early_end;
    }
    const int started = start_prepared_scan();
    if (started != 1) {
        scanner_end_scan();
        show(206);  // "Machine Error"
        return started < 0 ? Start::disagrees : Start::early_end;
    }

    t.acquired = acquire_raw_image(0) != 0;
    // The scanner's status after a data read, which ending the scan may clear, is told
    // when the status exchange after the data no longer tells it.
    const UINT scanner_stopped = t.acquired ? 0 : scanner_read_status_message();
    if (!t.acquired) scanner_end_scan();
    if (!ready_after_acquisition()) t.acquired = false;
    else if (scanner_stopped) show(scanner_stopped);
    if (!t.acquired) return Start::cancelled;
    if (scan_job.job_rotation != 0 && !rotate_raw_image(&t.turned)) {
        show(203);  // "Memory is not enough."
        return Start::cancelled;
    }

    char title[48];
    transfer_title(title, sizeof title);
    scan_job.acquisition_busy = true;
    progress_open(130, 1, title);  // " Press ESC to Abort"
    t.dialog_open = true;
    if (progress_update(100, 0)) return Start::early_end;
    return Start::ready;
}

// The host's buffer, by pointer or by a handle locked for this call. A block behind a
// handle must hold the Length the host gives; a pointer's Length is trusted.
bool host_buffer(const TW_MEMORY& memory, bool by_pointer, uint8_t** destination) {
    if (by_pointer) {
        *destination = static_cast<uint8_t*>(memory.TheMem);
        if (*destination) return true;
        set_condition(TWCC_BADVALUE);
        return false;
    }
    HGLOBAL handle = memory.TheMem;
    if (!handle) return false;
    if (GlobalSize(handle) < memory.Length) {
        set_condition(TWCC_BADVALUE);
        return false;
    }
    *destination = static_cast<uint8_t*>(GlobalLock(handle));
    if (!*destination) return false;
    transfer.host_locked = handle;
    return true;
}

// The source's own buffer of a strip length and 10 bytes, made at an image's first call
// and kept beyond the image. Later calls of the image may not ask for longer strips than
// it holds.
bool source_buffer(TW_MEMORY& memory, uint32_t* length, uint8_t** destination) {
    MemoryTransfer& t = transfer;
    if (t.rows_delivered == 0 || !t.source_block) {
        free_source_block();
        t.source_block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, *length + source_block_slack);
        if (!t.source_block) return false;
        t.source_block_length = *length;
        t.source_block_by_pointer = (memory.Flags & TWMF_POINTER) != 0;
        if (!lock_source_block()) return false;
    } else {
        if (*length > t.source_block_length) *length = t.source_block_length;
        if (!t.source_block_by_pointer && !lock_source_block()) return false;
    }
    *destination = t.source_block_data;
    if (memory.Flags & TWMF_POINTER) {
        memory.TheMem = t.source_block_data;
    } else if (memory.Flags & TWMF_HANDLE) {
        memory.TheMem = t.source_block;
    } else {
        return false;
    }
    return true;
}

// Where this call's rows go, from the memory flags; false for a buffer that cannot be
// used (the condition code then says why, when it is more than a general failure).
bool take_destination(TW_MEMORY& memory, uint32_t* length, uint8_t** destination) {
    const bool by_pointer = (memory.Flags & TWMF_POINTER) != 0;
    const bool by_handle = (memory.Flags & TWMF_HANDLE) != 0;
    if (memory.Flags & (TWMF_APPOWNS | TWMF_DSMOWNS)) {
        if (!by_pointer && !by_handle) {
            set_condition(TWCC_BADVALUE);
            return false;
        }
        return host_buffer(memory, by_pointer, destination);
    }
    if (memory.Flags & TWMF_DSOWNS) return source_buffer(memory, length, destination);
    if (!by_pointer && !by_handle) return false;
    return host_buffer(memory, by_pointer, destination);
}

// Reads n raw lines into the work buffer's start, from the turned image or the raw work
// file; colour lines are interleaved on the way.
bool read_lines(uint32_t n, uint32_t line_bytes) {
    MemoryTransfer& t = transfer;
    const size_t bytes = static_cast<size_t>(n) * line_bytes;
    if (t.turned.image) {
        std::memcpy(t.work, t.turned.read_position, bytes);
        t.turned.read_position += bytes;
        return true;
    }
    if (job_family() != 0) return read_raw_file(t.work, static_cast<DWORD>(bytes)) != 0;
    if (!read_raw_file(t.work + colour_read_offset, static_cast<DWORD>(bytes))) return false;
    for (uint32_t j = 0; j < n; ++j)
        interleave_line(t.work + static_cast<size_t>(j) * line_bytes,
                        t.work + colour_read_offset + static_cast<size_t>(j) * line_bytes, scan_job.job_line_bytes);
    return true;
}

// Reads the next chunk of raw lines, at most a strip's rows and what the work buffer holds,
// and sharpens them. False when none could be read.
bool read_chunk(uint32_t strip_rows, uint32_t line_bytes, int32_t family) {
    MemoryTransfer& t = transfer;
    uint32_t n = strip_rows < scan_job.job_lines_left ? strip_rows : scan_job.job_lines_left;
    // The work buffer bounds a strip's raw lines, as it does the whole-image acquisition's.
    if (n > work_buffer_usable / line_bytes) n = work_buffer_usable / line_bytes;
    if (!t.acquired || n == 0 || !read_lines(n, line_bytes)) return false;
    scan_job.job_lines_left -= n;
    if (t.sharpen.on)
        sharpen_strip(static_cast<uint16_t>(n), family == 0 ? layout_raw_colour : layout_raw_single,
                      scan_job.job_line_bytes, scan_job.job_sharpness, family);
    t.chunk_lines = n;
    t.chunk_offset = 0;
    t.chunk_pending = true;
    return true;
}

// Finishes the pending chunk's next line into a row of row_bytes: tone tables and
// inversion, cropped; a one-bit row may be wider than its raw line, its extra bytes are
// cleared.
void finish_chunk_line(uint8_t* row, uint32_t line_bytes, uint32_t row_bytes) {
    MemoryTransfer& t = transfer;
    uint8_t* line = t.work + t.chunk_offset;
    const uint32_t copied = row_bytes < line_bytes ? row_bytes : line_bytes;
    adjust_lines(line, 1, line_bytes, 0);
    std::memcpy(row, line, copied);
    std::memset(row + copied, 0, row_bytes - copied);
    t.chunk_offset += line_bytes;
    if (--t.chunk_lines == 0) t.chunk_pending = false;
}

// Copies the pending chunk's next rows, finished, as they were scanned; returns the rows
// copied.
uint32_t copy_chunk_rows(uint8_t* destination, uint32_t strip_rows, uint32_t line_bytes, uint32_t row_bytes) {
    MemoryTransfer& t = transfer;
    uint32_t count = strip_rows;
    if (count > scan_job.job_image_length - t.rows_delivered) count = scan_job.job_image_length - t.rows_delivered;
    if (count > t.chunk_lines) count = t.chunk_lines;
    for (uint32_t j = 0; j < count; ++j)
        finish_chunk_line(destination + static_cast<size_t>(j) * row_bytes, line_bytes, row_bytes);
    return count;
}

// Makes the resampling of a job delivered at another resolution than scanned, for rows
// of row_bytes as they were scanned (and turned). False when its memory could not be had.
bool begin_resampling(uint32_t row_bytes) {
    MemoryTransfer& t = transfer;
    ResampleShape shape;
    if (!job_resample_shape(&shape)) return true;
    t.resampling = true;
    t.finished_row = static_cast<uint8_t*>(allocate_locked_block(row_bytes));
    return t.finished_row && resampler_begin(&t.resampler, shape);
}

// Feeds finished rows to the resampler, reading chunks as they run out, until the strip's
// rows of the delivered image are complete or the image is; *rows is the rows written.
// False when the raw lines could not be read.
bool deliver_resampled_rows(uint8_t* destination, uint32_t strip_rows, uint32_t line_bytes, uint32_t* rows) {
    MemoryTransfer& t = transfer;
    const uint32_t row_bytes = scan_job.job_row_bytes;
    const uint32_t out_row_bytes = t.resampler.shape.out_row_bytes;
    const uint32_t left = t.resampler.shape.out_length - t.rows_delivered;
    const uint32_t wanted = strip_rows < left ? strip_rows : left;
    uint32_t count = 0;
    while (count < wanted) {
        uint8_t* out = destination + static_cast<size_t>(count) * out_row_bytes;
        // Once the image's rows are all in, the last output row is complete.
        if (t.resampler.rows_in >= t.resampler.shape.in_length || (!t.chunk_pending && scan_job.job_lines_left == 0)) {
            count += resample_finish(&t.resampler, out);
            break;
        }
        if (!t.chunk_pending && !read_chunk(strip_rows, line_bytes, job_family())) return false;
        finish_chunk_line(t.finished_row, line_bytes, row_bytes);
        count += resample_rows(&t.resampler, t.finished_row, 1, row_bytes, out);
    }
    *rows = count;
    return true;
}

// Finishes and copies the next strip; *rows is the number of rows copied (packed, not yet
// padded). TWRC_SUCCESS while rows remain, TWRC_XFERDONE after the last.
TW_UINT16 deliver_strip(uint8_t* destination, uint32_t length, uint32_t* rows) {
    MemoryTransfer& t = transfer;
    const uint32_t line_bytes = raw_line_bytes();
    const uint32_t row_bytes = scan_job.job_row_bytes;
    const DeliveredImage image = delivered_image();
    const int32_t family = job_family();
    *rows = 0;
    // A job of empty lines or rows has nothing to deliver.
    if (line_bytes == 0 || row_bytes == 0 || image.row_bytes == 0) return TWRC_FAILURE;
    const uint32_t strip_rows = length / stride_of(image.row_bytes);

    sharpen_chunk_lines = sharpen_chunk_height(line_bytes);
    if (!t.work) {
        t.work = static_cast<uint8_t*>(allocate_locked_block(work_buffer_bytes));
        if (!t.work) {
            show(203);  // "Memory is not enough."
            return TWRC_CANCEL;
        }
        t.chunk_lines = t.chunk_offset = 0;
        t.chunk_pending = false;
        t.sharpen = take_sharpen_buffers(t.work, line_bytes, 0);
        if (!begin_resampling(row_bytes)) {
            show(203);
            return TWRC_CANCEL;
        }
    }

    if (t.resampling) {
        if (!deliver_resampled_rows(destination, strip_rows, line_bytes, rows)) return TWRC_CANCEL;
    } else {
        if (!t.chunk_pending && !read_chunk(strip_rows, line_bytes, family)) return TWRC_CANCEL;
        *rows = copy_chunk_rows(destination, strip_rows, line_bytes, row_bytes);
    }
    const uint32_t count = *rows;
    if (count == 0) return TWRC_FAILURE;

    t.rows_delivered += count;
    ++t.strip_count;
    const uint32_t length_rows = image.length;
    const uint32_t pct = static_cast<uint32_t>(uint64_t{t.rows_delivered} * 100 / length_rows);
    if (pct > t.shown_percent && t.strip_count % strips_per_progress == 0) {
        if (progress_update(length_rows, t.rows_delivered)) return TWRC_CANCEL;
        t.shown_percent = pct;
    }
    return t.rows_delivered < length_rows ? TWRC_SUCCESS : TWRC_XFERDONE;
}

// Widens the call's rows to the 4-byte stride, describes them and unlocks what the call
// locked. A strip copied before a cancel is padded too, so its description holds.
void fill_structure(TW_IMAGEMEMXFER* xfer, uint8_t* destination, uint32_t rows) {
    const DeliveredImage image = described_rows();
    const uint32_t row_bytes = image.row_bytes;
    const uint32_t stride = stride_of(row_bytes);
    if (rows != 0 && destination && row_bytes % 4 != 0)
        pad_rows(destination, static_cast<uint16_t>(row_bytes), static_cast<uint16_t>(4 - row_bytes % 4),
                 static_cast<uint16_t>(rows));
    xfer->Compression = TWCP_NONE;
    xfer->BytesPerRow = stride;
    xfer->Rows = rows;
    xfer->BytesWritten = stride * rows;
    xfer->Columns = image.width;
    if (transfer.host_locked) GlobalUnlock(transfer.host_locked);
    transfer.host_locked = nullptr;
    if (!transfer.source_block_by_pointer) unlock_source_block();
}

}  // namespace

TW_UINT16 image_mem_xfer_handler(const CallRecord& call) {
    auto* xfer = static_cast<TW_IMAGEMEMXFER*>(call.data);
    MemoryTransfer& t = transfer;
    // Only an announced image is transferred: none before MSG_XFERREADY, none after the
    // pending transfers were ended.
    if (source.ds_state != 6 && source.ds_state != 7) {
        if (t.rows_delivered == 0) scan_job.job_prepared = false;
        return refuse(185, TWCC_SEQERROR);
    }
    // Refused before anything is scanned; an image under way is left as it stands.
    if (call.msg != MSG_GET) {
        if (t.rows_delivered == 0) scan_job.job_prepared = false;
        return refuse(185, TWCC_BADPROTOCOL);
    }

    uint32_t length = xfer->Memory.Length < longest_strip ? xfer->Memory.Length : longest_strip;
    xfer->XOffset = 0;
    xfer->YOffset = t.rows_delivered;
    // An image under way whose job another operation ended is not continued with a new job.
    if (t.rows_delivered != 0 && !scan_job.job_prepared) {
        end_image();
        fill_structure(xfer, nullptr, 0);
        set_condition(TWCC_BUMMER);
        return TWRC_FAILURE;
    }
    // An image information that found no image is looked at again before an image's
    // first call: the scanner may be ready again when the host retries the transfer.
    if (t.rows_delivered == 0 && no_image) evaluate_no_image();
    if (no_image || scan_settings.optical_resolution == 0 || (!scan_job.job_prepared && !prepare_scan_job()))
        return early_end(xfer);
    scan_job.scan_job_state = 2;
    if (t.rows_delivered == 0 && !job_geometry_holds()) return disagreeing_job(xfer);
    if (stride_of(delivered_row_bytes()) >= length) {
        show(204);  // "Setting Area and Resolution is Too Big."
        return early_end(xfer);
    }

    if (t.rows_delivered == 0) {
        Start start = begin_image();
        if (start == Start::early_end) return early_end(xfer);
        if (start == Start::disagrees) return disagreeing_job(xfer);
        if (start == Start::cancelled) {
            end_image();
            fill_structure(xfer, nullptr, 0);
            return TWRC_CANCEL;
        }
    }

    set_condition(TWCC_BUMMER);
    uint8_t* destination = nullptr;
    uint32_t rows = 0;
    TW_UINT16 result = take_destination(xfer->Memory, &length, &destination)
                           ? deliver_strip(destination, length, &rows)
                           : TWRC_FAILURE;
    if (result != TWRC_SUCCESS) end_image();
    fill_structure(xfer, destination, rows);
    return result;
}

void end_memory_image() {
    if (transfer.rows_delivered == 0 && !transfer.work && !transfer.turned.image && !transfer.dialog_open) return;
    end_image();
}

void release_memory_transfer() {
    if (transfer.rows_delivered != 0 || transfer.work || transfer.turned.image || transfer.dialog_open) {
        release_image();
        scan_job.acquisition_busy = false;
    }
    free_source_block();
}
