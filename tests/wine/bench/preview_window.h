// The preview window (dialog 700) white box: the source opened against the simulated
// scanner, the window created from the test program's resources with a procedure that
// hands every message to the preview's handler, and the user's mouse and clicks sent to it
// as the system would deliver them. The rectangles here are read from the window itself.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/wine/bench/source_objects.h"

// Dispatches this thread's messages until done() holds or the time is up; done()'s last
// answer.
bool pump_until(const std::function<bool()>& done, DWORD milliseconds = 10000);

// The client area of a window as the screen shows it, row by row, as GetPixel gives it.
struct ClientPixels {
    int width = 0, height = 0;
    std::vector<COLORREF> pixels;
    COLORREF at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
ClientPixels capture_client(HWND window);

class PreviewWindowTest : public SourceObjects {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the window for the current settings and (unless told not to) waits for its
    // first full paint.
    void create_preview(bool wait_painted = true);
    void destroy_preview();

    // Client rectangles of the preview's controls.
    RECT control_rect(int id) const;
    RECT box() const { return control_rect(702); }

    void mouse(UINT message, int x, int y, WPARAM keys = 0) const;
    void hover(int x, int y) const { mouse(WM_MOUSEMOVE, x, y); }
    void press(int x, int y) const { mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON); }
    void drag_to(int x, int y) const { mouse(WM_MOUSEMOVE, x, y, MK_LBUTTON); }
    void release(int x, int y) const { mouse(WM_LBUTTONUP, x, y); }
    void double_click(int x, int y) const;
    // Hover, press, a few moves on the way and release.
    void drag(int from_x, int from_y, int to_x, int to_y) const;

    void command(int id, int notification = BN_CLICKED) const;
    void choose_unit(int position) const;
    std::string text(int id) const;

    // The preview image file in the test's folder.
    std::string preview_path() const;

    HWND preview = nullptr;
    // Where the window is put on the screen; test programs that run side by side read their
    // pixels back from places of their own.
    POINT window_position = {1040, 20};
};
