// twscan's file transfer: the source writes the image's file itself, named and formatted
// through DAT_SETUPFILEXFER, when DAT_IMAGEFILEXFER is called.
#pragma once

#include <string>

#include "host/twscan/source_session.h"

// The word of --format for a file format (TWFF_BMP, TWFF_TIFF), and back; false for a
// format twscan does not ask for.
const char* file_format_word(int format);
bool parse_file_format(const std::string& word, int* format);

// How one file transfer ended.
struct FileTransferEnd {
    TW_UINT16 result = TWRC_FAILURE;  // TWRC_XFERDONE, TWRC_CANCEL or TWRC_FAILURE
    std::string refused_call;         // the call the source refused, when it did
    std::string fault;                // what twscan could not do itself
};

// Names the file `path` (a full Windows path) and its format, then has the source write
// it. The image's transfer is not ended here.
FileTransferEnd receive_file_image(SourceManager& dsm, DataSource& source, const std::string& path, int format);
