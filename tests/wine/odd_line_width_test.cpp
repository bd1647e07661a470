// Lines whose pixel count is no multiple of 8 or 16: the simulated scanner pads its lines
// to a multiple of the configured number of pixels (1 pads nothing) and counts their
// bytes by its own rule, so a line length the source computes otherwise (a one-bit line
// of px / 8 bytes, say) shows as a refused scan or a wrong image. Black box through the
// stand-in Source Manager in every mode and mechanism; white box for the turns, which
// skip and pad by the surplus pixels.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "acquire/scan_job.h"
#include "device/protocol.h"
#include "sim/device.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/expected_image.h"
#include "tests/wine/bench/host_transfer.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/scanner_session.h"
#include "tests/wine/bench/source_objects.h"
#include "twain/enum_templates.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

constexpr int mode_colour = 0, mode_gray = 1, mode_photo = 2, mode_black_white = 5;

struct OddCase {
    int scan_mode;
    int dpi;
    int width;  // hundredths of an inch
    int line_pad;
    uint32_t pixels;      // the image's width: width x dpi / 100
    uint32_t line_bytes;  // what the scanner sends for each line
};

// 61 hundredths at 150 dpi are 91 pixels, 33 at 300 are 99, 17 at 600 are 102.
const OddCase odd_cases[] = {
    {mode_black_white, 150, 61, 1, 91, 12},  {mode_black_white, 300, 33, 3, 99, 13},
    {mode_photo, 150, 61, 3, 91, 12},        {mode_photo, 600, 17, 1, 102, 13},
    {mode_gray, 150, 61, 1, 91, 91},         {mode_gray, 600, 17, 5, 102, 105},
    {mode_colour, 300, 33, 1, 99, 297},      {mode_colour, 150, 61, 6, 91, 288},
};

std::string name_of(const OddCase& c) {
    return "mode " + std::to_string(c.scan_mode) + ", " + std::to_string(c.dpi) + " dpi, " +
           std::to_string(c.pixels) + " pixels in lines padded to " + std::to_string(c.line_pad);
}

uint8_t colour_code_of(int scan_mode) { return static_cast<uint8_t>(3 - scan_type_for(scan_mode)); }

TEST(OddLineWidth, TheScannersOwnLineLengthIsItsOwn) {
    // The rule the test relies on, counted here by hand for the cases' lines.
    for (const OddCase& c : odd_cases) {
        SCOPED_TRACE(name_of(c));
        ScanParameters p;
        p.resolution_code =
            c.dpi == 150 ? RESOLUTION_CODE_150 : c.dpi == 300 ? RESOLUTION_CODE_300 : RESOLUTION_CODE_600;
        p.colour_code = colour_code_of(c.scan_mode);
        p.width = static_cast<uint16_t>(c.width * 6);
        p.length = 60;
        const ScanGeometry g = sim_geometry(p, static_cast<uint32_t>(c.line_pad));
        EXPECT_EQ(g.image_width, c.pixels);
        EXPECT_EQ(g.line_pixels % c.line_pad, 0);
        EXPECT_LT(g.line_pixels - g.image_width, static_cast<uint32_t>(c.line_pad));
        EXPECT_EQ(sim_line_bytes(p.colour_code, g.line_pixels), c.line_bytes);
    }
}

constexpr int area_left = 30, area_top = 30, area_length = 40;

void write_settings(int scan_mode, int dpi, int width) {
    std::ofstream out(test_temp_folder() + "\\ZJXXXX.ini", std::ios::binary);
    out << "[Generic R7KZ-1/2 Scanner]\r\n"
        << "Original Size=8\r\nMode=" << scan_mode << "\r\nResolution=" << dpi << "\r\nLeft=" << area_left
        << "\r\nTop=" << area_top << "\r\nRight=" << area_left + width << "\r\nBottom=" << area_top + area_length
        << "\r\nWidth=" << width << "\r\nLength=" << area_length << "\r\n";
}

TEST(OddLineWidth, EveryModeAndMechanismDeliversTheChart) {
    for (const OddCase& c : odd_cases) {
        for (Mechanism mechanism : {Mechanism::native, Mechanism::memory, Mechanism::file}) {
            SCOPED_TRACE(name_of(c) + ", " + name_of(mechanism) + " transfer");
            // Photo has no pixel type of its own: it comes from the settings file.
            write_settings(c.scan_mode, c.dpi, c.width);
            ScannerSession session("line_pad=" + std::to_string(c.line_pad));
            const Call call = [&](TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
                return session.call(dg, dat, msg, data);
            };
            ASSERT_EQ(session.open(), TWRC_SUCCESS);
            ASSERT_EQ(set_one(call, ICAP_XFERMECH, TWTY_UINT16, xfer_mech_of(mechanism)), TWRC_SUCCESS);
            if (c.scan_mode != mode_photo) {
                ASSERT_EQ(set_one(call, ICAP_PIXELTYPE, TWTY_UINT16, pixel_type_of(c.scan_mode)), TWRC_SUCCESS);
            }
            TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
            ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);

            const ExpectedImage want = expected_scan(c.scan_mode, c.dpi, area_left, area_top, c.width, area_length);
            ASSERT_EQ(want.width, c.pixels);
            TW_IMAGEINFO info{};
            ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
            EXPECT_EQ(info.ImageWidth, static_cast<TW_INT32>(want.width));
            EXPECT_EQ(info.ImageLength, static_cast<TW_INT32>(want.length));
            session.forget_record();
            TW_UINT16 result = 0;
            const Delivered got = transfer(call, mechanism, &result);
            EXPECT_EQ(result, TWRC_XFERDONE);
            expect_image(got, want);
            // The scanner was asked for its own line length, in whole lines.
            uint64_t requested = 0;
            for (const std::vector<uint8_t>& block : session.blocks())
                if (block.size() > 9 && block[1] == CMD_READ_DATA) {
                    const uint32_t count = read_le32(block.data() + 6);
                    EXPECT_EQ(count % c.line_bytes, 0u) << "a read of " << count << " bytes";
                    requested += count;
                }
            EXPECT_EQ(requested, uint64_t{c.line_bytes} * want.length);
            EXPECT_TRUE(take_message_boxes().empty());
            EXPECT_EQ(working_files(), std::vector<std::string>{});
            EXPECT_EQ(session.close(), TWRC_SUCCESS);
        }
    }
}

// The turns: a left turn skips the rows that come from the lines' surplus pixels, a
// right turn of one-bit lines pads them to whole groups of eight.
class OddLineTurns : public SourceObjects {};

TEST_F(OddLineTurns, TurnedImagesKeepTheirPixels) {
    for (const OddCase& c : odd_cases) {
        for (int rotation : {1, 2}) {
            for (Mechanism mechanism : {Mechanism::native, Mechanism::memory}) {
                SCOPED_TRACE(name_of(c) + ", turned " + (rotation == 1 ? "right" : "left") + ", " +
                             name_of(mechanism) + " transfer");
                use("line_pad=" + std::to_string(c.line_pad));
                ASSERT_EQ(open(), TWRC_SUCCESS);
                TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
                ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
                // As the Manual form leaves them.
                ScanSettings& s = scan_settings;
                s.scan_mode = c.scan_mode;
                s.scan_type = scan_type_for(c.scan_mode);
                s.resolution = s.x_resolution = s.y_resolution = static_cast<uint16_t>(c.dpi);
                s.resolution_index = resolution_index_for(static_cast<uint16_t>(c.dpi));
                s.paper_index = 8;
                s.paper_code = 255;
                s.area_left = area_left;
                s.area_top = area_top;
                s.area_width = c.width;
                s.area_length = area_length;
                s.area_right = area_left + c.width;
                s.area_bottom = area_top + area_length;
                s.rotation = rotation;
                const Call host = [this](TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
                    return call(dg, dat, msg, data);
                };
                TW_UINT16 result = 0;
                const Delivered got = transfer(host, mechanism, &result);
                EXPECT_EQ(result, TWRC_XFERDONE);
                expect_image(got, turned(expected_scan(c.scan_mode, c.dpi, area_left, area_top, c.width,
                                                       area_length),
                                         rotation));
                EXPECT_TRUE(take_message_boxes().empty());
                EXPECT_EQ(working_files(), std::vector<std::string>{});
                ASSERT_EQ(close(), TWRC_SUCCESS);
            }
        }
    }
}

}  // namespace
