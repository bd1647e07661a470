// twscan's memory transfer: one image received strip by strip through DAT_IMAGEMEMXFER in
// the buffers the chosen ownership gives, and assembled into a packed DIB like the one a
// native transfer hands over, so that the same BMP writer saves either.
#pragma once

#include <windows.h>

#include <string>

#include "host/twscan/source_session.h"

// Who owns the strip buffers and how they are passed.
enum class BufferOwner { app_pointer, app_handle, source_pointer, source_handle };

// The word of --buffers for an ownership, and back; false for an unknown word.
const char* buffer_owner_word(BufferOwner owner);
bool parse_buffer_owner(const std::string& word, BufferOwner* owner);

// How one memory transfer ended.
struct MemoryTransferEnd {
    TW_UINT16 result = TWRC_FAILURE;  // TWRC_XFERDONE, TWRC_CANCEL or TWRC_FAILURE
    std::string refused_call;         // the call the source refused, when it did
    std::string fault;                // a strip twscan could not use, when the source sent one
    int strips = 0;
    unsigned buffer_bytes = 0;        // the Length asked for
};

// Reads DAT_SETUPMEMXFER, then calls DAT_IMAGEMEMXFER MSG_GET until the image is done.
// On TWRC_XFERDONE *dib is a new global block the caller frees; otherwise it is null and
// the image is discarded. The image's transfer is not ended here.
MemoryTransferEnd receive_memory_image(SourceManager& dsm, DataSource& source, const TW_IMAGEINFO& info,
                                       BufferOwner owner, HGLOBAL* dib);
