// The scan job: what the scanner said it will deliver for the current parameters, and
// the finished image's geometry. The acquisition, the transfers and DAT_IMAGEINFO all
// read it.
#pragma once

#include <cstdint>

#include "device/protocol.h"
#include "imaging/resample.h"

struct ScanJob {
    uint16_t job_line_bytes = 0;  // bytes of one delivered line per colour plane
    uint16_t job_line_count = 0;
    uint32_t job_lines_left = 0;
    uint32_t job_image_width = 0;
    uint32_t job_image_length = 0;
    uint32_t job_bits_per_pixel = 0;  // 24, 8 or 1
    uint32_t job_pixel_format = 0;    // 602 RGB, 601 gray, 600 one bit
    uint32_t job_x_resolution = 0;  // what the scanner scans at
    uint32_t job_y_resolution = 0;
    // What the host receives across and along the upright image: a host's requested
    // resolution, to which the finished image is resampled; 0 as scanned.
    uint32_t job_request_x = 0;
    uint32_t job_request_y = 0;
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

// A resolution a host set through ICAP_XRESOLUTION or ICAP_YRESOLUTION, with the
// Resolution list position it scans at. It stands while the settings still hold exactly
// these values, so that a resolution chosen since in the source's own windows or loaded
// from the settings file is scanned as it always was.
struct ResolutionRequest {
    uint16_t x_resolution = 0;  // 0: no request
    uint16_t y_resolution = 0;
    int32_t resolution_index = -1;
};

extern ResolutionRequest resolution_request;

// The image a host receives from the job as it stands: the scanned image at the
// requested resolutions, turned when the job turns it (then its x resolution is the
// upright image's y resolution). Sizes are scanned pixels x requested / scanned, rounded
// half up, at least 1 (resampled_size); rows are packed as the job's rows are, one-bit
// upright rows rounded up to four bytes. Without a request it is the job's own image.
struct DeliveredImage {
    uint32_t width = 0;
    uint32_t length = 0;
    uint32_t row_bytes = 0;
    uint32_t x_resolution = 0;
    uint32_t y_resolution = 0;
};

DeliveredImage delivered_image();

// Whether the job's image is resampled before a host receives it.
bool job_resampled();

// The resampling from the job's finished rows as they stand (those of the turned image
// once it is turned) to the delivered image's rows; false when the job is not resampled.
bool job_resample_shape(ResampleShape* shape);

// job_pixel_format values.
constexpr uint32_t pixel_format_one_bit = 600;
constexpr uint32_t pixel_format_gray = 601;
constexpr uint32_t pixel_format_rgb = 602;

// A prepared job that no transfer takes over within this time is given up.
constexpr uint32_t scan_job_timeout_ms = 5000;

// The parameter block of the next scan, built by fill_scan_parameters.
extern ScanParameters scan_parameters;

// Set by DAT_IMAGEINFO when no scanner was found or no job could be prepared; the memory
// transfer refuses to run while it is set, and looks again at an image's first call.
extern int32_t no_image;

// Sets no_image anew: 1 without a scanner, or when no job is prepared and the
// preparation fails (after its message); else 0. Returns it.
int32_t evaluate_no_image();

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
