// DAT_IMAGELAYOUT: the scan area as a TWAIN frame in the unit last set through
// ICAP_UNITS, read and set by the host.
#include <cstdint>

#include "twain/capabilities.h"
#include "twain/enum_templates.h"
#include "twain/handlers.h"
#include "twain/scan_settings.h"

namespace {

// Added to an edge, in inches, before it is answered, so that the host's conversion
// back to hundredths does not fall one short.
constexpr double horizontal_offset = 0.01;  // Left and Right
constexpr double vertical_offset = 0.03;    // Top and Bottom

constexpr double fix32_per_inch = 65536.0;
constexpr double fix32_per_centimetre_inch = 166461.44;  // 65536 x 2.54
constexpr double hundredths_per_centimetre = 39.370078740157474;

const TW_FIX32 zero_fix32 = {0, 0};

constexpr int32_t custom_size = 8;  // the Original Size position of the custom area

TW_INT16 clamp_to_int16(int64_t value) {
    if (value > INT16_MAX) return INT16_MAX;
    if (value < INT16_MIN) return INT16_MIN;
    return static_cast<TW_INT16>(value);
}

// Hundredths of an inch at a resolution, rounded to the nearest pixel, so that the
// conversion of MSG_SET (pixels x 100 / resolution) gives the hundredths back.
int64_t pixels_of(int32_t hundredths, uint16_t resolution) {
    int64_t scaled = static_cast<int64_t>(hundredths) * resolution;
    return scaled >= 0 ? (scaled + 50) / 100 : -((-scaled + 50) / 100);
}

// An edge in hundredths of an inch as a TW_FIX32 of the layout unit; resolution is the
// one along the edge's axis.
TW_FIX32 to_fix32(int32_t hundredths, double offset, uint16_t resolution) {
    uint16_t unit = scan_settings.layout_unit;
    if (unit != TWUN_INCHES && unit != TWUN_CENTIMETERS)
        return TW_FIX32{clamp_to_int16(pixels_of(hundredths, resolution)), 0};
    double scale = unit == TWUN_INCHES ? fix32_per_inch : fix32_per_centimetre_inch;
    float inches = static_cast<float>(hundredths) * 0.01f;
    int32_t v = static_cast<int32_t>((inches + offset) * scale + 0.5);
    return TW_FIX32{static_cast<TW_INT16>(v >> 16), static_cast<TW_UINT16>(v & 0xffff)};
}

// A host's edge in hundredths of an inch, signed.
int32_t to_hundredths(const TW_FIX32& edge, uint16_t resolution) {
    double value = edge.Frac / 65536.0 + edge.Whole;
    int32_t hundredths;
    switch (scan_settings.layout_unit) {
    case TWUN_INCHES: hundredths = static_cast<int32_t>(value * 100.0); break;
    case TWUN_CENTIMETERS: hundredths = static_cast<int32_t>(value * hundredths_per_centimetre); break;
    default: hundredths = edge.Whole * 100 / resolution; break;
    }
    return hundredths;
}

// An edge as the area keeps it: before the bed's top-left corner it is the corner (and
// *adjusted is set), otherwise its low 16 bits.
int32_t area_edge(int32_t hundredths, bool* adjusted) {
    if (hundredths >= 0) return static_cast<uint16_t>(hundredths);
    *adjusted = true;
    return 0;
}

void answer_frame(TW_IMAGELAYOUT* layout, const TW_FRAME& frame) {
    layout->Frame = frame;
    layout->DocumentNumber = 0;
    layout->PageNumber = 0;
    layout->FrameNumber = 0;
}

// The scan area, or the page of ICAP_SUPPORTEDSIZES from the corner while one is set.
TW_UINT16 get_current(TW_IMAGELAYOUT* layout) {
    const ScanSettings& s = scan_settings;
    TW_FRAME frame = {zero_fix32, zero_fix32, zero_fix32, zero_fix32};
    if (s.supported_size == 0) {
        frame.Left = to_fix32(s.area_left, horizontal_offset, s.x_resolution);
        frame.Top = to_fix32(s.area_top, vertical_offset, s.y_resolution);
        frame.Right = to_fix32(s.area_right, horizontal_offset, s.x_resolution);
        frame.Bottom = to_fix32(s.area_bottom, vertical_offset, s.y_resolution);
    } else {
        frame.Right = to_fix32(s.frame_width, horizontal_offset, s.x_resolution);
        frame.Bottom = to_fix32(s.frame_length, vertical_offset, s.y_resolution);
    }
    answer_frame(layout, frame);
    return TWRC_SUCCESS;
}

// The whole bed.
TW_UINT16 get_default(TW_IMAGELAYOUT* layout) {
    const ScanSettings& s = scan_settings;
    TW_FRAME frame = {zero_fix32, zero_fix32, to_fix32(s.bed_width, horizontal_offset, s.x_resolution),
                      to_fix32(s.bed_length, vertical_offset, s.y_resolution)};
    answer_frame(layout, frame);
    return TWRC_SUCCESS;
}

TW_UINT16 set_area(const TW_IMAGELAYOUT* layout) {
    ScanSettings& s = scan_settings;
    bool pixels = s.layout_unit != TWUN_INCHES && s.layout_unit != TWUN_CENTIMETERS;
    // Pixels cannot be turned into hundredths without a resolution.
    if (pixels && (s.x_resolution == 0 || s.y_resolution == 0)) return refuse(183, TWCC_BADVALUE);
    const TW_FRAME& frame = layout->Frame;
    bool adjusted = false;
    s.area_left = area_edge(to_hundredths(frame.Left, s.x_resolution), &adjusted);
    s.area_top = area_edge(to_hundredths(frame.Top, s.y_resolution), &adjusted);
    s.area_right = area_edge(to_hundredths(frame.Right, s.x_resolution), &adjusted);
    s.area_bottom = area_edge(to_hundredths(frame.Bottom, s.y_resolution), &adjusted);
    if (s.area_right > s.bed_width || s.area_bottom > s.bed_length) {
        s.area_left = 0;
        s.area_top = 0;
        s.area_right = s.bed_width;
        s.area_bottom = s.bed_length;
        adjusted = true;
    }
    s.area_width = s.area_right - s.area_left;
    s.area_length = s.area_bottom - s.area_top;
    // The host's frame is what is scanned: the size becomes Custom, and no page size of
    // ICAP_SUPPORTEDSIZES stands in its place.
    s.paper_index = custom_size;
    s.paper_code = paper_code_for(custom_size);
    s.supported_size = TWSS_NONE;
    set_enum_current_index(ICAP_SUPPORTEDSIZES, 0);
    // A frame the bed could not take as it was is answered as the TWAIN standard asks of
    // an adjusted value; MSG_GET tells the host what will be scanned.
    return adjusted ? TWRC_CHECKSTATUS : TWRC_SUCCESS;
}

}  // namespace

TW_UINT16 image_layout_handler(const CallRecord& call) {
    auto* layout = static_cast<TW_IMAGELAYOUT*>(call.data);
    switch (call.msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
        return get_current(layout);
    case MSG_GETDEFAULT:
        return get_default(layout);
    case MSG_SET:
    case MSG_RESET:
        // The area is negotiated like a capability, before the source is enabled.
        if (!negotiation_open()) return refuse(183, TWCC_SEQERROR);
        return set_area(layout);
    default:
        return refuse(183, TWCC_BADPROTOCOL);
    }
}
