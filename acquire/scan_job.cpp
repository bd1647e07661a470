// The scan job: the parameter block built from the settings, the geometry the scanner
// answers for it, and the preparation that checks the scanner and keeps that geometry.
#include "acquire/scan_job.h"

#include <windows.h>

#include "acquire/messages.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

ScanJob scan_job;
ResolutionRequest resolution_request;
ScanParameters scan_parameters;
int32_t no_image = 0;

const PresetSize preset_sizes[8] = {
    {4960, 7015},  // A4
    {4299, 6078},  // B5
    {3496, 4960},  // A5
    {4795, 7795},  // FLS
    {5102, 8409},  // Legal
    {5102, 6590},  // Letter
    {3307, 5102},  // Half Letter
    {4606, 6378},  // 16K
};

namespace {

constexpr int32_t smallest_area = 10;  // hundredths of an inch, as the main form demands

// Only positions 0..7 of the Original Size list name a preset; anything else is
// scanned as the custom area.
bool is_preset(int32_t paper_index) { return paper_index >= 0 && paper_index < 8; }

// Manual mode turns brightness -100..100 into the scanner's level 1..9.
uint8_t level_from_brightness(int32_t brightness) {
    int32_t level = (brightness + 100) / 22 + 1;
    if (level > 9) level = 9;
    if (level < 1) level = 1;  // a brightness below -100 would send a level the scanner refuses
    return static_cast<uint8_t>(level);
}

// The resolution a code scans at; the scanner knows no others.
uint16_t resolution_of_code(uint8_t code, uint16_t fallback) {
    switch (code) {
    case RESOLUTION_CODE_150: return 150;
    case RESOLUTION_CODE_300: return 300;
    case RESOLUTION_CODE_600: return 600;
    default: return fallback;
    }
}

// The custom area is what the scanner receives: it must lie on the bed and be large
// enough to scan.
bool custom_area_too_small() {
    const ScanSettings& s = scan_settings;
    return s.area_left < 0 || s.area_top < 0 || s.area_width < smallest_area || s.area_length < smallest_area;
}

int fail_with(UINT text_id) {
    show_message(GetActiveWindow(), text_id, nullptr);
    return 0;
}

int fail_with_arrow(UINT text_id) {
    SetCursor(module_values.arrow_cursor);
    return fail_with(text_id);
}

// The bytes of an upright image row of `width` pixels: three a pixel in colour, one in
// gray, one-bit rows packed eight pixels a byte and rounded up to four bytes.
uint32_t upright_row_bytes(int32_t family, uint32_t width) {
    switch (family) {
    case 0: return 3 * width;
    case 1: return width;
    default: return ((width + 7) / 8 + 3) / 4 * 4;
    }
}

// Whether the scanner's colour code scans in a family.
bool colour_code_of_family(uint8_t colour_code, int32_t family) {
    switch (family) {
    case 0: return colour_code == COLOUR_CODE_COLOUR;
    case 1: return colour_code == COLOUR_CODE_GRAY;
    default: return colour_code == COLOUR_CODE_BLACK_WHITE || colour_code == COLOUR_CODE_PHOTO;
    }
}

// A geometry the data path can take: the image lies within the delivered lines, a line
// fits into one data read and an image row into the job's 16-bit row size.
bool geometry_fits(const ScanGeometry& geometry, uint8_t colour_code, int32_t family) {
    return geometry.image_width <= geometry.line_pixels &&
           delivered_line_bytes(colour_code, geometry.line_pixels) <= read_data_max &&
           upright_row_bytes(family, geometry.image_width) <= 0xFFFFu;
}

bool same_geometry(const ScanGeometry& a, const ScanGeometry& b) {
    return a.line_pixels == b.line_pixels && a.line_count == b.line_count && a.image_width == b.image_width &&
           a.image_length == b.image_length;
}

// Takes the geometry the scanner answered into the job, with what the job is scanned as.
void take_geometry(const ScanGeometry& geometry) {
    ScanJob& job = scan_job;
    job.job_scan_mode = scan_settings.scan_mode;
    job.job_rotation = scan_settings.rotation;
    job.job_sharpness = scan_settings.sharpness;
    job.job_turned = false;
    job.job_parameters = scan_parameters;
    job.job_geometry = geometry;
    job.job_line_count = geometry.line_count;
    job.job_lines_left = geometry.line_count;
    job.job_line_bytes = geometry.line_pixels;
    job.job_image_width = geometry.image_width;
    job.job_image_length = geometry.image_length;
    // Labelled with what the scanner scans at: a resolution it cannot make is sent as
    // the 600-dpi code.
    uint16_t resolution = resolution_of_code(scan_parameters.resolution_code, scan_settings.resolution);
    job.job_x_resolution = resolution;
    job.job_y_resolution = resolution;
    // A host's request below what is scanned is delivered by resampling.
    const ResolutionRequest& request = resolution_request;
    const bool requested = request.x_resolution != 0 && scan_settings.x_resolution == request.x_resolution &&
                           scan_settings.y_resolution == request.y_resolution &&
                           scan_settings.resolution_index == request.resolution_index;
    job.job_request_x = requested && request.x_resolution < resolution ? request.x_resolution : 0;
    job.job_request_y = requested && request.y_resolution < resolution ? request.y_resolution : 0;
    job.job_row_bytes = static_cast<uint16_t>(upright_row_bytes(job_family(), geometry.image_width));
    switch (job_family()) {
    case 0:
        job.job_bits_per_pixel = 24;
        job.job_pixel_format = pixel_format_rgb;
        break;
    case 1:
        job.job_bits_per_pixel = 8;
        job.job_pixel_format = pixel_format_gray;
        break;
    default:
        job.job_bits_per_pixel = 1;
        job.job_pixel_format = pixel_format_one_bit;
        job.job_line_bytes = static_cast<uint16_t>((geometry.line_pixels + 7u) / 8u);
        break;
    }
}

}  // namespace

int32_t job_family() { return scan_family(scan_job.job_scan_mode); }

bool job_resampled() {
    const ScanJob& job = scan_job;
    return (job.job_request_x != 0 && job.job_request_x < job.job_x_resolution) ||
           (job.job_request_y != 0 && job.job_request_y < job.job_y_resolution);
}

DeliveredImage delivered_image() {
    const ScanJob& job = scan_job;
    // A turned image's rows run along the upright image's columns.
    const bool sideways = job.job_rotation != 0;
    const bool to_turn = sideways && !job.job_turned;
    const uint32_t width = to_turn ? job.job_image_length : job.job_image_width;
    const uint32_t length = to_turn ? job.job_image_width : job.job_image_length;
    const uint32_t scanned_x = sideways ? job.job_y_resolution : job.job_x_resolution;
    const uint32_t scanned_y = sideways ? job.job_x_resolution : job.job_y_resolution;
    uint32_t request_x = sideways ? job.job_request_y : job.job_request_x;
    uint32_t request_y = sideways ? job.job_request_x : job.job_request_y;
    if (request_x == 0 || request_x > scanned_x) request_x = scanned_x;
    if (request_y == 0 || request_y > scanned_y) request_y = scanned_y;
    const int32_t family = job_family();
    auto packed_row_bytes = [family](uint32_t pixels) {
        return family == 0 ? 3 * pixels : family == 1 ? pixels : (pixels + 7) / 8;
    };

    DeliveredImage image;
    image.x_resolution = request_x;
    image.y_resolution = request_y;
    if (!job_resampled()) {
        image.width = width;
        image.length = length;
        image.row_bytes = to_turn ? packed_row_bytes(width) : job.job_row_bytes;
        return image;
    }
    image.width = resampled_size(width, static_cast<uint16_t>(scanned_x), static_cast<uint16_t>(request_x));
    image.length = resampled_size(length, static_cast<uint16_t>(scanned_y), static_cast<uint16_t>(request_y));
    image.row_bytes = sideways ? packed_row_bytes(image.width) : upright_row_bytes(family, image.width);
    return image;
}

bool job_resample_shape(ResampleShape* shape) {
    if (!job_resampled()) return false;
    const ScanJob& job = scan_job;
    const DeliveredImage image = delivered_image();
    const bool sideways = job.job_rotation != 0;
    const bool to_turn = sideways && !job.job_turned;
    ResampleShape s;
    switch (job.job_scan_mode) {
    case 2: s.kind = ResampleKind::one_bit_dither; break;
    case 5: s.kind = ResampleKind::one_bit_threshold; break;
    default: s.kind = job_family() == 0 ? ResampleKind::rgb : ResampleKind::gray; break;
    }
    s.in_width = to_turn ? job.job_image_length : job.job_image_width;
    s.in_length = to_turn ? job.job_image_width : job.job_image_length;
    s.out_width = image.width;
    s.out_length = image.length;
    s.from_x = static_cast<uint16_t>(sideways ? job.job_y_resolution : job.job_x_resolution);
    s.from_y = static_cast<uint16_t>(sideways ? job.job_x_resolution : job.job_y_resolution);
    s.to_x = static_cast<uint16_t>(image.x_resolution);
    s.to_y = static_cast<uint16_t>(image.y_resolution);
    s.out_row_bytes = image.row_bytes;
    *shape = s;
    return true;
}

uint32_t raw_line_bytes() {
    uint32_t plane = scan_job.job_line_bytes;
    return job_family() == 0 ? plane * 3 : plane;
}

bool job_geometry_holds() {
    const ScanJob& job = scan_job;
    const int32_t family = job_family();
    if (family < 0 || family > 2) return false;
    static const uint32_t formats[] = {pixel_format_rgb, pixel_format_gray, pixel_format_one_bit};
    static const uint32_t bits[] = {24, 8, 1};
    if (job.job_pixel_format != formats[family] || job.job_bits_per_pixel != bits[family]) return false;
    if (!colour_code_of_family(job.job_parameters.colour_code, family)) return false;
    // A turned job, or one whose lines were taken, has been scanned already.
    if (job.job_turned || job.job_lines_left != job.job_line_count) return false;
    const ScanGeometry& g = job.job_geometry;
    const uint32_t line_bytes = family == 2 ? (g.line_pixels + 7u) / 8u : g.line_pixels;
    return job.job_line_bytes == line_bytes && job.job_line_count == g.line_count &&
           job.job_image_width == g.image_width && job.job_image_length == g.image_length &&
           job.job_row_bytes == upright_row_bytes(family, g.image_width) &&
           geometry_fits(g, job.job_parameters.colour_code, family);
}

void fill_scan_parameters() {
    const ScanSettings& s = scan_settings;
    ScanParameters& p = scan_parameters;
    p.resolution_code = static_cast<uint8_t>(s.resolution_index);
    p.colour_code = static_cast<uint8_t>(3 - s.scan_type);
    p.level = s.manual_mode == 0 ? level_neutral : level_from_brightness(adjustments.brightness);
    p.paper_code = static_cast<uint8_t>(s.paper_code);
    if (is_preset(s.paper_index)) {
        p.left = 0;
        p.top = 0;
        p.width = preset_sizes[s.paper_index].width;
        p.length = preset_sizes[s.paper_index].length;
    } else {
        // Hundredths of an inch to 1/600 inch.
        p.left = static_cast<uint16_t>(s.area_left * 6);
        p.top = static_cast<uint16_t>(s.area_top * 6);
        p.width = static_cast<uint16_t>(s.area_width * 6);
        p.length = static_cast<uint16_t>(s.area_length * 6);
    }
    p.reserved = 0;
}

int scanner_query_geometry(ScanGeometry* reply, const ScanParameters& block) {
    if (!reply) return 0;
    uint8_t parameters[scan_parameters_size];
    encode_scan_parameters(block, parameters);
    if (!scanner_set_parameters(parameters)) return 0;
    uint8_t geometry[scan_geometry_size];
    if (!scanner_get_geometry(geometry)) return 0;
    *reply = parse_scan_geometry(geometry);
    return 1;
}

int scanner_start_scan(ScanGeometry* reply, const ScanParameters& block) {
    if (!scanner_query_geometry(reply, block)) return 0;
    uint32_t byte_count = delivered_line_bytes(block.colour_code, reply->line_pixels) * reply->line_count;
    return scanner_announce_size(byte_count) ? 1 : 0;
}

int prepare_scan_job() {
    scan_job.job_prepared = false;
    SetCursor(module_values.wait_cursor);

    if (!is_preset(scan_settings.paper_index) && custom_area_too_small())
        return fail_with_arrow(114);  // "Scan Area Too Small"

    if (scanner_open() != 0) return fail_with_arrow(104);  // "Scanner Not Ready"

    uint8_t status = 0;
    if (!scanner_get_status(&status)) return fail_with(104);
    if (UINT message = status_message_id(status)) {
        scanner_close();
        return fail_with(message);
    }

    uint8_t ext_status[ext_status_size] = {};
    if (!scanner_get_ext_status(ext_status)) return fail_with(206);  // "Machine Error"
    if (ext_status_flags(ext_status) & EXT_JAM) return fail_with(117);  // "Document JAM on machine", left open

    fill_scan_parameters();
    ScanGeometry geometry;
    if (!scanner_query_geometry(&geometry, scan_parameters) ||
        !geometry_fits(geometry, scan_parameters.colour_code, scan_family(scan_settings.scan_mode)))
        return fail_with_arrow(206);
    take_geometry(geometry);

    if (check_disk_space() != 0) return 0;  // its message has been shown

    scan_job.job_prepared = true;
    scan_job.scan_job_state = 1;
    scan_job.scan_job_started_at = GetTickCount();
    return 1;
}

int start_prepared_scan() {
    // The module's block is the job's again, whatever was filled in since.
    scan_parameters = scan_job.job_parameters;
    ScanGeometry started;
    if (!scanner_query_geometry(&started, scan_parameters)) return 0;
    if (!same_geometry(started, scan_job.job_geometry)) return -1;
    uint32_t byte_count = delivered_line_bytes(scan_parameters.colour_code, started.line_pixels) * started.line_count;
    return scanner_announce_size(byte_count) ? 1 : 0;
}

bool expire_stale_scan_job(uint32_t now_ms) {
    if (scan_job.scan_job_state != 1 || now_ms - scan_job.scan_job_started_at < scan_job_timeout_ms) return false;
    scan_job.scan_job_state = 0;
    return true;
}

int32_t evaluate_no_image() {
    no_image = scan_settings.optical_resolution == 0 ? 1 : 0;
    if (!scan_job.job_prepared && !prepare_scan_job()) no_image = 1;
    return no_image;
}
