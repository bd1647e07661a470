/*
 * Reports what the source would deliver under the current settings. info_command parses the
 * options, opens the source, applies them and calls print_image_info, which enables the source
 * without its window, asks for image information and for two layouts, and disables it again. The
 * print helpers take the filled TWAIN structures and put them on stdout; messages go to stderr
 * through the shared error string. The settings have to be applied before the source is enabled,
 * because the reported image follows from them.
 */
#include "host/twscan/info.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/twscan/capabilities.h"

namespace {

// The fraction is added to a signed whole part, so Whole -2 with Frac 32768 is -1.5.
double real(const TW_FIX32& value) { return value.Whole + value.Frac / 65536.0; }

const char* pixel_type_name(TW_INT16 type) {
    switch (type) {
    case TWPT_BW: return "TWPT_BW";
    case TWPT_GRAY: return "TWPT_GRAY";
    case TWPT_RGB: return "TWPT_RGB";
    default: return "unknown";
    }
}

void print_fix32(const char* name, const TW_FIX32& value) {
    std::printf("  %-8s %10.4f  (Whole %d, Frac %u)\n", name, real(value), value.Whole, value.Frac);
}

void print_frame(const char* title, const TW_IMAGELAYOUT& layout) {
    std::printf("%s\n", title);
    print_fix32("Left", layout.Frame.Left);
    print_fix32("Top", layout.Frame.Top);
    print_fix32("Right", layout.Frame.Right);
    print_fix32("Bottom", layout.Frame.Bottom);
    std::printf("  DocumentNumber %u, PageNumber %u, FrameNumber %u\n", layout.DocumentNumber, layout.PageNumber,
                layout.FrameNumber);
}

void print_info(const TW_IMAGEINFO& info) {
    std::printf("image information (DAT_IMAGEINFO)\n");
    std::printf("  XResolution %.4f dpi, YResolution %.4f dpi\n", real(info.XResolution), real(info.YResolution));
    std::printf("  ImageWidth %d, ImageLength %d pixels\n", info.ImageWidth, info.ImageLength);
    std::printf("  PixelType %s (%d), SamplesPerPixel %d, BitsPerSample", pixel_type_name(info.PixelType),
                info.PixelType, info.SamplesPerPixel);
    // Prints the whole fixed array, including entries beyond SamplesPerPixel.
    for (TW_INT16 bits : info.BitsPerSample) std::printf(" %d", bits);
    std::printf(", BitsPerPixel %d\n", info.BitsPerPixel);
    std::printf("  Planar %s, Compression %u\n", info.Planar ? "TRUE" : "FALSE", info.Compression);
}

// Must be called right after the refused call, since the condition code it asks for belongs to the
// latest failure.
std::string failure(SourceManager& dsm, DataSource& source, const char* what) {
    return std::string(what) + " failed: " + condition_text(condition_code(dsm, &source.identity));
}

}  // namespace

bool is_info_command(int argc, char** argv) {
    for (int k = 1; k < argc; ++k)
        if (std::strcmp(argv[k], "--info") == 0) return true;
    return false;
}

bool print_image_info(SourceManager& dsm, DataSource& source, std::string& error) {
    // Without its user interface the source declares the image ready at once; the image
    // information is served only then.
    TW_USERINTERFACE ui{};
    ui.ShowUI = 0;
    ui.ModalUI = 0;
    ui.hParent = dsm.window;
    bool enabled = call_source(dsm, source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) == TWRC_SUCCESS;
    bool ok = true;
    // A source that cannot be enabled does not end the function: the layouts are still asked for,
    // and ok remembers the failure.
    if (enabled) {
        TW_IMAGEINFO info{};
        if (call_source(dsm, source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) == TWRC_SUCCESS) {
            print_info(info);
        } else {
            error = failure(dsm, source, "DAT_IMAGEINFO MSG_GET");
            ok = false;
        }
    } else {
        error = failure(dsm, source, "MSG_ENABLEDS without user interface") +
                "; the image information needs an enabled source";
        ok = false;
    }

    TW_IMAGELAYOUT layout{};
    if (call_source(dsm, source, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout) == TWRC_SUCCESS) {
        print_frame("image layout (DAT_IMAGELAYOUT MSG_GET, in the units of ICAP_UNITS)", layout);
    } else if (ok) {
        error = failure(dsm, source, "DAT_IMAGELAYOUT MSG_GET");
        ok = false;
    }
    if (call_source(dsm, source, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT, &layout) == TWRC_SUCCESS) {
        print_frame("default layout, the scanner bed (DAT_IMAGELAYOUT MSG_GETDEFAULT)", layout);
    } else if (ok) {
        error = failure(dsm, source, "DAT_IMAGELAYOUT MSG_GETDEFAULT");
        ok = false;
    }

    // Undoes the enabling even when a query in between failed, so that the source is disabled
    // before the caller closes it. A source that was never enabled gets no MSG_DISABLEDS.
    if (enabled) call_source(dsm, source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    return ok;
}

int info_command(int argc, char** argv) {
    // The other options are the negotiation's.
    std::vector<char*> arguments;
    // parse_scan_options refuses options it does not know, so --info is taken out first. The
    // program name stays at index 0, which the parser skips.
    for (int k = 0; k < argc; ++k)
        if (k == 0 || std::strcmp(argv[k], "--info") != 0) arguments.push_back(argv[k]);
    ScanOptions options;
    std::string error;
    if (!parse_scan_options(static_cast<int>(arguments.size()), arguments.data(), options, error)) {
        std::fprintf(stderr, "twscan: %s\n", error.c_str());
        return 2;
    }
    SourceManager dsm;
    if (!open_source_manager(dsm, error)) {
        std::fprintf(stderr, "twscan: %s\n", error.c_str());
        return 1;
    }
    DataSource source;
    // --caps may stand beside --info, and its listing then comes first. A failing step skips the
    // rest, while both closes below still run.
    bool done = open_data_source(dsm, options.source_name, source, error) &&
                apply_scan_options(dsm, source, options, error) &&
                (!options.list_capabilities || print_capabilities(dsm, source, error)) &&
                print_image_info(dsm, source, error);
    if (!done) std::fprintf(stderr, "twscan: %s\n", error.c_str());
    close_data_source(dsm, source);
    close_source_manager(dsm);
    return done ? 0 : 1;
}
