// The pictures of the prescanned page in the adjustment dialogs ("before" and "after") and
// in the preview pane: made from the preview image file, adjusted with the current tables,
// drawn into a dialog control (through the fixed 8-8-4 palette on displays of 8 bits per
// pixel or fewer), and the one-row bitmaps the dialogs stretch over their bars. Every
// picture is one movable global block, locked only while it is worked on.
#pragma once

#include <windows.h>

#include <cstdint>

#include "imaging/adjustments.h"
#include "imaging/thumbnail.h"

// The pictures of the open adjustment dialog: "before", the unadjusted copy that "after" is
// refreshed from, and "after", all of one size. Loaded for the preview pane, only "before"
// is there: the pane's single picture.
struct ThumbnailPictures {
    HGLOBAL before = nullptr;
    HGLOBAL pristine = nullptr;
    HGLOBAL after = nullptr;
};
extern ThumbnailPictures thumbnail_pictures;

// The display's bits per pixel, read by the preview window when it is created; while it is
// 0, draw_thumbnail asks the control's device context.
extern int display_bits_per_pixel;

// Makes thumbnail_pictures from the preview image file in the temporary folder, for the box
// (client pixels of the control): width box width - 4, height box height x the file's covered
// length / bed_length - 4. dialog 1 also makes the unadjusted and "after" copies, dialog 0
// only the single picture. Frees the pictures held before. Writes the size and returns 1; 0
// when the file cannot be read, the sizes come out below 1 or above 65535, or memory cannot
// be had (nothing is then left allocated).
int load_thumbnail(const RECT& box, PictureSize* size, int dialog);

// Frees every picture of thumbnail_pictures.
void free_thumbnails();

// Copies one picture's block over another of the same size ("after" refreshed from the
// unadjusted copy). 1, or 0 when a block cannot be locked.
int copy_picture(HGLOBAL source, HGLOBAL destination);

// Sharpens the picture at `sharpness` of the scan settings, passes it through the family's
// tables and applies hue/saturation, as the portable adjust_thumbnail describes.
void adjust_thumbnail(HGLOBAL picture, const ToneTableSet* tables);

// Draws the picture at (2, 2) of the control's client area, one picture pixel per screen
// pixel. 1 when it was drawn, 0 when the control, the memory or the palette was missing or
// the size is not the picture's.
int draw_thumbnail(HWND window, int control, HGLOBAL picture, const PictureSize& size);

// A logical palette of the picture's colour-table entries; the stock DEFAULT_PALETTE when
// biClrUsed is 0. Null when it cannot be created.
HPALETTE palette_from_picture(const BITMAPINFOHEADER* picture);

// Converts a 24-bit (or 8-bit) picture's pixels in place to indices into the 8-8-4 palette,
// rows padded to 4 bytes, y counted from the first row in memory. rgb_order 0: pixels are
// blue, green, red; non-zero: red, green, blue. The header is not changed.
void dither_to_palette(const BITMAPINFOHEADER* picture, uint8_t* pixels, int rgb_order);

// A new 8-bit picture with the 8-8-4 palette as its colour table, dithered from a 24-bit
// picture (blue, green, red) with y counted from its top row: its width is the source's
// rounded up to a multiple of 4 (the extra columns hold index 0), biSizeImage, biCompression
// and the resolutions 0. Header and table in *result, pixels in *result_pixels, both
// zero-filled movable blocks the caller frees. 1, or 0 (both null) when memory cannot be had.
int make_palette_picture(const BITMAPINFOHEADER* header, const uint8_t* pixels, HGLOBAL* result,
                         HGLOBAL* result_pixels);

// A one-row bitmap the caller fills and stretches over a bar: 8-bit with the gray ramp
// (gray non-zero) or 24-bit, biWidth = width, the row padded to 4 bytes, 10 pixels per metre,
// 96 spare bytes. Null when width is negative or memory cannot be had.
HGLOBAL make_bar_bitmap(int gray, int width);
