// The scan area drawn with the mouse in the preview window, white box: messages as the
// system delivers them (moves, presses with MK_LBUTTON, releases) go to the window, and the
// selection and the scan area of the scan settings are read back. Expectations come from
// the box as the window shows it and from the bed (850 x 1400 hundredths of an inch).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/wine/bench/preview_window.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "ui/number_fields.h"
#include "ui/preview.h"
#include "ui/scan_area.h"

namespace {

constexpr int bed_width = 850, bed_length = 1400;

// Holds copies of the numbers in hundredths of an inch, so an area taken before a gesture can be
// compared with the settings after it.
struct Area {
    int32_t left, top, width, length;
};

Area area_now() {
    const ScanSettings& s = scan_settings;
    return {s.area_left, s.area_top, s.area_width, s.area_length};
}

void expect_same(const Area& a, const Area& b) {
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.length, b.length);
}

// Compares side by side, so that a failure names the edge that is off.
void expect_selection(const RECT& expected) {
    const RECT& s = scan_area.selection;
    EXPECT_EQ(s.left, expected.left);
    EXPECT_EQ(s.top, expected.top);
    EXPECT_EQ(s.right, expected.right);
    EXPECT_EQ(s.bottom, expected.bottom);
}

class ScanAreaMouse : public PreviewWindowTest {
protected:
    void SetUp() override {
        PreviewWindowTest::SetUp();
        // A fatal failure in the base class only returns from its own SetUp, so it has to be
        // checked here before a window is created on top of it.
        if (HasFatalFailure()) return;
        create_preview();
        if (HasFatalFailure()) return;
        b = box();
        w = b.right - b.left;
        h = b.bottom - b.top;
        // The cases press at fixed pixel offsets from the box's corners and divide by its size, so
        // a box that is too small stops the test here.
        ASSERT_GT(w, 60);
        ASSERT_GT(h, 100);
    }

    // A small selection in the box's bottom-right corner, out of the way of the presses
    // of a case.
    void park() {
        // Writes the window's state directly and leaves scan_settings alone: the area numbers stay
        // those of the last gesture until the next one.
        scan_area.selection = RECT{b.right - 8, b.bottom - 8, b.right - 2, b.bottom - 2};
        // The handles rectangle is the selection grown by 6 pixels on each side. Both must be set
        // together, or a press could still be judged by the old handles.
        scan_area.handles = RECT{b.right - 14, b.bottom - 14, b.right + 4, b.bottom + 4};
    }

    RECT b{};
    int w = 0, h = 0;
};

TEST_F(ScanAreaMouse, TheWindowTakesTheBoxAndPlacesTheStoredArea) {
    EXPECT_EQ(preview_geometry.box.left, b.left);
    EXPECT_EQ(preview_geometry.box.bottom, b.bottom);
    const RECT frame = control_rect(701);
    EXPECT_EQ(preview_geometry.frame.top, frame.top);
    // The stored area (Letter at the corner) comes back, to the pixel.
    const RECT& s = scan_area.selection;
    // The selection is kept one pixel inside the box, so the bed's corner 0, 0 is drawn at left +
    // 1, top + 1.
    EXPECT_EQ(s.left, b.left + 1);
    EXPECT_EQ(s.top, b.top + 1);
    EXPECT_NEAR(s.right, b.left + w - 1, 1);
    // 1100 of the bed's 1400 hundredths, scaled to the box's height; one pixel is allowed for
    // rounding.
    EXPECT_NEAR(s.bottom, b.top + h * 1100 / bed_length, 1);
    EXPECT_EQ(scan_settings.area_width, 850);
    // The length went through whole pixels, so it may differ by one pixel's worth. bed_length / h
    // is that worth rounded down, and the added 1 covers the lost fraction: a box 300 high has
    // 4.67 hundredths per pixel and allows 5.
    EXPECT_NEAR(scan_settings.area_length, 1100, bed_length / h + 1);
}

TEST_F(ScanAreaMouse, AClickReleasedWhereItPressedGivesTheSmallestArea) {
    struct ClickCase { int x, y; };
    const ClickCase cases[] = {{b.left + 10, b.top + 12}, {b.left + w / 2, b.top + h / 2}, {b.right - 30, b.bottom - 30}};
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // Moves the last selection away, so the press starts a new one and doesn't grab the old.
        park();
        hover(c.x, c.y);
        press(c.x, c.y);
        release(c.x, c.y);
        // The selection starts one pixel before the press and is bed / box pixels long, in whole
        // numbers. In a box 170 wide, 850 / 170 is 5, so a click at x = 100 selects from 99 to
        // 104.
        expect_selection({c.x - 1, c.y - 1, c.x - 1 + bed_width / w, c.y - 1 + bed_length / h});
        EXPECT_FALSE(scan_area.dragging);
        EXPECT_EQ(scan_area.operation, operation_none);
        EXPECT_TRUE(preview_timer_running()) << "the release starts the timer again";
        // About six pixels across and down, of a bed 8.5 by 14 inches.
        EXPECT_GT(scan_settings.area_width, 0);
        // An upper limit of one inch each way is loose on purpose, as the exact size depends on
        // how large the box is on the screen.
        EXPECT_LT(scan_settings.area_width, 100);
        EXPECT_LT(scan_settings.area_length, 100);
    }
}

TEST_F(ScanAreaMouse, ADragGivesTheSameAreaWhicheverCornerItStartsFrom) {
    // The points are offsets from the box's top-left corner. narrow marks the drag whose width is
    // not compared with the distance drawn.
    struct DragCase { int x0, y0, x1, y1; bool narrow; };
    // The last drag is one pixel wide. It still has to give the same result from both ends and the
    // right length.
    const DragCase cases[] = {{20, 30, 70, 120, false}, {5, 5, w - 20, h - 20, false}, {33, 50, 34, 140, true}};
    for (const DragCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0) + " " + std::to_string(c.x1) + "," +
                     std::to_string(c.y1));
        park();
        drag(b.left + c.x0, b.top + c.y0, b.left + c.x1, b.top + c.y1);
        const Area forward = area_now();
        const RECT forward_selection = scan_area.selection;
        // Without this the second press would land on the corner of the first selection and resize
        // it.
        park();
        drag(b.left + c.x1, b.top + c.y1, b.left + c.x0, b.top + c.y0);
        // Compared exactly, without a tolerance: both directions end in the same pixels and so
        // must give the same hundredths.
        expect_same(area_now(), forward);
        expect_selection(forward_selection);
        EXPECT_LE(scan_area.selection.left, scan_area.selection.right) << "normalised at the release";
        EXPECT_LE(scan_area.selection.top, scan_area.selection.bottom);
        // The area spans the drawn pixels, each worth bed / box hundredths.
        if (!c.narrow) {
            // The selection reaches one pixel beyond the drag at each end, hence the + 2. From 20
            // to 70 that is 52 pixels, and in a box 170 wide 52 * 850 / 170 = 260 hundredths.
            EXPECT_NEAR(forward.width, (c.x1 - c.x0 + 2) * bed_width / w, bed_width / w + 1);
        }
        EXPECT_NEAR(forward.length, (c.y1 - c.y0 + 2) * bed_length / h, bed_length / h + 1);
    }
}

TEST_F(ScanAreaMouse, AMoveAgainstTheRightEdgeNarrowsAndMovingBackRestores) {
    park();
    drag(b.left + 20, b.top + 20, b.left + 60, b.top + 80);
    const RECT start = scan_area.selection;
    const int width = start.right - start.left;
    // Five pixels in from the corner is inside the selection, so the press moves it and does not
    // resize.
    const int x = start.left + 5, y = start.top + 5;
    hover(x, y);
    EXPECT_EQ(scan_area.cursor_state, cursor_inside);
    press(x, y);
    EXPECT_EQ(scan_area.operation, operation_move);
    drag_to(b.right + 40, y);  // far beyond the box's edge
    // The right side stops one pixel inside the box while the left side goes on following the
    // mouse, which is what makes the selection narrower.
    EXPECT_EQ(scan_area.selection.right, b.right - 1);
    EXPECT_LT(scan_area.selection.right - scan_area.selection.left, width);
    drag_to(x + 10, y + 7);
    // The position is counted from the press and the selection as it was then, not from the
    // previous move. The mouse is 10 right and 7 down of the press, so the corner is too, whatever
    // happened at the edge in between.
    EXPECT_EQ(scan_area.selection.left, start.left + 10);
    EXPECT_EQ(scan_area.selection.top, start.top + 7);
    EXPECT_EQ(scan_area.selection.right - scan_area.selection.left, width) << "restored while the button is held";
    release(x + 10, y + 7);
    EXPECT_EQ(scan_area.selection.right - scan_area.selection.left, width);
}

TEST_F(ScanAreaMouse, AnEdgeOrACornerResizesOnlyItsSides) {
    park();
    drag(b.left + 30, b.top + 40, b.left + 80, b.top + 120);
    const RECT start = scan_area.selection;
    const int mid_x = (start.left + start.right) / 2, mid_y = (start.top + start.bottom) / 2;
    // grab is where the button goes down and by is the movement from there, in pixels. expected is
    // the selection after the release.
    struct ResizeCase {
        const char* name;
        POINT grab;
        int state;
        POINT by;
        RECT expected;
    };
    // A dragged side goes to the pointer itself and does not keep the distance at which it was
    // grabbed: the left edge taken at -2 and moved by -10 ends at -12. For an edge the movement
    // along it is ignored, so the 30 down changes nothing; a corner uses both parts, -1 + 6 = 5
    // for the top and 1 - 5 = -4 for the right.
    const ResizeCase cases[] = {
        {"right edge", {start.right + 2, mid_y}, cursor_left_right, {15, 9},
         {start.left, start.top, start.right + 2 + 15, start.bottom}},
        {"left edge", {start.left - 2, mid_y}, cursor_left_right, {-10, 30},
         {start.left - 12, start.top, start.right, start.bottom}},
        {"top edge", {mid_x, start.top - 3}, cursor_top_bottom, {20, -8},
         {start.left, start.top - 11, start.right, start.bottom}},
        {"bottom-right corner", {start.right + 1, start.bottom + 1}, cursor_nwse, {7, 11},
         {start.left, start.top, start.right + 8, start.bottom + 12}},
        {"top-right corner", {start.right + 1, start.top - 1}, cursor_nesw, {-5, 6},
         {start.left, start.top + 5, start.right - 4, start.bottom}},
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts again from the same selection, because the previous release changed
        // it.
        scan_area.selection = start;
        // The handles lie 6 pixels outside, as park sets them, so the grabs 1 to 3 pixels off an
        // edge fall in the band that resizes.
        scan_area.handles = RECT{start.left - 6, start.top - 6, start.right + 6, start.bottom + 6};
        hover(c.grab.x, c.grab.y);
        EXPECT_EQ(scan_area.cursor_state, c.state);
        press(c.grab.x, c.grab.y);
        EXPECT_EQ(scan_area.operation, operation_resize);
        drag_to(c.grab.x + c.by.x, c.grab.y + c.by.y);
        release(c.grab.x + c.by.x, c.grab.y + c.by.y);
        expect_selection(c.expected);
    }
}

TEST_F(ScanAreaMouse, TheHoverNamesWhatAPressWouldDo) {
    park();
    drag(b.left + 30, b.top + 40, b.left + 90, b.top + 130);
    const RECT s = scan_area.selection;
    const HCURSOR cross = module_values.area_cursors[0], hand = module_values.area_cursors[1];
    // System cursors are shared, so loading one again returns the same handle and comparing
    // handles is enough.
    const auto system = [](LPCSTR id) { return LoadCursorA(nullptr, id); };
    // If these were null, the comparisons with GetCursor below would no longer tell the right
    // cursor from none.
    ASSERT_TRUE(cross && hand) << "the cursors 610 and 611 were loaded at start-up";
    struct HoverCase {
        const char* name;
        POINT at;
        int state;
        HCURSOR cursor;
    };
    // The edge and corner points lie 3 or 4 pixels outside the selection, within the 6-pixel band
    // of the handles. Opposite corners share a cursor, as do opposite edges.
    const HoverCase cases[] = {
        {"inside", {s.left + 20, s.top + 20}, cursor_inside, hand},
        {"left edge", {s.left - 4, (s.top + s.bottom) / 2}, cursor_left_right, system(IDC_SIZEWE)},
        {"bottom edge", {(s.left + s.right) / 2, s.bottom + 3}, cursor_top_bottom, system(IDC_SIZENS)},
        {"top-left corner", {s.left - 3, s.top - 3}, cursor_nwse, system(IDC_SIZENWSE)},
        {"bottom-right corner", {s.right + 3, s.bottom + 3}, cursor_nwse, system(IDC_SIZENWSE)},
        {"bottom-left corner", {s.left - 3, s.bottom + 3}, cursor_nesw, system(IDC_SIZENESW)},
        {"top-right corner", {s.right + 3, s.top - 3}, cursor_nesw, system(IDC_SIZENESW)},
        {"elsewhere in the box", {b.right - 5, b.bottom - 5}, cursor_in_box, cross},
        {"outside the box", {b.left - 10, b.top - 10}, cursor_outside, module_values.arrow_cursor},
    };
    for (const HoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        hover(c.at.x, c.at.y);
        EXPECT_EQ(scan_area.cursor_state, c.state);
        EXPECT_EQ(GetCursor(), c.cursor);
    }
    // A corner dragged past the opposite one turns the cursor the other way; the release
    // puts the edges in order again.
    hover(s.right + 2, s.bottom + 2);
    // Grabs the bottom-right corner, so the top-left corner at s.left, s.top stays fixed through
    // the moves that follow.
    press(s.right + 2, s.bottom + 2);
    // Past the fixed corner to the left but still below it: the pointer is now at a bottom-left
    // corner, so the diagonal flips.
    drag_to(s.left - 20, s.top + 10);
    EXPECT_EQ(GetCursor(), system(IDC_SIZENESW));
    // Now above the fixed corner as well. Both directions are reversed, the pointer is at a
    // top-left corner and the first diagonal returns.
    drag_to(s.left - 20, s.top - 20);
    EXPECT_EQ(GetCursor(), system(IDC_SIZENWSE));
    release(s.left - 20, s.top - 20);
    // The old top-left corner has become the bottom-right one, and the pointer's position the new
    // top-left.
    expect_selection({s.left - 20, s.top - 20, s.left, s.top});
    // A main form's pointer always has the arrow.
    hover(s.left + 20, s.top + 20);
    // Resets the state directly, without a mouse message to the preview.
    set_arrow_cursor_state();
    EXPECT_EQ(scan_area.cursor_state, cursor_outside);
}

TEST_F(ScanAreaMouse, ADoubleClickSelectsTheWholeBed) {
    park();
    drag(b.left + 30, b.top + 40, b.left + 50, b.top + 60);
    double_click(b.left + w / 2, b.bottom - 20);
    // Exact, where drawn areas allow a pixel's worth: the full box stands for the full bed and
    // doesn't pass through rounding.
    expect_same(area_now(), {0, 0, bed_width, bed_length});
    expect_selection({b.left + 1, b.top + 1, b.right - 1, b.bottom - 1});
    // Outside the box a double click does nothing.
    park();
    drag(b.left + 30, b.top + 40, b.left + 50, b.top + 60);
    const Area drawn = area_now();
    // Five pixels outside the box's corner, with the area remembered from the drag just before.
    mouse(WM_LBUTTONDBLCLK, b.left - 5, b.top - 5, MK_LBUTTON);
    expect_same(area_now(), drawn);
}

TEST_F(ScanAreaMouse, StandardSizesSitAtTheCornerAndTheMouseLeavesThemAlone) {
    struct PaperCase {
        int index;
        int32_t width, length;
    };
    const PaperCase cases[] = {{0, 827, 1170}, {4, 850, 1400}, {5, 850, 1100}, {6, 550, 850}, {7, 776, 1075}};
    for (const PaperCase& c : cases) {
        SCOPED_TRACE(c.index);
        // The list's index is stored first and then applied, and the mouse tests below run with
        // that index in force.
        scan_settings.paper_index = c.index;
        select_paper_size(c.index);
        EXPECT_EQ(scan_settings.area_left, 0);
        EXPECT_EQ(scan_settings.area_top, 0);
        // Whole pixels of the box: within a pixel's worth, and never beyond the bed.
        EXPECT_NEAR(scan_settings.area_width, c.width, bed_width / w + 1);
        // The sheet is placed in whole pixels and read back from them. At 170 pixels for 850
        // hundredths a width of 827 falls between two pixels, so up to one pixel's worth of
        // difference is accepted.
        EXPECT_NEAR(scan_settings.area_length, c.length, bed_length / h + 1);
        EXPECT_LE(scan_settings.area_width, bed_width);
        EXPECT_LE(scan_settings.area_length, bed_length);
        // A sheet as wide as the bed fills the box, so here the pixel tolerance above is not good
        // enough.
        if (c.width == bed_width) {
            EXPECT_EQ(scan_settings.area_width, 850) << "the bed's full width exactly";
        }
        if (c.length == bed_length) {
            EXPECT_EQ(scan_settings.area_length, 1400);
        }
        EXPECT_TRUE(preview_timer_running());

        const Area placed = area_now();
        const RECT selection = scan_area.selection;
        // A drag, a double click and a move each get their chance to change the area; with a
        // standard size in force none of them may.
        drag(b.left + 10, b.top + 10, b.left + 40, b.top + 50);
        double_click(b.left + 20, b.top + 20);
        hover(b.right - 3, b.bottom - 3);
        expect_same(area_now(), placed);
        expect_selection(selection);
        EXPECT_FALSE(scan_area.dragging);
    }
    // Custom keeps the last size and makes it editable.
    scan_settings.paper_index = 8;
    // Taken before Custom is applied, so it is still the last sheet of the loop, 776 by 1075.
    const Area kept = area_now();
    select_paper_size(8);
    expect_same(area_now(), kept);
    // Starts 15 pixels above the box's bottom, below that sheet, which covers about 77 per cent of
    // the height. The press therefore begins a new selection and does not move the old one.
    drag(b.left + 10, b.bottom - 15, b.left + 40, b.bottom - 40);
    EXPECT_LT(scan_settings.area_width, kept.width);
}

// The Width and Height fields in the chosen unit, the rulers in inches and centimetres only.
TEST_F(ScanAreaMouse, TheUnitListChangesTheFieldsAndTheRulers) {
    // Joins the parts with the separator the fields use, so the expected texts hold on systems
    // that write a comma.
    const auto decimal = [](const char* whole, const char* fraction) {
        return std::string(whole) + decimal_separator() + fraction;
    };
    const auto ruler_ink = [&] {
        // Black pixels in the band left of the box, inside the frame.
        const ClientPixels shot = capture_client(preview);
        // The band is taken 2 pixels in from the frame and stops short of the box, so that their
        // border lines are not counted as ruler marks.
        const RECT frame = control_rect(701);
        int black = 0;
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = frame.left + 2; x < b.left - 1; ++x) black += shot.at(x, y) == 0;
        return black;
    };
    // Selects the whole bed, 850 by 1400, which gives the fields known values in every unit.
    double_click(b.left + 20, b.top + 20);
    struct UnitCase {
        int unit;
        uint16_t resolution;
        std::string width, height;
        bool ruler;
    };
    // Units are 0 for inches, 1 for centimetres and 2 for pixels. The bed is 8.5 by 14 inches:
    // times 2.54 that is 21.59 by 35.56, times 300 it is 2550 by 4200, and times 150 it is 1275 by
    // 2100.
    const UnitCase cases[] = {
        {2, 300, "2550", "4200", false},
        {0, 300, decimal("8", "50"), decimal("14", "00"), true},
        {1, 300, decimal("21", "59"), decimal("35", "56"), true},
        {2, 150, "1275", "2100", false},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.unit);
        const bool new_resolution = scan_settings.resolution != c.resolution;
        scan_settings.resolution = c.resolution;
        choose_unit(c.unit);
        // Called only when the resolution changes; in the other cases choose_unit alone has to
        // bring the fields up to date.
        if (new_resolution) recompute_area();  // as the Resolution list does
        EXPECT_EQ(scan_settings.unit, c.unit);
        EXPECT_EQ(text(704), c.width);
        EXPECT_EQ(text(705), c.height);
        EXPECT_EQ(scan_settings.x_resolution, c.resolution);
        if (c.ruler) {
            // The limit just tells a drawn ruler from an empty band; the number of marks depends
            // on the box's size.
            EXPECT_GT(ruler_ink(), 50);
        }
        else EXPECT_EQ(ruler_ink(), 0);
    }
    // Pixels are rounded up: an area of an odd number of hundredths at 150 dpi is a
    // half pixel more than whole.
    int odd_widths = 0, odd_lengths = 0;
    // The unit is still pixels and the resolution 150 from the last case above. Sixteen drags of
    // growing size give a mix of odd and even hundredths.
    for (int dx = 8; dx < 24; ++dx) {
        park();
        drag(b.left + 10, b.top + h / 2, b.left + 10 + dx, b.top + h / 2 + dx);
        const int32_t width = scan_settings.area_width, length = scan_settings.area_length;
        odd_widths += width % 2;
        odd_lengths += length % 2;
        // Pixels are 1.5 times the hundredths, rounded up: 101 is 151.5 and gives (303 + 1) / 2 =
        // 152, while 100 gives 301 / 2 = 150 exactly.
        EXPECT_EQ(text(704), std::to_string((3 * width + 1) / 2)) << width;
        EXPECT_EQ(text(705), std::to_string((3 * length + 1) / 2)) << length;
    }
    // Even numbers come out the same with or without rounding, so the loop proves something only
    // if at least one width and one length were odd.
    EXPECT_GT(odd_widths, 0) << "no case that needs the rounding";
    EXPECT_GT(odd_lengths, 0);
}

}  // namespace
