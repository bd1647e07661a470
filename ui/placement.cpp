// The placement routine shared by every dialog of the source.
#include "ui/placement.h"

#include "twain/state.h"

PairPosition pair_position;

void place_window(HWND window, int mode) {
    RECT frame;
    if (!GetWindowRect(window, &frame)) return;
    const int w = frame.right - frame.left;
    const int h = frame.bottom - frame.top;
    const int sw = module_values.screen_width;
    const int sh = module_values.screen_height;
    int left = frame.left;
    int top = frame.top;
    switch (mode) {
    case place_centre:
        left = sw / 2 - w / 2;
        top = sh / 2 - h / 2;
        break;
    case place_left_edge:
        left = 10;
        top = sh / 2 - h / 2;
        break;
    case place_pair: {
        // The preview and the main form side by side, the pair centred; the main form
        // goes to the preview's left.
        const int mw = pair_position.main_form_width;
        left = sw / 2 + (mw + w) / 2 - w;
        top = sh / 2 - h / 2 - 10;
        if (top < 0) top = 0;
        pair_position.main_form_left = left - mw;
        pair_position.main_form_top = top;
        break;
    }
    default:
        break;
    }
    MoveWindow(window, left, top, w, h, TRUE);
}
