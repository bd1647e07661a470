// The Levels dialog, run modally from a test window as the Manual form runs it, and driven
// from inside its modal loop: typed values and their put-off checks, dragged markers, the
// histogram of the preview image file, OK, Cancel and Default.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "acquire/prescan.h"
#include "acquire/scan_job.h"
#include "config/temp_folder.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "imaging/thumbnail.h"
#include "imaging/tone_tables.h"
#include "resources/resource_ids.h"
#include "sim/transport.h"
#include "tests/wine/bench/adjust_dialog_driver.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/dialog_template.h"
#include "tests/wine/bench/leftovers.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/screenshot.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "ui/adjust_frame.h"
#include "ui/levels.h"
#include "ui/thumbnails.h"

namespace {

constexpr SIZE_T heap_slack = 4096;
LevelsDialogState& state = levels_dialog;

// ---------------------------------------------------------------------------------------
// The preview image file: 7-byte header (lines, pixels per line, mode, covered length) and
// R, G, B rows, each pixel given by a function of its position.

void write_preview(uint16_t pixels, uint16_t lines, const std::function<uint8_t(uint32_t, uint32_t, int)>& sample) {
    std::vector<uint8_t> file = {uint8_t(lines), uint8_t(lines >> 8), uint8_t(pixels), uint8_t(pixels >> 8), 0,
                                 uint8_t(1400 & 0xff), uint8_t(1400 >> 8)};
    for (uint32_t k = 0; k < lines; ++k)
        for (uint32_t c = 0; c < pixels; ++c)
            for (int ch = 0; ch < 3; ++ch) file.push_back(sample(k, c, ch));
    const std::string path = test_temp_folder() + "\\QUILVA.TMP";
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
    std::fclose(out);
}

void write_chart() {
    write_preview(425, 700, [](uint32_t k, uint32_t c, int ch) {
        return uint8_t(ch == 0 ? c * 5 + k : ch == 1 ? k * 3 + 40 : 255 - c);
    });
}


// ---------------------------------------------------------------------------------------
// Expected tables, from the levels rule rather than from the code under test: the master
// levels on identity tables, slope, offset and exponent held as floats.

struct Levels {
    int in_low, gamma, in_high, out_low, out_high;
};

ToneTableSet levels_tables(const Levels& l) {
    ToneTableSet set;
    set_identity_tables(&set);
    if (l.in_high == 255 && l.out_high == 255 && l.in_low == 0 && l.out_low == 0 && l.gamma == 100) return set;
    const int range = l.out_high - l.out_low;
    const float slope = float(range) / float(l.in_high - l.in_low);
    const float offset = float(l.in_low * double(slope) - l.out_low);
    const float exponent = float(100.0 / l.gamma);
    for (int v = 0; v < 256; ++v) {
        int h = int(v * double(slope) - double(offset));
        if (h <= 0)
            h = 0;
        else if (h >= 255)
            h = 255;
        else if (l.gamma != 100)
            h = int(range * std::pow(double(h) / range, double(exponent)) + 0.5);
        // The output points bound every result, the clipped ends included.
        h = h < l.out_low ? l.out_low : h > l.out_high ? l.out_high : h;
        set.table[0][v] = set.table[1][v] = set.table[2][v] = uint8_t(h);
    }
    return set;
}

// What OK leaves: table 2 copied over table 3.
ToneTableSet committed(ToneTableSet set) {
    std::memcpy(set.table[3], set.table[2], sizeof set.table[3]);
    return set;
}

std::vector<uint8_t> adjusted_pristine(const ToneTableSet& tables) {
    std::vector<uint8_t> bytes = block_bytes(thumbnail_pictures.pristine);
    if (!bytes.empty()) adjust_thumbnail(bytes.data(), &tables, 0);
    return bytes;
}

// The master levels of the colour family and of the gray family.
Levels colour_masters() {
    const AdjustmentSettings& s = adjustments;
    return {s.levels_colour_in_low, s.levels_colour_gamma, s.levels_colour_in_high, s.levels_colour_out_low,
            s.levels_colour_out_high};
}
void set_colour_masters(const Levels& l) {
    AdjustmentSettings& s = adjustments;
    s.levels_colour_in_low = l.in_low, s.levels_colour_gamma = l.gamma, s.levels_colour_in_high = l.in_high;
    s.levels_colour_out_low = l.out_low, s.levels_colour_out_high = l.out_high;
}
Levels index_values(int k) {
    const AdjustmentSettings& s = adjustments;
    return {s.levels_in_low[k], s.levels_gamma[k], s.levels_in_high[k], s.levels_out_low[k], s.levels_out_high[k]};
}
std::vector<int> as_list(const Levels& l) { return {l.in_low, l.gamma, l.in_high, l.out_low, l.out_high}; }

// ---------------------------------------------------------------------------------------
// Running the dialog modally and driving it from inside its loop.

void type(HWND dialog, int id, const char* text) { SetDlgItemTextA(dialog, id, text); }

// Mouse messages straight to the dialog, in its client coordinates.
void mouse(HWND dialog, UINT message, int x, int y) {
    SendMessageA(dialog, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
}

// Presses the marker grab pixels from its left edge, moves by step pixels count times, releases.
void drag_marker(HWND dialog, const MarkerBox& box, int step, int count, int grab = 4) {
    const int y = box.top + 4;
    int x = box.left + grab;
    mouse(dialog, WM_LBUTTONDOWN, x, y);
    for (int k = 0; k < count; ++k) {
        x += step;
        mouse(dialog, WM_MOUSEMOVE, x, y);
    }
    mouse(dialog, WM_LBUTTONUP, x, y);
}

class LevelsDialog : public AdjustDialogTest {
protected:
    void TearDown() override {
        AdjustDialogTest::TearDown();
        EXPECT_TRUE(take_message_boxes().empty()) << "every box was expected";
    }

    INT_PTR run(std::function<void(HWND)> body) {
        return run_dialog(DIALOG_LEVELS, Level, LEVELS_GAMMA_EDIT, std::move(body));
    }

    ToneTableSet& colour_tables() { return adjustments.tone_tables[family_colour]; }
};

void expect_one_box(const char* text) {
    const std::vector<MessageBoxRecord> boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].caption, module_values.app_name);
    EXPECT_EQ(boxes[0].icon, UINT{MB_ICONWARNING});
}

// ---------------------------------------------------------------------------------------
// The template and the marker bitmaps.

TEST(LevelsTemplate, IsTheDesignedDialog) {
    const DialogTemplate dialog = read_dialog_template(GetModuleHandleA(nullptr), DIALOG_LEVELS);
    ASSERT_TRUE(dialog.found);
    EXPECT_EQ(dialog.caption, "Levels");
    EXPECT_EQ(dialog.point_size, 8);
    EXPECT_EQ(dialog.font, "Helv");
    EXPECT_EQ((std::vector<int>{dialog.cx, dialog.cy}), (std::vector<int>{191, 195}));
    EXPECT_TRUE(dialog.style & WS_CAPTION);
    struct Item {
        const char* window_class;
        int id;
        const char* text;
        DWORD low_style;
        int x, y, cx, cy;
    };
    const Item items[] = {
        {"Static", LEVELS_FRAME, "", SS_BLACKFRAME, 4, 1, 180, 190},
        {"Static", ADJUST_BEFORE, "", SS_BLACKFRAME, 10, 3, 40, 55},
        {"Static", ADJUST_AFTER, "", SS_BLACKFRAME, 70, 3, 40, 55},
        {"Static", -1, "Input Levels", 0, -1, 0, 0, 0},
        {"Static", -1, ":", 0, -1, 0, 0, 0},
        {"Edit", LEVELS_IN_LOW_EDIT, "", 0, 58, 74, 17, 12},
        {"Edit", LEVELS_GAMMA_EDIT, "", 0, 86, 74, 21, 12},
        {"Edit", LEVELS_IN_HIGH_EDIT, "", 0, 123, 74, 17, 12},
        {"Static", LEVELS_INPUT_STRIP, "", SS_USERITEM, 10, 90, 1, 60},
        {"Static", -1, "Output Levels", 0, -1, 0, 0, 0},
        {"Static", -1, ":", 0, -1, 0, 0, 0},
        {"Edit", LEVELS_OUT_LOW_EDIT, "", 0, 58, 158, 17, 12},
        {"Edit", LEVELS_OUT_HIGH_EDIT, "", 0, 118, 158, 17, 12},
        {"Static", LEVELS_OUTPUT_STRIP, "", SS_USERITEM, 10, 173, 1, 10},
        {"Button", IDOK, "&OK", BS_DEFPUSHBUTTON, 128, 3, 50, 14},
        {"Button", ADJUST_DEFAULT, "Defa&ult", 0, 128, 24, 50, 14},
        {"Button", IDCANCEL, "&Cancel", 0, 128, 44, 50, 14},
    };
    // In this order; the labels' places are free.
    size_t next = 0;
    for (const Item& want : items) {
        while (next < dialog.items.size() && !(dialog.items[next].id == want.id && dialog.items[next].text == want.text))
            ++next;
        ASSERT_LT(next, dialog.items.size()) << "missing item " << want.id << " \"" << want.text << "\"";
        const TemplateItem& got = dialog.items[next];
        EXPECT_EQ(got.window_class, want.window_class) << want.id;
        if (want.low_style) {
            EXPECT_EQ(got.style & SS_TYPEMASK, want.low_style) << want.id;
        }
        if (want.x >= 0) {
            EXPECT_EQ((std::vector<int>{got.x, got.y, got.cx, got.cy}), (std::vector<int>{want.x, want.y, want.cx, want.cy}))
                << want.id;
        }
        ++next;
    }
    for (const TemplateItem& item : dialog.items) {
        EXPECT_LE(item.x + item.cx, dialog.cx) << item.id << " " << item.text;
        EXPECT_LE(item.y + item.cy, dialog.cy) << item.id << " " << item.text;
    }
}

TEST(LevelsTemplate, MarkerBitmapsAreEightByEight) {
    for (int id : {BITMAP_MARKER_WHITE, BITMAP_MARKER_MIDTONE, BITMAP_MARKER_BLACK}) {
        HBITMAP bitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id));
        ASSERT_NE(bitmap, nullptr) << id;
        BITMAP facts{};
        GetObjectA(bitmap, sizeof facts, &facts);
        EXPECT_EQ((std::vector<LONG>{facts.bmWidth, facts.bmHeight}), (std::vector<LONG>{8, 8})) << id;
        DeleteObject(bitmap);
    }
}

// ---------------------------------------------------------------------------------------
// Opening: the masters shown, markers placed from them, before and after pictures.

TEST_F(LevelsDialog, OpensWithTheFamilyMastersAndPlacesTheMarkers) {
    write_chart();
    const Levels masters = {10, 150, 240, 5, 250};
    set_colour_masters(masters);
    adjustments.levels_in_low[0] = 99;  // stale: the masters are what the dialog shows
    colour_tables() = levels_tables(masters);
    const INT_PTR result = run([&](HWND dialog) {
        RECT frame;
        GetWindowRect(dialog, &frame);
        EXPECT_EQ(frame.left, 10);
        EXPECT_EQ(GetParent(dialog), form) << "owned by the form";
        EXPECT_EQ(text_of(dialog, LEVELS_IN_LOW_EDIT), "10");
        EXPECT_EQ(text_of(dialog, LEVELS_GAMMA_EDIT), "1.50");
        EXPECT_EQ(text_of(dialog, LEVELS_IN_HIGH_EDIT), "240");
        EXPECT_EQ(text_of(dialog, LEVELS_OUT_LOW_EDIT), "5");
        EXPECT_EQ(text_of(dialog, LEVELS_OUT_HIGH_EDIT), "250");
        EXPECT_EQ(as_list(index_values(0)), as_list(masters));

        // The strips start at the anchors' left edges; each marker stands 3 pixels left of its level.
        RECT anchor;
        GetWindowRect(GetDlgItem(dialog, LEVELS_INPUT_STRIP), &anchor);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&anchor), 2);
        EXPECT_EQ(state.x0, anchor.left);
        EXPECT_EQ(state.in_bottom, anchor.bottom);
        EXPECT_EQ(state.in_black.left, state.x0 + 10 - 3);
        EXPECT_EQ(state.in_white.left, state.x0 + 240 - 3);
        EXPECT_EQ(state.in_black.top, state.in_bottom + 1);
        EXPECT_EQ(state.out_black.left, state.x1 + 5 - 3);
        EXPECT_EQ(state.out_white.left, state.x1 + 250 - 3);
        EXPECT_EQ(state.out_white.bottom, state.out_bottom + 9);
        // Gamma 150 over a span of 230: (0.5 - (100 - 66) 31 / 5760) 230.
        EXPECT_EQ(state.midtone.left, state.in_black.left + int((0.5 - 34 * 31.0 / 5760) * 230));

        // Before leaves the levels out; after has them once the timer has been.
        ASSERT_EQ(adjust_frame.rendered, 1);
        EXPECT_EQ(block_bytes(thumbnail_pictures.before), block_bytes(thumbnail_pictures.pristine));
        EXPECT_TRUE(same_tables(colour_tables(), levels_tables(masters))) << "the full tables again";
        ASSERT_TRUE(wait_redrawn(dialog));
        EXPECT_EQ(block_bytes(thumbnail_pictures.after), adjusted_pristine(levels_tables(masters)));

        UpdateWindow(dialog);
        // What the screen shows: the ramp's gray, the black marker's outline, the frame.
        HDC dc = GetDC(dialog);
        const int ramp_row = state.out_top + (state.out_bottom - state.out_top) / 2;
        EXPECT_EQ(GetPixel(dc, state.x1 + 200, ramp_row), RGB(200, 200, 200));
        EXPECT_EQ(GetPixel(dc, state.x1 - 1, ramp_row), RGB(0, 0, 0)) << "the ramp's frame";
        EXPECT_EQ(GetPixel(dc, state.in_black.left + 3, state.in_black.bottom - 1), RGB(0, 0, 0));
        ReleaseDC(dialog, dc);
        EXPECT_FALSE(save_screenshot(dialog, "levels").empty());
        click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(as_list(colour_masters()), as_list(masters));
    EXPECT_TRUE(same_tables(colour_tables(), levels_tables(masters)));
}

// ---------------------------------------------------------------------------------------
// The histogram.

TEST_F(LevelsDialog, HistogramCountsThePreviewThroughTheTablesWithoutLevels) {
    // 400 x 300 pixels: cap 937. Pixel n in raster order: the first 468 at level 30, every
    // third of the rest at 60 (far beyond the cap), the others at 10 in red only (a third
    // of their count in the master).
    write_preview(400, 300, [](uint32_t k, uint32_t c, int ch) {
        const uint32_t n = k * 400 + c;
        if (n < 468) return uint8_t(30);
        if (n % 3 == 0) return uint8_t(60);
        return uint8_t(ch == 0 ? 10 : 0);
    });
    set_colour_masters({50, 100, 255, 0, 255});  // left out of the counting
    adjustments.brightness = 10;                  // taken in: level v counts at trunc(v + 19.2)
    run([](HWND dialog) {
        EXPECT_EQ(preview_state, 0);
        EXPECT_EQ(scan_job.job_line_bytes, 400);
        EXPECT_EQ(scan_job.job_line_count, 300);
        const int bottom = state.in_bottom;
        const double height = bottom - state.in_top + 1;
        const uint32_t at_60 = (400 * 300 - 468 + 2) / 3;
        const uint32_t red_at_10 = 400 * 300 - 468 - at_60;
        const auto top_for = [&](uint32_t count) {
            return bottom - int(height / 937 * (count < 937 ? count : 937) + 0.5);
        };
        EXPECT_EQ(state.bar_tops[49], top_for(468));
        EXPECT_EQ(state.bar_tops[79], top_for(at_60));
        EXPECT_EQ(state.bar_tops[79], bottom - int(height)) << "full height";
        // 10 in red and 0 in green and blue: master levels 29 and 19 get a third each.
        EXPECT_EQ(state.bar_tops[29], top_for(red_at_10 / 3));
        EXPECT_EQ(state.bar_tops[19], top_for(2 * red_at_10 / 3));
        int bars = 0;
        for (int v = 0; v < 256; ++v) bars += state.bar_tops[v] < bottom;
        EXPECT_EQ(bars, 4);
        EXPECT_EQ(state.bar_tops[30], bottom) << "counted after the tables";

        UpdateWindow(dialog);
        HDC dc = GetDC(dialog);
        EXPECT_EQ(GetPixel(dc, state.x0 + 79, bottom - 3), RGB(0, 0, 0));
        EXPECT_EQ(GetPixel(dc, state.x0 + 80, bottom - 3), RGB(255, 255, 255));
        ReleaseDC(dialog, dc);
        EXPECT_FALSE(save_screenshot(dialog, "levels_histogram").empty());
        click(dialog, IDOK);
    });
}

TEST_F(LevelsDialog, WithoutAPreviewTheHistogramIsEmptyAndValuesStillCount) {
    const INT_PTR result = run([](HWND dialog) {
        EXPECT_EQ(adjust_frame.rendered, 0);
        EXPECT_EQ(preview_state, preview_state_none);
        for (int v = 0; v < 256; ++v) ASSERT_EQ(state.bar_tops[v], state.in_bottom) << v;
        type(dialog, LEVELS_IN_LOW_EDIT, "20");
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(adjustments.levels_colour_in_low, 20);
    EXPECT_TRUE(same_tables(colour_tables(), committed(levels_tables({20, 100, 255, 0, 255}))));
}

// ---------------------------------------------------------------------------------------
// Typed values.

struct TypedCase {
    int edit;
    const char* typed;
    Levels want;          // the values afterwards
    const char* shown;    // the edit's text afterwards
    const char* message;  // the box shown, or null
    int pending;          // the edit put off, or 0
};

TEST_F(LevelsDialog, TypedValuesAreCheckedPutOffAndClamped) {
    // Each case starts from 0, 1.00, 255, 0, 255 with nothing pending.
    const TypedCase cases[] = {
        {LEVELS_IN_LOW_EDIT, "100", {100, 100, 255, 0, 255}, "100", nullptr, 0},
        {LEVELS_IN_LOW_EDIT, "+7", {7, 100, 255, 0, 255}, "+7", nullptr, 0},
        {LEVELS_IN_LOW_EDIT, "-5", {5, 100, 255, 0, 255}, "05", nullptr, 0},  // a minus is refused
        {LEVELS_IN_LOW_EDIT, "12a", {12, 100, 255, 0, 255}, "12", nullptr, 0},
        {LEVELS_IN_LOW_EDIT, "300", {247, 100, 255, 0, 255}, "247", "Illegal Number [0, 247]", 0},
        {LEVELS_OUT_LOW_EDIT, "250", {0, 100, 255, 247, 255}, "247", "Illegal Number [0, 247]", 0},
        {LEVELS_GAMMA_EDIT, "0.5", {0, 50, 255, 0, 255}, "0.5", nullptr, 0},
        {LEVELS_GAMMA_EDIT, "2.25", {0, 225, 255, 0, 255}, "2.25", nullptr, 0},
        {LEVELS_GAMMA_EDIT, "0", {0, 100, 255, 0, 255}, "0", nullptr, LEVELS_GAMMA_EDIT},
        {LEVELS_GAMMA_EDIT, "0.", {0, 100, 255, 0, 255}, "0.", nullptr, LEVELS_GAMMA_EDIT},
        {LEVELS_GAMMA_EDIT, "10", {0, 999, 255, 0, 255}, "9.99", "Illegal Number [0.10, 9.99]", 0},
        {LEVELS_GAMMA_EDIT, "-1", {0, 999, 255, 0, 255}, "9.99", "Illegal Number [0.10, 9.99]", 0},  // 11
        {LEVELS_GAMMA_EDIT, "1x", {0, 100, 255, 0, 255}, "1", nullptr, 0},  // cut to 1
        {LEVELS_IN_HIGH_EDIT, "2", {0, 100, 255, 0, 255}, "2", nullptr, LEVELS_IN_HIGH_EDIT},
        {LEVELS_IN_HIGH_EDIT, "25", {0, 100, 25, 0, 255}, "25", nullptr, 0},  // 25 >= 0 + 8
        {LEVELS_IN_HIGH_EDIT, "100", {0, 100, 100, 0, 255}, "100", nullptr, 0},
        {LEVELS_IN_HIGH_EDIT, "256", {0, 100, 255, 0, 255}, "255", "Illegal Number [8, 255]", 0},
        {LEVELS_OUT_HIGH_EDIT, "7", {0, 100, 255, 0, 255}, "7", nullptr, LEVELS_OUT_HIGH_EDIT},
        {LEVELS_OUT_HIGH_EDIT, "180", {0, 100, 255, 0, 180}, "180", nullptr, 0},
    };
    run([&](HWND dialog) {
        for (const TypedCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.edit << " \"" << c.typed << "\"");
            click(dialog, ADJUST_DEFAULT);
            ASSERT_EQ(state.pending, 0);
            adjust_frame.dirty = 0;
            type(dialog, c.edit, c.typed);
            EXPECT_EQ(as_list(index_values(0)), as_list(c.want));
            EXPECT_EQ(text_of(dialog, c.edit), c.shown);
            EXPECT_EQ(state.pending, c.pending);
            if (c.message) {
                expect_one_box(c.message);
            } else {
                EXPECT_TRUE(take_message_boxes().empty());
            }
            EXPECT_EQ(adjust_frame.dirty, c.pending ? 0 : 1);
        }
        click(dialog, IDCANCEL);
    });
}

TEST_F(LevelsDialog, APutOffCheckRunsBeforeAnotherEdit) {
    run([](HWND dialog) {
        // Input black 0: "2" and "25" ... wait for more digits only while below 8 apart.
        type(dialog, LEVELS_IN_LOW_EDIT, "20");
        type(dialog, LEVELS_IN_HIGH_EDIT, "2");
        EXPECT_EQ(state.pending, LEVELS_IN_HIGH_EDIT);
        type(dialog, LEVELS_IN_HIGH_EDIT, "25");
        EXPECT_EQ(state.pending, LEVELS_IN_HIGH_EDIT) << "25 is still within 8 of 20";
        EXPECT_EQ(adjustments.levels_in_high[0], 255);
        type(dialog, LEVELS_IN_HIGH_EDIT, "255");
        EXPECT_EQ(state.pending, 0) << "three digits are checked at once";
        EXPECT_EQ(adjustments.levels_in_high[0], 255);

        // Put off, then another edit changes: the put-off check runs first and clamps.
        type(dialog, LEVELS_IN_HIGH_EDIT, "2");
        type(dialog, LEVELS_OUT_LOW_EDIT, "4");
        expect_one_box("Illegal Number [28, 255]");
        EXPECT_EQ(adjustments.levels_in_high[0], 28);
        EXPECT_EQ(text_of(dialog, LEVELS_IN_HIGH_EDIT), "28");
        EXPECT_EQ(state.in_white.left, state.x0 + 28 - 3);
        EXPECT_EQ(state.pending, 0);
        EXPECT_EQ(adjustments.levels_out_low[0], 0) << "the notification that ran it is dropped";

        // A gamma of 0 put off, then forced: clamped to 0.10.
        type(dialog, LEVELS_GAMMA_EDIT, "0");
        EXPECT_EQ(state.pending, LEVELS_GAMMA_EDIT);
        type(dialog, LEVELS_OUT_HIGH_EDIT, "200");
        expect_one_box("Illegal Number [0.10, 9.99]");
        EXPECT_EQ(adjustments.levels_gamma[0], 10);
        EXPECT_EQ(text_of(dialog, LEVELS_GAMMA_EDIT), "0.10");

        // OK takes what the edits show, the dropped one included.
        click(dialog, IDOK);
    });
    EXPECT_EQ(as_list(colour_masters()), (std::vector<int>{20, 10, 28, 4, 200}));
}

TEST_F(LevelsDialog, MidtoneFollowsTheGamma) {
    run([](HWND dialog) {
        const auto span = [] { return state.in_white.left - state.in_black.left; };
        type(dialog, LEVELS_GAMMA_EDIT, "1.00");
        EXPECT_EQ(span(), 255);
        EXPECT_EQ(state.midtone.left, state.in_black.left + 127) << "the middle of the span";
        type(dialog, LEVELS_GAMMA_EDIT, "0.10");
        EXPECT_EQ(state.midtone.left, state.in_white.left - 4);
        type(dialog, LEVELS_GAMMA_EDIT, "9.99");
        EXPECT_EQ(state.midtone.left, state.in_black.left + 4);
        click(dialog, IDOK);
    });
}

// ---------------------------------------------------------------------------------------
// Dragging.

TEST_F(LevelsDialog, DraggingMovesTheValuesWithinTheirLimits) {
    run([](HWND dialog) {
        // The midtone to 4 pixels from the black marker: gamma 1000, kept as 999.
        drag_marker(dialog, state.midtone, -1, 200);
        EXPECT_EQ(state.midtone.left, state.in_black.left + 4);
        EXPECT_EQ(adjustments.levels_gamma[0], 999);
        EXPECT_EQ(text_of(dialog, LEVELS_GAMMA_EDIT), "9.99");
        EXPECT_EQ(state.dragged, drag_none);
        // ... and to 4 pixels from the white marker: 0.10.
        drag_marker(dialog, state.midtone, 1, 300);
        EXPECT_EQ(state.midtone.left, state.in_white.left - 4);
        EXPECT_EQ(text_of(dialog, LEVELS_GAMMA_EDIT), "0.10");
        type(dialog, LEVELS_GAMMA_EDIT, "1.00");

        // Input black towards a white point of 100 stops 8 below it.
        type(dialog, LEVELS_IN_HIGH_EDIT, "100");
        drag_marker(dialog, state.in_black, 1, 150);
        EXPECT_EQ(adjustments.levels_in_low[0], 92);
        EXPECT_EQ(text_of(dialog, LEVELS_IN_LOW_EDIT), "92");
        EXPECT_EQ(state.in_black.left, state.x0 + 92 - 3);
        // The midtone squeezed between them is tested first: a press on it drags it, which
        // at so small a span moves nothing.
        const MarkerBox squeezed = state.midtone;
        drag_marker(dialog, state.in_black, -1, 20);
        EXPECT_EQ(adjustments.levels_in_low[0], 92);
        EXPECT_EQ(state.midtone.left, squeezed.left);
        // Grabbed beside it and back past the strip's left edge: stops at 0.
        drag_marker(dialog, state.in_black, -1, 120, 1);
        EXPECT_EQ(adjustments.levels_in_low[0], 0);
        // Input white beyond 255 is refused; a step that would overshoot is refused whole.
        drag_marker(dialog, state.in_white, 2, 100);
        EXPECT_EQ(adjustments.levels_in_high[0], 254);
        EXPECT_EQ(text_of(dialog, LEVELS_IN_HIGH_EDIT), "254");

        // The output markers.
        drag_marker(dialog, state.out_white, -1, 300);
        EXPECT_EQ(adjustments.levels_out_high[0], 8);
        drag_marker(dialog, state.out_black, 1, 10);
        EXPECT_EQ(adjustments.levels_out_low[0], 0) << "no room between the output markers";
        drag_marker(dialog, state.out_white, 5, 10);
        drag_marker(dialog, state.out_black, 1, 10);
        EXPECT_EQ(adjustments.levels_out_low[0], 10);
        EXPECT_EQ(text_of(dialog, LEVELS_OUT_LOW_EDIT), "10");

        // A press beside every marker drags nothing.
        mouse(dialog, WM_LBUTTONDOWN, state.x0 + 128, state.in_top + 5);
        EXPECT_EQ(state.dragged, drag_none);
        click(dialog, IDOK);
    });
    EXPECT_EQ(as_list(colour_masters()), (std::vector<int>{0, 100, 254, 10, 58}));
    EXPECT_EQ(adjustments.levels_mid[0], state.midtone.left - state.x0);
}

// ---------------------------------------------------------------------------------------
// OK, Cancel and Default.

TEST_F(LevelsDialog, OkKeepsTheValuesAndTheirTablesAtOnce) {
    write_chart();
    const INT_PTR result = run([](HWND dialog) {
        type(dialog, LEVELS_IN_LOW_EDIT, "30");
        type(dialog, LEVELS_GAMMA_EDIT, "1.8");
        type(dialog, LEVELS_OUT_HIGH_EDIT, "220");
        click(dialog, IDOK);  // before the timer has taken the values into the masters
    });
    EXPECT_EQ(result, IDOK);
    const Levels want = {30, 180, 255, 0, 220};
    EXPECT_EQ(as_list(colour_masters()), as_list(want));
    EXPECT_TRUE(same_tables(colour_tables(), committed(levels_tables(want))));
    EXPECT_EQ(thumbnail_pictures.after, nullptr) << "the pictures are freed";
}

TEST_F(LevelsDialog, OkStaysOpenAtTheFirstFailingEdit) {
    const INT_PTR result = run([](HWND dialog) {
        type(dialog, LEVELS_IN_LOW_EDIT, "");
        click(dialog, IDOK);
        EXPECT_TRUE(IsWindowVisible(dialog));
        expect_one_box("Illegal Number");
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, LEVELS_IN_LOW_EDIT));
        type(dialog, LEVELS_IN_LOW_EDIT, "3");
        type(dialog, LEVELS_OUT_LOW_EDIT, "");
        click(dialog, IDOK);
        EXPECT_TRUE(IsWindowVisible(dialog));
        expect_one_box("Illegal Number");
        type(dialog, LEVELS_OUT_LOW_EDIT, "6");
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(as_list(colour_masters()), (std::vector<int>{3, 100, 255, 6, 255}));
}

TEST_F(LevelsDialog, CancelRestoresIndexesMastersAndTables) {
    write_chart();
    const Levels masters = {12, 90, 230, 3, 240};
    set_colour_masters(masters);
    adjustments.levels_in_low[2] = 40;  // the green channel's own levels
    adjustments.levels_gamma[3] = 150;
    const INT_PTR result = run([&](HWND dialog) {
        type(dialog, LEVELS_IN_HIGH_EDIT, "200");
        click(dialog, ADJUST_DEFAULT);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(as_list(index_values(k)), (std::vector<int>{0, 100, 255, 0, 255})) << "index " << k;
        EXPECT_EQ(text_of(dialog, LEVELS_GAMMA_EDIT), "1.00");
        EXPECT_EQ(state.midtone.left, state.in_black.left + 127);
        EXPECT_EQ(adjust_frame.dirty, 1);
        ASSERT_TRUE(wait_redrawn(dialog));
        EXPECT_EQ(as_list(colour_masters()), (std::vector<int>{0, 100, 255, 0, 255})) << "the timer took them";
        EXPECT_TRUE(same_tables(colour_tables(), levels_tables({0, 100, 255, 0, 255})));
        SendMessageA(dialog, WM_CLOSE, 0, 0);  // closing the window is Cancel
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(as_list(colour_masters()), as_list(masters));
    EXPECT_EQ(as_list(index_values(0)), as_list(masters));
    EXPECT_EQ(adjustments.levels_in_low[2], 40);
    EXPECT_EQ(adjustments.levels_gamma[3], 150);
    // The restored values built again: the master and the two channels of their own.
    ToneTableSet want;
    set_identity_tables(&want);
    ToneTableSet scratch;
    build_tone_tables(&scratch, &want, family_colour);
    EXPECT_TRUE(same_tables(colour_tables(), want));
    EXPECT_FALSE(same_tables(colour_tables(), levels_tables(masters))) << "the channels count too";
}

TEST_F(LevelsDialog, TheGrayFamilyEditsItsOwnMasters) {
    scan_settings.scan_mode = 1;
    adjustments.levels_gray_in_high = 200;
    adjustments.levels_in_low[2] = 40;  // no channels outside the colour family
    const INT_PTR result = run([](HWND dialog) {
        EXPECT_EQ(text_of(dialog, LEVELS_IN_HIGH_EDIT), "200");
        click(dialog, ADJUST_DEFAULT);
        EXPECT_EQ(adjustments.levels_in_low[2], 40) << "only index 0 outside the colour family";
        type(dialog, LEVELS_OUT_LOW_EDIT, "16");
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(adjustments.levels_gray_in_high, 255);
    EXPECT_EQ(adjustments.levels_gray_out_low, 16);
    EXPECT_EQ(adjustments.levels_colour_in_high, 255) << "colour masters untouched";
    EXPECT_EQ(adjustments.tone_tables[family_gray].table[0][0], 16);
    EXPECT_EQ(adjustments.levels_mid[0], 128) << "kept in the colour family only";
}

// ---------------------------------------------------------------------------------------
// What is left after closing.

TEST_F(LevelsDialog, NothingIsLeftAfterClosing) {
    write_chart();
    const auto change_and_close = [](int edit, const char* text, int button) {
        return [=](HWND dialog) {
            type(dialog, edit, text);
            drag_marker(dialog, state.in_black, 1, 5);
            pump(600);
            click(dialog, button);
        };
    };
    run(change_and_close(LEVELS_IN_HIGH_EDIT, "200", IDOK));  // the system's own first-use costs

    const Leftovers before = leftovers();
    EXPECT_EQ(run(change_and_close(LEVELS_GAMMA_EDIT, "2.00", IDOK)), IDOK);
    EXPECT_EQ(run(change_and_close(LEVELS_OUT_HIGH_EDIT, "128", IDCANCEL)), IDCANCEL);
    EXPECT_EQ(thumbnail_pictures.before, nullptr);
    EXPECT_EQ(thumbnail_pictures.pristine, nullptr);
    EXPECT_EQ(thumbnail_pictures.after, nullptr);
    EXPECT_EQ(adjust_frame.timer_running, 0);
    EXPECT_EQ(state.black_marker, nullptr);
    expect_nothing_left(before, heap_slack);
}

}  // namespace
