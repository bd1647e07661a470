// DAT_IMAGEINFO: the image of the prepared scan job as the host is told it. White box
// after a real open (state 6 is reached only through MSG_ENABLEDS, so the tests set it),
// and one black-box refusal through the stand-in Source Manager.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "acquire/scan_job.h"
#include "device/scanner.h"
#include "sim/record.h"
#include "sim/transport.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/source_objects.h"
#include "tests/wine/bench/scanner_session.h"
#include "twain/entry.h"
#include "twain/identity.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

// Checks what DAT_IMAGEINFO answers about the job about to be scanned: size in pixels, samples,
// depth, pixel type and resolution. The fixture opens the source, forces state 6 and puts a known
// job into the shared scan_settings; a test then changes some settings, calls get() and compares
// the answer with a Described row. A call that can prepare the job sets scan_job.job_prepared, and
// later answers come from that job, so a test that changes settings must clear the flag to see
// them take effect. Refusals and scanner faults also leave a message box, which is taken and
// compared by its text.
class ImageInfo : public SourceObjects {
protected:
    void SetUp() override {
        SourceObjects::SetUp();
        ASSERT_EQ(open(), TWRC_SUCCESS);
        source.ds_state = 6;
        // Colour, 300 dpi, the custom area 8.5 x 11 in.
        ScanSettings& s = scan_settings;
        s.scan_mode = 0;
        s.scan_type = 0;
        // Resolution and index are set as a pair: 300 goes with index 1 here, 150 with 0 and 200
        // with 2 in the tests below.
        s.resolution = s.x_resolution = s.y_resolution = 300;
        s.resolution_index = 1;
        s.manual_mode = 0;
        s.rotation = 0;
        s.paper_index = 8;
        s.paper_code = 255;
        // Edges are in hundredths of an inch, so at 300 dpi the area is 850 * 300 / 100 = 2550
        // pixels by 3300 lines. With left and top at 0, right equals the width and bottom the
        // length.
        s.area_left = s.area_top = 0;
        s.area_right = s.area_width = 850;
        s.area_bottom = s.area_length = 1100;
        s.image_size_kb = 0;
        // Drops what opening has put in the record, so that parameter_blocks_sent() counts from
        // zero for the test's own calls.
        forget_record();
    }
    // Counts recorded blocks whose second byte is the set-parameters command; the size is tested
    // first because a shorter block has no second byte. The tests use the count to tell whether a
    // job was prepared anew.
    size_t parameter_blocks_sent() {
        size_t count = 0;
        for (const auto& block : sim_recorded_blocks(path("record.txt")))
            if (block.size() > 1 && block[1] == CMD_SET_PARAMETERS) ++count;
        return count;
    }
    // The answer, into a structure filled with garbage first so that every field counts.
    TW_UINT16 get(TW_IMAGEINFO* info, TW_UINT16 msg = MSG_GET) {
        // A 16-bit field the source left alone would read 0x5555, which matches no expected value,
        // not even the zeros of unused samples.
        std::memset(info, 0x55, sizeof *info);
        return DS_Entry(&host, DG_IMAGE, DAT_IMAGEINFO, msg, info);
    }
};

// One dpi serves both axes, since the jobs described here have equal x and y resolution. Unused
// entries of bits are written as 0 because they are compared too.
struct Described {
    TW_INT32 width, length;
    TW_INT16 samples;
    TW_INT16 bits[8];
    TW_INT16 bits_per_pixel;
    TW_INT16 pixel_type;
    TW_INT16 dpi;
};

void expect_described(const TW_IMAGEINFO& info, const Described& d) {
    EXPECT_EQ(info.XResolution.Whole, d.dpi);
    EXPECT_EQ(info.XResolution.Frac, 0);
    EXPECT_EQ(info.YResolution.Whole, d.dpi);
    EXPECT_EQ(info.YResolution.Frac, 0);
    EXPECT_EQ(info.ImageWidth, d.width);
    EXPECT_EQ(info.ImageLength, d.length);
    EXPECT_EQ(info.SamplesPerPixel, d.samples);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(info.BitsPerSample[k], d.bits[k]) << "sample " << k;
    EXPECT_EQ(info.BitsPerPixel, d.bits_per_pixel);
    EXPECT_EQ(info.Planar, 0);
    EXPECT_EQ(info.PixelType, d.pixel_type);
    EXPECT_EQ(info.Compression, 0);
}

// State 6 is required exactly: its neighbours on both sides fail with a sequence error. Boxes are
// taken inside the loop so that each pass counts its own.
TEST_F(ImageInfo, OutsideStateSixTheImageIsNotDescribed) {
    for (int state : {4, 5, 7}) {
        source.ds_state = state;
        TW_IMAGEINFO info;
        EXPECT_EQ(get(&info), TWRC_FAILURE) << state;
        EXPECT_EQ(source.condition_code.ConditionCode, TWCC_SEQERROR) << state;
        auto boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), 1u) << state;
        EXPECT_EQ(boxes[0].text, "General failure in transfer.  DG DAT MSG is out of expected sequence.");
    }
    // The refusal comes before any preparation, so nothing was sent and no job is marked prepared.
    EXPECT_EQ(parameter_blocks_sent(), 0u);
    EXPECT_FALSE(scan_job.job_prepared);
}

TEST_F(ImageInfo, OnlyMsgGetIsServed) {
    TW_IMAGEINFO info;
    EXPECT_EQ(get(&info, MSG_GETCURRENT), TWRC_FAILURE);
    EXPECT_EQ(source.condition_code.ConditionCode, TWCC_BADPROTOCOL);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "General failure in transfer.  Bad protocol error.");
    EXPECT_EQ(parameter_blocks_sent(), 0u);
}

// Rotations 1 and 2 both swap the sides: 2550 x 3300 upright becomes 3300 x 2550.
TEST_F(ImageInfo, ARotatedColourJobIsDescribedTurned) {
    for (int rotation : {1, 2}) {
        scan_settings.rotation = rotation;
        // Forces a new preparation; otherwise the second pass would be answered from the first
        // pass's job and rotation 2 would go untested.
        scan_job.job_prepared = false;
        TW_IMAGEINFO info;
        ASSERT_EQ(get(&info), TWRC_SUCCESS) << rotation;
        expect_described(info, {3300, 2550, 3, {8, 8, 8, 0, 0, 0, 0, 0}, 24, TWPT_RGB, 300});
        EXPECT_EQ(no_image, 0);
    }
    // The prepared job keeps its rotation: the settings' new one waits for the next job.
    scan_settings.rotation = 0;
    TW_IMAGEINFO info;
    ASSERT_EQ(get(&info), TWRC_SUCCESS);
    expect_described(info, {3300, 2550, 3, {8, 8, 8, 0, 0, 0, 0, 0}, 24, TWPT_RGB, 300});
    scan_job.job_prepared = false;
    ASSERT_EQ(get(&info), TWRC_SUCCESS);
    expect_described(info, {2550, 3300, 3, {8, 8, 8, 0, 0, 0, 0, 0}, 24, TWPT_RGB, 300});
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST_F(ImageInfo, EachScanTypeIsDescribedWithItsSamples) {
    struct TypeCase {
        int scan_mode;
        Described described;
    };
    // 2 x 1 in at 150 dpi.
    const TypeCase cases[] = {
        {1, {300, 150, 1, {8, 0, 0, 0, 0, 0, 0, 0}, 8, TWPT_GRAY, 150}},
        {2, {300, 150, 1, {1, 0, 0, 0, 0, 0, 0, 0}, 1, TWPT_BW, 150}},
        {5, {300, 150, 1, {1, 0, 0, 0, 0, 0, 0, 0}, 1, TWPT_BW, 150}},
        {0, {300, 150, 3, {8, 8, 8, 0, 0, 0, 0, 0}, 24, TWPT_RGB, 150}},
    };
    ScanSettings& s = scan_settings;
    s.resolution = s.x_resolution = s.y_resolution = 150;
    s.resolution_index = 0;
    s.area_right = s.area_width = 200;
    s.area_bottom = s.area_length = 100;
    for (const TypeCase& c : cases) {
        s.scan_mode = c.scan_mode;
        // The scan type goes with the mode, so it is derived again for each case instead of
        // keeping the one from SetUp.
        s.scan_type = scan_type_for(c.scan_mode);
        scan_job.job_prepared = false;
        TW_IMAGEINFO info;
        ASSERT_EQ(get(&info), TWRC_SUCCESS) << c.scan_mode;
        expect_described(info, c.described);
    }
}

// A failed preparation is still answered with TWRC_SUCCESS: the host gets default values, and the
// failure shows in no_image and one box. Since job_prepared stays false, the second pass tries
// again and meets the jam without a reset here.
TEST_F(ImageInfo, AJobThatCannotBePreparedIsDescribedAsASmallGrayImage) {
    struct Fault {
        const char* setting;
        const char* text;
    };
    for (Fault fault : {Fault{"unplug=1", "Scanner Not Ready"}, Fault{"ext_jam=1", "Document JAM on machine"}}) {
        control(fault.setting);
        // Cleared so that the 1 checked below must come from this pass.
        no_image = 0;
        TW_IMAGEINFO info;
        ASSERT_EQ(get(&info), TWRC_SUCCESS) << fault.setting;
        expect_described(info, {100, 100, 1, {8, 0, 0, 0, 0, 0, 0, 0}, 8, TWPT_GRAY, 300});
        EXPECT_EQ(no_image, 1) << fault.setting;
        EXPECT_FALSE(scan_job.job_prepared);
        auto boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), 1u) << fault.setting;
        EXPECT_EQ(boxes[0].text, fault.text);
    }
}

TEST_F(ImageInfo, APreparedJobIsDescribedWithoutAskingTheScannerAgain) {
    TW_IMAGEINFO info;
    ASSERT_EQ(get(&info), TWRC_SUCCESS);
    EXPECT_EQ(parameter_blocks_sent(), 1u);
    EXPECT_TRUE(scan_job.job_prepared);
    ASSERT_EQ(get(&info), TWRC_SUCCESS);
    EXPECT_EQ(parameter_blocks_sent(), 1u);
    EXPECT_EQ(info.ImageWidth, 2550);

    // Without a scanner found at open the defaults are told even for a prepared job.
    scan_settings.optical_resolution = 0;
    // The prepared job does not win here: the width was 2550 a moment ago and is now told as 100,
    // and still no second block goes out.
    ASSERT_EQ(get(&info), TWRC_SUCCESS);
    expect_described(info, {100, 100, 1, {8, 0, 0, 0, 0, 0, 0, 0}, 8, TWPT_GRAY, 300});
    EXPECT_EQ(no_image, 1);
    EXPECT_EQ(parameter_blocks_sent(), 1u);
}

// A setting of 200 dpi is told as 600, and the size follows the told value: 100 * 600 / 100 = 600
// pixels by 50 * 600 / 100 = 300 lines. Computed from 200 dpi it would be 200 x 100, too small for
// the image that arrives.
TEST_F(ImageInfo, TheResolutionToldIsTheOneTheScannerScansAt) {
    ScanSettings& s = scan_settings;
    s.resolution = s.x_resolution = s.y_resolution = 200;
    s.resolution_index = 2;
    s.area_right = s.area_width = 100;
    s.area_bottom = s.area_length = 50;
    TW_IMAGEINFO info;
    ASSERT_EQ(get(&info), TWRC_SUCCESS);
    EXPECT_EQ(info.XResolution.Whole, 600);
    EXPECT_EQ(info.YResolution.Whole, 600);
    EXPECT_EQ(info.ImageWidth, 600);
    EXPECT_EQ(info.ImageLength, 300);
}

// Here the state is the one the source reached by itself after opening, not one set by the test.
TEST(ImageInfoThroughTheManager, AnOpenSourceThatIsNotEnabledRefuses) {
    ScannerSession session;
    ASSERT_EQ(session.open(), TWRC_SUCCESS);
    TW_IMAGEINFO info{};
    EXPECT_EQ(session.call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    EXPECT_EQ(session.condition(), TWCC_SEQERROR);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "General failure in transfer.  DG DAT MSG is out of expected sequence.");
    std::vector<std::vector<uint8_t>> blocks = session.blocks();
    for (const auto& block : blocks) EXPECT_NE(block[1], CMD_SET_PARAMETERS);
}

}  // namespace
