// DAT_IMAGENATIVEXFER: the whole image as one packed, bottom-up DIB in movable global
// memory, which the host owns once it has the handle.
#include "acquire/native_transfer.h"

#include <cstring>
#include <initializer_list>

#include "acquire/image_acquisition.h"
#include "acquire/image_file.h"
#include "acquire/progress.h"
#include "acquire/scan_job.h"
#include "imaging/lines.h"
#include "twain/handlers.h"
#include "twain/identity.h"
#include "twain/scan_settings.h"

namespace {

constexpr DWORD dib_spare_bytes = 96;

void show_source_windows(int command) {
    for (HWND window : {current_main_form(), source.preview_window})
        if (window) ShowWindow(window, command);
}

// Ends the job whatever became of the transfer.
void end_transfer() {
    if (image_file.image_file_ready) discard_image_file();
    scan_job.scan_job_state = 0;
    image_file.image_file_ready = false;
    scan_job.job_prepared = false;
    scan_job.acquisition_busy = false;
    show_source_windows(SW_SHOW);
}

// Two entries become black and white (0 and 255), 256 become a gray ramp where each index is its
// own level, and 0 writes nothing.
void fill_palette(RGBQUAD* palette, uint32_t entries) {
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t level = entries == 2 ? static_cast<uint8_t>(i * 255) : static_cast<uint8_t>(i);
        palette[i] = RGBQUAD{level, level, level, 0};
    }
}

}  // namespace

// Reads the job and the delivered image, so the job must be prepared first. A 601 job with 638 row
// bytes and 100 rows gets stride 640, 64000 image bytes and a block of 40 + 1024 + 64000 + 96 =
// 65160.
DibLayout native_dib_layout() {
    DibLayout layout;
    layout.palette_entries = scan_job.job_pixel_format == 600 ? 2 : scan_job.job_pixel_format == 601 ? 256 : 0;
    const DeliveredImage image = delivered_image();
    layout.stride = (image.row_bytes + 3u) / 4 * 4;
    layout.image_bytes = layout.stride * image.length;
    layout.block_bytes = sizeof(BITMAPINFOHEADER) + layout.palette_entries * sizeof(RGBQUAD) + layout.image_bytes +
                         dib_spare_bytes;
    return layout;
}

uint16_t build_native_dib(HGLOBAL* out) {
    *out = nullptr;
    const DibLayout layout = native_dib_layout();
    // Zero filling matters: the row loop reads only row_bytes into each stride, so the padding and
    // the spare bytes keep these zeros.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, layout.block_bytes);
    if (!block) return TWRC_FAILURE;
    auto* base = static_cast<uint8_t*>(GlobalLock(block));
    if (!base) {
        GlobalFree(block);
        return TWRC_FAILURE;
    }
    const DeliveredImage image = delivered_image();
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(base);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = static_cast<LONG>(image.width);
    header->biHeight = static_cast<LONG>(image.length);
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(scan_job.job_bits_per_pixel);
    header->biCompression = BI_RGB;
    header->biSizeImage = layout.image_bytes;
    // Dots per inch to dots per metre, multiplied first to keep precision: 300 gives 3000000 / 254
    // = 11811.
    header->biXPelsPerMeter = static_cast<LONG>(image.x_resolution * 10000 / 254);
    header->biYPelsPerMeter = static_cast<LONG>(image.y_resolution * 10000 / 254);
    header->biClrUsed = layout.palette_entries;

    // Shared exit for a Cancel and a failed read; *out is still null, so the freed block never
    // reaches the caller.
    auto cancelled = [&]() {
        progress_close();
        GlobalUnlock(block);
        GlobalFree(block);
        return TWRC_CANCEL;
    };
    progress_open(130, 1, nullptr);  // " Press ESC to Abort"
    if (progress_update(100, 0)) return cancelled();
    fill_palette(reinterpret_cast<RGBQUAD*>(base + sizeof(BITMAPINFOHEADER)), layout.palette_entries);

    uint8_t* pixels = base + sizeof(BITMAPINFOHEADER) + layout.palette_entries * sizeof(RGBQUAD);
    const uint32_t rows = image.length;
    const uint32_t row_bytes = image.row_bytes;
    // Rows that fit in 65535 bytes: 2550 row bytes give 25. A longer row gives 0, which the loop
    // tests before it divides.
    const uint32_t rows_per_update = row_bytes ? 65535 / row_bytes : 1;
    uint32_t last = 0;
    for (uint32_t t = 0; t < rows; ++t) {
        // The file is read top row first and stored from the block's end: of 100 rows, row 0 lands
        // at 99 strides.
        uint8_t* row = pixels + static_cast<size_t>(rows - 1 - t) * layout.stride;
        DWORD read = 0;
        if (!ReadFile(image_file.reader, row, row_bytes, &read, nullptr) || read != row_bytes) return cancelled();
        // The count comes from the stride and may take in a padding pixel: 9 row bytes make stride
        // 12 and count 4, but the fourth is all zeros, so swapping leaves it unchanged.
        if (scan_job.job_pixel_format == 602) swap_red_blue(row, static_cast<uint16_t>(layout.stride / 3));
        uint32_t done = t + 1;
        // An image shorter than one batch, say 10 rows at 25 per update, skips the dialog here.
        if (rows_per_update && (done % rows_per_update == 0 || done == rows) && done / rows_per_update >= 1) {
            uint32_t pct = static_cast<uint32_t>(uint64_t{done} * 100 / rows);
            if (pct > last) {
                // A Cancel seen at the last row is ignored, since the DIB is already complete.
                if (progress_update(rows, done) && done < rows) return cancelled();
                last = pct;
            }
        }
    }
    GlobalUnlock(block);
    progress_update(100, 100);
    progress_close();
    *out = block;
    return TWRC_XFERDONE;
}

TW_UINT16 image_native_xfer_handler(const CallRecord& call) {
    TW_UINT16 result = TWRC_FAILURE;
    auto* handle = static_cast<TW_HANDLE*>(call.data);
    // The handle is the host's only on TWRC_XFERDONE; never leave it undefined.
    *handle = nullptr;
    if (source.ds_state != 6 && source.ds_state != 7) {
        refuse(186, TWCC_SEQERROR);
    } else if (call.msg != MSG_GET) {
        refuse(186, TWCC_BADPROTOCOL);
    } else if (scan_settings.optical_resolution != 0) {
        show_source_windows(SW_HIDE);
        // A job prepared earlier is used as it is; if preparing fails, the result stays
        // TWRC_FAILURE with a null handle.
        if (scan_job.job_prepared || prepare_scan_job()) {
            scan_job.scan_job_state = 2;
            TW_UINT16 scanned = scan_to_image_file();
            if (scanned != TWRC_SUCCESS) {
                // For this host any unsuccessful scan, a cancelled one included, is answered as
                // done, with the handle still null.
                if (host_is_companion) {
                    refuse(186, TWCC_BUMMER);
                    result = TWRC_XFERDONE;
                } else {
                    result = scanned;
                }
            } else {
                HGLOBAL dib = nullptr;
                result = build_native_dib(&dib);
                *handle = dib;
                // Only a failed allocation or lock returns TWRC_FAILURE from the build; a cancel
                // passes through with no condition set here.
                if (result == TWRC_FAILURE) refuse(186, TWCC_LOWMEMORY);
            }
        }
    }
    // Reached by refused calls too, and only after the build, which still reads from the image
    // file.
    end_transfer();
    return result;
}
