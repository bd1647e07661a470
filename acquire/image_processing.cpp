/*
 * Turns raw scanner lines into finished pixels, in steps that acquire_image calls in a fixed
 * order. Once the scanner reports ready, a job with a rotation is turned whole in memory, which
 * uses up the raw file and rewrites the geometry in scan_job; line sizes must be read again after
 * that. The image then passes in strips: colour planes are interleaved, unless the turn already
 * did so, then lines are sharpened and finally toned or inverted. The steps share scan_job,
 * adjustments and sharpen_buffers, so they serve one image at a time.
 */
#include "acquire/image_processing.h"

#include "acquire/messages.h"
#include "acquire/raw_acquisition.h"
#include "acquire/scan_job.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "imaging/hue_saturation.h"
#include "imaging/lines.h"
#include "imaging/parallel.h"
#include "imaging/rotate.h"
#include "imaging/sharpen.h"
#include "twain/scan_settings.h"

namespace {

constexpr SIZE_T strip_buffer_bytes = 0x20000;
// Splits the strip buffer into halves of 64 KB: colour planes are read into the upper one and
// interleaved into the lower. A strip is at most 65,535 bytes, so it fits either half.
constexpr uint32_t strip_read_offset = 65536;
constexpr uint32_t sharpen_work_least = 65536;

// The filter's work buffer: 64 KB, or four rows when rows are so long that 64 KB holds
// fewer than the three the filter needs (a turned 600-dpi colour page has 25,200-byte rows).
uint32_t sharpen_work_bytes(uint32_t line_bytes) {
    // Rows of 25,200 bytes need 100,800 bytes, more than the minimum; rows of 5,000 need 20,000
    // and get 65,536.
    const uint32_t rows = 4 * line_bytes;
    return rows > sharpen_work_least ? rows : sharpen_work_least;
}

// A movable, zero-filled global block, locked while this object lives.
class LockedGlobal {
public:
    // data stays null when the block cannot be had or locked, so users test it before use.
    explicit LockedGlobal(SIZE_T bytes) {
        handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        if (handle) data = static_cast<uint8_t*>(GlobalLock(handle));
    }
    ~LockedGlobal() {
        if (data) GlobalUnlock(handle);
        if (handle) GlobalFree(handle);
    }
    // A copy would unlock and free the same handle a second time.
    LockedGlobal(const LockedGlobal&) = delete;
    LockedGlobal& operator=(const LockedGlobal&) = delete;
    uint8_t* data = nullptr;

private:
    HGLOBAL handle = nullptr;
};

void show(UINT text_id) { show_message(GetActiveWindow(), text_id, nullptr); }

}  // namespace

// The planes lie one behind the other, plane_bytes each. With 100-byte planes, the second is read
// from offset 100 and its samples start at pixels + 1.
void interleave_line(uint8_t* pixels, const uint8_t* planes, uint16_t plane_bytes) {
    for (int plane = 0; plane < 3; ++plane) interleave_plane(pixels + plane, planes + plane * plane_bytes, plane_bytes);
}

// Shows the message itself, so a caller has only to act on false.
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

// On success the raw file is gone, scan_job describes the turned image, and the caller must
// release turned->image; read_position may lie further in and is not the pointer to release.
bool rotate_raw_image(TurnedImage* turned) {
    const int32_t family = job_family();
    const int32_t bits = family == 0 ? 24 : family == 1 ? 8 : 1;
    const uint32_t line_bytes = raw_line_bytes();
    const uint32_t width = scan_job.job_image_width;
    const uint32_t length = scan_job.job_image_length;
    const int32_t lines = scan_job.job_line_count;
    const int32_t rotation = scan_job.job_rotation;
    // Only an upright job whose image lies within its lines can be turned once.
    const uint32_t line_pixels = family == 2 ? scan_job.job_line_bytes * 8u : scan_job.job_line_bytes;
    // A width beyond the line would also make the unsigned surplus below wrap around.
    if (scan_job.job_turned || (rotation != 1 && rotation != 2) || width > line_pixels) return false;
    RotateRoutine rotate = rotate_routines[rotation];

    LockedGlobal strip(strip_buffer_bytes);
    if (!strip.data) return false;
    // Called without a source, the routine returns the destination. Later calls pass only strips,
    // so these must come in file order.
    turned->image = rotate(nullptr, static_cast<int32_t>(line_bytes), 0, lines, bits);
    if (!turned->image) return false;

    uint32_t strip_lines = 65535 / line_bytes;
    // Whole groups of eight let one-bit lines turn into full bytes: 312-byte lines give 210, cut
    // to 208.
    if (strip_lines > 8) strip_lines = strip_lines / 8 * 8;
    // A one-bit image turned right starts with zero rows, so that its lines fill whole
    // groups of eight.
    uint32_t padding = family == 2 && rotation == 1 ? (8 - lines % 8) % 8 : 0;
    const BandThreads turn_threads;  // for this image's blocks; ended with the turn
    for (int32_t taken = 0; taken < lines;) {
        // Padding rows take their place in the first strip. With 1003 one-bit lines and strips of
        // 208, five zero rows and 203 lines go first, then full strips, and the last has 176
        // lines, again a multiple of eight.
        uint32_t room = strip_lines - padding;
        uint32_t count = static_cast<uint32_t>(lines - taken) < room ? static_cast<uint32_t>(lines - taken) : room;
        if (family == 0) {
            read_raw_file(strip.data + strip_read_offset, count * line_bytes);
            for (uint32_t j = 0; j < count; ++j)
                interleave_line(strip.data + j * line_bytes, strip.data + strip_read_offset + j * line_bytes,
                                scan_job.job_line_bytes);
        } else {
            // The rows skipped here are still zero from the allocation, as padding occurs only in
            // the first strip.
            read_raw_file(strip.data + padding * line_bytes, count * line_bytes);
        }
        rotate(strip.data, static_cast<int32_t>(line_bytes), static_cast<int32_t>(count + padding), lines, bits);
        taken += static_cast<int32_t>(count);
        padding = 0;
    }
    delete_raw_file();

    turned->read_position = turned->image;
    // Each surplus pixel column has become a line of its own. Gray lines of 2560 bytes with an
    // image width of 2550 leave 10 such lines; at 3300 scanned lines, 33,000 bytes are skipped.
    if (rotation == 2) {
        // The turn puts the delivered lines' surplus pixels first.
        uint32_t surplus = scan_job.job_line_bytes - width;
        if (family == 0) turned->read_position += static_cast<size_t>(surplus) * lines * 3;
        if (family == 1) turned->read_position += static_cast<size_t>(surplus) * lines;
        if (family == 2)
            turned->read_position += static_cast<size_t>(scan_job.job_line_bytes * 8 - width) * ((lines + 7) / 8);
    }

    // Width and length change places. The line size follows from all the scanned lines, the row
    // size only from the image length, so crop_lines later cuts off lines scanned beyond the
    // image.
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
    scan_job.job_turned = true;
    return true;
}

// Works in place on whole lines, before crop_lines. Colour is toned first and then hue-adjusted; a
// colour prescan is left as it is.
void adjust_lines(uint8_t* lines, uint32_t n, uint32_t line_bytes, int prescan) {
    const int32_t family = job_family();
    const uint16_t pixels = scan_job.job_line_bytes;
    if (family == 0) {
        if (prescan) return;
        const ToneTableSet& tables = adjustments.tone_tables[0];
        bool hue = adjustments.hue[0] != 0 || adjustments.saturation[0] != 0 || adjustments.lightness[0] != 0;
        // An identity table would write every sample back as it is; three tables take one
        // pass over the line.
        bool toned[3];
        int toned_count = 0;
        for (int channel = 0; channel < 3; ++channel) {
            toned[channel] = !is_identity_table(tables.table[channel]);
            toned_count += toned[channel];
        }
        const uint8_t* const rgb_tables[3] = {tables.table[0], tables.table[1], tables.table[2]};
        for (uint32_t j = 0; j < n; ++j) {
            uint8_t* line = lines + static_cast<size_t>(j) * line_bytes;
            if (toned_count == 3) apply_tone_tables_rgb(line, rgb_tables, pixels);
            else
                for (int channel = 0; channel < 3; ++channel)
                    if (toned[channel]) apply_tone_table(line + channel, tables.table[channel], pixels, 3);
            // Moves the hue into 0 to 359, so -30 becomes 330; saturation and lightness are passed
            // with 100 as their neutral value.
            if (hue)
                adjust_hue_saturation(line, static_cast<uint16_t>(line_bytes), 1, (adjustments.hue[0] + 360) % 360,
                                      adjustments.saturation[0] + 100, adjustments.lightness[0] + 100, order_rgb);
        }
    } else if (family == 1) {
        const uint8_t* table = adjustments.tone_tables[1].table[0];
        if (is_identity_table(table)) return;
        for (uint32_t j = 0; j < n; ++j) apply_tone_table(lines + static_cast<size_t>(j) * line_bytes, table, pixels, 1);
    } else {
        // Inverts every byte of the line, padding bits included; bytes that crop_lines adds
        // afterwards stay 0.
        for (size_t k = 0; k < static_cast<size_t>(n) * line_bytes; ++k) lines[k] = static_cast<uint8_t>(~lines[k]);
    }
}

// held counts the blocks taken so far, so the caller frees the right number even when the second
// allocation fails. Lack of memory shows no message here.
SharpenSet take_sharpen_buffers(uint8_t* work, uint32_t line_bytes, int prescan) {
    SharpenSet set;
    int32_t family = job_family();
    if (scan_job.job_sharpness == 0 || prescan || family == 2) return set;
    const uint32_t work_bytes = sharpen_work_bytes(line_bytes);
    auto* filter_work = static_cast<uint8_t*>(block_alloc(work_bytes));
    if (!filter_work) return set;
    set.held = 1;
    auto* context = static_cast<uint8_t*>(block_alloc(3 * line_bytes));
    if (!context) return set;
    set.held = 2;
    set.on = true;
    sharpen_buffers = {work, filter_work, work_bytes, context, 3 * line_bytes};
    return set;
}

// At least three rows, the fewest the filter needs: 25,200-byte lines would give 2 and get 3, and
// 5,000-byte lines give 13. A line size of 0 also gives 3 and avoids the division.
uint16_t sharpen_chunk_height(uint32_t line_bytes) {
    const uint32_t rows = line_bytes ? 65535 / line_bytes : 3;
    return static_cast<uint16_t>(rows < 3 ? 3 : rows);
}
