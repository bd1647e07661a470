// A soak: 200 scans while the real QLX7K1.ds stays open through the stand-in Source
// Manager, every pixel type and transfer mechanism in turn and a feeder page every tenth
// scan. The process's handles, its committed private memory and the entries of the
// temporary folder are printed at scan 0 and every 20 scans; none of them may grow.
// (Loading and unloading the source costs handles of the runtime's own, so it stays
// loaded throughout.)
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/expected_image.h"
#include "tests/wine/bench/host_transfer.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/process_figures.h"
#include "tests/wine/bench/scanner_session.h"
#include "twain/enum_templates.h"

namespace {

constexpr int scans = 200;
constexpr int dpi = 150;
// 1/100 inch near the chart's top-left corner: 150 x 105 pixels at 150 dpi.
constexpr int area_left = 30, area_top = 30, area_width = 100, area_length = 70;
// Committed memory moves by about a megabyte as the heap takes and returns the feeder
// page's buffer; a leak of a flatbed image a scan (16 KB gray, 47 KB colour) over 180
// scans is beyond this.
constexpr SIZE_T private_slack = 1536 * 1024;

TW_FIX32 inches(int hundredths) {
    const int32_t v = (hundredths * 65536 + 99) / 100;
    return {static_cast<TW_INT16>(v >> 16), static_cast<TW_UINT16>(v & 0xffff)};
}

struct Mode {
    int scan_mode;  // 0 colour, 1 gray, 5 black and white
    TW_UINT16 pixel_type;
};

const Mode modes[] = {{0, TWPT_RGB}, {1, TWPT_GRAY}, {5, TWPT_BW}};
const Mechanism mechanisms[] = {Mechanism::native, Mechanism::memory, Mechanism::file};

TEST(Soak, TwoHundredScansLeaveNoHandleMemoryOrFileBehind) {
    ScannerSession session;
    const Call host = [&session](TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        return session.call(dg, dat, msg, data);
    };
    ASSERT_EQ(session.open(), TWRC_SUCCESS);
    ASSERT_EQ(set_one(host, ICAP_UNITS, TWTY_UINT16, TWUN_INCHES), TWRC_SUCCESS);
    for (TW_UINT16 cap : {ICAP_XRESOLUTION, ICAP_YRESOLUTION})
        ASSERT_EQ(set_one(host, cap, TWTY_FIX32, dpi), TWRC_SUCCESS);
    TW_IMAGELAYOUT layout{};
    layout.Frame = {inches(area_left), inches(area_top), inches(area_left + area_width),
                    inches(area_top + area_length)};
    ASSERT_EQ(session.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);

    std::vector<ExpectedImage> wanted;
    for (const Mode& mode : modes)
        wanted.push_back(expected_scan(mode.scan_mode, dpi, area_left, area_top, area_width, area_length));

    std::vector<ProcessFigures> figures;
    figures.push_back(process_figures());
    std::printf("soak scan 0: %s\n", to_string(figures.back()).c_str());
    for (int scan = 1; scan <= scans; ++scan) {
        const Mechanism mechanism = mechanisms[scan % 3];
        // Gray pages through the feeder (it takes no colour); the flatbed in every mode.
        const bool feeder = scan % 10 == 0;
        const size_t mode = feeder ? 1 : static_cast<size_t>(scan / 3 % 3);
        SCOPED_TRACE("scan " + std::to_string(scan) + ", " + name_of(mechanism) + (feeder ? ", feeder" : ""));
        ASSERT_EQ(set_one(host, ICAP_XFERMECH, TWTY_UINT16, xfer_mech_of(mechanism)), TWRC_SUCCESS);
        ASSERT_EQ(set_one(host, ICAP_PIXELTYPE, TWTY_UINT16, modes[mode].pixel_type), TWRC_SUCCESS);
        // The feeder takes preset sizes only: A5 for its page, the small frame again after it.
        if (feeder) {
            ASSERT_EQ(set_one(host, ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_A5), TWRC_SUCCESS);
        } else if (scan % 10 == 1) {
            ASSERT_EQ(session.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
        }
        // A page loaded just before the scan; the count changes back so the next load is new.
        session.control(feeder ? "adf=1" : "adf=0");
        TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
        ASSERT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        TW_IMAGEINFO info{};
        ASSERT_EQ(session.call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        TW_UINT16 result = 0;
        const Delivered got = transfer(host, mechanism, &result);
        ASSERT_EQ(result, TWRC_XFERDONE);
        EXPECT_EQ(got.width, static_cast<uint32_t>(info.ImageWidth));
        EXPECT_EQ(got.length, static_cast<uint32_t>(info.ImageLength));
        if (!feeder) expect_image(got, wanted[mode]);
        TW_PENDINGXFERS pending{};
        EXPECT_EQ(session.call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        EXPECT_EQ(pending.Count, 0);
        EXPECT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        ASSERT_TRUE(take_message_boxes().empty());
        if (scan % 20 == 0) {
            // What the system does on its own may hold a handle for a moment: above the
            // settled count, the figures are taken again for up to a few seconds.
            ProcessFigures now = process_figures();
            for (int wait = 0; wait < 60 && figures.size() > 1 && now.handles > figures[1].handles; ++wait) {
                Sleep(50);
                now = process_figures();
            }
            figures.push_back(now);
            std::printf("soak scan %d: %s\n", scan, to_string(figures.back()).c_str());
        }
    }
    EXPECT_EQ(session.close(), TWRC_SUCCESS);

    // Scan 20 is the reference: the first scans set up what the source keeps for good
    // (its settings file among them).
    const ProcessFigures& settled = figures[1];
    for (size_t k = 2; k < figures.size(); ++k) {
        SCOPED_TRACE("scan " + std::to_string(20 * (k - 1)));
        EXPECT_LE(figures[k].handles, settled.handles);
        EXPECT_LE(figures[k].private_bytes, settled.private_bytes + private_slack);
        EXPECT_EQ(figures[k].temp_files, settled.temp_files);
    }
    EXPECT_LE(settled.temp_files, figures[0].temp_files + 1);
}

}  // namespace
