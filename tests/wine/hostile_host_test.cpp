// A host that goes on negotiating after it enabled the source, and jobs whose sizes stop
// agreeing. Black box through the stand-in Source Manager: every MSG_SET and MSG_RESET of
// a capability or of the image layout in state 6 is refused as out of sequence and
// changes nothing, and each transfer mechanism then delivers the image of the job as it
// was prepared. White box: the states that refuse, settings the source's own windows
// change after the preparation, a prepared job whose sizes were changed, and a scanner
// that answers other sizes than it promised.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "acquire/image_acquisition.h"
#include "acquire/image_file.h"
#include "acquire/messages.h"
#include "acquire/raw_acquisition.h"
#include "acquire/scan_job.h"
#include "device/protocol.h"
#include "imaging/adjustments.h"
#include "sim/record.h"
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

constexpr int mode_colour = 0, mode_gray = 1, mode_black_white = 5;

const char caps_out_of_sequence[] = "General failure in response to DAT_CAPS.  DG DAT MSG is out of expected sequence.";
const char layout_out_of_sequence[] =
    "General failure in response to DAT_IMAGEINFO.  DG DAT MSG is out of expected sequence.";

// A scan area in hundredths of an inch.
struct Area {
    int left, top, width, length;
};

// Near the top-left corner of the chart: the corner mark, paper and the gray ramp.
constexpr Area small_area = {30, 30, 60, 45};

// The settings file of the test's temporary folder, which the source reads at MSG_OPENDS:
// a custom area, the scan mode and the resolution.
void write_settings(int scan_mode, int resolution, const Area& area) {
    std::ofstream out(test_temp_folder() + "\\ZJXXXX.ini", std::ios::binary);
    out << "[Generic R7KZ-1/2 Scanner]\r\n"
        << "Original Size=8\r\nMode=" << scan_mode << "\r\nResolution=" << resolution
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

TW_FRAME frame_of(const Area& area) {
    return {inches(area.left), inches(area.top), inches(area.left + area.width), inches(area.top + area.length)};
}

bool same_frame(const TW_FRAME& a, const TW_FRAME& b) { return std::memcmp(&a, &b, sizeof a) == 0; }


// An enumeration of 16-bit items, freed with the object.
struct Enumeration {
    explicit Enumeration(const std::vector<TW_UINT16>& items)
        : handle(GlobalAlloc(GMEM_MOVEABLE, offsetof(TW_ENUMERATION, ItemList) + 2 * items.size())) {
        auto* list = static_cast<TW_ENUMERATION*>(GlobalLock(handle));
        list->ItemType = TWTY_UINT16;
        list->NumItems = static_cast<TW_UINT32>(items.size());
        list->CurrentIndex = 0;
        list->DefaultIndex = 0;
        std::memcpy(list->ItemList, items.data(), 2 * items.size());
        GlobalUnlock(handle);
    }
    ~Enumeration() { GlobalFree(handle); }
    HGLOBAL handle;
};


// MSG_GETCURRENT of a capability answered with one value (the resolutions answer a
// range; its current value is taken).
TW_UINT32 current_of(const Call& call, TW_UINT16 cap) {
    TW_CAPABILITY capability{cap, TWON_DONTCARE16, nullptr};
    EXPECT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &capability), TWRC_SUCCESS) << cap;
    if (!capability.hContainer) return 0xFFFFFFFF;
    TW_UINT32 item = 0;
    const void* container = GlobalLock(capability.hContainer);
    if (capability.ConType == TWON_ONEVALUE) item = static_cast<const TW_ONEVALUE*>(container)->Item;
    if (capability.ConType == TWON_RANGE) item = static_cast<const TW_RANGE*>(container)->CurrentValue;
    GlobalUnlock(capability.hContainer);
    GlobalFree(capability.hContainer);
    return item;
}

TW_FRAME current_frame(const Call& call) {
    TW_IMAGELAYOUT layout{};
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
    return layout.Frame;
}

// What a host tries once it has enabled the source.
enum class Attempt {
    pixel_rgb, pixel_gray, pixel_bw, pixel_list_gray, reset_pixel, resolution_x, resolution_y, reset_resolution,
    units, frame, reset_frame,
};

struct AttemptCall {
    TW_UINT16 result;
    const char* report;
};

AttemptCall attempt(const Call& call, Attempt what) {
    switch (what) {
    case Attempt::pixel_rgb: return {set_one(call, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), caps_out_of_sequence};
    case Attempt::pixel_gray: return {set_one(call, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), caps_out_of_sequence};
    case Attempt::pixel_bw: return {set_one(call, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), caps_out_of_sequence};
    case Attempt::pixel_list_gray: {
        Enumeration list({TWPT_GRAY, TWPT_RGB});
        TW_CAPABILITY capability{ICAP_PIXELTYPE, TWON_ENUMERATION, list.handle};
        return {call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability), caps_out_of_sequence};
    }
    case Attempt::reset_pixel:
    case Attempt::reset_resolution: {
        TW_CAPABILITY capability{what == Attempt::reset_pixel ? ICAP_PIXELTYPE : ICAP_XRESOLUTION, TWON_DONTCARE16,
                                 nullptr};
        TW_UINT16 result = call(DG_CONTROL, DAT_CAPABILITY, MSG_RESET, &capability);
        if (capability.hContainer) GlobalFree(capability.hContainer);
        return {result, caps_out_of_sequence};
    }
    case Attempt::resolution_x: return {set_one(call, ICAP_XRESOLUTION, TWTY_FIX32, 300), caps_out_of_sequence};
    case Attempt::resolution_y: return {set_one(call, ICAP_YRESOLUTION, TWTY_FIX32, 600), caps_out_of_sequence};
    case Attempt::units: return {set_one(call, ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), caps_out_of_sequence};
    case Attempt::frame:
    case Attempt::reset_frame: {
        TW_IMAGELAYOUT layout{};
        layout.Frame = frame_of({0, 0, 400, 300});
        return {call(DG_IMAGE, DAT_IMAGELAYOUT, what == Attempt::frame ? MSG_SET : MSG_RESET, &layout),
                layout_out_of_sequence};
    }
    }
    return {TWRC_SUCCESS, ""};
}

// The negotiated values an attempt could touch.
struct Negotiated {
    TW_UINT32 pixel_type, bit_depth, x_resolution, y_resolution, units;
    TW_FRAME frame;
};

Negotiated negotiated(const Call& call) {
    return {current_of(call, ICAP_PIXELTYPE), current_of(call, ICAP_BITDEPTH), current_of(call, ICAP_XRESOLUTION),
            current_of(call, ICAP_YRESOLUTION), current_of(call, ICAP_UNITS), current_frame(call)};
}

void expect_unchanged(const Negotiated& before, const Negotiated& after) {
    EXPECT_EQ(after.pixel_type, before.pixel_type);
    EXPECT_EQ(after.bit_depth, before.bit_depth);
    EXPECT_EQ(after.x_resolution, before.x_resolution);
    EXPECT_EQ(after.y_resolution, before.y_resolution);
    EXPECT_EQ(after.units, before.units);
    EXPECT_TRUE(same_frame(after.frame, before.frame)) << "the frame moved";
}


struct HostileCase {
    const char* name;
    Mechanism mechanism;
    int scan_mode;  // negotiated in state 4
    int dpi;
    bool info_first;  // DAT_IMAGEINFO prepares the job before the attempts
    std::vector<Attempt> attempts;
};

const HostileCase hostile_cases[] = {
    {"colour then gray", Mechanism::native, mode_colour, 150, true, {Attempt::pixel_gray}},
    {"colour then gray", Mechanism::file, mode_colour, 150, true, {Attempt::pixel_gray}},
    {"colour then gray", Mechanism::memory, mode_colour, 150, true, {Attempt::pixel_gray}},
    {"gray then colour", Mechanism::native, mode_gray, 150, true, {Attempt::pixel_rgb}},
    {"gray then colour", Mechanism::file, mode_gray, 150, true, {Attempt::pixel_rgb}},
    {"gray then colour", Mechanism::memory, mode_gray, 150, true, {Attempt::pixel_rgb}},
    {"colour then B/W", Mechanism::native, mode_colour, 150, true, {Attempt::pixel_bw}},
    {"colour then B/W", Mechanism::file, mode_colour, 150, true, {Attempt::pixel_bw}},
    {"colour then B/W", Mechanism::memory, mode_colour, 150, true, {Attempt::pixel_bw}},
    {"B/W then colour listed", Mechanism::native, mode_black_white, 300, true, {Attempt::pixel_list_gray}},
    {"B/W, pixel type reset", Mechanism::memory, mode_black_white, 300, true, {Attempt::reset_pixel}},
    {"resolution and frame", Mechanism::native, mode_colour, 150, true,
     {Attempt::resolution_x, Attempt::resolution_y, Attempt::frame}},
    {"resolution reset, frame reset", Mechanism::file, mode_gray, 300, true,
     {Attempt::reset_resolution, Attempt::reset_frame, Attempt::units}},
    {"everything before the image information", Mechanism::memory, mode_gray, 150, false,
     {Attempt::pixel_rgb, Attempt::resolution_x, Attempt::frame}},
    {"everything before the image information", Mechanism::native, mode_black_white, 150, false,
     {Attempt::pixel_rgb, Attempt::resolution_y, Attempt::reset_frame}},
    {"B/W, then colour and a frame", Mechanism::memory, mode_black_white, 150, true,
     {Attempt::pixel_rgb, Attempt::frame}},
    {"gray at 300 dpi, then B/W and 600 dpi", Mechanism::native, mode_gray, 300, true,
     {Attempt::pixel_bw, Attempt::resolution_y}},
    {"colour at 300 dpi, then gray and a reset", Mechanism::file, mode_colour, 300, true,
     {Attempt::pixel_gray, Attempt::reset_resolution}},
};

TEST(HostileHost, NegotiationAfterEnablingIsRefusedAndTheTransferDeliversThePreparedImage) {
    for (const HostileCase& c : hostile_cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + name_of(c.mechanism) + " transfer");
        // The settings file's mode, resolution and area are replaced by the host's.
        write_settings(mode_gray, 600, {100, 100, 200, 200});
        ScannerSession session;
        const Call call = [&](TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
            return session.call(dg, dat, msg, data);
        };
        ASSERT_EQ(session.open(), TWRC_SUCCESS);
        ASSERT_EQ(set_one(call, ICAP_XFERMECH, TWTY_UINT16, xfer_mech_of(c.mechanism)), TWRC_SUCCESS);
        ASSERT_EQ(set_one(call, ICAP_UNITS, TWTY_UINT16, TWUN_INCHES), TWRC_SUCCESS);
        ASSERT_EQ(set_one(call, ICAP_PIXELTYPE, TWTY_UINT16, pixel_type_of(c.scan_mode)), TWRC_SUCCESS);
        ASSERT_EQ(set_one(call, ICAP_XRESOLUTION, TWTY_FIX32, static_cast<TW_UINT16>(c.dpi)), TWRC_SUCCESS);
        TW_IMAGELAYOUT layout{};
        layout.Frame = frame_of(small_area);
        ASSERT_EQ(call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);

        TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);

        const ExpectedImage want = expected_scan(c.scan_mode, c.dpi, small_area.left, small_area.top,
                                                 small_area.width, small_area.length);
        TW_IMAGEINFO info{};
        if (c.info_first) {
            ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        }

        const Negotiated before = negotiated(call);
        for (Attempt what : c.attempts) {
            const AttemptCall tried = attempt(call, what);
            EXPECT_EQ(tried.result, TWRC_FAILURE) << static_cast<int>(what);
            EXPECT_EQ(session.condition(), TWCC_SEQERROR) << static_cast<int>(what);
            const std::vector<MessageBoxRecord> boxes = take_message_boxes();
            ASSERT_EQ(boxes.size(), 1u) << static_cast<int>(what);
            EXPECT_EQ(boxes[0].text, tried.report);
        }
        expect_unchanged(before, negotiated(call));

        ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        EXPECT_EQ(info.ImageWidth, static_cast<TW_INT32>(want.width));
        EXPECT_EQ(info.ImageLength, static_cast<TW_INT32>(want.length));
        EXPECT_EQ(info.BitsPerPixel, static_cast<TW_INT16>(want.bits));
        EXPECT_EQ(info.XResolution.Whole, c.dpi);

        TW_UINT16 result = 0;
        const Delivered got = transfer(call, c.mechanism, &result);
        EXPECT_EQ(result, TWRC_XFERDONE);
        expect_image(got, want);
        EXPECT_TRUE(take_message_boxes().empty());
        EXPECT_EQ(working_files(), std::vector<std::string>{});

        TW_PENDINGXFERS pending{};
        EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        // Back in state 4 the host negotiates again.
        EXPECT_EQ(set_one(call, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
        EXPECT_EQ(current_of(call, ICAP_PIXELTYPE), TWPT_GRAY);
        EXPECT_EQ(session.close(), TWRC_SUCCESS);
    }
}

// White box: the source's objects, opened through DS_Entry.
class HostileJob : public SourceObjects {
protected:
    void SetUp() override {
        SourceObjects::SetUp();
        ASSERT_EQ(open(), TWRC_SUCCESS);
        for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
        for (int k = 0; k < 7; ++k) adjustments.hue[k] = adjustments.saturation[k] = adjustments.lightness[k] = 0;
    }

    Call caller() {
        return [this](TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) { return call(dg, dat, msg, data); };
    }

    // The settings as the source's own windows leave them.
    void scan_as(int scan_mode, uint16_t dpi, const Area& area, int rotation = 0) {
        ScanSettings& s = scan_settings;
        s.scan_mode = scan_mode;
        s.scan_type = scan_type_for(scan_mode);
        s.resolution = s.x_resolution = s.y_resolution = dpi;
        s.resolution_index = resolution_index_for(dpi);
        s.paper_index = 8;
        s.paper_code = 255;
        s.area_left = area.left;
        s.area_top = area.top;
        s.area_right = area.left + area.width;
        s.area_bottom = area.top + area.length;
        s.area_width = area.width;
        s.area_length = area.length;
        s.rotation = rotation;
        s.sharpness = 0;
    }

    // Enabled without the user interface, and the job prepared by DAT_IMAGEINFO. Enabling
    // so clears the rotation; it is put back as the Manual form of a user would have it.
    void prepare(Mechanism mechanism) {
        scan_settings.xfer_mech = xfer_mech_of(mechanism);
        const int32_t rotation = scan_settings.rotation;
        TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        scan_settings.rotation = rotation;
        ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        ASSERT_TRUE(scan_job.job_prepared);
        ASSERT_EQ(no_image, 0);
    }

    TW_IMAGEINFO info{};  // what the preparation's DAT_IMAGEINFO answered

    // Scans the scanner was set running for since the record was last forgotten.
    int scans_started() const {
        int count = 0;
        for (const std::vector<uint8_t>& block : sim_recorded_blocks(path("record.txt")))
            if (block.size() > 1 && block[1] == CMD_ANNOUNCE_SIZE) ++count;
        return count;
    }
};

// The settings a negotiation may change.
bool same_negotiated_settings(const ScanSettings& a, const ScanSettings& b) {
    return a.scan_mode == b.scan_mode && a.scan_type == b.scan_type && a.resolution == b.resolution &&
           a.x_resolution == b.x_resolution && a.y_resolution == b.y_resolution && a.unit == b.unit &&
           a.layout_unit == b.layout_unit && a.area_left == b.area_left && a.area_top == b.area_top &&
           a.area_right == b.area_right && a.area_bottom == b.area_bottom && a.area_width == b.area_width &&
           a.area_length == b.area_length &&
           std::memcmp(a.allowed_pixel_types, b.allowed_pixel_types, sizeof a.allowed_pixel_types) == 0;
}

struct StateCase {
    int state;
    bool negotiable;
};

// MSG_SET and MSG_RESET of a capability and of the image layout, state by state; what a
// refusal leaves is what was set before it.
TEST_F(HostileJob, OnlyAnEnabledSourceRefusesToBeNegotiated) {
    const StateCase cases[] = {{3, true}, {4, true}, {5, false}, {6, false}, {7, false}};
    const Call host = caller();
    for (const StateCase& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state));
        scan_as(mode_colour, 150, small_area);
        scan_settings.xfer_mech = TWSX_NATIVE;
        const ScanSettings before = scan_settings;
        source.ds_state = c.state;
        for (Attempt what : {Attempt::pixel_gray, Attempt::reset_pixel, Attempt::resolution_x,
                             Attempt::reset_resolution, Attempt::units, Attempt::frame, Attempt::reset_frame}) {
            scan_settings = before;
            const AttemptCall tried = attempt(host, what);
            std::vector<MessageBoxRecord> boxes = take_message_boxes();
            if (c.negotiable) {
                EXPECT_EQ(tried.result, TWRC_SUCCESS) << static_cast<int>(what);
                EXPECT_TRUE(boxes.empty()) << static_cast<int>(what);
                continue;
            }
            EXPECT_EQ(tried.result, TWRC_FAILURE) << static_cast<int>(what);
            EXPECT_EQ(source.condition_code.ConditionCode, TWCC_SEQERROR) << static_cast<int>(what);
            ASSERT_EQ(boxes.size(), 1u) << static_cast<int>(what);
            EXPECT_EQ(boxes[0].text, tried.report);
            EXPECT_TRUE(same_negotiated_settings(scan_settings, before)) << static_cast<int>(what);
        }
        // Reading stays open in every state.
        scan_settings = before;
        EXPECT_EQ(current_of(host, ICAP_PIXELTYPE), TWPT_RGB);
        EXPECT_EQ(current_of(host, ICAP_XRESOLUTION), 150u);
        TW_IMAGELAYOUT layout{};
        EXPECT_EQ(call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT, &layout), TWRC_SUCCESS);
        EXPECT_TRUE(take_message_boxes().empty());
    }
    source.ds_state = 4;
}

// What the source's own windows may change after the job was prepared (they write the
// settings directly): the scan type both ways and to B/W, the resolution, the area, the
// rotation and the sharpness. Every mechanism delivers the prepared image.
struct WindowCase {
    const char* name;
    int scan_mode;
    uint16_t dpi;
    int rotation;
    std::function<void()> change;
};

TEST_F(HostileJob, SettingsChangedAfterThePreparationWaitForTheNextJob) {
    const WindowCase cases[] = {
        {"colour, then gray", mode_colour, 150, 0, [] { scan_settings.scan_mode = 1, scan_settings.scan_type = 1; }},
        {"gray, then colour", mode_gray, 150, 0, [] { scan_settings.scan_mode = 0, scan_settings.scan_type = 0; }},
        {"colour, then B/W", mode_colour, 150, 0, [] { scan_settings.scan_mode = 5, scan_settings.scan_type = 3; }},
        {"B/W, then colour at 300 dpi", mode_black_white, 150, 0,
         [] {
             scan_settings.scan_mode = 0, scan_settings.scan_type = 0;
             scan_settings.resolution = scan_settings.x_resolution = scan_settings.y_resolution = 300;
             scan_settings.resolution_index = 1;
         }},
        {"gray, then a larger area", mode_gray, 150, 0,
         [] { scan_settings.area_width = scan_settings.area_length = 300; }},
        {"colour, then turned right and sharpened", mode_colour, 150, 0,
         [] { scan_settings.rotation = 1, scan_settings.sharpness = 3; }},
        {"gray turned left, then upright colour", mode_gray, 150, 2,
         [] { scan_settings.rotation = 0, scan_settings.scan_mode = 0, scan_settings.scan_type = 0; }},
        {"B/W turned right, then gray turned left", mode_black_white, 150, 1,
         [] { scan_settings.rotation = 2, scan_settings.scan_mode = 1, scan_settings.scan_type = 1; }},
    };
    const Call host = caller();
    for (const WindowCase& c : cases) {
        for (Mechanism mechanism : {Mechanism::native, Mechanism::file, Mechanism::memory}) {
            SCOPED_TRACE(std::string(c.name) + ", " + name_of(mechanism) + " transfer");
            scan_as(c.scan_mode, c.dpi, small_area, c.rotation);
            prepare(mechanism);
            c.change();
            // The host cannot change the job either.
            EXPECT_EQ(attempt(host, Attempt::pixel_gray).result, TWRC_FAILURE);
            EXPECT_EQ(take_message_boxes().size(), 1u);
            forget_record();
            TW_UINT16 result = 0;
            const Delivered got = transfer(host, mechanism, &result);
            EXPECT_EQ(result, TWRC_XFERDONE);
            ExpectedImage want = expected_scan(c.scan_mode, c.dpi, small_area.left, small_area.top,
                                               small_area.width, small_area.length);
            if (c.rotation) want = turned(want, c.rotation);
            expect_image(got, want);
            EXPECT_EQ(info.ImageWidth, static_cast<TW_INT32>(want.width));
            EXPECT_EQ(info.ImageLength, static_cast<TW_INT32>(want.length));
            EXPECT_EQ(info.BitsPerPixel, static_cast<TW_INT16>(want.bits));
            EXPECT_EQ(scans_started(), 1);
            EXPECT_TRUE(take_message_boxes().empty());
            EXPECT_EQ(working_files(), std::vector<std::string>{});
            EXPECT_FALSE(scan_job.job_prepared);
            TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
            ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        }
    }
}

// A prepared job whose sizes no longer agree (something wrote into it), or a scanner that
// answers other sizes at the start than at the preparation: each mechanism fails with a
// condition code, starts no scan it cannot take, frees everything and leaves nothing
// behind; the process heap stays whole.
struct DisagreeCase {
    const char* name;
    std::function<void(const std::function<void(const std::string&)>& control)> spoil;
    bool start_answers_otherwise;  // the scanner is asked, and answers "Machine Error"
};

TEST_F(HostileJob, AJobWhoseSizesDisagreeFailsCleanly) {
    const DisagreeCase cases[] = {
        {"colour job taken as gray", [](const auto&) { scan_job.job_scan_mode = 1; }, false},
        {"colour job taken as B/W", [](const auto&) { scan_job.job_scan_mode = 5; }, false},
        {"rows wider than the image", [](const auto&) { scan_job.job_row_bytes += 300; }, false},
        {"lines of another width",
         [](const auto&) { scan_job.job_line_bytes = static_cast<uint16_t>(scan_job.job_line_bytes / 3); },
         false},
        {"a pixel format of its own", [](const auto&) { scan_job.job_pixel_format = pixel_format_gray; },
         false},
        {"a block of another colour code",
         [](const auto&) { scan_job.job_parameters.colour_code = COLOUR_CODE_GRAY; }, false},
        {"more lines than delivered", [](const auto&) { scan_job.job_lines_left += 10; }, false},
        {"the scanner answers a wider image at the start",
         [](const auto& control) { control("geometry=96,67,96,67"); }, true},
        {"the scanner answers more lines at the start",
         [](const auto& control) { control("geometry=96,2000,90,2000"); }, true},
    };
    const Call host = caller();
    for (const DisagreeCase& c : cases) {
        for (Mechanism mechanism : {Mechanism::native, Mechanism::file, Mechanism::memory}) {
            SCOPED_TRACE(std::string(c.name) + ", " + name_of(mechanism) + " transfer");
            control("");
            scan_as(mode_colour, 150, small_area);
            prepare(mechanism);
            ASSERT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
            const int blocks_before = blocks_held();
            c.spoil([this](const std::string& settings) { control(settings); });
            forget_record();
            TW_UINT16 result = 0;
            const Delivered got = transfer(host, mechanism, &result);
            EXPECT_EQ(result, TWRC_FAILURE);
            EXPECT_TRUE(got.rows.empty());
            // The file transfer reports every scan that could not be made as its own.
            const TW_UINT16 condition = mechanism == Mechanism::file ? TWCC_BADCAP : TWCC_BUMMER;
            EXPECT_EQ(source.condition_code.ConditionCode, condition);
            std::vector<std::string> shown;
            for (const MessageBoxRecord& box : take_message_boxes()) shown.push_back(box.text);
            std::vector<std::string> expected_boxes;
            if (c.start_answers_otherwise) expected_boxes.push_back("Machine Error");
            if (mechanism == Mechanism::file)
                expected_boxes.push_back("General failure in response to DAT_IMAGEFILEXFER.  Bad capabilities error.");
            EXPECT_EQ(shown, expected_boxes);
            EXPECT_EQ(scans_started(), 0) << "no scan is started for a job that cannot take it";
            EXPECT_FALSE(scan_job.job_prepared);
            EXPECT_EQ(scan_job.scan_job_state, 0);
            EXPECT_FALSE(image_file.image_file_ready);
            EXPECT_EQ(blocks_held(), blocks_before);
            EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
            EXPECT_EQ(working_files(), std::vector<std::string>{});
            TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
            ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);

            // The next job is prepared afresh and scans as the scanner now answers.
            control("");
            scan_as(mode_colour, 150, small_area);
            prepare(mechanism);
            const Delivered again = transfer(host, mechanism, &result);
            EXPECT_EQ(result, TWRC_XFERDONE);
            expect_image(again, expected_scan(mode_colour, 150, small_area.left, small_area.top, small_area.width,
                                              small_area.length));
            ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        }
    }
}

// A scanner whose geometry puts the image beyond its lines is not prepared for: its rows
// would not fit into what it delivers.
TEST_F(HostileJob, AGeometryWiderThanItsLinesIsAMachineError) {
    control("geometry=16,40,90,40");
    scan_as(mode_colour, 150, small_area);
    TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    TW_IMAGEINFO info{};
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(no_image, 1);
    EXPECT_EQ(info.ImageWidth, 100);
    std::vector<std::string> shown;
    for (const MessageBoxRecord& box : take_message_boxes()) shown.push_back(box.text);
    EXPECT_EQ(shown, std::vector<std::string>{"Machine Error"});
    forget_record();
    const Call host = caller();
    for (Mechanism mechanism : {Mechanism::native, Mechanism::file}) {
        SCOPED_TRACE(name_of(mechanism));
        TW_UINT16 result = 0;
        transfer(host, mechanism, &result);
        EXPECT_EQ(result, TWRC_FAILURE);
        shown.clear();
        for (const MessageBoxRecord& box : take_message_boxes()) shown.push_back(box.text);
        EXPECT_EQ(shown, std::vector<std::string>{"Machine Error"});
    }
    EXPECT_EQ(scans_started(), 0);
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
    EXPECT_EQ(working_files(), std::vector<std::string>{});
}

}  // namespace

namespace {

// Rows wider than their lines, in a strip of as many lines as the work buffer holds: a
// tall one-bit image (rows rounded up to four bytes, three more than a line) and a
// prescan-shaped colour job whose scanner puts the image beyond its lines. The rows stay
// within the work buffer and the image comes out whole.
TEST_F(HostileJob, RowsWiderThanTheirLinesStayInsideTheWorkBuffer) {
    // 132 pixels a row in lines of 136: 17 bytes a line, 20 a row, 53970 lines, which
    // the 1 MB work buffer holds as lines (53970 x 17) but not as rows (53970 x 20).
    control("geometry=136,53970,132,53970");
    scan_as(mode_black_white, 600, {30, 30, 22, 50});
    prepare(Mechanism::native);
    EXPECT_EQ(info.ImageWidth, 132);
    EXPECT_EQ(info.ImageLength, 53970);
    TW_UINT16 result = 0;
    const Delivered got = transfer(caller(), Mechanism::native, &result);
    ASSERT_EQ(result, TWRC_XFERDONE);
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
    // The scanner samples on below the area: 53970 rows at 600 dpi are 8995 hundredths.
    expect_image(got, expected_scan(mode_black_white, 600, 30, 30, 22, 8995));
    EXPECT_EQ(working_files(), std::vector<std::string>{});
    TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);

    // A prescan takes the scanner's geometry as it comes: 16-pixel lines for 425-pixel
    // rows, 1000 of them, 1275 bytes a row.
    control("geometry=16,1000,425,1000");
    scan_as(mode_colour, 150, {0, 0, 100, 100});
    ASSERT_TRUE(create_image_file());
    fill_scan_parameters();
    ScanGeometry started{};
    ASSERT_EQ(scanner_start_scan(&started, scan_parameters), 1);
    scan_job.job_line_bytes = 16;
    scan_job.job_line_count = 1000;
    scan_job.job_lines_left = 1000;
    scan_job.job_image_width = 425;
    scan_job.job_image_length = 1000;
    scan_job.job_row_bytes = 1275;
    ASSERT_EQ(acquire_image(1, 7), 1);
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
    EXPECT_FALSE(scan_job.job_prepared) << "a prescan leaves no job prepared";
    close_image_file_writer();
    ASSERT_TRUE(open_image_file_reader());
    std::vector<uint8_t> file(7 + 1275 * 1000 + 1);
    DWORD read = 0;
    ReadFile(image_file.reader, file.data(), static_cast<DWORD>(file.size()), &read, nullptr);
    ASSERT_EQ(read, 7u + 1275 * 1000);
    // Each row holds its line's 16 pixels and zero bytes after them.
    const ExpectedImage lines = expected_scan(mode_colour, 150, 0, 0, 16 * 100 / 150 + 1, 1000 * 100 / 150 + 1);
    for (uint32_t j = 0; j < 1000; ++j) {
        const uint8_t* row = file.data() + 7 + static_cast<size_t>(j) * 1275;
        ASSERT_EQ(std::memcmp(row, lines.row(j), 48), 0) << "row " << j;
        bool zero = true;
        for (uint32_t k = 48; k < 1275; ++k) zero = zero && row[k] == 0;
        ASSERT_TRUE(zero) << "row " << j;
    }
    discard_image_file();
    EXPECT_EQ(working_files(), std::vector<std::string>{});
    EXPECT_TRUE(take_message_boxes().empty());
}

}  // namespace
