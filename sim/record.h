// The simulator's record: one line for every call into the simulated scanner, appended
// to the file named by the `record` key, so that tests and other programs can see
// exactly what a driver sent and asked for. Lines:
//   open <path> <device>|-
//   descriptor <device>|-
//   write <device>|- <pipe>|- <bytes written> <the bytes in hex>
//   refused <device> <reason>
//   unplugged <device>
//   read <device>|- <pipe>|- <bytes asked> <bytes delivered>
//   close <device>|- <pipe>|-
// "-" stands for a handle that leads to no device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Appends one line; nothing happens when path is empty.
void sim_record(const std::string& path, const std::string& line);

// The lines of a record file, without their line breaks (empty when it cannot be read).
std::vector<std::string> sim_record_lines(const std::string& path);

// The command blocks that reached a device's command pipe, refused ones included, in
// the order they were written.
std::vector<std::vector<uint8_t>> sim_recorded_blocks(const std::string& path);

// Lowercase hexadecimal, two digits a byte, no separators.
std::string sim_hex(const uint8_t* bytes, uint32_t count);
