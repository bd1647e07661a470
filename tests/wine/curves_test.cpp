// The Curves dialog, run modally from a test window as the Manual form runs it and driven
// from inside its modal loop with mouse messages, button clicks and typed percentages; and
// the outline's point procedures.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <functional>
#include <string>
#include <vector>

#include "config/temp_folder.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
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
#include "ui/curves.h"
#include "ui/thumbnails.h"

namespace {

// The slack handed to expect_nothing_left when the dialog has been opened and closed several
// times.
constexpr SIZE_T heap_slack = 4096;

// SendMessage returns only after the dialog has handled the message, so a test can check the
// settings on the next line. The coordinates are client coordinates of the dialog, not of the
// graph control. Moves outside a drag carry MK_LBUTTON too, so the dialog has to tell a drag from
// a hover by its own state and not by this flag.
void mouse(HWND dialog, UINT message, int x, int y) {
    SendMessageA(dialog, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
}

// The tables of the settings as they stand, from the builder.
ToneTableSet tables_now(int32_t family) {
    // The builder fills two sets; only the second is the result. Tests compare it with the stored
    // tables to see whether the dialog rebuilt them after its last change.
    ToneTableSet scratch, built;
    build_tone_tables(&scratch, &built, family);
    return built;
}

// The x and then the y slots of one curve.
std::vector<int32_t> row(const int32_t (&xs)[curve_slots], const int32_t (&ys)[curve_slots]) {
    // The reference parameters fix the length at curve_slots, so the y of slot n lands at
    // curve_slots + n. A vector lets one EXPECT_EQ compare a whole curve and print it when it
    // differs.
    std::vector<int32_t> both(xs, xs + curve_slots);
    both.insert(both.end(), ys, ys + curve_slots);
    return both;
}

// Drives the Curve dialog procedure through run_dialog. A test prepares the global adjustments,
// passes run() a body that works on the open dialog, and then checks what the closing left in
// adjustments.
class Curves : public AdjustDialogTest {
protected:
    // Any message box a test provokes must be taken by that test, since one left over fails here.
    // Tests that expect no box therefore need no check of their own.
    void TearDown() override {
        AdjustDialogTest::TearDown();
        EXPECT_TRUE(take_message_boxes().empty());
    }

    // Returns the result the dialog ended with, IDOK or IDCANCEL. Bodies often capture locals by
    // reference, which works because run() comes back only after the modal loop has ended.
    INT_PTR run(std::function<void(HWND)> body) {
        return run_dialog(DIALOG_CURVES, Curve, CURVES_GRAPH, std::move(body));
    }

    // The graph rectangle as the dialog must find it: 873 in client coordinates, shrunk by one.
    static CurveRect graph_of(HWND dialog) {
        RECT box;
        GetWindowRect(GetDlgItem(dialog, CURVES_GRAPH), &box);
        // GetWindowRect gives screen coordinates. Mapping from nullptr (the screen) with a count
        // of 2 treats the rectangle as two points and converts both corners at once.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
        // A control at 20,130 to 228,350 gives 21,131 to 227,349, which leaves out its black
        // frame.
        return {box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
    }
    // These return references into the global settings, so a test can also move a point without
    // the mouse. They reach curve 0 only. Slot 2 is the curve's first point, at the left edge, and
    // slot 4 its middle one. A smaller y is a higher output, as client y grows downwards.
    static int32_t& work_x(int32_t point) { return adjustments.work_curve_x[0][point]; }
    static int32_t& work_y(int32_t point) { return adjustments.work_curve_y[0][point]; }
};

// ---------------------------------------------------------------------------------------

struct ExpectedItem {
    // One row of the expected template. Rows are found by id and text together, because the labels
    // Input and Output share the id -1.
    const char* window_class;
    int id;
    const char* text;
    // Style bits that must be set in the low word, where the class's own styles live. Zero asks
    // for nothing, and SBS_HORZ is zero as well.
    DWORD low_style;
    // Position and size in dialog units. A cx of 0 means that the size is not compared, as for the
    // two labels.
    int x, y, cx, cy;
};

// Reads the template out of the test's own module, so no window is created and neither the screen
// nor the font can change the numbers.
TEST(CurvesTemplate, IsTheDesignedDialog) {
    const DialogTemplate dialog = read_dialog_template(GetModuleHandleA(nullptr), DIALOG_CURVES);
    ASSERT_TRUE(dialog.found);
    EXPECT_EQ(dialog.caption, "Curves");
    EXPECT_EQ(dialog.point_size, 8);
    EXPECT_EQ(dialog.font, "Helv");
    EXPECT_EQ((std::vector<int>{dialog.cx, dialog.cy}), (std::vector<int>{187, 213}));
    const ExpectedItem items[] = {
        {"Static", CURVES_AREA, "", SS_BLACKFRAME, 4, 1, 176, 208},
        {"Static", ADJUST_BEFORE, "", SS_BLACKFRAME, 10, 3, 40, 55},
        {"Static", ADJUST_AFTER, "", SS_BLACKFRAME, 70, 3, 40, 55},
        {"Static", CURVES_GRAPH, "", SS_BLACKFRAME, 8, 73, 104, 112},
        {"Static", CURVES_BAR, "", SS_BLACKFRAME, 8, 186, 104, 6},
        {"ScrollBar", CURVES_PERCENT_SCROLL, "", SBS_HORZ, 8, 195, 80, 10},
        {"Edit", CURVES_PERCENT_EDIT, "", 0, 91, 194, 21, 12},
        {"Static", CURVES_PERCENT_SIGN, "%", 0, 113, 195, 5, 10},
        {"Static", -1, "Input", 0, 124, 72, 0, 0},
        {"Static", CURVES_INPUT, "", 0, 153, 72, 13, 8},
        {"Static", -1, "Output", 0, 124, 83, 0, 0},
        {"Static", CURVES_OUTPUT, "", 0, 153, 83, 13, 8},
        {"Button", IDOK, "&OK", BS_DEFPUSHBUTTON, 124, 3, 50, 14},
        {"Button", ADJUST_DEFAULT, "Defa&ult", 0, 124, 24, 50, 14},
        {"Button", IDCANCEL, "&Cancel", 0, 124, 44, 50, 14},
        {"Static", CURVES_SHAPES, "", SS_BLACKFRAME, 125, 138, 47, 47},
        {"Button", CURVES_RESET, "", BS_OWNERDRAW, 127, 140, 20, 20},
        {"Button", CURVES_STRAIGHT, "", BS_OWNERDRAW, 150, 140, 20, 20},
        {"Button", CURVES_PERCENTAGE, "", BS_OWNERDRAW, 127, 163, 20, 20},
        {"Button", CURVES_SMOOTH, "", BS_OWNERDRAW, 150, 163, 20, 20},
    };
    // Goes from the expected list to the template, so an added control does not fail here. It
    // still has to pass the bounds check at the end.
    for (const ExpectedItem& want : items) {
        SCOPED_TRACE(testing::Message() << want.id << " " << want.text);
        const TemplateItem* got = nullptr;
        // The first item that matches both id and text is kept.
        for (const TemplateItem& item : dialog.items)
            if (item.id == want.id && item.text == want.text && !got) got = &item;
        // Must be an assertion that ends the test, as the lines below dereference the pointer.
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->window_class, want.window_class);
        // Drops the window styles in the high word, then asks that the wanted bits are all set.
        // Further bits in the low word do not matter.
        EXPECT_EQ(got->style & 0xffff & want.low_style, want.low_style);
        EXPECT_EQ((std::vector<int>{got->x, got->y}), (std::vector<int>{want.x, want.y}));
        if (want.cx) {
            EXPECT_EQ((std::vector<int>{got->cx, got->cy}), (std::vector<int>{want.cx, want.cy}));
        }
    }
    // Runs over all items in the template, listed above or not. The large frame, for example, ends
    // at 4 + 176 = 180 of 187 across and at 1 + 208 = 209 of 213 down.
    for (const TemplateItem& item : dialog.items) {
        EXPECT_LE(item.x + item.cx, dialog.cx) << item.id;
        EXPECT_LE(item.y + item.cy, dialog.cy) << item.id;
    }
}

// ---------------------------------------------------------------------------------------

TEST_F(Curves, OpensOnTheGraphWithTheBeforePictureWithoutCurves) {
    write_preview(425, 700);
    // A committed master curve that lifts the middle, in the default rectangle.
    adjustments.curve_y[0][4] -= 60;
    // The order matters: the curve is changed first, then fitted to the graph, and only then are
    // the tables built from it. The dialog thus opens on settings that agree with each other.
    fit_curves_to_graph(family_colour);
    adjustments.tone_tables[family_colour] = tables_now(family_colour);
    const INT_PTR result = run([&](HWND dialog) {
        RECT frame;
        GetWindowRect(dialog, &frame);
        // The dialog must open with its left edge at screen x 10 and with the form as its parent.
        EXPECT_EQ(frame.left, 10);
        EXPECT_EQ(GetParent(dialog), form);
        const CurveRect g = graph_of(dialog);
        const CurveRect& live = adjustments.curve_graph_rect;
        EXPECT_EQ((std::vector<int32_t>{live.left, live.top, live.right, live.bottom}),
                  (std::vector<int32_t>{g.left, g.top, g.right, g.bottom}));
        // The committed points rescaled into the dialog's graph: the middle one still raised.
        EXPECT_EQ(work_x(2), g.left);
        // The first point sits in the lower left corner, on g.bottom itself.
        EXPECT_EQ(work_y(2), g.bottom);
        // The right side is the height of the middle point on an unbent curve. With top 100 and
        // bottom 301 it is 301 - (200 * 2) / 4 = 201, so the lifted point must lie above 201.
        EXPECT_LT(work_y(4), g.bottom - ((g.bottom - g.top - 1) * 2) / 4);
        // The percentage controls belong to the percentage shape alone and stay hidden while
        // another shape is chosen.
        for (int id : {CURVES_PERCENT_SCROLL, CURVES_PERCENT_EDIT, CURVES_PERCENT_SIGN})
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, id))) << id;
        // Stops here if no picture was rendered, since the comparison below reads the thumbnail
        // blocks.
        ASSERT_EQ(adjust_frame.rendered, 1);
        // The curve is bent, so a before picture that had been run through it would differ from
        // the pristine one.
        EXPECT_EQ(block_bytes(thumbnail_pictures.before), block_bytes(thumbnail_pictures.pristine))
            << "the before picture leaves the curve out";
        EXPECT_TRUE(same_tables(adjustments.tone_tables[family_colour], tables_now(family_colour)));

        // The graph is drawn: white inside, the curve in black through the first point.
        pump(300);
        // GetPixel reads what is really drawn, so the paint messages have to be pumped first.
        HDC dc = GetDC(dialog);
        // This spot near the lower right corner lies well under the rising curve and so shows the
        // bare background.
        EXPECT_EQ(GetPixel(dc, g.right - 3, g.bottom - 20), RGB(255, 255, 255));
        EXPECT_EQ(GetPixel(dc, work_x(4), work_y(4)), RGB(0, 0, 0)) << "the middle point's square";
        ReleaseDC(dialog, dc);
        EXPECT_FALSE(save_screenshot(dialog, "curves").empty());
        click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    // Closing must release the after picture and clear its pointer.
    EXPECT_EQ(thumbnail_pictures.after, nullptr);
}

// One press, drag and release is followed step by step, and then plain moves. During a drag the
// Output field shows the height of the mouse, while without one it shows the value of the curve.
TEST_F(Curves, TheMouseMovesPointsAndTheReadoutsFollowIt) {
    run([&](HWND dialog) {
        const CurveRect g = graph_of(dialog);
        const int32_t first_x = work_x(2);

        // A click at the far left moves point 3, never point 2.
        mouse(dialog, WM_LBUTTONDOWN, g.left + 1, g.top + 3);
        EXPECT_EQ(work_x(2), first_x);
        // The press is one pixel from the left edge, yet the point stops at 6. Its x is kept clear
        // of point 2 and does not simply follow the mouse.
        EXPECT_EQ(work_x(3), g.left + 6);
        EXPECT_EQ(work_y(3), g.top) << "within 5 pixels of the top: on it";
        EXPECT_EQ(adjust_frame.dirty, 1);
        mouse(dialog, WM_MOUSEMOVE, g.left + 1, g.top + 40);  // dragged straight down
        // The point moves by as much as the mouse does, not to where the mouse is. It was pressed
        // at top + 3 and snapped to top, and the mouse then went down to top + 40, so the point
        // lands at 0 + (40 - 3) = 37.
        EXPECT_EQ(work_y(3), g.top + 37);
        // Output comes from the mouse's y and not from the point's. With top 100 and bottom 301,
        // the mouse at 140 gives (301 - 140 - 1) * 255 / 200 = 204.
        EXPECT_EQ(text_of(dialog, CURVES_OUTPUT),
                  std::to_string((g.bottom - (g.top + 40) - 1) * 255 / (g.bottom - g.top - 1)));
        mouse(dialog, WM_LBUTTONUP, g.left + 1, g.top + 40);
        EXPECT_TRUE(same_tables(adjustments.tone_tables[family_colour], tables_now(family_colour)))
            << "the tables follow the dropped point";
        // Guards the check above: if the drag had changed nothing, both sides there could be
        // identity tables and still be equal. The lambda is called on the spot to build such a set
        // for comparison.
        EXPECT_FALSE(same_tables(adjustments.tone_tables[family_colour], [] {
            ToneTableSet identity;
            set_identity_tables(&identity);
            return identity;
        }()));

        // Moving without a drag: Input and the curve's own Output at that input.
        const int32_t x = g.left + (g.right - g.left) / 2, y = g.top + 10;
        // The button is already up, so this move must change the readouts only.
        mouse(dialog, WM_MOUSEMOVE, x, y);
        // With left 50 and right 251, x is 150 and the input 100 * 255 / 200 = 127. The division
        // by width - 1 makes the last column inside the graph 255.
        const int32_t input = (x - g.left) * 255 / (g.right - g.left - 1);
        EXPECT_EQ(text_of(dialog, CURVES_INPUT), std::to_string(input));
        // The value is looked up in the raw table of curve 0 at that input, so the mouse's height
        // plays no part.
        EXPECT_EQ(text_of(dialog, CURVES_OUTPUT), std::to_string(curve_raw_tables[0][input]));
        // Outside the graph both fields are blanked with three spaces and do not keep the last
        // numbers.
        mouse(dialog, WM_MOUSEMOVE, g.right + 5, y);
        EXPECT_EQ(text_of(dialog, CURVES_INPUT), "   ");
        EXPECT_EQ(text_of(dialog, CURVES_OUTPUT), "   ");
        click(dialog, IDOK);
    });
}

// The shape buttons show their pictures: the chosen shape's pressed in (its top-left
// corner dark), the others raised (light); the reset button is never in.
TEST_F(Curves, ShapeButtonsShowTheChosenShapePressedIn) {
    write_preview(425, 700);
    run([&](HWND dialog) {
        // Each shape is chosen in turn, so a button also has to come back out when the next one
        // goes in.
        for (int chosen : {CURVES_STRAIGHT, CURVES_PERCENTAGE, CURVES_SMOOTH}) {
            click(dialog, chosen);
            // UpdateWindow paints at once, without waiting for the modal loop. The buttons are
            // windows of their own and need the same call before their pixels are read.
            UpdateWindow(dialog);
            for (int id : {CURVES_RESET, CURVES_STRAIGHT, CURVES_PERCENTAGE, CURVES_SMOOTH}) {
                HWND button = GetDlgItem(dialog, id);
                UpdateWindow(button);
                HDC dc = GetDC(button);
                const COLORREF corner = GetPixel(dc, 0, 0), face = GetPixel(dc, 3, 28);
                ReleaseDC(button, dc);
                // Reset is in the inner list but not in the outer one, so it is expected raised in
                // all three rounds.
                EXPECT_EQ(corner, id == chosen ? RGB(0, 0, 0) : RGB(255, 255, 255)) << chosen << " " << id;
                EXPECT_EQ(face, RGB(192, 192, 192)) << "the picture's face " << id;
            }
        }
    });
}

TEST_F(Curves, ShapeButtonsSwitchTheCurveAndThePercentageRegeneratesIt) {
    write_preview(425, 700);
    run([&](HWND dialog) {
        const CurveRect g = graph_of(dialog);
        // Bends the curve directly in the settings, without telling the dialog; the click that
        // follows has to pick it up. On an unbent curve, straight and smooth could give equal
        // tables and the comparison below would show nothing.
        work_y(4) -= 50;
        click(dialog, CURVES_STRAIGHT);
        EXPECT_EQ(adjustments.curve_mode, curve_straight);
        EXPECT_TRUE(same_tables(adjustments.tone_tables[family_colour], tables_now(family_colour)));
        // A copy, because the stored tables are overwritten when the shape is changed back.
        const ToneTableSet straight = adjustments.tone_tables[family_colour];
        click(dialog, CURVES_SMOOTH);
        EXPECT_EQ(adjustments.curve_mode, curve_smooth);
        EXPECT_FALSE(same_tables(adjustments.tone_tables[family_colour], straight)) << "smooth again";

        click(dialog, CURVES_PERCENTAGE);
        EXPECT_EQ(adjustments.curve_mode, curve_percent_shape);
        for (int id : {CURVES_PERCENT_SCROLL, CURVES_PERCENT_EDIT, CURVES_PERCENT_SIGN})
            EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, id))) << id;
        EXPECT_EQ(text_of(dialog, CURVES_PERCENT_EDIT), "0");
        // The cast cuts off the fraction, so adding 0.5 rounds to the nearest pixel. With left 50,
        // right 251, top 100, bottom 301 and the point at x 150, the rise is 201 * 100 / 201 = 100
        // and y is 201.
        EXPECT_EQ(work_y(4), g.bottom - int32_t((g.bottom - g.top) * double(work_x(4) - g.left) / (g.right - g.left) + 0.5))
            << "percentage 0 is the straight rise";

        // The percentage's scroll codes: line 1, page 10, ends -100 and 100.
        struct ScrollCase { int start, code, position, want; };
        // Only the two thumb codes use the position. SB_ENDSCROLL is given 80 and must still leave
        // the 5 as it is. A page right from 95 would be 105 and stops at 100.
        const ScrollCase cases[] = {
            {0, SB_LINELEFT, 0, -1},     {0, SB_LINERIGHT, 0, 1},       {5, SB_PAGELEFT, 0, -5},
            {5, SB_PAGERIGHT, 0, 15},    {5, SB_THUMBTRACK, -55, -55},  {5, SB_THUMBPOSITION, 37, 37},
            {5, SB_LEFT, 0, -100},       {5, SB_RIGHT, 0, 100},         {95, SB_PAGERIGHT, 0, 100},
            {5, SB_ENDSCROLL, 80, 5},
        };
        for (const ScrollCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.start << " code " << c.code);
            // Setting the text makes the edit control send its change notice, from which the
            // dialog takes the percentage. The scroll then starts from that value.
            SetDlgItemTextA(dialog, CURVES_PERCENT_EDIT, std::to_string(c.start).c_str());
            scroll(dialog, CURVES_PERCENT_SCROLL, c.code, c.position);
            // The setting, the edit field and the scroll bar's thumb have to agree after each
            // step.
            EXPECT_EQ(adjustments.curve_percent[0], c.want);
            EXPECT_EQ(text_of(dialog, CURVES_PERCENT_EDIT), std::to_string(c.want));
            EXPECT_EQ(GetScrollPos(GetDlgItem(dialog, CURVES_PERCENT_SCROLL), SB_CTL), c.want);
        }
        // Typed: checked against -100..100 and clamped.
        SetDlgItemTextA(dialog, CURVES_PERCENT_EDIT, "150");
        EXPECT_EQ(adjustments.curve_percent[0], 100);
        // Taken here because TearDown accepts none. Emptying the list also means that a box for
        // the texts typed below would fail the test.
        std::vector<MessageBoxRecord> boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Illegal Number [-100, 100]");
        // A lone minus sign is what the field holds while a negative number is being typed, so it
        // counts as 0 and raises no box.
        SetDlgItemTextA(dialog, CURVES_PERCENT_EDIT, "-");
        EXPECT_EQ(adjustments.curve_percent[0], 0);
        SetDlgItemTextA(dialog, CURVES_PERCENT_EDIT, "60");
        // Kept for the drag attempt below, which must leave the point at this height.
        const int32_t raised = work_y(4);
        EXPECT_LT(raised, g.bottom - (g.bottom - g.top) / 2) << "a positive percentage lifts the curve";
        EXPECT_TRUE(same_tables(adjustments.tone_tables[family_colour], tables_now(family_colour)));

        // No dragging in this shape.
        mouse(dialog, WM_LBUTTONDOWN, work_x(4), work_y(4) - 1);
        // A drag by 30 pixels, starting right beside the middle point, would move it in a shape
        // that allows dragging.
        mouse(dialog, WM_MOUSEMOVE, work_x(4), work_y(4) + 30);
        mouse(dialog, WM_LBUTTONUP, 0, 0);
        EXPECT_EQ(work_y(4), raised);
        EXPECT_FALSE(save_screenshot(dialog, "curves_percentage").empty());
        click(dialog, IDOK);
    });
    // OK copies the working shape and percentage into the fields of the colour family, which is
    // the current one here.
    EXPECT_EQ(adjustments.curve_mode_colour, curve_percent_shape);
    EXPECT_EQ(adjustments.curve_percent_colour[0], 60);
}

TEST_F(Curves, OkCommitsTheColourCurvesInTheDialogsRectangle) {
    // Lives outside the body because the committed rectangle is compared after the dialog is gone.
    CurveRect g{};
    EXPECT_EQ(run([&](HWND dialog) {
                  g = graph_of(dialog);
                  // Just right of the centre the nearest point is the middle one, slot 4. The
                  // press alone moves it to the mouse's height, with no move message needed.
                  mouse(dialog, WM_LBUTTONDOWN, g.left + (g.right - g.left) / 2 + 2, g.top + 30);
                  // The release comes at 0,0, far from the point. It must end the drag without
                  // moving anything, as the check for g.top + 30 below confirms.
                  mouse(dialog, WM_LBUTTONUP, 0, 0);
                  click(dialog, IDOK);
              }),
              IDOK);
    const AdjustmentSettings& a = adjustments;
    EXPECT_EQ(row(a.curve_x[0], a.curve_y[0]), row(a.work_curve_x[0], a.work_curve_y[0]));
    EXPECT_EQ((std::vector<int32_t>{a.curve_rect_colour.left, a.curve_rect_colour.top, a.curve_rect_colour.right,
                                    a.curve_rect_colour.bottom}),
              (std::vector<int32_t>{g.left, g.top, g.right, g.bottom}));
    EXPECT_EQ((std::vector<int32_t>{a.curve_rect_gray.left, a.curve_rect_gray.right}),
              (std::vector<int32_t>{default_curve_rect.left, default_curve_rect.right}))
        << "the gray family's rectangle stays";
    EXPECT_EQ(a.curve_y[0][4], g.top + 30);
    EXPECT_TRUE(same_tables(a.tone_tables[family_colour], tables_now(family_colour)));
}

TEST_F(Curves, GrayOkLeavesTheColourCurvesAndTheCurveActsTwice) {
    // Mode 1 makes the dialog work on the gray family.
    scan_settings.scan_mode = 1;
    // A value other than 0 shows that the dialog switches the index for itself and puts it back on
    // closing.
    adjustments.curve_index = 2;
    const AdjustmentSettings before = adjustments;
    run([&](HWND dialog) {
        EXPECT_EQ(adjustments.curve_index, 0) << "the gray curve is curve 0";
        const CurveRect g = graph_of(dialog);
        mouse(dialog, WM_LBUTTONDOWN, g.left + (g.right - g.left) / 2 + 2, g.top + 30);
        mouse(dialog, WM_LBUTTONUP, 0, 0);
        click(dialog, IDOK);
    });
    const AdjustmentSettings& a = adjustments;
    // The gray curve is stored in slot 4, behind the four colour curves, but is edited as working
    // curve 0.
    EXPECT_EQ(row(a.curve_x[4], a.curve_y[4]), row(a.work_curve_x[0], a.work_curve_y[0]));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(row(a.curve_x[k], a.curve_y[k]), row(before.curve_x[k], before.curve_y[k])) << k;
    EXPECT_EQ(a.curve_index, 2) << "the colour family's index is back";
    const uint8_t* raw = curve_raw_tables[0];
    // The gray table holds the curve applied to its own result. If raw[17] were 40 and raw[40]
    // were 80, entry 17 would be 80. Steps of 17 reach both ends, 0 and 255.
    for (int v = 0; v < 256; v += 17) EXPECT_EQ(a.tone_tables[family_gray].table[0][v], raw[raw[v]]) << v;
}

// The body changes points, shape and percentage, so a value that is not restored shows up in one
// of the checks below.
TEST_F(Curves, CancelAndClosingRestoreWhatTheDialogStartedWith) {
    adjustments.curve_y[0][4] -= 40;
    adjustments.curve_mode_colour = curve_straight;
    adjustments.curve_percent_colour[0] = 25;
    adjustments.curve_mode = curve_straight;  // as the dialog finds it
    fit_curves_to_graph(family_colour);
    adjustments.tone_tables[family_colour] = tables_now(family_colour);
    // Taken after the fit and the table build, so it is the very state in which the dialog opens.
    const AdjustmentSettings before = adjustments;
    // WM_COMMAND stands for the Cancel button, WM_CLOSE for closing the window. The settings are
    // not reset between the rounds, so the second one also starts from what the first restored.
    for (UINT way : {UINT(WM_COMMAND), UINT(WM_CLOSE)}) {
        SCOPED_TRACE(way);
        EXPECT_EQ(run([&](HWND dialog) {
                      const CurveRect g = graph_of(dialog);
                      mouse(dialog, WM_LBUTTONDOWN, g.left + 30, g.top + 70);
                      mouse(dialog, WM_MOUSEMOVE, g.left + 35, g.top + 90);
                      mouse(dialog, WM_LBUTTONUP, 0, 0);
                      click(dialog, CURVES_PERCENTAGE);
                      SetDlgItemTextA(dialog, CURVES_PERCENT_EDIT, "-70");
                      if (way == WM_CLOSE)
                          SendMessageA(dialog, WM_CLOSE, 0, 0);
                      else
                          click(dialog, IDCANCEL);
                  }),
                  IDCANCEL);
        const AdjustmentSettings& a = adjustments;
        // Compares the full arrays, so the curves that were not edited are covered as well.
        EXPECT_EQ(std::memcmp(a.curve_x, before.curve_x, sizeof a.curve_x), 0);
        EXPECT_EQ(std::memcmp(a.curve_y, before.curve_y, sizeof a.curve_y), 0);
        EXPECT_EQ(row(a.work_curve_x[0], a.work_curve_y[0]), row(before.work_curve_x[0], before.work_curve_y[0]));
        EXPECT_EQ(a.curve_mode, curve_straight);
        EXPECT_EQ(a.curve_mode_colour, curve_straight);
        // The test sets 25 only in the colour family's field. Finding it in the working field
        // shows that the dialog copies it over from there.
        EXPECT_EQ(a.curve_percent[0], 25);
        EXPECT_EQ(a.curve_percent_colour[0], 25);
        EXPECT_EQ(a.curve_graph_rect.right, before.curve_graph_rect.right);
        EXPECT_TRUE(same_tables(a.tone_tables[family_colour], before.tone_tables[family_colour]));
    }
}

TEST_F(Curves, DefaultResetsBothFamiliesAndCancelRestoresOnlyTheCurrentOne) {
    adjustments.curve_y[0][4] -= 40;
    // Slot 4 of the first index is the gray curve, which is not on show in this test.
    adjustments.curve_y[4][4] += 30;
    adjustments.curve_mode_gray = curve_straight;
    const AdjustmentSettings before = adjustments;
    for (int button : {ADJUST_DEFAULT, CURVES_RESET}) {
        // Needed in the second round, since Cancel leaves the gray family in its reset state.
        adjustments = before;
        SCOPED_TRACE(button);
        run([&](HWND dialog) {
            const CurveRect g = graph_of(dialog);
            // Moves away from the smooth shape first, so that the button has a shape to reset and
            // percentage controls to hide.
            click(dialog, CURVES_PERCENTAGE);
            // Cleared so that the 1 expected below can only come from the button.
            adjust_frame.dirty = 0;
            click(dialog, button);
            EXPECT_EQ(adjustments.curve_mode, curve_smooth);
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, CURVES_PERCENT_EDIT)));
            EXPECT_EQ(adjustments.curve_mode_gray, curve_smooth);
            // The gray curve is reset at once and in the dialog's own graph rectangle, not in the
            // default one. With top 100 and bottom 301 its middle is again 201.
            EXPECT_EQ(adjustments.curve_y[4][4], g.bottom - ((g.bottom - g.top - 1) * 2) / 4) << "gray reset too";
            EXPECT_EQ(work_y(4), g.bottom - ((g.bottom - g.top - 1) * 2) / 4);
            EXPECT_EQ(adjust_frame.dirty, 1);
            click(dialog, IDCANCEL);
        });
        const AdjustmentSettings& a = adjustments;
        EXPECT_EQ(row(a.curve_x[0], a.curve_y[0]), row(before.curve_x[0], before.curve_y[0]));
        EXPECT_NE(a.curve_y[4][4], before.curve_y[4][4]) << "the other family keeps the reset";
    }
}

TEST_F(Curves, NothingIsLeftAfterClosing) {
    write_preview(425, 700);
    const auto drag_and_close = [](int button) {
        // Captures by value, because the returned function runs after drag_and_close has returned
        // and its parameter is gone.
        return [=](HWND dialog) {
            const CurveRect g = graph_of(dialog);
            mouse(dialog, WM_LBUTTONDOWN, g.left + 60, g.top + 50);
            mouse(dialog, WM_MOUSEMOVE, g.left + 64, g.top + 60);
            mouse(dialog, WM_LBUTTONUP, 0, 0);
            click(dialog, CURVES_STRAIGHT);
            // Lets timer messages run between the change and the closing, so a timer still running
            // afterwards would be noticed.
            pump(600);
            click(dialog, button);
        };
    };
    // A first run before the baseline takes in whatever is set up once and then kept, so that only
    // growth from one run to the next counts.
    run(drag_and_close(IDOK));
    const Leftovers before = leftovers();
    EXPECT_EQ(run(drag_and_close(IDOK)), IDOK);
    EXPECT_EQ(run(drag_and_close(IDCANCEL)), IDCANCEL);
    EXPECT_EQ(thumbnail_pictures.after, nullptr);
    EXPECT_EQ(adjust_frame.timer_running, 0);
    RECT clip;
    GetClipCursor(&clip);
    // Windows reports the full screen when the cursor is not confined. A clip still set to the
    // graph would be much narrower.
    EXPECT_GE(clip.right - clip.left, GetSystemMetrics(SM_CXSCREEN)) << "the cursor is free again";
    expect_nothing_left(before, heap_slack);
}

// ---------------------------------------------------------------------------------------
// The outline's point procedures on a gray picture, in exclusive-or mode: white points
// invert, black points leave the pixel; a second pass puts the picture back.

TEST(OutlinePoints, PatternsFollowThePhaseAndASecondPassErases) {
    // The bitmap has to be made from the screen's context: a fresh memory context holds a
    // monochrome bitmap, and one compatible with it could not store the gray.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 4);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT all = {0, 0, 32, 4};
    HBRUSH gray = CreateSolidBrush(RGB(128, 128, 128));
    FillRect(dc, &all, gray);
    // Exclusive-or with white turns 128 into 127, and with black leaves 128, so the two kinds of
    // point can be told apart on gray.
    SetROP2(dc, R2_XORPEN);

    // The expected pattern is read from the top bit, a set bit being a black point. 0x0F is four
    // white points and then four black ones. A phase of 3 turns it right by three bits to 0xE1, so
    // points 0, 1, 2 and 7 are black.
    struct PatternCase { LINEDDAPROC procedure; uint8_t phase, pattern; };
    const PatternCase cases[] = {{LineProc, 0, 0x0F}, {LineProc, 3, 0xE1}, {LineFunc, 1, 0xBB}, {LineFunc, 6, 0xDD}};
    for (int row = 0; row < 4; ++row) {
        const PatternCase& c = cases[row];
        // Restarts the pen at the phase and the top bit. It is set again before the second pass,
        // since only a pass with the same pattern from the same start erases the first.
        outline_pen = OutlinePen{c.phase, 0x80};
        // LineDDA calls the procedure for x from 0 to 19 and leaves out the end point. The device
        // context travels in the LPARAM. Twenty points are two and a half patterns, so its wrap is
        // tested as well.
        LineDDA(0, row, 20, row, c.procedure, reinterpret_cast<LPARAM>(dc));
        for (int x = 0; x < 20; ++x) {
            // At x 9 the bit is 0x80 >> 1 = 0x40, the same as at x 1.
            const bool black = (c.pattern & (0x80 >> (x % 8))) != 0;
            EXPECT_EQ(GetPixel(dc, x, row), black ? RGB(128, 128, 128) : RGB(127, 127, 127)) << row << " " << x;
        }
        EXPECT_EQ(GetPixel(dc, 20, row), RGB(128, 128, 128)) << "the run leaves its end point out";
        outline_pen = OutlinePen{c.phase, 0x80};
        LineDDA(0, row, 20, row, c.procedure, reinterpret_cast<LPARAM>(dc));
        for (int x = 0; x < 20; ++x) EXPECT_EQ(GetPixel(dc, x, row), RGB(128, 128, 128)) << "erased " << x;
    }
    // The bitmap must be selected out of the context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(gray);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

}  // namespace
