#include "acquire/scan_job.h"

#include "twain/scan_settings.h"

ScanJob scan_job;

uint32_t raw_line_bytes() {
    uint32_t plane = scan_job.job_line_bytes;
    return scan_family(scan_settings.scan_mode) == 0 ? plane * 3 : plane;
}
