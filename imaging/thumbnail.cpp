/*
 * Builds a small device-independent bitmap in one memory block and then adjusts it in place. The
 * block holds the header, a colour table for 8-bit pictures, and the padded pixel rows;
 * picture_layout gives the sizes and offsets. Pixels come from a buffer of three-byte samples,
 * scaled by repeating or dropping whole rows and columns according to count maps. The adjusting
 * pass takes its geometry from the header bytes in the block, so write_picture_header has to run
 * before adjust_thumbnail. Sharpening goes through the global sharpen_buffers and
 * sharpen_context_valid, so two pictures cannot be sharpened at the same time.
 */
#include "imaging/thumbnail.h"

#include <cstring>

#include "imaging/hue_saturation.h"
#include "imaging/lines.h"
#include "imaging/locked_block.h"
#include "imaging/sharpen.h"

namespace {

constexpr uint32_t sharpen_buffer_bytes = 65000;
// Kept below sharpen_buffer_bytes, so a chunk fits both the strip and the work buffer and
// sharpen_strip handles each call's rows as a single chunk.
constexpr uint32_t sharpen_chunk_bytes = 63000;
// The most pixels adjust_hue_saturation takes at once (3 bytes each in a 16-bit count).
constexpr uint32_t hue_pixels_per_call = 65535 / 3;

void put16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Passing the whole value is enough for the low half, because put16 keeps only the low 16 bits.
void put32(uint8_t* at, uint32_t value) {
    put16(at, value);
    put16(at + 2, value >> 16);
}

uint16_t get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// The high half is widened to unsigned before the shift; as a promoted int, a set top bit would be
// shifted into the sign.
uint32_t get32(const uint8_t* at) { return get16(at) | uint32_t{get16(at + 2)} << 16; }

// The pixels and row length of a picture as its header describes it.
struct PictureView {
    BitmapHeader header;
    uint8_t* pixels = nullptr;
    uint32_t row_bytes = 0;
};

PictureView view_of(uint8_t* picture) {
    PictureView view;
    view.header = read_bitmap_header(picture);
    // The colour table has four bytes per entry, so the pixel offset follows from clr_used: 0 for
    // 24-bit pictures, 1024 bytes for the 256 entries that write_picture_header declares for 8-bit
    // ones.
    view.pixels = picture + bitmap_header_bytes + 4 * view.header.clr_used;
    view.row_bytes = static_cast<uint32_t>(padded_row_bytes(uint64_t{view.header.bit_count / 8u} *
                                                            static_cast<uint32_t>(view.header.width)));
    return view;
}

// Filters the picture's rows in chunks that fit the 64 KB buffers, from the first row in
// memory on; the context buffer carries each chunk's last rows into the next.
void sharpen_picture(const PictureView& view, int32_t sharpness) {
    const uint32_t width = static_cast<uint32_t>(view.header.width);
    const uint32_t height = static_cast<uint32_t>(view.header.height);
    const bool colour = view.header.bit_count == 24;
    // Whole rows only: 160 colour pixels make 480-byte rows, and 63000 / 480 gives 131 rows or
    // 62880 bytes. A row longer than 63000 bytes gives 0, and the picture is left unsharpened.
    const uint32_t chunk_rows = view.row_bytes ? sharpen_chunk_bytes / view.row_bytes : 0;
    if (chunk_rows == 0 || width > 0xffff) return;

    uint8_t* strip = static_cast<uint8_t*>(allocate_locked_block(sharpen_buffer_bytes));
    uint8_t* work = static_cast<uint8_t*>(allocate_locked_block(sharpen_buffer_bytes));
    // Exactly the three rows that sharpen_strip requires of its context buffer; with less it
    // returns without filtering.
    uint8_t* context = static_cast<uint8_t*>(allocate_locked_block(size_t{3} * view.row_bytes));
    if (strip && work && context) {
        sharpen_buffers = SharpenBuffers{strip, work, sharpen_buffer_bytes, context, 3 * view.row_bytes};
        // Must be cleared before the first chunk, or the top row would be filtered against rows
        // left from another picture. It stays set between chunks, so each later one sees the row
        // above it unfiltered.
        sharpen_context_valid = 0;
        for (uint32_t first = 0; first < height; first += chunk_rows) {
            const uint32_t rows = height - first < chunk_rows ? height - first : chunk_rows;
            uint8_t* chunk = view.pixels + size_t{first} * view.row_bytes;
            const size_t bytes = size_t{rows} * view.row_bytes;
            std::memcpy(strip, chunk, bytes);
            sharpen_strip(static_cast<uint16_t>(rows), colour ? layout_bitmap_24 : layout_bitmap_8,
                          static_cast<uint16_t>(width), sharpness, colour ? family_colour : family_gray);
            std::memcpy(chunk, strip, bytes);
        }
        sharpen_context_valid = 0;
        // The global would otherwise keep pointers to blocks released just below; with null
        // buffers sharpen_strip does nothing.
        sharpen_buffers = SharpenBuffers{};
    }
    release_locked_block(context);
    release_locked_block(work);
    release_locked_block(strip);
}

}  // namespace

// Fields go out one by one at fixed little-endian offsets, so the result does not depend on the
// struct's padding or on the alignment of out. read_bitmap_header uses the same offsets, and the
// two must change together.
void write_bitmap_header(const BitmapHeader& h, uint8_t out[bitmap_header_bytes]) {
    put32(out, h.size);
    put32(out + 4, static_cast<uint32_t>(h.width));
    put32(out + 8, static_cast<uint32_t>(h.height));
    put16(out + 12, h.planes);
    put16(out + 14, h.bit_count);
    put32(out + 16, h.compression);
    put32(out + 20, h.size_image);
    put32(out + 24, static_cast<uint32_t>(h.x_pels_per_meter));
    put32(out + 28, static_cast<uint32_t>(h.y_pels_per_meter));
    put32(out + 32, h.clr_used);
    put32(out + 36, h.clr_important);
}

BitmapHeader read_bitmap_header(const uint8_t in[bitmap_header_bytes]) {
    BitmapHeader h;
    h.size = get32(in);
    h.width = static_cast<int32_t>(get32(in + 4));
    h.height = static_cast<int32_t>(get32(in + 8));
    h.planes = get16(in + 12);
    h.bit_count = get16(in + 14);
    h.compression = get32(in + 16);
    h.size_image = get32(in + 20);
    h.x_pels_per_meter = static_cast<int32_t>(get32(in + 24));
    h.y_pels_per_meter = static_cast<int32_t>(get32(in + 28));
    h.clr_used = get32(in + 32);
    h.clr_important = get32(in + 36);
    return h;
}

// Row and block sizes are worked out from a 64-bit product, so a large width does not wrap before
// padding. The spare bytes count towards block_bytes but not pixel_bytes, which becomes the
// header's size_image.
PictureLayout picture_layout(uint32_t width, uint32_t height, int32_t family) {
    PictureLayout layout;
    const bool colour = family == family_colour;
    layout.bit_count = colour ? 24 : 8;
    layout.row_bytes = padded_row_bytes(uint64_t{width} * (colour ? 3 : 1));
    layout.pixels_offset = bitmap_header_bytes + (colour ? 0 : colour_table_bytes);
    layout.pixel_bytes = layout.row_bytes * height;
    layout.block_bytes = layout.pixels_offset + layout.pixel_bytes + picture_spare_bytes;
    return layout;
}

void write_gray_ramp(uint8_t table[colour_table_bytes]) {
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t level = static_cast<uint8_t>(i);
        uint8_t* entry = table + 4 * i;
        entry[0] = entry[1] = entry[2] = level;
        entry[3] = 0;
    }
}

// Pixels keep their full 8-bit values and only the table makes them two-tone: 127 shows as black,
// 128 as white. Tone and sharpness changes made later can therefore still move a pixel across the
// threshold.
void write_threshold_table(uint8_t table[colour_table_bytes]) {
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t level = i < 128 ? 0 : 255;
        uint8_t* entry = table + 4 * i;
        entry[0] = entry[1] = entry[2] = level;
        entry[3] = 0;
    }
}

void write_picture_header(uint8_t* block, uint32_t width, uint32_t height, int32_t family, uint16_t x_resolution,
                          uint16_t y_resolution) {
    const PictureLayout layout = picture_layout(width, height, family);
    BitmapHeader header;
    header.width = static_cast<int32_t>(width);
    header.height = static_cast<int32_t>(height);
    header.bit_count = layout.bit_count;
    header.size_image = static_cast<uint32_t>(layout.pixel_bytes);
    // Dots per inch become dots per metre, an inch being 0.0254 m: 300 gives 3000000 / 254 =
    // 11811, rounded down. Even 65535 * 10000 fits 32 bits.
    header.x_pels_per_meter = static_cast<int32_t>(uint32_t{x_resolution} * 10000 / 254);
    header.y_pels_per_meter = static_cast<int32_t>(uint32_t{y_resolution} * 10000 / 254);
    header.clr_used = layout.bit_count == 8 ? 256 : 0;
    write_bitmap_header(header, block);
    if (family == family_gray) write_gray_ramp(block + bitmap_header_bytes);
    if (family == family_one_bit) write_threshold_table(block + bitmap_header_bytes);
}

// Spreads the target evenly over the source by carrying a remainder in sum, and returns the total
// of the counts. Shrinking 5 to 3 gives 0, 1, 0, 1, 1; enlarging 4 to 6 gives 1, 2, 1, 2. No count
// exceeds 2, so a target beyond twice the source yields only 2 * source.
uint32_t build_scale_map(uint8_t* counts, uint32_t source, uint32_t target) {
    uint32_t written = 0;
    uint32_t sum = 0;
    if (source >= target) {
        for (uint32_t i = 0; i < source; ++i) {
            sum += target;
            counts[i] = 0;
            if (sum >= source) {
                counts[i] = 1;
                sum -= source;
                ++written;
            }
        }
    } else {
        for (uint32_t i = 0; i < source; ++i) {
            sum += target - source;
            counts[i] = 1;
            if (sum >= source) {
                counts[i] = 2;
                sum -= source;
            }
            written += counts[i];
        }
    }
    return written;
}

int build_picture_pixels(uint8_t* buffer, uint32_t buffer_rows, uint16_t source_columns, uint32_t width,
                         uint32_t height, int32_t family, uint8_t* pixels) {
    // row_map has a fixed size, so the row count is capped before the map is built.
    if (buffer_rows > preview_buffer_rows) buffer_rows = preview_buffer_rows;
    const bool colour = family == family_colour;
    const uint32_t pixel_bytes = colour ? 3 : 1;
    const size_t source_row_bytes = size_t{3} * source_columns;
    const size_t row_bytes = static_cast<size_t>(padded_row_bytes(uint64_t{width} * pixel_bytes));

    uint8_t row_map[preview_buffer_rows];
    build_scale_map(row_map, buffer_rows, height);
    uint8_t* column_map = static_cast<uint8_t*>(allocate_locked_block(source_columns));
    // The only failure return, taken before the buffer or the pixels are touched.
    if (!column_map) return 0;
    build_scale_map(column_map, source_columns, width);

    // Works on the caller's buffer itself, which is left in the swapped order afterwards.
    if (colour)
        for (uint32_t r = 0; r < buffer_rows; ++r) swap_red_blue(buffer + r * source_row_bytes, source_columns);

    // The maps never write more than the target, but a row or column past it would land
    // in the next row or beyond the block: the loops stop at the picture's edges.
    uint32_t out_row = 0;
    for (uint32_t r = 0; r < buffer_rows && out_row < height; ++r) {
        if (row_map[r] == 0) continue;
        const uint8_t* in = buffer + r * source_row_bytes;
        uint8_t* out = pixels + out_row * row_bytes;
        uint32_t out_column = 0;
        // The input pointer advances for every source column, including those with a count of 0,
        // so it stays in step with c.
        for (uint32_t c = 0; c < source_columns && out_column < width; ++c, in += 3)
            for (uint8_t k = 0; k < column_map[c] && out_column < width; ++k, ++out_column) {
                uint8_t* at = out + size_t{out_column} * pixel_bytes;
                // Pictures that are not colour take just the first of the three source bytes.
                at[0] = in[0];
                if (colour) {
                    at[1] = in[1];
                    at[2] = in[2];
                }
            }
        ++out_row;
        // A doubled row is copied from the finished one rather than scaled again.
        if (row_map[r] == 2 && out_row < height) {
            std::memcpy(pixels + out_row * row_bytes, out, row_bytes);
            ++out_row;
        }
    }
    release_locked_block(column_map);
    return 1;
}

void adjust_thumbnail(uint8_t* picture, const ToneTableSet* tables, int32_t sharpness) {
    const PictureView view = view_of(picture);
    const uint32_t width = static_cast<uint32_t>(view.header.width);
    const uint32_t height = static_cast<uint32_t>(view.header.height);
    const bool colour = view.header.bit_count == 24;
    // Width is passed on as a 16-bit count, so a wider picture is left unchanged, as is one with a
    // zero or negative dimension.
    if (view.header.width <= 0 || view.header.height <= 0 || width > 0xffff) return;
    const AdjustmentSettings& a = adjustments;

    // Sharpening comes first, so it filters the samples before the tone tables change them; hue
    // and saturation then work on the toned result.
    if (sharpness != 0 && a.excluded_adjustment != exclude_sharp) sharpen_picture(view, sharpness);

    const uint16_t count = static_cast<uint16_t>(width);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = view.pixels + size_t{y} * view.row_bytes;
        if (colour) {
            // Pixels are stored blue, green, red, so table 0 goes to byte 2 of each pixel and
            // table 2 to byte 0.
            apply_tone_table(row + 2, tables->table[0], count, 3);
            apply_tone_table(row + 1, tables->table[1], count, 3);
            apply_tone_table(row, tables->table[2], count, 3);
        } else {
            apply_tone_table(row, tables->table[0], count, 1);
        }
    }

    if (!colour || a.excluded_adjustment == exclude_hue_saturation) return;
    if (a.hue[0] == 0 && a.saturation[0] == 0 && a.lightness[0] == 0) return;
    // Brings a negative angle of down to -360 into 0..359: -30 becomes 330.
    const int32_t hue = (a.hue[0] + 360) % 360;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = view.pixels + size_t{y} * view.row_bytes;
        for (uint32_t x = 0; x < width; x += hue_pixels_per_call) {
            // A row of 30000 pixels goes as 21845 and then 8155, so the byte count 3 * pixels
            // stays within 16 bits and no pixel is split between calls.
            const uint32_t pixels = width - x < hue_pixels_per_call ? width - x : hue_pixels_per_call;
            adjust_hue_saturation(row + size_t{3} * x, static_cast<uint16_t>(3 * pixels), 1, hue,
                                  a.saturation[0] + 100, a.lightness[0] + 100, order_bgr);
        }
    }
}
