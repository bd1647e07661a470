// The scanner over the transport seam: the command exchanges, the device search and
// reuse, the probe at open, the readiness checks and the free-space check.
#pragma once

#include <windows.h>

#include <cstdint>

#include "device/protocol.h"

// Command exchanges; nonzero on success.
int scanner_get_status(uint8_t* status);
int scanner_get_ext_status(uint8_t* reply);  // 10 bytes
int scanner_set_parameters(const uint8_t* block);  // the 13 parameter bytes
int scanner_get_geometry(uint8_t* reply);  // 8 bytes
int scanner_announce_size(uint32_t byte_count);
int scanner_end_scan();

// n when the data and a following status byte 0 arrived, 1 when the status after the
// data was not 0, 0 for a bad request (no I/O) or a failed exchange.
uint32_t scanner_read_data(uint8_t* buffer, int64_t byte_count);

// Reads whole raw lines of the scan job; the number of lines, or 0.
uint32_t scanner_read_lines(uint8_t* buffer, uint32_t lines);

// The message of the status byte that followed the last data read since the scan was
// announced: 0 when it was ready (or no status came), else the status's own message
// (117, 206, 118), or 110 "Read Data Error" for a value outside that table. Ending the
// scan may clear the scanner's status; this keeps what the data read found.
UINT scanner_read_status_message();

// 0 when the device is open (reused or found), -1 when none was found.
int scanner_open();
void scanner_close();
bool scanner_is_open();

// Run once by the open of the source: sets the device facts of the scan settings.
void scanner_probe();

// The product name the probe found ("Unknown" without a scanner).
const char* scanner_product_name();

// The preview image file's name, set when a scanner answered the probe (empty before).
const char* scanner_preview_file_name();

// The message of a status byte that is not ready (117, 206, 118), 0 when ready.
UINT status_message_id(uint8_t status);

// 0 when the feeder's document may be scanned (or none lies there; `adf_scan` set to
// match), else the refusal's message id (410, 409, 411), which the caller shows.
UINT feeder_check(const uint8_t* ext_status);

// 0 when the temporary folder's drive holds `image_size_kb`, 1 after showing the
// not-enough message.
int check_disk_space();
