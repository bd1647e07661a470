/*
 * Supplies the picture under the scanner, either a drawn test chart or a loaded BMP, as colours at
 * positions in 1/600 inch. The chart is described three times: chart_content gives the colour of
 * one point, chart_content_row paints a whole row, and chart_row_key names what a row depends on.
 * These must agree, so a change to the layout belongs in all three. sample_line turns either kind
 * of document into the pixels of one scan line, using painted rows for the chart and single points
 * for a BMP. A page above 0 has its number drawn over the picture.
 */
#include "sim/page.h"

#include <algorithm>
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

// A character without an entry, such as the space, gives nullptr, and the callers leave its cell
// blank.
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
// Six patch columns of 750 fill these 4500 units exactly, which keeps the column number within
// patch_colours.
constexpr int32_t content_width = content_right - content_left;

// The bands that follow must not overlap, since the point, row and key code each stop at the first
// band that holds y. Ranges include their top and exclude their bottom.
constexpr int32_t ramp_top = 400, steps_top = 1000, steps_bottom = 1500;
constexpr int32_t patches_top = 1700, patch_pitch_x = 750, patch_pitch_y = 600, patch_width = 700,
                  patch_height = 550, patch_rows = 3, patch_columns = 6;
// Five groups of 440 need 2200 units: the left side starts at 300 and has room up to 2600, and the
// right side's last group ends at 4760, short of 4800.
constexpr int32_t lines_top = 3700, lines_bottom = 4500, line_group_pitch = 440, line_group_width = 400,
                  horizontal_lines_left = 2600;
// Each ring covers the same area, so rings narrow outwards: the first edge lies at a radius of
// about 95 units, the second at about 134.
constexpr int32_t zone_top = 4600, zone_bottom = 5500, zone_centre_x = 2550, zone_centre_y = 5050,
                  zone_ring_area = 9000;
// Text lines are 10 dots apart, so the large block takes 8 * 120 = 960 units and ends at 6660,
// just above the small one, which ends at 7660.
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
// Leaves out the terminating zero. The passage ends in a space, so the words stay apart where the
// text wraps round.
constexpr int32_t passage_length = sizeof passage - 1;

struct CornerMark {
    int32_t left, top;
    Rgb colour;
};
// Orientation marks, 200 units square, one colour per corner.
const CornerMark corner_marks[] = {
    {100, 100, {255, 0, 0}}, {4800, 100, {0, 255, 0}}, {100, 8100, {0, 0, 255}}, {4800, 8100, {0, 0, 0}}};

// Expects 0..255; a larger value would wrap in the cast. The ramp and the steps both reach exactly
// 255 at the right edge.
Rgb gray(int32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)}; }

// A block of running text; each line starts further into the passage.
bool text_block_dark(int32_t top, int32_t lines, int32_t dot, int32_t x, int32_t y) {
    // Needs x >= content_left and y >= top, which chart_content has checked; negative offsets
    // would give wrong cells.
    const int32_t line_advance = 10 * dot, glyph_advance = 6 * dot;
    const int32_t line = (y - top) / line_advance;
    if (line >= lines) return false;
    const int32_t column = (x - content_left) / glyph_advance;
    const char c = passage[(line * 11 + column) % passage_length];
    return glyph_dark(c, (x - content_left) % glyph_advance / dot, (y - top) % line_advance / dot);
}

// The callers' 24 bytes hold the word, a ten-digit number and the terminating zero.
void format_page_label(int page, char* label, size_t size) { std::snprintf(label, size, "PAGE %d", page); }

bool page_label_dark(const char* label, int32_t x, int32_t y) {
    return text_dark(label, page_number_left, page_number_top, page_number_dot, x, y);
}

bool in_page_number_band(int32_t y) { return y >= page_number_top && y < page_number_bottom; }

Rgb chart_content(int32_t x, int32_t y) {
    for (const CornerMark& mark : corner_marks)
        if (x >= mark.left && x < mark.left + 200 && y >= mark.top && y < mark.top + 200) return mark.colour;
    // Must come after the corner marks, which lie outside the content columns and would otherwise
    // turn white.
    if (x < content_left || x >= content_right) return white;
    const int32_t cx = x - content_left;
    if (y < ramp_top) return white;
    // Runs from black to white: cx 0 gives 0, 2250 gives 128 and 4499 gives 255.
    if (y < steps_top) return gray(cx * 256 / content_width);
    // Sixteen equal steps of gray, 17 apart: cx 2250 falls in step 8 and gives 136.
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
        // Beyond the fifth group there is still room on the left side, from offset 2200 to 2299,
        // and it stays white.
        if (group >= 5 || within >= line_group_width) return white;
        const int32_t along = vertical ? within : y - lines_top;
        // Bit number `group` of the offset picks the colour, so lines are 1 << group wide: in
        // group 2, offsets 0..3 are black and 4..7 white.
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

// SimDevice::make_line compares sampled lines with memcmp, which would also compare padding bytes
// if a point had them.
static_assert(sizeof(Rgb) == 3, "a point is three bytes");

// White is every byte 255.
void fill_white(Rgb* points, size_t count) { std::memset(points, 0xFF, count * sizeof(Rgb)); }

// The dots of `text` on one row, placed as text_dark places them, painted into row[x]
// for left <= x < end: what text_dark reports dark for every x of row y, a glyph cell
// at a time instead of a point at a time.
void paint_text_row(const char* text, int32_t length, int32_t left, int32_t top, int32_t dot, int32_t y,
                    int32_t end, Rgb colour, Rgb* row) {
    // The row must reach up to `end`, and `left` must not be negative, because points are written
    // without a lower check. A dot size of 0 would divide by 0 below.
    if (y < top || dot <= 0) return;
    const int32_t dot_row = (y - top) / dot;
    if (dot_row >= 7) return;
    const int32_t glyph_advance = 6 * dot;
    for (int32_t column = 0; column < length; ++column) {
        const int32_t cell = left + column * glyph_advance;
        // Cells run from left to right, so the rest of the text lies beyond the end too.
        if (cell >= end) break;
        const uint8_t* rows = glyph_rows(text[column]);
        if (!rows) continue;
        for (int32_t dot_column = 0; dot_column < 5; ++dot_column) {
            if (!(rows[dot_row] >> (4 - dot_column) & 1)) continue;
            // A dot that crosses the end is cut there, as happens to the last character of a large
            // text line.
            const int32_t from = cell + dot_column * dot, to = std::min(from + dot, end);
            for (int32_t x = from; x < to; ++x) row[x] = colour;
        }
    }
}

// A block of running text on row y, as text_block_dark draws it, into content columns.
void paint_text_block_row(int32_t top, int32_t dot, int32_t y, Rgb* row) {
    const int32_t line_advance = 10 * dot, glyph_advance = 6 * dot;
    const int32_t line = (y - top) / line_advance;
    const int32_t dot_row = (y - top) % line_advance / dot;
    // The three dot rows between text lines stay as white as the row already is.
    if (dot_row >= 7) return;
    // The passage from the line's first character on, one glyph cell per content column.
    const int32_t columns = (content_width + glyph_advance - 1) / glyph_advance;
    // The count is rounded up: the large text has 4500 / 72 = 62.5 cells, so 63 characters are
    // taken and the last is cut at content_right.
    std::string text(static_cast<size_t>(columns), ' ');
    for (int32_t column = 0; column < columns; ++column)
        text[static_cast<size_t>(column)] = passage[(line * 11 + column) % passage_length];
    // The top passed is not the text line's own but one that puts y on the first unit of dot_row,
    // so the same row of dots is found.
    paint_text_row(text.c_str(), columns, content_left, y - dot_row * dot, dot, y, content_right, black, row);
}

// chart_content for every x of row y (0 <= y < chart_length), the band chosen once.
void chart_content_row(int32_t y, Rgb* row) {
    // Everything starts white, so gaps and the space between bands need no code of their own.
    fill_white(row, chart_width);
    Rgb* content = row + content_left;
    if (y < ramp_top) {
        // white above the ramp
    } else if (y < steps_top) {
        for (int32_t cx = 0; cx < content_width; ++cx) content[cx] = gray(cx * 256 / content_width);
    } else if (y < steps_bottom) {
        for (int32_t cx = 0; cx < content_width; ++cx) content[cx] = gray(cx * 16 / content_width * 17);
    } else if (y >= patches_top && y < patches_top + patch_rows * patch_pitch_y) {
        const int32_t patch_row = (y - patches_top) / patch_pitch_y;
        if ((y - patches_top) % patch_pitch_y < patch_height)
            for (int32_t column = 0; column < patch_columns; ++column) {
                const int32_t from = column * patch_pitch_x;
                const int32_t to = std::min(from + patch_width, content_width);
                for (int32_t cx = from; cx < to; ++cx) content[cx] = patch_colours[patch_row][column];
            }
    } else if (y >= lines_top && y < lines_bottom) {
        // Group g covers offsets g * pitch .. g * pitch + width - 1 from its side's start:
        // black where bit g of `along` is 0, along being the offset within the group for
        // the vertical lines and the row for the horizontal ones.
        for (int32_t group = 0; group < 5; ++group) {
            const int32_t start = group * line_group_pitch;
            for (int32_t within = 0; within < line_group_width; ++within) {
                const int32_t vertical_x = content_left + start + within;
                // One pass serves both sides. On the right a group is either black or white for
                // the whole row, depending on y alone.
                if (vertical_x < horizontal_lines_left && (within >> group) % 2 == 0) row[vertical_x] = black;
                const int32_t horizontal_x = horizontal_lines_left + start + within;
                if (horizontal_x < content_right && ((y - lines_top) >> group) % 2 == 0) row[horizontal_x] = black;
            }
        }
    } else if (y >= zone_top && y < zone_bottom) {
        // The ring number (dx^2 + dy^2) / area grows with |dx| on each side of the centre:
        // it is stepped up as the distance grows instead of divided out at every point.
        const int64_t dy = y - zone_centre_y;
        // The left side starts at 1 because the right side has already done the centre column.
        for (int32_t side : {1, -1}) {
            // Starts at the ring of the centre column. On row 4600 dy is -450, so dy * dy is
            // 202500, the ring is 22 and the next begins at 207000, which is reached at dx 68.
            int64_t ring = dy * dy / zone_ring_area, next = (ring + 1) * zone_ring_area;
            for (int32_t dx = side > 0 ? 0 : 1;; ++dx) {
                const int32_t x = zone_centre_x + side * dx;
                // The loop's only way out; both sides reach an edge of the content columns.
                if (x < content_left || x >= content_right) break;
                const int64_t distance = int64_t{dx} * dx + dy * dy;
                while (distance >= next) {
                    ++ring;
                    next += zone_ring_area;
                }
                if (ring % 2 == 0) row[x] = black;
            }
        }
    } else if (y >= text_top && y < text_top + large_text_lines * 10 * large_dot) {
        paint_text_block_row(text_top, large_dot, y, row);
    } else if (y >= small_text_top && y < small_text_top + small_text_lines * 10 * small_dot) {
        paint_text_block_row(small_text_top, small_dot, y, row);
    }
    // Painted last so that the marks win, just as chart_content tests them first.
    for (const CornerMark& mark : corner_marks)
        if (y >= mark.top && y < mark.top + 200) std::fill(row + mark.left, row + mark.left + 200, mark.colour);
}

Rgb bmp_pixel(const BmpImage& bmp, int32_t x, int32_t y) {
    if (x < 0 || y < 0) return white;
    // At 300 dpi, x 600 and 601 both fall on pixel 300, so a scan at 600 dpi shows every pixel
    // twice. The products are 64-bit because x * dpi can pass 32 bits.
    const int64_t px = static_cast<int64_t>(x) * bmp.dpi / 600, py = static_cast<int64_t>(y) * bmp.dpi / 600;
    if (px >= bmp.width || py >= bmp.height) return white;
    const uint8_t* p = &bmp.rgb[(static_cast<size_t>(py) * static_cast<size_t>(bmp.width) + static_cast<size_t>(px)) * 3];
    return {p[0], p[1], p[2]};
}

// Bounds the pixel data, and with a little room for headers also the file, before memory is set
// aside for either.
constexpr uint64_t bmp_byte_limit = 256u << 20;

// Put together byte by byte, so the result does not depend on the machine's byte order. The caller
// makes sure that at + 3 lies within the data.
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
    // ftell answers -1 on failure, so the sign is tested before the size is cast to unsigned.
    ok = ok && size >= 0 && static_cast<uint64_t>(size) <= bmp_byte_limit + 4096 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        data->resize(static_cast<size_t>(size));
        // A file that yields fewer bytes than its measured size counts as unreadable. An empty one
        // passes here and is turned down by load_bmp for its length.
        ok = std::fread(data->data(), 1, data->size(), file) == data->size();
    }
    std::fclose(file);
    return ok;
}

}  // namespace

bool text_dark(const char* text, int32_t left, int32_t top, int32_t dot, int32_t x, int32_t y) {
    // Positions left of the text must go first: division truncates towards 0, so x = left - 1
    // would otherwise count as column 0.
    if (x < left || y < top || dot <= 0) return false;
    const int32_t glyph_advance = 6 * dot;
    const int32_t column = (x - left) / glyph_advance;
    if (column >= static_cast<int32_t>(std::strlen(text))) return false;
    return glyph_dark(text[column], (x - left) % glyph_advance / dot, (y - top) / dot);
}

Rgb chart_point(int32_t x, int32_t y, int page) {
    if (x < 0 || y < 0 || x >= chart_width || y >= chart_length) return white;
    // Only the dark dots of the label cover the chart; between them its content shows through.
    if (page > 0 && in_page_number_band(y)) {
        char label[24];
        format_page_label(page, label, sizeof label);
        if (page_label_dark(label, x, y)) return black;
    }
    return chart_content(x, y);
}

int32_t bmp_dpi(int32_t pixels_per_metre) {
    if (pixels_per_metre <= 0) return 300;
    // 254 / 10000 turns pixels per metre into pixels per inch, and 5000 rounds to nearest: 11811
    // gives 3004994 / 10000 = 300. A field of 19 rounds to 0 and falls back to 300, while 20 gives
    // 1.
    const int64_t dpi = (static_cast<int64_t>(pixels_per_metre) * 254 + 5000) / 10000;
    // A field too small to round to 1 dpi is as good as none.
    return dpi == 0 ? 300 : static_cast<int32_t>(dpi);
}

bool load_bmp(const std::string& path, BmpImage* image) {
    std::vector<uint8_t> data;
    // The 54 bytes are the file header and the smallest info header accepted below; with them
    // present, the fixed offsets read here all lie within the data. *image is not written until
    // the checks have passed, so a refused file leaves it as it was.
    if (!read_whole_file(path, &data) || data.size() < 54 || data[0] != 'B' || data[1] != 'M') return false;
    const uint32_t pixel_offset = le32_at(data, 10), header_size = le32_at(data, 14);
    const int32_t width = static_cast<int32_t>(le32_at(data, 18));
    const int32_t signed_height = static_cast<int32_t>(le32_at(data, 22));
    // Accepts one plane, 24 bits a pixel and no compression; longer info headers pass because they
    // begin with the same fields.
    if (header_size < 40 || le16_at(data, 26) != 1 || le16_at(data, 28) != 24 || le32_at(data, 30) != 0) return false;
    // INT32_MIN has no positive counterpart, so negating it on the next line would overflow.
    if (width <= 0 || signed_height == 0 || signed_height == INT32_MIN) return false;
    const int32_t height = signed_height < 0 ? -signed_height : signed_height;
    // Stored rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and occupy 16.
    const uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) & ~static_cast<uint64_t>(3);
    if (stride * static_cast<uint64_t>(height) > bmp_byte_limit) return false;
    // The offset is tested first so that the subtraction cannot wrap below 0.
    if (pixel_offset > data.size() || stride * static_cast<uint64_t>(height) > data.size() - pixel_offset) return false;

    image->width = width;
    image->height = height;
    // The horizontal resolution serves for both directions.
    image->dpi = bmp_dpi(static_cast<int32_t>(le32_at(data, 38)));
    // Kept top row first, as red, green, blue and without row padding, which is the layout
    // bmp_pixel indexes.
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
    // chart_point draws the label itself; for a BMP it is laid over the picture here, in the same
    // place.
    if (page > 0 && in_page_number_band(y)) {
        char label[24];
        format_page_label(page, label, sizeof label);
        if (page_label_dark(label, x, y)) return black;
    }
    return bmp_pixel(document.bmp, x, y);
}

void chart_row(int32_t y, int page, Rgb* row) {
    if (y < 0 || y >= chart_length) {
        // `row` needs room for chart_width points, which are filled here as well as inside the
        // chart.
        fill_white(row, chart_width);
        return;
    }
    chart_content_row(y, row);
    if (page > 0 && in_page_number_band(y)) {
        char label[24];
        format_page_label(page, label, sizeof label);
        paint_text_row(label, static_cast<int32_t>(std::strlen(label)), page_number_left, page_number_top,
                       page_number_dot, y, chart_width, black, row);
    }
}

uint64_t chart_row_key(int32_t y, int page) {
    // Rows outside the chart share the key 0; rows inside cannot have it, since their band is at
    // least 1.
    if (y < 0 || y >= chart_length) return 0;
    // What the row's content depends on: its band and, within the band, the one thing
    // that changes from row to row.
    uint64_t band = 1, within = 0;
    if (y < ramp_top) {
        band = 1;
    } else if (y < steps_top) {
        band = 2;
    } else if (y < steps_bottom) {
        band = 3;
    } else if (y >= patches_top && y < patches_top + patch_rows * patch_pitch_y) {
        band = 4;
        // The patch row and whether y is on the patches or in the gap below: row 1 on its patches
        // gives 1 * 2 + 1 = 3. The white gaps of different rows get different keys, which merely
        // costs a redraw; equal keys for unlike rows would be an error.
        within = static_cast<uint64_t>((y - patches_top) / patch_pitch_y) * 2 +
                 ((y - patches_top) % patch_pitch_y < patch_height);
    } else if (y >= lines_top && y < lines_bottom) {
        band = 5;
        within = static_cast<uint64_t>((y - lines_top) & 31);  // the horizontal lines' five group bits
    } else if (y >= zone_top && y < zone_bottom) {
        band = 6;
        // The rings change from row to row, so y itself is used and no row counts as a repeat.
        within = static_cast<uint64_t>(y);
    } else if (y >= text_top && y < text_top + large_text_lines * 10 * large_dot) {
        const int32_t line_advance = 10 * large_dot, dot_row = (y - text_top) % line_advance / large_dot;
        band = dot_row < 7 ? 7 : 9;
        within = dot_row < 7 ? static_cast<uint64_t>((y - text_top) / line_advance * 8 + dot_row) : 0;
    } else if (y >= small_text_top && y < small_text_top + small_text_lines * 10 * small_dot) {
        const int32_t line_advance = 10 * small_dot, dot_row = (y - small_text_top) % line_advance / small_dot;
        band = dot_row < 7 ? 8 : 9;
        within = dot_row < 7 ? static_cast<uint64_t>((y - small_text_top) / line_advance * 8 + dot_row) : 0;
    } else {
        band = 9;  // white between the bands
    }
    uint64_t corners = 0;
    // One bit for each mark the row crosses, so rows above, through and below a mark differ even
    // within one band.
    for (size_t k = 0; k < sizeof corner_marks / sizeof corner_marks[0]; ++k)
        if (y >= corner_marks[k].top && y < corner_marks[k].top + 200) corners |= uint64_t{1} << k;
    uint64_t label = 0;
    if (page > 0 && in_page_number_band(y))
        label = (static_cast<uint64_t>(page) << 3 | static_cast<uint64_t>((y - page_number_top) / page_number_dot)) + 1;
    // The fields must not overlap: band takes 4 bits, within 16 (at most 5499, from the rings),
    // corners 4, and the label the rest. A fifth corner mark would run into the label.
    return band | within << 4 | corners << 20 | label << 24;
}

void sample_line(const Document& document, int page, int32_t x0, int32_t y, int32_t resolution, uint32_t count,
                 Rgb* out) {
    if (!document.is_bmp) {
        // The row is drawn once; pixel i takes its point x0 + i * 600 / resolution,
        // stepped by quotient and remainder instead of a division per pixel.
        std::vector<Rgb> row(chart_width);
        chart_row(y, page, row.data());
        // At 300 dpi the step is 2 and the remainder 0. A resolution of 400 would step by 1 with
        // 200 left over, giving 0, 1, 3, 4, the same as i * 600 / 400. `resolution` must be above
        // 0.
        const int32_t whole = 600 / resolution, part = 600 % resolution;
        if (whole == 1 && part == 0 && x0 >= 0) {
            // At 600 dpi the line is the row from x0 on, white beyond the chart.
            const uint32_t inside = x0 < chart_width ? std::min<uint32_t>(count, chart_width - x0) : 0;
            // Skipped when nothing lies inside, as x0 may then point past the end of the row.
            if (inside) std::memcpy(out, row.data() + x0, inside * sizeof(Rgb));
            fill_white(out + inside, count - inside);
            return;
        }
        int64_t x = x0;
        int32_t remainder = 0;
        for (uint32_t i = 0; i < count; ++i) {
            out[i] = x >= 0 && x < chart_width ? row[static_cast<size_t>(x)] : white;
            x += whole;
            remainder += part;
            if (remainder >= resolution) {
                remainder -= resolution;
                ++x;
            }
        }
        return;
    }
    char label[24] = "";
    // Decided and formatted once, since y is the same for the whole line.
    const bool labelled = page > 0 && in_page_number_band(y);
    if (labelled) format_page_label(page, label, sizeof label);
    for (uint32_t i = 0; i < count; ++i) {
        // Computed afresh from i, so truncation does not add up along the line.
        const int32_t x = x0 + static_cast<int32_t>(static_cast<int64_t>(i) * 600 / resolution);
        if (labelled && page_label_dark(label, x, y)) out[i] = black;
        else out[i] = document.is_bmp ? bmp_pixel(document.bmp, x, y) : chart_point(x, y, 0);
    }
}
