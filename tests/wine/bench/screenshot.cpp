/*
 * Captures a window into a bitmap in memory and writes it out as a BMP file. save_screenshot
 * repaints the window, copies its surface into a DIB section, takes the pixel rows out and
 * releases the GDI objects before it judges the picture and chooses a path. An empty string
 * reports failure at each stage, so a caller needs to test only the result.
 */
#include "tests/wine/bench/screenshot.h"

#include <cstdio>
#include <vector>

#include "tests/wine/bench/bench.h"

namespace {

std::string screens_folder() {
    char folder[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA("QLX7K1_SCREENS", folder, sizeof folder);
    // The call returns 0 for an unset variable and the needed size for a value that does not fit,
    // so both cases fall back to the default folder.
    if (length == 0 || length >= sizeof folder) return bin_folder() + "\\screens";
    return folder;
}

bool write_bmp(const std::string& path, int width, int height, const std::vector<BYTE>& rows) {
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(rows.size());
    BITMAPFILEHEADER file{};
    file.bfType = 0x4d42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool written = std::fwrite(&file, sizeof file, 1, out) == 1 && std::fwrite(&info, sizeof info, 1, out) == 1 &&
                   std::fwrite(rows.data(), 1, rows.size(), out) == rows.size();
    // Closing comes first in the expression so the file is closed even after a failed write, and
    // an error while flushing counts as a failure too.
    return std::fclose(out) == 0 && written;
}

bool has_detail(const std::vector<BYTE>& rows, int width, int height) {
    // Rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of pixels and a
    // stride of 16. The loops stay within the pixels, so padding is not compared.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                if (rows[y * stride + x * 3 + c] != rows[c]) return true;
    return false;
}

}  // namespace

std::string save_screenshot(HWND window, const std::string& name) {
    RECT frame;
    if (!IsWindow(window) || !GetWindowRect(window, &frame)) return "";
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    GdiFlush();
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0) return "";

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as the file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // From the window's own surface: under Wine the desktop's DC does not show the
    // top-level windows above it.
    void* bits = nullptr;
    HDC source_dc = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(source_dc);
    HBITMAP picture = CreateDIBSection(source_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (memory && picture && bits) {
        HGDIOBJ previous = SelectObject(memory, picture);
        copied = BitBlt(memory, 0, 0, width, height, source_dc, 0, 0, SRCCOPY) != 0;
        // GDI may batch drawing, so the copy is flushed before the bits are read directly.
        GdiFlush();
        // A bitmap cannot be deleted while it is selected into a DC, so the earlier one goes back
        // first.
        SelectObject(memory, previous);
    }
    std::vector<BYTE> rows;
    if (copied) {
        const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
        const BYTE* start = static_cast<const BYTE*>(bits);
        rows.assign(start, start + stride * height);
    }
    if (picture) DeleteObject(picture);
    if (memory) DeleteDC(memory);
    ReleaseDC(window, source_dc);
    // A picture of one colour is a capture that failed, not a window.
    if (!copied || !has_detail(rows, width, height)) return "";

    std::string folder = screens_folder();
    // This fails harmlessly when the folder exists; a folder that could not be made shows up when
    // the file is opened.
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string path = folder + "\\" + name + ".bmp";
    return write_bmp(path, width, height, rows) ? path : "";
}
