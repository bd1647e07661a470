// MSG_SET of a capability: the host's container checked and read, the value accepted or
// refused, and what it changes in the scan settings and the tone tables.
#include <cstring>

#include "acquire/scan_job.h"
#include "imaging/adjustments.h"
#include "twain/capabilities.h"
#include "twain/containers.h"
#include "twain/enum_templates.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

constexpr int allowed_pixel_type_slots = 9;

TW_UINT16 fail(TW_UINT16 code) {
    set_condition(code);
    return TWRC_FAILURE;
}

TW_UINT16 accept(bool accepted) { return accepted ? TWRC_SUCCESS : fail(TWCC_BADVALUE); }

// The index of a pixel type in the ICAP_PIXELTYPE and ICAP_BITDEPTH templates, and the
// scan mode it selects: 2 colour, 1 gray, anything else black and white (never photo).
TW_UINT32 pixel_type_index(TW_INT16 pixel_type) {
    return pixel_type == TWPT_RGB ? 2 : pixel_type == TWPT_GRAY ? 1 : 0;
}

void follow_pixel_type(TW_INT16 pixel_type) {
    static const int32_t mode_of_index[] = {5, 1, 0};
    TW_UINT32 index = pixel_type_index(pixel_type);
    scan_settings.scan_mode = mode_of_index[index];
    scan_settings.scan_type = scan_type_for(scan_settings.scan_mode);
    set_enum_current_index(ICAP_PIXELTYPE, index);
    set_enum_current_index(ICAP_BITDEPTH, index);
}

// The pixel types a host allows, as an enumeration: the first nine items become the
// allowed types and the first item the scan's. The whole container is read before
// anything changes; an empty one, or one whose items cannot be read, is refused.
TW_UINT16 set_allowed_pixel_types(const TW_CAPABILITY& capability) {
    TW_UINT32 count = 0;
    if (!read_enum_count(&capability, &count) || count == 0) return fail(TWCC_BADVALUE);
    int16_t allowed[allowed_pixel_type_slots];
    for (int16_t& slot : allowed) slot = -1;
    TW_UINT32 used = count < allowed_pixel_type_slots ? count : allowed_pixel_type_slots;
    for (TW_UINT32 k = 0; k < used; ++k) {
        TW_UINT32 item = 0;
        if (!read_enum_item(&capability, &item, k)) return fail(TWCC_BADVALUE);
        allowed[k] = static_cast<int16_t>(item & 0xffff);
    }
    std::memcpy(scan_settings.allowed_pixel_types, allowed, sizeof allowed);
    // The list stays as the host gave it: writing the chosen type into its own slot, as a
    // single value does, would drop whatever the host listed in that slot.
    follow_pixel_type(allowed[0]);
    return TWRC_SUCCESS;
}

TW_UINT16 set_pixel_type(TW_INT16 value) {
    if (value < TWPT_BW || value > TWPT_RGB) return fail(TWCC_BADVALUE);
    follow_pixel_type(value);
    scan_settings.allowed_pixel_types[value] = value;
    return TWRC_SUCCESS;
}

TW_UINT16 set_units(TW_INT16 value) {
    TW_UINT32 position = 0;
    if (value < 0 || !enum_position(ICAP_UNITS, static_cast<TW_UINT16>(value), &position))
        return fail(TWCC_BADVALUE);
    scan_settings.layout_unit = static_cast<uint16_t>(value);
    scan_settings.unit = static_cast<int32_t>(position);
    set_enum_current_index(ICAP_UNITS, position);
    return TWRC_SUCCESS;
}

// A value that is also the position of its template item.
TW_UINT16 set_indexed(TW_UINT16 cap, TW_INT16 value, uint16_t* field) {
    TW_UINT32 position = 0;
    if (value < 0 || !enum_position(cap, static_cast<TW_UINT16>(value), &position)) return fail(TWCC_BADVALUE);
    *field = static_cast<uint16_t>(value);
    set_enum_current_index(cap, position);
    return TWRC_SUCCESS;
}

TW_UINT16 set_resolution(TW_INT16 value, uint16_t optical) {
    if (value < 1 || value > optical) return fail(TWCC_BADVALUE);
    set_capability_resolution(static_cast<uint16_t>(value));
    return TWRC_SUCCESS;
}

TW_UINT16 set_tone(TW_INT16 value, int16_t* field, void (*rewrite)(int16_t)) {
    if (value < -1000 || value > 1000) return fail(TWCC_BADVALUE);
    *field = value;
    if (value != 0) scan_settings.manual_mode = 1;
    scan_settings.tone_capability = field == &scan_settings.cap_brightness ? ICAP_BRIGHTNESS : ICAP_CONTRAST;
    rewrite(value);
    return TWRC_SUCCESS;
}

// The page of each supported size: frame in 1/100 in, the scanner's paper code and the
// Original Size position that the scan job scans.
struct SizeRow {
    TW_UINT16 size;
    int16_t frame_width;
    int16_t frame_length;
    int32_t paper_code;
    int32_t paper_index;
};

const SizeRow size_rows[] = {
    {TWSS_A4LETTER, 827, 1170, 2, 0},
    {TWSS_B5LETTER, 717, 1012, 3, 1},
    {TWSS_A5, 583, 827, 4, 2},
    {TWSS_USLEGAL, 850, 1400, 11, 4},
    {TWSS_USLETTER, 850, 1100, 12, 5},
};

// A size outside the list puts the supported size back to none and is refused.
TW_UINT16 set_supported_size(TW_INT16 value) {
    TW_UINT32 position = 0;
    if (value < 0 || !enum_position(ICAP_SUPPORTEDSIZES, static_cast<TW_UINT16>(value), &position)) {
        scan_settings.supported_size = TWSS_NONE;
        set_enum_current_index(ICAP_SUPPORTEDSIZES, 0);
        return fail(TWCC_BADVALUE);
    }
    scan_settings.supported_size = static_cast<uint16_t>(value);
    set_enum_current_index(ICAP_SUPPORTEDSIZES, position);
    for (const SizeRow& row : size_rows) {
        if (row.size != value) continue;
        scan_settings.frame_width = row.frame_width;
        scan_settings.frame_length = row.frame_length;
        scan_settings.paper_code = row.paper_code;
        scan_settings.paper_index = row.paper_index;
    }
    return TWRC_SUCCESS;
}

// One value: 16-bit items compare as signed 16-bit values, a TW_FIX32 by its Whole, which
// is the same low half of the item word.
TW_UINT16 set_one_value(TW_UINT16 cap, TW_UINT32 item) {
    const TW_INT16 value = static_cast<TW_INT16>(item & 0xffff);
    switch (cap) {
    case CAP_XFERCOUNT:
        if (value < -1) return fail(TWCC_BADVALUE);
        scan_settings.xfer_count = value == 1 ? 1 : -1;
        return TWRC_SUCCESS;
    case ICAP_COMPRESSION: return accept(value == TWCP_NONE);
    case ICAP_PIXELTYPE: return set_pixel_type(value);
    case ICAP_UNITS: return set_units(value);
    case ICAP_XFERMECH: return set_indexed(ICAP_XFERMECH, value, &scan_settings.xfer_mech);
    case CAP_INDICATORS:
        if (value != 0 && value != 1) return fail(TWCC_BADVALUE);
        scan_settings.indicators = value == 1;
        return TWRC_SUCCESS;
    case ICAP_BRIGHTNESS: return set_tone(value, &scan_settings.cap_brightness, set_brightness_tables);
    case ICAP_CONTRAST: return set_tone(value, &scan_settings.cap_contrast, set_contrast_tables);
    case ICAP_XRESOLUTION: return set_resolution(value, scan_settings.optical_resolution);
    case ICAP_YRESOLUTION: return set_resolution(value, scan_settings.optical_resolution_y);
    case ICAP_BITORDER: return accept(value == TWBO_MSBFIRST);
    case ICAP_LIGHTPATH: return accept(value == TWLP_REFLECTIVE);
    case ICAP_PLANARCHUNKY: return accept(value == TWPC_CHUNKY);
    case ICAP_PIXELFLAVOR: return set_indexed(ICAP_PIXELFLAVOR, value, &scan_settings.pixel_flavor);
    case ICAP_SUPPORTEDSIZES: return set_supported_size(value);
    case ICAP_XSCALING:
    case ICAP_YSCALING: return accept(item == fix32_item(1));
    case ICAP_IMAGEFILEFORMAT: return set_indexed(ICAP_IMAGEFILEFORMAT, value, &scan_settings.file_format);
    case ICAP_LIGHTSOURCE: return accept(value == TWLS_WHITE);
    case ICAP_BITDEPTH: return accept(value == 1 || value == 8 || value == 24);
    default: return fail(TWCC_BADCAP);
    }
}

// A factor held in single precision. Stored through memory, so that the x87 unit of the
// 32-bit build keeps no extra bits of it.
float single_precision(double value) {
    volatile float held = static_cast<float>(value);
    return held;
}

uint8_t tone_entry(double value) {
    int32_t entry = static_cast<int32_t>(value);  // toward zero
    return static_cast<uint8_t>(entry < 0 ? 0 : entry > 255 ? 255 : entry);
}

// Every table of every set gets the same 256 entries.
void write_all_tables(const uint8_t entries[256]) {
    for (ToneTableSet& set : adjustments.tone_tables)
        for (auto& table : set.table) std::memcpy(table, entries, 256);
}

}  // namespace

void set_capability_resolution(uint16_t dpi) {
    scan_settings.resolution = dpi;
    scan_settings.x_resolution = dpi;
    scan_settings.y_resolution = dpi;
    // The scanner knows 150, 300 and 600 dpi: a request is scanned at the smallest of
    // them that gives it at least as many pixels.
    scan_settings.resolution_index = dpi <= 150 ? 0 : dpi <= 300 ? 1 : 2;
    // What the host asked for is what it receives: a job scanned at more is resampled.
    resolution_request = ResolutionRequest{dpi, dpi, scan_settings.resolution_index};
}

void set_brightness_tables(int16_t brightness) {
    const double shift = brightness * static_cast<double>(0.192f);
    uint8_t entries[256];
    for (int v = 0; v < 256; ++v) entries[v] = tone_entry(v + shift);
    write_all_tables(entries);
}

void set_contrast_tables(int16_t contrast) {
    const double offset = contrast * static_cast<double>(0.096f);
    uint8_t entries[256];
    if (contrast >= 0) {
        const float factor = single_precision((3.0 * contrast + 1000.0) * static_cast<double>(0.001f));
        for (int v = 0; v < 256; ++v) entries[v] = tone_entry((v - offset) * factor);
    } else {
        const float factor = single_precision(1000.0 / (1000.0 - 3.0 * contrast));
        for (int v = 0; v < 256; ++v) entries[v] = tone_entry(v * factor - offset);
    }
    write_all_tables(entries);
}

void build_negotiated_tone_tables() {
    for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
    switch (scan_settings.tone_capability) {
    case ICAP_BRIGHTNESS: set_brightness_tables(scan_settings.cap_brightness); break;
    case ICAP_CONTRAST: set_contrast_tables(scan_settings.cap_contrast); break;
    default: break;
    }
}

TW_UINT16 set_capability(const TW_CAPABILITY& capability) {
    const TW_UINT16 cap = capability.Cap;
    const bool takes_enumeration = cap == ICAP_PIXELTYPE || cap == ICAP_XFERMECH;
    if (capability.ConType == TWON_ENUMERATION && takes_enumeration) {
        if (cap == ICAP_PIXELTYPE) return set_allowed_pixel_types(capability);
        // Transfer mechanisms offered as a list change nothing; the list is still checked.
        TW_UINT32 count = 0;
        return accept(read_enum_count(&capability, &count) != 0);
    }
    if (capability.ConType != TWON_ONEVALUE) return fail(TWCC_BADPROTOCOL);
    TW_UINT32 item = 0;
    if (!read_one_value(&capability, &item)) return fail(TWCC_BADVALUE);
    if (is_read_only_capability(cap)) return fail(TWCC_BADPROTOCOL);
    return set_one_value(cap, item);
}
