// The marching outline of the scan area: four LineDDA runs around the selection, every
// point one pixel in exclusive-or mode, so that the outline comes off without the picture
// beneath being kept anywhere.
#include "ui/outline.h"

#include <algorithm>

OutlinePen outline_pen;

namespace {

const uint8_t static_patterns[8] = {0x0F, 0x87, 0xC3, 0xE1, 0xF0, 0x78, 0x3C, 0x1E};
const uint8_t animated_patterns[8] = {0x77, 0xBB, 0xDD, 0xEE, 0x77, 0xBB, 0xDD, 0xEE};

// One pixel as a line piece, so that the caller's mix mode (exclusive-or) applies to it.
void outline_point(int x, int y, HDC dc, const uint8_t patterns[8]) {
    const bool black = (outline_pen.mask & patterns[outline_pen.phase & 7]) != 0;
    HGDIOBJ old = SelectObject(dc, GetStockObject(black ? BLACK_PEN : WHITE_PEN));
    MoveToEx(dc, x, y, nullptr);
    LineTo(dc, x + 1, y);
    SelectObject(dc, old);
    outline_pen.mask = outline_pen.mask <= 1 ? 0x80 : static_cast<uint8_t>(outline_pen.mask >> 1);
}

}  // namespace

extern "C" void CALLBACK LineProc(int x, int y, LPARAM dc) {
    outline_point(x, y, reinterpret_cast<HDC>(dc), static_patterns);
}

extern "C" void CALLBACK LineFunc(int x, int y, LPARAM dc) {
    outline_point(x, y, reinterpret_cast<HDC>(dc), animated_patterns);
}

void draw_outline(HDC dc, const RECT& selection, LINEDDAPROC procedure) {
    const int x0 = std::min(selection.left, selection.right);
    const int x1 = std::max(selection.left, selection.right) - 1;
    const int y0 = std::min(selection.top, selection.bottom);
    const int yb = std::max(selection.top, selection.bottom);
    const LPARAM data = reinterpret_cast<LPARAM>(dc);
    const int old_mix = SetROP2(dc, R2_XORPEN);
    // Each run leaves its end point out; the right side continues the top's pattern and
    // the bottom the left's.
    outline_pen.mask = 0x80;
    LineDDA(x0, y0, x1, y0, procedure, data);
    LineDDA(x1, y0, x1, yb - 2, procedure, data);
    outline_pen.mask = 0x80;
    LineDDA(x0, y0 + 1, x0, yb - 1, procedure, data);
    LineDDA(x0, yb - 1, x1, yb - 1, procedure, data);
    SetROP2(dc, old_mix);
}

void draw_outline(HWND window, const RECT& selection, LINEDDAPROC procedure) {
    HDC dc = GetDC(window);
    if (!dc) return;
    draw_outline(dc, selection, procedure);
    ReleaseDC(window, dc);
}

void step_outline(HWND window, const RECT& selection) {
    draw_outline(window, selection, LineFunc);
    outline_pen.phase = static_cast<uint8_t>((outline_pen.phase + 1) & 7);
}
