// A host's resolution that the scanner does not make: the scan runs at the next one it
// makes and every mechanism delivers the image resampled to the request, described so by
// DAT_IMAGEINFO, DAT_IMAGELAYOUT in pixels, DAT_SETUPMEMXFER, the DIB and file headers
// and every memory strip. The pixels are compared with a plain area-averaging reference
// applied here to the chart as the simulator scans it at the scanned resolution.
#include <windows.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acquire/scan_job.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/expected_image.h"
#include "tests/wine/bench/host_transfer.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/scanner_session.h"
#include "tests/wine/bench/source_objects.h"
#include "twain/enum_templates.h"
#include "twain/scan_settings.h"

namespace {

// These numbers go into the settings file as Mode= and select the threshold in resampled; Photo
// and black-and-white are the two one-bit modes, and they differ there in how a grey mean becomes
// a bit.
constexpr int mode_colour = 0, mode_gray = 1, mode_photo = 2, mode_black_white = 5;
// At 150 dpi this area comes to 151.5 by 115.5 pixels, so the sizes depend on rounding and a
// mistake in either direction shows up as a wrong width or length.
constexpr int area_left = 30, area_top = 40, area_width = 101, area_length = 77;  // hundredths of an inch

// The lowest scanned resolution that is not below the request: 149 gives 150, 200 and 250 give
// 300, 450 gives 600. The reference therefore shrinks the scan for the resolutions used here and
// does not enlarge it.
int scanned_dpi(int requested) { return requested <= 150 ? 150 : requested <= 300 ? 300 : 600; }

// The whole-image rule, written out: output pixel (k, j) is the mean of the input pixels
// it overlaps, weighted by the overlap's area with input pixels `to` units and output
// pixels `from` units long, rounded half up; one-bit images go through 0 / 255 and back
// with the mode's threshold at the output pixel.
ExpectedImage resampled(const ExpectedImage& in, int scan_mode, int from, int to) {
    // Rank of each position in a repeating 4 by 4 tile. It is indexed by the output row and
    // column, so the dither pattern belongs to the delivered image and not to the scan.
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // Reads one channel as a value from 0 to 255. One-bit rows hold the leftmost pixel in the top
    // bit, so x = 10 is bit 5 of byte 1, and a set bit counts as 255, which lets all the depths
    // share the averaging below.
    auto sample = [&](uint32_t x, uint32_t y, uint32_t c) -> uint32_t {
        const uint8_t* row = in.row(y);
        if (in.bits == 1) return (row[x / 8] >> (7 - x % 8) & 1) ? 255 : 0;
        return row[x * (in.bits / 8) + c];
    };
    auto size_at = [&](uint32_t pixels) {
        // The size is pixels * to / from rounded half up in integers: 3 pixels from 300 to 250 dpi
        // are 2.5, and (1500 + 300) / 600 gives 3. The lower bound of one keeps a very small input
        // from producing an empty image.
        return std::max<uint32_t>(1, (2 * pixels * to + from) / (2 * from));
    };
    ExpectedImage out;
    out.width = size_at(in.width);
    out.length = size_at(in.length);
    out.bits = in.bits;
    const uint32_t channels = in.bits == 24 ? 3 : 1;
    // Rows of the reference are packed to whole bytes without four-byte padding. The checks on
    // DIBs and memory strips therefore work out their own stride from the width and depth.
    out.row_bytes = in.bits == 1 ? (out.width + 7) / 8 : channels * out.width;
    out.rows.assign(static_cast<size_t>(out.row_bytes) * out.length, 0);
    // Length shared by two half-open spans. Spans that merely touch give zero, and so do spans
    // that lie apart, where the difference would be negative.
    auto overlap = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
        return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
    };
    for (uint32_t j = 0; j < out.length; ++j) {
        for (uint32_t k = 0; k < out.width; ++k) {
            for (uint32_t c = 0; c < channels; ++c) {
                int64_t sum = 0, total = 0;
                // The first input row that reaches into output row j. From 300 to 200 dpi, output
                // row 1 covers units 300 to 600 and input rows are 200 long, so the loop starts at
                // 1 * 300 / 200 = 1, then takes row 2 and stops at row 3: weights 100 and 200.
                for (uint32_t y = j * from / to; y < in.length; ++y) {
                    const int64_t wy = overlap(int64_t{y} * to, int64_t{y + 1} * to, int64_t{j} * from,
                                               int64_t{j + 1} * from);
                    // The overlapping rows are consecutive and the first one overlaps, so the
                    // first zero weight ends the search.
                    if (wy == 0) break;
                    for (uint32_t x = k * from / to; x < in.width; ++x) {
                        const int64_t wx = overlap(int64_t{x} * to, int64_t{x + 1} * to, int64_t{k} * from,
                                                   int64_t{k + 1} * from);
                        if (wx == 0) break;
                        sum += sample(x, y, c) * wx * wy;
                        // Weights are summed over the input that exists, not taken as from * from.
                        // An output size that was rounded up lets the last pixel hang over the
                        // edge, and dividing by the real total keeps that pixel from darkening.
                        // Rounding half up leaves at least half of it over the input, so the total
                        // is not zero.
                        total += wx * wy;
                    }
                }
                // Adds half the divisor before dividing, which rounds a half up: a black and a
                // white pixel of equal weight give sum 255 and total 2, and (510 + 2) / 4 is 128.
                const int64_t mean = (2 * sum + total) / (2 * total);
                uint8_t* row = out.rows.data() + static_cast<size_t>(j) * out.row_bytes;
                if (in.bits != 1) {
                    row[k * channels + c] = static_cast<uint8_t>(mean);
                } else {
                    // Photo thresholds run from 8 for rank 0 to 248 for rank 15, so a mean of 0
                    // stays black and 255 stays white at every position. The other one-bit mode
                    // uses 128, which an exact half-and-half mix reaches after rounding.
                    const int threshold = scan_mode == mode_photo ? 16 * bayer[j % 4][k % 4] + 8 : 128;
                    // The rows were filled with zeros, so setting the white bits is enough and
                    // black pixels need no write.
                    if (mean >= threshold) row[k / 8] = static_cast<uint8_t>(row[k / 8] | (0x80 >> (k % 8)));
                }
            }
        }
    }
    return out;
}

// The reference for one request: scan at the resolution the scanner makes, turn, then resample.
// The turn has to come first, because size rounding, edge pixels and the Photo tile all depend on
// which corner is the origin.
ExpectedImage expected_at(int scan_mode, int requested, int rotation = 0) {
    ExpectedImage scan = expected_scan(scan_mode, scanned_dpi(requested), area_left, area_top, area_width, area_length);
    if (rotation != 0) scan = turned(scan, rotation);
    return resampled(scan, scan_mode, scanned_dpi(requested), requested);
}

// The settings file the source loads at open: the custom area and the mode (Photo has no
// pixel type of its own), scanned at 300 dpi unless the host asks otherwise.
void write_settings(int scan_mode, int resolution = 300) {
    // Binary mode keeps the written line ends as they are, where text mode would add a second
    // carriage return. The stream closes when the function returns, so the file is complete before
    // a test opens the source.
    std::ofstream out(test_temp_folder() + "\\ZJXXXX.ini", std::ios::binary);
    out << "[Generic R7KZ-1/2 Scanner]\r\n"
        << "Original Size=8\r\nMode=" << scan_mode << "\r\nResolution=" << resolution << "\r\nLeft=" << area_left
        << "\r\nTop=" << area_top << "\r\nRight=" << area_left + area_width << "\r\nBottom=" << area_top + area_length
        << "\r\nWidth=" << area_width << "\r\nLength=" << area_length << "\r\n";
}

// Sets both axes even when the first call fails, and returns the first result that is not success,
// X before Y.
TW_UINT16 set_resolution(const Call& call, int dpi) {
    // Whole occupies the low 16 bits of the item and Frac the high 16, so the plain number 200
    // already reads as 200.0; the cast keeps the upper half clear.
    const TW_UINT32 item = static_cast<TW_UINT16>(dpi);  // TW_FIX32 Whole, Frac 0
    TW_UINT16 x = set_one(call, ICAP_XRESOLUTION, TWTY_FIX32, item);
    TW_UINT16 y = set_one(call, ICAP_YRESOLUTION, TWTY_FIX32, item);
    return x == TWRC_SUCCESS ? y : x;
}

// Truncated, not rounded: 450 dpi is 17716.5 pixels per metre and is expected as 17716.
int pels_per_metre(int dpi) { return dpi * 10000 / 254; }

// Checks the header shared by the native DIB and the BMP file. The positive biHeight that is
// expected marks a bottom-up image, and biSizeImage counts rows padded to four bytes: 202 colour
// pixels take 606 bytes and are stored in 608.
void expect_header(const BITMAPINFOHEADER& header, const ExpectedImage& want, int dpi) {
    EXPECT_EQ(header.biWidth, static_cast<LONG>(want.width));
    EXPECT_EQ(header.biHeight, static_cast<LONG>(want.length));
    EXPECT_EQ(header.biXPelsPerMeter, pels_per_metre(dpi));
    EXPECT_EQ(header.biYPelsPerMeter, pels_per_metre(dpi));
    EXPECT_EQ(header.biSizeImage, (want.width * want.bits + 31) / 32 * 4 * want.length);
}

// Five ways over three TWAIN mechanisms. Memory is tried with two kinds of buffer and file
// transfer with two formats, and mechanism_of maps each way back to the value the host negotiates.
enum class Way { native, memory, memory_small_strips, bmp, tiff };

const char* name_of(Way way) {
    switch (way) {
    case Way::native: return "native";
    case Way::memory: return "memory";
    case Way::memory_small_strips: return "memory in strips of 3 rows";
    case Way::bmp: return "BMP file";
    default: return "TIFF file";
    }
}

Mechanism mechanism_of(Way way) {
    if (way == Way::native) return Mechanism::native;
    if (way == Way::bmp || way == Way::tiff) return Mechanism::file;
    return Mechanism::memory;
}

// Memory strips into the host's buffer of `rows` rows of the stride the source describes;
// each strip's description is checked against the delivered image's.
Delivered memory_in_strips(const Call& call, const ExpectedImage& want, uint32_t rows, TW_UINT16* result) {
    const uint32_t stride = (want.width * want.bits + 31) / 32 * 4;
    // The three spare bytes make the buffer no whole multiple of the stride, yet they can't hold
    // another row since a stride is at least four bytes. The source has to fill whole rows and
    // leave the rest unused.
    std::vector<uint8_t> buffer(static_cast<size_t>(stride) * rows + 3);
    Delivered image;
    image.width = want.width;
    image.bits = want.bits;
    image.row_bytes = stride;
    // The bound ends the loop even if the source goes on returning success and never reports the
    // last strip.
    for (int strip = 0; strip < 100000; ++strip) {
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
        *result = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
        // Any other return code ends the transfer with an empty image; the code itself stays in
        // *result for the caller to check.
        if (*result != TWRC_SUCCESS && *result != TWRC_XFERDONE) return Delivered{};
        EXPECT_EQ(xfer.Columns, want.width);
        EXPECT_EQ(xfer.BytesPerRow, stride);
        // A strip begins where the rows gathered so far end, so a gap, a repeat or a wrong order
        // shows here.
        EXPECT_EQ(xfer.YOffset, image.length);
        EXPECT_EQ(xfer.BytesWritten, xfer.Rows * stride);
        // Full strips until the last, which holds what is left.
        const uint32_t left = want.length - image.length;
        // With strips of 3 rows an image of 154 rows arrives as 51 full strips and one of a single
        // row.
        EXPECT_EQ(xfer.Rows, std::min(rows, left));
        // Stops before the copy: a count above the buffer's size would read past its end, and a
        // strip without rows would bring the loop no further.
        if (xfer.Rows == 0 || xfer.BytesWritten > buffer.size()) return Delivered{};
        image.rows.insert(image.rows.end(), buffer.begin(), buffer.begin() + xfer.BytesWritten);
        image.length += xfer.Rows;
        // Tested after the rows are appended, because the strip that comes with TWRC_XFERDONE
        // carries image data too.
        if (*result == TWRC_XFERDONE) break;
    }
    return image;
}

// Takes the DIB as a global memory handle, which the host owns after the transfer and has to free.
// The header is checked separately from the pixels, which from_dib reads.
Delivered native_image(const Call& call, const ExpectedImage& want, int dpi, TW_UINT16* result) {
    HGLOBAL dib = nullptr;
    *result = call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
    if (*result != TWRC_XFERDONE || !dib) return Delivered{};
    const auto* block = static_cast<const uint8_t*>(GlobalLock(dib));
    BITMAPINFOHEADER header;
    std::memcpy(&header, block, sizeof header);
    expect_header(header, want, dpi);
    // Must run while the block is locked, as the pointer from GlobalLock is good only until the
    // unlock.
    Delivered image = from_dib(block, GlobalSize(dib));
    GlobalUnlock(dib);
    GlobalFree(dib);
    return image;
}

Delivered bmp_image(const Call& call, const ExpectedImage& want, int dpi, TW_UINT16* result) {
    const std::string name = test_temp_folder() + "\\resampled.bmp";
    // A file left by an earlier run would otherwise be read as this transfer's result if the
    // source wrote nothing.
    DeleteFileA(name.c_str());
    TW_SETUPFILEXFER setup{};
    // The copy stops one byte short of the field, and setup was zeroed, so the name stays
    // terminated even at full length.
    std::strncpy(setup.FileName, name.c_str(), sizeof setup.FileName - 1);
    setup.Format = TWFF_BMP;
    // The name and format have to be agreed before the transfer, since the transfer call itself
    // carries no data.
    EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    *result = call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    std::ifstream in(name, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A missing file gives an empty vector, which the size check below catches.
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed first, because Windows can refuse to delete a file that is still open.
    in.close();
    DeleteFileA(name.c_str());
    // Both headers must fit before they are copied out of the buffer below.
    if (*result != TWRC_XFERDONE || file.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))
        return Delivered{};
    BITMAPFILEHEADER file_header;
    std::memcpy(&file_header, file.data(), sizeof file_header);
    EXPECT_EQ(file_header.bfSize, file.size());
    BITMAPINFOHEADER header;
    std::memcpy(&header, file.data() + sizeof file_header, sizeof header);
    expect_header(header, want, dpi);
    // After its file header a BMP holds the same block a native transfer delivers, so the same
    // reader serves for both.
    return from_dib(file.data() + sizeof file_header, file.size() - sizeof file_header);
}

Delivered tiff_image(const Call& call, const ExpectedImage& want, int dpi, TW_UINT16* result) {
    const std::string name = test_temp_folder() + "\\resampled.tif";
    DeleteFileA(name.c_str());
    TW_SETUPFILEXFER setup{};
    std::strncpy(setup.FileName, name.c_str(), sizeof setup.FileName - 1);
    setup.Format = TWFF_TIFF;
    EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    *result = call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    Delivered image;
    // Opened only after a completed transfer. On any other result, or if the file can't be opened,
    // the image stays empty.
    TIFF* tiff = *result == TWRC_XFERDONE ? TIFFOpen(name.c_str(), "r") : nullptr;
    if (tiff) {
        uint32_t width = 0, length = 0;
        // TIFFGetField writes through untyped pointers, so the variable types must match the tags:
        // 16 bits for these two, 32 for the sizes and float for the resolutions. A tag that is
        // absent leaves the zero, which then fails the comparison.
        uint16_t bits = 0, samples = 0;
        float x_resolution = 0, y_resolution = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length);
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x_resolution);
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y_resolution);
        EXPECT_EQ(width, want.width);
        EXPECT_EQ(length, want.length);
        // Exact equality is fine here, as whole numbers of this size are represented exactly in a
        // float.
        EXPECT_EQ(x_resolution, static_cast<float>(dpi));
        EXPECT_EQ(y_resolution, static_cast<float>(dpi));
        image.width = width;
        image.length = length;
        // Three samples of 8 bits become 24, the per-pixel depth the reference uses.
        image.bits = static_cast<uint32_t>(bits) * samples;
        image.row_bytes = static_cast<uint32_t>(TIFFScanlineSize(tiff));
        image.rows.resize(static_cast<size_t>(image.row_bytes) * length);
        // Rows are read in ascending order, as libtiff needs for compressed data. An unreadable
        // row is reported and the remaining ones are still tried.
        for (uint32_t j = 0; j < length; ++j)
            if (TIFFReadScanline(tiff, image.rows.data() + static_cast<size_t>(j) * image.row_bytes, j, 0) < 0)
                ADD_FAILURE() << "TIFF row " << j << " unreadable";
        TIFFClose(tiff);
    }
    DeleteFileA(name.c_str());
    return image;
}

// Every way returns the pixels and leaves the return code in *result. The resolution is passed on
// only where the delivery states one; memory strips do not.
Delivered take_image(const Call& call, Way way, const ExpectedImage& want, int dpi, TW_UINT16* result) {
    switch (way) {
    case Way::native: return native_image(call, want, dpi, result);
    case Way::memory: return transfer(call, Mechanism::memory, result);
    case Way::memory_small_strips: return memory_in_strips(call, want, 3, result);
    case Way::bmp: return bmp_image(call, want, dpi, result);
    default: return tiff_image(call, want, dpi, result);
    }
}

// What DAT_IMAGEINFO, DAT_IMAGELAYOUT in pixels and DAT_SETUPMEMXFER tell before the
// transfer.
void expect_described(const Call& call, const ExpectedImage& want, int dpi) {
    // The ASSERTs here leave this helper and not the test, so the caller still goes on to the
    // transfer after a failure.
    TW_IMAGEINFO info{};
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.XResolution.Whole, dpi);
    EXPECT_EQ(info.YResolution.Whole, dpi);
    EXPECT_EQ(info.ImageWidth, static_cast<TW_INT32>(want.width));
    EXPECT_EQ(info.ImageLength, static_cast<TW_INT32>(want.length));
    EXPECT_EQ(info.BitsPerPixel, static_cast<TW_INT16>(want.bits));
    TW_SETUPMEMXFER setup{};
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    // Two rows at the padded stride: a row of 606 bytes gives 609 / 4 * 8 = 1216, which is 2 *
    // 608.
    EXPECT_EQ(setup.MinBufSize, (want.row_bytes + 3) / 4 * 8);
}

// No dpi in the cases is 150, 300 or 600. At one of those the reference would come out equal to
// the scan and show nothing about resampling.
struct HostCase {
    int scan_mode;
    int dpi;
};

// Each mode at a resolution of each of the scanner's three.
const HostCase host_cases[] = {
    {mode_colour, 200}, {mode_gray, 100}, {mode_black_white, 250}, {mode_photo, 200}, {mode_gray, 450},
    {mode_colour, 149},
};

std::string name_of(const HostCase& c) {
    return "mode " + std::to_string(c.scan_mode) + " at " + std::to_string(c.dpi) + " dpi";
}

TEST(Resample, EveryMechanismDeliversTheRequestedResolution) {
    for (const HostCase& c : host_cases) {
        // Worked out once per case, because the expected image doesn't depend on the way it is
        // delivered.
        const ExpectedImage want = expected_at(c.scan_mode, c.dpi);
        for (Way way : {Way::native, Way::memory, Way::memory_small_strips, Way::bmp, Way::tiff}) {
            SCOPED_TRACE(name_of(c) + ", " + name_of(way));
            // Written before each session, as the source reads the file when it opens.
            write_settings(c.scan_mode);
            ScannerSession session;
            const Call call = [&](TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
                return session.call(dg, dat, msg, data);
            };
            ASSERT_EQ(session.open(), TWRC_SUCCESS);
            ASSERT_EQ(set_one(call, ICAP_XFERMECH, TWTY_UINT16, xfer_mech_of(mechanism_of(way))), TWRC_SUCCESS);
            // For the other modes the host's pixel type has to agree with the file's mode; Photo
            // rests on the file alone.
            if (c.scan_mode != mode_photo) {
                ASSERT_EQ(set_one(call, ICAP_PIXELTYPE, TWTY_UINT16, pixel_type_of(c.scan_mode)), TWRC_SUCCESS);
            }
            // Set before the units change to pixels, because TWAIN states a resolution per current
            // unit.
            ASSERT_EQ(set_resolution(call, c.dpi), TWRC_SUCCESS);
            // The frame in pixels at the requested resolution is the delivered image's size.
            ASSERT_EQ(set_one(call, ICAP_UNITS, TWTY_UINT16, TWUN_PIXELS), TWRC_SUCCESS);
            TW_IMAGELAYOUT layout{};
            ASSERT_EQ(call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
            // The frame's fields are fixed-point, but in pixels the whole parts are enough for the
            // comparison.
            EXPECT_EQ(layout.Frame.Right.Whole - layout.Frame.Left.Whole, static_cast<int>(want.width));
            EXPECT_EQ(layout.Frame.Bottom.Whole - layout.Frame.Top.Whole, static_cast<int>(want.length));

            // Asks for no user interface and gives no parent window, so the scan starts without
            // anyone pressing a button.
            TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
            ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
            expect_described(call, want, c.dpi);
            TW_UINT16 result = 0;
            const Delivered got = take_image(call, way, want, c.dpi, &result);
            EXPECT_EQ(result, TWRC_XFERDONE);
            expect_image(got, want);
            EXPECT_TRUE(take_message_boxes().empty());
            // Looked at while the session is still open: temporary files must be gone once the
            // transfer is over, not just after closing.
            EXPECT_EQ(working_files(), std::vector<std::string>{});
            EXPECT_EQ(session.close(), TWRC_SUCCESS);
        }
    }
}

// The reference is the plain scan without resampled. The expected dpi is listed per case, since
// scanned_dpi would give 300 for 200 while the settings file's 200 leads to 600.
TEST(Resample, AScannedResolutionOrTheSettingsFilesIsDeliveredAsScanned) {
    struct AsScanned {
        int settings_resolution;
        int host_dpi;  // 0: none set
        int dpi;       // what is scanned and delivered
    };
    // A settings file's 200 dpi scans at 600 as it always did; a host's 300 is made as it is.
    for (const AsScanned& c : {AsScanned{200, 0, 600}, AsScanned{300, 300, 300}, AsScanned{300, 150, 150}}) {
        SCOPED_TRACE("settings " + std::to_string(c.settings_resolution) + ", host " + std::to_string(c.host_dpi));
        write_settings(mode_gray, c.settings_resolution);
        ScannerSession session;
        const Call call = [&](TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
            return session.call(dg, dat, msg, data);
        };
        ASSERT_EQ(session.open(), TWRC_SUCCESS);
        // With 0 the host stays silent and the file's resolution holds; otherwise the host's value
        // replaces it, as 150 does over the file's 300.
        if (c.host_dpi != 0) {
            ASSERT_EQ(set_resolution(call, c.host_dpi), TWRC_SUCCESS);
        }
        TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        const ExpectedImage want = expected_scan(mode_gray, c.dpi, area_left, area_top, area_width, area_length);
        expect_described(call, want, c.dpi);
        TW_UINT16 result = 0;
        // The code in result is filled while this argument is evaluated, which is why it is
        // checked on the next line.
        expect_image(native_image(call, want, c.dpi, &result), want);
        EXPECT_EQ(result, TWRC_XFERDONE);
        EXPECT_EQ(session.close(), TWRC_SUCCESS);
    }
}

// The turns are set as the source's own windows leave them; the host asks the resolution.
class ResampleTurns : public SourceObjects {};

TEST_F(ResampleTurns, TurnedImagesAreResampledAsTurned) {
    struct TurnCase {
        int scan_mode;
        int dpi;
    };
    // No pixel type is negotiated in this test, so all four modes come from the settings file.
    const TurnCase turn_cases[] = {{mode_colour, 200}, {mode_gray, 100}, {mode_black_white, 250}, {mode_photo, 200}};
    for (const TurnCase& c : turn_cases) {
        for (int rotation : {1, 2}) {
            for (Way way : {Way::native, Way::memory_small_strips, Way::tiff}) {
                SCOPED_TRACE(std::string("mode ") + std::to_string(c.scan_mode) + " at " + std::to_string(c.dpi) +
                             " dpi, turned " + (rotation == 1 ? "right" : "left") + ", " + name_of(way));
                write_settings(c.scan_mode);
                use("1");
                ASSERT_EQ(open(), TWRC_SUCCESS);
                const Call host = [this](TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
                    return call(dg, dat, msg, data);
                };
                ASSERT_EQ(set_one(host, ICAP_XFERMECH, TWTY_UINT16, xfer_mech_of(mechanism_of(way))), TWRC_SUCCESS);
                ASSERT_EQ(set_resolution(host, c.dpi), TWRC_SUCCESS);
                TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
                ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
                // Set after enabling and before anything is asked about the image, so the
                // description as well as the pixels must follow the turn.
                scan_settings.rotation = rotation;
                const ExpectedImage want = expected_at(c.scan_mode, c.dpi, rotation);
                expect_described(host, want, c.dpi);
                TW_UINT16 result = 0;
                const Delivered got = take_image(host, way, want, c.dpi, &result);
                EXPECT_EQ(result, TWRC_XFERDONE);
                expect_image(got, want);
                EXPECT_TRUE(take_message_boxes().empty());
                EXPECT_EQ(working_files(), std::vector<std::string>{});
                // An ASSERT, because the next round opens the source again and would start from a
                // wrong state if this one had not closed.
                ASSERT_EQ(close(), TWRC_SUCCESS);
            }
        }
    }
}

}  // namespace
