/*
 * Converts the preview header to and from its 7 bytes and derives the form's facts from it. Values
 * move byte by byte, so neither struct padding nor the processor's byte order matters.
 */
#include "imaging/preview_file.h"

namespace {

void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

}  // namespace

void encode_preview_header(const PreviewHeader& header, uint8_t out[preview_header_bytes]) {
    put16(out, header.lines);
    put16(out + 2, header.pixels_per_line);
    out[4] = header.mode;
    put16(out + 5, header.covered_length);
}

PreviewHeader decode_preview_header(const uint8_t in[preview_header_bytes]) {
    PreviewHeader header;
    header.lines = get16(in);
    header.pixels_per_line = get16(in + 2);
    header.mode = in[4];
    header.covered_length = get16(in + 5);
    return header;
}

PreviewFacts preview_facts(const uint8_t* bytes, size_t length) {
    PreviewFacts facts;
    // The defaults stand here: header_read false, both counts 0, preview_state_none.
    if (!bytes || length < preview_header_bytes) return facts;
    const PreviewHeader header = decode_preview_header(bytes);
    facts.header_read = true;
    facts.line_width = header.pixels_per_line;
    // Integer division drops the remainder: 100 lines give 99, while 2 give 0 and so leave
    // preview_state at none.
    facts.line_count = static_cast<uint16_t>(header.lines / 3 * 3);
    if (facts.line_width != 0 && facts.line_count != 0) facts.preview_state = header.mode;
    return facts;
}
