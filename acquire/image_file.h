// The image file: the finished rows of one scan in the temporary folder, written by the
// whole-image acquisition and read back by the native and file transfers.
#pragma once

#include <windows.h>

struct ImageFile {
    char name[MAX_PATH] = {};
    HANDLE writer = INVALID_HANDLE_VALUE;
    HANDLE reader = INVALID_HANDLE_VALUE;
    bool image_file_ready = false;  // the reader is open for a transfer
};

extern ImageFile image_file;

// Makes a new unique name ("MAV" in the temporary folder, upper case) and creates the
// file for writing. False when it cannot be made.
bool create_image_file();

// Closes the write handle.
void close_image_file_writer();

// Opens the written file again for reading; sets image_file_ready.
bool open_image_file_reader();

// Closes both handles and deletes the file, if there is one.
void discard_image_file();
