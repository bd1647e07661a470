// The transfer setup: buffer sizes for the memory transfer (DAT_SETUPMEMXFER) and the
// file name and format for the file transfer (DAT_SETUPFILEXFER), which the file
// transfer reads.
#pragma once

#include "twain/twain_types.h"

struct FileTransferSetup {
    TW_STR255 xfer_file_name = {};  // always terminated
    TW_UINT16 xfer_file_format = TWFF_TIFF;  // TWFF_TIFF, TWFF_BMP or whatever the host last set
    bool host_named = false;  // a MSG_SET or MSG_RESET has given the name and the format
};

extern FileTransferSetup file_transfer_setup;

// The name a file transfer writes when the host has set none.
constexpr char default_xfer_file_name[] = "TWAIN.TMP";
