// The settings file "ZJXXXX.ini" (the user part of the scan settings) and the adjustment
// file "QM4471.MAP" (the tone tables and the adjustment settings), both in the user's
// temporary folder. Read when the source opens, written when the user scans.
#pragma once

#include <windows.h>

#include <cstdint>

// Reads both files into the scan settings and the adjustment settings, with the wait
// cursor shown. A missing key, or a value outside the field's range, gives the key's
// default; a settings file without "Mode" also deletes the adjustment file first, so that
// adjustments never outlive their settings.
void load_settings();

// Writes both files from the records, with the wait cursor shown. Write errors are not
// reported.
void save_settings();

// The paper code that a user language gives when the settings file names no Original Size:
// 2 (A4) for Arabic, Chinese, Japanese, Korean and Thai, else 12 (Letter).
int32_t language_paper_code(LANGID language);
