#include "sim/page.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr Rgb black = {0, 0, 0};

// 5 x 7 glyphs, one byte a row, bit 4 the leftmost dot.
struct Glyph {
    char c;
    uint8_t rows[7];
};

const Glyph font[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
};

const uint8_t* glyph_rows(char c) {
    for (const Glyph& glyph : font)
        if (glyph.c == c) return glyph.rows;
    return nullptr;
}

bool glyph_dark(char c, int32_t dot_column, int32_t dot_row) {
    if (dot_column < 0 || dot_column >= 5 || dot_row < 0 || dot_row >= 7) return false;
    const uint8_t* rows = glyph_rows(c);
    return rows && (rows[dot_row] >> (4 - dot_column) & 1);
}

// Layout of the chart, 1/600 inch. Content spans x 300..4800.
constexpr int32_t content_left = 300;
constexpr int32_t content_right = 4800;
constexpr int32_t content_width = content_right - content_left;

constexpr int32_t ramp_top = 400, steps_top = 1000, steps_bottom = 1500;
constexpr int32_t patches_top = 1700, patch_pitch_x = 750, patch_pitch_y = 600, patch_width = 700,
                  patch_height = 550, patch_rows = 3, patch_columns = 6;
constexpr int32_t lines_top = 3700, lines_bottom = 4500, line_group_pitch = 440, line_group_width = 400,
                  horizontal_lines_left = 2600;
constexpr int32_t zone_top = 4600, zone_bottom = 5500, zone_centre_x = 2550, zone_centre_y = 5050,
                  zone_ring_area = 9000;
constexpr int32_t text_top = 5700, large_text_lines = 8, large_dot = 12, small_text_top = 6700,
                  small_text_lines = 16, small_dot = 6;
constexpr int32_t page_number_bottom = page_number_top + 7 * page_number_dot;

const Rgb patch_colours[patch_rows][patch_columns] = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}},
    {{115, 82, 68}, {194, 150, 130}, {98, 122, 157}, {87, 108, 67}, {133, 128, 177}, {103, 189, 170}},
    {{214, 126, 44}, {80, 91, 166}, {193, 90, 99}, {94, 60, 108}, {157, 188, 64}, {224, 163, 46}},
};

const char passage[] =
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS ";
constexpr int32_t passage_length = sizeof passage - 1;

struct CornerMark {
    int32_t left, top;
    Rgb colour;
};
// Orientation marks, 200 units square, one colour per corner.
const CornerMark corner_marks[] = {
    {100, 100, {255, 0, 0}}, {4800, 100, {0, 255, 0}}, {100, 8100, {0, 0, 255}}, {4800, 8100, {0, 0, 0}}};

Rgb gray(int32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)}; }

// A block of running text; each line starts further into the passage.
bool text_block_dark(int32_t top, int32_t lines, int32_t dot, int32_t x, int32_t y) {
    const int32_t line_advance = 10 * dot, glyph_advance = 6 * dot;
    const int32_t line = (y - top) / line_advance;
    if (line >= lines) return false;
    const int32_t column = (x - content_left) / glyph_advance;
    const char c = passage[(line * 11 + column) % passage_length];
    return glyph_dark(c, (x - content_left) % glyph_advance / dot, (y - top) % line_advance / dot);
}

void format_page_label(int page, char* label, size_t size) { std::snprintf(label, size, "PAGE %d", page); }

bool page_label_dark(const char* label, int32_t x, int32_t y) {
    return text_dark(label, page_number_left, page_number_top, page_number_dot, x, y);
}

bool in_page_number_band(int32_t y) { return y >= page_number_top && y < page_number_bottom; }

Rgb chart_content(int32_t x, int32_t y) {
    for (const CornerMark& mark : corner_marks)
        if (x >= mark.left && x < mark.left + 200 && y >= mark.top && y < mark.top + 200) return mark.colour;
    if (x < content_left || x >= content_right) return white;
    const int32_t cx = x - content_left;
    if (y < ramp_top) return white;
    if (y < steps_top) return gray(cx * 256 / content_width);
    if (y < steps_bottom) return gray(cx * 16 / content_width * 17);
    if (y >= patches_top && y < patches_top + patch_rows * patch_pitch_y) {
        const int32_t row = (y - patches_top) / patch_pitch_y, column = cx / patch_pitch_x;
        if ((y - patches_top) % patch_pitch_y < patch_height && cx % patch_pitch_x < patch_width &&
            column < patch_columns)
            return patch_colours[row][column];
        return white;
    }
    if (y >= lines_top && y < lines_bottom) {
        // Groups of lines 1, 2, 4, 8 and 16 units wide with equal gaps: vertical lines
        // on the left, horizontal on the right.
        const bool vertical = x < horizontal_lines_left;
        const int32_t offset = vertical ? cx : x - horizontal_lines_left;
        const int32_t group = offset / line_group_pitch, within = offset % line_group_pitch;
        if (group >= 5 || within >= line_group_width) return white;
        const int32_t along = vertical ? within : y - lines_top;
        return (along >> group) % 2 == 0 ? black : white;
    }
    if (y >= zone_top && y < zone_bottom) {
        // Concentric rings that get finer outwards.
        const int32_t dx = x - zone_centre_x, dy = y - zone_centre_y;
        return (dx * dx + dy * dy) / zone_ring_area % 2 == 0 ? black : white;
    }
    if (y >= text_top && y < text_top + large_text_lines * 10 * large_dot)
        return text_block_dark(text_top, large_text_lines, large_dot, x, y) ? black : white;
    if (y >= small_text_top && y < small_text_top + small_text_lines * 10 * small_dot)
        return text_block_dark(small_text_top, small_text_lines, small_dot, x, y) ? black : white;
    return white;
}

Rgb bmp_pixel(const BmpImage& bmp, int32_t x, int32_t y) {
    if (x < 0 || y < 0) return white;
    const int64_t px = static_cast<int64_t>(x) * bmp.dpi / 600, py = static_cast<int64_t>(y) * bmp.dpi / 600;
    if (px >= bmp.width || py >= bmp.height) return white;
    const uint8_t* p = &bmp.rgb[(static_cast<size_t>(py) * static_cast<size_t>(bmp.width) + static_cast<size_t>(px)) * 3];
    return {p[0], p[1], p[2]};
}

constexpr uint64_t bmp_byte_limit = 256u << 20;

uint32_t le32_at(const std::vector<uint8_t>& data, size_t at) {
    return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
           static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
}
uint16_t le16_at(const std::vector<uint8_t>& data, size_t at) {
    return static_cast<uint16_t>(data[at] | data[at + 1] << 8);
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>* data) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && static_cast<uint64_t>(size) <= bmp_byte_limit + 4096 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        data->resize(static_cast<size_t>(size));
        ok = std::fread(data->data(), 1, data->size(), file) == data->size();
    }
    std::fclose(file);
    return ok;
}

}  // namespace

bool text_dark(const char* text, int32_t left, int32_t top, int32_t dot, int32_t x, int32_t y) {
    if (x < left || y < top || dot <= 0) return false;
    const int32_t glyph_advance = 6 * dot;
    const int32_t column = (x - left) / glyph_advance;
    if (column >= static_cast<int32_t>(std::strlen(text))) return false;
    return glyph_dark(text[column], (x - left) % glyph_advance / dot, (y - top) / dot);
}

Rgb chart_point(int32_t x, int32_t y, int page) {
    if (x < 0 || y < 0 || x >= chart_width || y >= chart_length) return white;
    if (page > 0 && in_page_number_band(y)) {
        char label[24];
        format_page_label(page, label, sizeof label);
        if (page_label_dark(label, x, y)) return black;
    }
    return chart_content(x, y);
}

int32_t bmp_dpi(int32_t pixels_per_metre) {
    if (pixels_per_metre <= 0) return 300;
    const int64_t dpi = (static_cast<int64_t>(pixels_per_metre) * 254 + 5000) / 10000;
    // A field too small to round to 1 dpi is as good as none.
    return dpi == 0 ? 300 : static_cast<int32_t>(dpi);
}

bool load_bmp(const std::string& path, BmpImage* image) {
    std::vector<uint8_t> data;
    if (!read_whole_file(path, &data) || data.size() < 54 || data[0] != 'B' || data[1] != 'M') return false;
    const uint32_t pixel_offset = le32_at(data, 10), header_size = le32_at(data, 14);
    const int32_t width = static_cast<int32_t>(le32_at(data, 18));
    const int32_t signed_height = static_cast<int32_t>(le32_at(data, 22));
    if (header_size < 40 || le16_at(data, 26) != 1 || le16_at(data, 28) != 24 || le32_at(data, 30) != 0) return false;
    if (width <= 0 || signed_height == 0 || signed_height == INT32_MIN) return false;
    const int32_t height = signed_height < 0 ? -signed_height : signed_height;
    const uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) & ~static_cast<uint64_t>(3);
    if (stride * static_cast<uint64_t>(height) > bmp_byte_limit) return false;
    if (pixel_offset > data.size() || stride * static_cast<uint64_t>(height) > data.size() - pixel_offset) return false;

    image->width = width;
    image->height = height;
    image->dpi = bmp_dpi(static_cast<int32_t>(le32_at(data, 38)));
    image->rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    for (int32_t row = 0; row < height; ++row) {
        // Rows are stored bottom-up unless the height is negative; pixels as blue, green, red.
        const int32_t stored = signed_height > 0 ? height - 1 - row : row;
        const uint8_t* source = &data[pixel_offset + static_cast<size_t>(stride) * static_cast<size_t>(stored)];
        uint8_t* target = &image->rgb[static_cast<size_t>(row) * static_cast<size_t>(width) * 3];
        for (int32_t k = 0; k < width; ++k, source += 3, target += 3) {
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
        }
    }
    return true;
}

Rgb document_point(const Document& document, int32_t x, int32_t y, int page) {
    if (!document.is_bmp) return chart_point(x, y, page);
    if (page > 0 && in_page_number_band(y)) {
        char label[24];
        format_page_label(page, label, sizeof label);
        if (page_label_dark(label, x, y)) return black;
    }
    return bmp_pixel(document.bmp, x, y);
}

void sample_line(const Document& document, int page, int32_t x0, int32_t y, int32_t resolution, uint32_t count,
                 Rgb* out) {
    char label[24] = "";
    const bool labelled = page > 0 && in_page_number_band(y);
    if (labelled) format_page_label(page, label, sizeof label);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t x = x0 + static_cast<int32_t>(static_cast<int64_t>(i) * 600 / resolution);
        if (labelled && page_label_dark(label, x, y)) out[i] = black;
        else out[i] = document.is_bmp ? bmp_pixel(document.bmp, x, y) : chart_point(x, y, 0);
    }
}
