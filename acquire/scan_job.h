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

// Bytes of one delivered line: three planes in the colour family, one otherwise.
uint32_t raw_line_bytes();
