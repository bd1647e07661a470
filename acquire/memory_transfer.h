// DAT_IMAGEMEMXFER: the image in strips, one per call, into buffers that the host or the
// source provides. The first call of an image scans it; each call then finishes as many
// raw lines as the buffer holds rows.
#pragma once

// Frees the source-owned buffer of the last memory transfer, and whatever an image left
// unfinished still holds (its work buffers, the turned image, the raw work file and the
// progress dialog). MSG_CLOSEDS calls it.
void release_memory_transfer();
