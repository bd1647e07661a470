#include "acquire/image_file.h"

ImageFile image_file;

bool create_image_file() {
    char folder[128] = {};
    DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder) return false;
    if (GetTempFileNameA(folder, "MAV", 0, image_file.name) == 0) return false;
    CharUpperA(image_file.name);
    // The file GetTempFileNameA made is new and empty: opened as it is, not emptied again,
    // it is not written to the disk when it is closed and costs little to delete.
    image_file.writer = CreateFileA(image_file.name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (image_file.writer != INVALID_HANDLE_VALUE) return true;
    // GetTempFileNameA made the file; leave nothing behind.
    DeleteFileA(image_file.name);
    image_file.name[0] = '\0';
    return false;
}

void close_image_file_writer() {
    if (image_file.writer != INVALID_HANDLE_VALUE) CloseHandle(image_file.writer);
    image_file.writer = INVALID_HANDLE_VALUE;
}

bool open_image_file_reader() {
    image_file.reader = CreateFileA(image_file.name, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_ARCHIVE, nullptr);
    image_file.image_file_ready = image_file.reader != INVALID_HANDLE_VALUE;
    return image_file.image_file_ready;
}

void discard_image_file() {
    close_image_file_writer();
    if (image_file.reader != INVALID_HANDLE_VALUE) CloseHandle(image_file.reader);
    image_file.reader = INVALID_HANDLE_VALUE;
    image_file.image_file_ready = false;
    if (image_file.name[0]) DeleteFileA(image_file.name);
    image_file.name[0] = '\0';
}
