// The scan job: what the scanner said it will deliver for the current parameters, and
// the finished image's geometry. The acquisition, the transfers and DAT_IMAGEINFO all
// read it.
#pragma once

#include <cstdint>

#include "device/protocol.h"

struct ScanJob {
    uint16_t job_line_bytes = 0;  // bytes of one delivered line per colour plane
    uint16_t job_line_count = 0;
    uint32_t job_lines_left = 0;
    uint32_t job_image_width = 0;
    uint32_t job_image_length = 0;
    uint32_t job_bits_per_pixel = 0;  // 24, 8 or 1
    uint32_t job_pixel_format = 0;    // 602 RGB, 601 gray, 600 one bit
    uint32_t job_x_resolution = 0;
    uint32_t job_y_resolution = 0;
    uint16_t job_row_bytes = 0;
    bool job_prepared = false;
    int scan_job_state = 0;  // 0 idle, 1 prepared, 2 taken over by a transfer
    uint32_t scan_job_started_at = 0;
    bool acquisition_busy = false;
};

extern ScanJob scan_job;

// job_pixel_format values.
constexpr uint32_t pixel_format_one_bit = 600;
constexpr uint32_t pixel_format_gray = 601;
constexpr uint32_t pixel_format_rgb = 602;

// A prepared job that no transfer takes over within this time is given up.
constexpr uint32_t scan_job_timeout_ms = 5000;

// The parameter block of the next scan, built by fill_scan_parameters.
extern ScanParameters scan_parameters;

// Set by DAT_IMAGEINFO when no scanner was found or no job could be prepared; the memory
// transfer refuses to run while it is set.
extern int32_t no_image;

// A preset Original Size in 1/600 inch.
struct PresetSize {
    uint16_t width;
    uint16_t length;
};

// The preset sizes by paper_index 0..7 (A4, B5, A5, FLS, Legal, Letter, Half Letter, 16K).
extern const PresetSize preset_sizes[8];

// Bytes of one delivered line: three planes in the colour family, one otherwise.
uint32_t raw_line_bytes();

// Builds scan_parameters from the scan settings and the brightness adjustment.
void fill_scan_parameters();

// Sends the parameters and asks the geometry they give; the scanner is not started.
// Nonzero when both exchanges succeed.
int scanner_query_geometry(ScanGeometry* reply, const ScanParameters& block);

// Sends the parameters, asks the geometry and announces the image's byte count, after
// which the scanner delivers data. 1 when all three succeed, else 0 (nothing more is
// sent after a failure).
int scanner_start_scan(ScanGeometry* reply, const ScanParameters& block);

// Checks the scanner, sends the parameters and takes the geometry the scanner answers
// into the job. 1 when prepared, 0 after a message has been shown.
int prepare_scan_job();

// Sets a prepared job that no transfer has taken over back to idle once
// scan_job_timeout_ms have passed since its preparation; true when it did.
bool expire_stale_scan_job(uint32_t now_ms);
