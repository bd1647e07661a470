// The Hue/Saturation dialog, run modally from a test window as the Manual form runs it and
// driven from inside its modal loop: its template, the working, live and committed values,
// the swatches and the thumbnails, with a preview image file in the test's temporary folder
// and without one.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/adjustment_file.h"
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
#include "ui/hue_saturation.h"
#include "ui/thumbnails.h"

namespace {

// Allowance passed to expect_nothing_left in the closing test, so that a small difference between
// the two readings does not fail it.
constexpr SIZE_T heap_slack = 4096;

// ---------------------------------------------------------------------------------------
// Values: the live arrays, the committed bytes.

struct Entry {
    // The field order matters: the tests fill entries by position as hue, saturation, lightness,
    // and the committed bytes use the same order.
    int32_t hue, saturation, lightness;
    bool operator==(const Entry& o) const {
        return hue == o.hue && saturation == o.saturation && lightness == o.lightness;
    }
};
// Found by GoogleTest through the argument's namespace, so a failed comparison prints the three
// values instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "(h " << e.hue << ", s " << e.saturation << ", l " << e.lightness << ")";
}

// One entry is spread over three parallel arrays. Index 0 is the Master setting and 1 to 6 are the
// colour ranges; the index is not checked, so callers must stay within 0 to 6.
void set_live(int range, Entry e) {
    adjustments.hue[range] = e.hue;
    adjustments.saturation[range] = e.saturation;
    adjustments.lightness[range] = e.lightness;
}
Entry live(int range) { return {adjustments.hue[range], adjustments.saturation[range], adjustments.lightness[range]}; }

// The committed copy as the adjustment file keeps it, written and read here byte by byte:
// 16-bit little-endian, a negative value plus 16384.
void commit(int range, Entry e) {
    const int32_t values[3] = {e.hue, e.saturation, e.lightness};
    for (int k = 0; k < 3; ++k) {
        // For example -30 becomes 16354, which is 0x3FE2, and is stored as E2 then 3F. Values from
        // 0 up are stored unchanged.
        const uint16_t stored = uint16_t(values[k] < 0 ? values[k] + 16384 : values[k]);
        // An entry takes six bytes, two for each value, so the saturation of range 2 lies at 6 x 2
        // + 2 x 1 = 14, with its high byte at 15.
        packed_hue_saturation[6 * range + 2 * k] = uint8_t(stored);
        packed_hue_saturation[6 * range + 2 * k + 1] = uint8_t(stored >> 8);
    }
}
Entry committed(int range) {
    int32_t values[3];
    // The largest legal hue, saturation and lightness, which tell a positive stored value from a
    // negative one.
    const int32_t bounds[3] = {180, 100, 100};
    for (int k = 0; k < 3; ++k) {
        values[k] = packed_hue_saturation[6 * range + 2 * k] | packed_hue_saturation[6 * range + 2 * k + 1] << 8;
        // The lowest legal value, -180, is stored as 16204, far above any bound, so whatever
        // exceeds its bound must be a negative value: 16354 is over 180 and reads back as -30. A
        // stored 100 is not over its bound and stays 100.
        if (values[k] > bounds[k]) values[k] -= 16384;
    }
    return {values[0], values[1], values[2]};
}

// The unadjusted picture with the identity tables and the live Master setting, as "after"
// shows it.
std::vector<uint8_t> adjusted_pristine() {
    // Works on a copy, so the picture the dialog holds is left alone. The live setting is read at
    // the time of the call, so a test must let the tick bring its values live before comparing
    // with this. Without a pristine picture the result is empty.
    std::vector<uint8_t> bytes = block_bytes(thumbnail_pictures.pristine);
    ToneTableSet identity;
    set_identity_tables(&identity);
    if (!bytes.empty()) adjust_thumbnail(bytes.data(), &identity, 0);
    return bytes;
}

// ---------------------------------------------------------------------------------------
// Running the dialog modally and driving it from inside its loop.

// What the screen shows inside a swatch, well clear of its frame.
COLORREF swatch_colour(HWND dialog, int swatch) {
    // Reads the pixel that is on the screen now and asks for no repaint, so the swatch must have
    // been drawn before the call. The device context has to be released after each reading.
    HWND item = GetDlgItem(dialog, swatch);
    HDC dc = GetDC(item);
    const COLORREF colour = GetPixel(dc, 3, 3);
    ReleaseDC(item, dc);
    return colour;
}

// The live and committed values are globals that outlive a test, so the fixture zeroes them on
// both sides of each test. A test then sets the values it needs before run(), because the dialog
// takes its starting values when it opens.
class HueSaturationDialog : public AdjustDialogTest {
protected:
    void SetUp() override {
        AdjustDialogTest::SetUp();
        clear_values();
        // A modal dialog disables its owner, so the form cannot serve as the other active window.
        // This one has no owner, stays enabled and belongs to the same thread, which
        // SetActiveWindow requires.
        bystander = CreateWindowExA(0, "Static", "another window", WS_POPUP | WS_VISIBLE, 600, 100, 120, 80,
                                    nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bystander, nullptr);
    }
    void TearDown() override {
        // Goes in the reverse order of SetUp: the window made last is destroyed before the base
        // fixture takes down its own part.
        DestroyWindow(bystander);
        AdjustDialogTest::TearDown();
        clear_values();
    }
    static void clear_values() {
        // Entry 0 and the six colour ranges. All-zero committed bytes decode to zero too, so both
        // copies agree afterwards.
        for (int range = 0; range < 7; ++range) set_live(range, {0, 0, 0});
        std::memset(packed_hue_saturation, 0, sizeof packed_hue_saturation);
    }

    // The body runs inside the modal loop and has to close the dialog itself, by a button or
    // WM_CLOSE; the result is then the identifier of the way it was closed. An ASSERT in a body
    // returns from the lambda only, which skips the closing click, and the test function carries
    // on after run().
    INT_PTR run(std::function<void(HWND)> body) {
        return run_dialog(DIALOG_HUE_SATURATION, HueSat, HUE_SWATCH_RED, std::move(body));
    }

    HWND bystander = nullptr;
};

// ---------------------------------------------------------------------------------------
// The template.

struct ExpectedItem {
    // One designed control, with place and size in dialog units. A width of 0 leaves the size
    // unchecked.
    const char* window_class;
    int id;
    const char* text;
    // Style bits that must be present in the low word, where a window class keeps its own styles.
    // Other bits may be set as well, and 0 demands nothing.
    DWORD low_style;
    int x, y, cx, cy;
};

TEST(HueSaturationTemplate, IsTheDesignedDialog) {
    // Read from the resources of the test program itself; no window is created, so this test needs
    // no fixture.
    const DialogTemplate dialog = read_dialog_template(GetModuleHandleA(nullptr), DIALOG_HUE_SATURATION);
    ASSERT_TRUE(dialog.found);
    EXPECT_EQ(dialog.caption, "Hue/Saturation");
    EXPECT_EQ(dialog.point_size, 8);
    EXPECT_EQ(dialog.font, "Helv");
    EXPECT_EQ(dialog.cx, 191);
    EXPECT_EQ(dialog.cy, 160);
    EXPECT_TRUE(dialog.style & WS_CAPTION);
    // The order is part of the design, since it is also the tab order, and a label's access key
    // moves to the control that follows the label.
    const ExpectedItem items[] = {
        {"Static", -1, "", SS_BLACKFRAME, 4, 4, 180, 152},
        {"Static", ADJUST_BEFORE, "", SS_BLACKFRAME, 10, 8, 40, 55},
        {"Static", ADJUST_AFTER, "", SS_BLACKFRAME, 70, 8, 40, 55},
        {"Button", HUE_RANGE_MASTER, "M&aster", BS_RADIOBUTTON, 8, 68, 40, 8},
        {"Button", HUE_RANGE_RED, "&R", BS_RADIOBUTTON, 8, 80, 17, 12},
        {"Button", HUE_RANGE_YELLOW, "&Y", BS_RADIOBUTTON, 8, 92, 17, 12},
        {"Button", HUE_RANGE_GREEN, "&G", BS_RADIOBUTTON, 8, 104, 17, 12},
        {"Button", HUE_RANGE_CYAN, "&C", BS_RADIOBUTTON, 8, 116, 17, 12},
        {"Button", HUE_RANGE_BLUE, "&B", BS_RADIOBUTTON, 8, 128, 17, 12},
        {"Button", HUE_RANGE_MAGENTA, "&M", BS_RADIOBUTTON, 8, 140, 17, 12},
        {"Static", HUE_SWATCH_RED, "", SS_BLACKFRAME, 27, 81, 18, 10},
        {"Static", HUE_SWATCH_YELLOW, "", SS_BLACKFRAME, 27, 93, 18, 10},
        {"Static", HUE_SWATCH_GREEN, "", SS_BLACKFRAME, 27, 105, 18, 10},
        {"Static", HUE_SWATCH_CYAN, "", SS_BLACKFRAME, 27, 117, 18, 10},
        {"Static", HUE_SWATCH_BLUE, "", SS_BLACKFRAME, 27, 129, 18, 10},
        {"Static", HUE_SWATCH_MAGENTA, "", SS_BLACKFRAME, 27, 141, 18, 10},
        {"Static", -1, "&Hue :", 0, 49, 70, 0, 0},
        {"ScrollBar", HUE_SCROLL, "", SBS_HORZ, 49, 81, 105, 10},
        {"Edit", HUE_EDIT, "", 0, 157, 79, 21, 12},
        {"Static", -1, "&Saturation :", 0, 49, 100, 0, 0},
        {"ScrollBar", SATURATION_SCROLL, "", SBS_HORZ, 49, 111, 105, 10},
        {"Edit", SATURATION_EDIT, "", 0, 157, 109, 21, 12},
        {"Static", -1, "&Lightness :", 0, 49, 130, 0, 0},
        {"ScrollBar", LIGHTNESS_SCROLL, "", SBS_HORZ, 49, 141, 105, 10},
        {"Edit", LIGHTNESS_EDIT, "", 0, 157, 139, 21, 12},
        {"Button", IDOK, "&OK", BS_DEFPUSHBUTTON, 128, 8, 50, 14},
        {"Button", ADJUST_DEFAULT, "Defa&ult", 0, 128, 28, 50, 14},
        {"Button", IDCANCEL, "&Cancel", 0, 128, 49, 50, 14},
    };
    // In this order; a label's size is free, only its place is designed.
    size_t next = 0;
    for (const ExpectedItem& want : items) {
        // The search only moves forward, so an item in the wrong place is reported as missing,
        // while additional items in between are passed over. The text is compared along with the
        // identifier because the frame and the three labels share -1.
        while (next < dialog.items.size() && !(dialog.items[next].id == want.id && dialog.items[next].text == want.text))
            ++next;
        ASSERT_LT(next, dialog.items.size()) << "missing item " << want.id << " \"" << want.text << "\"";
        const TemplateItem& got = dialog.items[next];
        EXPECT_EQ(got.window_class, want.window_class) << want.id;
        EXPECT_EQ(got.style & 0xffff & want.low_style, want.low_style) << want.id;
        EXPECT_EQ((std::vector<int>{got.x, got.y}), (std::vector<int>{want.x, want.y})) << want.id;
        if (want.cx) {
            EXPECT_EQ((std::vector<int>{got.cx, got.cy}), (std::vector<int>{want.cx, want.cy})) << want.id;
        }
    }
    // Goes over all items of the template, including those the table does not list. The outer
    // frame, for instance, ends at 4 + 180 = 184 of 191 and at 4 + 152 = 156 of 160.
    for (const TemplateItem& item : dialog.items) {
        EXPECT_LE(item.x + item.cx, dialog.cx) << item.id << " " << item.text;
        EXPECT_LE(item.y + item.cy, dialog.cy) << item.id << " " << item.text;
    }
}

// ---------------------------------------------------------------------------------------
// Opening: placement, values, buttons, swatches and pictures.

TEST_F(HueSaturationDialog, OpensWithTheLiveMasterValuesOnlyMasterChoosable) {
    // The image has to exist before the dialog opens, as the opening decides whether thumbnails
    // are rendered.
    write_preview(425, 700);
    set_live(0, {-120, 20, -10});
    set_live(3, {45, -50, 30});  // a colour range: kept, never shown
    const INT_PTR result = run([&](HWND dialog) {
        RECT frame;
        GetWindowRect(dialog, &frame);
        EXPECT_EQ(frame.left, 10);
        // Centred vertically with both halves rounded down: a screen of 600 and a window of 333
        // give 300 - 166 = 134. The left edge is fixed.
        EXPECT_EQ(frame.top, module_values.screen_height / 2 - (frame.bottom - frame.top) / 2);
        // For a popup window GetParent returns the owner.
        EXPECT_EQ(GetParent(dialog), form) << "owned by the form";
        EXPECT_EQ(text_of(dialog, HUE_EDIT), "-120");
        EXPECT_EQ(text_of(dialog, SATURATION_EDIT), "20");
        EXPECT_EQ(text_of(dialog, LIGHTNESS_EDIT), "-10");
        // Each bar works in signed units, so its position is the value itself and no offset has to
        // be added or removed.
        const struct {
            int bar, low, high, position;
        } bars[] = {{HUE_SCROLL, -180, 180, -120}, {SATURATION_SCROLL, -100, 100, 20}, {LIGHTNESS_SCROLL, -100, 100, -10}};
        for (const auto& bar : bars) {
            int low = 0, high = 0;
            GetScrollRange(GetDlgItem(dialog, bar.bar), SB_CTL, &low, &high);
            // Compared as one vector so that a failure shows the range and the position together.
            EXPECT_EQ((std::vector<int>{low, high, GetScrollPos(GetDlgItem(dialog, bar.bar), SB_CTL)}),
                      (std::vector<int>{bar.low, bar.high, bar.position}))
                << bar.bar;
        }
        EXPECT_EQ(IsDlgButtonChecked(dialog, HUE_RANGE_MASTER), UINT{BST_CHECKED});
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, HUE_RANGE_MASTER)));
        // The loop counts on the six range identifiers being consecutive, from red to magenta.
        for (int range = HUE_RANGE_RED; range <= HUE_RANGE_MAGENTA; ++range) {
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, range))) << range;
            EXPECT_EQ(IsDlgButtonChecked(dialog, range), UINT{BST_UNCHECKED}) << range;
        }

        // Before leaves hue, saturation and lightness out; after has the live Master setting.
        ASSERT_EQ(adjust_frame.rendered, 1);
        EXPECT_EQ(block_bytes(thumbnail_pictures.before), block_bytes(thumbnail_pictures.pristine));
        // The after picture is brought up to date by the timer, so the comparisons below have to
        // wait for a tick.
        ASSERT_TRUE(wait_redrawn(dialog));
        EXPECT_EQ(live(0), (Entry{-120, 20, -10}));
        EXPECT_EQ(block_bytes(thumbnail_pictures.after), adjusted_pristine());
        // Guards the check before it: if the setting had no effect, both pictures would equal the
        // pristine one and the comparison would prove nothing.
        EXPECT_NE(block_bytes(thumbnail_pictures.after), block_bytes(thumbnail_pictures.before));

        // Hue -120 (a turn of 240) with saturation +20 and lightness -10, worked by hand:
        // red becomes blue, yellow (sector 60) becomes magenta; saturation finds no room at
        // 0 and 255, and lightness takes 255 x 10 / 100 = 25 off each full value.
        SendMessageA(dialog, WM_PAINT, 0, 0);
        EXPECT_EQ(swatch_colour(dialog, HUE_SWATCH_RED), RGB(0, 0, 230));
        EXPECT_EQ(swatch_colour(dialog, HUE_SWATCH_YELLOW), RGB(230, 0, 230));
        EXPECT_FALSE(save_screenshot(dialog, "hue_saturation").empty());
        click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(HueSaturationDialog, SwatchesFollowTheThumbAtOnceTheAfterPictureOnTheNextTick) {
    write_preview(425, 700);
    run([](HWND dialog) {
        // Lets the redraw due from opening finish first, so that the picture saved below is
        // settled and the dirty mark checked later comes from the scroll.
        ASSERT_TRUE(wait_redrawn(dialog));
        EXPECT_EQ(swatch_colour(dialog, HUE_SWATCH_RED), RGB(255, 0, 0));
        // Sector 119 lies 59 steps past yellow at 60, so red has dropped by 255 x 59 / 60 = 250,
        // fraction cut, and 5 is left.
        EXPECT_EQ(swatch_colour(dialog, HUE_SWATCH_GREEN), RGB(5, 255, 0)) << "green rebuilds from sector 119";
        const std::vector<uint8_t> shown = block_bytes(thumbnail_pictures.after);

        // Red at +120 is green; yellow (60) at 180 is cyan; green (119) at 239 gives
        // G = 255 - 255 x 59 / 60 = 5.
        scroll(dialog, HUE_SCROLL, SB_THUMBTRACK, 120);
        // There is no wait between the scroll and this reading, so the swatches must be redrawn
        // while the scroll message is handled.
        EXPECT_EQ(swatch_colour(dialog, HUE_SWATCH_RED), RGB(0, 255, 0));
        EXPECT_EQ(swatch_colour(dialog, HUE_SWATCH_YELLOW), RGB(0, 255, 255));
        EXPECT_EQ(swatch_colour(dialog, HUE_SWATCH_GREEN), RGB(0, 5, 255));
        EXPECT_EQ(live(0), (Entry{0, 0, 0})) << "live only on the tick";
        EXPECT_EQ(block_bytes(thumbnail_pictures.after), shown);
        EXPECT_EQ(adjust_frame.dirty, 1);

        // Typed values redraw them too: no saturation is gray at the mean, 255 / 3.
        SetDlgItemTextA(dialog, SATURATION_EDIT, "-100");
        // The turn of 120 is still in force but does not show: blue has one full channel wherever
        // it lands, 255 / 3 = 85, and magenta has two, 510 / 3 = 170.
        EXPECT_EQ(swatch_colour(dialog, HUE_SWATCH_BLUE), RGB(85, 85, 85));
        EXPECT_EQ(swatch_colour(dialog, HUE_SWATCH_MAGENTA), RGB(170, 170, 170));

        ASSERT_TRUE(wait_redrawn(dialog));
        // The scrolled hue and the typed saturation become live together, on the same redraw.
        EXPECT_EQ(live(0), (Entry{120, -100, 0}));
        EXPECT_EQ(block_bytes(thumbnail_pictures.after), adjusted_pristine());
        EXPECT_NE(block_bytes(thumbnail_pictures.after), shown);
        EXPECT_EQ(committed(0), (Entry{0, 0, 0})) << "committed only by OK";
        EXPECT_FALSE(save_screenshot(dialog, "hue_saturation_gray").empty());
        click(dialog, IDOK);
    });
}

TEST_F(HueSaturationDialog, TheTimerWaitsWhileAnotherWindowIsActive) {
    write_preview(425, 700);
    run([this](HWND dialog) {
        ASSERT_TRUE(wait_redrawn(dialog));
        // One page adds 10, which makes the lightness 10 in the working values and leaves a redraw
        // pending.
        scroll(dialog, LIGHTNESS_SCROLL, SB_PAGERIGHT);
        for (int tick = 0; tick < 3; ++tick) {
            SetActiveWindow(bystander);
            ASSERT_NE(GetActiveWindow(), dialog);
            // Sends the dialog its own timer message directly, so the tick has been handled when
            // the call returns. The dirty mark must survive it, or the change would be lost to the
            // after picture.
            SendMessageA(dialog, WM_TIMER, adjust_frame.timer_id, 0);
            EXPECT_EQ(adjust_frame.dirty, 1);
        }
        EXPECT_EQ(live(0), (Entry{0, 0, 0}));
        ASSERT_TRUE(wait_redrawn(dialog));
        // The change held back during the three ticks arrives with the first redraw after them.
        EXPECT_EQ(live(0), (Entry{0, 0, 10}));
        click(dialog, IDOK);
    });
}

// ---------------------------------------------------------------------------------------
// OK, Cancel and Default.

TEST_F(HueSaturationDialog, OkCommitsHueMinus30AsE23F) {
    // No preview is written here, so the values become live through OK and not through a tick.
    const INT_PTR result = run([](HWND dialog) {
        SetDlgItemTextA(dialog, HUE_EDIT, "-30");
        scroll(dialog, SATURATION_SCROLL, SB_THUMBPOSITION, -100);
        scroll(dialog, LIGHTNESS_SCROLL, SB_RIGHT);
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(live(0), (Entry{-30, -100, 100}));
    const uint8_t master[6] = {0xE2, 0x3F, 0x9C, 0x3F, 0x64, 0x00};  // 16354, 16284, 100
    // Compares with literal bytes, because commit() and committed() could share a mistake about
    // the format and still agree with each other.
    EXPECT_EQ(std::memcmp(packed_hue_saturation, master, 6), 0);
    EXPECT_EQ(committed(0), (Entry{-30, -100, 100}));
    EXPECT_EQ(thumbnail_pictures.after, nullptr) << "the pictures are freed";
    EXPECT_EQ(adjust_frame.timer_running, 0);
}

TEST_F(HueSaturationDialog, ColourRangesKeepAndStoreWhatTheyHold) {
    // Takes in both ends of the limits and values next to zero, where a wrong sign or bound would
    // show first.
    const Entry ranges[7] = {{10, 0, 0}, {-180, 100, -100}, {77, -1, 1}, {0, 0, 0},
                             {180, -100, 100}, {-5, 55, -55}, {1, 2, 3}};
    for (int range = 0; range < 7; ++range) set_live(range, ranges[range]);
    EXPECT_EQ(run([](HWND dialog) {
                  SetDlgItemTextA(dialog, HUE_EDIT, "20");
                  click(dialog, IDOK);
              }),
              IDOK);
    EXPECT_EQ(committed(0), (Entry{20, 0, 0}));
    for (int range = 1; range < 7; ++range) {
        EXPECT_EQ(live(range), ranges[range]) << range;
        // The committed bytes were all zero before the run, so a match shows that OK writes the
        // colour ranges as well as Master.
        EXPECT_EQ(committed(range), ranges[range]) << range;
    }
    // Cancel makes the committed values live, colour ranges included.
    set_live(4, {90, 90, 90});
    EXPECT_EQ(run([](HWND dialog) { click(dialog, IDCANCEL); }), IDCANCEL);
    EXPECT_EQ(live(4), ranges[4]);
}

TEST_F(HueSaturationDialog, CancelAfterTheTimerBringsTheCommittedValuesBack) {
    write_preview(425, 700);
    // Live and committed start out equal, so whatever differs after the run was done by the
    // dialog.
    commit(0, {-30, 40, -20});
    commit(2, {15, -15, 5});
    set_live(0, {-30, 40, -20});
    set_live(2, {15, -15, 5});
    const INT_PTR result = run([](HWND dialog) {
        SetDlgItemTextA(dialog, HUE_EDIT, "150");
        SetDlgItemTextA(dialog, LIGHTNESS_EDIT, "60");
        ASSERT_TRUE(wait_redrawn(dialog));
        // The saturation was not touched and stays 40. The live values now differ from the
        // committed ones, so Cancel has something to undo.
        EXPECT_EQ(live(0), (Entry{150, 40, 60})) << "the after picture shows the new values";
        click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(live(0), (Entry{-30, 40, -20}));
    EXPECT_EQ(live(2), (Entry{15, -15, 5}));
    EXPECT_EQ(committed(0), (Entry{-30, 40, -20}));
    EXPECT_EQ(thumbnail_pictures.after, nullptr);

    // Closing the window is Cancel.
    EXPECT_EQ(run([](HWND dialog) {
                  SetDlgItemTextA(dialog, SATURATION_EDIT, "-70");
                  // Without this wait -70 would not be live yet, and the check after closing would
                  // pass even if nothing were restored.
                  ASSERT_TRUE(wait_redrawn(dialog));
                  SendMessageA(dialog, WM_CLOSE, 0, 0);
              }),
              IDCANCEL);
    EXPECT_EQ(live(0), (Entry{-30, 40, -20}));
}

TEST_F(HueSaturationDialog, DefaultZeroesEveryWorkingEntry) {
    const Entry held = {60, -30, 25};
    for (int range = 0; range < 7; ++range) {
        set_live(range, held);
        commit(range, held);
    }
    // Default then Cancel: the values from before opening.
    EXPECT_EQ(run([](HWND dialog) {
                  // Cleared by hand so that the mark found below can only come from Default.
                  adjust_frame.dirty = 0;
                  click(dialog, ADJUST_DEFAULT);
                  EXPECT_EQ(text_of(dialog, HUE_EDIT), "0");
                  EXPECT_EQ(text_of(dialog, SATURATION_EDIT), "0");
                  EXPECT_EQ(text_of(dialog, LIGHTNESS_EDIT), "0");
                  EXPECT_EQ(GetScrollPos(GetDlgItem(dialog, HUE_SCROLL), SB_CTL), 0);
                  EXPECT_EQ(swatch_colour(dialog, HUE_SWATCH_RED), RGB(255, 0, 0));
                  EXPECT_EQ(adjust_frame.dirty, 1);
                  click(dialog, IDCANCEL);
              }),
              IDCANCEL);
    // Default had zeroed the working entries, yet after Cancel all seven hold the committed values
    // again.
    for (int range = 0; range < 7; ++range) EXPECT_EQ(live(range), held) << range;

    // Default then OK: all seven entries 0, live and committed.
    EXPECT_EQ(run([](HWND dialog) {
                  // The dialog opens with the held values, which the Cancel before has kept, so
                  // the zeros below are the work of Default and OK.
                  click(dialog, ADJUST_DEFAULT);
                  click(dialog, IDOK);
              }),
              IDOK);
    for (int range = 0; range < 7; ++range) {
        EXPECT_EQ(live(range), (Entry{0, 0, 0})) << range;
        EXPECT_EQ(committed(range), (Entry{0, 0, 0})) << range;
    }
}

// ---------------------------------------------------------------------------------------
// Value fields.

struct ScrollCase {
    int bar, edit;
    // The start value is typed into the edit, then the code is sent with the thumb position, which
    // counts for the two thumb codes alone. The SB_ENDSCROLL rows carry a position unlike the
    // start value, 80 against 5, so a handler that took it for a thumb move would fail.
    int start, code, position, want;
};
// Line 1, page 10, ends at the range, thumb positions signed, results clamped;
// SB_ENDSCROLL (above SB_RIGHT) changes nothing.
const ScrollCase scroll_cases[] = {
    {HUE_SCROLL, HUE_EDIT, 0, SB_LINELEFT, 0, -1},
    {HUE_SCROLL, HUE_EDIT, 0, SB_LINERIGHT, 0, 1},
    {HUE_SCROLL, HUE_EDIT, 5, SB_PAGELEFT, 0, -5},
    {HUE_SCROLL, HUE_EDIT, 5, SB_PAGERIGHT, 0, 15},
    {HUE_SCROLL, HUE_EDIT, 5, SB_THUMBPOSITION, -170, -170},
    {HUE_SCROLL, HUE_EDIT, 5, SB_THUMBTRACK, 135, 135},
    {HUE_SCROLL, HUE_EDIT, 5, SB_LEFT, 0, -180},
    {HUE_SCROLL, HUE_EDIT, 5, SB_RIGHT, 0, 180},
    {HUE_SCROLL, HUE_EDIT, 175, SB_PAGERIGHT, 0, 180},
    {HUE_SCROLL, HUE_EDIT, -180, SB_LINELEFT, 0, -180},
    {HUE_SCROLL, HUE_EDIT, 0, SB_THUMBTRACK, 400, 180},
    {HUE_SCROLL, HUE_EDIT, 5, SB_ENDSCROLL, 80, 5},
    {SATURATION_SCROLL, SATURATION_EDIT, -95, SB_PAGELEFT, 0, -100},
    {SATURATION_SCROLL, SATURATION_EDIT, 7, SB_LINERIGHT, 0, 8},
    {SATURATION_SCROLL, SATURATION_EDIT, 7, SB_LEFT, 0, -100},
    {SATURATION_SCROLL, SATURATION_EDIT, 7, SB_RIGHT, 0, 100},
    {SATURATION_SCROLL, SATURATION_EDIT, 7, SB_THUMBTRACK, -150, -100},
    {LIGHTNESS_SCROLL, LIGHTNESS_EDIT, 0, SB_THUMBTRACK, -1, -1},
    {LIGHTNESS_SCROLL, LIGHTNESS_EDIT, 95, SB_PAGERIGHT, 0, 100},
    {LIGHTNESS_SCROLL, LIGHTNESS_EDIT, 3, SB_LINELEFT, 0, 2},
    {LIGHTNESS_SCROLL, LIGHTNESS_EDIT, 3, SB_LEFT, 0, -100},
    {LIGHTNESS_SCROLL, LIGHTNESS_EDIT, 3, SB_ENDSCROLL, 50, 3},
};

TEST_F(HueSaturationDialog, ScrollCodes) {
    run([](HWND dialog) {
        for (const ScrollCase& c : scroll_cases) {
            SCOPED_TRACE(testing::Message() << "bar " << c.bar << " from " << c.start << " code " << c.code);
            // Typing sets the working value and the bar through the edit's change notice, so each
            // row starts from its own value whatever the row before left.
            SetDlgItemTextA(dialog, c.edit, std::to_string(c.start).c_str());
            // The typing has just set the mark, so it is cleared to leave the scroll as its only
            // source.
            adjust_frame.dirty = 0;
            scroll(dialog, c.bar, c.code, c.position);
            EXPECT_EQ(text_of(dialog, c.edit), std::to_string(c.want));
            EXPECT_EQ(GetScrollPos(GetDlgItem(dialog, c.bar), SB_CTL), c.want);
            // Where the value ends as it began, as with -180 and SB_LINELEFT, the row says nothing
            // about the mark.
            if (c.start != c.want) {
                EXPECT_EQ(adjust_frame.dirty, 1);
            }
        }
        // All rows share one dialog, so the final values are those of the last row for each field.
        click(dialog, IDOK);
    });
    // The last of each field stands, committed.
    EXPECT_EQ(live(0), (Entry{5, -100, 3}));
    EXPECT_EQ(committed(0), (Entry{5, -100, 3}));
}

struct TypedCase {
    int edit, bar;
    const char* typed;
    // The value is read from the scroll bar and kept apart from the text, since the two may
    // differ: "+90" stays as typed and counts as 90, while "x5" turns into "05" and counts as 5.
    int32_t value;
    const char* shown;
    const char* message;  // the box shown, or null
};
// The rows run in order in one dialog, and the last saturation and lightness rows supply the 5 and
// 64 expected at the end. The text "180" appears under lightness because it is legal for a hue but
// not there.
const TypedCase typed_cases[] = {
    {HUE_EDIT, HUE_SCROLL, "200", 180, "180", "Illegal Number [-180, 180]"},
    {HUE_EDIT, HUE_SCROLL, "-181", -180, "-180", "Illegal Number [-180, 180]"},
    {HUE_EDIT, HUE_SCROLL, "-180", -180, "-180", nullptr},
    {HUE_EDIT, HUE_SCROLL, "-", 0, "-", nullptr},  // a lone minus reads as 0 and passes
    {HUE_EDIT, HUE_SCROLL, "+90", 90, "+90", nullptr},
    {HUE_EDIT, HUE_SCROLL, "12a", 12, "12", nullptr},  // cut at the wrong character
    {SATURATION_EDIT, SATURATION_SCROLL, "101", 100, "100", "Illegal Number [-100, 100]"},
    {SATURATION_EDIT, SATURATION_SCROLL, "-100", -100, "-100", nullptr},
    {SATURATION_EDIT, SATURATION_SCROLL, "x5", 5, "05", nullptr},  // a wrong first character is 0
    {LIGHTNESS_EDIT, LIGHTNESS_SCROLL, "-150", -100, "-100", "Illegal Number [-100, 100]"},
    {LIGHTNESS_EDIT, LIGHTNESS_SCROLL, "180", 100, "100", "Illegal Number [-100, 100]"},
    {LIGHTNESS_EDIT, LIGHTNESS_SCROLL, "64", 64, "64", nullptr},
};

TEST_F(HueSaturationDialog, TypedValuesAreCheckedAndClamped) {
    run([](HWND dialog) {
        for (const TypedCase& c : typed_cases) {
            SCOPED_TRACE(c.typed);
            // Setting the text sends the change notice before the call returns, so the check, the
            // clamping and any message box are already done on the next line.
            SetDlgItemTextA(dialog, c.edit, c.typed);
            EXPECT_EQ(text_of(dialog, c.edit), c.shown);
            EXPECT_EQ(GetScrollPos(GetDlgItem(dialog, c.bar), SB_CTL), c.value);
            // Takes the records out, so each row sees its own boxes. One box is expected even
            // though writing the limit back changes the edit a second time.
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
        SetDlgItemTextA(dialog, HUE_EDIT, "33");
        SetDlgItemTextA(dialog, HUE_EDIT, "");
        click(dialog, IDOK);
    });
    EXPECT_EQ(live(0), (Entry{33, 5, 64}));
}

TEST_F(HueSaturationDialog, OkStaysOpenAtTheFirstEditOutOfRange) {
    set_live(0, {12, -34, 56});
    const INT_PTR result = run([](HWND dialog) {
        // Put in without the dialog reacting. Typed in the usual way, 150 would be clamped at once
        // and OK would find nothing wrong.
        set_text_unseen(dialog, SATURATION_EDIT, "150");
        set_text_unseen(dialog, LIGHTNESS_EDIT, "-150");
        click(dialog, IDOK);
        EXPECT_TRUE(IsWindowVisible(dialog)) << "OK stays open";
        std::vector<MessageBoxRecord> boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), 1u) << "the first failure ends the checks";
        EXPECT_EQ(boxes[0].text, "Illegal Number [-100, 100]");
        // The text returns to the working value -34 and not to the limit 100, because 150 never
        // reached the working values.
        EXPECT_EQ(text_of(dialog, SATURATION_EDIT), "-34") << "the clamp routine writes the value back";
        EXPECT_EQ(text_of(dialog, LIGHTNESS_EDIT), "-150");
        // Saturation is in order now, so the second click gets as far as lightness, and the third
        // finds all the edits valid and closes.
        click(dialog, IDOK);
        EXPECT_TRUE(IsWindowVisible(dialog));
        boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(text_of(dialog, LIGHTNESS_EDIT), "56");
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(committed(0), (Entry{12, -34, 56}));
}

// ---------------------------------------------------------------------------------------
// Without a preview image, and what is left after closing.

TEST_F(HueSaturationDialog, WithoutAPreviewOnlyTheSwatchesAreDrawnAndValuesStillCount) {
    EXPECT_EQ(run([](HWND dialog) {
                  EXPECT_EQ(adjust_frame.rendered, 0);
                  EXPECT_EQ(thumbnail_pictures.before, nullptr);
                  SetDlgItemTextA(dialog, LIGHTNESS_EDIT, "-100");
                  // Lightness -100 takes 255 x 100 / 100 = 255 off a full channel, so any swatch
                  // turns black. Swatches do not depend on the preview image.
                  EXPECT_EQ(swatch_colour(dialog, HUE_SWATCH_CYAN), RGB(0, 0, 0));
                  // Long enough for the timer to have come round if it had work to do, so the
                  // unchanged mark and live values mean something.
                  pump(1200);
                  EXPECT_EQ(adjust_frame.dirty, 1) << "the timer redraws nothing";
                  EXPECT_EQ(live(0), (Entry{0, 0, 0}));
                  EXPECT_FALSE(save_screenshot(dialog, "hue_saturation_no_preview").empty());
                  click(dialog, IDOK);
              }),
              IDOK);
    // OK makes the value live by itself, since no tick has done it here.
    EXPECT_EQ(live(0), (Entry{0, 0, -100}));
    EXPECT_EQ(committed(0), (Entry{0, 0, -100}));
}

TEST_F(HueSaturationDialog, NothingIsLeftAfterClosing) {
    write_preview(425, 700);
    const auto change_and_close = [](int edit, const char* text, int button) {
        // Captures by copy, because the parameters are gone by the time the dialog runs the body.
        // The text is a pointer to a string literal, which stays valid.
        return [=](HWND dialog) {
            SetDlgItemTextA(dialog, edit, text);
            // Gives the timer time to rebuild the after picture, and the paint sent next goes
            // through the drawing as well, so what both allocate is part of the count.
            pump(600);
            SendMessageA(dialog, WM_PAINT, 0, 0);
            click(dialog, button);
        };
    };
    // The first run pays for what the system keeps once loaded.
    run(change_and_close(HUE_EDIT, "20", IDOK));

    // Taken after the warm-up run, so that one-time loading is not counted as something left
    // behind.
    const Leftovers before = leftovers();
    // Three runs cover all three fields and both buttons, and anything lost per run adds up before
    // the final comparison.
    EXPECT_EQ(run(change_and_close(HUE_EDIT, "-40", IDOK)), IDOK);
    EXPECT_EQ(run(change_and_close(SATURATION_EDIT, "60", IDCANCEL)), IDCANCEL);
    EXPECT_EQ(run(change_and_close(LIGHTNESS_EDIT, "-60", IDOK)), IDOK);
    EXPECT_EQ(thumbnail_pictures.before, nullptr);
    EXPECT_EQ(thumbnail_pictures.pristine, nullptr);
    EXPECT_EQ(thumbnail_pictures.after, nullptr);
    EXPECT_EQ(adjust_frame.timer_running, 0);
    expect_nothing_left(before, heap_slack);
}

}  // namespace
