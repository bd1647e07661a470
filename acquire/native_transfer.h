// The native transfer's DIB.
#pragma once

#include <windows.h>

#include <cstdint>

struct DibLayout {
    uint32_t palette_entries;  // 2 (one bit), 256 (gray) or 0 (colour)
    uint32_t stride;           // row bytes rounded up to four
    uint32_t image_bytes;
    uint32_t block_bytes;      // header, palette, pixels and 96 spare bytes
};

// The DIB of the prepared job.
DibLayout native_dib_layout();

// Builds the DIB from the image file's reader. TWRC_XFERDONE with the block in *out,
// TWRC_CANCEL (cancel or unreadable file) or TWRC_FAILURE (no memory), *out null.
uint16_t build_native_dib(HGLOBAL* out);
