// The rulers: ticks in a mapping whose origin is one pixel above and left of the image box
// and whose extents span the box, so that the bed's inches or centimetres fall on the same
// scale as the picture. Negative coordinates reach into the margins. The labels are placed
// at their mapped points and written in the window's own font, unscaled.
#include "ui/rulers.h"

#include <cstdio>
#include <vector>

#include "ui/scan_area.h"

namespace {

struct Label {
    POINT at;  // logical
    int value;
    int characters;  // 1 or 2
};

struct Ruler {
    int extent_x, extent_y;
};
constexpr Ruler inch_ruler = {68, 280};         // x in 1/8 inch, y in 1/20 inch
constexpr Ruler centimetre_ruler = {86, 356};   // x in 1/4 cm, y in 1 mm

void tick(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

void draw_inch_ticks(HDC dc, std::vector<Label>& labels) {
    for (int x = 0; x <= 68; x += 2) {
        if (x % 8 == 0) {
            tick(dc, x, 0, x, -13);
            labels.push_back({{x - 1, -27}, x / 8, 1});
        } else {
            tick(dc, x, 0, x, -6);
        }
    }
    for (int i = 0; i <= 56; ++i) {
        const int y = 5 * i;
        if (i % 4 == 0) {
            tick(dc, 0, y, -4, y);
            if (i >= 40) labels.push_back({{-10, y - 8}, i / 4, 2});
            else labels.push_back({{-8, y - 8}, i / 4, 1});
        } else {
            tick(dc, 0, y, -2, y);
        }
    }
}

void draw_centimetre_ticks(HDC dc, std::vector<Label>& labels) {
    for (int x = 0; x <= 86; x += 2) {
        if (x % 16 == 0) {
            tick(dc, x, 0, x, -16);
            labels.push_back({{x - 2, -34}, x / 4, x >= 40 ? 2 : 1});
        } else if (x % 8 == 0) {
            tick(dc, x, 0, x, -9);
        } else {
            tick(dc, x, 0, x, -5);
        }
    }
    for (int i = 0; i <= 71; ++i) {
        const int y = 5 * i;
        if (i % 8 == 0) {
            tick(dc, 0, y, -6, y);
            if (i >= 20) labels.push_back({{-14, y - 8}, i / 2, 2});
            else labels.push_back({{-10, y - 8}, i / 2, 1});
        } else if (i % 4 == 0) {
            tick(dc, 0, y, -4, y);
        } else {
            tick(dc, 0, y, -2, y);
        }
    }
}

}  // namespace

void clear_ruler_margins(HWND, HDC dc) {
    const RECT& frame = preview_geometry.frame;
    const RECT& box = preview_geometry.box;
    const RECT above = {frame.left + 1, frame.top + 1, frame.right - 1, box.top};
    const RECT left = {frame.left + 1, box.top, box.left, frame.bottom - 1};
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    FillRect(dc, &above, white);
    FillRect(dc, &left, white);
}

void draw_ruler(HWND preview, HDC dc, int unit) {
    if (unit != 0 && unit != 1) return;
    const Ruler& ruler = unit == 0 ? inch_ruler : centimetre_ruler;
    const RECT& box = preview_geometry.box;
    std::vector<Label> labels;
    const int saved = SaveDC(dc);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, ruler.extent_x, ruler.extent_y, nullptr);
    SetViewportExtEx(dc, preview_geometry.width() - 1, preview_geometry.height() - 1, nullptr);
    SetViewportOrgEx(dc, box.left - 1, box.top - 1, nullptr);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    if (unit == 0) draw_inch_ticks(dc, labels);
    else draw_centimetre_ticks(dc, labels);
    for (Label& label : labels) LPtoDP(dc, &label.at, 1);
    RestoreDC(dc, saved);

    const int saved_text = SaveDC(dc);
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(preview, WM_GETFONT, 0, 0));
    if (font) SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    for (const Label& label : labels) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", label.value);
        TextOutA(dc, label.at.x, label.at.y, text, label.characters);
    }
    RestoreDC(dc, saved_text);
}
