/*
 * Receives one TWAIN image as strips of rows and puts them together as a packed DIB in a global
 * block. receive_memory_image drives it: it asks the source for its buffer sizes, allocates the
 * whole DIB from the image information, then repeats the transfer call and copies the strips to
 * their places until the source reports the last one. A table of owners decides in which of four
 * ways the strip buffers are passed. What the source reports about a strip is checked before its
 * rows are read, and the caller gets the DIB only when the row count comes out right.
 */
#include "host/twscan/memory_transfer.h"

#include <cstdint>
#include <cstring>

namespace {

struct OwnerWord {
    BufferOwner owner;
    const char* word;
    TW_UINT32 flags;
};

// Read in both directions: by owner for the word and the flags, by word for the owner. Each entry
// joins one flag for who owns the memory with one for how TheMem is to be read, as a pointer or as
// a handle.
const OwnerWord owner_words[] = {
    {BufferOwner::app_pointer, "app-pointer", TWMF_APPOWNS | TWMF_POINTER},
    {BufferOwner::app_handle, "app-handle", TWMF_APPOWNS | TWMF_HANDLE},
    {BufferOwner::source_pointer, "source-pointer", TWMF_DSOWNS | TWMF_POINTER},
    {BufferOwner::source_handle, "source-handle", TWMF_DSOWNS | TWMF_HANDLE},
};

// An owner that is not in the table gets the first entry, app-pointer, so the reference is valid
// for whatever value comes in.
const OwnerWord& owner_entry(BufferOwner owner) {
    for (const OwnerWord& entry : owner_words)
        if (entry.owner == owner) return entry;
    return owner_words[0];
}

// A global block freed on every exit unless handed on.
struct GlobalBlock {
    HGLOBAL handle = nullptr;
    ~GlobalBlock() {
        if (handle) GlobalFree(handle);
    }
    // Clears the handle as it gives it up, so that the destructor no longer frees a block that now
    // belongs to the caller.
    HGLOBAL release() {
        HGLOBAL kept = handle;
        handle = nullptr;
        return kept;
    }
};

// A handle's block locked for one copy.
struct LockedBlock {
    HGLOBAL handle;
    const uint8_t* data;
    // A null handle, or a lock that fails, leaves data null; the destructor then unlocks nothing,
    // which keeps the lock count balanced.
    explicit LockedBlock(HGLOBAL h) : handle(h), data(static_cast<const uint8_t*>(h ? GlobalLock(h) : nullptr)) {}
    ~LockedBlock() {
        if (data) GlobalUnlock(handle);
    }
};

// DIB rows are padded to a multiple of 4 bytes. A row of 2550 pixels at 24 bits has 61200 bits, so
// (61200 + 31) / 32 = 1913 words, or 7652 bytes, of which 7650 are pixels.
uint32_t dib_stride(uint32_t width, uint32_t bits) { return (width * bits + 31) / 32 * 4; }

// The strip buffer's length: the source's preferred size, at least its minimum, and always
// room for more than one row (a buffer of one row is refused).
uint32_t strip_buffer_bytes(const TW_SETUPMEMXFER& setup, uint32_t row_stride) {
    uint32_t bytes = setup.Preferred;
    if (bytes < setup.MinBufSize) bytes = setup.MinBufSize;
    if (bytes <= row_stride) bytes = row_stride * 2;
    return bytes;
}

// The layout of the image being assembled: a bottom-up DIB of the image information.
struct DibLayout {
    uint32_t width = 0, height = 0, bits = 0;
    uint32_t data_bytes = 0;  // of a row without its padding
    uint32_t stride = 0;
    uint32_t colours = 0;
    // Null after new_dib, since the block is movable and its address holds only while it is
    // locked; receive_memory_image sets it under its own lock.
    uint8_t* pixels = nullptr;
};

// Allocates the block and fills in header and palette, leaving the rows zero. The result is null
// when there is no memory, with nothing left allocated. The width, length and depth must have been
// checked, as the casts to unsigned take them as they are.
HGLOBAL new_dib(const TW_IMAGEINFO& info, DibLayout* layout) {
    DibLayout& d = *layout;
    d.width = static_cast<uint32_t>(info.ImageWidth);
    d.height = static_cast<uint32_t>(info.ImageLength);
    d.bits = static_cast<uint32_t>(info.BitsPerPixel);
    d.data_bytes = (d.width * d.bits + 7) / 8;
    d.stride = dib_stride(d.width, d.bits);
    // Colour at 24 bits has no palette, so its rows follow the 40-byte header at once; gray rows
    // start at 40 + 256 * 4 = 1064.
    d.colours = d.bits == 1 ? 2 : d.bits == 8 ? 256 : 0;
    const size_t header_bytes = sizeof(BITMAPINFOHEADER) + d.colours * sizeof(RGBQUAD);
    const size_t bytes = header_bytes + static_cast<size_t>(d.stride) * d.height;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!block) return nullptr;
    auto* start = static_cast<uint8_t*>(GlobalLock(block));
    if (!start) {
        GlobalFree(block);
        return nullptr;
    }
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = static_cast<LONG>(d.width);
    header.biHeight = static_cast<LONG>(d.height);  // bottom-up
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(d.bits);
    header.biCompression = BI_RGB;
    header.biSizeImage = d.stride * d.height;
    const double dpi = info.XResolution.Whole + info.XResolution.Frac / 65536.0;
    // Dots per inch to dots per metre, rounded: 300 dpi gives 300 * 10000 / 254 = 11811.02, stored
    // as 11811.
    header.biXPelsPerMeter = header.biYPelsPerMeter = static_cast<LONG>(dpi * 10000 / 254 + 0.5);
    header.biClrUsed = d.colours;
    std::memcpy(start, &header, sizeof header);
    // One bit: 0 black, 1 white. Gray: the ramp of 256 levels.
    auto* palette = reinterpret_cast<RGBQUAD*>(start + sizeof header);
    for (uint32_t k = 0; k < d.colours; ++k) {
        const BYTE level = static_cast<BYTE>(d.colours == 2 ? k * 255 : k);
        palette[k] = {level, level, level, 0};
    }
    GlobalUnlock(block);
    return block;
}

// Copies a strip of rows, top-down from row y_offset, into the bottom-up DIB; colour comes
// R, G, B and is stored B, G, R.
void place_strip(const DibLayout& d, const uint8_t* strip, uint32_t bytes_per_row, uint32_t rows, uint32_t y_offset) {
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* from = strip + static_cast<size_t>(r) * bytes_per_row;
        // Row 0 of the image is the last row in memory: in an image of 3300 rows it goes to row
        // 3299. The caller must have checked that y_offset + rows stays within the height, or the
        // subtraction would wrap.
        uint8_t* to = d.pixels + static_cast<size_t>(d.height - 1 - (y_offset + r)) * d.stride;
        if (d.bits != 24) {
            // Copies the pixel bytes alone: the source's rows may be padded wider than the DIB's,
            // whose own padding is already zero.
            std::memcpy(to, from, d.data_bytes);
            continue;
        }
        for (uint32_t x = 0; x < d.width; ++x, from += 3, to += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    }
}

}  // namespace

const char* buffer_owner_word(BufferOwner owner) { return owner_entry(owner).word; }

// Leaves *owner untouched when the word is unknown; the comparison is exact, case included.
bool parse_buffer_owner(const std::string& word, BufferOwner* owner) {
    for (const OwnerWord& entry : owner_words) {
        if (word != entry.word) continue;
        *owner = entry.owner;
        return true;
    }
    return false;
}

MemoryTransferEnd receive_memory_image(SourceManager& dsm, DataSource& source, const TW_IMAGEINFO& info,
                                       BufferOwner owner, HGLOBAL* dib) {
    MemoryTransferEnd end;
    *dib = nullptr;
    // The DIB is allocated before the first strip, so the size has to be known now; a length of
    // -1, by which a source says that it does not know it yet, is refused here too.
    if (info.ImageWidth <= 0 || info.ImageLength <= 0 ||
        (info.BitsPerPixel != 1 && info.BitsPerPixel != 8 && info.BitsPerPixel != 24)) {
        // The result starts as TWRC_FAILURE, so an exit that fills in only the fault still reports
        // a failure.
        end.fault = "the image information describes no image twscan can assemble (" +
                    std::to_string(info.ImageWidth) + " x " + std::to_string(info.ImageLength) + ", " +
                    std::to_string(info.BitsPerPixel) + " bits)";
        return end;
    }
    TW_SETUPMEMXFER setup{};
    TW_UINT16 result = call_source(dsm, source, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
    if (result != TWRC_SUCCESS) {
        end.result = result;
        end.refused_call = "DAT_SETUPMEMXFER MSG_GET";
        return end;
    }

    DibLayout layout;
    GlobalBlock image;
    image.handle = new_dib(info, &layout);
    if (!image.handle) {
        end.fault = "no memory for the image";
        return end;
    }
    const uint32_t row_stride = (layout.data_bytes + 3) / 4 * 4;
    end.buffer_bytes = strip_buffer_bytes(setup, row_stride);
    const TW_UINT32 flags = owner_entry(owner).flags;
    const bool source_owns = (flags & TWMF_DSOWNS) != 0;
    const bool by_handle = (flags & TWMF_HANDLE) != 0;

    // The application's own strip buffer, by pointer or by a handle passed unlocked.
    GlobalBlock app_block;
    if (!source_owns) {
        // Allocated movable so that the same block serves both ways: locked below for app-pointer,
        // handed over unlocked for app-handle.
        app_block.handle = GlobalAlloc(GMEM_MOVEABLE, end.buffer_bytes);
        if (!app_block.handle) {
            end.fault = "no memory for a strip buffer of " + std::to_string(end.buffer_bytes) + " bytes";
            return end;
        }
    }
    // Stays locked through all the strips, because the source writes through this address. It is
    // declared after app_block so that it is destroyed first: the block is unlocked before it is
    // freed.
    LockedBlock app_pointer(!source_owns && !by_handle ? app_block.handle : nullptr);

    // Locked until the loop is over; the exits inside the loop unlock it themselves before the
    // destructor of image frees the block.
    auto* pixels = static_cast<uint8_t*>(GlobalLock(image.handle));
    layout.pixels = pixels + sizeof(BITMAPINFOHEADER) + layout.colours * sizeof(RGBQUAD);
    uint32_t rows_received = 0;
    for (;;) {
        TW_IMAGEMEMXFER strip{};
        strip.Memory.Flags = flags;
        strip.Memory.Length = end.buffer_bytes;
        // The source's own buffers come back in TheMem.
        if (!source_owns) strip.Memory.TheMem = by_handle ? app_block.handle : const_cast<uint8_t*>(app_pointer.data);
        // TWRC_SUCCESS means that more strips follow; TWRC_XFERDONE comes with the last one, whose
        // rows are still to be copied before the loop ends.
        result = call_source(dsm, source, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
        if (result != TWRC_SUCCESS && result != TWRC_XFERDONE) {
            GlobalUnlock(image.handle);
            end.result = result;
            if (result != TWRC_CANCEL)
                end.refused_call = "DAT_IMAGEMEMXFER MSG_GET (strip " + std::to_string(end.strips + 1) + ")";
            return end;
        }
        ++end.strips;
        // The rows must fit the image and the buffer they came in.
        const uint64_t strip_bytes = static_cast<uint64_t>(strip.Rows) * strip.BytesPerRow;
        // For a buffer of the source's own, the Length it returned is the one size there is to
        // check against.
        const uint64_t buffer_bytes = source_owns ? strip.Memory.Length : end.buffer_bytes;
        // YOffset is compared with the height before it is subtracted from it, so the unsigned
        // difference cannot wrap. In an image of 3300 rows, a strip at row 3200 may bring at most
        // 100. A strip without rows skips the checks and the copy but is still counted.
        if (strip.Rows > 0 &&
            (strip.BytesPerRow < layout.data_bytes || strip.YOffset > layout.height ||
             strip.Rows > layout.height - strip.YOffset || strip_bytes > strip.BytesWritten ||
             strip.BytesWritten > buffer_bytes || strip.Memory.TheMem == nullptr)) {
            GlobalUnlock(image.handle);
            end.result = TWRC_FAILURE;
            end.fault = "strip " + std::to_string(end.strips) + " does not fit: " + std::to_string(strip.Rows) +
                        " rows of " + std::to_string(strip.BytesPerRow) + " bytes at row " +
                        std::to_string(strip.YOffset) + ", " + std::to_string(strip.BytesWritten) +
                        " bytes written in a buffer of " + std::to_string(buffer_bytes);
            return end;
        }
        if (strip.Rows > 0) {
            if (by_handle) {
                // A handle comes back unlocked, the application's and the source's alike.
                LockedBlock locked(static_cast<HGLOBAL>(strip.Memory.TheMem));
                // Length is only what the source says; GlobalSize asks the system how large the
                // block really is.
                if (!locked.data || GlobalSize(locked.handle) < strip_bytes) {
                    GlobalUnlock(image.handle);
                    end.result = TWRC_FAILURE;
                    end.fault = "the strip buffer's handle cannot be locked or is too small";
                    return end;
                }
                place_strip(layout, locked.data, strip.BytesPerRow, strip.Rows, strip.YOffset);
            } else {
                place_strip(layout, static_cast<const uint8_t*>(strip.Memory.TheMem), strip.BytesPerRow, strip.Rows,
                            strip.YOffset);
            }
            rows_received += strip.Rows;
        }
        if (result == TWRC_XFERDONE) break;
    }
    GlobalUnlock(image.handle);
    // Rows that never came would show as zero bytes in the block, so a wrong total discards the
    // image instead of handing it over with gaps.
    if (rows_received != layout.height) {
        end.result = TWRC_FAILURE;
        end.fault = "the source sent " + std::to_string(rows_received) + " rows of an image of " +
                    std::to_string(layout.height);
        return end;
    }
    end.result = TWRC_XFERDONE;
    *dib = image.release();
    return end;
}
