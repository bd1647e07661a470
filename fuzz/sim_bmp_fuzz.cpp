// The BMP page laid on the simulated scanner's glass: any file either loads as a whole
// image or not at all, and a loaded one is sampled anywhere without reading past it.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "sim/page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile file("sim-bmp-fuzz.bmp");
    Document document;
    document.is_bmp = load_bmp(file.write(data, size), &document.bmp);
    if (!document.is_bmp) return 0;
    const BmpImage& bmp = document.bmp;
    FUZZ_CHECK(bmp.width > 0 && bmp.height > 0 && bmp.dpi > 0);
    FUZZ_CHECK(bmp.rgb.size() == size_t(bmp.width) * size_t(bmp.height) * 3);
    FUZZ_CHECK(bmp.rgb.size() <= size);

    // The image's pixels lie at the top-left corner, white beyond it.
    const int64_t last_x = (int64_t{bmp.width} * 600 - 1) / bmp.dpi, last_y = (int64_t{bmp.height} * 600 - 1) / bmp.dpi;
    if (last_x < INT32_MAX && last_y < INT32_MAX) {
        const uint8_t* p = &bmp.rgb[0];
        FUZZ_CHECK(document_point(document, 0, 0, 0) == (Rgb{p[0], p[1], p[2]}));
        FUZZ_CHECK(document_point(document, int32_t(last_x) + 1, 0, 0) == white);
        FUZZ_CHECK(document_point(document, 0, int32_t(last_y) + 1, 0) == white);
        document_point(document, int32_t(last_x), int32_t(last_y), 0);
    }
    // Lines across the image at a few resolutions, on a flatbed and a numbered page.
    Rgb line[700];
    for (int32_t resolution : {50, 150, 600}) {
        for (int32_t y : {0, 7900, int32_t(last_y < 100000 ? last_y : 100000)}) {
            sample_line(document, 0, 0, y, resolution, 700, line);
            sample_line(document, 3, 0, y, resolution, 700, line);
        }
    }
    return 0;
}
