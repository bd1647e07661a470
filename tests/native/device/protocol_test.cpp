/*
 * Checks the byte layout of the 64-byte command blocks, and the encoding and decoding of scan
 * parameters, geometry, status and line sizes. Expected bytes are written out by hand, so an
 * encoder and parser that share the same mistake still fail. The custom_area values feed both the
 * command table and the parameter round trip, so changing one means updating the expected bytes in
 * both tests. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/protocol.h"

namespace {

struct CommandCase {
    const char* name;
    CommandBlock block;
    uint8_t opcode;
    // Independent of the size of parameters: announce has 4 here but lists five bytes, and status
    // has 1 but lists none.
    uint8_t length_byte;
    std::vector<uint8_t> parameters;  // bytes 6 onward; everything after them is 0
};

// Left, width and length have two different non-zero bytes, so swapped bytes or fields show up in
// the comparison. The reserved byte is not set here, yet the tests expect it to be 0.
ScanParameters custom_area() {
    ScanParameters p;
    p.resolution_code = 1;
    p.colour_code = 2;
    p.level = 7;
    p.paper_code = 255;
    p.left = 0x1234;
    p.top = 0x00FF;
    p.width = 0x0A0B;
    p.length = 0x20D9;  // 8409
    return p;
}

TEST(CommandBlockTest, EveryCommandHasItsOpcodeLengthAndParameters) {
    const CommandCase cases[] = {
        {"announce", announce_size_command(0x01020304), 8, 4, {0x04, 0x03, 0x02, 0x01, 1}},
        {"status", get_status_command(), 9, 1, {}},
        {"end", end_scan_command(), 10, 0, {}},
        {"geometry", get_geometry_command(), 11, 8, {}},
        {"parameters", set_parameters_command(custom_area()), 12, 13,
         {1, 2, 7, 255, 0x34, 0x12, 0xFF, 0x00, 0x0B, 0x0A, 0xD9, 0x20, 0}},
        {"ext status", get_ext_status_command(), 13, 10, {}},
        {"read", read_data_command(65535), 14, 4, {0xFF, 0xFF, 0, 0}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from zeros makes bytes 3 to 5 and the tail part of the check: a stray non-zero
        // byte there fails the comparison.
        std::vector<uint8_t> expected(64, 0);
        expected[0] = 3;
        expected[1] = c.opcode;
        expected[2] = c.length_byte;
        for (size_t k = 0; k < c.parameters.size(); ++k) expected[6 + k] = c.parameters[k];
        EXPECT_EQ(std::vector<uint8_t>(c.block.bytes, c.block.bytes + 64), expected);
        EXPECT_EQ(command_length_byte(c.opcode), c.length_byte);
    }
    // 7 and 15 lie just outside the opcodes 8 to 14 of the table; -1 cannot be mistaken for a
    // length byte.
    EXPECT_EQ(command_length_byte(7), -1);
    EXPECT_EQ(command_length_byte(15), -1);
}

TEST(CommandBlockTest, CountsAreLittleEndianAndReadBack) {
    const CommandBlock block = read_data_command(0xA1B2C3D4);
    EXPECT_EQ(block.bytes[6], 0xD4);
    EXPECT_EQ(block.bytes[9], 0xA1);
    EXPECT_EQ(command_count(block), 0xA1B2C3D4u);
    EXPECT_EQ(command_count(announce_size_command(3 * 5104 * 8409)), 3u * 5104 * 8409);
}

TEST(ScanParametersTest, CustomAreaIsStoredLowByteFirstAndParsesBack) {
    uint8_t bytes[scan_parameters_size];
    encode_scan_parameters(custom_area(), bytes);
    const std::vector<uint8_t> expected = {1, 2, 7, 255, 0x34, 0x12, 0xFF, 0x00, 0x0B, 0x0A, 0xD9, 0x20, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 13), expected);

    const ScanParameters back = parse_scan_parameters(bytes);
    EXPECT_EQ(back.resolution_code, 1);
    EXPECT_EQ(back.colour_code, 2);
    EXPECT_EQ(back.level, 7);
    EXPECT_EQ(back.paper_code, 255);
    EXPECT_EQ(back.left, 0x1234);
    EXPECT_EQ(back.top, 0x00FF);
    EXPECT_EQ(back.width, 0x0A0B);
    EXPECT_EQ(back.length, 8409);
    EXPECT_EQ(back.reserved, 0);
}

TEST(ScanGeometryTest, FourLittleEndianWordsInOrder) {
    // Low byte first: 0xB0, 0x01 is 0x01B0 = 432.
    const uint8_t reply[scan_geometry_size] = {0xB0, 0x01, 0xBC, 0x02, 0xA9, 0x01, 0xBC, 0x02};
    const ScanGeometry g = parse_scan_geometry(reply);
    EXPECT_EQ(g.line_pixels, 432);
    EXPECT_EQ(g.line_count, 700);
    EXPECT_EQ(g.image_width, 425);
    EXPECT_EQ(g.image_length, 700);

    uint8_t encoded[scan_geometry_size];
    encode_scan_geometry(g, encoded);
    EXPECT_EQ(std::vector<uint8_t>(encoded, encoded + 8), std::vector<uint8_t>(reply, reply + 8));
}

TEST(StatusTest, OnlyOneToThreeAreFaults) {
    // The counter is an int because a uint8_t would wrap at 255 and never end the loop.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(status_means_ready(uint8_t(v)), v == 0 || v >= 4) << v;
    // The 0xFF neighbours would show up in the result if the flags were read from any byte but the
    // middle one.
    const uint8_t ext[ext_status_size] = {0xFF, EXT_JAM | EXT_DOCUMENT_LOADED, 0xFF};
    EXPECT_EQ(ext_status_flags(ext), 0x03);
}

TEST(DeliveredLineTest, BytesPerLineByColourCode) {
    struct Case {
        uint8_t colour_code;
        uint16_t line_pixels;
        uint32_t bytes;
    };
    // Codes 0 and 1 pack eight pixels to a byte, rounded up: 2550 / 8 = 318.75 gives 319.
    const Case cases[] = {{3, 432, 1296}, {2, 432, 432}, {1, 2550, 319}, {0, 2550, 319}, {0, 16, 2}, {1, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(delivered_line_bytes(c.colour_code, c.line_pixels), c.bytes)
            << int(c.colour_code) << " " << c.line_pixels;
}

}  // namespace
