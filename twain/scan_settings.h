// The scan settings record: what the next scan will be. The user part is saved in the
// settings file; the scanner facts come from the probe at open; the negotiated values
// are what the host set through capabilities and the transfer setup.
#pragma once

#include <cstdint>

struct ScanSettings {
    // User settings.
    int32_t paper_index = 5;  // 0 A4, 1 B5, 2 A5, 3 FLS, 4 Legal, 5 Letter, 6 Half Letter, 7 16K, 8 Custom
    int32_t scan_mode = 0;    // 0 colour, 1 gray, 2 photo, 5 black and white
    uint16_t resolution = 300;
    int32_t manual_mode = 0;  // 0 Auto, 1 Manual
    int32_t rotation = 0;     // 0 none, 1 right 90, 2 left 90
    int32_t sharpness = 0;    // -2..3
    int32_t unit = 0;         // 0 in, 1 cm, 2 pixel
    int32_t area_left = 0;    // scan area in 1/100 in from the bed's top-left corner
    int32_t area_top = 0;
    int32_t area_right = 850;
    int32_t area_bottom = 1100;
    int32_t area_width = 850;
    int32_t area_length = 1100;
    int32_t model = 0;

    // Derived from the user settings.
    int32_t paper_code = 12;
    int32_t scan_type = 0;  // 0 True Color, 1 Gray, 2 Photo, 3 B/W
    int32_t resolution_index = 1;
    uint16_t x_resolution = 300;
    uint16_t y_resolution = 300;
    uint8_t adf_scan = 0;
    double image_size_kb = 0;

    // Scanner facts.
    uint16_t bed_width = 850;
    uint16_t bed_length = 1400;
    uint16_t optical_resolution = 0;
    uint16_t optical_resolution_y = 0;

    // Negotiated values.
    int16_t allowed_pixel_types[9] = {0, 1, 2, -1, -1, -1, -1, -1, -1};
    int16_t cap_brightness = 0;
    int16_t cap_contrast = 0;
    int16_t xfer_count = -1;
    uint16_t xfer_mech = 0;    // 0 native, 1 file, 2 memory
    uint16_t file_format = 2;  // 2 TWFF_BMP, 0 TWFF_TIFF
    uint16_t pixel_flavor = 0;
    uint16_t supported_size = 0;
    int16_t frame_width = 0;
    int16_t frame_length = 0;
    uint16_t layout_unit = 0;  // 0 inches, 1 centimetres, 5 pixels
    bool indicators = true;    // progress windows during a transfer without the user interface
    uint16_t tone_capability = 0;  // ICAP_BRIGHTNESS or ICAP_CONTRAST, whichever last wrote the tone tables
};

extern ScanSettings scan_settings;

// The scanner's code for each Original Size position 0..7; Custom (8) is 255.
int32_t paper_code_for(int32_t paper_index);

// The Resolution list position of a resolution: 150 -> 0, 300 -> 1, anything else -> 2.
int32_t resolution_index_for(uint16_t resolution);

// The scan family: 0 colour, 1 gray, 2 one-bit.
inline int32_t scan_family(int32_t scan_mode) { return scan_mode % 3; }

// The Scan Type list position of a scan mode (5, black and white, is position 3).
inline int32_t scan_type_for(int32_t scan_mode) { return scan_mode == 5 ? 3 : scan_mode; }
