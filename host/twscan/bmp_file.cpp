/*
 * Turns a DIB in global memory into a BMP file. save_dib_as_bmp locks the block, has
 * read_dib_summary check the header against the block's size, and then writes a 14-byte file
 * header followed by the DIB unchanged. Nothing is created on disk until the checks have passed,
 * and the sizes written come from the summary they fill. Failures return false with a readable
 * reason in the error string.
 */
#include "host/twscan/bmp_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t file_header_bytes = 14;

std::string number(uint64_t value) { return std::to_string(value); }

// Unlocks the block on every exit.
class LockedBlock {
public:
    explicit LockedBlock(HGLOBAL block) : block(block), at(static_cast<const uint8_t*>(GlobalLock(block))) {}
    ~LockedBlock() {
        // GlobalLock returns null on failure, and then there is no lock to release.
        if (at) GlobalUnlock(block);
    }
    const uint8_t* bytes() const { return at; }

private:
    HGLOBAL block;
    const uint8_t* at;
};

// Stores the low byte first, as BMP files need, whatever the alignment of the target.
void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(value >> (8 * k));
}

}  // namespace

// The summary is written only after the last check, so a failure leaves it as it was.
bool read_dib_summary(const uint8_t* dib, size_t block_bytes, DibSummary* summary, std::string& error) {
    BITMAPINFOHEADER header;
    if (block_bytes < sizeof header) {
        error = "the image block holds " + number(block_bytes) + " bytes, too few for a bitmap header";
        return false;
    }
    // Copied out because the byte pointer need not be aligned for the structure.
    std::memcpy(&header, dib, sizeof header);
    // Longer header versions are accepted, as they begin with the same fields.
    if (header.biSize < sizeof header || header.biSize > block_bytes) {
        error = "the bitmap header gives its own size as " + number(header.biSize) + " bytes";
        return false;
    }
    const uint16_t bits = header.biBitCount;
    // INT32_MIN is refused because its row count, 2147483648, does not fit the summary's signed
    // height.
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN || header.biPlanes != 1 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        error = "the bitmap header describes no image: " + std::to_string(header.biWidth) + " x " +
                std::to_string(header.biHeight) + " pixels, " + number(bits) + " bits, " +
                number(header.biPlanes) + " planes";
        return false;
    }
    // After a plain header the three colour masks take 12 more bytes, which the pixel offset below
    // adds; a longer header has room for them inside.
    const bool masks = header.biCompression == BI_BITFIELDS && (bits == 16 || bits == 32);
    if (header.biCompression != BI_RGB && !masks) {
        error = "the bitmap is compressed (biCompression " + number(header.biCompression) + ")";
        return false;
    }
    const uint32_t table_limit = bits <= 8 ? 1u << bits : 0;
    // A count of 0 means a full table up to 8 bits, such as 256 entries for 8-bit pixels, and no
    // table above that.
    const uint32_t colours = header.biClrUsed ? header.biClrUsed : table_limit;
    if (colours > table_limit && bits <= 8) {
        error = "the colour table has " + number(colours) + " entries for " + number(bits) + "-bit pixels";
        return false;
    }
    // Widened before the sign is changed; a negative height marks rows stored from the top down.
    const uint64_t rows = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 gives 8
    // units, so the row takes 32 bytes.
    const uint64_t stride = (static_cast<uint64_t>(header.biWidth) * bits + 31) / 32 * 4;
    // The colour table of a true-colour image may hold a palette hint; its size counts.
    const uint64_t pixel_offset =
        uint64_t{header.biSize} + uint64_t{colours} * 4 + (masks && header.biSize == sizeof header ? 12 : 0);
    const uint64_t dib_bytes = pixel_offset + stride * rows;
    if (dib_bytes > block_bytes) {
        error = "the image needs " + number(dib_bytes) + " bytes but its block holds " + number(block_bytes);
        return false;
    }
    // The size field of the file header has 32 bits and counts that header too.
    if (dib_bytes + file_header_bytes > UINT32_MAX) {
        error = "the image is too large for a BMP file";
        return false;
    }
    summary->width = header.biWidth;
    summary->height = static_cast<int32_t>(rows);
    summary->bits = bits;
    summary->colours = colours;
    summary->stride = static_cast<uint32_t>(stride);
    summary->pixel_offset = static_cast<uint32_t>(pixel_offset);
    summary->dib_bytes = static_cast<uint32_t>(dib_bytes);
    summary->x_pels_per_metre = header.biXPelsPerMeter;
    return true;
}

bool save_dib_as_bmp(HGLOBAL dib, const std::string& path, DibSummary* summary, std::string& error) {
    const SIZE_T block_bytes = GlobalSize(dib);
    LockedBlock block(dib);
    if (!block.bytes()) {
        error = "the image handle cannot be locked";
        return false;
    }
    if (!read_dib_summary(block.bytes(), block_bytes, summary, error)) return false;

    uint8_t file_header[file_header_bytes] = {'B', 'M'};
    put32(file_header + 2, file_header_bytes + summary->dib_bytes);
    put16(file_header + 6, 0);
    put16(file_header + 8, 0);
    // Counted from the start of the file: an 8-bit image with a 40-byte header and 256 colours has
    // its pixels at 14 + 40 + 1024 = 1078.
    put32(file_header + 10, file_header_bytes + summary->pixel_offset);

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // Writes dib_bytes rather than the block's size, since a global block may be larger than what
    // was asked for.
    bool written = std::fwrite(file_header, 1, sizeof file_header, file) == sizeof file_header &&
                   std::fwrite(block.bytes(), 1, summary->dib_bytes, file) == summary->dib_bytes;
    // fclose stands first so that the file is closed even after a failed write. It also flushes
    // buffered data, so its own failure counts.
    written = std::fclose(file) == 0 && written;
    if (!written) {
        error = "writing " + path + " failed: " + std::strerror(errno);
        // Comes after the message is built, so that it cannot change errno first, and after the
        // close, since Windows does not delete a file that is still open this way.
        std::remove(path.c_str());
        return false;
    }
    return true;
}
