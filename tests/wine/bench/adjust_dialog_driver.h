// Driving the adjustment dialogs in tests: a preview image file to make their pictures
// from, running a dialog modally with a test body inside its modal loop, and the small
// moves a user makes on it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/adjustments.h"

// What a dialog that the test body failed to close ends with.
constexpr INT_PTR left_open = 99;

// The preview image file in the test's temporary folder: lines rows of pixels pixels, a
// chart of R = 5c + k, G = 3k + 40, B = 255 - c (column c, row k), covering 14 inches.
void write_preview(uint16_t pixels, uint16_t lines);

// The probe at open names the preview image file when a scanner answers: once per process.
void name_the_preview_file();

// The bytes of a global block, all of them.
std::vector<uint8_t> block_bytes(HGLOBAL block);

bool same_tables(const ToneTableSet& a, const ToneTableSet& b);

// Runs the dialog template_id of the test program's resources modally, owned by owner;
// body runs inside the modal loop once the dialog (known by its control marker_control) is
// up, and a dialog it leaves open is ended with left_open. Fails the test when the dialog
// never came up or left an adjustment excluded. Returns what the dialog ended with.
INT_PTR run_adjust_dialog(int template_id, DLGPROC procedure, HWND owner, int marker_control,
                          std::function<void(HWND)> body);

std::string text_of(HWND dialog, int id);

// What the screen shows at (2, 2) of the before and after frames (840, 841) is the top-left
// pixel of the before and after pictures.
void expect_thumbnails_on_screen(HWND dialog);

// Dispatches this thread's messages for the time given: the dialog's timer and paints.
void pump(DWORD milliseconds);

// Waits up to the time given for the frame's timer to redraw the after picture. Other
// programs on the desktop may take the activation away meanwhile: the dialog is made the
// active window again on every round.
bool wait_redrawn(HWND dialog, DWORD milliseconds = 3000);

// A scroll bar action on the bar, with the thumb position for the thumb codes.
void scroll(HWND dialog, int bar, int code, int position = 0);

void click(HWND dialog, int id);

// An edit's text set without the dialog hearing of it, as if its check had been missed.
void set_text_unseen(HWND dialog, int edit, const char* text);

// What every adjustment dialog test starts from: the module set up, the preview image
// file named and absent, a scanner present, 50-dpi scan settings, the adjustments at their
// defaults with identity tables, and a window standing for the Manual form that owns the
// dialog. Everything is put back afterwards.
class AdjustDialogTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The dialog template_id run modally with the form as owner (run_adjust_dialog).
    INT_PTR run_dialog(int template_id, DLGPROC procedure, int marker_control, std::function<void(HWND)> body) {
        return run_adjust_dialog(template_id, procedure, form, marker_control, std::move(body));
    }

    HWND form = nullptr;
};
