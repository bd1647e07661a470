/*
 * Builds the 64-byte command blocks and converts scan parameters and geometry between structs and
 * little-endian bytes. Each builder starts from make_command, which takes byte 2 from the
 * command_shapes table, and then adds a count or parameters from byte 6 on where the command has
 * them. Nothing is kept between calls, and field values are copied without range checks, so
 * callers must supply meaningful values and buffers of the full block size.
 */
#include "device/protocol.h"

#include <cstring>

namespace {

// The two counts are kept apart because neither follows from the other: CMD_ANNOUNCE_SIZE has
// length byte 4 but uses 5 parameter bytes.
struct CommandShape {
    uint8_t opcode;
    uint8_t length_byte;
    uint8_t parameter_bytes;
};

// Byte 2 is the reply length for the commands that answer and the parameter count for
// the others; CMD_ANNOUNCE_SIZE and CMD_READ_DATA carry a 32-bit count (and the
// announcement its trailing 1).
const CommandShape command_shapes[] = {
    {CMD_ANNOUNCE_SIZE, 4, 5},
    {CMD_GET_STATUS, status_reply_size, 0},
    {CMD_END_SCAN, 0, 0},
    {CMD_GET_GEOMETRY, scan_geometry_size, 0},
    {CMD_SET_PARAMETERS, scan_parameters_size, scan_parameters_size},
    {CMD_GET_EXT_STATUS, ext_status_size, 0},
    {CMD_READ_DATA, 4, 4},
};

const CommandShape* find_shape(uint8_t opcode) {
    for (const CommandShape& shape : command_shapes)
        if (shape.opcode == opcode) return &shape;
    return nullptr;
}

// The count fills bytes 6-9, low byte first: 65535 becomes FF FF 00 00.
CommandBlock command_with_count(uint8_t opcode, uint32_t count) {
    CommandBlock block = make_command(opcode);
    write_le32(block.bytes + command_parameters_offset, count);
    return block;
}

}  // namespace

// Returned as int so that -1 for an unknown opcode stays distinct from 0, the real length byte of
// CMD_END_SCAN.
int command_length_byte(uint8_t opcode) {
    const CommandShape* shape = find_shape(opcode);
    return shape ? shape->length_byte : -1;
}

uint32_t command_parameter_bytes(uint8_t opcode) {
    const CommandShape* shape = find_shape(opcode);
    return shape ? shape->parameter_bytes : 0;
}

CommandBlock make_command(uint8_t opcode) {
    CommandBlock block;
    // CommandBlock has no initialisers, and send_command writes all 64 bytes, so without this
    // indeterminate bytes would go out.
    std::memset(block.bytes, 0, sizeof block.bytes);
    block.bytes[0] = command_block_marker;
    block.bytes[1] = opcode;
    const int length = command_length_byte(opcode);
    // An unknown opcode still yields a block, with 0 as its length byte.
    block.bytes[2] = length < 0 ? 0 : static_cast<uint8_t>(length);
    return block;
}

CommandBlock announce_size_command(uint32_t image_bytes) {
    CommandBlock block = command_with_count(CMD_ANNOUNCE_SIZE, image_bytes);
    // Byte 10 directly follows the count in bytes 6-9, completing the five parameter bytes.
    block.bytes[announce_marker_byte] = 1;
    return block;
}

CommandBlock get_status_command() { return make_command(CMD_GET_STATUS); }
CommandBlock end_scan_command() { return make_command(CMD_END_SCAN); }
CommandBlock get_geometry_command() { return make_command(CMD_GET_GEOMETRY); }
CommandBlock get_ext_status_command() { return make_command(CMD_GET_EXT_STATUS); }

CommandBlock set_parameters_command(const ScanParameters& parameters) {
    CommandBlock block = make_command(CMD_SET_PARAMETERS);
    encode_scan_parameters(parameters, block.bytes + command_parameters_offset);
    return block;
}

CommandBlock read_data_command(uint32_t byte_count) { return command_with_count(CMD_READ_DATA, byte_count); }

// Reads bytes 6-9 without looking at the opcode; for CMD_SET_PARAMETERS they would be the
// resolution, colour, level and paper codes.
uint32_t command_count(const CommandBlock& block) { return read_le32(block.bytes + command_parameters_offset); }

// The offsets must stay matched with parse_scan_parameters. A width of 5100 (0x13EC) is stored as
// EC 13 in bytes 8 and 9.
void encode_scan_parameters(const ScanParameters& parameters, uint8_t out[scan_parameters_size]) {
    out[0] = parameters.resolution_code;
    out[1] = parameters.colour_code;
    out[2] = parameters.level;
    out[3] = parameters.paper_code;
    write_le16(out + 4, parameters.left);
    write_le16(out + 6, parameters.top);
    write_le16(out + 8, parameters.width);
    write_le16(out + 10, parameters.length);
    out[12] = parameters.reserved;
}

ScanParameters parse_scan_parameters(const uint8_t in[scan_parameters_size]) {
    ScanParameters parameters;
    parameters.resolution_code = in[0];
    parameters.colour_code = in[1];
    parameters.level = in[2];
    parameters.paper_code = in[3];
    parameters.left = read_le16(in + 4);
    parameters.top = read_le16(in + 6);
    parameters.width = read_le16(in + 8);
    parameters.length = read_le16(in + 10);
    parameters.reserved = in[12];
    return parameters;
}

void encode_scan_geometry(const ScanGeometry& geometry, uint8_t out[scan_geometry_size]) {
    write_le16(out + 0, geometry.line_pixels);
    write_le16(out + 2, geometry.line_count);
    write_le16(out + 4, geometry.image_width);
    write_le16(out + 6, geometry.image_length);
}

ScanGeometry parse_scan_geometry(const uint8_t in[scan_geometry_size]) {
    ScanGeometry geometry;
    geometry.line_pixels = read_le16(in + 0);
    geometry.line_count = read_le16(in + 2);
    geometry.image_width = read_le16(in + 4);
    geometry.image_length = read_le16(in + 6);
    return geometry;
}

uint32_t delivered_line_bytes(uint8_t colour_code, uint16_t line_pixels) {
    switch (colour_code) {
    case COLOUR_CODE_BLACK_WHITE:
    case COLOUR_CODE_PHOTO:
        // Rounds up so that a partly filled last byte counts: 2550 pixels give 2557 / 8 = 319
        // bytes.
        return (static_cast<uint32_t>(line_pixels) + 7) / 8;
    case COLOUR_CODE_COLOUR:
        return 3u * line_pixels;
    default:
        return line_pixels;
    }
}
