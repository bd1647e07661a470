// The whole-image acquisition: a started scan becomes the finished image file, rotated,
// interleaved, sharpened, toned, hue-adjusted, inverted (one bit), cropped and resampled
// to the resolution a host asked for, top row first.
#pragma once

#include <cstdint>

// Checks the scanner, the disk and the feeder, creates the image file, starts the scan
// and acquires the image, all as the job was prepared. TWRC_SUCCESS: the image file is
// open for reading (image_file_ready); TWRC_FAILURE: nothing to transfer (a message was
// shown, except when the image file could not be made; a job whose sizes no longer agree,
// or a scanner that answers another geometry than the prepared one, also set
// TWCC_BUMMER; a scanner that stopped the data with its status, TWCC_OPERATIONERROR);
// TWRC_CANCEL: cancelled or failed while processing. Nothing is left in
// the temporary folder unless the result is TWRC_SUCCESS.
uint16_t scan_to_image_file();

// Acquires the started scan (prescan 0 or 1) and writes its rows to the image file's
// writer from data_offset on. 1 all rows written; 2 stopped after the progress began
// (cancel, no data, a read or write failure); 0 the work buffer could not be had (message
// 203 shown). A prescan's job is taken as a colour one, and no job stays prepared.
int acquire_image(int prescan, uint32_t data_offset);
