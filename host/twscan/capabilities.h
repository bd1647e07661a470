// twscan's capability negotiation: the scan options applied through MSG_SET and the
// readable listing of every capability the source supports (--caps).
#pragma once

#include <string>

#include "host/twscan/source_session.h"

// What the command line asks to negotiate; a negative or zero field is not set.
struct ScanOptions {
    std::string source_name = default_source_name;
    int pixel_type = -1;  // TWPT_BW, TWPT_GRAY or TWPT_RGB
    int dpi = 0;          // both resolutions
    int units = -1;       // TWUN_INCHES, TWUN_CENTIMETERS or TWUN_PIXELS
    int xfer_mech = -1;   // TWSX_NATIVE, TWSX_FILE or TWSX_MEMORY (the scan asks for native)
    bool list_capabilities = false;
};

// The options of the negotiation, in their usage text's words.
extern const char negotiation_usage[];

// True when the arguments ask for --caps.
bool is_negotiation_command(int argc, char** argv);

// Parses the negotiation options; false with a message for anything else.
bool parse_scan_options(int argc, char** argv, ScanOptions& options, std::string& error);

// Sets the transfer mechanism, units, pixel type and resolution the options ask for,
// printing each; false with a message when the source refuses one.
bool apply_scan_options(SourceManager& dsm, DataSource& source, const ScanOptions& options, std::string& error);

// Prints every capability the source lists in CAP_SUPPORTEDCAPS with the container and the
// values of its MSG_GET, MSG_GETCURRENT and MSG_GETDEFAULT answers; false when the source
// does not list them.
bool print_capabilities(SourceManager& dsm, DataSource& source, std::string& error);

// Opens the source, applies the options, lists the capabilities (--caps) and closes:
// the process's exit status (0 done, 1 failed, 2 bad arguments).
int negotiation_command(int argc, char** argv);
