/*
 * Holds the one settings record and maps an Original Size position or a resolution to its code or
 * index.
 */
#include "twain/scan_settings.h"

ScanSettings scan_settings;

int32_t paper_code_for(int32_t paper_index) {
    static const int32_t codes[] = {2, 3, 4, 5, 11, 12, 13, 17};
    if (paper_index < 0 || paper_index > 7) return 255;
    return codes[paper_index];
}

int32_t resolution_index_for(uint16_t resolution) {
    if (resolution == 150) return 0;
    if (resolution == 300) return 1;
    return 2;
}
