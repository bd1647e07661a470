// The About box, run modally as the main form runs it, and Calib: white box for the
// notice lines of the named product, black box through the real QLX7K1.ds.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/dialog_template.h"
#include "tests/wine/bench/screenshot.h"
#include "tests/wine/bench/string_module.h"
#include "twain/proc_address.h"
#include "twain/state.h"
#include "ui/about.h"

namespace {

const char driver_title[] = "Generic R7KZ-1/2 TWAIN Driver";

std::string text_of(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// What the About box showed while it was open.
struct AboutSeen {
    bool shown = false;
    std::string caption, title, version, notice_1, notice_2;
    RECT frame{};
    std::string screenshot;
};

// The timer callback has no parameter for user data, so the results and the screenshot name are
// passed through globals.
AboutSeen seen;
std::string screenshot_name;
int ticks_after_ok = 0;

BOOL CALLBACK find_about(HWND window, LPARAM found) {
    char class_name[16] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    // #32770 is the system's class for every dialog, so the version control is what identifies
    // this one. A box not yet visible is skipped and found on a later tick.
    if (std::string(class_name) == "#32770" && IsWindowVisible(window) && GetDlgItem(window, ABOUT_VERSION)) {
        *reinterpret_cast<HWND*>(found) = window;
        // Returning FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

// Runs inside the dialog's modal loop: records the box, then presses Ok. Should Ok not
// end the box, it is ended with 99 so that the test fails instead of hanging.
void CALLBACK drive_about_box(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_about, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) return;
    if (!seen.shown) {
        // Set before the click, so that a tick arriving while the box is still open is counted
        // below instead of recording and clicking again.
        seen.shown = true;
        seen.caption = text_of(dialog);
        seen.title = text_of(GetDlgItem(dialog, ABOUT_DRIVER_TITLE));
        seen.version = text_of(GetDlgItem(dialog, ABOUT_VERSION));
        seen.notice_1 = text_of(GetDlgItem(dialog, ABOUT_NOTICE_1));
        seen.notice_2 = text_of(GetDlgItem(dialog, ABOUT_NOTICE_2));
        GetWindowRect(dialog, &seen.frame);
        if (!screenshot_name.empty()) seen.screenshot = save_screenshot(dialog, screenshot_name);
        // The click goes through the button, so the dialog procedure gets the same WM_COMMAND as
        // from a user.
        SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    } else if (++ticks_after_ok > 50) {
        // Reached on the 51st further tick, about one second at 20 ms each.
        EndDialog(dialog, 99);
    }
}

// Runs template 780 of the module modally with the procedure, as the main form does.
INT_PTR run_about_box(HMODULE templates, DLGPROC procedure, const std::string& shot = "") {
    // The globals are cleared before the timer starts, so nothing from an earlier box can satisfy
    // the checks.
    seen = AboutSeen{};
    screenshot_name = shot;
    ticks_after_ok = 0;
    // The dialog's own modal loop dispatches this timer, so the callback runs on this thread while
    // DialogBoxParamA is still waiting. With no window the system picks the id, which KillTimer
    // needs.
    UINT_PTR timer = SetTimer(nullptr, 0, 20, drive_about_box);
    INT_PTR result = DialogBoxParamA(templates, MAKEINTRESOURCEA(DIALOG_ABOUT), nullptr, procedure, 0);
    KillTimer(nullptr, timer);
    return result;
}

// The two halves are taken separately, which matters for odd sizes: a width of 301 on a 1024
// screen gives 512 - 150 = 362, while halving the difference would give 361.
void expect_centred(const RECT& frame, int screen_width, int screen_height) {
    int w = frame.right - frame.left, h = frame.bottom - frame.top;
    EXPECT_EQ(frame.left, screen_width / 2 - w / 2);
    EXPECT_EQ(frame.top, screen_height / 2 - h / 2);
}

TEST(AboutTemplate, IsTheDesignedDialog) {
    DialogTemplate dialog = read_dialog_template(GetModuleHandleA(nullptr), DIALOG_ABOUT);
    ASSERT_TRUE(dialog.found);
    EXPECT_EQ(dialog.caption, "About");
    EXPECT_EQ(dialog.point_size, 8);
    EXPECT_EQ(dialog.font, "Helv");
    struct Expected {
        const char* window_class;
        int id;
        DWORD low_style;
        int x, y, cx, cy;
    };
    // Items are compared by position, so their order in the template is part of the design.
    const Expected items[] = {
        {"Static", ABOUT_DRIVER_TITLE, SS_CENTER, 33, 20, 240, 10},
        {"Static", ABOUT_VERSION, SS_CENTER, 33, 35, 240, 10},
        {"Static", ABOUT_NOTICE_1, SS_CENTER, 21, 64, 265, 11},
        {"Static", ABOUT_NOTICE_2, SS_CENTER, 33, 85, 240, 10},
        {"Button", IDOK, BS_DEFPUSHBUTTON, 133, 105, 40, 14},
    };
    // Must stop the test on a mismatch, because the loop below indexes the expected items by the
    // dialog's own count.
    ASSERT_EQ(dialog.items.size(), std::size(items));
    for (size_t k = 0; k < dialog.items.size(); ++k) {
        const TemplateItem& got = dialog.items[k];
        const Expected& want = items[k];
        EXPECT_EQ(got.window_class, want.window_class) << k;
        EXPECT_EQ(got.id, want.id) << k;
        // The low 16 bits hold the styles specific to the control class; general window styles
        // such as WS_VISIBLE lie above them.
        EXPECT_EQ(got.style & 0xffff, want.low_style) << k;
        EXPECT_EQ((std::vector<int>{got.x, got.y, got.cx, got.cy}),
                  (std::vector<int>{want.x, want.y, want.cx, want.cy}))
            << k;
        // Every control lies inside the dialog.
        EXPECT_LE(got.x + got.cx, dialog.cx) << k;
        EXPECT_LE(got.y + got.cy, dialog.cy) << k;
    }
    EXPECT_EQ(dialog.items[1].text, "V2.00");
    EXPECT_EQ(dialog.items[4].text, "Ok");
}

TEST(AboutExports, TheSourceShowsItsOwnAboutBox) {
    HMODULE ds = LoadLibraryA(source_path().c_str());
    ASSERT_NE(ds, nullptr);
    auto about = proc_address<DLGPROC>(ds, "AboutDlg");
    ASSERT_NE(about, nullptr);
    EXPECT_NE(GetProcAddress(ds, "Calib"), nullptr);

    // A result of 0 means that Ok ended the box; 99 would come from the timer and -1 from a
    // failure to create the dialog.
    EXPECT_EQ(run_about_box(ds, about, "about_box"), 0);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.caption, "About");
    EXPECT_EQ(seen.title, driver_title);
    EXPECT_EQ(seen.version, "V2.00");
    // An unused notice line shows one space, not an empty text.
    EXPECT_EQ(seen.notice_1, " ");
    EXPECT_EQ(seen.notice_2, " ");
    EXPECT_FALSE(seen.screenshot.empty());
    // The module holds the dialog procedure and the template, so it may be released only once the
    // box has closed.
    FreeLibrary(ds);
}

class AboutBox : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr))); }
    // The tests overwrite the module handle and the source state, both global, so they are put
    // back for whatever test runs next.
    void TearDown() override {
        module_values.own_module = GetModuleHandleA(nullptr);
        source = SourceState{};
    }
};

TEST_F(AboutBox, NoticeLinesComeFromTheResourceModuleOnlyForTheNamedProduct) {
    // A resource module with notices of its own and another version text.
    StringModule notices("notices.dll", {{400, "V9.99"}, {405, "Licensed to Corvel"}, {406, "Second notice"}});
    // The own module of the named product: string 2 replaced, the rest as built.
    StringModule named_product("named_product.dll", {{2, "Corvel Q4100 series"}});
    ASSERT_TRUE(notices.module());
    ASSERT_TRUE(named_product.module());
    // Kept before the loop replaces own_module, because every case takes its dialog template from
    // here.
    HMODULE generic = module_values.own_module;

    struct NoticeCase {
        const char* name;
        HMODULE own;
        HMODULE resources;
        const char* notice_1;
        const char* notice_2;
    };
    // A notice needs both conditions: the named product as own module and an open resource module.
    // Each of the other two cases lacks one of them and must show the single space.
    const NoticeCase cases[] = {
        {"generic product", generic, notices.module(), " ", " "},
        {"named product", named_product.module(), notices.module(), "Licensed to Corvel", "Second notice"},
        {"named product before open", named_product.module(), nullptr, " ", " "},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.name);
        module_values.own_module = c.own;
        source.resource_module = c.resources;
        EXPECT_EQ(run_about_box(generic, AboutDlg), 0);
        ASSERT_TRUE(seen.shown);
        // The title stays the same for the named product too, although its string 2 was replaced.
        EXPECT_EQ(seen.title, driver_title);
        EXPECT_EQ(seen.version, "V2.00");  // always the module's own
        EXPECT_EQ(seen.notice_1, c.notice_1);
        EXPECT_EQ(seen.notice_2, c.notice_2);
        expect_centred(seen.frame, module_values.screen_width, module_values.screen_height);
    }
}

// A small in-memory template: Calib's own is not part of the module.
struct alignas(4) CalibTemplate {
    // A dialog of 160 by 90 dialog units without controls. The style lacks DS_SETFONT, so no font
    // data has to follow the title.
    DLGTEMPLATE header{WS_POPUP | WS_CAPTION, 0, 0, 0, 0, 160, 90};
    // Windows reads these directly after the header: 0 means no menu and 0 the standard dialog
    // class. Moving or widening a member would break the layout.
    WORD menu = 0, window_class = 0;
    WCHAR title[6] = L"Calib";
};

TEST_F(AboutBox, CalibCentresItsDialog) {
    CalibTemplate calibration;
    // The dialog gets WM_INITDIALOG before this call returns, so its final position can be
    // measured at once.
    HWND dialog = CreateDialogIndirectParamA(nullptr, &calibration.header, nullptr, Calib, 0);
    ASSERT_NE(dialog, nullptr);
    RECT frame;
    GetWindowRect(dialog, &frame);
    expect_centred(frame, module_values.screen_width, module_values.screen_height);
    // The procedure is called directly. It must return 0 for Ok and leave the window alive, which
    // is why the test destroys the window itself.
    EXPECT_EQ(Calib(dialog, WM_COMMAND, IDOK, 0), 0);
    EXPECT_TRUE(IsWindow(dialog));
    DestroyWindow(dialog);
}

}  // namespace
