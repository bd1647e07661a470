// The preview image file's header: its byte layout, round trips, and the rule by which
// the main form turns a header into preview_state and the job's line width and count.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/preview_file.h"

namespace {

// The two bytes of each 16-bit field differ, so a swapped order shows. The mode takes a single
// byte at offset 4, which puts covered_length at the odd offset 5 and makes the header seven bytes
// without padding.
TEST(PreviewHeaderTest, FieldsSitLittleEndianAtTheirOffsets) {
    PreviewHeader header;
    header.lines = 0x02BC;            // 700
    header.pixels_per_line = 0x01A9;  // 425
    header.mode = 0;
    header.covered_length = 0x0578;  // 1400
    uint8_t bytes[preview_header_bytes];
    encode_preview_header(header, bytes);
    const uint8_t expected[] = {0xBC, 0x02, 0xA9, 0x01, 0x00, 0x78, 0x05};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 7), std::vector<uint8_t>(expected, expected + 7));
}

TEST(PreviewHeaderTest, RoundTripsEveryFieldIndependently) {
    // Each field at its extremes while the others hold other values: a field written to
    // or read from a neighbour's place shows.
    const PreviewHeader cases[] = {
        {0, 0, 0, 0},
        {0xFFFF, 1, 2, 0x8001},
        {1, 0xFFFF, 0xFF, 2},
        {0x1234, 0x5678, 0x9A, 0xBCDE},
    };
    // A round trip alone would pass if encoding and decoding misplaced a field in the same way;
    // the fixed bytes of the test above rule that out.
    for (const PreviewHeader& c : cases) {
        uint8_t bytes[preview_header_bytes];
        encode_preview_header(c, bytes);
        const PreviewHeader back = decode_preview_header(bytes);
        EXPECT_EQ(back.lines, c.lines);
        EXPECT_EQ(back.pixels_per_line, c.pixels_per_line);
        EXPECT_EQ(back.mode, c.mode);
        EXPECT_EQ(back.covered_length, c.covered_length);
    }
}

// The file's raw bytes, header first, and the facts expected from them.
struct FactsCase {
    const char* name;
    std::vector<uint8_t> file;
    int32_t state;
    bool header_read;
    uint16_t line_width;
    uint16_t line_count;
};

// The line count is rounded down to a multiple of three, so 700 lines give 699. The mode byte
// becomes the state only if that count and the pixels per line are both nonzero; otherwise the
// state is 2, though width and count are still reported, as 100 and 0 for two lines. Fewer than
// seven bytes leave header_read false and both sizes 0, while bytes after the header, as in the
// first case, change nothing.
TEST(PreviewFactsTest, StateIsTheModeByteOnlyWithPixelsAndWholeGroupsOfLines) {
    const FactsCase cases[] = {
        {"a colour prescan", {0xBC, 0x02, 0xA9, 0x01, 0, 0x78, 0x05, 9, 9}, 0, true, 425, 699},
        {"mode byte 1", {9, 0, 4, 0, 1, 0, 0}, 1, true, 4, 9},
        {"mode byte 7 passes as it is", {3, 0, 1, 0, 7, 0, 0}, 7, true, 1, 3},
        {"0 pixels per line", {30, 0, 0, 0, 0, 0x78, 0x05}, 2, true, 0, 30},
        {"2 lines", {2, 0, 100, 0, 0, 0x78, 0x05}, 2, true, 100, 0},
        {"3 lines", {3, 0, 100, 0, 0, 0x78, 0x05}, 0, true, 100, 3},
        {"5 lines round down to 3", {5, 0, 100, 0, 0, 0, 0}, 0, true, 100, 3},
        {"65535 lines", {0xFF, 0xFF, 1, 0, 0, 0, 0}, 0, true, 1, 65535},
        {"a short file", {0xBC, 0x02, 0xA9, 0x01, 0, 0x78}, 2, false, 0, 0},
        {"an empty file", {}, 2, false, 0, 0},
    };
    for (const FactsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PreviewFacts facts = preview_facts(c.file.data(), c.file.size());
        EXPECT_EQ(facts.preview_state, c.state);
        EXPECT_EQ(facts.header_read, c.header_read);
        EXPECT_EQ(facts.line_width, c.line_width);
        EXPECT_EQ(facts.line_count, c.line_count);
    }
    // A null pointer with a full header's length must be caught by the pointer, since the length
    // alone would let the read go ahead.
    const PreviewFacts none = preview_facts(nullptr, 7);
    EXPECT_EQ(none.preview_state, preview_state_none);
    EXPECT_FALSE(none.header_read);
}

}  // namespace
