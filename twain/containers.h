// Capability containers: the builders of the four shapes the source answers with and
// the readers of the values a host sends. A container is a movable global memory block
// whose handle stands in TW_CAPABILITY::hContainer; its layout is the TWAIN standard's,
// packed to 2 bytes.
#pragma once

#include <windows.h>

#include "twain/twain_types.h"

// The header of an enumeration or an array; the items travel separately.
struct ListHeader {
    TW_UINT16 item_type;
    TW_UINT32 item_count;
    TW_UINT32 current_index;  // enumerations only
    TW_UINT32 default_index;  // enumerations only
};

// Bytes of one item of a TWAIN item type; 0 for a type that has no fixed size.
TW_UINT32 container_item_size(TW_UINT16 item_type);

// A TW_FIX32 as the 32-bit item word of a container: Whole in the low half, Frac in the
// high half. A whole number n is Whole n, Frac 0, also when n is negative.
constexpr TW_UINT32 fix32_item(TW_INT16 whole, TW_UINT16 frac = 0) {
    return static_cast<TW_UINT16>(whole) | static_cast<TW_UINT32>(frac) << 16;
}
constexpr TW_INT16 fix32_whole(TW_UINT32 item) { return static_cast<TW_INT16>(item & 0xffff); }
constexpr TW_UINT16 fix32_frac(TW_UINT32 item) { return static_cast<TW_UINT16>(item >> 16); }

// The builders allocate a new block (GMEM_MOVEABLE), store its handle in hContainer, set
// ConType and fill it; they never free a container the host passed in. They return
// nonzero on success and 0 when the block could not be had: then hContainer is 0 and
// ConType is unchanged.

// A one-value block (6 bytes); the item is stored as 32 bits whatever its type.
int make_one_value(TW_CAPABILITY* capability, TW_UINT16 item_type, TW_UINT32 item);

// A range block (22 bytes) of five 32-bit values.
int make_range(TW_CAPABILITY* capability, TW_UINT16 item_type, TW_UINT32 min, TW_UINT32 max, TW_UINT32 step,
               TW_UINT32 default_value, TW_UINT32 current);

// An enumeration block (item size x count + 15 bytes) with the header and the items.
int make_enumeration(TW_CAPABILITY* capability, const ListHeader& header, const void* items);

// An array block (item size x count + 7 bytes) with the item type, count and items. With
// MSG_SET it fills the block the capability already holds instead, when that block is
// large enough; a block too small, or one that cannot be locked, is left untouched.
int make_array(TW_CAPABILITY* capability, const ListHeader& header, const void* items, TW_UINT16 msg);

// The readers take a host's container, which is outside input: they return 0 and leave
// the destination unchanged when the handle cannot be locked or the block is smaller than
// its layout and items need. Items of 1, 2 or 4 bytes (item types 0 to 7 for a one value,
// 0 to 6 for an enumeration) go into the low bytes of the destination; its other bytes
// stay as they were. Any other item type reads nothing and returns 0.

// The Item of a one-value block (6 bytes), by its ItemType; ConType is not looked at.
int read_one_value(const TW_CAPABILITY* capability, TW_UINT32* destination);

// The number of items of an enumeration block, when the block holds them all.
int read_enum_count(const TW_CAPABILITY* capability, TW_UINT32* count);

// The item at a position below NumItems of an enumeration block that holds all its items.
int read_enum_item(const TW_CAPABILITY* capability, TW_UINT32* destination, TW_UINT32 position);
