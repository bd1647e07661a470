// The enumeration templates that capability negotiation answers with: their items, in
// order, and the current index of each, which the open, the main form and MSG_SET move.
#pragma once

#include <cstdint>

#include "twain/twain_types.h"

struct EnumTemplate {
    TW_UINT16 cap;
    TW_UINT32 item_count;
    TW_UINT16 items[6];
    TW_UINT32 current_index;
};

// The template of a capability, or null for one that answers no enumeration.
EnumTemplate* enum_template(TW_UINT16 cap);

// Sets a template's current index; ignored for an unknown capability or an index
// outside its items.
void set_enum_current_index(TW_UINT16 cap, TW_UINT32 index);

// The current index of a template, 0 for an unknown capability.
TW_UINT32 enum_current_index(TW_UINT16 cap);

// The item at a position of a template; 0 for an unknown capability or a position
// outside its items.
TW_UINT16 enum_item(TW_UINT16 cap, TW_UINT32 position);

// The position of an item in a template; false when the template does not list it.
bool enum_position(TW_UINT16 cap, TW_UINT16 item, TW_UINT32* position);

// Capability codes.
constexpr TW_UINT16 CAP_XFERCOUNT = 0x0001;
constexpr TW_UINT16 ICAP_COMPRESSION = 0x0100;
constexpr TW_UINT16 ICAP_PIXELTYPE = 0x0101;
constexpr TW_UINT16 ICAP_UNITS = 0x0102;
constexpr TW_UINT16 ICAP_XFERMECH = 0x0103;
constexpr TW_UINT16 CAP_AUTHOR = 0x1000;
constexpr TW_UINT16 CAP_FEEDERENABLED = 0x1002;
constexpr TW_UINT16 CAP_FEEDERLOADED = 0x1003;
constexpr TW_UINT16 CAP_SUPPORTEDCAPS = 0x1005;
constexpr TW_UINT16 CAP_AUTOFEED = 0x1007;
constexpr TW_UINT16 CAP_CLEARPAGE = 0x1008;
constexpr TW_UINT16 CAP_INDICATORS = 0x100b;
constexpr TW_UINT16 CAP_UICONTROLLABLE = 0x100e;
constexpr TW_UINT16 CAP_DEVICEONLINE = 0x100f;
constexpr TW_UINT16 ICAP_BRIGHTNESS = 0x1101;
constexpr TW_UINT16 ICAP_CONTRAST = 0x1103;
constexpr TW_UINT16 ICAP_IMAGEFILEFORMAT = 0x110c;
constexpr TW_UINT16 ICAP_LIGHTSOURCE = 0x110e;
constexpr TW_UINT16 ICAP_PHYSICALWIDTH = 0x1111;
constexpr TW_UINT16 ICAP_PHYSICALHEIGHT = 0x1112;
constexpr TW_UINT16 ICAP_XRESOLUTION = 0x1118;
constexpr TW_UINT16 ICAP_YRESOLUTION = 0x1119;
constexpr TW_UINT16 ICAP_BITORDER = 0x111c;
constexpr TW_UINT16 ICAP_LIGHTPATH = 0x111e;
constexpr TW_UINT16 ICAP_PIXELFLAVOR = 0x111f;
constexpr TW_UINT16 ICAP_PLANARCHUNKY = 0x1120;
constexpr TW_UINT16 ICAP_SUPPORTEDSIZES = 0x1122;
constexpr TW_UINT16 ICAP_XSCALING = 0x1124;
constexpr TW_UINT16 ICAP_YSCALING = 0x1125;
constexpr TW_UINT16 ICAP_BITDEPTH = 0x112b;
