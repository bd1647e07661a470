// twscan's scan: the host's whole road through the Source Manager. Open the source,
// negotiate the transfer mechanism, pixel type, resolution and frame, enable it without its
// user interface (or with it, --ui), pump messages until it announces an image, read the
// image information, take the native transfer and save the DIB as a BMP (or assemble the
// memory transfer's strips into one and save that, or have the source write the file
// itself), end the transfer and go on while the source reports pending images (feeder
// pages), then disable and close. With its user interface the source is enabled until the
// user closes it: every Scan there announces images again.
#pragma once

#include <string>
#include <vector>

#include "host/twscan/button_presser.h"
#include "host/twscan/capabilities.h"
#include "host/twscan/memory_transfer.h"

// The scan's own options in the usage text's words, and its exit statuses.
extern const char scan_usage[];

struct Frame {
    double left = 0, top = 0, right = 0, bottom = 0;
};

struct ScanRequest {
    ScanOptions negotiation;  // pixel type, resolution and units; defaults filled by the parse
    bool frame_given = false;
    Frame frame;              // in the unit of negotiation.units
    int feeder_pages = -1;    // pages for the simulated scanner's feeder; -1 leaves it alone
    std::string output = "scan-%d.bmp";
    bool output_given = false;
    BufferOwner buffers = BufferOwner::app_pointer;  // the memory transfer's strip buffers
    int file_format = TWFF_BMP;                      // the file transfer's format
    bool user_interface = false;                     // --ui: the source's own windows, the user scans
    std::vector<PressedButton> presses;              // --press: buttons pressed for a script
};

// Exit statuses of the scan.
constexpr int scan_done = 0;
constexpr int scan_failed = 1;
constexpr int scan_bad_arguments = 2;
constexpr int scan_cancelled = 3;

// Parses the scan's options and the negotiation's, filling the scan's defaults: colour,
// 300 dpi, inches, native transfer (memory: the application's buffers by pointer; file:
// BMP), the Letter frame 0, 0, 8.5, 11 in (converted to the unit asked for). False with a message for anything else.
bool parse_scan_request(int argc, char** argv, ScanRequest& request, std::string& error);

// The file name of page `page` (1, 2, ...): the first "%d" (or "%0Nd") of the pattern
// becomes the number; without one, pages after the first get "-N" before the extension.
std::string page_file_name(const std::string& pattern, int page);

// Scans as the arguments ask: the process's exit status above.
int scan_command(int argc, char** argv);
