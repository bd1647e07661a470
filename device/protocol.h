// The scanner's command protocol: the 64-byte command block, the commands with their
// length bytes, the status replies and the parameter and geometry blocks. Byte layouts
// only; the exchanges themselves are in scanner.cpp, over the transport seam.
#pragma once

#include <cstdint>

constexpr uint32_t command_block_size = 64;
constexpr uint8_t command_block_marker = 3;  // byte 0 of every block
constexpr uint32_t command_parameters_offset = 6;

// Opcodes (byte 1).
enum : uint8_t {
    CMD_ANNOUNCE_SIZE = 8,
    CMD_GET_STATUS = 9,
    CMD_END_SCAN = 10,
    CMD_GET_GEOMETRY = 11,
    CMD_SET_PARAMETERS = 12,
    CMD_GET_EXT_STATUS = 13,
    CMD_READ_DATA = 14,
};

// The status byte. Every other value counts as ready.
enum : uint8_t {
    STATUS_READY = 0,
    STATUS_JAM = 1,
    STATUS_MACHINE_ERROR = 2,
    STATUS_BUSY = 3,
};

// Flags of byte 1 of the extended status; its other bytes are the device's own.
enum : uint8_t {
    EXT_DOCUMENT_LOADED = 0x01,
    EXT_JAM = 0x02,
};

constexpr uint32_t status_reply_size = 1;
constexpr uint32_t ext_status_size = 10;
constexpr uint32_t ext_status_flags_byte = 1;
constexpr uint32_t scan_parameters_size = 13;
constexpr uint32_t scan_geometry_size = 8;
constexpr uint32_t announce_marker_byte = 10;  // CMD_ANNOUNCE_SIZE carries 1 here
constexpr uint32_t read_data_max = 65535;      // CMD_READ_DATA asks 1..65535 bytes

// scan_parameters codes.
enum : uint8_t {
    RESOLUTION_CODE_150 = 0,
    RESOLUTION_CODE_300 = 1,
    RESOLUTION_CODE_600 = 2,
    RESOLUTION_CODE_PRESCAN = 255,
};
enum : uint8_t {
    COLOUR_CODE_BLACK_WHITE = 0,  // 1 bit, line art
    COLOUR_CODE_PHOTO = 1,        // 1 bit, halftone
    COLOUR_CODE_GRAY = 2,         // 8 bits
    COLOUR_CODE_COLOUR = 3,       // three 8-bit planes
};
constexpr uint8_t level_neutral = 5;
constexpr uint8_t paper_code_custom = 255;

struct CommandBlock {
    uint8_t bytes[command_block_size];
};

// The 13 parameter bytes of CMD_SET_PARAMETERS; area in 1/600 inch.
struct ScanParameters {
    uint8_t resolution_code = 0;
    uint8_t colour_code = 0;
    uint8_t level = level_neutral;
    uint8_t paper_code = 0;
    uint16_t left = 0;
    uint16_t top = 0;
    uint16_t width = 0;
    uint16_t length = 0;
    uint8_t reserved = 0;
};

// The 8-byte reply of CMD_GET_GEOMETRY.
struct ScanGeometry {
    uint16_t line_pixels = 0;   // pixels in every delivered line
    uint16_t line_count = 0;    // delivered lines
    uint16_t image_width = 0;   // the image is the first image_width pixels of a line
    uint16_t image_length = 0;  // image lines as the device reports them
};

inline uint16_t read_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t read_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void write_le16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}
inline void write_le32(uint8_t* p, uint32_t value) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(value >> (8 * k));
}

// Byte 2 of an opcode's block (reply length or parameter byte count); -1 for an
// opcode that is not a command.
int command_length_byte(uint8_t opcode);
// Parameter bytes from byte 6 on that the opcode uses (the rest of the block is 0).
uint32_t command_parameter_bytes(uint8_t opcode);

// A zero-filled block with the marker, the opcode and its length byte.
CommandBlock make_command(uint8_t opcode);
CommandBlock announce_size_command(uint32_t image_bytes);
CommandBlock get_status_command();
CommandBlock end_scan_command();
CommandBlock get_geometry_command();
CommandBlock set_parameters_command(const ScanParameters& parameters);
CommandBlock get_ext_status_command();
CommandBlock read_data_command(uint32_t byte_count);

// The 32-bit value in bytes 6-9 (CMD_ANNOUNCE_SIZE, CMD_READ_DATA).
uint32_t command_count(const CommandBlock& block);

void encode_scan_parameters(const ScanParameters& parameters, uint8_t out[scan_parameters_size]);
ScanParameters parse_scan_parameters(const uint8_t in[scan_parameters_size]);
void encode_scan_geometry(const ScanGeometry& geometry, uint8_t out[scan_geometry_size]);
ScanGeometry parse_scan_geometry(const uint8_t in[scan_geometry_size]);

// Status values 1..3 are faults; everything else, 4..255 included, is ready.
inline bool status_means_ready(uint8_t status) {
    return status != STATUS_JAM && status != STATUS_MACHINE_ERROR && status != STATUS_BUSY;
}
inline uint8_t ext_status_flags(const uint8_t reply[ext_status_size]) { return reply[ext_status_flags_byte]; }

// Bytes of one delivered line: three planes of line_pixels for colour, line_pixels for
// gray, (line_pixels + 7) / 8 for the one-bit codes.
uint32_t delivered_line_bytes(uint8_t colour_code, uint16_t line_pixels);
