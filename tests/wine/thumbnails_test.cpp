// The pictures of the adjustment dialogs and the preview pane: made from a preview image
// file the test writes into its own temporary folder, drawn into a real window and read
// back from the screen, with every block counted after each path.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acquire/messages.h"
#include "config/temp_folder.h"
#include "device/scanner.h"
#include "imaging/dither.h"
#include "imaging/tone_tables.h"
#include "sim/transport.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/leftovers.h"
#include "tests/wine/bench/screenshot.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "ui/thumbnails.h"

namespace {

// Writes a synthetic preview file, has load_thumbnail turn it into picture blocks, and compares
// those blocks, or the screen after drawing them, with pixels the helpers work out independently.
// The loader and the drawing code take their mode, bed length and display depth from the globals
// scan_settings and display_bits_per_pixel, so a test sets these before the call that uses them,
// and the fixture resets them around each test. The loaded pictures live in the global
// thumbnail_pictures, which the next load replaces. The tests at the end need neither file nor
// fixture and exercise the palette, dithering and bar functions directly.
constexpr int control_id = 840;
// Allowance handed to each leftover check. It is well below one 60 x 86 colour picture, whose rows
// alone take 180 x 86 = 15480 bytes.
constexpr SIZE_T heap_slack = 4096;

// A preview image file's rows: R, G, B per pixel, top row first.
struct Preview {
    // The covered length matters only relative to the bed length: 1400 of 1400 leaves the box
    // height unscaled.
    uint16_t lines = 0, pixels = 0, covered = 1400;
    std::vector<uint8_t> rows;

    // Unchecked: row and column must lie inside the picture. The widening to size_t comes first so
    // that the product is not formed in 32 bits.
    const uint8_t* pixel(uint32_t row, uint32_t column) const { return &rows[(size_t{row} * pixels + column) * 3]; }
};

// Green depends on the row alone, blue on the column alone and red on both, so a swapped channel
// or a shifted row or column shows up. Values wrap at 256: the first pixel is (0, 40, 255), and
// red in column 52 of row 0 is 260 - 256 = 4.
Preview chart(uint16_t pixels, uint16_t lines) {
    Preview p;
    p.pixels = pixels;
    p.lines = lines;
    p.rows.resize(size_t{pixels} * lines * 3);
    for (uint32_t k = 0; k < lines; ++k)
        for (uint32_t c = 0; c < pixels; ++c) {
            uint8_t* at = &p.rows[(size_t{k} * pixels + c) * 3];
            at[0] = uint8_t(c * 5 + k);
            at[1] = uint8_t(k * 3 + 40);
            at[2] = uint8_t(255 - c);
        }
    return p;
}

// The file name has to be the one scanner_preview_file_name() returns; name_the_preview_file
// checks that.
std::string preview_path() { return test_temp_folder() + "\\QUILVA.TMP"; }

// Writes the 7-byte header (little-endian lines, pixels per line, mode 0, covered length)
// and the rows, or only the first `bytes` bytes of all that.
void write_preview(const Preview& p, size_t bytes = SIZE_MAX) {
    // Low byte first: 700 lines become BC 02, 425 pixels A9 01 and a covered length of 1400
    // becomes 78 05.
    std::vector<uint8_t> file = {uint8_t(p.lines), uint8_t(p.lines >> 8), uint8_t(p.pixels), uint8_t(p.pixels >> 8),
                                 0, uint8_t(p.covered), uint8_t(p.covered >> 8)};
    file.insert(file.end(), p.rows.begin(), p.rows.end());
    // Only ever shortens the file; the default SIZE_MAX leaves it whole.
    if (bytes < file.size()) file.resize(bytes);
    FILE* out = std::fopen(preview_path().c_str(), "wb");
    // A failed ASSERT leaves only this helper, which must return void for that; the calling test
    // carries on.
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
    std::fclose(out);
}

// Source item of each written row or column when `source` items spread evenly over `target`.
std::vector<uint32_t> spread(uint32_t source, uint32_t target) {
    // Item i fills the slots from i * target / source up to (i + 1) * target / source, so the
    // ranges join without gaps and give exactly target entries for a source above zero. Spreading
    // 2 over 5 gives 0,0,1,1,1; spreading 5 over 2 gives 2,4, the other items having empty ranges.
    // A source of 0 gives an empty list.
    std::vector<uint32_t> items;
    for (uint32_t i = 0; i < source; ++i)
        for (uint64_t k = uint64_t{i} * target / source; k < uint64_t{i + 1} * target / source; ++k) items.push_back(i);
    return items;
}

// The picture the file gives at width x height: the header's lines (at most 1,051) spread
// over the height, the file's first row the top one, rows past read_lines (where the file
// ended) black; blue, green, red in the colour family, red otherwise.
std::vector<uint8_t> expected_pixels(const Preview& p, uint32_t width, uint32_t height, bool colour,
                                     uint32_t read_lines = UINT32_MAX) {
    // Bitmap rows are padded to a multiple of 4 bytes: 57 colour pixels take 171 bytes and occupy
    // 172.
    const size_t row_bytes = (size_t{width} * (colour ? 3 : 1) + 3) / 4 * 4;
    std::vector<uint8_t> out(row_bytes * height, 0);
    const uint32_t rows = p.lines < 1051 ? p.lines : 1051;
    // The slots are numbered from the bottom of the picture, which is the first row in memory.
    const std::vector<uint32_t> slots = spread(rows, height), columns = spread(p.pixels, width);
    for (uint32_t y = 0; y < height; ++y) {
        // Turns the bottom-up slot into a row of the top-down file. With 700 lines on 86 rows, the
        // last memory row, 85, has slot 699 and so shows file row 0, while memory row 0 has slot 8
        // and shows file row 691.
        const uint32_t file_row = rows - 1 - slots[y];
        // A skipped row keeps the zeros the buffer was filled with, which is black.
        if (file_row >= p.lines || file_row >= read_lines) continue;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* in = p.pixel(file_row, columns[x]);
            uint8_t* at = &out[y * row_bytes + x * (colour ? 3 : 1)];
            if (colour) {
                // The file holds red first, the bitmap blue first.
                at[0] = in[2];
                at[1] = in[1];
                at[2] = in[0];
            } else {
                // One byte per pixel, used as an index into the 256-entry colour table.
                at[0] = in[0];
            }
        }
    }
    return out;
}

// A locked view of a picture block.
struct PictureBytes {
    // The pointers are valid only while the view exists, so a view has to go out of scope before
    // its block is freed. If the lock fails, base is null and only the destructor may run.
    explicit PictureBytes(HGLOBAL block) : handle(block), base(static_cast<uint8_t*>(GlobalLock(block))) {}
    ~PictureBytes() {
        if (base) GlobalUnlock(handle);
    }
    const BITMAPINFOHEADER& header() const { return *reinterpret_cast<const BITMAPINFOHEADER*>(base); }
    const RGBQUAD* table() const { return reinterpret_cast<const RGBQUAD*>(base + 40); }
    // The colour table lies between header and pixels: 40 bytes in for a 24-bit picture with no
    // table, 40 + 256 * 4 = 1064 for an 8-bit one.
    uint8_t* pixels() const { return base + 40 + header().biClrUsed * 4; }
    // A copy, which outlives the lock. It relies on biSizeImage, so it suits only pictures that
    // fill that field in.
    std::vector<uint8_t> pixel_bytes() const { return {pixels(), pixels() + header().biSizeImage}; }
    HGLOBAL handle;
    uint8_t* base;
};

// The probe at open names the preview image file when a scanner answers: once per process,
// with the simulated scanner.
void name_the_preview_file() {
    // The name stays set for the rest of the process, so later tests return here without probing
    // again.
    if (scanner_preview_file_name()[0] != '\0') return;
    ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
    // Has to be set before the probe looks for a scanner, and is removed afterwards so that it
    // does not reach later tests.
    SetEnvironmentVariableA("QLX7K1_SIM", "1");
    scanner_probe();
    scanner_close();
    sim_reset();
    SetEnvironmentVariableA("QLX7K1_SIM", nullptr);
    ASSERT_STREQ(scanner_preview_file_name(), "QUILVA.TMP");
}

// Gives each test default settings and a known preview file name, and afterwards releases the
// pictures and the window even when an ASSERT ended the test early.
class Thumbnails : public testing::Test {
protected:
    void SetUp() override {
        name_the_preview_file();
        scan_settings = ScanSettings{};
        // 50 dots per inch are 1968.5 per metre; the picture header is expected to carry 1968.
        scan_settings.x_resolution = scan_settings.y_resolution = 50;
        // With 0 the drawing tests expect the picture's own colours; the tests of the dithered
        // path set 8 themselves.
        display_bits_per_pixel = 0;
        find_temp_folder();
        // Only the first two characters, such as C:, are compared.
        ASSERT_EQ(std::string(temp_folder()).substr(0, 2), test_temp_folder().substr(0, 2));
    }
    void TearDown() override {
        free_thumbnails();
        // Destroying the window destroys the child control with it. The pointer is null in tests
        // that never made one.
        if (window) DestroyWindow(window);
        scan_settings = ScanSettings{};
        display_bits_per_pixel = 0;
    }

    // A window with a black-framed static control as the dialogs have, client size w x h.
    HWND make_control(int width, int height) {
        // The 40 extra pixels each way leave a margin of 20 around the control, which sits at (20,
        // 20).
        window = CreateWindowExA(0, "Static", "thumbnails", WS_POPUP | WS_VISIBLE, 40, 40, width + 40, height + 40,
                                 nullptr, nullptr, nullptr, nullptr);
        // For a child window the menu parameter carries the control id, by which GetDlgItem finds
        // it later.
        HWND control = CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE | SS_BLACKFRAME, 20, 20, width, height,
                                       window, reinterpret_cast<HMENU>(control_id), nullptr, nullptr);
        // Carries out the pending paint now; no message loop runs here to do it, and a later paint
        // could cover a drawn picture.
        UpdateWindow(window);
        return control;
    }

    // What the screen shows of the control at (x, y) of its client area.
    COLORREF screen_pixel(int x, int y) {
        HWND control = GetDlgItem(window, control_id);
        HDC dc = GetDC(control);
        COLORREF colour = GetPixel(dc, x, y);
        ReleaseDC(control, dc);
        return colour;
    }

    // Saves a screenshot of the window with the picture drawn after each paint of the
    // control, as a dialog draws its thumbnails.
    void screenshot(const char* name, HGLOBAL picture, const PictureSize& size) {
        // Set before the procedure is replaced, because paint_and_draw reads it on the first
        // WM_PAINT.
        painted = {picture, size};
        HWND control = GetDlgItem(window, control_id);
        // The call returns the previous procedure, needed both to pass messages on and to put it
        // back below.
        control_procedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(paint_and_draw)));
        // EXPECT rather than ASSERT, so that the original procedure is restored even when the
        // screenshot fails.
        EXPECT_FALSE(save_screenshot(window, name).empty());
        SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(control_procedure));
    }

    // The control's own procedure runs first and paints its frame; the picture is drawn over the
    // result, as the other order would let that paint cover it.
    static LRESULT CALLBACK paint_and_draw(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
        LRESULT result = CallWindowProcA(control_procedure, control, message, wparam, lparam);
        if (message == WM_PAINT) draw_thumbnail(GetParent(control), control_id, painted.picture, painted.size);
        return result;
    }

    // Holds the block's handle without owning it, so the picture must stay allocated while
    // screenshot runs.
    struct Painted {
        HGLOBAL picture;
        PictureSize size;
    };
    // Static because the window procedure is a plain callback without an object; only one control
    // can be handled this way at a time.
    static inline Painted painted{};
    static inline WNDPROC control_procedure = nullptr;
    HWND window = nullptr;
};

// Two pixels are left free on each side: 64 - 4 = 60 wide and, with covered and bed length equal,
// 90 - 4 = 86 high.
const RECT box_60 = {0, 0, 64, 90};  // a 60 x 86 picture

TEST_F(Thumbnails, PreviewPanePictureIsTheFileScaledIntoTheBox) {
    const Preview p = chart(425, 700);
    write_preview(p);
    PictureSize size;
    // A last argument of 0 asks for the "before" picture alone, 1 for the set of three.
    ASSERT_EQ(load_thumbnail(box_60, &size, 0), 1);
    EXPECT_EQ(size.width, 60);
    EXPECT_EQ(size.height, 86);
    ASSERT_NE(thumbnail_pictures.before, nullptr);
    EXPECT_EQ(thumbnail_pictures.pristine, nullptr);
    EXPECT_EQ(thumbnail_pictures.after, nullptr);

    // Checked before the view below is created, since that view takes a lock itself.
    EXPECT_EQ(GlobalFlags(thumbnail_pictures.before) & GMEM_LOCKCOUNT, 0u) << "unlocked while not in use";
    // Header, rows and room for 256 table entries of 4 bytes, expected even for a colour picture
    // that uses none of them.
    EXPECT_GE(GlobalSize(thumbnail_pictures.before), SIZE_T{40 + 180 * 86 + 1024});
    PictureBytes picture(thumbnail_pictures.before);
    ASSERT_NE(picture.base, nullptr);
    // For a fixed block the handle and the locked address are the same, so a difference shows that
    // the block is movable.
    EXPECT_NE(static_cast<void*>(picture.base), static_cast<void*>(thumbnail_pictures.before)) << "a movable block";
    const BITMAPINFOHEADER& h = picture.header();
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 60);
    EXPECT_EQ(h.biHeight, 86);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, DWORD{BI_RGB});
    EXPECT_EQ(h.biSizeImage, 180u * 86);
    EXPECT_EQ(h.biXPelsPerMeter, 1968);
    EXPECT_EQ(h.biYPelsPerMeter, 1968);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(h.biClrImportant, 0u);
    EXPECT_EQ(picture.pixel_bytes(), expected_pixels(p, 60, 86, true));
}

// A box, the two lengths whose ratio scales its height, and the picture size expected. The width
// is the box width less 4 and ignores the ratio.
struct SizeCase {
    RECT box;
    uint16_t covered, bed_length;
    int width, height;
};

// height = trunc(box height x covered / bed length) - 4
const SizeCase size_cases[] = {
    {{10, 20, 74, 110}, 1400, 1400, 60, 86},
    {{0, 0, 61, 200}, 700, 1400, 57, 96},
    {{0, 0, 30, 99}, 1100, 1400, 26, 73},   // 77.78 -> 77
    {{0, 0, 300, 500}, 1400, 1100, 296, 632},  // 636.36 -> 636
};

// The first box starts at (10, 20), so only differences of its edges may count. In the last case
// 500 * 1400 / 1100 is cut to 636 before 4 is taken off, giving 632, which is higher than the box
// itself.
TEST_F(Thumbnails, SizeFollowsTheBoxAndTheCoveredLength) {
    for (const SizeCase& c : size_cases) {
        Preview p = chart(100, 300);
        p.covered = c.covered;
        write_preview(p);
        scan_settings.bed_length = c.bed_length;
        PictureSize size;
        ASSERT_EQ(load_thumbnail(c.box, &size, 0), 1);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        // The view ends with each pass of the loop, before the next load frees this block.
        PictureBytes picture(thumbnail_pictures.before);
        EXPECT_EQ(picture.header().biWidth, c.width);
        EXPECT_EQ(picture.header().biHeight, c.height);
    }
}

TEST_F(Thumbnails, DialogSetIsThreeEqualPictures) {
    write_preview(chart(425, 1051));
    PictureSize size;
    ASSERT_EQ(load_thumbnail(box_60, &size, 1), 1);
    ASSERT_NE(thumbnail_pictures.before, nullptr);
    ASSERT_NE(thumbnail_pictures.pristine, nullptr);
    ASSERT_NE(thumbnail_pictures.after, nullptr);
    PictureBytes before(thumbnail_pictures.before), pristine(thumbnail_pictures.pristine),
        after(thumbnail_pictures.after);
    // Only header and rows are compared; the spare room for a colour table behind them is left
    // out.
    const size_t bytes = 40 + 180 * 86;
    EXPECT_EQ(std::memcmp(before.base, pristine.base, bytes), 0);
    EXPECT_EQ(std::memcmp(before.base, after.base, bytes), 0);
    // Equal content in separate blocks, so that adjusting one picture leaves the others as they
    // were.
    EXPECT_NE(before.base, after.base);
}

TEST_F(Thumbnails, GrayAndBlackAndWhitePicturesTakeTheRedByte) {
    const Preview p = chart(425, 1051);
    write_preview(p);
    // 1 is gray; 2 and 5 must both give the two-level table.
    for (int32_t mode : {1, 2, 5}) {
        SCOPED_TRACE(mode);
        scan_settings.scan_mode = mode;
        PictureSize size;
        ASSERT_EQ(load_thumbnail(box_60, &size, 1), 1);
        PictureBytes picture(thumbnail_pictures.after);
        const BITMAPINFOHEADER& h = picture.header();
        EXPECT_EQ(h.biBitCount, 8);
        EXPECT_EQ(h.biClrUsed, 256u);
        EXPECT_EQ(h.biSizeImage, 60u * 86);
        for (int i = 0; i < 256; ++i) {
            // Gray maps each index to itself. The other modes split at 128: index 127 shows as 0
            // and 128 as 255.
            const int level = mode == 1 ? i : i < 128 ? 0 : 255;
            const RGBQUAD& e = picture.table()[i];
            ASSERT_EQ((std::vector<int>{e.rgbBlue, e.rgbGreen, e.rgbRed, e.rgbReserved}),
                      (std::vector<int>{level, level, level, 0}))
                << i;
        }
        // The stored bytes are the same in all three modes; only the colour table turns them into
        // black and white.
        EXPECT_EQ(picture.pixel_bytes(), expected_pixels(p, 60, 86, false));
    }
}

TEST_F(Thumbnails, AShortFileKeepsItsMissingRowsBlack) {
    const Preview p = chart(40, 1051);
    // 7 + 14400 + 17 bytes. The last 17 cover five whole pixels of row 120 and two bytes of the
    // sixth.
    write_preview(p, 7 + 3 * 40 * 120 + 17);  // 120 whole rows and part of the next
    PictureSize size;
    // Less 4 each way this box gives 40 x 1051, the size of the chart, so every file row and
    // column lands on exactly one of the picture's.
    ASSERT_EQ(load_thumbnail({0, 0, 44, 1055}, &size, 0), 1);
    ASSERT_EQ(size.height, 1051);
    PictureBytes picture(thumbnail_pictures.before);
    const std::vector<uint8_t> got = picture.pixel_bytes();
    std::vector<uint8_t> want = expected_pixels(p, 40, 1051, true, 120);
    // The part of row 120 that was there is kept: its first 5 pixels and the red and green
    // of the 6th.
    for (int x = 0; x < 5; ++x)
        for (int c = 0; c < 3; ++c) want[(1050 - 120) * 120 + 3 * x + c] = p.pixel(120, x)[2 - c];
    // File row 120 lies in memory row 1050 - 120 = 930, and each row takes 40 * 3 = 120 bytes.
    // Blue, at offset 0 of the sixth pixel, was cut off and stays 0.
    want[(1050 - 120) * 120 + 3 * 5 + 1] = p.pixel(120, 5)[1];
    want[(1050 - 120) * 120 + 3 * 5 + 2] = p.pixel(120, 5)[0];
    EXPECT_EQ(got, want);
}

// Every refusal returns 0 with nothing held: no picture, no block, no open file.
TEST_F(Thumbnails, FailuresReturnZeroAndLeaveNothing) {
    // One way to make the load fail; fields not at fault hold values that load in other tests.
    struct Failure {
        const char* name;
        Preview preview;
        size_t file_bytes;
        RECT box;
        uint16_t bed_length;
    };
    Preview no_pixels = chart(0, 0);
    // The line count is put back so that the zero pixel count alone is the reason for the refusal.
    no_pixels.lines = 700;
    const Failure failures[] = {
        {"no file", {}, 0, box_60, 1400},
        {"a header cut short", chart(425, 700), 5, box_60, 1400},
        {"zero pixels per line", no_pixels, SIZE_MAX, box_60, 1400},
        {"no lines", chart(425, 0), SIZE_MAX, box_60, 1400},
        {"a box 4 pixels wide", chart(425, 700), SIZE_MAX, {0, 0, 4, 90}, 1400},
        {"a box turned over", chart(425, 700), SIZE_MAX, {64, 90, 0, 0}, 1400},
        {"a box 4 pixels high", chart(425, 700), SIZE_MAX, {0, 0, 64, 4}, 1400},
        {"no bed length", chart(425, 700), SIZE_MAX, box_60, 0},
        {"wider than a 16-bit size", chart(425, 700), SIZE_MAX, {0, 0, 70000, 90}, 1400},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        // Removes what an earlier case or test wrote; with file_bytes of 0 nothing is written in
        // its place.
        DeleteFileA(preview_path().c_str());
        if (f.file_bytes) write_preview(f.preview, f.file_bytes);
        scan_settings.bed_length = f.bed_length;
        // Taken after the file is written, so that only what the load itself leaves behind is
        // counted.
        const Leftovers before = leftovers();
        PictureSize size;
        // A value no refusal should leave, so the zero checked below must have been written by the
        // loader.
        size.width = size.height = 99;
        EXPECT_EQ(load_thumbnail(f.box, &size, 1), 0);
        EXPECT_EQ(size.width, 0);
        EXPECT_EQ(thumbnail_pictures.before, nullptr);
        EXPECT_EQ(thumbnail_pictures.pristine, nullptr);
        EXPECT_EQ(thumbnail_pictures.after, nullptr);
        expect_nothing_left(before, heap_slack);
    }
}

TEST_F(Thumbnails, NoMemoryForTheRowsLeavesNothing) {
    write_preview(chart(425, 700));
    // The block allocator holds ten blocks at most: the loader's row buffer cannot be had.
    std::vector<void*> held;
    while (void* block = block_alloc(16)) held.push_back(block);
    // Makes sure the allocator is really full, as otherwise the load below would not meet the
    // shortage.
    ASSERT_EQ(blocks_held(), 10);
    // The ten held blocks are part of this baseline, so only what the failed load adds would
    // count.
    const Leftovers before = leftovers();
    PictureSize size;
    EXPECT_EQ(load_thumbnail(box_60, &size, 1), 0);
    EXPECT_EQ(thumbnail_pictures.before, nullptr);
    expect_nothing_left(before, heap_slack);
    while (blocks_held() > 0) block_free();

    // With the allocator free again the same file loads.
    EXPECT_EQ(load_thumbnail(box_60, &size, 1), 1);
}

TEST_F(Thumbnails, LoadingAgainAndFreeingLeaveNothing) {
    write_preview(chart(425, 700));
    const Leftovers before = leftovers();
    PictureSize size;
    ASSERT_EQ(load_thumbnail(box_60, &size, 1), 1);
    ASSERT_EQ(load_thumbnail(box_60, &size, 1), 1);  // the first set is freed
    // Loading a single picture after a set of three must also free the two it does not replace.
    ASSERT_EQ(load_thumbnail({0, 0, 200, 300}, &size, 0), 1);
    EXPECT_EQ(thumbnail_pictures.pristine, nullptr);
    free_thumbnails();
    EXPECT_EQ(thumbnail_pictures.before, nullptr);
    expect_nothing_left(before, heap_slack);
}

TEST_F(Thumbnails, AdjustingAndRefreshingTheAfterPicture) {
    write_preview(chart(425, 700));
    PictureSize size;
    ASSERT_EQ(load_thumbnail(box_60, &size, 1), 1);
    scan_settings.sharpness = 2;
    ToneTableSet tables;
    // Four different tables, so that mixing them up changes the result: table 0 inverts (255
    // becomes 0), while table 3 falls only to 255 - 63 = 192.
    for (int t = 0; t < 4; ++t)
        for (int v = 0; v < 256; ++v) tables.table[t][v] = uint8_t(255 - v / (t + 1));
    std::vector<uint8_t> want;
    {
        PictureBytes pristine(thumbnail_pictures.pristine);
        std::vector<uint8_t> copy(pristine.base, pristine.base + 40 + 180 * 86);
        // Works on a plain copy in memory with sharpness 2 given outright. The call on the block
        // below leaves the argument out and must give the same bytes, with scan_settings.sharpness
        // set to 2.
        adjust_thumbnail(copy.data(), &tables, 2);
        want.assign(copy.begin() + 40, copy.end());
    }
    // Made after the scope above has ended, so the lock on the pristine picture is already
    // released.
    adjust_thumbnail(thumbnail_pictures.after, &tables);
    {
        PictureBytes after(thumbnail_pictures.after);
        EXPECT_EQ(after.pixel_bytes(), want);
    }
    // Copies from the first block to the second, which undoes the adjustment.
    ASSERT_EQ(copy_picture(thumbnail_pictures.pristine, thumbnail_pictures.after), 1);
    PictureBytes after(thumbnail_pictures.after), before(thumbnail_pictures.before);
    EXPECT_EQ(after.pixel_bytes(), before.pixel_bytes());
}

TEST_F(Thumbnails, DrawnAtTwoTwoOnePixelEach) {
    const Preview p = chart(425, 700);
    write_preview(p);
    make_control(64, 90);
    RECT client;
    GetClientRect(GetDlgItem(window, control_id), &client);
    PictureSize size;
    ASSERT_EQ(load_thumbnail(client, &size, 1), 1);
    ASSERT_EQ(draw_thumbnail(window, control_id, thumbnail_pictures.before, size), 1);
    // GDI may batch drawing calls; flushing makes sure the picture is on the screen before pixels
    // are read.
    GdiFlush();
    const std::vector<uint8_t> pixels = expected_pixels(p, size.width, size.height, true);
    const size_t row_bytes = (size_t{size.width} * 3 + 3) / 4 * 4;
    for (int y = 0; y < size.height; y += 5)
        for (int x = 0; x < size.width; x += 3) {
            // Screen rows run from the top and memory rows from the bottom, so y = 0 reads the
            // last row in memory.
            const uint8_t* bgr = &pixels[(size.height - 1 - y) * row_bytes + 3 * x];
            ASSERT_EQ(screen_pixel(2 + x, 2 + y), RGB(bgr[2], bgr[1], bgr[0])) << x << "," << y;
        }
    screenshot("thumbnail_colour", thumbnail_pictures.before, size);
}

TEST_F(Thumbnails, BlackAndWhiteShows127BlackAnd128White) {
    // 60 pixels per line match the picture's width, so the edge between columns 29 and 30 stays
    // where it is.
    Preview p = chart(60, 1051);
    for (uint32_t k = 0; k < p.lines; ++k)
        for (uint32_t c = 0; c < p.pixels; ++c) {
            uint8_t* at = &p.rows[(size_t{k} * p.pixels + c) * 3];
            at[0] = c < 30 ? 127 : 128;  // red decides; green and blue say otherwise
            at[1] = c < 30 ? 255 : 0;
            at[2] = c < 30 ? 255 : 0;
        }
    write_preview(p);
    scan_settings.scan_mode = 5;
    make_control(64, 90);
    PictureSize size;
    ASSERT_EQ(load_thumbnail(box_60, &size, 0), 1);
    ASSERT_EQ(draw_thumbnail(window, control_id, thumbnail_pictures.before, size), 1);
    for (int y = 0; y < size.height; y += 7) {
        // The last column with red 127 and, below, the first with 128; the leading 2 is the
        // picture's offset in the control.
        EXPECT_EQ(screen_pixel(2 + 29, 2 + y), RGB(0, 0, 0)) << y;
        EXPECT_EQ(screen_pixel(2 + 30, 2 + y), RGB(255, 255, 255)) << y;
    }
}

TEST_F(Thumbnails, GrayPictureThroughItsOwnPalette) {
    const Preview p = chart(425, 700);
    write_preview(p);
    scan_settings.scan_mode = 1;
    make_control(64, 90);
    PictureSize size;
    ASSERT_EQ(load_thumbnail(box_60, &size, 0), 1);
    ASSERT_EQ(draw_thumbnail(window, control_id, thumbnail_pictures.before, size), 1);
    const std::vector<uint8_t> pixels = expected_pixels(p, 60, 86, false);
    for (int y = 0; y < 86; y += 5)
        for (int x = 0; x < 60; x += 3) {
            // Gray rows are 60 bytes, already a multiple of 4, so no padding enters the index.
            const uint8_t level = pixels[(85 - y) * 60 + x];
            ASSERT_EQ(screen_pixel(2 + x, 2 + y), RGB(level, level, level)) << x << "," << y;
        }
}

// The display of 8 bits or fewer, on this 24-bit screen: the dithered 8-8-4 colours appear.
TEST_F(Thumbnails, EightBitDisplayDrawsTheDitheredPalette) {
    const Preview p = chart(425, 700);
    write_preview(p);
    make_control(64, 90);
    PictureSize size;
    ASSERT_EQ(load_thumbnail(box_60, &size, 1), 1);
    // Set after loading, as the depth concerns the drawing; the stored picture stays 24-bit.
    display_bits_per_pixel = 8;
    const Leftovers before = leftovers();
    ASSERT_EQ(draw_thumbnail(window, control_id, thumbnail_pictures.before, size), 1);
    expect_nothing_left(before, heap_slack);
    const std::vector<uint8_t> pixels = expected_pixels(p, 60, 86, true);
    // Every column is checked, because the dithered value depends on the pixel's position as well
    // as its colour.
    for (int y = 0; y < 86; y += 3)
        for (int x = 0; x < 60; ++x) {
            // Rows count from the first in memory, the picture's bottom row.
            const int memory_row = 85 - y;
            const uint8_t* bgr = &pixels[memory_row * 180 + 3 * x];
            // dither_pixel returns an index into the fixed palette, and the position passed to it
            // must use the memory row, not the screen row.
            const PaletteColour& c =
                fixed_palette.colours[dither_pixel(bgr[2], bgr[1], bgr[0], uint32_t(x), uint32_t(memory_row))];
            ASSERT_EQ(screen_pixel(2 + x, 2 + y), RGB(c.red, c.green, c.blue)) << x << "," << y;
        }
    // The picture itself is not changed by drawing.
    PictureBytes picture(thumbnail_pictures.before);
    // Shows that the dithering is done on a copy, since it would otherwise overwrite these rows.
    EXPECT_EQ(picture.pixel_bytes(), pixels);
    screenshot("thumbnail_dithered", thumbnail_pictures.before, size);
}

TEST_F(Thumbnails, DrawingWithoutAControlOrWithAnotherSizeDrawsNothing) {
    write_preview(chart(425, 700));
    make_control(64, 90);
    PictureSize size;
    ASSERT_EQ(load_thumbnail(box_60, &size, 0), 1);
    // No control has this id, so the window lookup has nothing to draw on.
    EXPECT_EQ(draw_thumbnail(window, control_id + 1, thumbnail_pictures.before, size), 0);
    EXPECT_EQ(draw_thumbnail(window, control_id, nullptr, size), 0);
    // A size other than the picture's would read past its rows.
    const PictureSize larger = {uint16_t(size.width + 1), size.height};
    display_bits_per_pixel = 8;
    EXPECT_EQ(draw_thumbnail(window, control_id, thumbnail_pictures.before, larger), 0);
}

TEST(PaletteFromPicture, EntriesOfTheColourTableOrTheStockPalette) {
    HGLOBAL gray_bar = make_bar_bitmap(1, 8);
    ASSERT_NE(gray_bar, nullptr);
    {
        PictureBytes bar(gray_bar);
        HPALETTE palette = palette_from_picture(&bar.header());
        ASSERT_NE(palette, nullptr);
        PALETTEENTRY entries[256];
        ASSERT_EQ(GetPaletteEntries(palette, 0, 256, entries), 256u);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ((std::vector<int>{entries[i].peRed, entries[i].peGreen, entries[i].peBlue, entries[i].peFlags}),
                      (std::vector<int>{i, i, i, 0}))
                << i;
        // A palette made from a colour table belongs to the caller. The stock palette returned for
        // the colour bar below is the system's and is not deleted.
        DeleteObject(palette);
    }
    GlobalFree(gray_bar);

    HGLOBAL colour_bar = make_bar_bitmap(0, 8);
    {
        PictureBytes bar(colour_bar);
        // A colour bar has biClrUsed 0, hence no table to build a palette from.
        EXPECT_EQ(palette_from_picture(&bar.header()), GetStockObject(DEFAULT_PALETTE));
    }
    GlobalFree(colour_bar);
}

// A 24-bit picture of 5 x 3: blue, green, red pixels, rows padded to 16 bytes.
struct SmallPicture {
    BITMAPINFOHEADER header{};
    std::vector<uint8_t> pixels;
    SmallPicture(int width, int height) {
        header.biSize = 40;
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = 24;
        // Five pixels take 15 bytes, padded to 16.
        const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
        pixels.assign(stride * height, 0);
        // The step 37 is odd, so the 48 bytes of a 5 x 3 picture all differ, padding included; a
        // byte read from the wrong place would stand out.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 + 11);
        header.biSizeImage = DWORD(pixels.size());
    }
    const uint8_t* bgr(int row, int x) const { return &pixels[row * ((header.biWidth * 3 + 3) / 4 * 4) + 3 * x]; }
};

TEST(MakePalettePicture, WidthToFourTheFixedTableAndRowsFromTheTop) {
    const SmallPicture source(5, 3);
    HGLOBAL result = nullptr, result_pixels = nullptr;
    ASSERT_EQ(make_palette_picture(&source.header, source.pixels.data(), &result, &result_pixels), 1);
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result_pixels, nullptr);
    EXPECT_EQ(GlobalFlags(result) & GMEM_LOCKCOUNT, 0u) << "handed over unlocked";
    EXPECT_GE(GlobalSize(result), SIZE_T{40 + 1024});
    EXPECT_GE(GlobalSize(result_pixels), SIZE_T{8 * 3});
    {
        PictureBytes made(result);
        const BITMAPINFOHEADER& h = made.header();
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, 8);
        EXPECT_EQ(h.biHeight, 3);
        EXPECT_EQ(h.biBitCount, 8);
        EXPECT_EQ(h.biCompression, 0u);
        // The size field stays 0 and the rows come in a block of their own, so pixel_bytes()
        // cannot be used on this result.
        EXPECT_EQ(h.biSizeImage, 0u);
        EXPECT_EQ(h.biXPelsPerMeter, 0);
        EXPECT_EQ(h.biYPelsPerMeter, 0);
        EXPECT_EQ(h.biClrUsed, 256u);
        for (int i = 0; i < 256; ++i) {
            const PaletteColour& c = fixed_palette.colours[i];
            const RGBQUAD& e = made.table()[i];
            ASSERT_EQ((std::vector<int>{e.rgbRed, e.rgbGreen, e.rgbBlue}), (std::vector<int>{c.red, c.green, c.blue}))
                << i;
        }
        // Used only for its lock: this block starts directly with pixels, so header() and table()
        // do not apply to it.
        PictureBytes rows(result_pixels);
        for (int row = 0; row < 3; ++row)
            for (int x = 0; x < 8; ++x) {
                int want = 0;  // the added columns
                if (x < 5) {
                    const uint8_t* p = source.bgr(row, x);
                    // Here the dither pattern counts rows from the top: memory row 2, the top one,
                    // is passed as 0 and the bottom one as 2.
                    want = dither_pixel(p[2], p[1], p[0], uint32_t(x), uint32_t(2 - row));
                }
                EXPECT_EQ(rows.base[row * 8 + x], want) << row << "," << x;
            }
    }
    GlobalFree(result);
    GlobalFree(result_pixels);
}

TEST(DitherToPalette, InPlaceFromTheBottomRowWithEitherByteOrder) {
    for (int rgb_order : {0, 1}) {
        SmallPicture picture(5, 3);
        // An untouched twin, because the call overwrites the pixels it reads.
        const SmallPicture original(5, 3);
        dither_to_palette(&picture.header, picture.pixels.data(), rgb_order);
        for (int row = 0; row < 3; ++row)
            for (int x = 0; x < 8; ++x) {
                int want = 0;
                if (x < 5) {
                    const uint8_t* p = original.bgr(row, x);
                    // With rgb_order set the first byte of a pixel is taken as red, otherwise as
                    // blue. Unlike in make_palette_picture, the pattern row is the memory row
                    // itself.
                    want = rgb_order ? dither_pixel(p[0], p[1], p[2], uint32_t(x), uint32_t(row))
                                     : dither_pixel(p[2], p[1], p[0], uint32_t(x), uint32_t(row));
                }
                // The result is packed at 8 bytes a row, the width 5 rounded up to 4, so it fills
                // only the first 24 of the 48 bytes.
                EXPECT_EQ(picture.pixels[row * 8 + x], want) << rgb_order << ": " << row << "," << x;
            }
        EXPECT_EQ(picture.header.biBitCount, 24) << "the header stays";
    }
}

TEST(MakeBarBitmap, OneRowGrayOrColour) {
    struct BarCase {
        int gray, width;
        DWORD row_bytes, table_bytes;
    };
    // Ten gray pixels are padded to 12 bytes and ten colour pixels from 30 to 32; at 256 pixels no
    // padding is needed. A gray bar carries 256 table entries of 4 bytes.
    const BarCase cases[] = {{1, 10, 12, 1024}, {1, 256, 256, 1024}, {0, 10, 32, 0}, {0, 256, 768, 0}};
    for (const BarCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gray << " " << c.width);
        HGLOBAL block = make_bar_bitmap(c.gray, c.width);
        ASSERT_NE(block, nullptr);
        // The block must have 96 bytes beyond header, table and row: at least 1172 for the first
        // case.
        EXPECT_GE(GlobalSize(block), SIZE_T{40 + c.table_bytes + c.row_bytes + 96});
        {
            PictureBytes bar(block);
            const BITMAPINFOHEADER& h = bar.header();
            EXPECT_EQ(h.biSize, 40u);
            EXPECT_EQ(h.biWidth, c.width);
            EXPECT_EQ(h.biHeight, 1);
            EXPECT_EQ(h.biPlanes, 1);
            EXPECT_EQ(h.biBitCount, c.gray ? 8 : 24);
            EXPECT_EQ(h.biSizeImage, c.row_bytes);
            EXPECT_EQ(h.biXPelsPerMeter, 10);
            EXPECT_EQ(h.biYPelsPerMeter, 10);
            EXPECT_EQ(h.biClrUsed, c.gray ? 256u : 0u);
            if (c.gray) {
                for (int i = 0; i < 256; ++i) ASSERT_EQ(bar.table()[i].rgbGreen, i);
            }
            for (DWORD b = 0; b < c.row_bytes; ++b) ASSERT_EQ(bar.pixels()[b], 0) << b;
        }
        GlobalFree(block);
    }
    // A negative width is refused with a null handle, so there is nothing to free.
    EXPECT_EQ(make_bar_bitmap(1, -1), nullptr);
}

}  // namespace
