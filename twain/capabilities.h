// Capability negotiation (DAT_CAPABILITY): the 29 capabilities, what each message
// answers, what MSG_SET accepts and changes in the scan settings, what MSG_RESET
// restores. The handler itself is declared with the others in twain/handlers.h.
#pragma once

#include <cstdint>

#include "twain/twain_types.h"

// The capabilities the source supports, in the order CAP_SUPPORTEDCAPS lists them.
constexpr TW_UINT32 supported_capability_count = 29;
extern const TW_UINT16 supported_capabilities[supported_capability_count];

bool is_supported_capability(TW_UINT16 cap);

// Capabilities and the image layout are negotiated before the source is enabled: the
// source offers no extended capabilities, so from state 5 to 7 MSG_SET and MSG_RESET are
// out of sequence and only the values can be read.
bool negotiation_open();

// The capabilities that MSG_SET and MSG_RESET refuse with TWCC_BADPROTOCOL.
bool is_read_only_capability(TW_UINT16 cap);

// MSG_SET of a supported capability that is not read-only: the host's container is
// checked and read, the value applied. Sets the condition code of a refusal.
TW_UINT16 set_capability(const TW_CAPABILITY& capability);

// The resolution a capability sets: `resolution`, `x_resolution`, `y_resolution` and the
// Resolution list position that the scan job sends to the scanner (the smallest of 150,
// 300 and 600 dpi that is at least the request).
void set_capability_resolution(uint16_t dpi);

// ICAP_BRIGHTNESS and ICAP_CONTRAST (-1000..1000) rewrite every entry of every table of
// the three tone-table sets with the same value (single-precision constants, truncated
// toward zero, clamped to 0..255).
void set_brightness_tables(int16_t brightness);
void set_contrast_tables(int16_t contrast);

// The tone tables of what the host negotiated: the identity, rewritten by the later of
// ICAP_BRIGHTNESS and ICAP_CONTRAST when the host set one since the last reset.
void build_negotiated_tone_tables();
