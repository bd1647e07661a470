// The preview window, white box: its template, the picture of the prescan with the scan
// area's outline (read back from the screen), the Prescan button with its refusals, Clear,
// Help, and without a scanner. Screenshots for review go to the build's screens folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acquire/prescan.h"
#include "imaging/adjustments.h"
#include "tests/wine/bench/adjust_dialog_driver.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/dialog_template.h"
#include "tests/wine/bench/expected_image.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/preview_window.h"
#include "tests/wine/bench/host_loop.h"
#include "tests/wine/bench/host_transfer.h"
#include "tests/wine/bench/scanner_session.h"
#include "tests/wine/bench/screenshot.h"
#include "twain/scan_settings.h"
#include "twain/enum_templates.h"
#include "twain/state.h"
#include "ui/outline.h"
#include "ui/preview.h"
#include "ui/scan_area.h"
#include "ui/thumbnails.h"

namespace {

// Background of the captures: the pixel counts treat whatever differs from it as picture or
// outline.
constexpr COLORREF white = RGB(255, 255, 255);

// A file that cannot be opened gives an empty vector instead of an error, so a missing file shows
// up as a wrong size or content in the caller's check.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The visible top-level windows of this thread.
BOOL CALLBACK count_visible(HWND window, LPARAM counter) {
    if (IsWindowVisible(window)) ++*reinterpret_cast<int*>(counter);
    // TRUE keeps the enumeration going; FALSE would stop it at this window and leave the count
    // short.
    return TRUE;
}

// Counts windows of the calling thread only, so windows of other threads or programs do not
// disturb a comparison of two counts.
int visible_windows() {
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), count_visible, reinterpret_cast<LPARAM>(&count));
    return count;
}

// One control the template must hold, with its position and size in dialog units, not pixels.
struct ExpectedItem {
    const char* window_class;
    int id;
    const char* text;
    int x, y, cx, cy;
};

// Reads resource 700 out of the running executable without creating a window, so the numbers do
// not depend on font or screen resolution.
TEST(PreviewTemplate, HoldsTheBedTheSizeFieldsTheUnitsAndTheButtons) {
    const DialogTemplate dialog = read_dialog_template(GetModuleHandleA(nullptr), 700);
    ASSERT_TRUE(dialog.found);
    EXPECT_EQ(dialog.caption, "Preview");
    EXPECT_EQ(dialog.point_size, 8);
    EXPECT_EQ(dialog.font, "Helv");
    EXPECT_EQ(dialog.cx, 132);
    EXPECT_EQ(dialog.cy, 215);
    // Masked in the comparison below: these four styles must be present, and further style bits
    // are allowed.
    const DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
    EXPECT_EQ(dialog.style & style, style);
    const ExpectedItem items[] = {
        {"Static", 701, "", 2, 1, 127, 173},        {"Static", 702, "", 23, 19, 94, 139},
        {"Static", 704, "", 31, 188, 31, 8},        {"Static", 705, "", 99, 188, 25, 8},
        {"ComboBox", 707, "", 97, 175, 32, 43},     {"Button", 706, "&Clear", 6, 176, 53, 12},
        {"Button", 708, "&Prescan", 5, 197, 54, 14}, {"Button", 709, "&Help", 72, 197, 54, 14},
    };
    for (const ExpectedItem& e : items) {
        SCOPED_TRACE(e.id);
        // The inner loop skips items with another id, so a control missing from the template would
        // pass unnoticed without this flag.
        bool found = false;
        for (const TemplateItem& item : dialog.items) {
            if (item.id != e.id) continue;
            found = true;
            EXPECT_EQ(item.window_class, e.window_class);
            EXPECT_EQ(item.text, e.text);
            EXPECT_EQ(item.x, e.x);
            EXPECT_EQ(item.y, e.y);
            EXPECT_EQ(item.cx, e.cx);
            EXPECT_EQ(item.cy, e.cy);
        }
        EXPECT_TRUE(found);
    }
    // The labels are looked up by their text alone; neither their ids nor their positions are held
    // fixed here.
    for (const char* label : {"Width", "Height", ":"}) {
        bool found = false;
        for (const TemplateItem& item : dialog.items) found = found || item.text == label;
        EXPECT_TRUE(found) << label;
    }
    // The low bits of a static control hold one type number, not independent flags, so they are
    // masked out and compared as a whole.
    for (const TemplateItem& item : dialog.items) {
        if (item.id == 701) {
            EXPECT_EQ(item.style & SS_TYPEMASK, DWORD{SS_BLACKFRAME});
        }
        if (item.id == 702) {
            EXPECT_EQ(item.style & SS_TYPEMASK, DWORD{SS_WHITEFRAME});
        }
        if (item.id == 707) {
            // The combo box kinds are the numbers 1 to 3 in the two lowest bits. CBS_DROPDOWNLIST
            // is 3, so testing one bit would also accept one of the other kinds.
            EXPECT_EQ(item.style & 3, DWORD{CBS_DROPDOWNLIST});
        }
    }
}

// Adds to the window fixture the checks that read the box back from the screen. They compare real
// pixels, so the outline's state and the timer matter to each of them.
class Preview : public PreviewWindowTest {
protected:
    Preview() { window_position = POINT{1040, 420}; }

    void TearDown() override {
        // Taking the records also empties them, so boxes a test left unread do not count against
        // the next one.
        take_message_boxes();
        PreviewWindowTest::TearDown();
    }

    // The box's interior, the one-pixel frames left out.
    int non_white_in_box(const ClientPixels& shot) const {
        const RECT b = box();
        int count = 0;
        for (int y = b.top + 2; y < b.bottom - 2; ++y)
            for (int x = b.left + 2; x < b.right - 2; ++x) count += shot.at(x, y) != white;
        return count;
    }

    // Each call captures anew, so it can be polled. The threshold has to lie above what the
    // outline alone leaves, because the Clear test waits for this to turn false.
    bool box_shows_picture() const { return non_white_in_box(capture_client(preview)) > 1000; }

    // What the box shows, the outline taken off, is the preview file's picture through the
    // current family's tables, at (2, 2) of the box.
    void expect_box_shows_the_preview_file() {
        // The outline is drawn by inverting, so one call takes it off and the next puts it back.
        // It must be on at entry, and the timer must not step it in between. The timer stays
        // stopped on return.
        stop_preview_timer();
        draw_area_outline(preview);
        const ClientPixels shot = capture_client(preview);
        draw_area_outline(preview);
        const RECT b = box();
        PictureSize size;
        // The picture is loaded again at the box's size, so the comparison covers the scaling as
        // well as the colours. A failed load ends only this helper, not the calling test.
        ASSERT_EQ(load_thumbnail(RECT{0, 0, b.right - b.left, b.bottom - b.top}, &size, 0), 1);
        // Copied into a vector first, because the thumbnails are released on the next line.
        const std::vector<uint8_t> picture = block_bytes(thumbnail_pictures.before);
        free_thumbnails();
        const ToneTableSet& tables = adjustments.tone_tables[0];
        // Bitmap rows are padded to a multiple of four bytes: 125 pixels take 375 bytes, and (375
        // + 3) / 4 * 4 gives 376.
        const size_t stride = (size_t(size.width) * 3 + 3) / 4 * 4;
        int wrong = 0;
        for (int y = 0; y < size.height; ++y) {
            // The pixels follow a 40-byte header and the rows run from the bottom up, so screen
            // row 0 is the last one in memory: with 10 rows, y = 0 reads row 9.
            const uint8_t* row = &picture[40 + stride * (size.height - 1 - y)];
            for (int x = 0; x < size.width; ++x) {
                // Each pixel is stored blue, green, red. Byte 2 therefore goes through table 0 for
                // red and byte 0 through table 2 for blue.
                const COLORREF expected = RGB(tables.table[0][row[3 * x + 2]], tables.table[1][row[3 * x + 1]],
                                              tables.table[2][row[3 * x]]);
                const COLORREF got = shot.at(b.left + 2 + x, b.top + 2 + y);
                // Mismatches are added up and reported once, since a check for each pixel could
                // flood the log with thousands of failures.
                wrong += got != expected;
            }
        }
        EXPECT_EQ(wrong, 0) << "of " << size.width << " x " << size.height;
    }

    // Painting happens in the message loop, so the messages must be pumped while waiting. A
    // timeout fails the test but returns only from this helper.
    void wait_for_picture() { ASSERT_TRUE(pump_until([&] { return box_shows_picture(); })); }
};

TEST_F(Preview, TheOutlineComesOffWithoutATrace) {
    write_preview(425, 700);
    create_preview();
    wait_for_picture();
    stop_preview_timer();
    scan_settings.paper_index = 8;
    select_paper_size(0);
    // Stopped again after the size change, so that no timer step falls between the captures that
    // follow.
    stop_preview_timer();
    ASSERT_TRUE(pump_until([&] { return true; }, 300));
    // From here on the test keeps count of the draws: an odd number since this one means the
    // outline is on, an even number means it is off.
    draw_area_outline(preview);  // off
    const ClientPixels beneath = capture_client(preview);

    // On the selection's edges only, about half of its points inverted.
    const auto on_outline = [](const RECT& s, int x, int y) {
        // The right and bottom edges of a RECT lie outside it, so the last drawn column is right -
        // 1: a selection from 10 to 20 has its edges at 10 and 19.
        const bool across = x >= s.left && x < s.right && (y == s.top || y == s.bottom - 1);
        const bool down = y >= s.top && y < s.bottom && (x == s.left || x == s.right - 1);
        return across || down;
    };
    // Inside the bed's frame: the Width and Height fields below it change with the area.
    const RECT frame = control_rect(701);
    // Counts the pixels in the frame that differ from the bare picture. The out parameter is reset
    // in each call and tells how many of them lie away from the edges of s.
    const auto changed = [&](const ClientPixels& now, const RECT& s, int* off_outline) {
        int count = 0;
        *off_outline = 0;
        for (int y = frame.top; y < frame.bottom; ++y)
            for (int x = frame.left; x < frame.right; ++x) {
                if (now.at(x, y) == beneath.at(x, y)) continue;
                ++count;
                if (!on_outline(s, x, y)) ++*off_outline;
            }
        return count;
    };
    const RECT s = scan_area.selection;
    // With about half of the points inverted, a quarter of the perimeter is a lower bound with
    // room to spare: a 100 by 200 selection has perimeter 600, about 300 changed points, and must
    // show more than 150.
    const int perimeter = 2 * (s.right - s.left) + 2 * (s.bottom - s.top);
    draw_area_outline(preview);
    int off = 0;
    EXPECT_GT(changed(capture_client(preview), s, &off), perimeter / 4);
    EXPECT_EQ(off, 0);
    for (int step = 0; step < 5; ++step) {
        // A step must remove the old pattern and draw the next. Points left behind on the edges
        // themselves are not seen in this loop, but they make the exact zero after it fail.
        step_outline(preview, scan_area.selection);
        EXPECT_GT(changed(capture_client(preview), s, &off), perimeter / 4) << step;
        EXPECT_EQ(off, 0) << step;
    }
    draw_area_outline(preview);
    EXPECT_EQ(changed(capture_client(preview), s, &off), 0) << "phase " << int(outline_pen.phase);

    // Drawn, moved, resized and double-clicked with the mouse: every outline the mouse drew
    // comes off again.
    draw_area_outline(preview);
    scan_settings.paper_index = 8;
    const RECT b = box();
    drag(b.left + 20, b.top + 20, b.left + 50, b.top + 60);  // a move of the A4 area
    drag(b.right - 10, b.bottom - 10, b.right - 60, b.bottom - 40);  // a new area
    drag(b.right - 30, b.bottom - 20, b.right - 35, b.bottom - 15);  // moved
    double_click(b.left + 30, b.bottom - 20);
    stop_preview_timer();
    draw_area_outline(preview);
    // The selection has moved away from s by now, so only the total is checked and the count off
    // the outline is not read.
    EXPECT_EQ(changed(capture_client(preview), s, &off), 0);
}

TEST_F(Preview, PrescanFillsTheBoxWithTheBed) {
    create_preview();
    // Without a preview file the box is white but for the outline; this makes sure the picture
    // found later comes from the prescan.
    EXPECT_LT(non_white_in_box(capture_client(preview)), 2000) << "only the outline before the prescan";
    command(708);
    EXPECT_TRUE(take_message_boxes().empty());
    EXPECT_TRUE(IsWindowVisible(preview));
    EXPECT_TRUE(preview_timer_running());
    // Three bytes for each of 425 x 700 pixels and seven more: 892500 + 7 = 892507. The bed is 850
    // x 1400 hundredths of an inch, so this is 50 dpi.
    EXPECT_EQ(file_bytes(preview_path()).size(), 7u + 425 * 700 * 3);
    wait_for_picture();
    expect_box_shows_the_preview_file();

    // For review: an area drawn on the prescan, in inches and in centimetres.
    const RECT b = box();
    stop_preview_timer();
    draw_area_outline(preview);  // off, and the selection put out of the way
    // The outline has to come off before the selection changes, as the second draw must invert the
    // same points as the first. This small corner area, with handles 6 pixels out on each side, is
    // far from where the drag starts, so the drag draws a new area.
    scan_area.selection = RECT{b.right - 8, b.bottom - 8, b.right - 2, b.bottom - 2};
    scan_area.handles = RECT{b.right - 14, b.bottom - 14, b.right + 4, b.bottom + 4};
    draw_area_outline(preview);
    drag(b.left + 25, b.top + 30, b.left + 90, b.top + 150);
    choose_unit(0);
    EXPECT_FALSE(save_screenshot(preview, "preview_prescan_inch").empty());
    choose_unit(1);
    EXPECT_FALSE(save_screenshot(preview, "preview_prescan_cm").empty());
}

TEST_F(Preview, PrescanRefusalsShowTheirMessageAndKeepTheOldPreview) {
    // A size unlike the prescan's 425 x 700, so a refused prescan that still wrote its file could
    // not go unnoticed.
    write_preview(60, 90);
    const std::vector<uint8_t> old = file_bytes(preview_path());
    create_preview();
    wait_for_picture();
    // The scanner's condition as the text handed to control, and the exact message box text it
    // must lead to.
    struct RefusalCase {
        const char* scanner;
        const char* message;
    };
    const RefusalCase cases[] = {
        {"adf=1", "Prescan is not supported ADF scanning"},
        {"status=3", "Scanner Busy"},
        {"status=1", "Document JAM on machine"},
        {"ext_jam=1", "Document JAM on machine"},
        {"status=2", "Machine Error"},
        {"no_answer=ext_status", "Machine Error"},
        {"no_answer=status", "Scanner Not Ready"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.scanner);
        control(c.scanner);
        command(708);
        const std::vector<MessageBoxRecord> boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].caption, module_values.app_name);
        // Compared inside EXPECT_TRUE so that a failure prints the sentence and not the bytes of
        // two files.
        EXPECT_TRUE(file_bytes(preview_path()) == old) << "the old preview stays";
        EXPECT_TRUE(IsWindowVisible(preview));
        // The picture check below stops the timer, so from the second case on this shows that the
        // refused command started it again.
        EXPECT_TRUE(preview_timer_running());
        expect_box_shows_the_preview_file();
    }
    // Lifts the last simulated fault, so the scanner is not left silent.
    control("");
}

TEST_F(Preview, ClearRemovesThePictureAndKeepsTheArea) {
    write_preview(425, 700);
    create_preview();
    wait_for_picture();
    const RECT selection = scan_area.selection;
    command(706);
    EXPECT_EQ(GetFileAttributesA(preview_path().c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(IsWindowVisible(preview));
    // The box is repainted through the message loop after the command returns, hence the polling.
    ASSERT_TRUE(pump_until([&] { return !box_shows_picture(); }));
    EXPECT_EQ(scan_area.selection.right, selection.right);
    // Cleared again without a file: nothing changes.
    command(706);
    EXPECT_TRUE(IsWindowVisible(preview));
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST_F(Preview, HelpWithoutItsFileLeavesNothingBehind) {
    create_preview();
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    // The test holds only where the help file is absent; otherwise the button could open a real
    // help window.
    ASSERT_EQ(GetFileAttributesA((std::string(windows) + "\\TWAIN_32\\QUILVA\\QUILVA.CHM").c_str()),
              INVALID_FILE_ATTRIBUTES);
    const int before = visible_windows();
    command(709);
    // The condition is never true, so this pumps for the full half second and gives a late window
    // time to appear. The result is ignored on purpose.
    pump_until([] { return false; }, 500);
    EXPECT_EQ(visible_windows(), before);
    EXPECT_TRUE(take_message_boxes().empty());
    EXPECT_TRUE(IsWindow(preview));
}

TEST_F(Preview, WithoutAScannerOnlyClearWorks) {
    // A picture file exists, so an empty box later means that the window does not show it, not
    // that there was nothing to show.
    write_preview(425, 700);
    // Set before the window is created, so that the window already finds a resolution of zero when
    // it sets up its controls.
    scan_settings.optical_resolution = 0;
    create_preview(false);
    for (int id : {707, 708, 709}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(preview, id))) << id;
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(preview, 706)));
    pump_until([] { return false; }, 500);
    // Neither the picture nor the outline: the box is one colour.
    const ClientPixels shot = capture_client(preview);
    const RECT b = box();
    // Compared with the first interior pixel and not with white, so the test does not depend on
    // which colour the idle box has.
    int other = 0;
    for (int y = b.top + 2; y < b.bottom - 2; ++y)
        for (int x = b.left + 2; x < b.right - 2; ++x) other += shot.at(x, y) != shot.at(b.left + 2, b.top + 2);
    EXPECT_EQ(other, 0);
    // The mouse leaves the area alone.
    scan_settings.paper_index = 8;
    // Index 8 is also what the outline test sets before it drags areas, so an unmoved selection
    // here is not owed to a different paper index.
    const RECT selection = scan_area.selection;
    drag(b.left + 10, b.top + 10, b.left + 50, b.top + 60);
    double_click(b.left + 20, b.top + 20);
    EXPECT_EQ(scan_area.selection.left, selection.left);
    EXPECT_EQ(scan_area.selection.bottom, selection.bottom);
    command(706);
    EXPECT_EQ(GetFileAttributesA(preview_path().c_str()), INVALID_FILE_ATTRIBUTES);
}

// ---------------------------------------------------------------------------------------
// The user's road, black box: the real QLX7K1.ds through the stand-in Source Manager.
// Prescan, Custom, an area drawn with the mouse, Scan: the host's image is that area of the
// chart at the chosen resolution, by every transfer.

BOOL CALLBACK collect_dialog(HWND window, LPARAM found) {
    // #32770 is the window class of standard dialogs. A longer class name is cut to 15 characters,
    // which cannot make it equal to this one.
    char class_name[16] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    if (std::string(class_name) == "#32770" && IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    return TRUE;
}

// Recognises a dialog by two controls it holds, not by its caption. It returns null when no
// visible dialog of this thread has both.
HWND shown_dialog_with(int first, int second) {
    std::vector<HWND> dialogs;
    EnumThreadWindows(GetCurrentThreadId(), collect_dialog, reinterpret_cast<LPARAM>(&dialogs));
    for (HWND dialog : dialogs)
        if (GetDlgItem(dialog, first) && GetDlgItem(dialog, second)) return dialog;
    return nullptr;
}

// SendMessage returns only after the dialog has handled the command, so callers can check its
// effects on the next line.
void send_command(HWND dialog, int id, int notification = BN_CLICKED) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, notification), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void choose(HWND dialog, int list, int position) {
    // Setting the selection from code does not send CBN_SELCHANGE, so the notification a user's
    // choice would cause is sent by hand.
    SendDlgItemMessageA(dialog, list, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    send_command(dialog, list, CBN_SELCHANGE);
}

// Two decimals in the user's separator, as the Width and Height fields show them.
int32_t hundredths_of(const std::string& text) {
    // The separator is read as one character of whatever kind, so both 3.05 and 3,05 give 3 * 100
    // + 5 = 305. Text of another form fails the check, and the parts not read stay zero.
    int whole = 0, fraction = 0;
    char separator = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d%c%d", &whole, &separator, &fraction), 3) << text;
    return whole * 100 + fraction;
}

int32_t hundredths_of(const TW_FIX32& inches) {
    return static_cast<int32_t>(std::lround((inches.Whole + inches.Frac / 65536.0) * 100));
}

std::string item_text(HWND dialog, int id) {
    char text[64] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// Each mechanism gets its own session, from opening to closing, so nothing chosen in one round
// carries over through the session object.
TEST(PreviewRoad, TheHostReceivesTheAreaDrawnOnThePrescan) {
    for (const Mechanism mechanism : {Mechanism::native, Mechanism::memory, Mechanism::file}) {
        SCOPED_TRACE(name_of(mechanism));
        ScannerSession session;
        const Call call = [&](TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
            return session.call(dg, dat, msg, data);
        };
        ASSERT_EQ(session.open(), TWRC_SUCCESS);
        // Capabilities are negotiated before the source is enabled, so the mechanism is set ahead
        // of MSG_ENABLEDS.
        ASSERT_EQ(set_one(call, ICAP_XFERMECH, TWTY_UINT16, xfer_mech_of(mechanism)), TWRC_SUCCESS);
        TW_USERINTERFACE ui{TRUE, FALSE, nullptr};
        ASSERT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        HWND form = shown_dialog_with(718, 711);
        HWND preview = shown_dialog_with(708, 702);
        ASSERT_NE(form, nullptr);
        ASSERT_NE(preview, nullptr);
        // Manual mode with its neutral adjustments: the chart as the scanner delivers it.
        send_command(form, 715);
        // Looked up again because the change of mode can replace the dialog, which would leave the
        // old handle stale.
        form = shown_dialog_with(718, 711);
        ASSERT_NE(form, nullptr);
        ASSERT_NE(GetDlgItem(form, 761), nullptr) << "the Manual form";
        choose(form, 712, 0);  // True Color
        choose(form, 713, 0);  // 150 dpi
        // Letter is 850 hundredths wide. Starting from it lets the width check below, under 500,
        // prove that the mouse set the area.
        choose(form, 711, 5);  // Letter at the corner first
        send_command(preview, 708);
        EXPECT_TRUE(take_message_boxes().empty());
        ASSERT_TRUE(pump_until([&] { return IsWindowVisible(preview) && IsWindowVisible(form); }));
        choose(form, 711, 8);  // Custom

        // Below the Letter area, from bottom-right to top-left.
        RECT box{};
        GetWindowRect(GetDlgItem(preview, 702), &box);
        // A RECT is laid out as two points, so both corners are converted from screen to client
        // coordinates in one call.
        MapWindowPoints(nullptr, preview, reinterpret_cast<POINT*>(&box), 2);
        // Drawn backwards, 58 pixels to the left and 62 up, so the start point must end up as the
        // bottom right corner of the area.
        const int x0 = box.left + 95, y0 = box.bottom - 8, x1 = box.left + 37, y1 = box.bottom - 70;
        SendMessageA(preview, WM_MOUSEMOVE, 0, MAKELPARAM(x0, y0));
        SendMessageA(preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y0));
        // Multiplying before dividing makes the last step land exactly on the end point: the
        // horizontal offsets run -11, -23, -34, -46, -58.
        for (int step = 1; step <= 5; ++step)
            SendMessageA(preview, WM_MOUSEMOVE, MK_LBUTTON,
                         MAKELPARAM(x0 + (x1 - x0) * step / 5, y0 + (y1 - y0) * step / 5));
        SendMessageA(preview, WM_LBUTTONUP, 0, MAKELPARAM(x1, y1));
        // The size is taken from the fields the user sees, so the image is later held against what
        // the window promised and not against mouse pixels.
        const int32_t width = hundredths_of(item_text(preview, 704));
        const int32_t length = hundredths_of(item_text(preview, 705));
        EXPECT_LT(width, 500) << "the drawn area, not Letter";
        EXPECT_GT(width, 200);
        EXPECT_GT(length, 200);

        send_command(form, 718);
        ASSERT_EQ(wait_for_notification(session), MSG_XFERREADY);
        TW_IMAGELAYOUT layout{};
        ASSERT_EQ(session.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
        // The frame's edges are answered 0.01 inch (left) and 0.03 inch (top) further on, so
        // that a host's truncation gives the hundredths back.
        const int32_t left = hundredths_of(layout.Frame.Left) - 1, top = hundredths_of(layout.Frame.Top) - 3;
        // A left edge answered as 2.51 stands for 250, and a top edge of 7.53 for 750. The bed is
        // 1400 long, so its lower half begins at 700.
        EXPECT_GT(top, 700) << "in the bed's lower half";
        EXPECT_LE(left + width, 850);
        EXPECT_LE(top + length, 1400);
        TW_IMAGEINFO info{};
        ASSERT_EQ(session.call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        const ExpectedImage chart = expected_scan(0, 150, left, top, width, length);
        EXPECT_EQ(info.ImageWidth, int32_t(chart.width));
        EXPECT_EQ(info.ImageLength, int32_t(chart.length));
        // A width of 232 hundredths gives 232 * 150 / 100 = 348 pixels; one pixel either way is
        // left for rounding.
        EXPECT_NEAR(chart.width, width * 150 / 100, 1) << "the area at 150 dpi";
        // Starts as a failure, so a transfer that does not set its result cannot pass the check
        // for TWRC_XFERDONE.
        TW_UINT16 result = TWRC_FAILURE;
        expect_image(transfer(call, mechanism, &result), chart);  // the chart's part under the drawn area
        EXPECT_EQ(result, TWRC_XFERDONE);
        TW_PENDINGXFERS pending{};
        // A finished transfer must be acknowledged with MSG_ENDXFER before the source can be
        // disabled, and it must be disabled before the session closes.
        EXPECT_EQ(session.call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        EXPECT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        EXPECT_EQ(session.close(), TWRC_SUCCESS);
        EXPECT_TRUE(take_message_boxes().empty());
    }
}

}  // namespace
