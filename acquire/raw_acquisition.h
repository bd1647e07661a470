// The buffered acquisition: every delivered line of a started scan is read on the
// calling thread into a ring of eight buffers, while a worker thread copies the filled
// buffers into the raw work file, mapped whole in the temporary folder. The readers
// (the whole-image acquisition and the memory transfer) then take the raw lines back
// from that file in order and delete it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

// The raw work file in the temporary folder: job_line_count lines of raw_line_bytes()
// each, in the order the scanner sent them, no header and no padding.
constexpr char raw_file_name[] = "XXKRBXX0.tmp";

// The ring: eight buffers of 128 KB, each holding as many whole lines as fit.
constexpr int ring_slots = 8;
constexpr uint32_t ring_buffer_bytes = 0x20000;

// Shared by the reading and the writing thread: 0 running; 1 the reader asks the
// worker to stop, or the worker could not prepare the file; 2 the worker has finished.
extern std::atomic<int32_t> abort_state;

// Reads all lines of the started scan job into the raw work file, with the progress
// dialog ("Scanning ", "Prescanning " or "ADF Scanning" and the mode name; prescan 0 or
// 1). 1 when every line reached the file: it is open with its file pointer at 0. 0 on a
// failed read, a cancel or a file that could not be made: the file is then deleted,
// and no buffer, event, mapping or thread is left behind on either result.
int acquire_raw_image(int prescan);

// One sequential read from the raw work file; nonzero when the read call succeeded
// (the number of bytes read is not compared). 0 when no raw work file is open.
int read_raw_file(void* buffer, DWORD byte_count);

// Closes the raw work file and deletes it, when it is open.
void delete_raw_file();
