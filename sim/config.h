// Configuration of the simulated scanner: the QLX7K1_SIM environment variable holds
// key=value pairs separated by ';'. Any value gives a ready scanner at device 0 with
// the built-in chart and an empty feeder. The optional control file holds the same
// pairs (';' or line breaks between them); it is read again at every call into the
// simulator and its pairs override those of the variable, so settings can change
// while the source stays open.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "device/protocol.h"

constexpr int sim_no_device = -1;
constexpr int sim_device_numbers = 15;  // \\.\Usbscan0 .. \\.\Usbscan14

// Commands named in the per-command fault lists, as bits (1 << (opcode - 8)).
enum : uint32_t {
    SIM_CMD_ANNOUNCE = 1u << 0,
    SIM_CMD_STATUS = 1u << 1,
    SIM_CMD_END = 1u << 2,
    SIM_CMD_GEOMETRY = 1u << 3,
    SIM_CMD_PARAMETERS = 1u << 4,
    SIM_CMD_EXT_STATUS = 1u << 5,
    SIM_CMD_READ = 1u << 6,
    SIM_CMD_ALL = (1u << 7) - 1,
};
inline uint32_t sim_command_bit(uint8_t opcode) {
    return opcode >= 8 && opcode <= 14 ? 1u << (opcode - 8) : 0;
}

struct SimConfig {
    std::string image;  // a 24-bit BMP laid on the glass; empty: the built-in chart
    int adf_pages = 0;  // pages put into the feeder
    int status = 0;     // the status byte answered
    int device = 0;     // device number 0..14, or sim_no_device
    uint16_t pid = 0x2025;
    uint16_t vid = 0x1234;
    int second_device = sim_no_device;  // "device2": another scanner
    uint16_t second_pid = 0x2025;       // "pid2"
    int silent_device = sim_no_device;  // "silent": the scanner at this number never answers
    std::string control;                // the control file (only from QLX7K1_SIM)
    std::string record;                 // where every call into the simulator is logged
    bool ext_jam = false;               // extended status reports a paper jam
    uint32_t no_answer = 0;             // commands taken but never answered
    uint32_t short_reply = 0;           // commands answered one byte short ("short")
    uint32_t write_fail = 0;            // command blocks whose write moves no byte
    uint32_t call_fails = 0;            // commands whose calls move every byte yet report failure
    uint32_t read_fail = 0;             // the k-th data read of a scan fails (0: never)
    uint32_t read_status = 0;           // from the k-th data read of a scan the status is...
    int read_status_value = 1;          // ...this (a jam by default), until the scan ends
    bool unplug = false;                // every device is gone
    uint32_t unplug_read = 0;           // the device is pulled at the k-th data read of a scan
    uint64_t rate = 0;                  // data rate limit in bytes per second (0: none)
    uint32_t line_multiple = 16;        // "line_pad": lines are padded to a multiple of this many pixels
    bool fixed_geometry = false;        // "geometry": every parameter block gets this reply
    ScanGeometry geometry;              // ...and the data are delivered in its shape
};

using SimPairs = std::vector<std::pair<std::string, std::string>>;

// Splits "key=value;key=value" (line breaks separate too) into trimmed pairs, in order.
// Items without '=' (the "1" of QLX7K1_SIM=1) are skipped.
SimPairs parse_sim_pairs(const std::string& text);
// Applies the pairs in order onto the defaults; unknown keys and unusable values are
// ignored (the key keeps its earlier value).
SimConfig sim_config_from_pairs(const SimPairs& pairs);

// The environment as the simulator reads it; std::getenv unless replaced (a Windows
// build whose tests change the variable inside the process installs a reader that asks
// the system, since the C runtime keeps its own copy).
using SimEnvironmentReader = const char* (*)(const char* name);
void sim_set_environment_reader(SimEnvironmentReader reader);  // nullptr: std::getenv

// The value of QLX7K1_SIM, or nullptr when it is not set.
const char* sim_environment_value();
// The current configuration: QLX7K1_SIM overlaid with its control file (a missing
// control file adds nothing). Returns false, with the defaults, when QLX7K1_SIM is unset.
bool load_sim_config(SimConfig* config);
