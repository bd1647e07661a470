// What the benchmarks feed the routines: the acquisition's 600-dpi lines and work strip,
// filled with repeatable pseudo-random bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t page_line_pixels = 5100;  // 8.5 inches at 600 dpi
constexpr uint32_t colour_line_bytes = 3 * page_line_pixels;
// Whole colour lines that fit the acquisition's work buffer (1 MB less 128 KB).
constexpr uint32_t work_strip_lines = (0x100000 - 0x20000) / colour_line_bytes;

inline std::vector<uint8_t> pseudo_random_bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = uint8_t(state >> 16);
    }
    return bytes;
}
