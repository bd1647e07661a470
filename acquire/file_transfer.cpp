// DAT_IMAGEFILEXFER: the scan goes to the image file first; the BMP or TIFF file the host
// named is then written from it.
#include "acquire/file_transfer.h"

#include <windows.h>

#include <tiffio.h>

#include <cstring>
#include <initializer_list>

#include "acquire/image_acquisition.h"
#include "acquire/image_file.h"
#include "acquire/messages.h"
#include "acquire/native_transfer.h"
#include "acquire/progress.h"
#include "acquire/scan_job.h"
#include "imaging/lines.h"
#include "twain/handlers.h"
#include "twain/scan_settings.h"
#include "twain/transfer_setup.h"

namespace {

// TWCC_DENIED of the standard: the file could not be made or written. Its text is 150
// "Disk access (or write) error."
constexpr TW_UINT16 condition_file_denied = 7;
// Stored low byte first, so the file begins with 0x42, "B", and then 0x4D, "M".
constexpr WORD bitmap_file_type = 0x4D42;  // "BM"

// Either window may not exist at the time, so a null handle is passed over.
void show_source_windows(int command) {
    for (HWND window : {current_main_form(), source.preview_window})
        if (window) ShowWindow(window, command);
}

// Ends the job whatever became of the transfer, as the native transfer does.
void end_transfer() {
    // A failed or cancelled scan has already discarded its file and cleared the flag; this covers
    // the scan that succeeded, whose reader is still open.
    if (image_file.image_file_ready) discard_image_file();
    scan_job.scan_job_state = 0;
    image_file.image_file_ready = false;
    // With the flag cleared, the next transfer has to go through prepare_scan_job again.
    scan_job.job_prepared = false;
    scan_job.acquisition_busy = false;
    show_source_windows(SW_SHOW);
}

// WriteFile can succeed with fewer bytes than asked for, so the count is compared too and a short
// write is a failure.
bool write_all(HANDLE file, const void* data, DWORD bytes) {
    DWORD written = 0;
    return WriteFile(file, data, bytes, &written, nullptr) && written == bytes;
}

// Reads on from wherever the reader stands, so rows must be asked for in file order, top row
// first, and none can be read twice. At the end of the file ReadFile succeeds with zero bytes; the
// count check turns that into false.
bool read_row(void* row, DWORD bytes) {
    DWORD read = 0;
    return ReadFile(image_file.reader, row, bytes, &read, nullptr) && read == bytes;
}

// The native transfer's BITMAPINFOHEADER and palette.
void fill_bitmap_info(uint8_t* info, const DibLayout& layout) {
    const DeliveredImage image = delivered_image();
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = static_cast<LONG>(image.width);
    // A positive height declares the rows bottom-up, the order in which write_bitmap_rows places
    // them.
    header->biHeight = static_cast<LONG>(image.length);
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(scan_job.job_bits_per_pixel);
    header->biCompression = BI_RGB;
    header->biSizeImage = layout.image_bytes;
    // Dots per inch become dots per metre, an inch being 254/10000 of a metre; 300 dpi gives
    // 3000000 / 254 = 11811, the fraction dropped.
    header->biXPelsPerMeter = static_cast<LONG>(image.x_resolution * 10000 / 254);
    header->biYPelsPerMeter = static_cast<LONG>(image.y_resolution * 10000 / 254);
    header->biClrUsed = layout.palette_entries;
    auto* palette = reinterpret_cast<RGBQUAD*>(info + sizeof(BITMAPINFOHEADER));
    for (uint32_t i = 0; i < layout.palette_entries; ++i) {
        // Two entries become 0 and 255, black and white; in a longer palette each entry's gray
        // level is its own index. Without palette entries the loop does not run.
        uint8_t level = layout.palette_entries == 2 ? static_cast<uint8_t>(i * 255) : static_cast<uint8_t>(i);
        palette[i] = RGBQUAD{level, level, level, 0};
    }
}

// The rows go from the end of the file backwards, so that the top row ends up last.
uint16_t write_bitmap_rows(HANDLE file, const BITMAPFILEHEADER& file_header, const DibLayout& layout) {
    auto* row = static_cast<uint8_t*>(block_alloc(layout.stride));
    if (!row) return TWRC_FAILURE;
    // read_row fills just the first row_bytes of the buffer, so the padding up to the stride keeps
    // these zeros in each row written.
    std::memset(row, 0, layout.stride);
    const DeliveredImage image = delivered_image();
    const uint32_t rows = image.length;
    const uint32_t row_bytes = image.row_bytes;
    // Progress is looked at about every 64 KB: rows of 25,200 bytes give 65535 / 25200 = 2 rows.
    // Rows longer than 65,535 bytes give 0, which the test in the loop must catch before it
    // divides.
    const uint32_t rows_per_update = row_bytes ? 65535 / row_bytes : 1;
    uint16_t result = TWRC_XFERDONE;
    // The first row read belongs at the end of the file. With headers of 54 bytes and ten rows of
    // 100, bfSize is 1054: the top row goes to 954 and the bottom row to 54, directly behind the
    // headers.
    LONG position = static_cast<LONG>(file_header.bfSize - layout.stride);
    uint32_t last = 0;
    progress_open(130, 1, nullptr);  // " Press ESC to Abort"
    if (progress_update(100, 0)) result = TWRC_CANCEL;
    for (uint32_t t = 0; t < rows && result == TWRC_XFERDONE; ++t, position -= static_cast<LONG>(layout.stride)) {
        if (SetFilePointer(file, position, nullptr, FILE_BEGIN) != static_cast<DWORD>(position) ||
            !read_row(row, row_bytes)) {
            result = TWRC_FAILURE;
            break;
        }
        // The pixel count comes from the stride and may take in padding: a 9-byte row in a 12-byte
        // stride counts as four pixels. The fourth is all zeros, so swapping it changes nothing.
        if (scan_job.job_pixel_format == pixel_format_rgb) swap_red_blue(row, static_cast<uint16_t>(layout.stride / 3));
        if (!write_all(file, row, layout.stride)) {
            result = TWRC_FAILURE;
            break;
        }
        FlushFileBuffers(file);
        uint32_t done = t + 1;
        if (rows_per_update && (done % rows_per_update == 0 || done == rows) && done / rows_per_update >= 1) {
            uint32_t pct = static_cast<uint32_t>(uint64_t{done} * 100 / rows);
            if (pct > last) {
                // A cancel at the last row is ignored, because by then the whole image is in the
                // file.
                if (progress_update(rows, done) && done < rows) result = TWRC_CANCEL;
                last = pct;
            }
        }
    }
    if (result == TWRC_XFERDONE) progress_update(100, 100);
    progress_close();
    // block_free takes no pointer, so this one call has to pair with the one block_alloc above;
    // later exits from the loop must keep reaching it.
    block_free();
    return result;
}

// The value of BitsPerSample and SamplesPerPixel, and how the samples read.
struct TiffLayout {
    uint16_t samples;
    uint16_t bits;
    uint16_t photometric;
};

TiffLayout tiff_layout() {
    TiffLayout layout;
    layout.samples = scan_job.job_pixel_format == pixel_format_rgb ? 3 : 1;
    // Bits per pixel are shared among the samples: 24 bits over three samples give 8.
    layout.bits = static_cast<uint16_t>(scan_job.job_bits_per_pixel / layout.samples);
    // One-bit rows hold 1 = white, which "black is zero" describes, as it does gray.
    layout.photometric = layout.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    return layout;
}

// Must run before the scanline size is asked for or a row is written, since libtiff works out both
// from these fields. TIFFSetField takes variable arguments, so the casts matter: sizes are read as
// 32-bit integers and resolutions as doubles, and another type would be misread.
void set_tiff_fields(TIFF* tiff) {
    const TiffLayout layout = tiff_layout();
    const DeliveredImage image = delivered_image();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.length));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, "");
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<double>(image.x_resolution));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<double>(image.y_resolution));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
}

}  // namespace

// An existing file of that name is replaced. The headers are written first, from the start of the
// file, and write_bitmap_rows then seeks to each row's place behind them.
uint16_t write_bmp_file(const char* name) {
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return TWRC_FAILURE;

    const DibLayout layout = native_dib_layout();
    const DWORD info_bytes = sizeof(BITMAPINFOHEADER) + layout.palette_entries * sizeof(RGBQUAD);
    BITMAPFILEHEADER file_header{};
    file_header.bfType = bitmap_file_type;
    // The pixels start behind 14 bytes of file header, 40 of info header and 4 for each palette
    // entry: 54 without a palette, 62 with two entries, 1078 with 256.
    file_header.bfOffBits = sizeof(BITMAPFILEHEADER) + info_bytes;
    file_header.bfSize = file_header.bfOffBits + layout.image_bytes;

    uint16_t result = TWRC_FAILURE;
    // Zero-filled, so header fields that fill_bitmap_info does not set, such as biClrImportant,
    // are 0.
    HGLOBAL info_block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, info_bytes);
    auto* info = info_block ? static_cast<uint8_t*>(GlobalLock(info_block)) : nullptr;
    if (info) {
        fill_bitmap_info(info, layout);
        bool headers_written = write_all(file, &file_header, sizeof file_header) && FlushFileBuffers(file) &&
                               write_all(file, info, info_bytes) && FlushFileBuffers(file);
        if (headers_written) result = write_bitmap_rows(file, file_header, layout);
        GlobalUnlock(info_block);
    }
    if (info_block) GlobalFree(info_block);
    CloseHandle(file);
    // Comes after CloseHandle: the file was opened without sharing, and deleting it while the
    // handle is open would fail.
    if (result != TWRC_XFERDONE) DeleteFileA(name);
    return result;
}

uint16_t write_tiff_file(const char* name) {
    // The source reports its own failures; libtiff's would go to the host's console.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(name, "w");
    if (!tiff) return TWRC_FAILURE;
    set_tiff_fields(tiff);

    const DeliveredImage image = delivered_image();
    const uint32_t row_bytes = image.row_bytes;
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    // The buffer must satisfy both sides: read_row fills row_bytes, while TIFFWriteScanline takes
    // a whole scanline. A one-bit row 1001 pixels wide has a 126-byte scanline but 128 bytes when
    // rounded up to four; the last two are read and not written.
    const tmsize_t buffer_bytes = scanline > static_cast<tmsize_t>(row_bytes) ? scanline : row_bytes;
    void* row = _TIFFmalloc(buffer_bytes);
    uint16_t result = row ? TWRC_XFERDONE : TWRC_FAILURE;
    if (row) {
        const uint32_t rows = image.length;
        progress_open(130, 1, nullptr);  // " Press ESC to Abort"
        if (progress_update(100, 0)) result = TWRC_CANCEL;
        for (uint32_t i = 0; i < rows && result == TWRC_XFERDONE; ++i) {
            if (!read_row(row, row_bytes)) result = TWRC_CANCEL;
            // A scanline that libtiff cannot write (a full disk) fails the file.
            else if (TIFFWriteScanline(tiff, row, i, 0) < 0) result = TWRC_FAILURE;
            else if (progress_update(rows, i)) result = TWRC_CANCEL;
        }
        _TIFFfree(row);
        // The flush is checked because TIFFClose returns nothing, so an error while writing out
        // the last buffered data would otherwise go unseen.
        if (result == TWRC_XFERDONE && TIFFFlush(tiff) != 1) result = TWRC_FAILURE;
    }
    TIFFClose(tiff);
    // The progress window was opened only if there was a row buffer.
    if (row) progress_close();
    // A cancelled TIFF stays as far as it was written; one that could not be written goes.
    if (result == TWRC_FAILURE) DeleteFileA(name);
    return result;
}

// No branch returns early: refused calls, failures and finished transfers all reach end_transfer,
// which drops the image file and the prepared job and shows the windows again.
TW_UINT16 image_file_xfer_handler(const CallRecord& call) {
    TW_UINT16 result = TWRC_FAILURE;
    // Only an announced image is transferred: none before MSG_XFERREADY, none after the
    // pending transfers were ended.
    if (source.ds_state != 6 && source.ds_state != 7) {
        refuse(187, TWCC_SEQERROR);
    } else if (call.msg != MSG_GET) {
        refuse(187, TWCC_BADPROTOCOL);
    } else if (scan_settings.optical_resolution != 0) {
        show_source_windows(SW_HIDE);
        // A job that is already prepared is used as it stands; preparation runs only when there is
        // none.
        if (scan_job.job_prepared || prepare_scan_job()) {
            scan_job.scan_job_state = 2;
            // On TWRC_SUCCESS the reader is open at the first row, which both file writers rely
            // on.
            TW_UINT16 scanned = scan_to_image_file();
            const FileTransferSetup& setup = file_transfer_setup;
            const char* name = setup.xfer_file_name[0] ? setup.xfer_file_name : default_xfer_file_name;
            if (scanned != TWRC_SUCCESS) {
                // The scan's own code goes back to the host, so a cancelled scan is reported as
                // TWRC_CANCEL and not as a failure.
                result = scanned;
                refuse(187, TWCC_BADCAP);
            } else if (setup.xfer_file_format == TWFF_BMP || setup.xfer_file_format == TWFF_TIFF) {
                result = setup.xfer_file_format == TWFF_BMP ? write_bmp_file(name) : write_tiff_file(name);
                // A cancel is not an error of the file, so it sets no condition here.
                if (result == TWRC_FAILURE) refuse(187, condition_file_denied);
            } else {
                refuse(187, TWCC_BADCAP);
            }
        }
    }
    end_transfer();
    return result;
}
