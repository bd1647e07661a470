// The native transfer on the host's whole road, black box through the stand-in Source
// Manager with the simulated scanner: settings file, negotiation, enable without the user
// interface, MSG_XFERREADY from the message pump, DAT_IMAGEINFO, the DIB against the
// image computed from the chart, DAT_PENDINGXFERS, feeder pages, a busy scanner, the
// companion application, Cancel; and white box, the DIB of image sizes that no scan
// area gives, built from an image file the test writes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "acquire/image_file.h"
#include "acquire/native_transfer.h"
#include "acquire/progress.h"
#include "acquire/scan_job.h"
#include "device/protocol.h"
#include "resources/resource_ids.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/expected_image.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/scanner_session.h"
#include "twain/state.h"

namespace {

constexpr TW_UINT16 icap_pixeltype = 0x0101;
constexpr TW_UINT16 icap_units = 0x0102;
constexpr TW_UINT16 icap_xfermech = 0x0103;
constexpr TW_UINT16 icap_xresolution = 0x1118;
constexpr TW_UINT16 icap_yresolution = 0x1119;

constexpr int mode_colour = 0, mode_gray = 1, mode_photo = 2, mode_black_white = 5;
constexpr int paper_legal = 4, paper_custom = 8;

// A scan area in hundredths of an inch.
struct Area {
    int left, top, width, length;
};

// The settings file "ZJXXXX.ini" of the test's temporary folder, as a user's earlier
// session left it; the source reads it at MSG_OPENDS.
void write_settings(int paper_index, int scan_mode, int resolution, const Area& area) {
    std::ofstream out(test_temp_folder() + "\\ZJXXXX.ini", std::ios::binary);
    out << "[Generic R7KZ-1/2 Scanner]\r\n"
        << "Original Size=" << paper_index << "\r\nMode=" << scan_mode << "\r\nResolution=" << resolution
        << "\r\nLeft=" << area.left << "\r\nTop=" << area.top << "\r\nRight=" << area.left + area.width
        << "\r\nBottom=" << area.top + area.length << "\r\nWidth=" << area.width << "\r\nLength=" << area.length
        << "\r\n";
}

// Hundredths of an inch as a TW_FIX32 in inches, rounded up so that the source's
// truncation gives the hundredths back.
TW_FIX32 inches(int hundredths) {
    const int32_t v = (hundredths * 65536 + 99) / 100;
    return {static_cast<TW_INT16>(v >> 16), static_cast<TW_UINT16>(v & 0xffff)};
}

TW_UINT16 pixel_type_of(int scan_mode) {
    return scan_mode == mode_colour ? TWPT_RGB : scan_mode == mode_gray ? TWPT_GRAY : TWPT_BW;
}

// A host on the road through the Source Manager: each step as an application takes it.
class Host {
public:
    explicit Host(const std::string& sim_settings = "1") : session(sim_settings) {}

    TW_UINT16 set_one_value(TW_UINT16 cap, TW_UINT16 item_type, TW_UINT32 item) {
        HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, sizeof(TW_ONEVALUE));
        auto* value = static_cast<TW_ONEVALUE*>(GlobalLock(handle));
        value->ItemType = item_type;
        value->Item = item;
        GlobalUnlock(handle);
        TW_CAPABILITY capability{cap, TWON_ONEVALUE, handle};
        TW_UINT16 result = session.call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
        GlobalFree(handle);
        return result;
    }

    // Native transfer, inches, and the pixel type and resolution asked for.
    void negotiate(int scan_mode, int dpi, bool set_pixel_type) {
        ASSERT_EQ(set_one_value(icap_xfermech, TWTY_UINT16, TWSX_NATIVE), TWRC_SUCCESS);
        ASSERT_EQ(set_one_value(icap_units, TWTY_UINT16, TWUN_INCHES), TWRC_SUCCESS);
        if (set_pixel_type) {
            ASSERT_EQ(set_one_value(icap_pixeltype, TWTY_UINT16, pixel_type_of(scan_mode)), TWRC_SUCCESS);
        }
        for (TW_UINT16 cap : {icap_xresolution, icap_yresolution})
            ASSERT_EQ(set_one_value(cap, TWTY_FIX32, static_cast<TW_UINT16>(dpi)), TWRC_SUCCESS);
    }

    TW_UINT16 set_frame(const Area& area) {
        TW_IMAGELAYOUT layout{};
        layout.Frame = {inches(area.left), inches(area.top), inches(area.left + area.width),
                        inches(area.top + area.length)};
        return session.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
    }

    TW_UINT16 enable() { return session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui); }
    TW_UINT16 disable() { return session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui); }

    // The application's message pump: every waiting message goes through
    // MSG_PROCESSEVENT; the first notification the source sent comes back (MSG_NULL when
    // there is none).
    TW_UINT16 pump() {
        for (int turn = 0; turn < 50; ++turn) {
            MSG message{};
            const bool waiting = PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
            TW_EVENT event{&message, MSG_NULL};
            if (session.call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT &&
                event.TWMessage != MSG_NULL)
                return event.TWMessage;
            if (!waiting) break;
            DispatchMessageA(&message);
        }
        return MSG_NULL;
    }

    TW_UINT16 image_info(TW_IMAGEINFO* info) { return session.call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, info); }

    TW_UINT16 native_transfer(HGLOBAL* dib) {
        *dib = reinterpret_cast<HGLOBAL>(0x1234);  // the source must write it on every path
        return session.call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, dib);
    }

    TW_UINT16 pending(TW_UINT16 msg, TW_UINT16* count) {
        TW_PENDINGXFERS pending{0xbeef, 0};
        TW_UINT16 result = session.call(DG_CONTROL, DAT_PENDINGXFERS, msg, &pending);
        *count = pending.Count;
        return result;
    }

    // The scans the scanner was set running for since the record was last forgotten,
    // and the parameter blocks it received.
    int blocks_with_opcode(uint8_t opcode) const {
        int count = 0;
        for (const std::vector<uint8_t>& block : session.blocks())
            if (block.size() > 1 && block[1] == opcode) ++count;
        return count;
    }

    ScannerSession session;
    TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
};

// The expected image with only its first `length` rows.
ExpectedImage first_rows(ExpectedImage image, uint32_t length) {
    image.length = length;
    image.rows.resize(static_cast<size_t>(image.row_bytes) * length);
    return image;
}

uint32_t stride_of(const ExpectedImage& image) { return (image.row_bytes + 3) / 4 * 4; }

// The DIB against the image the chart gives: header, palette, block size, stride, zero
// padding, and every row bottom-up with colour pixels as blue, green, red.
void expect_dib(HGLOBAL dib, const ExpectedImage& want, int dpi) {
    ASSERT_NE(dib, nullptr);
    const uint32_t colours = want.bits == 1 ? 2 : want.bits == 8 ? 256 : 0;
    // A one-bit row of the image file is rounded up to four bytes already.
    const uint32_t stride = want.bits == 1 ? ((want.width + 7) / 8 + 3) / 4 * 4 : stride_of(want);
    const uint32_t image_bytes = stride * want.length;
    EXPECT_EQ(GlobalSize(dib), 40 + 4 * colours + image_bytes + 96);
    const auto* base = static_cast<const uint8_t*>(GlobalLock(dib));
    ASSERT_NE(base, nullptr);
    BITMAPINFOHEADER header;
    std::memcpy(&header, base, sizeof header);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, static_cast<LONG>(want.width));
    EXPECT_EQ(header.biHeight, static_cast<LONG>(want.length));
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, want.bits);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(header.biSizeImage, image_bytes);
    EXPECT_EQ(header.biXPelsPerMeter, dpi * 10000 / 254);
    EXPECT_EQ(header.biYPelsPerMeter, dpi * 10000 / 254);
    EXPECT_EQ(header.biClrUsed, colours);
    EXPECT_EQ(header.biClrImportant, 0u);

    const auto* palette = reinterpret_cast<const RGBQUAD*>(base + 40);
    for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t level = colours == 2 ? static_cast<uint8_t>(255 * i) : static_cast<uint8_t>(i);
        EXPECT_TRUE(palette[i].rgbBlue == level && palette[i].rgbGreen == level && palette[i].rgbRed == level &&
                    palette[i].rgbReserved == 0)
            << "palette entry " << i;
    }

    const uint8_t* pixels = base + 40 + 4 * colours;
    std::vector<uint8_t> as_stored(want.row_bytes);
    int wrong_rows = 0;
    for (uint32_t j = 0; j < want.length && wrong_rows < 3; ++j) {
        const uint8_t* row = pixels + static_cast<size_t>(want.length - 1 - j) * stride;
        bool same;
        if (want.bits == 24) {
            for (uint32_t i = 0; i < want.width; ++i) {
                as_stored[3 * i] = want.row(j)[3 * i + 2];
                as_stored[3 * i + 1] = want.row(j)[3 * i + 1];
                as_stored[3 * i + 2] = want.row(j)[3 * i];
            }
            same = std::memcmp(row, as_stored.data(), want.row_bytes) == 0;
        } else {
            same = same_row(want, j, row);
        }
        if (want.bits != 1)
            for (uint32_t k = want.row_bytes; k < stride; ++k) same = same && row[k] == 0;
        if (!same) {
            ++wrong_rows;
            ADD_FAILURE() << "image row " << j << " (DIB row " << want.length - 1 - j << ") differs";
        }
    }
    GlobalUnlock(dib);
}

struct RoadCase {
    int scan_mode;
    int dpi;
};

const RoadCase road_cases[] = {
    {mode_colour, 150},      {mode_colour, 300}, {mode_colour, 600},      {mode_gray, 150},
    {mode_gray, 300},        {mode_gray, 600},   {mode_photo, 150},       {mode_photo, 300},
    {mode_photo, 600},       {mode_black_white, 150}, {mode_black_white, 300}, {mode_black_white, 600},
};

// Near the top-left corner: the red corner mark, white paper and the start of the gray ramp.
constexpr Area small_area = {30, 30, 60, 45};
// What the settings file says; the frame the host sets replaces it.
constexpr Area decoy_area = {200, 500, 100, 100};

TEST(HostRoad, EveryModeAndResolutionGivesTheChartAsADib) {
    for (const RoadCase& c : road_cases) {
        SCOPED_TRACE("scan_mode " + std::to_string(c.scan_mode) + ", " + std::to_string(c.dpi) + " dpi");
        // Photo has no pixel type of its own (TWPT_BW is black and white): it comes from the
        // settings file, and the host leaves the pixel type alone.
        write_settings(paper_custom, c.scan_mode == mode_photo ? mode_photo : mode_colour, 300, decoy_area);
        Host host;
        ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
        host.negotiate(c.scan_mode, c.dpi, c.scan_mode != mode_photo);
        ASSERT_EQ(host.set_frame(small_area), TWRC_SUCCESS);

        ASSERT_EQ(host.enable(), TWRC_SUCCESS);
        ASSERT_EQ(host.pump(), MSG_XFERREADY);

        const ExpectedImage want =
            expected_scan(c.scan_mode, c.dpi, small_area.left, small_area.top, small_area.width, small_area.length);
        TW_IMAGEINFO info{};
        ASSERT_EQ(host.image_info(&info), TWRC_SUCCESS);
        EXPECT_EQ(info.ImageWidth, static_cast<TW_INT32>(want.width));
        EXPECT_EQ(info.ImageLength, static_cast<TW_INT32>(want.length));
        EXPECT_EQ(info.BitsPerPixel, static_cast<TW_INT16>(want.bits));
        EXPECT_EQ(info.PixelType, static_cast<TW_INT16>(pixel_type_of(c.scan_mode)));
        EXPECT_EQ(info.XResolution.Whole, c.dpi);

        HGLOBAL dib = nullptr;
        ASSERT_EQ(host.native_transfer(&dib), TWRC_XFERDONE);
        expect_dib(dib, want, c.dpi);
        GlobalFree(dib);  // the host's

        TW_UINT16 count = 0;
        EXPECT_EQ(host.pending(MSG_ENDXFER, &count), TWRC_SUCCESS);
        EXPECT_EQ(count, 0) << "a flatbed scan has no more images";
        EXPECT_EQ(host.disable(), TWRC_SUCCESS);
        EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
    }
}

TEST(HostRoad, TheResolutionIsInTheHeaderInPixelsPerMetre) {
    // 300 dpi: 300 x 10000 / 254 = 11811 in both directions.
    write_settings(paper_custom, mode_gray, 300, small_area);
    Host host;
    ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
    ASSERT_EQ(host.enable(), TWRC_SUCCESS);
    ASSERT_EQ(host.pump(), MSG_XFERREADY);
    HGLOBAL dib = nullptr;
    ASSERT_EQ(host.native_transfer(&dib), TWRC_XFERDONE);
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->biXPelsPerMeter, 11811);
    EXPECT_EQ(header->biYPelsPerMeter, 11811);
    GlobalUnlock(dib);
    GlobalFree(dib);
}

TEST(HostRoad, ASecondNativeTransferPreparesAndScansAgain) {
    write_settings(paper_custom, mode_colour, 150, small_area);
    Host host;
    ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
    ASSERT_EQ(host.enable(), TWRC_SUCCESS);
    ASSERT_EQ(host.pump(), MSG_XFERREADY);
    const ExpectedImage want =
        expected_scan(mode_colour, 150, small_area.left, small_area.top, small_area.width, small_area.length);
    for (int transfer = 1; transfer <= 2; ++transfer) {
        SCOPED_TRACE("transfer " + std::to_string(transfer));
        host.session.forget_record();
        HGLOBAL dib = nullptr;
        ASSERT_EQ(host.native_transfer(&dib), TWRC_XFERDONE);
        expect_dib(dib, want, 150);
        GlobalFree(dib);
        // Its own preparation (parameters and geometry) and its own started scan
        // (parameters, geometry and the announced size).
        EXPECT_EQ(host.blocks_with_opcode(CMD_SET_PARAMETERS), 2);
        EXPECT_EQ(host.blocks_with_opcode(CMD_ANNOUNCE_SIZE), 1);
        TW_UINT16 count = 0;
        EXPECT_EQ(host.pending(MSG_ENDXFER, &count), TWRC_SUCCESS);
        EXPECT_EQ(count, 0);
    }
}

TEST(HostRoad, ThreeFeederPagesAreThreeJobsAndThreeImages) {
    // The feeder takes black and white at a preset size; Legal is the whole bed, where
    // every page shows its number.
    write_settings(paper_legal, mode_black_white, 150, decoy_area);
    Host host("adf=3");
    ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
    ASSERT_EQ(host.enable(), TWRC_SUCCESS);
    ASSERT_EQ(host.pump(), MSG_XFERREADY);
    // Legal is 5102 x 8409 in 1/600 inch: 1275 x 2102 pixels at 150 dpi. The chart's
    // sampling does not depend on the area's size, so the expectation of a slightly longer
    // area, cut to 2102 rows, is the page.
    const uint32_t width = 5102 * 150 / 600, length = 8409 * 150 / 600;
    std::vector<ExpectedImage> pages;
    for (int page = 1; page <= 3; ++page)
        pages.push_back(first_rows(expected_scan(mode_black_white, 150, 0, 0, 850, 1402, page), length));
    ASSERT_EQ(pages[0].width, width);
    ASSERT_NE(pages[0].rows, pages[1].rows) << "the pages must differ for this test to tell them apart";
    ASSERT_NE(pages[1].rows, pages[2].rows);

    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        host.session.forget_record();
        TW_IMAGEINFO info{};
        ASSERT_EQ(host.image_info(&info), TWRC_SUCCESS);
        EXPECT_EQ(info.ImageWidth, static_cast<TW_INT32>(width));
        EXPECT_EQ(info.ImageLength, static_cast<TW_INT32>(length));
        HGLOBAL dib = nullptr;
        ASSERT_EQ(host.native_transfer(&dib), TWRC_XFERDONE);
        expect_dib(dib, pages[page - 1], 150);
        GlobalFree(dib);
        EXPECT_EQ(host.blocks_with_opcode(CMD_ANNOUNCE_SIZE), 1) << "one scan for each page";
        TW_UINT16 count = 0;
        ASSERT_EQ(host.pending(MSG_ENDXFER, &count), TWRC_SUCCESS);
        EXPECT_EQ(count, page < 3 ? 1 : 0) << "one more while a page lies in the feeder";
    }
    EXPECT_EQ(host.disable(), TWRC_SUCCESS);
    EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
}

// A scanner that turns busy before the transfer: in the preparation (no job yet) or in
// the scan itself (DAT_IMAGEINFO prepared the job while the scanner was ready).
struct BusyCase {
    const char* name;
    const char* host_product;
    bool prepared;
    TW_UINT16 result;
    TW_UINT16 condition;
    std::vector<std::string> boxes;
};

const char application[] = "QLX7K1 test bench";
const char companion[] = "Generic R7KZ-1/2 Scanner";
const char companion_report[] = "General failure in response to DAT_IMAGENATIVEXFER.  Unknow error.";

const BusyCase busy_cases[] = {
    {"an application, busy in the scan", application, true, TWRC_FAILURE, TWCC_SUCCESS, {"Scanner Busy"}},
    {"the companion, busy in the scan", companion, true, TWRC_XFERDONE, TWCC_BUMMER,
     {"Scanner Busy", companion_report}},
    {"an application, busy in the preparation", application, false, TWRC_FAILURE, TWCC_SUCCESS, {"Scanner Busy"}},
    {"the companion, busy in the preparation", companion, false, TWRC_FAILURE, TWCC_SUCCESS, {"Scanner Busy"}},
};

TEST(HostRoad, ABusyScannerFailsTheTransferWithItsMessage) {
    for (const BusyCase& c : busy_cases) {
        SCOPED_TRACE(c.name);
        write_settings(paper_custom, mode_gray, 150, small_area);
        Host host;
        std::strncpy(host.session.manager.app.ProductName, c.host_product, 33);
        ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
        ASSERT_EQ(host.enable(), TWRC_SUCCESS);
        ASSERT_EQ(host.pump(), MSG_XFERREADY);
        if (c.prepared) {
            TW_IMAGEINFO info{};
            ASSERT_EQ(host.image_info(&info), TWRC_SUCCESS);
        }
        host.session.control("status=3");
        HGLOBAL dib = nullptr;
        EXPECT_EQ(host.native_transfer(&dib), c.result);
        EXPECT_EQ(dib, nullptr);
        EXPECT_EQ(host.session.condition(), c.condition);
        std::vector<std::string> shown;
        for (const MessageBoxRecord& box : take_message_boxes()) shown.push_back(box.text);
        EXPECT_EQ(shown, c.boxes);

        // The scanner recovers: the failed transfer ended its job and a new one scans.
        host.session.control("status=0");
        ASSERT_EQ(host.native_transfer(&dib), TWRC_XFERDONE);
        expect_dib(dib, expected_scan(mode_gray, 150, small_area.left, small_area.top, small_area.width,
                                      small_area.length),
                   150);
        GlobalFree(dib);
        TW_UINT16 count = 0;
        EXPECT_EQ(host.pending(MSG_ENDXFER, &count), TWRC_SUCCESS);
        EXPECT_EQ(host.disable(), TWRC_SUCCESS);
        EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
    }
}

// Clicks the progress dialog's Cancel when it first shows a percentage: the click is
// posted, and the dialog takes it in the operation's next update.
HHOOK cancel_hook = nullptr;
int cancel_clicks = 0;

LRESULT CALLBACK cancel_at_first_percentage(int code, WPARAM wparam, LPARAM lparam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code == HC_ACTION && call->message == WM_SETTEXT && GetDlgCtrlID(call->hwnd) == PROGRESS_PERCENT &&
        cancel_clicks == 0) {
        if (HWND button = GetDlgItem(GetParent(call->hwnd), IDCANCEL)) {
            PostMessageA(button, BM_CLICK, 0, 0);
            ++cancel_clicks;
        }
    }
    return CallNextHookEx(cancel_hook, code, wparam, lparam);
}

TEST(HostRoad, CancelInTheProgressDialogGivesCancelAndNoImage) {
    // Gray at 300 dpi, 3 x 3 inches: the scan shows its progress several times.
    const Area area = {0, 0, 300, 300};
    write_settings(paper_custom, mode_gray, 300, area);
    Host host;
    ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
    ASSERT_EQ(host.enable(), TWRC_SUCCESS);
    ASSERT_EQ(host.pump(), MSG_XFERREADY);

    cancel_clicks = 0;
    cancel_hook = SetWindowsHookExA(WH_CALLWNDPROC, cancel_at_first_percentage, nullptr, GetCurrentThreadId());
    ASSERT_NE(cancel_hook, nullptr);
    HGLOBAL dib = nullptr;
    const TW_UINT16 result = host.native_transfer(&dib);
    UnhookWindowsHookEx(cancel_hook);
    EXPECT_EQ(cancel_clicks, 1);
    EXPECT_EQ(result, TWRC_CANCEL);
    EXPECT_EQ(dib, nullptr);
    EXPECT_TRUE(take_message_boxes().empty());

    TW_UINT16 count = 0;
    EXPECT_EQ(host.pending(MSG_ENDXFER, &count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    // Nothing of the cancelled job is left: the next transfer scans afresh.
    ASSERT_EQ(host.native_transfer(&dib), TWRC_XFERDONE);
    expect_dib(dib, expected_scan(mode_gray, 300, area.left, area.top, area.width, area.length), 300);
    GlobalFree(dib);
    EXPECT_EQ(host.disable(), TWRC_SUCCESS);
    EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
}

// White box: the DIB built from an image file that the test writes, for the sizes the
// layout rules name, which no scan area of the scanner gives.
class DibFromImageFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
        source.resource_module = module_values.own_module;
    }
    void TearDown() override {
        discard_image_file();
        progress_close();
        progress = ProgressState{};
        scan_job = ScanJob{};
        source = SourceState{};
    }

    // An image file of `rows` rows of `row_bytes` bytes, open for reading as a scan
    // leaves it; the bytes are a pattern of row and column.
    static std::vector<std::vector<uint8_t>> write_image_file(uint32_t rows, uint32_t row_bytes) {
        std::vector<std::vector<uint8_t>> written(rows, std::vector<uint8_t>(row_bytes));
        EXPECT_TRUE(create_image_file());
        for (uint32_t t = 0; t < rows; ++t) {
            for (uint32_t k = 0; k < row_bytes; ++k) written[t][k] = static_cast<uint8_t>(t * 37 + k * 11 + 1);
            DWORD done = 0;
            WriteFile(image_file.writer, written[t].data(), row_bytes, &done, nullptr);
        }
        close_image_file_writer();
        EXPECT_TRUE(open_image_file_reader());
        return written;
    }
};

struct LayoutCase {
    uint32_t pixel_format, bits, width, length, row_bytes, dpi;
    uint32_t stride, image_bytes, block_bytes, colours;
    int32_t pels_per_metre;
};

const LayoutCase layout_cases[] = {
    // 2 x 2 colour: 6 bytes a row rounded up to 8; 40 + 16 + 96 = 152 bytes.
    {602, 24, 2, 2, 6, 300, 8, 16, 152, 0, 11811},
    // Gray 1001 wide: 1004 a row, the 256-entry ramp.
    {601, 8, 1001, 3, 1001, 150, 1004, 3012, 40 + 1024 + 3012 + 96, 256, 5905},
    // One bit 1001 wide: the image file's rows are 128 bytes already.
    {600, 1, 1001, 2, 128, 600, 128, 256, 40 + 8 + 256 + 96, 2, 23622},
};

TEST_F(DibFromImageFile, HeaderPaletteStrideAndBottomUpRows) {
    for (const LayoutCase& c : layout_cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.length) + ", " + std::to_string(c.bits) +
                     " bits");
        scan_job.job_pixel_format = c.pixel_format;
        scan_job.job_bits_per_pixel = c.bits;
        scan_job.job_image_width = c.width;
        scan_job.job_image_length = c.length;
        scan_job.job_row_bytes = static_cast<uint16_t>(c.row_bytes);
        scan_job.job_x_resolution = scan_job.job_y_resolution = c.dpi;
        const DibLayout layout = native_dib_layout();
        EXPECT_EQ(layout.stride, c.stride);
        EXPECT_EQ(layout.image_bytes, c.image_bytes);
        EXPECT_EQ(layout.block_bytes, c.block_bytes);

        const auto written = write_image_file(c.length, c.row_bytes);
        HGLOBAL dib = nullptr;
        ASSERT_EQ(build_native_dib(&dib), TWRC_XFERDONE);
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(GlobalSize(dib), c.block_bytes);
        const auto* base = static_cast<const uint8_t*>(GlobalLock(dib));
        BITMAPINFOHEADER header;
        std::memcpy(&header, base, sizeof header);
        EXPECT_EQ(header.biWidth, static_cast<LONG>(c.width));
        EXPECT_EQ(header.biHeight, static_cast<LONG>(c.length));
        EXPECT_EQ(header.biBitCount, c.bits);
        EXPECT_EQ(header.biSizeImage, c.image_bytes);
        EXPECT_EQ(header.biClrUsed, c.colours);
        EXPECT_EQ(header.biXPelsPerMeter, c.pels_per_metre);
        EXPECT_EQ(header.biYPelsPerMeter, c.pels_per_metre);
        const auto* palette = reinterpret_cast<const RGBQUAD*>(base + 40);
        for (uint32_t i = 0; i < c.colours; ++i) {
            const uint8_t level = c.colours == 2 ? static_cast<uint8_t>(255 * i) : static_cast<uint8_t>(i);
            EXPECT_EQ(palette[i].rgbRed, level) << i;
            EXPECT_EQ(palette[i].rgbGreen, level) << i;
            EXPECT_EQ(palette[i].rgbBlue, level) << i;
            EXPECT_EQ(palette[i].rgbReserved, 0) << i;
        }
        // The file's top row is the block's last; colour pixels swap red and blue; the
        // padding is 0.
        const uint8_t* pixels = base + 40 + 4 * c.colours;
        for (uint32_t t = 0; t < c.length; ++t) {
            std::vector<uint8_t> want(c.stride, 0);
            std::memcpy(want.data(), written[t].data(), c.row_bytes);
            if (c.bits == 24)
                for (uint32_t i = 0; i + 3 <= c.row_bytes; i += 3) std::swap(want[i], want[i + 2]);
            const uint8_t* row = pixels + static_cast<size_t>(c.length - 1 - t) * c.stride;
            EXPECT_EQ(std::vector<uint8_t>(row, row + c.stride), want) << "file row " << t;
        }
        GlobalUnlock(dib);
        GlobalFree(dib);
        discard_image_file();
    }
}

// The percentages the progress dialog shows while the DIB is built.
std::vector<std::string>* shown_percentages = nullptr;
HHOOK percentage_hook = nullptr;

LRESULT CALLBACK record_percentage(int code, WPARAM wparam, LPARAM lparam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code == HC_ACTION && shown_percentages && call->message == WM_SETTEXT &&
        GetDlgCtrlID(call->hwnd) == PROGRESS_PERCENT)
        shown_percentages->push_back(reinterpret_cast<const char*>(call->lParam));
    return CallNextHookEx(percentage_hook, code, wparam, lparam);
}

TEST_F(DibFromImageFile, ShowsItsProgressEveryKRows) {
    struct ProgressCase {
        uint32_t width, length;
        std::vector<std::string> shown;
    };
    // K = 65535 / 1000 = 65 rows: after rows 65, 130 and 195 the percentages 32, 65 and 97,
    // after the last row 100; the closing 100 % is not shown again. 2 rows are fewer than
    // K: no percentage until the end.
    const ProgressCase cases[] = {{1000, 200, {"0%", "32%", "65%", "97%", "100%"}}, {1000, 2, {"0%", "100%"}}};
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " rows");
        scan_job.job_pixel_format = 601;
        scan_job.job_bits_per_pixel = 8;
        scan_job.job_image_width = c.width;
        scan_job.job_image_length = c.length;
        scan_job.job_row_bytes = static_cast<uint16_t>(c.width);
        scan_job.job_x_resolution = scan_job.job_y_resolution = 300;
        write_image_file(c.length, c.width);

        std::vector<std::string> shown;
        shown_percentages = &shown;
        percentage_hook = SetWindowsHookExA(WH_CALLWNDPROC, record_percentage, nullptr, GetCurrentThreadId());
        HGLOBAL dib = nullptr;
        EXPECT_EQ(build_native_dib(&dib), TWRC_XFERDONE);
        UnhookWindowsHookEx(percentage_hook);
        shown_percentages = nullptr;
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(progress.dialog, nullptr) << "closed at the end";
        if (dib) GlobalFree(dib);
        discard_image_file();
    }
}

}  // namespace
