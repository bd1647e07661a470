// The Color Balance dialog, run modally from a test window as the Manual form runs it, and
// driven from inside its modal loop: tone ranges, value fields, the tables it leaves behind,
// OK, Cancel and Default, with a preview image file in the test's folder and without one.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/temp_folder.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "imaging/thumbnail.h"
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
#include "ui/color_balance.h"
#include "ui/thumbnails.h"

namespace {

// Allowance in bytes passed to the final leftovers check, so a small change in heap size between
// two measurements does not count as a leak.
constexpr SIZE_T heap_slack = 4096;

// The index here is the range number that adjustments.balance_range holds and the second index of
// Balance9::v: 0 shadows, 1 midtones, 2 highlights. Reordering the entries would make clicks and
// expected values disagree.
const int range_buttons[3] = {BALANCE_SHADOWS, BALANCE_MIDTONES, BALANCE_HIGHLIGHTS};
// Indexed by channel, in the same order as the first index of Balance9::v and as the edits below,
// so one loop counter reaches a channel's scroll bar, edit and sliders together.
const int bars[3] = {BALANCE_CYAN_RED_SCROLL, BALANCE_MAGENTA_GREEN_SCROLL, BALANCE_YELLOW_BLUE_SCROLL};
const int edits[3] = {BALANCE_CYAN_RED_EDIT, BALANCE_MAGENTA_GREEN_EDIT, BALANCE_YELLOW_BLUE_EDIT};

// ---------------------------------------------------------------------------------------
// Expected values, from the rules of colour balance rather than from the code under test.

// The nine sliders: [channel][range], channel 0 cyan-red, 1 magenta-green, 2 yellow-blue.
struct Balance9 {
    int32_t v[3][3];
};

// Returns a copy of the global record, so a test can keep the values from one moment and compare
// them after the dialog has changed the record.
Balance9 sliders_now() {
    Balance9 b;
    std::memcpy(b.v[0], adjustments.balance_cyan_red, sizeof b.v[0]);
    std::memcpy(b.v[1], adjustments.balance_magenta_green, sizeof b.v[1]);
    std::memcpy(b.v[2], adjustments.balance_yellow_blue, sizeof b.v[2]);
    return b;
}

bool same_sliders(const Balance9& b) {
    const Balance9 now = sliders_now();
    // Comparing raw bytes works because the struct is nothing but nine int32_t values, with no
    // padding that could differ. A member of another size would break this.
    return std::memcmp(&b, &now, sizeof b) == 0;
}

void set_sliders(const Balance9& b) {
    std::memcpy(adjustments.balance_cyan_red, b.v[0], sizeof b.v[0]);
    std::memcpy(adjustments.balance_magenta_green, b.v[1], sizeof b.v[1]);
    std::memcpy(adjustments.balance_yellow_blue, b.v[2], sizeof b.v[2]);
}

// One channel's derived values.
struct Derived {
    // The initialisers are the neutral state: full input range onto full output range with a
    // straight curve. balance_table leaves the identity for exactly these values, and the Default
    // test compares against a plain Derived{}.
    int32_t in_low = 0, in_high = 255, out_low = 0, out_high = 255;
    float gamma = 1.0f;
};

// The ranges visited in order 0, 1, 2 from the defaults. Shadows push the black points up,
// midtones bend the curve, highlights pull the white points down; each end stays at least
// one apart from the other.
Derived derive(const int32_t sliders[3]) {
    Derived d;
    const auto limit = [](int32_t x, int32_t lowest, int32_t highest) {
        return x < lowest ? lowest : x > highest ? highest : x;
    };
    const int32_t shadows = sliders[0];
    // One slider feeds both black points with opposite signs, so at most one of them leaves 0.
    // Shadows 20 gives in_low 0 (from -51) and out_low 51; shadows -45 gives in_low 114 (11475 /
    // 100, cut) and out_low 0.
    d.in_low = limit((-255 * shadows) / 100, 0, 254);
    d.out_low = limit((255 * shadows) / 100, 0, 254);
    if (d.in_low >= d.in_high) d.in_low = d.in_high - 1;
    if (d.out_low >= d.out_high) d.out_low = d.out_high - 1;
    const int32_t midtones = sliders[1];
    // The negative side uses the reciprocal, so equal amounts either way bend the curve by inverse
    // exponents: 100 gives 0.1 and -100 gives 10. Midtones 30 gives 0.73, and -30 gives 1 / 0.73,
    // about 1.37. Within -100..100 the divisor never falls below about 0.1.
    d.gamma = float(midtones >= 0 ? 1.0 - midtones * 0.009 : 1.0 / (1.0 + midtones * 0.009));
    // The same pairing for the white points: highlights 40 makes t 102, so in_high is 153 and
    // out_high stays 255. Highlights -25 makes t -63, so in_high stays 255 and out_high is 192.
    const int32_t t = (255 * sliders[2]) / 100;
    d.in_high = limit(255 - t, 1, 255);
    d.out_high = limit(t + 255, 1, 255);
    // Highlights are visited last, so they give way when the two ends meet. With shadows -100 and
    // highlights 100, in_low is 254 and in_high comes out as 1, which this line raises to 255.
    if (d.in_low >= d.in_high) d.in_high = d.in_low + 1;
    if (d.out_low >= d.out_high) d.out_high = d.out_low + 1;
    return d;
}

// The channel's table from identity: the input range stretched onto the output range in
// single precision, bent by the gamma, kept inside the output range.
void balance_table(const Derived& d, uint8_t table[256]) {
    for (int x = 0; x < 256; ++x) table[x] = uint8_t(x);
    // Neutral values leave the identity written above untouched, with no floating-point step that
    // could shift an entry.
    if (d.in_low == 0 && d.in_high == 255 && d.out_low == 0 && d.out_high == 255 && d.gamma == 1.0f) return;
    const float range = float(d.out_high - d.out_low);
    // The divisor is at least 1 because derive keeps the input ends apart. Rounding to float
    // matters: int() below cuts fractions off, so a tiny difference in slope can move an entry by
    // one.
    const float slope = float(double(range) / (d.in_high - d.in_low));
    // Chosen so that in_low lands on out_low. With shadows at 20 alone the slope is 204 / 255 =
    // 0.8 and the offset -51, so input 0 becomes 51 and input 255 becomes 255.
    const float offset = float(d.in_low * double(slope) - d.out_low);
    for (int x = 0; x < 256; ++x) {
        const double linear = x * double(slope) - double(offset);
        int h = linear <= 0 ? 0 : linear >= 255 ? 255 : int(linear);
        // Black and white are left out of the bend, and the 0.5 rounds to the nearest whole
        // number. With gamma 1.5625 over the full range, 128 becomes 255 * (128 / 255)^1.5625,
        // about 86.9, and is stored as 87.
        if (h > 0 && h < 255 && d.gamma != 1.0f) h = int(double(range) * std::pow(h / double(range), double(d.gamma)) + 0.5);
        // The gamma can carry a value out of the output range. For the cyan-red sliders of mixed,
        // input 0 maps to 51, the bend over a range of 204 takes it to 31, and this puts it back
        // to out_low, 51.
        table[x] = uint8_t(h < d.out_low ? d.out_low : h > d.out_high ? d.out_high : h);
    }
}

// The colour family's set with only colour balance: tables 0..2 from the sliders, table 3
// as given (identity while it is carried along, blue once OK copied it).
ToneTableSet balance_tables(const Balance9& b, bool blue_in_table_3) {
    ToneTableSet set;
    // Table 3 is not touched by the loop below, so its identity content comes from here.
    set_identity_tables(&set);
    for (int ch = 0; ch < 3; ++ch) balance_table(derive(b.v[ch]), set.table[ch]);
    // Has to follow the loop, because table 2 holds the finished blue curve only after the last
    // channel.
    if (blue_in_table_3) std::memcpy(set.table[3], set.table[2], 256);
    return set;
}

// The unadjusted picture with the tables applied, as "after" shows it.
std::vector<uint8_t> adjusted_pristine(const ToneTableSet& tables) {
    // Works on a copy, so the unadjusted picture stays as it is and can serve for further
    // comparisons. With no picture the result is empty and adjust_thumbnail is not called.
    std::vector<uint8_t> bytes = block_bytes(thumbnail_pictures.pristine);
    if (!bytes.empty()) adjust_thumbnail(bytes.data(), &tables, 0);
    return bytes;
}

// ---------------------------------------------------------------------------------------
// Running the dialog modally and driving it from inside its loop.

int scroll_position(HWND dialog, int bar) { return GetScrollPos(GetDlgItem(dialog, bar), SB_CTL); }

// Returns -1 when no button is checked, so comparing the result with one range also proves that
// the other two buttons are off.
int checked_range(HWND dialog) {
    int checked = -1;
    for (int r = 0; r < 3; ++r)
        if (IsDlgButtonChecked(dialog, range_buttons[r]) == BST_CHECKED) checked = checked < 0 ? r : 9;
    return checked;  // 9 when more than one is checked
}

// Derived values in the record and expected, channel by channel.
void expect_derived(int channel, const Derived& want) {
    SCOPED_TRACE(testing::Message() << "channel " << channel);
    EXPECT_EQ(adjustments.balance_in_low[channel], want.in_low);
    EXPECT_EQ(adjustments.balance_in_high[channel], want.in_high);
    EXPECT_EQ(adjustments.balance_out_low[channel], want.out_low);
    EXPECT_EQ(adjustments.balance_out_high[channel], want.out_high);
    // Compared exactly, with no tolerance. This holds only while derive computes in double and
    // rounds to float once at the end, so a change in the order of its arithmetic can fail here.
    EXPECT_EQ(adjustments.balance_gamma[channel], want.gamma);
}

// Values in every range with moderate amounts, so that no end point needs its clamp.
const Balance9 mixed = {{{20, -30, 40}, {-45, 10, -25}, {35, 50, -15}}};

// ---------------------------------------------------------------------------------------

class ColorBalance : public AdjustDialogTest {
protected:
    // Blocks until the dialog closes, so each body ends by pressing a button or sending WM_CLOSE.
    // A failed ASSERT inside a body returns from the lambda only, and the checks after run() are
    // still reached.
    INT_PTR run(std::function<void(HWND)> body) {
        return run_dialog(DIALOG_COLOR_BALANCE, Balance, BALANCE_SHADOWS, std::move(body));
    }

    // The record as a session left it: sliders, their derived values and the tables built
    // from them.
    void start_with(const Balance9& b, int32_t range) {
        set_sliders(b);
        adjustments.balance_range = range;
        for (int ch = 0; ch < 3; ++ch) {
            // The derived values are written along with the sliders, so the record agrees with
            // itself before the dialog opens and Cancel has a consistent state to return to.
            const Derived d = derive(b.v[ch]);
            adjustments.balance_in_low[ch] = d.in_low;
            adjustments.balance_in_high[ch] = d.in_high;
            adjustments.balance_out_low[ch] = d.out_low;
            adjustments.balance_out_high[ch] = d.out_high;
            adjustments.balance_gamma[ch] = d.gamma;
        }
        // Table 3 starts as the identity, not as a copy of blue. That lets a test tell whether a
        // session ended with OK, which fills it.
        colour_tables() = balance_tables(b, false);
    }

    // Returns a reference into the live record: assigning to it changes what the dialog works
    // with. Tests that need the tables of an earlier moment copy them into a ToneTableSet first.
    ToneTableSet& colour_tables() { return adjustments.tone_tables[family_colour]; }
};

// ---------------------------------------------------------------------------------------
// The template.

struct ExpectedItem {
    // Fields left at 0 loosen the comparison. With cx 0 only x and y are compared, with x 0 as
    // well the position is not compared, and low_style 0 is skipped except for buttons.
    const char* window_class;
    int id;
    const char* text;
    DWORD low_style;
    int x, y, cx, cy;  // cx 0: the position is free
};

TEST(ColorBalanceTemplate, IsTheDesignedDialog) {
    // Read from the resources of the running test program, so no window is created and the test
    // needs no fixture.
    const DialogTemplate dialog = read_dialog_template(GetModuleHandleA(nullptr), DIALOG_COLOR_BALANCE);
    ASSERT_TRUE(dialog.found);
    EXPECT_EQ(dialog.caption, "Color Balance");
    EXPECT_EQ(dialog.point_size, 8);
    EXPECT_EQ(dialog.font, "Helv");
    EXPECT_EQ((std::vector<int>{dialog.cx, dialog.cy}), (std::vector<int>{191, 145}));
    EXPECT_TRUE(dialog.style & WS_CAPTION);
    const ExpectedItem items[] = {
        {"Static", -1, "", SS_BLACKFRAME, 4, 4, 180, 137},
        {"Static", ADJUST_BEFORE, "", SS_BLACKFRAME, 10, 8, 40, 55},
        {"Static", ADJUST_AFTER, "", SS_BLACKFRAME, 70, 8, 40, 55},
        {"Button", BALANCE_SHADOWS, "&Shadows", BS_RADIOBUTTON, 8, 68, 41, 12},
        {"Button", BALANCE_MIDTONES, "&Midtones", BS_RADIOBUTTON, 63, 68, 41, 12},
        {"Button", BALANCE_HIGHLIGHTS, "&Highlights", BS_RADIOBUTTON, 118, 68, 44, 12},
        {"Static", -1, "Cyan", 0, 8, 85, 0, 0},
        {"Static", -1, ":", 0, 0, 0, 0, 0},
        {"ScrollBar", BALANCE_CYAN_RED_SCROLL, "", SBS_HORZ, 43, 84, 90, 10},
        {"Static", -1, "Red", 0, 136, 85, 0, 0},
        {"Edit", BALANCE_CYAN_RED_EDIT, "", 0, 157, 84, 21, 12},
        {"Static", -1, "Magenta", 0, 8, 105, 0, 0},
        {"Static", -1, ":", 0, 0, 0, 0, 0},
        {"ScrollBar", BALANCE_MAGENTA_GREEN_SCROLL, "", SBS_HORZ, 43, 104, 90, 10},
        {"Static", -1, "Green", 0, 136, 105, 0, 0},
        {"Edit", BALANCE_MAGENTA_GREEN_EDIT, "", 0, 157, 104, 21, 12},
        {"Static", -1, "Yellow", 0, 8, 125, 0, 0},
        {"Static", -1, ":", 0, 0, 0, 0, 0},
        {"ScrollBar", BALANCE_YELLOW_BLUE_SCROLL, "", SBS_HORZ, 43, 124, 90, 10},
        {"Static", -1, "Blue", 0, 136, 125, 0, 0},
        {"Edit", BALANCE_YELLOW_BLUE_EDIT, "", 0, 157, 124, 21, 12},
        {"Button", IDOK, "&OK", BS_DEFPUSHBUTTON, 128, 8, 50, 14},
        {"Button", ADJUST_DEFAULT, "Defa&ult", 0, 128, 29, 50, 14},
        {"Button", IDCANCEL, "&Cancel", 0, 128, 49, 50, 14},
    };
    // The search only moves forward, so the items must stand in the template in the order listed,
    // which is also the dialog's tab order. Extra items in between are skipped. This is how the
    // three ":" labels, alike in id and text, are told apart.
    size_t next = 0;
    for (const ExpectedItem& want : items) {
        while (next < dialog.items.size() && !(dialog.items[next].id == want.id && dialog.items[next].text == want.text))
            ++next;
        ASSERT_LT(next, dialog.items.size()) << "missing item " << want.id << " \"" << want.text << "\"";
        const TemplateItem& got = dialog.items[next];
        EXPECT_EQ(got.window_class, want.window_class) << want.id;
        // The button type is the low four bits; the other styles are flags.
        if (want.window_class == std::string("Button")) {
            // Compared even when 0, because 0 is the plain push button: Default and Cancel must
            // not be default buttons like OK.
            EXPECT_EQ(got.style & 0xf, want.low_style) << want.id;
        } else if (want.low_style) {
            EXPECT_EQ(got.style & 0xffff & want.low_style, want.low_style) << want.id;
        }
        if (want.cx) {
            EXPECT_EQ((std::vector<int>{got.x, got.y, got.cx, got.cy}),
                      (std::vector<int>{want.x, want.y, want.cx, want.cy}))
                << want.id;
        } else if (want.x) {
            EXPECT_EQ((std::vector<int>{got.x, got.y}), (std::vector<int>{want.x, want.y})) << want.text;
        }
    }
    // Runs over the whole template, so an item that the list above does not name must fit inside
    // the dialog too.
    for (const TemplateItem& item : dialog.items) {
        EXPECT_LE(item.x + item.cx, dialog.cx) << item.id << " " << item.text;
        EXPECT_LE(item.y + item.cy, dialog.cy) << item.id << " " << item.text;
    }
}

// ---------------------------------------------------------------------------------------
// Opening and the pictures.

TEST_F(ColorBalance, OpensOnTheCurrentRangeWithBeforeAsItWasAndAfterAsEdited) {
    // Has to come before run(), because the dialog loads and renders the preview while it opens.
    write_preview(425, 700);
    start_with(mixed, 1);
    // A copy, since the edit made further down changes the live tables, while the "before" picture
    // has to keep matching these.
    const ToneTableSet at_opening = colour_tables();
    const INT_PTR result = run([&](HWND dialog) {
        RECT frame;
        GetWindowRect(dialog, &frame);
        EXPECT_EQ(frame.left, 10);
        // Centred vertically on the screen, whereas the left edge is a fixed 10 pixels.
        EXPECT_EQ(frame.top, module_values.screen_height / 2 - (frame.bottom - frame.top) / 2);
        EXPECT_EQ(GetParent(dialog), form) << "owned by the form";
        EXPECT_EQ(checked_range(dialog), 1);
        for (int ch = 0; ch < 3; ++ch) {
            SCOPED_TRACE(ch);
            EXPECT_EQ(text_of(dialog, edits[ch]), std::to_string(mixed.v[ch][1]));
            EXPECT_EQ(scroll_position(dialog, bars[ch]), mixed.v[ch][1]);
            int low = 0, high = 0;
            GetScrollRange(GetDlgItem(dialog, bars[ch]), SB_CTL, &low, &high);
            EXPECT_EQ((std::vector<int>{low, high}), (std::vector<int>{-100, 100}));
        }
        EXPECT_TRUE(same_tables(colour_tables(), at_opening)) << "the full tables are built again";

        // Stops the body here if nothing was rendered, since the checks below all compare
        // pictures.
        ASSERT_EQ(adjust_frame.rendered, 1);
        const std::vector<uint8_t> before = block_bytes(thumbnail_pictures.before);
        EXPECT_EQ(before, adjusted_pristine(at_opening)) << "before: the tables in force at opening";
        // Makes sure the tables really change the picture; otherwise the comparison above would
        // also pass if "before" were simply the unadjusted one.
        EXPECT_NE(before, block_bytes(thumbnail_pictures.pristine));

        // Edit the highlights of the cyan-red axis: after follows, before stays.
        click(dialog, BALANCE_HIGHLIGHTS);
        // Setting the text makes the edit send EN_CHANGE to the dialog, so this takes the same
        // path as typing.
        SetDlgItemTextA(dialog, BALANCE_CYAN_RED_EDIT, "-60");
        // The tables and the "after" picture follow on a timer, not within the edit itself, so
        // they may be read only after the redraw.
        ASSERT_TRUE(wait_redrawn(dialog));
        Balance9 edited = mixed;
        edited.v[0][2] = -60;
        const ToneTableSet tables = balance_tables(edited, false);
        EXPECT_TRUE(same_tables(colour_tables(), tables));
        EXPECT_EQ(block_bytes(thumbnail_pictures.after), adjusted_pristine(tables));
        EXPECT_EQ(block_bytes(thumbnail_pictures.before), before);

        expect_thumbnails_on_screen(dialog);
        EXPECT_FALSE(save_screenshot(dialog, "color_balance").empty());
        click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

// A range kept from an older settings file outside 0..2 would index past the sliders.
TEST_F(ColorBalance, ARangeOutsideTheThreeOpensOnShadows) {
    // The nearest wrong values on either side of 0..2.
    for (int32_t range : {3, -1}) {
        SCOPED_TRACE(range);
        // Repeated for each value because OK in the previous pass has already written a valid
        // range to the record. The bad range is put in afterwards, over the consistent state.
        start_with(mixed, 0);
        adjustments.balance_range = range;
        run([](HWND dialog) {
            EXPECT_EQ(checked_range(dialog), 0);
            EXPECT_EQ(text_of(dialog, BALANCE_MAGENTA_GREEN_EDIT), std::to_string(mixed.v[1][0]));
            click(dialog, IDOK);
        });
        EXPECT_EQ(adjustments.balance_range, 0);
    }
}

// ---------------------------------------------------------------------------------------
// Tone ranges.

TEST_F(ColorBalance, SwitchingRangesShowsThatRangesValuesInAllThreeFields) {
    start_with(mixed, 0);
    run([](HWND dialog) {
        // The dialog opens on 0, so each of these clicks is a real change. The sequence has to end
        // on 2, because the check after the loop clicks the highlights again and expects no
        // effect.
        for (int range : {2, 1, 0, 2}) {
            SCOPED_TRACE(range);
            // Cleared by hand so that a 1 afterwards can come only from this click. No preview is
            // written in this test, so no redraw clears the flag before it is read.
            adjust_frame.dirty = 0;
            click(dialog, range_buttons[range]);
            EXPECT_EQ(adjustments.balance_range, range);
            EXPECT_EQ(checked_range(dialog), range);
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_EQ(text_of(dialog, edits[ch]), std::to_string(mixed.v[ch][range])) << ch;
                EXPECT_EQ(scroll_position(dialog, bars[ch]), mixed.v[ch][range]) << ch;
            }
            EXPECT_EQ(adjust_frame.dirty, 1);
        }
        // The range already shown: nothing happens.
        adjust_frame.dirty = 0;
        click(dialog, BALANCE_HIGHLIGHTS);
        EXPECT_EQ(adjust_frame.dirty, 0);
        EXPECT_EQ(checked_range(dialog), 2);
        click(dialog, IDOK);
    });
    EXPECT_EQ(adjustments.balance_range, 2) << "remembered between dialogs";
    EXPECT_EQ(sliders_now().v[2][1], mixed.v[2][1]) << "switching changes no value";
}

// ---------------------------------------------------------------------------------------
// Value fields.

struct ScrollCase {
    int channel;
    // start is typed into the edit first, then code and position are sent as a scroll. The
    // position counts for the thumb codes alone: SB_ENDSCROLL with 80 must leave 5. A thumb
    // position of -300 must end at -100; read as unsigned 16 bits it would be 65236 and end at
    // 100.
    int start, code, position, want;
};

// Line 1, page 10, ends -100 and 100, signed thumb positions, results clamped;
// SB_ENDSCROLL and codes above SB_ENDSCROLL change nothing.
const ScrollCase scroll_cases[] = {
    {0, 0, SB_LINELEFT, 0, -1},       {0, 0, SB_LINERIGHT, 0, 1},        {0, 5, SB_PAGELEFT, 0, -5},
    {0, 5, SB_PAGERIGHT, 0, 15},      {0, 5, SB_THUMBPOSITION, 0, 0},    {0, 5, SB_THUMBTRACK, -55, -55},
    {0, 5, SB_LEFT, 0, -100},         {0, 5, SB_RIGHT, 0, 100},          {0, 5, SB_ENDSCROLL, 80, 5},
    {0, 5, 9, 80, 5},                 {1, 95, SB_PAGERIGHT, 0, 100},     {1, -100, SB_LINELEFT, 0, -100},
    {1, 0, SB_THUMBTRACK, 300, 100},  {1, 7, SB_THUMBPOSITION, 37, 37},  {1, 7, SB_LEFT, 0, -100},
    {2, -95, SB_PAGELEFT, 0, -100},   {2, 7, SB_LINERIGHT, 0, 8},        {2, 7, SB_THUMBTRACK, -300, -100},
    {2, 7, SB_RIGHT, 0, 100},         {2, 100, SB_LINERIGHT, 0, 100},
};

TEST_F(ColorBalance, ScrollCodesActOnTheCurrentRangeOnly) {
    start_with(mixed, 0);
    run([](HWND dialog) {
        click(dialog, BALANCE_MIDTONES);
        for (const ScrollCase& c : scroll_cases) {
            SCOPED_TRACE(testing::Message() << "channel " << c.channel << " from " << c.start << " code " << c.code);
            SetDlgItemTextA(dialog, edits[c.channel], std::to_string(c.start).c_str());
            // Taken after the start value is in, so it holds the state just before the scroll.
            const Balance9 others = sliders_now();
            ASSERT_EQ(others.v[c.channel][1], c.start);
            adjust_frame.dirty = 0;
            scroll(dialog, bars[c.channel], c.code, c.position);
            // Only one of the nine values may differ from the snapshot. Comparing the full set
            // catches a scroll that also writes to another range or channel.
            Balance9 want = others;
            want.v[c.channel][1] = c.want;
            EXPECT_TRUE(same_sliders(want));
            EXPECT_EQ(text_of(dialog, edits[c.channel]), std::to_string(c.want));
            EXPECT_EQ(scroll_position(dialog, bars[c.channel]), c.want);
            // Cases already at an end, such as 100 with SB_LINERIGHT, change no value, and the
            // test leaves open whether they mark the picture for redrawing.
            if (c.start != c.want) {
                EXPECT_EQ(adjust_frame.dirty, 1);
                EXPECT_EQ(adjustments.balance_gamma[c.channel], derive(want.v[c.channel]).gamma)
                    << "the channel's midtone gamma follows";
            }
        }
        click(dialog, IDOK);
    });
}

struct TypedCase {
    const char* typed;
    int32_t value;
    // The edit's text after the dialog has dealt with it. It may differ in form from the value:
    // "+42" keeps its sign, and "x5" becomes "05" for the value 5.
    const char* shown;
    const char* message;  // the box shown, or null
};

TEST_F(ColorBalance, TypedValuesAreCheckedClampedAndDerived) {
    const TypedCase cases[] = {
        {"-", 0, "-", nullptr},  // a lone minus reads as 0 and passes
        {"-100", -100, "-100", nullptr},
        {"+42", 42, "+42", nullptr},
        {"101", 100, "100", "Illegal Number [-100, 100]"},
        {"-101", -100, "-100", "Illegal Number [-100, 100]"},
        {"12a", 12, "12", nullptr},  // cut at the wrong character, with a beep
        {"x5", 5, "05", nullptr},    // a wrong first character becomes 0
    };
    run([&](HWND dialog) {
        for (int range = 0; range < 3; ++range) {
            click(dialog, range_buttons[range]);
            for (int ch = 0; ch < 3; ++ch)
                for (const TypedCase& c : cases) {
                    SCOPED_TRACE(testing::Message() << "range " << range << " channel " << ch << " " << c.typed);
                    SetDlgItemTextA(dialog, edits[ch], c.typed);
                    // No message pumping is needed before this: the edit sends its notification
                    // while the text is being set, so the value, text and scroll bar are settled
                    // when the call returns.
                    EXPECT_EQ(sliders_now().v[ch][range], c.value);
                    EXPECT_EQ(text_of(dialog, edits[ch]), c.shown);
                    EXPECT_EQ(scroll_position(dialog, bars[ch]), c.value);
                    // Taken after every case, so that a box raised by one case is not counted
                    // against the next.
                    const std::vector<MessageBoxRecord> boxes = take_message_boxes();
                    if (c.message) {
                        ASSERT_EQ(boxes.size(), 1u);
                        EXPECT_EQ(boxes[0].text, c.message);
                        EXPECT_EQ(boxes[0].caption, module_values.app_name);
                    } else {
                        EXPECT_TRUE(boxes.empty());
                    }
                }
            // An emptied edit leaves the value as it was.
            SetDlgItemTextA(dialog, BALANCE_YELLOW_BLUE_EDIT, "");
            // The 5 comes from "x5", the last entry of the case list. That entry has to stay last,
            // because the derived values checked after the loops rely on it as well.
            EXPECT_EQ(sliders_now().v[2][range], 5);
        }
        // Every range of every channel ended at 5: the derived values of all three ranges.
        const int32_t fives[3] = {5, 5, 5};
        // With 5 in all ranges, 1275 / 100 is cut to 12: out_low is 12, in_high is 243, the gamma
        // is 0.955, and in_low and out_high keep 0 and 255.
        for (int ch = 0; ch < 3; ++ch) expect_derived(ch, derive(fives));
        click(dialog, IDOK);
    });
}

TEST_F(ColorBalance, OkStaysOpenAtTheFirstEditOutOfRange) {
    start_with(mixed, 0);
    const INT_PTR result = run([](HWND dialog) {
        // The text has to get in without the dialog reacting. An ordinary change would be
        // corrected at once with a message box, and OK would find nothing wrong.
        set_text_unseen(dialog, BALANCE_MAGENTA_GREEN_EDIT, "150");
        set_text_unseen(dialog, BALANCE_YELLOW_BLUE_EDIT, "-150");
        click(dialog, IDOK);
        EXPECT_TRUE(IsWindowVisible(dialog)) << "OK stays open";
        std::vector<MessageBoxRecord> boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), 1u) << "the first failure ends the checks";
        EXPECT_EQ(boxes[0].text, "Illegal Number [-100, 100]");
        // A failed check at OK puts the stored value back, here -45, unlike typing, where 150
        // would be clamped to 100.
        EXPECT_EQ(text_of(dialog, BALANCE_MAGENTA_GREEN_EDIT), std::to_string(mixed.v[1][0]));
        // Still unchecked, because the edits are examined from top to bottom and the check stopped
        // at the one above. The second OK reaches this one, and the third finds all in order.
        EXPECT_EQ(text_of(dialog, BALANCE_YELLOW_BLUE_EDIT), "-150");

        click(dialog, IDOK);
        EXPECT_TRUE(IsWindowVisible(dialog));
        boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(text_of(dialog, BALANCE_YELLOW_BLUE_EDIT), std::to_string(mixed.v[2][0]));
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(same_sliders(mixed));
}

// ---------------------------------------------------------------------------------------
// OK, Cancel and Default.

TEST_F(ColorBalance, OkKeepsTheValuesAndTheirTablesWithBlueInTableThree) {
    write_preview(425, 700);
    const INT_PTR result = run([](HWND dialog) {
        // No range has been clicked yet, so this value and the scroll after it belong to shadows,
        // the range the dialog opens on.
        SetDlgItemTextA(dialog, BALANCE_CYAN_RED_EDIT, "30");
        scroll(dialog, BALANCE_YELLOW_BLUE_SCROLL, SB_THUMBTRACK, -40);
        click(dialog, BALANCE_MIDTONES);
        SetDlgItemTextA(dialog, BALANCE_MAGENTA_GREEN_EDIT, "-25");
        click(dialog, BALANCE_HIGHLIGHTS);
        // One page from 0, which gives the 10 in the expected highlights below.
        scroll(dialog, BALANCE_YELLOW_BLUE_SCROLL, SB_PAGERIGHT);
        // Pressed without waiting for a redraw, so the tables checked afterwards must be right
        // even if the timer has not yet caught up with the last change.
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    const Balance9 want = {{{30, 0, 0}, {0, -25, 0}, {-40, 0, 10}}};
    EXPECT_TRUE(same_sliders(want));
    EXPECT_EQ(adjustments.balance_range, 2);
    const ToneTableSet tables = balance_tables(want, true);
    EXPECT_TRUE(same_tables(colour_tables(), tables));
    EXPECT_EQ(std::memcmp(colour_tables().table[3], colour_tables().table[2], 256), 0);
    EXPECT_EQ(thumbnail_pictures.after, nullptr) << "the pictures are freed";
    EXPECT_EQ(adjust_frame.timer_running, 0);
}

// Two shifts whose tables are known: highlights +100 towards red makes every red input but 0
// full red; midtones -40 towards cyan is the gamma 1.5625.
TEST_F(ColorBalance, KnownShiftsGiveTheirTables) {
    // For 100, t is 255, so in_high would be 0 and is held at 1. The slope is then 255, and input
    // 1 already reaches full red.
    run([](HWND dialog) {
        click(dialog, BALANCE_HIGHLIGHTS);
        SetDlgItemTextA(dialog, BALANCE_CYAN_RED_EDIT, "100");
        click(dialog, IDOK);
    });
    EXPECT_EQ(adjustments.balance_in_high[0], 1);
    EXPECT_EQ(adjustments.balance_out_high[0], 255);
    // A pointer into the live record, not a copy. After the second run the same pointer reads the
    // new table, which the check of 64, 128 and 192 relies on.
    const uint8_t* red = colour_tables().table[0];
    EXPECT_EQ(red[0], 0);
    for (int v = 1; v < 256; ++v) ASSERT_EQ(red[v], 255) << v;

    run([](HWND dialog) {
        // The first run ended with OK and left highlights at 100. Without Default, that shift
        // would be mixed into the midtone result.
        click(dialog, ADJUST_DEFAULT);
        click(dialog, BALANCE_MIDTONES);
        SetDlgItemTextA(dialog, BALANCE_CYAN_RED_EDIT, "-40");
        click(dialog, IDOK);
    });
    EXPECT_EQ(adjustments.balance_gamma[0], 1.5625f);
    // Written out as plain numbers, so that this test checks the curve without going through
    // derive and balance_table.
    EXPECT_EQ((std::vector<int>{red[64], red[128], red[192]}), (std::vector<int>{29, 87, 164}));
    for (int v = 0; v < 256; ++v) ASSERT_EQ(colour_tables().table[1][v], v) << "green untouched";
}

TEST_F(ColorBalance, CancelRestoresValuesRangeDerivedValuesAndTables) {
    write_preview(425, 700);
    start_with(mixed, 1);
    const ToneTableSet before = colour_tables();
    const INT_PTR result = run([&](HWND dialog) {
        for (int range = 0; range < 3; ++range) {
            click(dialog, range_buttons[range]);
            // Gives nine different values, from -70 for cyan-red shadows to 0 for yellow-blue
            // highlights. Each differs from the one mixed holds in the same place, so Cancel has
            // something to restore everywhere.
            for (int ch = 0; ch < 3; ++ch) scroll(dialog, bars[ch], SB_THUMBTRACK, -70 + 30 * range + 5 * ch);
        }
        ASSERT_TRUE(wait_redrawn(dialog));  // the timer builds the tables of the new values
        // Shows that the live tables had really changed; without it, the comparison after Cancel
        // would prove nothing.
        EXPECT_FALSE(same_tables(colour_tables(), before));
        click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(same_sliders(mixed));
    EXPECT_EQ(adjustments.balance_range, 1);
    for (int ch = 0; ch < 3; ++ch) expect_derived(ch, derive(mixed.v[ch]));
    EXPECT_TRUE(same_tables(colour_tables(), before));
    EXPECT_EQ(thumbnail_pictures.after, nullptr);

    // Closing the window is Cancel.
    EXPECT_EQ(run([](HWND dialog) {
                  SetDlgItemTextA(dialog, BALANCE_YELLOW_BLUE_EDIT, "90");
                  // Sent before any wait for a redraw, so this covers closing straight after an
                  // edit, while the first run covers Cancel after the tables were rebuilt.
                  SendMessageA(dialog, WM_CLOSE, 0, 0);
              }),
              IDCANCEL);
    EXPECT_TRUE(same_sliders(mixed));
    EXPECT_TRUE(same_tables(colour_tables(), before));
}

TEST_F(ColorBalance, DefaultPutsAllRangesBackAndCancelUndoesIt) {
    // Opens on highlights, so that Default has to move the range back to shadows as well as clear
    // the values, and Cancel has to bring 2 back.
    start_with(mixed, 2);
    const ToneTableSet before = colour_tables();
    EXPECT_EQ(run([](HWND dialog) {
                  adjust_frame.dirty = 0;
                  click(dialog, ADJUST_DEFAULT);
                  const Balance9 zero = {};
                  EXPECT_TRUE(same_sliders(zero));
                  EXPECT_EQ(adjustments.balance_range, 0);
                  EXPECT_EQ(checked_range(dialog), 0);
                  for (int ch = 0; ch < 3; ++ch) {
                      EXPECT_EQ(text_of(dialog, edits[ch]), "0") << ch;
                      EXPECT_EQ(scroll_position(dialog, bars[ch]), 0) << ch;
                      // A default-constructed Derived is what derive returns for three zeros.
                      expect_derived(ch, Derived{});
                  }
                  EXPECT_EQ(adjust_frame.dirty, 1);
                  click(dialog, IDCANCEL);
              }),
              IDCANCEL);
    EXPECT_TRUE(same_sliders(mixed));
    EXPECT_EQ(adjustments.balance_range, 2);
    for (int ch = 0; ch < 3; ++ch) expect_derived(ch, derive(mixed.v[ch]));
    EXPECT_TRUE(same_tables(colour_tables(), before));

    // Default then OK keeps the defaults: identity tables.
    EXPECT_EQ(run([](HWND dialog) {
                  click(dialog, ADJUST_DEFAULT);
                  click(dialog, IDOK);
              }),
              IDOK);
    const Balance9 zero = {};
    EXPECT_TRUE(same_sliders(zero));
    ToneTableSet identity;
    set_identity_tables(&identity);
    // All four tables are the identity. OK copies blue into table 3, but blue is itself the
    // identity here, so no separate case is needed.
    EXPECT_TRUE(same_tables(colour_tables(), identity));
}

// ---------------------------------------------------------------------------------------
// Without a preview image, and what is left after closing.

TEST_F(ColorBalance, WithoutAPreviewNothingIsDrawnAndValuesStillCount) {
    EXPECT_EQ(run([](HWND dialog) {
                  EXPECT_EQ(adjust_frame.rendered, 0);
                  EXPECT_EQ(thumbnail_pictures.before, nullptr);
                  click(dialog, BALANCE_SHADOWS);
                  SetDlgItemTextA(dialog, BALANCE_MAGENTA_GREEN_EDIT, "-40");
                  // Gives the timer time to run. The flag staying at 1 afterwards shows that
                  // without pictures the change is left pending.
                  pump(1200);
                  EXPECT_EQ(adjust_frame.dirty, 1) << "the timer redraws nothing";
                  click(dialog, IDOK);
              }),
              IDOK);
    Balance9 want = {};
    want.v[1][0] = -40;
    // The timer has drawn nothing, so the correct tables show that OK builds them without
    // depending on a preview.
    EXPECT_TRUE(same_tables(colour_tables(), balance_tables(want, true)));
}

TEST_F(ColorBalance, NothingIsLeftAfterClosing) {
    write_preview(425, 700);
    const auto change_and_close = [](int range, const char* text, int button) {
        // Captures by value, because the returned function runs inside the dialog's loop, after
        // this call and its parameters are gone.
        return [=](HWND dialog) {
            click(dialog, range_buttons[range]);
            SetDlgItemTextA(dialog, BALANCE_YELLOW_BLUE_EDIT, text);
            // Long enough for a redraw to take place, so that the pictures and the timer have been
            // in use before the dialog closes.
            pump(600);
            click(dialog, button);
        };
    };
    // The first run pays for what the system keeps once loaded.
    run(change_and_close(0, "20", IDOK));

    // Measured after the first run, so that what is loaded once and kept does not count as left
    // behind.
    const Leftovers before = leftovers();
    // The three runs close the dialog by OK, Cancel and the window's close message, so each way
    // out has to release what it used. A leak in any of them adds to the total compared at the
    // end.
    EXPECT_EQ(run(change_and_close(1, "-20", IDOK)), IDOK);
    EXPECT_EQ(run(change_and_close(2, "60", IDCANCEL)), IDCANCEL);
    EXPECT_EQ(run([](HWND dialog) { SendMessageA(dialog, WM_CLOSE, 0, 0); }), IDCANCEL);
    EXPECT_EQ(thumbnail_pictures.before, nullptr);
    EXPECT_EQ(thumbnail_pictures.pristine, nullptr);
    EXPECT_EQ(thumbnail_pictures.after, nullptr);
    EXPECT_EQ(adjust_frame.timer_running, 0);
    expect_nothing_left(before, heap_slack);
}

}  // namespace
