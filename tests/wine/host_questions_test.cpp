// What third-party hosts ask and rely on, black box through the stand-in Source Manager
// with the simulated scanner: current values as one value, MSG_QUERYSUPPORT, the feeder
// and indicator capabilities, the resolution a request is scanned at, the host's frame and
// page size, CAP_XFERCOUNT and DAT_PENDINGXFERS MSG_RESET, the feeder with every
// mechanism, a memory image ended between its strips, no progress window when the host
// turned the indicators off, and brightness negotiated for a scan without the user
// interface. White box: the memory buffer size of a turned image.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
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
#include "twain/state.h"

namespace {

// Mode numbers as the settings file and ScanSettings::scan_mode take them. They are not TWAIN
// pixel types, so negotiate() passes them through pixel_type_of() before handing them to the
// source.
constexpr int mode_colour = 0, mode_gray = 1, mode_black_white = 5;
// Paper numbers for the "Original Size" line of the settings file and for paper_index. The tests
// that negotiate a frame or a page size start from a paper whose result would differ from the one
// they expect.
constexpr int paper_legal = 4, paper_letter = 5, paper_custom = 8;

// A scan area in hundredths of an inch.
struct Area {
    int left, top, width, length;
};

// 0.6 x 0.4 inch, one inch in from both edges, which keeps the scans short. It neither overlaps
// decoy_area nor has its size, so at the same resolution a scan that wrongly followed the settings
// file would differ in width and length.
constexpr Area small_area = {100, 100, 60, 40};
constexpr Area decoy_area = {300, 500, 120, 90};  // what the settings file says; never scanned here

// Replaces the whole settings file, so nothing carries over from an earlier test. Right and Bottom
// are derived from the area: decoy_area gives 300 + 120 = 420 and 500 + 90 = 590. Call it before
// the session is opened. The stream closes on return, so the text is on disk by then.
void write_settings(int paper_index, int scan_mode, int resolution, const Area& area) {
    // Binary, because the lines already end in \r\n; in text mode Windows would write each \n as
    // \r\n again and leave a doubled \r.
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
    // 60 hundredths give (3932160 + 99) / 100 = 39322, and 39322 / 65536 * 100 is just above 60,
    // so truncation yields 60; plain division would give 39321 and come back as 59. A negative
    // value needs no addend, as integer division already rounds it towards zero, that is, up. The
    // product fits an int up to 32767 hundredths.
    const int32_t v = (hundredths * 65536 + (hundredths >= 0 ? 99 : 0)) / 100;
    // The shift floors, so a negative value splits into a lower whole part and a positive
    // fraction, as TW_FIX32 wants it. 160 hundredths are 104858, stored as whole 1 and fraction
    // 39322.
    return {static_cast<TW_INT16>(v >> 16), static_cast<TW_UINT16>(v & 0xffff)};
}

// A whole number as the 32-bit item of a one value. TW_FIX32 has its whole part first, which is
// the low half on a little-endian machine, and the fraction in the high half stays 0. The cast to
// 16 bits keeps a sign out of the fraction: -500 becomes 0x0000FE0C, not 0xFFFFFE0C.
TW_UINT32 fix32(int whole) { return static_cast<TW_UINT16>(whole); }

// A container as the host reads it.
struct Answer {
    // Starts as a failure, so an Answer that was never filled in cannot pass for a success.
    TW_UINT16 result = TWRC_FAILURE;
    TW_UINT16 con_type = 0;
    TW_UINT16 item_type = 0;
    // Stays 0 when the container is of another kind or when no container came back. A TW_FIX32 is
    // held here as its raw 32 bits, to be compared with fix32().
    TW_UINT32 item = 0;  // a one value's item
};

// Cuts an expected image to its first rows. The length must not exceed the image's own, since
// resize() would then append rows of zeros. The image is taken by value, so the caller's copy
// keeps its full length.
ExpectedImage first_rows(ExpectedImage image, uint32_t length) {
    image.length = length;
    image.rows.resize(static_cast<size_t>(image.row_bytes) * length);
    return image;
}

// A host on the road through the Source Manager.
class Host {
public:
    // The lambda holds this, so a Host must stay where it was built: a copy or a move would leave
    // call pointing at the old object. The tests create each Host in place and pass host.call on
    // to transfer().
    explicit Host(const std::string& sim_settings = "1")
        : session(sim_settings), call([this](TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
              return session.call(dg, dat, msg, data);
          }) {}

    TW_UINT16 set(TW_UINT16 cap, TW_UINT16 item_type, TW_UINT32 item) { return set_one(call, cap, item_type, item); }

    // Sends a capability message that returns a container, such as MSG_GET, MSG_GETCURRENT,
    // MSG_RESET or MSG_QUERYSUPPORT, and copies out what the tests compare. Under TWAIN the host
    // owns the returned handle, so it is freed here and the Answer holds no pointer into it.
    Answer ask(TW_UINT16 msg, TW_UINT16 cap) {
        TW_CAPABILITY capability{cap, TWON_DONTCARE16, nullptr};
        Answer answer;
        answer.result = call(DG_CONTROL, DAT_CAPABILITY, msg, &capability);
        answer.con_type = capability.ConType;
        // A refused request may leave no container. The result and the container type are already
        // recorded by then, and the item fields keep their zeros.
        if (!capability.hContainer) return answer;
        const void* container = GlobalLock(capability.hContainer);
        // Each TWAIN container structure begins with its ItemType, so this read is valid before
        // the kind is known. The item itself sits at a place that depends on the kind and is read
        // for a one value alone.
        answer.item_type = *static_cast<const TW_UINT16*>(container);
        if (capability.ConType == TWON_ONEVALUE) answer.item = static_cast<const TW_ONEVALUE*>(container)->Item;
        GlobalUnlock(capability.hContainer);
        GlobalFree(capability.hContainer);
        return answer;
    }

    // The frame goes both ways: it is what MSG_SET sends, and afterwards it holds whatever the
    // source left in the structure. The copy back happens whatever the result, so look at the
    // result before using the frame.
    TW_UINT16 layout(TW_UINT16 msg, TW_FRAME* frame) {
        TW_IMAGELAYOUT layout{};
        layout.Frame = *frame;
        TW_UINT16 result = call(DG_IMAGE, DAT_IMAGELAYOUT, msg, &layout);
        *frame = layout.Frame;
        return result;
    }

    // Sends the area as edges, not as a size: small_area goes out as 1.0, 1.0, 1.6 and 1.4 inches.
    // The units must already be inches, which negotiate() sees to. A frame the source adjusted
    // shows only as TWRC_CHECKSTATUS, because the adjusted edges stay in the local variable.
    TW_UINT16 set_frame(const Area& area) {
        TW_FRAME frame = {inches(area.left), inches(area.top), inches(area.left + area.width),
                          inches(area.top + area.length)};
        return layout(MSG_SET, &frame);
    }

    // The transfer mechanism, inches, the pixel type and one resolution for both axes.
    void negotiate(Mechanism mechanism, int scan_mode, int dpi) {
        // A failed ASSERT leaves negotiate() but not the test that called it. The test is marked
        // as failed and runs on with whatever was set up to that point.
        ASSERT_EQ(set(ICAP_XFERMECH, TWTY_UINT16, xfer_mech_of(mechanism)), TWRC_SUCCESS);
        ASSERT_EQ(set(ICAP_UNITS, TWTY_UINT16, TWUN_INCHES), TWRC_SUCCESS);
        ASSERT_EQ(set(ICAP_PIXELTYPE, TWTY_UINT16, pixel_type_of(scan_mode)), TWRC_SUCCESS);
        // Only the horizontal resolution is sent. That the vertical one follows is checked in the
        // first test, where both read 200 after this one capability is set.
        ASSERT_EQ(set(ICAP_XRESOLUTION, TWTY_FIX32, fix32(dpi)), TWRC_SUCCESS);
    }

    // Enables the source with ShowUI and ModalUI off and no parent window, so the scan runs on
    // negotiated values and the settings file alone. It comes after all negotiation in these
    // tests.
    TW_UINT16 enable() {
        TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
        return call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }

    TW_UINT16 info(TW_IMAGEINFO* info) { return call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, info); }

    TW_UINT16 pending(TW_UINT16 msg, TW_UINT16* count) {
        // A count that no test expects, so a source that returns without writing the field cannot
        // be mistaken for one that answers 0.
        TW_PENDINGXFERS pending{0xbeef, 0};
        TW_UINT16 result = call(DG_CONTROL, DAT_PENDINGXFERS, msg, &pending);
        *count = pending.Count;
        return result;
    }

    // Fetches one strip of a memory transfer, which lets a test stop in the middle of an image
    // where transfer() would run to its end. The structure is cleared on each call, so Rows and
    // BytesPerRow belong to this strip and not to the one before.
    TW_UINT16 strip(std::vector<uint8_t>& buffer, TW_IMAGEMEMXFER* xfer) {
        *xfer = TW_IMAGEMEMXFER{};
        // The memory is the host's own and is passed as a plain pointer, not a handle. Length is
        // the vector's size, so the vector has to be sized before the call.
        xfer->Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
        return call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, xfer);
    }

    // Declared before call, hence built first and destroyed last: the callable never outlives the
    // session it forwards to.
    ScannerSession session;
    Call call;
};

// The resolution each request is scanned at, and the image it gives of the frame.
struct ResolutionCase {
    int requested, scanned;
};

// A frame in inches from the corner.
TW_FRAME frame_in_inches(int left, int top, int right, int bottom) {
    return {{static_cast<TW_INT16>(left), 0}, {static_cast<TW_INT16>(top), 0}, {static_cast<TW_INT16>(right), 0},
            {static_cast<TW_INT16>(bottom), 0}};
}

// Windows of the dialog class created on this thread while the object lives.
class DialogCounter {
public:
    // The count is static because a hook procedure receives no object pointer. Two counters alive
    // at once would therefore share and reset one number. The hook covers the current thread only,
    // so it sees dialogs that the source creates on the host's own thread.
    DialogCounter() {
        count = 0;
        hook = SetWindowsHookExA(WH_CBT, watch, nullptr, GetCurrentThreadId());
    }
    ~DialogCounter() { UnhookWindowsHookEx(hook); }
    // Must be checked before a count of 0 is believed, since without the hook nothing is ever
    // counted.
    bool hooked() const { return hook != nullptr; }
    static int count;

private:
    static LRESULT CALLBACK watch(int code, WPARAM wparam, LPARAM lparam) {
        // Windows sends this while the window is being created, before it can be visible. A dialog
        // is therefore counted even if it is never shown or is gone again before the transfer
        // returns.
        if (code == HCBT_CREATEWND) {
            char name[16] = {};
            GetClassNameA(reinterpret_cast<HWND>(wparam), name, sizeof name);
            // "#32770" is the class name Windows gives its standard dialogs. A longer class name
            // is cut to 15 characters by the call above and still cannot equal these six.
            if (std::strcmp(name, "#32770") == 0) ++count;
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }
    HHOOK hook = nullptr;
};

int DialogCounter::count = 0;

}  // namespace

TEST(HostQuestions, CurrentValuesSupportFeederAndIndicatorsAreAnsweredAsHostsReadThem) {
    write_settings(paper_letter, mode_gray, 300, decoy_area);
    {
        Host host("adf=3");
        ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
        // 200 differs from the 300 in the settings file, so the answers below show the negotiated
        // value and not the stored one.
        ASSERT_EQ(host.set(ICAP_XRESOLUTION, TWTY_FIX32, fix32(200)), TWRC_SUCCESS);
        // A current value is one value, for the resolutions too; the list stays a range.
        for (TW_UINT16 cap : {ICAP_XRESOLUTION, ICAP_YRESOLUTION}) {
            const Answer current = host.ask(MSG_GETCURRENT, cap);
            EXPECT_EQ(current.result, TWRC_SUCCESS);
            EXPECT_EQ(current.con_type, TWON_ONEVALUE) << cap;
            EXPECT_EQ(current.item_type, TWTY_FIX32);
            EXPECT_EQ(current.item, fix32(200));
            EXPECT_EQ(host.ask(MSG_GET, cap).con_type, TWON_RANGE);
        }
        // MSG_QUERYSUPPORT: the TWQC_ flags of the messages each capability serves.
        struct Support {
            TW_UINT16 cap;
            TW_UINT32 flags;
        };
        // The flags are get 1, set 2, get default 4, get current 8 and reset 16. 0x1F is all five;
        // 0x0D is 1 + 4 + 8, a capability that can be read but neither set nor reset.
        for (Support c : {Support{ICAP_XRESOLUTION, 0x1F}, Support{CAP_XFERCOUNT, 0x1F}, Support{CAP_INDICATORS, 0x1F},
                          Support{CAP_FEEDERLOADED, 0x0D}, Support{CAP_SUPPORTEDCAPS, 0x0D},
                          Support{ICAP_PHYSICALWIDTH, 0x0D}}) {
            const Answer support = host.ask(MSG_QUERYSUPPORT, c.cap);
            EXPECT_EQ(support.result, TWRC_SUCCESS) << c.cap;
            EXPECT_EQ(support.con_type, TWON_ONEVALUE) << c.cap;
            EXPECT_EQ(support.item_type, TWTY_INT32) << c.cap;
            EXPECT_EQ(support.item, c.flags) << c.cap;
        }
        EXPECT_EQ(host.ask(MSG_QUERYSUPPORT, 0x1000).result, TWRC_FAILURE);  // CAP_AUTHOR
        // The condition code belongs to the latest failure, so it is read before any other request
        // is made.
        EXPECT_EQ(host.session.condition(), TWCC_BADCAP);
        // Three pages lie in the feeder, and the source takes them from there.
        for (TW_UINT16 cap : {CAP_FEEDERLOADED, CAP_FEEDERENABLED}) {
            const Answer feeder = host.ask(MSG_GETCURRENT, cap);
            EXPECT_EQ(feeder.item_type, TWTY_BOOL);
            EXPECT_EQ(feeder.item, static_cast<TW_UINT32>(TRUE)) << cap;
        }
        // The indicators are shown until the host turns them off; a reset turns them on.
        EXPECT_EQ(host.ask(MSG_GETCURRENT, CAP_INDICATORS).item, static_cast<TW_UINT32>(TRUE));
        ASSERT_EQ(host.set(CAP_INDICATORS, TWTY_BOOL, FALSE), TWRC_SUCCESS);
        EXPECT_EQ(host.ask(MSG_GETCURRENT, CAP_INDICATORS).item, static_cast<TW_UINT32>(FALSE));
        // MSG_RESET answers with a container as well, holding the value after the reset. The
        // MSG_GET that follows shows that the value was really stored and not merely reported.
        EXPECT_EQ(host.ask(MSG_RESET, CAP_INDICATORS).item, static_cast<TW_UINT32>(TRUE));
        EXPECT_EQ(host.ask(MSG_GET, CAP_INDICATORS).item, static_cast<TW_UINT32>(TRUE));
        // A boolean capability takes 0 or 1; any other number is refused, not read as true.
        EXPECT_EQ(host.set(CAP_INDICATORS, TWTY_BOOL, 2), TWRC_FAILURE);
        EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
    }
    {
        Host host("1");  // an empty feeder
        ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
        for (TW_UINT16 cap : {CAP_FEEDERLOADED, CAP_FEEDERENABLED})
            EXPECT_EQ(host.ask(MSG_GET, cap).item, static_cast<TW_UINT32>(FALSE)) << cap;
        EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

// The image is then delivered at the request, resampled (its pixels are the resample
// test's): the scanned size times requested / scanned, rounded half up.
TEST(HostQuestions, ARequestIsScannedAtTheSmallestResolutionThatHoldsIt) {
    write_settings(paper_letter, mode_colour, 300, decoy_area);
    for (ResolutionCase c : {ResolutionCase{75, 150}, ResolutionCase{100, 150}, ResolutionCase{150, 150},
                             ResolutionCase{200, 300}, ResolutionCase{400, 600}}) {
        SCOPED_TRACE("requested " + std::to_string(c.requested));
        Host host;
        ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
        host.negotiate(Mechanism::native, mode_gray, c.requested);
        ASSERT_EQ(host.set_frame(small_area), TWRC_SUCCESS);
        ASSERT_EQ(host.enable(), TWRC_SUCCESS);
        const ExpectedImage want = expected_scan(mode_gray, c.scanned, small_area.left, small_area.top,
                                                 small_area.width, small_area.length);
        const uint32_t requested = static_cast<uint32_t>(c.requested), scanned = static_cast<uint32_t>(c.scanned);
        // Integer arithmetic for rounding pixels * requested / scanned half up: 91 pixels scanned
        // at 150 for a request of 75 are 45.5, and (13650 + 150) / 300 gives 46. With requested
        // equal to scanned it returns the pixels unchanged.
        auto at_request = [&](uint32_t pixels) { return (2 * pixels * requested + scanned) / (2 * scanned); };
        TW_IMAGEINFO info{};
        // The image information is asked for before the transfer and must already give the
        // delivered size, because a host sizes its own buffers by it.
        ASSERT_EQ(host.info(&info), TWRC_SUCCESS);
        EXPECT_EQ(info.XResolution.Whole, c.requested);
        EXPECT_EQ(info.YResolution.Whole, c.requested);
        EXPECT_EQ(info.ImageWidth, static_cast<TW_INT32>(at_request(want.width)));
        EXPECT_EQ(info.ImageLength, static_cast<TW_INT32>(at_request(want.length)));
        TW_UINT16 result = TWRC_FAILURE;
        const Delivered got = transfer(host.call, Mechanism::native, &result);
        EXPECT_EQ(result, TWRC_XFERDONE);
        EXPECT_EQ(got.width, at_request(want.width));
        EXPECT_EQ(got.length, at_request(want.length));
        // expected_scan() describes the image at the scanned resolution, so pixels can be compared
        // only where no resampling took place, here the 150 dpi case.
        if (c.requested == c.scanned) {
            expect_image(got, want);
        }
        EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST(HostQuestions, TheHostsFrameOrPageSizeIsWhatIsScanned) {
    // The settings say Letter: the host's frame, or its page size, decides.
    write_settings(paper_letter, mode_colour, 150, decoy_area);
    {
        Host host;
        ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
        host.negotiate(Mechanism::native, mode_colour, 150);
        // A page size first, then the frame, which makes the size Custom.
        ASSERT_EQ(host.set(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_A4LETTER), TWRC_SUCCESS);
        TW_FRAME frame = frame_in_inches(1, 1, 3, 3);
        ASSERT_EQ(host.layout(MSG_SET, &frame), TWRC_SUCCESS);
        // A frame replaces the page size chosen just before it, and the capability must then stop
        // naming that page. The next part checks the opposite order, where the later page size
        // wins over the frame.
        EXPECT_EQ(host.ask(MSG_GETCURRENT, ICAP_SUPPORTEDSIZES).item, static_cast<TW_UINT32>(TWSS_NONE));
        TW_FRAME current{};
        ASSERT_EQ(host.layout(MSG_GET, &current), TWRC_SUCCESS);
        EXPECT_EQ(current.Left.Whole, 1);
        EXPECT_EQ(current.Right.Whole, 3);
        ASSERT_EQ(host.enable(), TWRC_SUCCESS);
        TW_UINT16 result = TWRC_FAILURE;
        const Delivered got = transfer(host.call, Mechanism::native, &result);
        EXPECT_EQ(result, TWRC_XFERDONE);
        // The frame from 1 to 3 inches in hundredths: it starts at 100, 100 and is 200 wide and
        // 200 long.
        expect_image(got, expected_scan(mode_colour, 150, 100, 100, 200, 200));
        EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
    }
    // A page size after a frame is scanned as that page (1/600 inch at 150 dpi).
    struct Page {
        TW_UINT16 size;
        TW_INT32 width, length;
    };
    // Division by 4 takes 1/600 inch to 150 dpi and drops the remainder: A4 is 1240 x 1753, Legal
    // 1275 x 2102 and A5 874 x 1240 pixels. The image information is enough to tell the pages
    // apart, so no page is transferred here.
    for (Page c : {Page{TWSS_A4LETTER, 4960 / 4, 7015 / 4}, Page{TWSS_USLEGAL, 5102 / 4, 8409 / 4},
                   Page{TWSS_A5, 3496 / 4, 4960 / 4}}) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        Host host;
        ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
        host.negotiate(Mechanism::native, mode_black_white, 150);
        ASSERT_EQ(host.set_frame(small_area), TWRC_SUCCESS);
        ASSERT_EQ(host.set(ICAP_SUPPORTEDSIZES, TWTY_UINT16, c.size), TWRC_SUCCESS);
        ASSERT_EQ(host.enable(), TWRC_SUCCESS);
        TW_IMAGEINFO info{};
        ASSERT_EQ(host.info(&info), TWRC_SUCCESS);
        EXPECT_EQ(info.ImageWidth, c.width);
        EXPECT_EQ(info.ImageLength, c.length);
        EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
    }
    // Frames the bed cannot take as they are: adjusted, and said so.
    {
        Host host;
        ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
        ASSERT_EQ(host.set(ICAP_UNITS, TWTY_UINT16, TWUN_INCHES), TWRC_SUCCESS);
        // The right edge at 9 inches lies beyond the 8.5 inch bed. The source does not trim that
        // one edge but falls back to the whole bed, so the left edge goes to 0 too. Only whole
        // inches are compared, hence 8 for 8.5.
        TW_FRAME past_the_edge = frame_in_inches(1, 1, 9, 3);
        EXPECT_EQ(host.layout(MSG_SET, &past_the_edge), TWRC_CHECKSTATUS);
        TW_FRAME current{};
        ASSERT_EQ(host.layout(MSG_GET, &current), TWRC_SUCCESS);
        EXPECT_EQ(current.Left.Whole, 0);
        EXPECT_EQ(current.Right.Whole, 8);  // the whole bed, 8.5 x 14 in
        EXPECT_EQ(current.Bottom.Whole, 14);
        // An edge before the corner is treated differently: the left edge alone moves from -1 to
        // 0, while the top at 1 and the right at 3 stay as they were asked for.
        TW_FRAME before_the_corner = frame_in_inches(-1, 1, 3, 3);
        EXPECT_EQ(host.layout(MSG_SET, &before_the_corner), TWRC_CHECKSTATUS);
        ASSERT_EQ(host.layout(MSG_GET, &current), TWRC_SUCCESS);
        EXPECT_EQ(current.Left.Whole, 0);
        EXPECT_EQ(current.Top.Whole, 1);
        EXPECT_EQ(current.Right.Whole, 3);
        TW_FRAME inside = frame_in_inches(2, 2, 4, 5);
        EXPECT_EQ(host.layout(MSG_RESET, &inside), TWRC_SUCCESS);
        EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST(HostQuestions, ACountOfOneOrAResetEndsTheTransfers) {
    // The feeder takes black and white at a preset size; Legal is the whole bed.
    write_settings(paper_legal, mode_black_white, 150, decoy_area);
    // Three ways to finish with pages left in the feeder: a negotiated count of one followed by
    // the ordinary MSG_ENDXFER, a reset after the first page, and a reset before any page was
    // taken. All three must leave the source in the same finished state.
    enum class End { count_of_one, reset_after_first, reset_before_any };
    for (End end : {End::count_of_one, End::reset_after_first, End::reset_before_any}) {
        SCOPED_TRACE(static_cast<int>(end));
        Host host("adf=3");
        ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
        if (end == End::count_of_one) {
            ASSERT_EQ(host.set(CAP_XFERCOUNT, TWTY_INT16, 1), TWRC_SUCCESS);
        }
        ASSERT_EQ(host.enable(), TWRC_SUCCESS);
        TW_UINT16 count = 7;
        if (end != End::reset_before_any) {
            TW_UINT16 result = TWRC_FAILURE;
            const Delivered first = transfer(host.call, Mechanism::native, &result);
            EXPECT_EQ(result, TWRC_XFERDONE);
            EXPECT_EQ(first.length, 8409u / 4);
            const TW_UINT16 msg = end == End::count_of_one ? MSG_ENDXFER : MSG_RESET;
            ASSERT_EQ(host.pending(msg, &count), TWRC_SUCCESS);
        } else {
            ASSERT_EQ(host.pending(MSG_RESET, &count), TWRC_SUCCESS);
        }
        EXPECT_EQ(count, 0) << "two pages are still in the feeder, yet none is pending";
        // Nothing more is scanned, by any mechanism.
        host.session.forget_record();
        for (Mechanism mechanism : {Mechanism::native, Mechanism::memory, Mechanism::file}) {
            SCOPED_TRACE(name_of(mechanism));
            TW_UINT16 result = TWRC_SUCCESS;
            const Delivered none = transfer(host.call, mechanism, &result);
            EXPECT_EQ(result, TWRC_FAILURE);
            EXPECT_EQ(host.session.condition(), TWCC_SEQERROR);
            // Each refused transfer raises exactly one message box. Taking it inside the loop
            // keeps the count at 1 for every mechanism and lets the closing check of the test find
            // none.
            EXPECT_EQ(take_message_boxes().size(), 1u);
        }
        EXPECT_TRUE(host.session.blocks().empty()) << "the scanner was sent commands";
        TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
        // The source stays enabled after its last transfer, so a host must still be able to
        // disable it in the usual order before closing.
        EXPECT_EQ(host.call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST(HostQuestions, EveryMechanismTakesEveryFeederPage) {
    write_settings(paper_legal, mode_black_white, 150, decoy_area);
    // 2102 rows. The 1402 hundredths asked of expected_scan() below come to 2103 rows at 150 dpi,
    // so first_rows() cuts each expected page to the length that is delivered.
    const uint32_t length = 8409 / 4;
    std::vector<ExpectedImage> pages;
    for (int page = 1; page <= 3; ++page)
        pages.push_back(first_rows(expected_scan(mode_black_white, 150, 0, 0, 850, 1402, page), length));
    ASSERT_NE(pages[0].rows, pages[1].rows) << "the pages must differ for this test to tell them apart";
    for (Mechanism mechanism : {Mechanism::memory, Mechanism::native, Mechanism::file}) {
        SCOPED_TRACE(name_of(mechanism));
        Host host("adf=3");
        ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
        // Only the mechanism is negotiated here. Mode, paper and resolution come from the settings
        // file, so this test also covers a host that leaves them alone.
        ASSERT_EQ(host.set(ICAP_XFERMECH, TWTY_UINT16, xfer_mech_of(mechanism)), TWRC_SUCCESS);
        ASSERT_EQ(host.enable(), TWRC_SUCCESS);
        for (int page = 1; page <= 3; ++page) {
            SCOPED_TRACE("page " + std::to_string(page));
            TW_UINT16 result = TWRC_FAILURE;
            const Delivered got = transfer(host.call, mechanism, &result);
            ASSERT_EQ(result, TWRC_XFERDONE);
            expect_image(got, pages[page - 1]);
            TW_UINT16 count = 7;
            ASSERT_EQ(host.pending(MSG_ENDXFER, &count), TWRC_SUCCESS);
            // The count says whether another page follows, not how many: after page 1 two pages
            // remain and the answer is still 1. MSG_ENDXFER is needed after each page to move on
            // to the next.
            EXPECT_EQ(count, page < 3 ? 1 : 0);
        }
        EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST(HostQuestions, AMemoryImageEndedBetweenItsStripsIsDropped) {
    write_settings(paper_custom, mode_colour, 150, decoy_area);
    const ExpectedImage want = expected_scan(mode_colour, 150, small_area.left, small_area.top, small_area.width,
                                             small_area.length);
    for (TW_UINT16 msg : {MSG_ENDXFER, MSG_RESET}) {
        SCOPED_TRACE(msg == MSG_ENDXFER ? "MSG_ENDXFER" : "MSG_RESET");
        Host host;
        ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
        host.negotiate(Mechanism::memory, mode_colour, 150);
        ASSERT_EQ(host.set_frame(small_area), TWRC_SUCCESS);
        ASSERT_EQ(host.enable(), TWRC_SUCCESS);
        // Strips of four rows: the image is far from done after the first.
        std::vector<uint8_t> buffer(4 * ((want.row_bytes + 3) / 4 * 4));
        TW_IMAGEMEMXFER xfer{};
        ASSERT_EQ(host.strip(buffer, &xfer), TWRC_SUCCESS);
        ASSERT_EQ(xfer.Rows, 4u);
        // Shows that a file exists in mid-image; without it, finding no file after the image is
        // ended would prove nothing.
        ASSERT_FALSE(working_files().empty()) << "the image under way holds its raw work file";
        TW_UINT16 count = 7;
        ASSERT_EQ(host.pending(msg, &count), TWRC_SUCCESS);
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(working_files().empty()) << "the ended image still holds its files";
        TW_UINT16 result = TWRC_FAILURE;
        // Both messages drop the image and report 0 pending, but they leave different states.
        // After MSG_ENDXFER a further transfer is accepted and starts over, whereas after
        // MSG_RESET it is out of sequence, fails with TWCC_SEQERROR and raises a message box.
        if (msg == MSG_ENDXFER) {
            // The next call begins a new image, from its first row.
            const Delivered again = transfer(host.call, Mechanism::memory, &result);
            EXPECT_EQ(result, TWRC_XFERDONE);
            expect_image(again, want);
        } else {
            EXPECT_EQ(host.strip(buffer, &xfer), TWRC_FAILURE);
            EXPECT_EQ(host.session.condition(), TWCC_SEQERROR);
            EXPECT_EQ(take_message_boxes().size(), 1u);
        }
        EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
        EXPECT_TRUE(working_files().empty());
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

// Called once for each top-level window of the thread. The flag is only ever set, never cleared,
// so a later window cannot undo a match, and returning TRUE keeps the enumeration going. Just the
// first 12 characters of the title are compared, so whatever follows them may vary.
BOOL CALLBACK note_progress_window(HWND window, LPARAM found) {
    char title[64] = {};
    GetWindowTextA(window, title, sizeof title);
    if (IsWindowVisible(window) && std::strncmp(title, "Transferring", 12) == 0) *reinterpret_cast<bool*>(found) = true;
    return TRUE;
}

// The progress dialog of a transfer is up on this thread.
bool progress_window_shown() {
    bool shown = false;
    // The enumeration finishes before the call returns, so passing the address of a local variable
    // is fine.
    EnumThreadWindows(GetCurrentThreadId(), note_progress_window, reinterpret_cast<LPARAM>(&shown));
    return shown;
}

TEST(HostQuestions, DisablingBetweenTheStripsOfAMemoryImageEndsIt) {
    write_settings(paper_custom, mode_colour, 150, decoy_area);
    const ExpectedImage want = expected_scan(mode_colour, 150, small_area.left, small_area.top, small_area.width,
                                             small_area.length);
    Host host;
    ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
    host.negotiate(Mechanism::memory, mode_colour, 150);
    ASSERT_EQ(host.set_frame(small_area), TWRC_SUCCESS);
    ASSERT_EQ(host.enable(), TWRC_SUCCESS);
    std::vector<uint8_t> buffer(4 * ((want.row_bytes + 3) / 4 * 4));
    TW_IMAGEMEMXFER xfer{};
    ASSERT_EQ(host.strip(buffer, &xfer), TWRC_SUCCESS);
    // Must hold before the source is disabled, or the check that the window is gone afterwards
    // would pass for a window that never existed.
    ASSERT_TRUE(progress_window_shown()) << "the image under way shows its progress";
    TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
    // Disables the source without a MSG_ENDXFER first, as a host that gives up in mid-image does.
    // The source has to take down the progress window and release the work files by itself.
    ASSERT_EQ(host.session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_FALSE(progress_window_shown());
    EXPECT_TRUE(working_files().empty()) << "the ended image holds no file";
    EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST(HostQuestions, IndicatorsOffShowNoProgressWithoutTheUserInterface) {
    write_settings(paper_custom, mode_gray, 150, decoy_area);
    for (Mechanism mechanism : {Mechanism::native, Mechanism::memory, Mechanism::file}) {
        // The run with indicators on is the control: it shows that this mechanism does create a
        // dialog the counter can see, which gives the 0 of the other run its meaning.
        for (bool indicators : {true, false}) {
            SCOPED_TRACE(std::string(name_of(mechanism)) + (indicators ? ", indicators on" : ", indicators off"));
            Host host;
            ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
            host.negotiate(mechanism, mode_gray, 150);
            ASSERT_EQ(host.set_frame(small_area), TWRC_SUCCESS);
            ASSERT_EQ(host.set(CAP_INDICATORS, TWTY_BOOL, indicators ? TRUE : FALSE), TWRC_SUCCESS);
            ASSERT_EQ(host.enable(), TWRC_SUCCESS);
            TW_UINT16 result = TWRC_FAILURE;
            Delivered got;
            {
                // Lives only around the transfer, so dialogs made while opening or enabling are
                // not counted. The static count starts again from 0 for each combination.
                DialogCounter dialogs;
                ASSERT_TRUE(dialogs.hooked());
                got = transfer(host.call, mechanism, &result);
                if (indicators) {
                    EXPECT_GT(DialogCounter::count, 0);
                } else {
                    EXPECT_EQ(DialogCounter::count, 0);
                }
            }
            EXPECT_EQ(result, TWRC_XFERDONE);
            expect_image(got, expected_scan(mode_gray, 150, small_area.left, small_area.top, small_area.width,
                                            small_area.length));
            EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
        }
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST(HostQuestions, NegotiatedBrightnessReachesAScanWithoutTheUserInterface) {
    write_settings(paper_custom, mode_gray, 150, decoy_area);
    const ExpectedImage want = expected_scan(mode_gray, 150, small_area.left, small_area.top, small_area.width,
                                             small_area.length);
    struct ToneCase {
        TW_UINT16 cap;
        int value;
    };
    // Both values are negative, so they also exercise the sign handling of fix32().
    for (ToneCase c : {ToneCase{ICAP_BRIGHTNESS, -500}, ToneCase{ICAP_CONTRAST, -600}}) {
        SCOPED_TRACE(c.cap == ICAP_BRIGHTNESS ? "brightness" : "contrast");
        Host host;
        ASSERT_EQ(host.session.open(), TWRC_SUCCESS);
        host.negotiate(Mechanism::native, mode_gray, 150);
        ASSERT_EQ(host.set_frame(small_area), TWRC_SUCCESS);
        ASSERT_EQ(host.set(c.cap, TWTY_FIX32, fix32(c.value)), TWRC_SUCCESS);
        ASSERT_EQ(host.enable(), TWRC_SUCCESS);
        TW_UINT16 result = TWRC_FAILURE;
        const Delivered got = transfer(host.call, Mechanism::native, &result);
        ASSERT_EQ(result, TWRC_XFERDONE);
        // These sizes have to match before the loops start, because the loops index the delivered
        // rows by the expected width and length.
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.length, want.length);
        // Each level of the chart becomes one level of the tone table, and the image is
        // no longer the unadjusted one.
        std::map<uint8_t, uint8_t> table;
        int inconsistent = 0, changed = 0;
        for (uint32_t j = 0; j < want.length; ++j)
            for (uint32_t i = 0; i < want.width; ++i) {
                const uint8_t from = want.row(j)[i], to = got.rows[static_cast<size_t>(j) * got.row_bytes + i];
                // emplace() keeps the first pairing it sees for a level. If 200 first became 150
                // and a later 200 became 151, the entry still says 150 and the pixel counts as
                // inconsistent. This checks that the adjustment is a pure function of the level
                // without fixing what the table must contain.
                auto entry = table.emplace(from, to).first;
                if (entry->second != to) ++inconsistent;
                if (to != from) ++changed;
                if (c.cap == ICAP_BRIGHTNESS && to > from) ++inconsistent;  // darker everywhere
            }
        EXPECT_EQ(inconsistent, 0);
        // More than half of the pixels must have changed; an adjustment that was negotiated but
        // never applied would pass the consistency check with a change count of 0.
        EXPECT_GT(changed, static_cast<int>(want.width * want.length / 2));
        EXPECT_EQ(host.session.close(), TWRC_SUCCESS);
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

// White box: the memory transfer's buffer size for a turned image, which only the user
// interface turns.
class TurnedMemoryImage : public SourceObjects {};

TEST_F(TurnedMemoryImage, TheSmallestBufferTheSourceNamesHoldsTheTurnedRows) {
    ASSERT_EQ(open(), TWRC_SUCCESS);
    TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    // 1365 x 30 pixels upright at 300 dpi (rows of 4095 bytes); turned, rows of 90 bytes.
    const Area wide = {0, 280, 455, 10};
    for (int rotation : {0, 1, 2}) {
        SCOPED_TRACE("rotation " + std::to_string(rotation));
        // Writes the source's own settings directly, since no capability is used here to turn an
        // image. The area is stored both as edges and as a size, and the two must agree: left 0
        // and width 455 give right 455, top 280 and length 10 give bottom 290.
        ScanSettings& s = scan_settings;
        s.scan_mode = mode_colour;
        s.scan_type = 0;
        s.resolution = s.x_resolution = s.y_resolution = 300;
        s.resolution_index = 1;
        s.paper_index = paper_custom;
        s.paper_code = 255;
        s.area_left = wide.left;
        s.area_top = wide.top;
        s.area_right = wide.left + wide.width;
        s.area_bottom = wide.top + wide.length;
        s.area_width = wide.width;
        s.area_length = wide.length;
        s.rotation = rotation;
        TW_IMAGEINFO info{};
        ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        // Taken from the reported width, which is that of the image after turning: 3 * 1365 = 4095
        // bytes upright, 3 * 30 = 90 bytes turned.
        const uint32_t row_bytes = 3 * static_cast<uint32_t>(info.ImageWidth);
        TW_SETUPMEMXFER setup{};
        ASSERT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
        // Two rows, each padded to four bytes: 4098 / 4 * 8 = 8192 upright and 93 / 4 * 8 = 184
        // turned. A size worked out from the upright rows would not match for the turned image.
        EXPECT_EQ(setup.MinBufSize, (row_bytes + 3) / 4 * 8);
        // A host that allocates just that much receives the image, two rows a call.
        std::vector<uint8_t> buffer(setup.MinBufSize);
        const ExpectedImage upright = expected_scan(mode_colour, 300, wide.left, wide.top, wide.width, wide.length);
        const ExpectedImage want = rotation == 0 ? upright : turned(upright, rotation);
        uint32_t rows = 0;
        TW_UINT16 result = TWRC_SUCCESS;
        int wrong = 0;
        // The limit keeps a source that never reports the end from hanging the test. The turned
        // image has 1365 rows and needs 683 calls at two rows each, well below 2000.
        for (int k = 0; k < 2000 && result == TWRC_SUCCESS; ++k) {
            TW_IMAGEMEMXFER xfer{};
            xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
            result = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
            if (result != TWRC_SUCCESS && result != TWRC_XFERDONE) break;
            // Two rows per call until fewer are left: an image of 1365 rows ends with a strip of
            // one. That last strip arrives together with TWRC_XFERDONE, so its rows are checked
            // and counted like the others before the loop stops.
            EXPECT_EQ(xfer.Rows, want.length - rows < 2 ? want.length - rows : 2u);
            for (uint32_t j = 0; j < xfer.Rows && rows + j < want.length; ++j)
                if (!same_row(want, rows + j, buffer.data() + static_cast<size_t>(j) * xfer.BytesPerRow)) ++wrong;
            rows += xfer.Rows;
        }
        EXPECT_EQ(result, TWRC_XFERDONE);
        EXPECT_EQ(rows, want.length);
        EXPECT_EQ(wrong, 0);
        TW_PENDINGXFERS pending{};
        // Ends this image so that the next rotation starts a new one from its first row in the
        // same open session.
        ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    }
    EXPECT_TRUE(take_message_boxes().empty());
}
