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

    // What the job was prepared as. The acquisition and the transfers take these over
    // instead of reading the settings again, which may have moved on since.
    int32_t job_scan_mode = 0;      // 0 colour, 1 gray, 2 photo, 5 black and white
    int32_t job_rotation = 0;       // 0 none, 1 right 90, 2 left 90
    int32_t job_sharpness = 0;
    bool job_turned = false;        // the geometry is that of the turned image
    ScanParameters job_parameters;  // the block the scanner answered the geometry for
    ScanGeometry job_geometry;      // and its answer, which a start must give again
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

// The job's scan family: 0 colour, 1 gray, 2 one bit.
int32_t job_family();

// Bytes of one delivered line of the job: three planes in the colour family, one
// otherwise.
uint32_t raw_line_bytes();

// Whether the job's sizes still agree with each other and with the block it was
// prepared with: rows of its pixel format and width that fit into its lines, no line
// taken yet and not turned. Every transfer checks this before it scans.
bool job_geometry_holds();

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
// into the job. 1 when prepared, 0 after a message has been shown (a geometry whose
// image does not fit into its lines is a machine error).
int prepare_scan_job();

// Starts the prepared job: its own parameter block again, the geometry, which must be
// the prepared one, and the announced size. 1 started; 0 a command failed; -1 the
// scanner answers another geometry (the scan is not started).
int start_prepared_scan();

// Sets a prepared job that no transfer has taken over back to idle once
// scan_job_timeout_ms have passed since its preparation; true when it did.
bool expire_stale_scan_job(uint32_t now_ms);
