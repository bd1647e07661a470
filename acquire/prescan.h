// The prescan: a whole-bed colour scan at the scanner's prescan resolution, written to a
// work file and copied over the preview image file only when it succeeded, so that a
// failed prescan leaves the previous preview in place.
#pragma once

#include <cstdint>

#include "imaging/preview_file.h"

// In the temporary folder, made afresh by every prescan; it stays there afterwards.
constexpr char prescan_work_file_name[] = "~MAVU.TMP";

// The mode byte of the preview image file, or 2 (preview_state_none) when there is no
// usable preview; set by load_preview_state and the other readers of the file.
extern int preview_state;

// Scans the bed with the prescan's own settings and parameter block, restoring every
// setting it overrides on every way out. 1 when the preview image file was replaced,
// 0 otherwise (a message has been shown).
int run_prescan();

// Reads the preview image file's header from the temporary folder and sets
// preview_state by it; the line width and count are for the main form's scan job.
PreviewFacts load_preview_state();

// The automatic tone tables of Auto mode from the preview image file in the temporary
// folder, into the current family's set; sets preview_state from the file's mode byte
// (2 without a file) and the hue/saturation settings to their Auto values.
void auto_tone_tables();
