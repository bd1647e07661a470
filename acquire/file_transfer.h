// DAT_IMAGEFILEXFER: the source scans into the image file and writes it to the file the
// host named, as a Windows bitmap or an uncompressed TIFF.
#pragma once

#include <cstdint>

// Writes the image file's rows (from its reader, top row first) as a bottom-up BMP with
// the native transfer's header and palette. TWRC_XFERDONE when complete; TWRC_CANCEL when
// cancelled; TWRC_FAILURE when the file cannot be created, written or the image file read.
// Unless complete, the file is deleted.
uint16_t write_bmp_file(const char* name);

// Writes the image file's rows as an uncompressed single-strip TIFF through libtiff,
// scanlines cut to libtiff's scanline size. TWRC_XFERDONE when complete; TWRC_CANCEL when
// cancelled or the image file cannot be read (the file is kept); TWRC_FAILURE when the
// file cannot be created or written (the file is deleted).
uint16_t write_tiff_file(const char* name);
