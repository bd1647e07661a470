/*
 * Holds one mutable table of enumerations and finds rows by a linear search on the capability
 * code. The other functions all go through enum_template, so an index stored by one call is what
 * later lookups return.
 */
#include "twain/enum_templates.h"

namespace {

// Item type TWTY_UINT16 and default index 0 for all of them.
EnumTemplate templates[] = {
    {ICAP_PIXELTYPE, 3, {TWPT_BW, TWPT_GRAY, TWPT_RGB}, 0},
    {ICAP_BITDEPTH, 3, {1, 8, 24}, 0},
    {ICAP_UNITS, 3, {TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS}, 0},
    {ICAP_XFERMECH, 3, {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}, 0},
    {ICAP_PIXELFLAVOR, 2, {TWPF_CHOCOLATE, TWPF_VANILLA}, 0},
    {ICAP_SUPPORTEDSIZES, 6, {TWSS_NONE, TWSS_A4LETTER, TWSS_B5LETTER, TWSS_A5, TWSS_USLEGAL, TWSS_USLETTER}, 0},
    {ICAP_IMAGEFILEFORMAT, 2, {TWFF_BMP, TWFF_TIFF}, 0},
};

}  // namespace

// The pointer leads into the table itself, so a write through it changes what later callers see.
EnumTemplate* enum_template(TW_UINT16 cap) {
    for (EnumTemplate& t : templates)
        if (t.cap == cap) return &t;
    return nullptr;
}

void set_enum_current_index(TW_UINT16 cap, TW_UINT32 index) {
    EnumTemplate* t = enum_template(cap);
    if (t && index < t->item_count) t->current_index = index;
}

TW_UINT32 enum_current_index(TW_UINT16 cap) {
    const EnumTemplate* t = enum_template(cap);
    return t ? t->current_index : 0;
}

TW_UINT16 enum_item(TW_UINT16 cap, TW_UINT32 position) {
    const EnumTemplate* t = enum_template(cap);
    // For ICAP_BITDEPTH, position 1 gives 8 and position 3 gives 0.
    return t && position < t->item_count ? t->items[position] : 0;
}

bool enum_position(TW_UINT16 cap, TW_UINT16 item, TW_UINT32* position) {
    const EnumTemplate* t = enum_template(cap);
    if (!t) return false;
    // Stops at item_count because unused slots are zero: a search for 0 in ICAP_BITDEPTH would
    // otherwise match slot 3.
    for (TW_UINT32 k = 0; k < t->item_count; ++k) {
        if (t->items[k] != item) continue;
        *position = k;
        return true;
    }
    return false;
}
