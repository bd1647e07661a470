// The simulated scanner itself: it takes 64-byte command blocks on its command pipe and
// answers on its reply pipe exactly as the scanner's protocol defines, and refuses
// anything else as a device would: the block is swallowed and nothing is answered.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "device/protocol.h"
#include "device/transport.h"
#include "sim/config.h"
#include "sim/page.h"

constexpr uint16_t sim_bed_width = 5102;   // the widest area the device takes, 1/600 inch
constexpr uint16_t sim_bed_length = 8409;  // the longest

// dpi of a resolution code, 0 for a code the device does not know.
int32_t sim_resolution_dpi(uint8_t resolution_code);
// What the device reports for a parameter block: the image is w x dpi / 600 by
// l x dpi / 600 (truncated); delivered lines are padded to a multiple of line_multiple
// pixels (16 unless configured; 1 pads nothing).
ScanGeometry sim_geometry(const ScanParameters& parameters, uint32_t line_multiple = 16);

// The bytes the device sends for each line of line_pixels pixels in a colour code, by
// its own count: three planes of a byte a pixel in colour, a byte a pixel in gray, and
// for the one-bit codes eight pixels a byte, a last byte partly filled.
uint32_t sim_line_bytes(uint8_t colour_code, uint32_t line_pixels);

class SimDevice {
public:
    struct WriteOutcome {
        bool result;          // what the write call reports
        uint32_t written;     // bytes the call says it moved
        const char* refusal;  // why the block was swallowed, or nullptr
        bool pulled;          // the device was pulled out by this block (unplug_read)
    };

    // Takes the current settings; a changed feeder count refills the feeder and a
    // changed image is read again.
    void configure(const SimConfig& config, uint16_t product_id);
    DeviceDescriptor descriptor() const;

    // A write to the command pipe.
    WriteOutcome receive(const uint8_t* data, uint32_t count);
    // A read from the reply pipe: the rest of the pending reply, at most `asked` bytes.
    // Nothing pending: false with 0 bytes, where a real device would let the caller wait.
    bool reply(uint8_t* out, uint32_t asked, uint32_t* delivered);

    int feeder_pages_left() const { return pages_left_; }

private:
    const char* execute(const CommandBlock& block, bool* pulled);
    const char* set_parameters(const CommandBlock& block);
    const char* start_scan(const CommandBlock& block);
    const char* read_data(const CommandBlock& block, bool* pulled);
    uint8_t status_byte() const;
    bool load_document();
    void queue_data(uint32_t count);
    void make_line(uint32_t line);

    SimConfig config_;
    uint16_t product_id_ = 0x2025;

    int filled_adf_ = -1;  // the feeder count last put in
    int pages_left_ = 0;
    int pages_fed_ = 0;

    Document document_;
    std::string document_path_;
    bool document_ok_ = true;

    bool parameters_valid_ = false;
    ScanParameters parameters_;
    ScanGeometry geometry_;

    bool scanning_ = false;
    int page_ = 0;  // 0 flatbed, 1.. the feeder page being scanned
    uint32_t line_bytes_ = 0;
    uint64_t data_total_ = 0;
    uint64_t data_sent_ = 0;
    uint32_t data_reads_ = 0;
    int fault_status_ = -1;  // status latched by read_status until the scan ends
    int64_t line_made_ = -1;
    std::vector<uint8_t> line_;
    std::vector<Rgb> samples_;       // the document as the last made line sampled it
    std::vector<Rgb> next_samples_;  // the line being made
    uint64_t row_key_ = 0;           // chart_row_key of the last made line's row

    std::vector<uint8_t> reply_;
    size_t reply_offset_ = 0;
    bool reply_pending_ = false;  // an answer waits to be read (it may be empty)
    uint8_t reply_opcode_ = 0;

    std::chrono::steady_clock::time_point rate_clock_{};
};
