#include "imaging/hue_saturation.h"

#include <immintrin.h>

#include <cstddef>

namespace {

int32_t limit(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

// The adjustment's settings, brought into their ranges.
struct Settings {
    uint32_t turn;    // hue shift 0..359
    uint32_t spread;  // saturation 0..200
    uint32_t light;   // lightness 0..200
};

// One pixel at a time; also the tail of the vector form's runs.
void adjust_pixels(uint8_t* pixels, size_t pixel_count, const Settings& settings, int32_t red_at) {
    // Every value below stays within 0..255 and every product below 65536, so unsigned
    // arithmetic gives the 16-bit results exactly.
    const uint32_t turn = settings.turn, spread = settings.spread, light = settings.light;
    const int32_t blue_at = 2 - red_at;
    for (size_t i = 0; i < pixel_count; ++i, pixels += 3) {
        uint32_t r = pixels[red_at], g = pixels[1], b = pixels[blue_at];
        if (!(r == g && g == b)) {
            // Largest M, smallest m, the remaining value and the hue. The sector bases are
            // 0, 59, 119, 179, 239, 299, as the images have always been adjusted.
            uint32_t high, low, middle, h;
            if (r < g) {
                if (g < b) {
                    high = b, low = r, middle = g, h = 179 + (b - g) * 60 / (b - r);
                } else if (r < b) {
                    high = g, low = r, middle = b, h = 119 + (b - r) * 60 / (g - r);
                } else {
                    high = g, low = b, middle = r, h = 59 + (g - r) * 60 / (g - b);
                }
            } else if (g < b) {
                if (r < b)
                    high = b, low = g, middle = r, h = 239 + (r - g) * 60 / (b - g);
                else
                    high = r, low = g, middle = b, h = 299 + (r - b) * 60 / (r - g);
            } else {
                high = r, low = b, middle = g, h = (g - b) * 60 / (r - b);
            }

            h += turn;
            if (h >= 360) h -= 360;

            if (spread >= 100) {
                // Spread the extremes apart, no further than either can go.
                const uint32_t room = 255 - high < low ? 255 - high : low;
                uint32_t step = (high - low) * (spread - 100) / 150;
                if (step > room) step = room;
                high += step;
                low -= step;
            } else {
                const uint32_t mean = (high + middle + low) / 3;
                high -= (high - mean) * (100 - spread) / 100;
                low += (mean - low) * (100 - spread) / 100;
            }

            const uint32_t d = high - low;
            if (h <= 60) {
                r = high, g = low + d * h / 60, b = low;
            } else if (h <= 120) {
                r = high - d * (h - 60) / 60, g = high, b = low;
            } else if (h <= 180) {
                r = low, g = high, b = low + d * (h - 120) / 60;
            } else if (h <= 240) {
                r = low, g = high - d * (h - 180) / 60, b = high;
            } else if (h <= 300) {
                r = low + d * (h - 240) / 60, g = low, b = high;
            } else {
                r = high, g = low, b = high - d * (h - 300) / 60;
            }
        }

        if (light < 100) {
            r -= r * (100 - light) / 100;
            g -= g * (100 - light) / 100;
            b -= b * (100 - light) / 100;
        } else if (light > 100) {
            r += (255 - r) * (light - 100) / 100;
            g += (255 - g) * (light - 100) / 100;
            b += (255 - b) * (light - 100) / 100;
        }

        pixels[red_at] = static_cast<uint8_t>(r);
        pixels[1] = static_cast<uint8_t>(g);
        pixels[blue_at] = static_cast<uint8_t>(b);
    }
}

// The vector forms: the same arithmetic on 16 (AVX2) or 32 (AVX-512) pixels at once, one
// 16-bit lane per pixel and channel (every value and product above fits 16 bits). The cases
// of the pixel loop become selections between values computed for all of them; the one
// division by a pixel's own value, whose quotient is at most 60, is done bit by bit.

#define QLX_SSSE3 __attribute__((target("ssse3")))
// The lane arithmetic is always inlined into the form that runs it, which compiles it for
// its own instructions; no wide vector is ever passed between functions, so the warning
// about their calling convention does not apply.
#define QLX_INLINE __attribute__((always_inline)) inline
#pragma GCC diagnostic ignored "-Wpsabi"

// Divisions of a product v * f by a constant q, with v <= 255 and f <= 100, are the high
// halves of v * ceil(f * 65536 / q) (q = 150) or of 2v * ceil(f * 32768 / q) (q = 100):
// the rounded-up factor adds less than 255 / 32768 to a quotient whose fraction is at most
// (q - 1) / q, so its whole part stays.
constexpr uint16_t high_half_factor(uint32_t f, uint32_t q, uint32_t scale) {
    return uint16_t((f * scale + q - 1) / q);
}

struct alignas(16) ByteIndexes {
    uint8_t index[16];
};

constexpr uint8_t zero_lane = 0x80;  // a shuffle index that yields 0

// Channel c of 16 pixels from 16-byte block s of their 48 bytes (0 where it lies elsewhere).
constexpr ByteIndexes channel_from_block(unsigned channel, unsigned block) {
    ByteIndexes indexes{};
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned at = 3 * i + channel;
        indexes.index[i] = at / 16 == block ? uint8_t(at % 16) : zero_lane;
    }
    return indexes;
}

// Block s of the 48 bytes from the 16 samples of channel c (0 where another channel's).
constexpr ByteIndexes block_from_channel(unsigned block, unsigned channel) {
    ByteIndexes indexes{};
    for (unsigned t = 0; t < 16; ++t) {
        const unsigned at = 16 * block + t;
        indexes.index[t] = at % 3 == channel ? uint8_t(at / 3) : zero_lane;
    }
    return indexes;
}

constexpr ByteIndexes gather[3][3] = {
    {channel_from_block(0, 0), channel_from_block(0, 1), channel_from_block(0, 2)},
    {channel_from_block(1, 0), channel_from_block(1, 1), channel_from_block(1, 2)},
    {channel_from_block(2, 0), channel_from_block(2, 1), channel_from_block(2, 2)},
};
constexpr ByteIndexes scatter[3][3] = {
    {block_from_channel(0, 0), block_from_channel(0, 1), block_from_channel(0, 2)},
    {block_from_channel(1, 0), block_from_channel(1, 1), block_from_channel(1, 2)},
    {block_from_channel(2, 0), block_from_channel(2, 1), block_from_channel(2, 2)},
};

// The shuffles that split 16 pixels into their channels and join them again.
struct PixelShuffles {
    __m128i gathers[3][3], scatters[3][3];
};

QLX_SSSE3 QLX_INLINE PixelShuffles pixel_shuffles() {
    PixelShuffles shuffles;
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned s = 0; s < 3; ++s) {
            shuffles.gathers[c][s] = _mm_load_si128(reinterpret_cast<const __m128i*>(gather[c][s].index));
            shuffles.scatters[s][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(scatter[s][c].index));
        }
    return shuffles;
}

// The three channels of the 16 pixels at pixels, 16 bytes each.
QLX_SSSE3 QLX_INLINE void split_pixels(const uint8_t* pixels, const PixelShuffles& shuffles, __m128i (&channels)[3]) {
    const __m128i* const blocks = reinterpret_cast<const __m128i*>(pixels);
    const __m128i bytes[3] = {_mm_loadu_si128(blocks), _mm_loadu_si128(blocks + 1), _mm_loadu_si128(blocks + 2)};
#pragma GCC unroll 3
    for (unsigned c = 0; c < 3; ++c)
        channels[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(bytes[0], shuffles.gathers[c][0]),
                                                _mm_shuffle_epi8(bytes[1], shuffles.gathers[c][1])),
                                   _mm_shuffle_epi8(bytes[2], shuffles.gathers[c][2]));
}

QLX_SSSE3 QLX_INLINE void join_pixels(uint8_t* pixels, const PixelShuffles& shuffles, const __m128i (&channels)[3]) {
    __m128i* const blocks = reinterpret_cast<__m128i*>(pixels);
#pragma GCC unroll 3
    for (unsigned s = 0; s < 3; ++s)
        _mm_storeu_si128(blocks + s, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(channels[0], shuffles.scatters[s][0]),
                                                               _mm_shuffle_epi8(channels[1], shuffles.scatters[s][1])),
                                                  _mm_shuffle_epi8(channels[2], shuffles.scatters[s][2])));
}

namespace avx2 {

#define QLX_TARGET __attribute__((target("avx2")))
using Lanes = uint16_t __attribute__((vector_size(32)));
using SignedLanes = int16_t __attribute__((vector_size(32)));
constexpr size_t pass_pixels = 16;

// Keeps a constant in a register: without it the compiler builds the value anew in every
// pass from an immediate.
QLX_TARGET QLX_INLINE Lanes opaque(Lanes value) {
    asm("" : "+x"(value));
    return value;
}

QLX_TARGET QLX_INLINE Lanes high_half(Lanes a, Lanes b) { return Lanes(_mm256_mulhi_epu16(__m256i(a), __m256i(b))); }

// Lane by lane: where the mask is set a, elsewhere b (masks are all ones or all zeros).
QLX_TARGET QLX_INLINE Lanes select(Lanes mask, Lanes a, Lanes b) {
    return Lanes(_mm256_blendv_epi8(__m256i(b), __m256i(a), __m256i(mask)));
}

QLX_TARGET QLX_INLINE void load_channels(const uint8_t* pixels, const PixelShuffles& shuffles, Lanes (&channels)[3]) {
    __m128i bytes[3];
    split_pixels(pixels, shuffles, bytes);
#pragma GCC unroll 3
    for (unsigned c = 0; c < 3; ++c) channels[c] = Lanes(_mm256_cvtepu8_epi16(bytes[c]));
}

QLX_TARGET QLX_INLINE void store_channels(uint8_t* pixels, const PixelShuffles& shuffles, const Lanes (&channels)[3]) {
    __m128i bytes[3];
#pragma GCC unroll 3
    for (unsigned c = 0; c < 3; ++c) {
        const __m256i wide = __m256i(channels[c]);
        bytes[c] = _mm_packus_epi16(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    }
    join_pixels(pixels, shuffles, bytes);
}

#include "imaging/hue_saturation_lanes.inc"
#undef QLX_TARGET

bool usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace avx2

// Two groups of 16 pixels side by side in the lanes (pixels 0-15 and 16-31); the masks of
// the comparisons become whole lanes again, so the arithmetic is the AVX2 form's.
namespace avx512 {

#define QLX_TARGET __attribute__((target("avx512bw")))
using Lanes = uint16_t __attribute__((vector_size(64)));
using SignedLanes = int16_t __attribute__((vector_size(64)));
constexpr size_t pass_pixels = 32;

QLX_TARGET QLX_INLINE Lanes opaque(Lanes value) {
    asm("" : "+v"(value));
    return value;
}

QLX_TARGET QLX_INLINE Lanes high_half(Lanes a, Lanes b) { return Lanes(_mm512_mulhi_epu16(__m512i(a), __m512i(b))); }

QLX_TARGET QLX_INLINE Lanes select(Lanes mask, Lanes a, Lanes b) { return (a & mask) | (b & ~mask); }

// The two groups' blocks side by side, one group in each 16-byte half of the wide
// registers, so that every shuffle serves both.
QLX_TARGET QLX_INLINE __m256i both(const __m128i& index) { return _mm256_broadcastsi128_si256(index); }

QLX_TARGET QLX_INLINE void load_channels(const uint8_t* pixels, const PixelShuffles& shuffles, Lanes (&channels)[3]) {
    const __m128i* const blocks = reinterpret_cast<const __m128i*>(pixels);
    __m256i bytes[3];
#pragma GCC unroll 3
    for (unsigned s = 0; s < 3; ++s)
        bytes[s] = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(blocks + s)),
                                           _mm_loadu_si128(blocks + 3 + s), 1);
#pragma GCC unroll 3
    for (unsigned c = 0; c < 3; ++c) {
        const __m256i channel =
            _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(bytes[0], both(shuffles.gathers[c][0])),
                                            _mm256_shuffle_epi8(bytes[1], both(shuffles.gathers[c][1]))),
                            _mm256_shuffle_epi8(bytes[2], both(shuffles.gathers[c][2])));
        channels[c] = Lanes(_mm512_cvtepu8_epi16(channel));
    }
}

// Every lane holds 0..255, so keeping each lane's low byte narrows it exactly.
QLX_TARGET QLX_INLINE void store_channels(uint8_t* pixels, const PixelShuffles& shuffles, const Lanes (&channels)[3]) {
    __m256i bytes[3];
#pragma GCC unroll 3
    for (unsigned c = 0; c < 3; ++c) bytes[c] = _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, __m512i(channels[c]));
    __m128i* const blocks = reinterpret_cast<__m128i*>(pixels);
#pragma GCC unroll 3
    for (unsigned s = 0; s < 3; ++s) {
        const __m256i block =
            _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(bytes[0], both(shuffles.scatters[s][0])),
                                            _mm256_shuffle_epi8(bytes[1], both(shuffles.scatters[s][1]))),
                            _mm256_shuffle_epi8(bytes[2], both(shuffles.scatters[s][2])));
        _mm_storeu_si128(blocks + s, _mm256_castsi256_si128(block));
        _mm_storeu_si128(blocks + 3 + s, _mm256_extracti128_si256(block, 1));
    }
}

#include "imaging/hue_saturation_lanes.inc"
#undef QLX_TARGET

bool usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw");
}

}  // namespace avx512

}  // namespace

bool hue_saturation_form_usable(HueSaturationForm form) {
    static const bool avx2_usable = avx2::usable(), avx512_usable = avx512::usable();
    return form == HueSaturationForm::portable || (form == HueSaturationForm::avx2 && avx2_usable) ||
           (form == HueSaturationForm::avx512 && avx512_usable);
}

void adjust_hue_saturation_in_form(HueSaturationForm form, uint8_t* pixels, uint16_t byte_count, uint16_t lines,
                                   int32_t hue, int32_t saturation, int32_t lightness, int32_t order) {
    const Settings settings = {static_cast<uint32_t>(((hue % 360) + 360) % 360),
                               static_cast<uint32_t>(limit(saturation, 0, 200)),
                               static_cast<uint32_t>(limit(lightness, 0, 200))};
    const bool blue_first = order != order_rgb;
    const size_t pixel_count = size_t{lines} * (byte_count / 3u);
    if (!hue_saturation_form_usable(form)) form = HueSaturationForm::portable;
    switch (form) {
    case HueSaturationForm::avx512:
        if (blue_first)
            avx512::adjust_pixels_vector<true>(pixels, pixel_count, settings);
        else
            avx512::adjust_pixels_vector<false>(pixels, pixel_count, settings);
        break;
    case HueSaturationForm::avx2:
        if (blue_first)
            avx2::adjust_pixels_vector<true>(pixels, pixel_count, settings);
        else
            avx2::adjust_pixels_vector<false>(pixels, pixel_count, settings);
        break;
    case HueSaturationForm::portable:
        adjust_pixels(pixels, pixel_count, settings, blue_first ? 2 : 0);
        break;
    }
}

void adjust_hue_saturation(uint8_t* pixels, uint16_t byte_count, uint16_t lines, int32_t hue, int32_t saturation,
                           int32_t lightness, int32_t order) {
    static const HueSaturationForm widest = hue_saturation_form_usable(HueSaturationForm::avx512)
                                                ? HueSaturationForm::avx512
                                            : hue_saturation_form_usable(HueSaturationForm::avx2)
                                                ? HueSaturationForm::avx2
                                                : HueSaturationForm::portable;
    adjust_hue_saturation_in_form(widest, pixels, byte_count, lines, hue, saturation, lightness, order);
}
