// The byte layout of the adjustment file "QM4471.MAP": block 1 holds the three tone-table
// sets and the packed hue/saturation/lightness copy, block 2 the rest of the adjustment
// settings. All integers are little-endian. Portable: the Windows side only moves the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/adjustments.h"

constexpr size_t packed_hue_saturation_bytes = 42;
constexpr size_t table_block_bytes = 3 * sizeof(ToneTableSet) + packed_hue_saturation_bytes;  // 3114
constexpr size_t settings_block_bytes = 920;
constexpr size_t adjustment_file_bytes = table_block_bytes + settings_block_bytes;  // 4034

// The committed hue/saturation/lightness values, saved after the tone tables: per colour
// range (0 Master .. 6 M) hue, saturation and lightness as 16-bit little-endian values, a
// negative value stored as the value plus 16384. The dialogs pack and unpack it.
extern uint8_t packed_hue_saturation[packed_hue_saturation_bytes];

// balance_gamma as block 2 holds it: x 100 truncated toward zero to a signed 16-bit value,
// sign-extended. A value within a millionth below a whole hundredth counts as that hundredth,
// so that every gamma read from the file stores as it was read. A gamma without such a value
// (NaN, beyond 32-bit) is stored as 0.
int32_t stored_balance_gamma(float gamma);

// The gamma a stored value stands for: value x 0.01f, single precision.
float balance_gamma_from_stored(int32_t stored);

// Writes block 2 from a record; the 16 reserved bytes at the end are 0.
void encode_settings_block(const AdjustmentSettings& from, uint8_t block[settings_block_bytes]);

// Reads block 2 into a record when the values it holds can be used: every field inside its
// range (a gamma a sign-extended 16-bit value, the index 16 bits) and the invariants the
// tone-table builder and the Curves dialog rely on (distinct black and white points,
// positive gammas, curve rectangles and control points of 16-bit client pixels, committed
// points inside their rectangles, inputs strictly increasing, the dialogs' indexes in
// range). The working curves are checked in the rectangle of `family`, where loading puts
// the graph. Returns false, leaving the record untouched, otherwise.
bool decode_settings_block(const uint8_t block[settings_block_bytes], int32_t family, AdjustmentSettings* into);

// The whole file from the adjustment settings and packed_hue_saturation.
void store_adjustments(uint8_t file[adjustment_file_bytes]);

// Restores the adjustment settings from the first `length` bytes of the file (0 when it
// could not be opened; bytes beyond the two blocks are not looked at). Without a whole
// block 1 the tables become the identity and the packed copy 0; without a whole, usable
// block 2 reset_adjustments runs. Otherwise the curve graph and points rectangles become
// the committed rectangle of `family`.
void restore_adjustments(const uint8_t* file, size_t length, int32_t family);
