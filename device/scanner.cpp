/*
 * Finds the scanner, exchanges commands with it and records what it reports in the scan settings.
 * scanner_open tries numbered device paths over the chosen transport; after that each call sends a
 * command block on one pipe and, where the command answers, reads the reply from another. The
 * handles, the transport and the status of the last data read are shared by all calls, without
 * locking. Most calls return nonzero for success, but scanner_open and check_disk_space return 0
 * for it.
 */
#include "device/scanner.h"

#include <cstdio>
#include <cstring>

#include "acquire/messages.h"
#include "acquire/scan_job.h"
#include "config/temp_folder.h"
#include "device/transport.h"
#include "sim/config.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

constexpr uint16_t accepted_product_ids[2] = {0x2025, 0x2025};
constexpr int device_numbers = 15;

// The control handle serves the descriptor query, command_pipe carries the blocks out and
// reply_pipe brings the answers back. pipe1 carries no data here; scanner_is_open uses it as the
// sign of an open device.
struct DeviceHandles {
    TransportHandle control = transport_invalid_handle();
    TransportHandle pipe1 = transport_invalid_handle();
    TransportHandle command_pipe = transport_invalid_handle();
    TransportHandle reply_pipe = transport_invalid_handle();
};

DeviceHandles device;
const Transport* link = nullptr;
char product_name[129] = "Unknown";
uint8_t status_after_read = 0;  // the status byte after the last data read of the scan
char preview_file_name[16] = {};

// The C runtime keeps its own copy of the environment; the system's is the one that a
// host or a test changes while the source is loaded.
const char* system_environment(const char* name) {
    // The buffer is static, so a returned pointer is good only until the next call. An empty
    // variable counts as unset, and one too long for the buffer is refused by the length test
    // below.
    static char value[1024];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? value : nullptr;
}

// The simulated scanner stands in when QLX7K1_SIM is set; chosen anew for each search.
void choose_transport() {
    sim_set_environment_reader(system_environment);
    link = &select_transport();
}

// Lets calls made before the first scanner_open, scanner_close included, work without a null link.
const Transport& transport() {
    if (!link) choose_transport();
    return *link;
}

bool is_valid(TransportHandle handle) { return handle != transport_invalid_handle() && handle != nullptr; }

// A command counts as sent when the call reports any byte written.
bool send_command(const CommandBlock& block) {
    // Starts at 0 because the call's own result is ignored: a write that fails without setting the
    // count is then taken as not sent.
    uint32_t written = 0;
    transport().write(device.command_pipe, block.bytes, command_block_size, &written);
    return written != 0;
}

// A reply counts only when at least the asked length arrived.
bool read_reply(void* buffer, uint32_t length) {
    uint32_t read = 0;
    transport().read(device.reply_pipe, buffer, length, &read);
    return read >= length;
}

// With reply_length 0, success means only that the command was sent, not that the device carried
// it out.
bool exchange(const CommandBlock& block, void* reply, uint32_t reply_length) {
    if (!send_command(block)) return false;
    return reply_length == 0 || read_reply(reply, reply_length);
}

// For number 3 the paths run from \\.\Usbscan3\0 for control to \\.\Usbscan3\3 for replies. The
// product id is checked before the other pipes are opened, so a foreign device gets no command.
bool open_device(int number) {
    char path[32];
    char pipe[40];
    std::snprintf(path, sizeof path, "\\\\.\\Usbscan%d", number);
    std::snprintf(pipe, sizeof pipe, "%s\\0", path);
    device.control = transport().open(pipe);
    if (!is_valid(device.control)) return false;
    DeviceDescriptor descriptor{};
    descriptor.product_id = 0;
    bool accepted = transport().get_device_descriptor(device.control, &descriptor) &&
                    (descriptor.product_id == accepted_product_ids[0] ||
                     descriptor.product_id == accepted_product_ids[1]);
    if (accepted) {
        std::snprintf(pipe, sizeof pipe, "%s\\1", path);
        device.pipe1 = transport().open(pipe);
        std::snprintf(pipe, sizeof pipe, "%s\\2", path);
        device.command_pipe = transport().open(pipe);
        std::snprintf(pipe, sizeof pipe, "%s\\3", path);
        device.reply_pipe = transport().open(pipe);
        uint8_t status = 0;
        // Getting a reply is enough, whatever its value: a jammed or busy scanner is still found,
        // and the caller judges the status.
        if (scanner_get_status(&status)) return true;
    }
    // Returns the handles to the invalid value before the next device number is tried.
    scanner_close();
    return false;
}

}  // namespace

int scanner_get_status(uint8_t* status) {
    if (!status) return 0;
    return exchange(get_status_command(), status, status_reply_size);
}

int scanner_get_ext_status(uint8_t* reply) {
    if (!reply) return 0;
    return exchange(get_ext_status_command(), reply, ext_status_size);
}

// The block must hold 13 bytes; it is parsed and encoded again into bytes 6-18 of the command.
int scanner_set_parameters(const uint8_t* block) {
    if (!block) return 0;
    return exchange(set_parameters_command(parse_scan_parameters(block)), nullptr, 0);
}

int scanner_get_geometry(uint8_t* reply) {
    if (!reply) return 0;
    return exchange(get_geometry_command(), reply, scan_geometry_size);
}

// Clears the status so that a fault from the previous scan is not reported for this one.
int scanner_announce_size(uint32_t byte_count) {
    status_after_read = 0;
    return exchange(announce_size_command(byte_count), nullptr, 0);
}

int scanner_end_scan() { return exchange(end_scan_command(), nullptr, 0); }

// Returns 0 when the request is refused or an exchange fails, the byte count when the status read
// afterwards is 0, and 1 for any other status. The fault itself is kept in status_after_read.
uint32_t scanner_read_data(uint8_t* buffer, int64_t byte_count) {
    status_after_read = 0;
    if (!buffer || byte_count <= 0 || byte_count > read_data_max) return 0;
    uint32_t count = static_cast<uint32_t>(byte_count);
    if (!exchange(read_data_command(count), buffer, count)) return 0;
    uint8_t status = 0;
    if (!scanner_get_status(&status)) return 0;
    status_after_read = status;
    return status == 0 ? count : 1;
}

uint32_t scanner_read_lines(uint8_t* buffer, uint32_t lines) {
    uint32_t line_size = raw_line_bytes();
    if (line_size == 0 || line_size > read_data_max) return 0;
    // Whole lines per request: with 7650-byte lines, 65535 / 7650 gives 8, so 20 lines are read as
    // 8, 8 and 4. The test above keeps this from dividing by zero or giving a chunk of 0.
    uint32_t chunk = read_data_max / line_size;
    uint32_t done = 0;
    while (done < lines) {
        uint32_t n = lines - done < chunk ? lines - done : chunk;
        uint32_t outcome = scanner_read_data(buffer + static_cast<size_t>(line_size) * done,
                                             static_cast<int64_t>(line_size) * n);
        if (outcome == 0) {
            show_message(GetActiveWindow(), 110, nullptr);  // "Read Data Error"
            return 0;
        }
        // No message here: the device gave a status, which scanner_read_status_message turns into
        // a message id. Lines already in the buffer are not counted in the result.
        if (outcome == 1) return 0;
        done += n;
    }
    return done;
}

int scanner_open() {
    // An open device that still answers is kept. One that does not is closed, which invalidates
    // pipe1 and so ends the loop.
    while (scanner_is_open()) {
        uint8_t status = 0;
        if (scanner_get_status(&status)) return 0;
        scanner_close();
    }
    // Must follow the closing above, because scanner_close works through the current link and this
    // may replace it.
    choose_transport();
    for (int number = 0; number < device_numbers; ++number)
        if (open_device(number)) return 0;
    return -1;
}

void scanner_close() {
    for (TransportHandle* handle : {&device.control, &device.pipe1, &device.command_pipe, &device.reply_pipe}) {
        if (*handle) transport().close(*handle);
        *handle = transport_invalid_handle();
    }
}

// Tells only that a handle is held, not that the device still answers; scanner_open asks for the
// status as well.
bool scanner_is_open() { return is_valid(device.pipe1); }

UINT status_message_id(uint8_t status) {
    switch (status) {
    case STATUS_JAM: return 117;            // "Document JAM on machine"
    case STATUS_MACHINE_ERROR: return 206;  // "Machine Error"
    case STATUS_BUSY: return 118;           // "Scanner Busy"
    default: return 0;
    }
}

// A nonzero status without a message of its own, such as 7, gives the general 110.
UINT scanner_read_status_message() {
    if (status_after_read == 0) return 0;
    if (UINT message = status_message_id(status_after_read)) return message;
    return 110;  // "Read Data Error"
}

void scanner_probe() {
    std::snprintf(product_name, 36, "%s", "Unknown");
    if (LoadStringA(module_values.own_module, 32, product_name, 36) <= 0) std::strcpy(product_name, "Unknown");
    // Stays 0 on every early return below, so a nonzero value means that the probe got a usable
    // status.
    scan_settings.optical_resolution = 0;
    if (scanner_open() != 0) return;
    uint8_t status = 0;
    if (!scanner_get_status(&status)) {
        show_message(GetActiveWindow(), 104, nullptr);  // "Scanner Not Ready"
        return;
    }
    if (UINT message = status_message_id(status)) {
        show_message(GetActiveWindow(), message, nullptr);
        return;
    }
    scan_settings.optical_resolution = 600;
    scan_settings.optical_resolution_y = 600;
    scan_settings.model = 0;
    if (LoadStringA(module_values.own_module, 2, product_name, sizeof product_name) <= 0) product_name[0] = '\0';
    std::strcpy(preview_file_name, "QUILVA.TMP");
    // load_settings takes these two as the upper limits for the saved area corners.
    scan_settings.bed_width = 850;
    scan_settings.bed_length = 1400;
    // One edge outside the bed replaces the whole area: a right edge of 900 gives 0, 0, 850, 1400.
    if (scan_settings.area_right > 850 || scan_settings.area_bottom > 1400) {
        scan_settings.area_left = 0;
        scan_settings.area_top = 0;
        scan_settings.area_right = 850;
        scan_settings.area_bottom = 1400;
    }
}

const char* scanner_product_name() { return product_name; }

const char* scanner_preview_file_name() { return preview_file_name; }

// Returns 0 to go ahead, with adf_scan telling whether the feeder is used, or the message id of a
// refusal. A refusal leaves adf_scan as it was.
UINT feeder_check(const uint8_t* ext_status) {
    if (!(ext_status_flags(ext_status) & EXT_DOCUMENT_LOADED)) {
        scan_settings.adf_scan = 0;
        return 0;
    }
    if (scan_settings.scan_type == 0) return 410;  // "ADF scanning not support Color mode"
    if (scan_settings.scan_type == 1 && scan_settings.resolution_index == 2)
        return 409;  // "ADF scanning not support Gray and 600x600dpi"
    if (scan_settings.paper_code == 255) return 411;  // "ADF scanning not support Custom size"
    scan_settings.adf_scan = 1;
    return 0;
}

int check_disk_space() {
    // Also sets the folder that temp_folder returns below. It gives 0 when the folder or drive
    // cannot be queried, which counts as too little space for any image size above 0.
    double free_kilobytes = find_temp_folder();
    if (free_kilobytes >= scan_settings.image_size_kb) return 0;
    char text[128];
    // An empty text must stay empty: a drive letter written over its terminator would make the box
    // read uninitialised bytes.
    if (LoadStringA(text_module(), 131, text, sizeof text) <= 0) text[0] = '\0';
    // " : disk spaces not enough to scan !" begins with the drive letter.
    if (text[0] != '\0' && temp_folder()[0] != '\0') text[0] = temp_folder()[0];
    MessageBoxA(GetActiveWindow(), text, module_values.app_name, MB_OK);
    return 1;
}
