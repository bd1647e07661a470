// The progress dialog under a real window manager: opened, updated, cancelled by its
// button, by Esc and by closing, white box.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquire/progress.h"
#include "resources/resource_ids.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/dialog_template.h"
#include "tests/wine/bench/screenshot.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

// The buffer starts zeroed, so a missing control reads as an empty string instead of leftover
// bytes, and a longer text is cut to 255 characters.
std::string text_of(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Reads the control itself, not progress.last_shown_percent, so a test can tell what is on screen
// from what is recorded.
std::string percent_text() { return text_of(GetDlgItem(progress.dialog, PROGRESS_PERCENT)); }

// The tests work on the process-wide progress, source and scan_settings, so whatever one of them
// changes has to be put back before the next one runs.
class Progress : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
        source.resource_module = module_values.own_module;
        scan_settings.manual_mode = 0;
    }
    void TearDown() override {
        // The close comes before the reset because progress holds the dialog's handle, and
        // clearing it first would leave the window open with nothing pointing to it.
        progress_close();
        progress = ProgressState{};
        for (HWND window : {source.auto_form, source.manual_form, source.preview_window})
            if (window) DestroyWindow(window);
        source = SourceState{};
        scan_settings = ScanSettings{};
    }
    // A popup without a parent is a top-level window, so it can own the dialog, be disabled and
    // take part in the desktop's stacking order. The caller must store it in source or destroy it.
    static HWND stand_in_window(const char* title) {
        return CreateWindowExA(0, "Static", title, WS_POPUP | WS_VISIBLE, 20, 20, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
    }
};

TEST(ProgressTemplate, IsTheDesignedDialog) {
    DialogTemplate dialog = read_dialog_template(GetModuleHandleA(nullptr), DIALOG_PROGRESS);
    ASSERT_TRUE(dialog.found);
    EXPECT_EQ(dialog.style, 0x80c800c0u);
    EXPECT_EQ(dialog.caption, "Transferring Image...");
    EXPECT_EQ(dialog.point_size, 8);
    EXPECT_EQ(dialog.font, "Helv");
    EXPECT_EQ((std::vector<int>{dialog.x, dialog.y, dialog.cx, dialog.cy}),
              (std::vector<int>{30, 10, 170, 77}));
    struct Expected {
        const char* window_class;
        int id;
        const char* text;
        DWORD low_style;
        int x, y, cx, cy;
    };
    // The order matters: entry k is compared with item k of the template.
    const Expected items[] = {
        {"Static", -1, "", SS_BLACKFRAME, 4, 4, 159, 66},
        {"Static", PROGRESS_MESSAGE, "", SS_CENTER, 10, 12, 146, 14},
        {"Static", PROGRESS_PERCENT, "", SS_CENTER, 74, 29, 20, 14},
        {"Button", IDCANCEL, "Cancel", BS_DEFPUSHBUTTON, 67, 51, 40, 14},
    };
    // This has to stop the test on a mismatch, because the loop runs over the template's items and
    // would index past the end of the expected list.
    ASSERT_EQ(dialog.items.size(), std::size(items));
    for (size_t k = 0; k < dialog.items.size(); ++k) {
        const TemplateItem& got = dialog.items[k];
        const Expected& want = items[k];
        EXPECT_EQ(got.window_class, want.window_class) << k;
        EXPECT_EQ(got.id, want.id) << k;
        EXPECT_EQ(got.text, want.text) << k;
        // The low 16 bits of a control's style belong to its class, such as SS_CENTER or
        // BS_DEFPUSHBUTTON. The general window bits are checked separately on the next line.
        EXPECT_EQ(got.style & 0xffff, want.low_style) << k;
        EXPECT_EQ(got.style & (WS_CHILD | WS_VISIBLE), static_cast<DWORD>(WS_CHILD | WS_VISIBLE)) << k;
        EXPECT_EQ(got.x, want.x) << k;
        EXPECT_EQ(got.y, want.y) << k;
        EXPECT_EQ(got.cx, want.cx) << k;
        EXPECT_EQ(got.cy, want.cy) << k;
    }
}

TEST(ProgressExports, TheSourceExportsAbortBoxAndAbortCancel) {
    // Loads the built source from disk, since the export table cannot be seen from the functions
    // linked into this test. GetProcAddress matches the exact name, so a decorated export would
    // fail here.
    HMODULE ds = LoadLibraryA(source_path().c_str());
    ASSERT_NE(ds, nullptr);
    EXPECT_NE(GetProcAddress(ds, "AbortBox"), nullptr);
    EXPECT_NE(GetProcAddress(ds, "AbortCancel"), nullptr);
    FreeLibrary(ds);
}

struct OpenCase {
    int cancel_enabled;
    const char* caption;
    const char* shown_caption;
};

// The second case passes no caption, and the one from the dialog template must then stay.
const OpenCase open_cases[] = {
    {1, "Scanning True Color", "Scanning True Color"},
    {0, nullptr, "Transferring Image..."},
};

TEST_F(Progress, OpensCentredWithItsTextCaptionAndCancel) {
    for (const OpenCase& c : open_cases) {
        // Starting from the wait cursor makes both changes visible: the arrow while the dialog is
        // open and the wait cursor again after the close.
        HCURSOR before = SetCursor(module_values.wait_cursor);
        progress_open(130, c.cancel_enabled, c.caption);
        ASSERT_TRUE(IsWindow(progress.dialog));
        EXPECT_TRUE(IsWindowVisible(progress.dialog));
        EXPECT_TRUE(progress.progress_shown);
        EXPECT_EQ(text_of(progress.dialog), c.shown_caption);
        EXPECT_EQ(text_of(GetDlgItem(progress.dialog, PROGRESS_MESSAGE)), " Press ESC to Abort");
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(progress.dialog, IDCANCEL)) != 0, c.cancel_enabled != 0);
        EXPECT_EQ(GetCursor(), module_values.arrow_cursor);
        RECT frame;
        GetWindowRect(progress.dialog, &frame);
        int w = frame.right - frame.left, h = frame.bottom - frame.top;
        // Each half is rounded down on its own, as the expected position requires. For a screen
        // 1024 wide and a dialog 345 wide this gives 512 - 172 = 340, while (1024 - 345) / 2 would
        // give 339.
        EXPECT_EQ(frame.left, module_values.screen_width / 2 - w / 2);
        EXPECT_EQ(frame.top, module_values.screen_height / 2 - h / 2);

        // The close clears progress.dialog, so the handle is copied first to check that the window
        // itself is gone.
        HWND dialog = progress.dialog;
        progress_close();
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_EQ(progress.dialog, nullptr);
        EXPECT_FALSE(progress.progress_shown);
        EXPECT_EQ(GetCursor(), module_values.wait_cursor);
        SetCursor(before);
    }
}

TEST_F(Progress, ShowsThePercentageOnlyWhenItGrows) {
    EXPECT_EQ(progress_update(100, 40), 0);  // no dialog yet
    // The count is recorded even though there is no dialog to show it.
    EXPECT_EQ(progress.current, 40u);

    progress_open(130, 1, "Transferring True Color");
    EXPECT_EQ(progress_update(100, 0), 0);
    EXPECT_EQ(percent_text(), "0%");
    EXPECT_EQ(progress_update(200, 100), 0);
    EXPECT_EQ(percent_text(), "50%");
    EXPECT_EQ(progress.last_shown_percent, 50u);

    // The same call again changes nothing on screen.
    SetDlgItemTextA(progress.dialog, PROGRESS_PERCENT, "kept");
    // The marker text set just above would be overwritten by any redraw, so finding it intact
    // proves that the control was not written at all.
    EXPECT_EQ(progress_update(200, 100), 0);
    EXPECT_EQ(percent_text(), "kept");
    // 99 of 200 is 49% after rounding down, below the 50% already shown, and the display must not
    // go back.
    EXPECT_EQ(progress_update(200, 99), 0);
    EXPECT_EQ(percent_text(), "kept");

    // More done than the total: a stop, after recording 100 as the last percentage.
    EXPECT_EQ(progress_update(100, 150), 1);
    EXPECT_EQ(progress.last_shown_percent, 100u);
    EXPECT_EQ(percent_text(), "kept");
    // A return value of 1 therefore does not by itself mean that the user cancelled; an overrun
    // stops the job without setting this flag.
    EXPECT_FALSE(progress.cancelled);
}

TEST_F(Progress, PercentagesOfLargeCountsDoNotOverflow) {
    progress_open(130, 1, nullptr);
    EXPECT_EQ(progress_update(100000000u, 0), 0);
    EXPECT_EQ(progress_update(100000000u, 45000000u), 0);  // 45000000 x 100 exceeds 32 bits
    EXPECT_EQ(percent_text(), "45%");
    // Both counts are above the largest signed 32-bit value, 2147483647, so they must be treated
    // as unsigned throughout. The total may differ from the previous call; only the growing
    // percentage, 45 to 75, decides whether the text changes.
    EXPECT_EQ(progress_update(4000000000u, 3000000000u), 0);
    EXPECT_EQ(percent_text(), "75%");
    EXPECT_EQ(progress_update(0, 0), 0);  // an empty job is complete, not a division by zero
    EXPECT_EQ(percent_text(), "100%");
}

TEST_F(Progress, SavesAScreenshot) {
    progress_open(130, 1, "Scanning True Color");
    ASSERT_EQ(progress_update(200, 0), 0);
    ASSERT_EQ(progress_update(200, 90), 0);
    ASSERT_EQ(percent_text(), "45%");
    EXPECT_FALSE(save_screenshot(progress.dialog, "progress_dialog").empty());
}

// Ways the user asks to stop.
void click_cancel() { SendMessageA(GetDlgItem(progress.dialog, IDCANCEL), BM_CLICK, 0, 0); }

void press_escape() {
    // Posted to the focused button, taken by the dialog manager inside the next update.
    HWND button = GetDlgItem(progress.dialog, IDCANCEL);
    // Posted rather than sent, because a sent key would go straight to the button's window
    // procedure and miss the dialog manager, which turns Esc into IDCANCEL.
    PostMessageA(button, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageA(button, WM_KEYUP, VK_ESCAPE, 0xc0010001);
}

void command_cancel() { SendMessageA(progress.dialog, WM_COMMAND, IDCANCEL, 0); }

struct CancelCase {
    const char* name;
    void (*ask_to_stop)();
};

const CancelCase cancel_cases[] = {
    {"Cancel button", click_cancel},
    {"Esc", press_escape},
    {"IDCANCEL", command_cancel},
};

TEST_F(Progress, CancelCountsOnlyOnceProgressHasBegun) {
    for (const CancelCase& c : cancel_cases) {
        SCOPED_TRACE(c.name);
        progress_open(130, 1, nullptr);
        EXPECT_EQ(progress_update(100, 0), 0);
        // With nothing done yet the request must be dropped, not kept for later. The next update
        // still has to run before the check, as it is what takes a posted Esc from the queue.
        c.ask_to_stop();
        EXPECT_EQ(progress_update(100, 0), 0);
        EXPECT_FALSE(progress.cancelled);
        EXPECT_EQ(progress_update(100, 5), 0);
        // AbortCancel answers the opposite way to progress_update: 1 means carry on and 0 means
        // cancelled.
        EXPECT_EQ(AbortCancel(), 1);

        c.ask_to_stop();
        // The posted Esc is handled within this very call, which must already report the stop.
        EXPECT_EQ(progress_update(100, 10), 1);
        EXPECT_TRUE(progress.cancelled);
        EXPECT_EQ(AbortCancel(), 0);
        EXPECT_EQ(progress_update(100, 20), 1);  // the flag stays until the dialog closes
        // Cancelling leaves the window open, so the caller still has to call progress_close, which
        // also clears the flag for the next case.
        EXPECT_TRUE(IsWindow(progress.dialog));

        progress_close();
        EXPECT_FALSE(progress.cancelled);
    }
}

TEST_F(Progress, ClosingTheDialogAfterProgressBeganStopsTheNextUpdate) {
    progress_open(130, 1, nullptr);
    EXPECT_EQ(progress_update(100, 0), 0);
    HWND dialog = progress.dialog;
    SendMessageA(dialog, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(dialog));  // nothing has begun yet
    EXPECT_EQ(progress_update(100, 0), 0);

    EXPECT_EQ(progress_update(100, 30), 0);
    SendMessageA(dialog, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(progress_update(100, 40), 1);
    // The window has already been destroyed by WM_CLOSE, yet this call is still needed to clear
    // the handle and progress_shown, and must cope with the window being gone.
    progress_close();
    EXPECT_EQ(progress.dialog, nullptr);
    EXPECT_FALSE(progress.progress_shown);
}

// Whether window a lies above window b. Other programs' windows share the desktop and
// may lie above both.
bool above(HWND a, HWND b) {
    // The walk goes from the top of the desktop's stacking order downwards, so whichever window is
    // met first is the higher one. If neither is met the answer is false.
    for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
        if (window == a) return true;
        if (window == b) return false;
    }
    return false;
}

TEST_F(Progress, EveryUpdateBringsTheDialogBackOnTopAndActive) {
    progress_open(130, 1, nullptr);
    ASSERT_EQ(progress_update(100, 0), 0);
    // Not stored in source, so TearDown does not know it and the test destroys it at the end.
    HWND other = stand_in_window("Other");
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetActiveWindow(other);
    // Confirms that the dialog really is covered, since otherwise the checks after the update
    // would pass without it doing anything.
    ASSERT_TRUE(above(other, progress.dialog));
    // Also when the percentage does not change.
    EXPECT_EQ(progress_update(100, 0), 0);
    EXPECT_TRUE(above(progress.dialog, other));
    EXPECT_EQ(GetActiveWindow(), progress.dialog);

    // Active but covered, and on top but not active.
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // SWP_NOACTIVATE raised the other window without activating it, which separates stacking from
    // activation; the second half below does the reverse.
    ASSERT_EQ(GetActiveWindow(), progress.dialog);
    ASSERT_TRUE(above(other, progress.dialog));
    EXPECT_EQ(progress_update(100, 10), 0);
    EXPECT_TRUE(above(progress.dialog, other));
    SetActiveWindow(other);
    // SetActiveWindow also raised the other window, so the dialog is lifted again here without
    // becoming active.
    SetWindowPos(progress.dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_TRUE(above(progress.dialog, other));
    ASSERT_NE(GetActiveWindow(), progress.dialog);
    EXPECT_EQ(progress_update(100, 20), 0);
    EXPECT_EQ(GetActiveWindow(), progress.dialog);
    DestroyWindow(other);
}

TEST_F(Progress, ASecondOpenChangesNeitherTextNorCaption) {
    progress_open(130, 1, "Scanning Gray");
    HWND dialog = progress.dialog;
    ASSERT_EQ(progress_update(100, 30), 0);
    // Every argument differs from the first open, so any of them taking effect would show in the
    // checks below. The count and percentage must not restart either.
    progress_open(131, 0, "ADF Scanning");
    EXPECT_EQ(progress.dialog, dialog);
    EXPECT_TRUE(progress.progress_shown);
    EXPECT_EQ(progress.current, 30u);
    EXPECT_EQ(progress.last_shown_percent, 30u);
    EXPECT_EQ(percent_text(), "30%");
    EXPECT_EQ(text_of(dialog), "Scanning Gray");
    EXPECT_EQ(text_of(GetDlgItem(dialog, PROGRESS_MESSAGE)), " Press ESC to Abort");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDCANCEL)));
    // One close ends both opens.
    progress_close();
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(progress.progress_shown);
}

TEST_F(Progress, IsOwnedByTheCurrentMainFormAndDisablesTheSourcesWindows) {
    source.auto_form = stand_in_window("Auto");
    source.manual_form = stand_in_window("Manual");
    source.preview_window = stand_in_window("Preview");
    // Both forms exist in both rounds, so the owner depends on manual_mode alone: 0 picks the
    // automatic form and 1 the manual one.
    for (int manual_mode : {0, 1}) {
        SCOPED_TRACE(manual_mode);
        scan_settings.manual_mode = manual_mode;
        progress_open(130, 1, nullptr);
        ASSERT_TRUE(IsWindow(progress.dialog));
        EXPECT_EQ(GetWindow(progress.dialog, GW_OWNER), manual_mode ? source.manual_form : source.auto_form);
        // All three windows are disabled, not just the owner, which keeps the user from working in
        // the others during a transfer.
        for (HWND window : {source.auto_form, source.manual_form, source.preview_window})
            EXPECT_FALSE(IsWindowEnabled(window)) << text_of(window);
        progress_close();
        for (HWND window : {source.auto_form, source.manual_form, source.preview_window})
            EXPECT_TRUE(IsWindowEnabled(window)) << text_of(window);
    }
}

TEST_F(Progress, WithoutMainFormsItHasNoOwner) {
    source.preview_window = stand_in_window("Preview");
    // Manual mode selects a form that does not exist here. The preview window must not stand in as
    // owner, but it is still disabled and enabled again.
    scan_settings.manual_mode = 1;
    progress_open(130, 1, nullptr);
    ASSERT_TRUE(IsWindow(progress.dialog));
    EXPECT_EQ(GetWindow(progress.dialog, GW_OWNER), nullptr);
    EXPECT_FALSE(IsWindowEnabled(source.preview_window));
    progress_close();
    EXPECT_TRUE(IsWindowEnabled(source.preview_window));
}

}  // namespace
