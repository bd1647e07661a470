/*
 * Turns the prescan file into pictures scaled for a dialog control and paints them by whichever
 * GDI route the display depth needs. load_thumbnail reads the rows into a temporary buffer, builds
 * the picture from it and stores the finished blocks in thumbnail_pictures, the state the dialogs
 * and the pane share. An adjusted picture is refreshed by copy_picture from the pristine one, then
 * adjust_thumbnail, then draw_thumbnail. Drawing on a low-colour display dithers a private copy
 * and borrows its colour table from make_palette_picture. Small owner classes release locks,
 * blocks and the file on each early return, so a block reaches a caller only through release().
 */
#include "ui/thumbnails.h"

#include <cstdio>
#include <cstring>

#include "acquire/messages.h"
#include "config/temp_folder.h"
#include "device/scanner.h"
#include "imaging/dither.h"
#include "imaging/preview_file.h"
#include "twain/scan_settings.h"

// Owns its blocks: a handle here is either null or still to be freed. Loading for a dialog or for
// the pane replaces the whole set, so handles copied from it go stale at the next load.
ThumbnailPictures thumbnail_pictures;
int display_bits_per_pixel = 0;

namespace {

// Lies behind the single row of a bar bitmap and is not counted in its biSizeImage.
constexpr DWORD bar_spare_bytes = 96;
// At 12 pixels a 24-bit row takes 36 bytes and an 8-bit row 12, both already multiples of 4, so
// neither needs padding.
constexpr LONG dummy_picture_side = 12;

// A movable block locked for as long as this object lives; the block stays allocated.
class Locked {
public:
    // A null block or a failed lock both leave data null, so callers test data alone.
    explicit Locked(HGLOBAL block) : handle(block), data(block ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr) {}
    ~Locked() {
        if (data) GlobalUnlock(handle);
    }
    // A copy would unlock the same block a second time and upset its lock count.
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    HGLOBAL handle;
    uint8_t* data;
};

// A movable zero-filled block, or null when the memory cannot be had.
HGLOBAL new_block(uint64_t bytes) {
    // GlobalAlloc would answer a movable request for 0 bytes with a handle to a discarded block,
    // so an empty size counts as failure here. The upper test matters where SIZE_T has 32 bits:
    // the cast below would cut the size and yield a block that is too small.
    if (bytes == 0 || bytes > SIZE_MAX) return nullptr;
    return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(bytes));
}

// A block freed when this object goes, unless released to the caller.
class OwnedBlock {
public:
    // Takes over the block, null included. Declare a Locked on it after this object: destructors
    // run in reverse order, so the block is unlocked before it is freed.
    explicit OwnedBlock(HGLOBAL block) : handle(block) {}
    explicit OwnedBlock(uint64_t bytes) : handle(new_block(bytes)) {}
    ~OwnedBlock() {
        if (handle) GlobalFree(handle);
    }
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;

    // Clearing the handle is what keeps the destructor from freeing a block the caller now owns.
    HGLOBAL release() {
        HGLOBAL block = handle;
        handle = nullptr;
        return block;
    }

    HGLOBAL handle;
};

// Closes the file on the early returns of load_thumbnail. CreateFile reports failure as
// INVALID_HANDLE_VALUE, not null, so that value marks "nothing to close".
class FileCloser {
public:
    explicit FileCloser(HANDLE file) : handle(file) {}
    ~FileCloser() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

    HANDLE handle;
};

// Takes the handle by reference and nulls it, so freeing the pictures twice in a row does nothing
// the second time.
void free_block(HGLOBAL& block) {
    if (block) GlobalFree(block);
    block = nullptr;
}

// The pixels follow the header and its colour table. With a 40-byte header and 256 entries they
// start at 40 + 256 * 4 = 1064. The table's size comes from biClrUsed alone, so an 8-bit picture
// must state 256 there; 0 is read as no table.
uint8_t* pixels_of(BITMAPINFOHEADER* header) {
    return reinterpret_cast<uint8_t*>(header) + header->biSize + header->biClrUsed * sizeof(RGBQUAD);
}

HPALETTE stock_palette() { return static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)); }

// palette_from_picture may hand out the stock palette, which belongs to the system; only palettes
// created here are deleted.
void delete_palette(HPALETTE palette) {
    if (palette && palette != stock_palette()) DeleteObject(palette);
}

// Source and target have the same size, so nothing is scaled. The offset of 2 matches the 4 pixels
// load_thumbnail takes off the box: a box 204 wide gives a picture 200 wide with 2 pixels free on
// either side.
int stretch(HDC dc, const BITMAPINFOHEADER* header, const uint8_t* pixels, const PictureSize& size) {
    const int width = size.width, height = size.height;
    return StretchDIBits(dc, 2, 2, width, height, 0, 0, width, height, pixels,
                         reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS, SRCCOPY) != 0;
}

// Draws with the palette of `palette_header` selected and realised; nothing without it.
int stretch_with_palette(HDC dc, const BITMAPINFOHEADER* palette_header, const BITMAPINFOHEADER* header,
                         const uint8_t* pixels, const PictureSize& size) {
    HPALETTE palette = palette_from_picture(palette_header);
    if (!palette) return 0;
    HPALETTE previous = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    const int drawn = stretch(dc, header, pixels, size);
    // The old palette goes back first, because a palette still selected into a device context must
    // not be deleted.
    SelectPalette(dc, previous, FALSE);
    delete_palette(palette);
    return drawn;
}

// A header with the 8-8-4 colour table for an 8-bit picture of the size: taken from the
// conversion of a small 24-bit dummy picture, then given the size.
HGLOBAL fixed_palette_header(const PictureSize& size) {
    // The dummy's pixels stay zero; only the colour table that comes out of the conversion is
    // wanted.
    OwnedBlock dummy_header(sizeof(BITMAPINFOHEADER));
    OwnedBlock dummy_pixels(padded_row_bytes(3 * dummy_picture_side) * dummy_picture_side);
    Locked header(dummy_header.handle);
    Locked pixels(dummy_pixels.handle);
    if (!header.data || !pixels.data) return nullptr;
    auto* dummy = reinterpret_cast<BITMAPINFOHEADER*>(header.data);
    dummy->biSize = sizeof(BITMAPINFOHEADER);
    dummy->biWidth = dummy->biHeight = dummy_picture_side;
    dummy->biPlanes = 1;
    dummy->biBitCount = 24;

    HGLOBAL result = nullptr, result_pixels = nullptr;
    if (!make_palette_picture(dummy, pixels.data, &result, &result_pixels)) return nullptr;
    GlobalFree(result_pixels);
    Locked made(result);
    if (!made.data) {
        GlobalFree(result);
        return nullptr;
    }
    auto* palette_header = reinterpret_cast<BITMAPINFOHEADER*>(made.data);
    // The result still describes the 12 by 12 dummy. These fields must match the dithered rows it
    // will be drawn with: a picture 150 by 100 has rows of 152 bytes and a biSizeImage of 15200.
    palette_header->biWidth = size.width;
    palette_header->biHeight = size.height;
    palette_header->biBitCount = 8;
    palette_header->biSizeImage = static_cast<DWORD>(padded_row_bytes(size.width) * size.height);
    palette_header->biClrUsed = 256;
    return result;
}

// A 24-bit picture on a display of 8 bits or fewer: a dithered copy through the 8-8-4 palette.
int draw_dithered(HDC dc, const BITMAPINFOHEADER* header, const uint8_t* pixels, const PictureSize& size) {
    const uint64_t bytes = padded_row_bytes(uint64_t{3} * size.width) * size.height;
    OwnedBlock copy_block(bytes);
    Locked copy(copy_block.handle);
    if (!copy.data) return 0;
    // Dithering overwrites its input, so it works on a copy and the picture itself can be adjusted
    // and drawn again.
    std::memcpy(copy.data, pixels, static_cast<size_t>(bytes));
    dither_to_palette(header, copy.data, 0);

    OwnedBlock palette_block(fixed_palette_header(size));
    Locked palette_header(palette_block.handle);
    if (!palette_header.data) return 0;
    const auto* with_table = reinterpret_cast<const BITMAPINFOHEADER*>(palette_header.data);
    // After dithering, the copy holds 8-bit indices in shorter rows, which the picture's own
    // 24-bit header no longer describes. The made header therefore serves both as the source of
    // the palette and as the bitmap's description.
    return stretch_with_palette(dc, with_table, with_table, copy.data, size);
}

}  // namespace

void free_thumbnails() {
    free_block(thumbnail_pictures.before);
    free_block(thumbnail_pictures.pristine);
    free_block(thumbnail_pictures.after);
}

// The old pictures go first, so after a failure thumbnail_pictures holds nothing and the size is
// zero. New handles are stored only once each block that is needed exists.
int load_thumbnail(const RECT& box, PictureSize* size, int dialog) {
    free_thumbnails();
    *size = PictureSize{};
    // The name is set when a scanner answered at open; without one there is no preview.
    const char* name = scanner_preview_file_name();
    if (name[0] == '\0') return 0;
    if (temp_folder()[0] == '\0') find_temp_folder();
    char path[MAX_PATH];
    // The folder and name are joined without a separator, so the folder must end in one. snprintf
    // returns the length it wanted to write, so a result of at least the buffer's size means the
    // path was cut off.
    if (std::snprintf(path, sizeof path, "%s%s", temp_folder(), name) >= static_cast<int>(sizeof path)) return 0;
    FileCloser file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
    if (file.handle == INVALID_HANDLE_VALUE) return 0;
    uint8_t header_bytes[preview_header_bytes];
    DWORD read = 0;
    if (!ReadFile(file.handle, header_bytes, sizeof header_bytes, &read, nullptr) || read != sizeof header_bytes)
        return 0;
    const PreviewHeader preview = decode_preview_header(header_bytes);

    // A file without pixels or a box too small (or too large for the 16-bit size) makes no
    // picture, rather than a block of nonsense size.
    const uint16_t bed_length = scan_settings.bed_length;
    if (preview.pixels_per_line == 0 || preview.lines == 0 || bed_length == 0) return 0;
    const int64_t width = int64_t{box.right} - box.left - 4;
    // Multiplying before dividing keeps the precision, and 64 bits keep the product from
    // overflowing. A box 300 high, with a covered length half the bed length, gives 300 / 2 - 4 =
    // 146. The result can be zero or negative for a small box, which the next test rejects.
    const int64_t height = (int64_t{box.bottom} - box.top) * preview.covered_length / bed_length - 4;
    if (width <= 0 || height <= 0 || width > 0xffff || height > 0xffff) return 0;

    const int32_t family = scan_family(scan_settings.scan_mode);
    const PictureLayout layout = picture_layout(static_cast<uint32_t>(width), static_cast<uint32_t>(height), family);
    const size_t source_row_bytes = size_t{3} * preview.pixels_per_line;
    // The scanner's whole-bed prescan has 1,051 lines; one of fewer lines (the simulated
    // scanner's 50-dpi prescan has 700) is spread over the picture's height, not left with
    // its lower part black.
    const uint32_t rows = preview.lines < preview_buffer_rows ? preview.lines : preview_buffer_rows;
    const uint64_t buffer_bytes = uint64_t{rows} * source_row_bytes;
    if (layout.block_bytes > SIZE_MAX || buffer_bytes > SIZE_MAX) return 0;

    // The file's first row goes into the last slot: the buffer holds the image bottom row
    // first. Rows a short file lacks stay zero.
    auto* buffer = static_cast<uint8_t*>(block_alloc(static_cast<SIZE_T>(buffer_bytes)));
    if (!buffer) return 0;
    std::memset(buffer, 0, static_cast<size_t>(buffer_bytes));
    for (uint32_t k = 0; k < rows; ++k) {
        // With 700 rows, the first row read goes to slot 699 and the last to slot 0. If the file
        // ends early, the slots at the start of the buffer, the bottom of the image, are the ones
        // left zero.
        uint8_t* slot = buffer + (rows - 1 - k) * source_row_bytes;
        read = 0;
        if (!ReadFile(file.handle, slot, static_cast<DWORD>(source_row_bytes), &read, nullptr) ||
            read != source_row_bytes)
            break;
    }
    CloseHandle(file.handle);
    // Marks the file as closed, or FileCloser would close the handle a second time on return.
    file.handle = INVALID_HANDLE_VALUE;

    OwnedBlock picture(layout.block_bytes);
    int built = 0;
    {
        // The inner scope unlocks the picture before it is copied or handed over.
        Locked block(picture.handle);
        if (block.data) {
            write_picture_header(block.data, static_cast<uint32_t>(width), static_cast<uint32_t>(height), family,
                                 scan_settings.x_resolution, scan_settings.y_resolution);
            built = build_picture_pixels(buffer, rows, preview.pixels_per_line, static_cast<uint32_t>(width),
                                         static_cast<uint32_t>(height), family,
                                         block.data + layout.pixels_offset);
        }
    }
    // Runs whether or not the build succeeded, ahead of the return below, so the row buffer is
    // given back on both paths.
    block_free();
    if (!built) return 0;

    if (dialog) {
        OwnedBlock pristine(layout.block_bytes);
        OwnedBlock after(layout.block_bytes);
        // Both copies must succeed before either handle is stored; otherwise the owners free all
        // three blocks and the shared set stays empty.
        if (!copy_picture(picture.handle, pristine.handle) || !copy_picture(picture.handle, after.handle)) return 0;
        thumbnail_pictures.pristine = pristine.release();
        thumbnail_pictures.after = after.release();
    }
    thumbnail_pictures.before = picture.release();
    // The range test above keeps both values within 1 to 65535, so the casts lose nothing.
    size->width = static_cast<uint16_t>(width);
    size->height = static_cast<uint16_t>(height);
    return 1;
}

int copy_picture(HGLOBAL source, HGLOBAL destination) {
    if (!source || !destination) return 0;
    // GlobalSize may report more than was asked for at allocation; copying the smaller of the two
    // sizes stays inside both blocks.
    const SIZE_T source_bytes = GlobalSize(source), destination_bytes = GlobalSize(destination);
    Locked from(source);
    Locked to(destination);
    if (!from.data || !to.data) return 0;
    std::memcpy(to.data, from.data, source_bytes < destination_bytes ? source_bytes : destination_bytes);
    return 1;
}

// Works in place. Copy the pristine picture over this one before each call, or the new settings
// are applied on top of the earlier ones. A picture that cannot be locked is left as it is.
void adjust_thumbnail(HGLOBAL picture, const ToneTableSet* tables) {
    Locked block(picture);
    if (block.data) adjust_thumbnail(block.data, tables, scan_settings.sharpness);
}

int draw_thumbnail(HWND window, int control, HGLOBAL picture, const PictureSize& size) {
    HWND item = GetDlgItem(window, control);
    Locked block(picture);
    if (!item || !block.data) return 0;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block.data);
    // The size is the picture's own; another would read past its rows.
    if (header->biWidth != size.width || header->biHeight != size.height) return 0;
    const uint8_t* pixels = pixels_of(header);
    HDC dc = GetDC(item);
    if (!dc) return 0;
    // A depth of 0 means not yet known. The device's own depth is bits per pixel times planes, so
    // 4 planes of 1 bit count as 4.
    const int depth =
        display_bits_per_pixel ? display_bits_per_pixel : GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    const bool one_bit_family = scan_family(scan_settings.scan_mode) == family_one_bit;
    int drawn = 0;
    // On an 8-bit display a 24-bit picture is dithered, while an 8-bit one outside the one-bit
    // family is drawn directly. On a 32-bit display the 8-bit picture goes through its own palette
    // and the 24-bit one is drawn directly. One-bit pictures use their palette at any depth.
    if (depth <= 8 && header->biBitCount == 24)
        drawn = draw_dithered(dc, header, pixels, size);
    else if (one_bit_family || (header->biBitCount == 8 && depth > 8))
        drawn = stretch_with_palette(dc, header, header, pixels, size);
    else
        drawn = stretch(dc, header, pixels, size);
    // Each drawing branch falls through to here, so the device context is released even when
    // drawing failed.
    ReleaseDC(item, dc);
    return drawn;
}

HPALETTE palette_from_picture(const BITMAPINFOHEADER* picture) {
    const DWORD entries = picture->biClrUsed;
    if (entries == 0) return stock_palette();
    // The fixed array below has 256 slots; a larger count would write past its end.
    if (entries > 256) return nullptr;
    // A LOGPALETTE of up to 256 entries.
    struct {
        // Laid out like LOGPALETTE, whose own array is declared with a single entry; 0x300 is the
        // version Windows expects there.
        WORD version;
        WORD count;
        PALETTEENTRY entries[256];
    } logical = {0x300, static_cast<WORD>(entries), {}};
    const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(picture) + picture->biSize);
    // The fields are assigned by name because the two types differ in order: RGBQUAD stores blue
    // first, PALETTEENTRY red first.
    for (DWORD i = 0; i < entries; ++i)
        logical.entries[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&logical));
}

void dither_to_palette(const BITMAPINFOHEADER* picture, uint8_t* pixels, int rgb_order) {
    if (picture->biWidth <= 0 || picture->biHeight <= 0) return;
    DitherRows layout;
    layout.width = static_cast<uint32_t>(picture->biWidth);
    layout.rows = static_cast<uint32_t>(picture->biHeight);
    layout.bytes_per_pixel = picture->biBitCount == 24 ? 3 : 1;
    // For 10 pixels of 24 bits the source row is 30 bytes padded to 32 and the output row 10
    // padded to 12. The output row is never longer than the source row, so the result fits in the
    // same memory, packed towards its start.
    layout.source_stride = static_cast<uint32_t>(padded_row_bytes(uint64_t{layout.bytes_per_pixel} * layout.width));
    layout.output_stride = static_cast<uint32_t>(padded_row_bytes(layout.width));
    layout.rgb_order = rgb_order;
    dither_rows(pixels, pixels, layout);
}

int make_palette_picture(const BITMAPINFOHEADER* header, const uint8_t* pixels, HGLOBAL* result,
                         HGLOBAL* result_pixels) {
    *result = *result_pixels = nullptr;
    // A zero or negative dimension, such as the negative height of a top-down bitmap, becomes 0.
    // The pixel block then has size 0, new_block refuses it, and the function returns 0.
    const uint32_t width = header->biWidth > 0 ? static_cast<uint32_t>(header->biWidth) : 0;
    const uint32_t height = header->biHeight > 0 ? static_cast<uint32_t>(header->biHeight) : 0;
    const uint64_t output_stride = padded_row_bytes(width);
    OwnedBlock made_header(sizeof(BITMAPINFOHEADER) + colour_table_bytes);
    OwnedBlock made_pixels(output_stride * height);
    {
        Locked top(made_header.handle);
        Locked rows(made_pixels.handle);
        if (!top.data || !rows.data) return 0;
        BitmapHeader h;
        // The width stored is the padded row length, so 10 source columns give a width of 12.
        // Dithering still covers only the real columns, and the zero-filled block supplies the
        // rest.
        h.width = static_cast<int32_t>(output_stride);
        h.height = static_cast<int32_t>(height);
        h.bit_count = 8;
        h.clr_used = 256;
        write_bitmap_header(h, top.data);
        write_fixed_palette(top.data + bitmap_header_bytes);

        DitherRows layout;
        layout.width = width;
        layout.rows = height;
        layout.bytes_per_pixel = 3;
        layout.source_stride = static_cast<uint32_t>(padded_row_bytes(uint64_t{3} * width));
        layout.output_stride = static_cast<uint32_t>(output_stride);
        layout.y_from_top = true;
        dither_rows(pixels, rows.data, layout);
    }
    *result = made_header.release();
    *result_pixels = made_pixels.release();
    return 1;
}

HGLOBAL make_bar_bitmap(int gray, int width) {
    // Must come before the cast to unsigned below, which would turn a negative width into an
    // enormous one.
    if (width < 0) return nullptr;
    // A width of 10 takes 12 bytes in gray and 32 in colour.
    const uint64_t row_bytes = padded_row_bytes(uint64_t(gray ? 1 : 3) * static_cast<uint32_t>(width));
    OwnedBlock block(bitmap_header_bytes + (gray ? colour_table_bytes : 0) + row_bytes + bar_spare_bytes);
    {
        Locked bar(block.handle);
        if (!bar.data) return nullptr;
        BitmapHeader h;
        h.width = width;
        h.height = 1;
        h.bit_count = gray ? 8 : 24;
        h.size_image = static_cast<uint32_t>(row_bytes);
        h.x_pels_per_meter = h.y_pels_per_meter = 10;
        h.clr_used = gray ? 256 : 0;
        write_bitmap_header(h, bar.data);
        // Only the colour table is filled in; the row itself stays zero until the caller writes
        // it.
        if (gray) write_gray_ramp(bar.data + bitmap_header_bytes);
    }
    return block.release();
}
