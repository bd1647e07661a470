/*
 * Appends lines to a text file and turns such a file back into lines or into the bytes of recorded
 * commands. sim_recorded_blocks filters what sim_record_lines returns and undoes the hexadecimal
 * made by sim_hex. No state is kept between calls; the file on disk is all the functions share.
 */
#include "sim/record.h"

#include <cstdio>

void sim_record(const std::string& path, const std::string& line) {
    if (path.empty()) return;
    // Opened for each line, so that another process sees every line at once.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return;
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

std::vector<std::string> sim_record_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return lines;
    std::string line;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line.push_back(static_cast<char>(c));
        }
    }
    // A last line without a line break still counts, but an empty rest adds no extra line after
    // the final break.
    if (!line.empty()) lines.push_back(line);
    std::fclose(file);
    return lines;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<std::vector<uint8_t>> sim_recorded_blocks(const std::string& path) {
    std::vector<std::vector<uint8_t>> blocks;
    for (const std::string& line : sim_record_lines(path)) {
        // write <device> 2 <written> <hex>, from a device that took the bytes
        char device[16], pipe[16], hex[1024];
        unsigned written;
        // Each width is one less than its buffer, leaving room for the terminator. A write without
        // data has no hex field, gives three conversions instead of four and is skipped.
        if (std::sscanf(line.c_str(), "write %15s %15s %u %1023s", device, pipe, &written, hex) != 4) continue;
        if (device[0] == '-' || std::string(pipe) != "2" || written == 0) continue;
        std::vector<uint8_t> bytes;
        const std::string digits = hex;
        for (size_t k = 0; k + 1 < digits.size(); k += 2) {
            const int high = hex_digit(digits[k]), low = hex_digit(digits[k + 1]);
            // A bad digit ends the block, and the bytes decoded before it are kept.
            if (high < 0 || low < 0) break;
            bytes.push_back(static_cast<uint8_t>(high << 4 | low));
        }
        blocks.push_back(bytes);
    }
    return blocks;
}

std::string sim_hex(const uint8_t* bytes, uint32_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (uint32_t k = 0; k < count; ++k) {
        text.push_back(digits[bytes[k] >> 4]);
        text.push_back(digits[bytes[k] & 15]);
    }
    return text;
}
