/*
 * Composes two windows into one bitmap in memory, placed as they are on the screen, and writes it
 * out as a BMP file. The picture is the smallest rectangle around both windows; each window is
 * repainted and copied to its offset in it. The pixels are copied out of GDI before the file is
 * opened, so the GDI objects are gone by the time writing starts. A failed check, copy or write
 * gives an empty path.
 */
#include "tests/wine/bench/pair_screenshot.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tests/wine/bench/bench.h"

namespace {

std::string screens_folder() {
    char folder[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA("QLX7K1_SCREENS", folder, sizeof folder);
    // The call returns 0 for an unset variable and the needed size for a value that does not fit;
    // both fall back to the folder beside the program.
    if (length == 0 || length >= sizeof folder) return bin_folder() + "\\screens";
    return folder;
}

}  // namespace

std::string save_pair_screenshot(HWND left, HWND right, const std::string& name) {
    RECT a, b;
    if (!IsWindow(left) || !IsWindow(right) || !GetWindowRect(left, &a) || !GetWindowRect(right, &b)) return "";
    // With windows at 100 to 500 and 510 to 900 across, the picture is 800 wide: the second is
    // drawn at x 410, and columns 400 to 409 stay white.
    RECT all = {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
    const int width = all.right - all.left;
    const int height = all.bottom - all.top;
    if (width <= 0 || height <= 0) return "";

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A positive height makes the rows bottom-up, the order a BMP file keeps, so they are written
    // unchanged.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!picture || !memory || !bits) {
        if (picture) DeleteObject(picture);
        if (memory) DeleteDC(memory);
        return "";
    }
    HGDIOBJ previous = SelectObject(memory, picture);
    PatBlt(memory, 0, 0, width, height, WHITENESS);
    bool copied = true;
    // Each from its own surface: under Wine the desktop's DC does not show the windows.
    for (HWND window : {left, right}) {
        RECT frame;
        GetWindowRect(window, &frame);
        // RDW_UPDATENOW has the painting done before the call returns, so the copy below reads
        // fresh content.
        RedrawWindow(window, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // The window DC includes title bar and borders and starts at the window's corner, which
        // matches the rectangle from GetWindowRect.
        HDC source = GetWindowDC(window);
        // BitBlt stands before the && so that the second window is copied even if the first copy
        // failed.
        copied = BitBlt(memory, frame.left - all.left, frame.top - all.top, frame.right - frame.left,
                        frame.bottom - frame.top, source, 0, 0, SRCCOPY) &&
                 copied;
        ReleaseDC(window, source);
    }
    // GDI may batch drawing; the flush finishes it before the bits are read directly.
    GdiFlush();
    SelectObject(memory, previous);
    // Rows are padded to a multiple of 4 bytes: 801 pixels take 2403 bytes and a stride of 2404.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    // The bits belong to the bitmap and go with DeleteObject, hence the copy.
    std::vector<BYTE> rows(static_cast<const BYTE*>(bits), static_cast<const BYTE*>(bits) + stride * height);
    DeleteObject(picture);
    DeleteDC(memory);
    if (!copied) return "";

    const std::string folder = screens_folder();
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string path = folder + "\\" + name + ".bmp";
    BITMAPFILEHEADER file{};
    file.bfType = 0x4d42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(rows.size());
    info.bmiHeader.biSizeImage = static_cast<DWORD>(rows.size());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return "";
    const bool written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                         std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                         std::fwrite(rows.data(), 1, rows.size(), out) == rows.size();
    // fclose runs whatever fwrite gave, and its result counts because buffered bytes may reach the
    // disk only then.
    return std::fclose(out) == 0 && written ? path : "";
}
