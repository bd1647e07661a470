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

// The vector form: the same arithmetic on 16 pixels at once (AVX2), one
// 16-bit lane per pixel and channel (every value and product above fits 16 bits). The cases
// of the pixel loop become selections between values computed for all of them; the one
// division by a pixel's own value, whose quotient is at most 60, is done bit by bit.
using Lanes16 = uint16_t __attribute__((vector_size(32)));
using SignedLanes16 = int16_t __attribute__((vector_size(32)));

template <typename Lanes>
struct SignedOf;
template <>
struct SignedOf<Lanes16> {
    using type = SignedLanes16;
};

#define QLX_AVX2 __attribute__((target("avx2")))
// The lane arithmetic below is always inlined into the form that runs it, which compiles it
// for its own instructions; no wide vector is ever passed between functions, so the warning
// about their calling convention does not apply.
#define QLX_INLINE __attribute__((always_inline)) inline
#pragma GCC diagnostic ignored "-Wpsabi"

// The settings as lane values, made once per call.
template <typename Lanes>
struct LaneSettings {
    Lanes turn;
    bool more_spread;     // saturation >= 100
    Lanes spread_factor;  // saturation - 100, or 100 - saturation
    int light_way;        // -1 darker, 0 unchanged, 1 lighter
    Lanes light_factor;   // 100 - lightness, or lightness - 100
};

template <typename Lanes>
QLX_INLINE LaneSettings<Lanes> lane_settings(const Settings& settings) {
    const Lanes zero = {};
    LaneSettings<Lanes> lanes;
    const bool more_spread = settings.spread >= 100;
    const uint16_t spread_factor = uint16_t(more_spread ? settings.spread - 100 : 100 - settings.spread);
    const uint16_t light_factor = uint16_t(settings.light < 100 ? 100 - settings.light : settings.light - 100);
    lanes.turn = zero + uint16_t(settings.turn);
    lanes.more_spread = more_spread;
    lanes.spread_factor = zero + spread_factor;
    lanes.light_way = settings.light < 100 ? -1 : settings.light > 100 ? 1 : 0;
    lanes.light_factor = zero + light_factor;
    return lanes;
}

template <typename Lanes>
QLX_INLINE Lanes larger(const Lanes& a, const Lanes& b) {
    return a < b ? b : a;
}

template <typename Lanes>
QLX_INLINE Lanes smaller(const Lanes& a, const Lanes& b) {
    return a < b ? a : b;
}

// numerator / divisor for numerator <= 60 * divisor: six steps of long division. A step
// that does not fit wraps the difference past 32767, above the numerator, so the smaller
// of the two is the numerator after the step.
template <typename Lanes>
QLX_INLINE Lanes small_quotient(Lanes numerator, const Lanes& divisor) {
    using Signed = typename SignedOf<Lanes>::type;
    Lanes quotient = {};
    Lanes part = divisor << 5;
#pragma GCC unroll 6
    for (int bit = 5; bit >= 0; --bit, part >>= 1) {
        const Lanes less_part = numerator - part;
        numerator = smaller(numerator, less_part);
        quotient = quotient + quotient - Lanes(Signed(numerator) == Signed(less_part));
    }
    return quotient;
}

template <typename Lanes>
QLX_INLINE void adjust_lanes(Lanes& r, Lanes& g, Lanes& b, const LaneSettings<Lanes>& settings) {
    using Signed = typename SignedOf<Lanes>::type;
    // All lanes hold values below 32768, so signed comparisons are the unsigned ones.
    const Signed sr = Signed(r), sg = Signed(g), sb = Signed(b);
    const Signed gray = (sr == sg) & (sg == sb);
    const Signed r_below_g = sr < sg, g_below_b = sg < sb, r_below_b = sr < sb;
    const Lanes zero = {};
    Lanes high = larger(larger(r, g), b);
    Lanes low = smaller(smaller(r, g), b);
    const Lanes middle = r + g + b - high - low;
    // The sector base case by case as in adjust_pixels; the cases with bases 59, 179 and
    // 299 rise by high - middle, the others by middle - low.
    const Lanes base = r_below_g ? (g_below_b ? zero + 179 : r_below_b ? zero + 119 : zero + 59)
                                 : (g_below_b ? (r_below_b ? zero + 239 : zero + 299) : zero);
    const Signed falling = r_below_g ? (g_below_b | ~r_below_b) : (g_below_b & ~r_below_b);
    const Lanes rise = falling ? high - middle : middle - low;
    Lanes h = base + small_quotient(rise * 60, high - low) + settings.turn;
    h = smaller(h, Lanes(h - 360));  // below 360 the difference wraps above h

    if (settings.more_spread) {
        const Lanes room = smaller(Lanes(255 - high), low);
        const Lanes step = smaller(Lanes((high - low) * settings.spread_factor / 150), room);
        high += step;
        low -= step;
    } else {
        const Lanes mean = (high + middle + low) / 3;
        high -= (high - mean) * settings.spread_factor / 100;
        low += (mean - low) * settings.spread_factor / 100;
    }

    const Lanes d = high - low;
    const Signed sh = Signed(h);
    const Signed past60 = sh > 60, past120 = sh > 120, past180 = sh > 180, past240 = sh > 240, past300 = sh > 300;
    // Degrees into the sector, sectors ending at 60, 120, .. inclusive.
    const Lanes sectors_passed = -(Lanes(past60) + Lanes(past120) + Lanes(past180) + Lanes(past240) + Lanes(past300));
    const Lanes part = d * (h - sectors_passed * 60) / 60;
    const Lanes up = low + part, down = high - part;
    const Lanes new_r = past300 ? high : past240 ? up : past120 ? low : past60 ? down : high;
    const Lanes new_g = past240 ? low : past180 ? down : past60 ? high : up;
    const Lanes new_b = past300 ? down : past180 ? high : past120 ? up : low;
    r = gray ? r : new_r;
    g = gray ? g : new_g;
    b = gray ? b : new_b;

    if (settings.light_way < 0) {
        r -= r * settings.light_factor / 100;
        g -= g * settings.light_factor / 100;
        b -= b * settings.light_factor / 100;
    } else if (settings.light_way > 0) {
        r += (255 - r) * settings.light_factor / 100;
        g += (255 - g) * settings.light_factor / 100;
        b += (255 - b) * settings.light_factor / 100;
    }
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

QLX_AVX2 QLX_INLINE PixelShuffles pixel_shuffles() {
    PixelShuffles shuffles;
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned s = 0; s < 3; ++s) {
            shuffles.gathers[c][s] = _mm_load_si128(reinterpret_cast<const __m128i*>(gather[c][s].index));
            shuffles.scatters[s][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(scatter[s][c].index));
        }
    return shuffles;
}

// The three channels of the 16 pixels at pixels, 16 bytes each.
QLX_AVX2 QLX_INLINE void split_pixels(const uint8_t* pixels, const PixelShuffles& shuffles, __m128i (&channels)[3]) {
    const __m128i* const blocks = reinterpret_cast<const __m128i*>(pixels);
    const __m128i bytes[3] = {_mm_loadu_si128(blocks), _mm_loadu_si128(blocks + 1), _mm_loadu_si128(blocks + 2)};
#pragma GCC unroll 3
    for (unsigned c = 0; c < 3; ++c)
        channels[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(bytes[0], shuffles.gathers[c][0]),
                                                _mm_shuffle_epi8(bytes[1], shuffles.gathers[c][1])),
                                   _mm_shuffle_epi8(bytes[2], shuffles.gathers[c][2]));
}

QLX_AVX2 QLX_INLINE void join_pixels(uint8_t* pixels, const PixelShuffles& shuffles, const __m128i (&channels)[3]) {
    __m128i* const blocks = reinterpret_cast<__m128i*>(pixels);
#pragma GCC unroll 3
    for (unsigned s = 0; s < 3; ++s)
        _mm_storeu_si128(blocks + s, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(channels[0], shuffles.scatters[s][0]),
                                                               _mm_shuffle_epi8(channels[1], shuffles.scatters[s][1])),
                                                  _mm_shuffle_epi8(channels[2], shuffles.scatters[s][2])));
}

// Channels 0, 1, 2 of each pixel are red, green, blue (blue_first false) or blue, green, red.
template <bool blue_first>
QLX_AVX2 void adjust_pixels_avx2(uint8_t* pixels, size_t pixel_count, const Settings& settings) {
    constexpr size_t pass_pixels = 16;
    const LaneSettings<Lanes16> lanes = lane_settings<Lanes16>(settings);
    const PixelShuffles shuffles = pixel_shuffles();
    size_t left = pixel_count;
    for (; left >= pass_pixels; left -= pass_pixels, pixels += 3 * pass_pixels) {
        __m128i bytes[3];
        split_pixels(pixels, shuffles, bytes);
        Lanes16 channels[3];
#pragma GCC unroll 3
        for (unsigned c = 0; c < 3; ++c) channels[c] = Lanes16(_mm256_cvtepu8_epi16(bytes[c]));
        adjust_lanes(channels[blue_first ? 2 : 0], channels[1], channels[blue_first ? 0 : 2], lanes);
#pragma GCC unroll 3
        for (unsigned c = 0; c < 3; ++c) {
            const __m256i wide = __m256i(channels[c]);
            bytes[c] = _mm_packus_epi16(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
        }
        join_pixels(pixels, shuffles, bytes);
    }
    adjust_pixels(pixels, left, settings, blue_first ? 2 : 0);
}

bool avx2_usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace

void adjust_hue_saturation(uint8_t* pixels, uint16_t byte_count, uint16_t lines, int32_t hue, int32_t saturation,
                           int32_t lightness, int32_t order) {
    const Settings settings = {static_cast<uint32_t>(((hue % 360) + 360) % 360),
                               static_cast<uint32_t>(limit(saturation, 0, 200)),
                               static_cast<uint32_t>(limit(lightness, 0, 200))};
    const int32_t red_at = order == order_rgb ? 0 : 2;
    const size_t pixel_count = size_t{lines} * (byte_count / 3u);
    static const bool vector_form = avx2_usable();
    if (vector_form && red_at == 0)
        adjust_pixels_avx2<false>(pixels, pixel_count, settings);
    else if (vector_form)
        adjust_pixels_avx2<true>(pixels, pixel_count, settings);
    else
        adjust_pixels(pixels, pixel_count, settings, red_at);
}
