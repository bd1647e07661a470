// DAT_IMAGEMEMXFER: the image in strips, one per call, into buffers that the host or the
// source provides. The first call of an image scans it; each call then finishes as many
// raw lines as the buffer holds rows, or as many as those rows take when the image is
// resampled to the resolution a host asked for.
#pragma once

#include <cstdint>

// Frees the source-owned buffer of the last memory transfer, and whatever an image left
// unfinished still holds (its work buffers, the turned image, the raw work file and the
// progress dialog). MSG_CLOSEDS calls it.
void release_memory_transfer();

// Ends an image under way, as its last strip would: everything it holds is freed and its
// job is over, so the next call begins a new image. DAT_PENDINGXFERS MSG_ENDXFER and
// MSG_RESET call it; without an image under way it does nothing.
void end_memory_image();

// The bytes of a row the host will receive from the prepared job, before padding: those
// of the turned image when the job is to be turned.
uint32_t memory_row_bytes();
