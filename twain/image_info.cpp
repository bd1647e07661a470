// DAT_IMAGEINFO: the image the next transfer delivers, from the prepared scan job.
#include "acquire/scan_job.h"
#include "twain/handlers.h"
#include "twain/scan_settings.h"

namespace {

// What a host is told when there is no scanner or no job: a small gray image.
void put_default_image() {
    ScanJob& job = scan_job;
    job.job_bits_per_pixel = 8;
    job.job_x_resolution = 300;
    job.job_y_resolution = 300;
    job.job_pixel_format = pixel_format_gray;
    job.job_image_width = 100;
    job.job_image_length = 100;
    job.job_request_x = 0;
    job.job_request_y = 0;
}

TW_FIX32 whole(uint32_t value) { return TW_FIX32{static_cast<TW_INT16>(value), 0}; }

void describe_job(TW_IMAGEINFO* info) {
    const ScanJob& job = scan_job;
    // What the transfer delivers: turned as the job was prepared, at the resolution the
    // host asked for.
    const DeliveredImage image = delivered_image();
    info->XResolution = whole(image.x_resolution);
    info->YResolution = whole(image.y_resolution);
    info->ImageWidth = static_cast<TW_INT32>(image.width);
    info->ImageLength = static_cast<TW_INT32>(image.length);
    info->BitsPerPixel = static_cast<TW_INT16>(job.job_bits_per_pixel);
    info->Planar = 0;
    info->Compression = 0;  // TWCP_NONE
    for (TW_INT16& bits : info->BitsPerSample) bits = 0;
    switch (job.job_pixel_format) {
    case pixel_format_one_bit:
        info->SamplesPerPixel = 1;
        info->BitsPerSample[0] = 1;
        info->PixelType = TWPT_BW;
        break;
    case pixel_format_gray:
        info->SamplesPerPixel = 1;
        info->BitsPerSample[0] = 8;
        info->PixelType = TWPT_GRAY;
        break;
    case pixel_format_rgb:
        info->SamplesPerPixel = 3;
        info->BitsPerSample[0] = info->BitsPerSample[1] = info->BitsPerSample[2] = 8;
        info->PixelType = TWPT_RGB;
        break;
    default:
        info->SamplesPerPixel = 0;
        break;
    }
}

}  // namespace

TW_UINT16 image_info_handler(const CallRecord& call) {
    if (source.ds_state != 6) return refuse(182, TWCC_SEQERROR);
    if (call.msg != MSG_GET) return refuse(182, TWCC_BADPROTOCOL);
    if (evaluate_no_image()) put_default_image();
    describe_job(static_cast<TW_IMAGEINFO*>(call.data));
    return TWRC_SUCCESS;
}
