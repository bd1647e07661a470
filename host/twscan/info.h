// twscan --info: the image information and layout that the source reports for the
// settings negotiated so far.
#pragma once

#include <string>

#include "host/twscan/source_session.h"

// True when the arguments ask for --info.
bool is_info_command(int argc, char** argv);

// Enables the open source without its user interface (the image is then ready, state 6),
// prints DAT_IMAGEINFO and DAT_IMAGELAYOUT (current and default frame) and disables it
// again. False with a message when the source refuses one of them; the layout is printed
// even when the source cannot be enabled.
bool print_image_info(SourceManager& dsm, DataSource& source, std::string& error);

// Opens the source, applies the negotiation options given beside --info, prints the image
// information and layout and closes: the process's exit status (0 done, 1 failed, 2 bad
// arguments).
int info_command(int argc, char** argv);
