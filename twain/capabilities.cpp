// DAT_CAPABILITY: the common steps of every capability operation, the answers of
// MSG_GET, MSG_GETCURRENT and MSG_GETDEFAULT, and MSG_RESET. Capabilities are read in
// every state, and set or reset only while the source is not enabled.
#include <cstring>

#include "config/adjustment_file.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "twain/capabilities.h"
#include "twain/containers.h"
#include "twain/enum_templates.h"
#include "twain/handlers.h"
#include "twain/scan_settings.h"

const TW_UINT16 supported_capabilities[supported_capability_count] = {
    CAP_XFERCOUNT,       CAP_SUPPORTEDCAPS,    CAP_INDICATORS,     CAP_DEVICEONLINE,  CAP_UICONTROLLABLE,
    ICAP_COMPRESSION,    ICAP_PIXELTYPE,       ICAP_UNITS,         ICAP_XFERMECH,     ICAP_BRIGHTNESS,
    ICAP_CONTRAST,       ICAP_PHYSICALWIDTH,   ICAP_PHYSICALHEIGHT, ICAP_XRESOLUTION, ICAP_YRESOLUTION,
    ICAP_BITORDER,       ICAP_PIXELFLAVOR,     ICAP_PLANARCHUNKY,  ICAP_SUPPORTEDSIZES, ICAP_XSCALING,
    ICAP_YSCALING,       ICAP_IMAGEFILEFORMAT, ICAP_LIGHTSOURCE,   ICAP_LIGHTPATH,    CAP_FEEDERENABLED,
    CAP_FEEDERLOADED,    CAP_AUTOFEED,         CAP_CLEARPAGE,      ICAP_BITDEPTH,
};

bool is_supported_capability(TW_UINT16 cap) {
    for (TW_UINT16 supported : supported_capabilities)
        if (supported == cap) return true;
    return false;
}

bool negotiation_open() { return source.ds_state < 5 || source.ds_state > 7; }

bool is_read_only_capability(TW_UINT16 cap) {
    switch (cap) {
    case CAP_SUPPORTEDCAPS: case CAP_FEEDERENABLED: case CAP_FEEDERLOADED: case CAP_AUTOFEED:
    case CAP_CLEARPAGE: case CAP_UICONTROLLABLE: case CAP_DEVICEONLINE: case ICAP_PHYSICALWIDTH:
    case ICAP_PHYSICALHEIGHT:
        return true;
    default:
        return false;
    }
}

namespace {

// What an operation answers with, before it is built into the host's TW_CAPABILITY.
struct Answer {
    TW_UINT16 con_type;   // TWON_ONEVALUE, TWON_RANGE, TWON_ENUMERATION or TWON_ARRAY
    TW_UINT16 item_type;
    TW_UINT32 values[5];  // the item, or min, max, step, default and current
    TW_UINT16 list_of;    // the capability whose template an enumeration carries
};

Answer one(TW_UINT16 item_type, TW_UINT32 item) { return {TWON_ONEVALUE, item_type, {item}, 0}; }
Answer one_uint16(TW_UINT16 item) { return one(TWTY_UINT16, item); }
Answer one_bool(bool value) { return one(TWTY_BOOL, value ? TRUE : FALSE); }
Answer one_fix32(TW_INT16 whole) { return one(TWTY_FIX32, fix32_item(whole)); }
// A signed 16-bit item, sign-extended to the 32-bit word.
Answer one_int16(TW_INT16 item) { return one(TWTY_INT16, static_cast<TW_UINT32>(static_cast<TW_INT32>(item))); }

Answer range_fix32(TW_INT16 min, TW_INT16 max, TW_INT16 step, TW_INT16 default_value, TW_INT16 current) {
    return {TWON_RANGE,
            TWTY_FIX32,
            {fix32_item(min), fix32_item(max), fix32_item(step), fix32_item(default_value), fix32_item(current)},
            0};
}

Answer enumeration(TW_UINT16 cap) { return {TWON_ENUMERATION, TWTY_UINT16, {}, cap}; }
Answer supported_array() { return {TWON_ARRAY, TWTY_UINT16, {}, 0}; }

Answer by_message(TW_UINT16 msg, const Answer& get, const Answer& current, const Answer& default_answer) {
    return msg == MSG_GET ? get : msg == MSG_GETCURRENT ? current : default_answer;
}

// The bed in the display unit: inches and centimetres with integer arithmetic, pixels 0.
TW_UINT32 physical_size(int32_t hundredths) {
    switch (scan_settings.unit) {
    case 0:
        return fix32_item(static_cast<TW_INT16>(hundredths / 100),
                          static_cast<TW_UINT16>((hundredths % 100) * 65536 / 100));
    case 1: {
        int32_t tenth_millimetres = hundredths * 254;
        return fix32_item(static_cast<TW_INT16>(tenth_millimetres / 10000),
                          static_cast<TW_UINT16>((tenth_millimetres % 10000) * 65536 / 10000));
    }
    default:
        return 0;
    }
}

// While no scanner answered, the resolutions are those of a 300-dpi device.
Answer resolution_range(uint16_t maximum, uint16_t current) {
    if (scan_settings.optical_resolution == 0) return range_fix32(1, 300, 1, 300, 300);
    return range_fix32(1, static_cast<TW_INT16>(maximum), 1, static_cast<TW_INT16>(scan_settings.optical_resolution),
                       static_cast<TW_INT16>(current));
}

TW_INT16 default_resolution() {
    return static_cast<TW_INT16>(scan_settings.optical_resolution ? scan_settings.optical_resolution : 300);
}

// Whether the scanner reports a document in its feeder; false when no scanner answers.
// A device that was open stays open.
bool feeder_document_loaded() {
    const bool was_open = scanner_is_open();
    if (scanner_open() != 0) return false;
    uint8_t ext_status[ext_status_size] = {};
    const bool loaded = scanner_get_ext_status(ext_status) && (ext_status_flags(ext_status) & EXT_DOCUMENT_LOADED);
    if (!was_open) scanner_close();
    return loaded;
}

// The pixel type and the bit depth follow the scan mode.
TW_UINT16 current_pixel_type() {
    switch (scan_settings.scan_mode) {
    case 0: return TWPT_RGB;
    case 1: return TWPT_GRAY;
    default: return TWPT_BW;
    }
}

TW_UINT16 current_bit_depth() {
    switch (scan_settings.scan_mode) {
    case 0: return 24;
    case 1: return 8;
    default: return 1;
    }
}

// The answer of MSG_GET, MSG_GETCURRENT or MSG_GETDEFAULT for a supported capability.
Answer answer_for(TW_UINT16 cap, TW_UINT16 msg) {
    const ScanSettings& s = scan_settings;
    switch (cap) {
    case CAP_XFERCOUNT: return by_message(msg, one_int16(s.xfer_count), one_int16(s.xfer_count), one_int16(-1));
    case ICAP_COMPRESSION: return one_uint16(TWCP_NONE);
    case ICAP_PIXELTYPE:
        return by_message(msg, enumeration(cap), one_uint16(current_pixel_type()), one_uint16(TWPT_BW));
    case ICAP_UNITS:
        return by_message(msg, enumeration(cap), one_uint16(enum_item(cap, static_cast<TW_UINT32>(s.unit))),
                          one_uint16(TWUN_INCHES));
    case ICAP_XFERMECH: return by_message(msg, enumeration(cap), one_uint16(s.xfer_mech), one_uint16(TWSX_NATIVE));
    case CAP_SUPPORTEDCAPS: return supported_array();
    // The scanner takes its pages from the feeder whenever a document lies there.
    case CAP_FEEDERENABLED: case CAP_FEEDERLOADED: return one_bool(feeder_document_loaded());
    case CAP_AUTOFEED: case CAP_CLEARPAGE: return one_bool(false);
    case CAP_INDICATORS: return one_bool(s.indicators);
    case CAP_UICONTROLLABLE: return one_bool(true);
    case CAP_DEVICEONLINE: return one_bool(scanner_open() == 0);
    case ICAP_BRIGHTNESS:
        return by_message(msg, range_fix32(-1000, 1000, 1, 0, s.cap_brightness), one_fix32(s.cap_brightness),
                          one_fix32(0));
    case ICAP_CONTRAST:
        return by_message(msg, range_fix32(-1000, 1000, 1, 0, s.cap_contrast), one_fix32(s.cap_contrast),
                          one_fix32(0));
    case ICAP_PHYSICALWIDTH: return one(TWTY_FIX32, physical_size(s.bed_width));
    case ICAP_PHYSICALHEIGHT: return one(TWTY_FIX32, physical_size(s.bed_length));
    case ICAP_XRESOLUTION: {
        Answer range = resolution_range(s.optical_resolution, s.x_resolution);
        return by_message(msg, range, one_fix32(static_cast<TW_INT16>(range.values[4])),
                          one_fix32(default_resolution()));
    }
    case ICAP_YRESOLUTION: {
        Answer range = resolution_range(s.optical_resolution_y, s.y_resolution);
        return by_message(msg, range, one_fix32(static_cast<TW_INT16>(range.values[4])),
                          one_fix32(default_resolution()));
    }
    case ICAP_BITORDER: return one_uint16(TWBO_MSBFIRST);
    case ICAP_PIXELFLAVOR:
        return by_message(msg, enumeration(cap), one_uint16(s.pixel_flavor), one_uint16(TWPF_CHOCOLATE));
    case ICAP_PLANARCHUNKY: return one_uint16(TWPC_CHUNKY);
    case ICAP_SUPPORTEDSIZES:
        return by_message(msg, enumeration(cap), one_uint16(s.supported_size), one_uint16(TWSS_NONE));
    case ICAP_XSCALING: case ICAP_YSCALING: return one_fix32(1);
    case ICAP_IMAGEFILEFORMAT:
        return by_message(msg, enumeration(cap), one_uint16(s.file_format), one_uint16(TWFF_BMP));
    case ICAP_LIGHTSOURCE: return one_uint16(TWLS_WHITE);
    case ICAP_LIGHTPATH: return one_uint16(TWLP_REFLECTIVE);
    case ICAP_BITDEPTH:
        return by_message(msg, enumeration(cap), one_uint16(current_bit_depth()), one_uint16(1));
    default: return one_uint16(0);  // not reached: only supported capabilities are answered
    }
}

void reset_pixel_type() {
    scan_settings.scan_mode = 5;
    scan_settings.scan_type = 3;
    set_enum_current_index(ICAP_PIXELTYPE, 0);
    set_enum_current_index(ICAP_BITDEPTH, 0);
}

// Identity tables in all three sets and no hue/saturation/lightness.
void reset_tone_tables() {
    for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
    std::memset(packed_hue_saturation, 0, sizeof packed_hue_saturation);
}

// MSG_RESET of a capability that is not read-only: the effect, then the answer.
Answer reset_capability(TW_UINT16 cap) {
    ScanSettings& s = scan_settings;
    switch (cap) {
    case CAP_XFERCOUNT:
        s.xfer_count = -1;
        return one_int16(-1);
    case ICAP_PIXELTYPE: {
        reset_pixel_type();
        const int16_t allowed[9] = {TWPT_BW, TWPT_GRAY, TWPT_RGB, -1, -1, -1, -1, -1, -1};
        std::memcpy(s.allowed_pixel_types, allowed, sizeof allowed);
        return enumeration(cap);
    }
    case ICAP_BITDEPTH:
        reset_pixel_type();
        return enumeration(cap);
    case ICAP_UNITS:
        s.unit = 0;
        s.layout_unit = TWUN_INCHES;
        set_enum_current_index(cap, 0);
        return enumeration(cap);
    case ICAP_XFERMECH:
        s.xfer_mech = TWSX_NATIVE;
        set_enum_current_index(cap, 0);
        return enumeration(cap);
    case ICAP_BRIGHTNESS:
    case ICAP_CONTRAST:
        (cap == ICAP_BRIGHTNESS ? s.cap_brightness : s.cap_contrast) = 0;
        s.tone_capability = 0;
        reset_tone_tables();
        return range_fix32(-1000, 1000, 1, 0, 0);
    case CAP_INDICATORS:
        s.indicators = true;
        return one_bool(true);
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
        const bool found = s.optical_resolution != 0;
        if (found) set_capability_resolution(s.optical_resolution);
        if (!found) return range_fix32(1, 300, 1, 300, 300);
        const uint16_t maximum = cap == ICAP_XRESOLUTION ? s.optical_resolution : s.optical_resolution_y;
        const TW_INT16 optical = static_cast<TW_INT16>(s.optical_resolution);
        return range_fix32(1, static_cast<TW_INT16>(maximum), 1, optical, optical);
    }
    case ICAP_PIXELFLAVOR:
        s.pixel_flavor = TWPF_CHOCOLATE;
        set_enum_current_index(cap, 0);
        return enumeration(cap);
    case ICAP_SUPPORTEDSIZES:
        s.supported_size = TWSS_NONE;
        set_enum_current_index(cap, 0);
        return one_uint16(TWSS_NONE);
    case ICAP_IMAGEFILEFORMAT:
        s.file_format = TWFF_BMP;
        set_enum_current_index(cap, 0);
        return one_uint16(TWFF_BMP);
    default:  // compression and the constant image capabilities
        return answer_for(cap, MSG_GET);
    }
}

// Builds an answer into the host's TW_CAPABILITY; a container that cannot be had fails
// the operation with TWCC_LOWMEMORY, leaving hContainer 0.
TW_UINT16 send(TW_CAPABILITY* capability, const Answer& answer) {
    int built = 0;
    switch (answer.con_type) {
    case TWON_ONEVALUE:
        built = make_one_value(capability, answer.item_type, answer.values[0]);
        break;
    case TWON_RANGE:
        built = make_range(capability, answer.item_type, answer.values[0], answer.values[1], answer.values[2],
                           answer.values[3], answer.values[4]);
        break;
    case TWON_ENUMERATION: {
        const EnumTemplate* t = enum_template(answer.list_of);
        if (!t) break;
        built = make_enumeration(capability, ListHeader{TWTY_UINT16, t->item_count, t->current_index, 0}, t->items);
        break;
    }
    case TWON_ARRAY:
        built = make_array(capability, ListHeader{TWTY_UINT16, supported_capability_count, 0, 0},
                           supported_capabilities, MSG_GET);
        break;
    }
    if (built) return TWRC_SUCCESS;
    capability->hContainer = nullptr;
    set_condition(TWCC_LOWMEMORY);
    return TWRC_FAILURE;
}

TW_UINT16 fail(TW_UINT16 code) {
    set_condition(code);
    return TWRC_FAILURE;
}

// The TWQC_ flags of MSG_QUERYSUPPORT.
constexpr TW_INT32 query_get = 0x0001, query_set = 0x0002, query_get_default = 0x0004,
                   query_get_current = 0x0008, query_reset = 0x0010;

// Every capability answers the three gets; those that are not read-only are also set and
// reset (before the source is enabled).
TW_UINT16 answer_query_support(TW_CAPABILITY* capability) {
    TW_INT32 flags = query_get | query_get_current | query_get_default;
    if (!is_read_only_capability(capability->Cap)) flags |= query_set | query_reset;
    return send(capability, one(TWTY_INT32, static_cast<TW_UINT32>(flags)));
}

}  // namespace

TW_UINT16 capability_handler(const CallRecord& call) {
    set_condition(TWCC_SUCCESS);
    switch (call.msg) {
    case MSG_GET: case MSG_GETCURRENT: case MSG_GETDEFAULT: case MSG_SET: case MSG_RESET: case MSG_QUERYSUPPORT:
        break;
    default:
        return refuse(167, TWCC_BADPROTOCOL);  // "General failure in response to DAT_CAPS.  "
    }
    // The enabled source's job may already be prepared from the values as they stand.
    if ((call.msg == MSG_SET || call.msg == MSG_RESET) && !negotiation_open()) return refuse(167, TWCC_SEQERROR);
    auto* capability = static_cast<TW_CAPABILITY*>(call.data);
    if (!is_supported_capability(capability->Cap)) return fail(TWCC_BADCAP);
    switch (call.msg) {
    case MSG_SET:
        return set_capability(*capability);
    case MSG_RESET:
        if (is_read_only_capability(capability->Cap)) return fail(TWCC_BADPROTOCOL);
        return send(capability, reset_capability(capability->Cap));
    case MSG_QUERYSUPPORT:
        return answer_query_support(capability);
    default:
        return send(capability, answer_for(capability->Cap, call.msg));
    }
}
