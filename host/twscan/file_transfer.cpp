/*
 * Has the source write an image file itself: receive_file_image first hands over the name and
 * format, then asks for the transfer, and reports which step failed.
 */
#include "host/twscan/file_transfer.h"

#include <cstring>

const char* file_format_word(int format) {
    return format == TWFF_BMP ? "bmp" : format == TWFF_TIFF ? "tiff" : "an unknown format";
}

bool parse_file_format(const std::string& word, int* format) {
    if (word == "bmp") {
        *format = TWFF_BMP;
    } else if (word == "tiff" || word == "tif") {
        *format = TWFF_TIFF;
    } else {
        return false;
    }
    return true;
}

FileTransferEnd receive_file_image(SourceManager& dsm, DataSource& source, const std::string& path, int format) {
    FileTransferEnd end;
    TW_SETUPFILEXFER setup{};
    // The fixed field must also hold the terminator, so a path of exactly its size is already too
    // long. This returns before the source is called.
    if (path.size() >= sizeof setup.FileName) {
        end.fault = "the file name " + path + " is longer than the " + std::to_string(sizeof setup.FileName - 1) +
                    " characters TWAIN carries";
        return end;
    }
    std::memcpy(setup.FileName, path.c_str(), path.size() + 1);
    setup.Format = static_cast<TW_UINT16>(format);
    // The name is not read back: the source's MSG_GET would reset it to its default.
    TW_UINT16 result = call_source(dsm, source, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
    if (result != TWRC_SUCCESS) {
        end.result = result;
        end.refused_call = "DAT_SETUPFILEXFER MSG_SET";
        return end;
    }
    end.result = call_source(dsm, source, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    // A cancelled transfer is an ending, not a refusal, so it names no refused call; the caller
    // tells it apart by the result.
    if (end.result != TWRC_XFERDONE && end.result != TWRC_CANCEL) end.refused_call = "DAT_IMAGEFILEXFER MSG_GET";
    return end;
}
