// DAT_IMAGELAYOUT: the scan area as a TWAIN frame in inches, centimetres and pixels, read
// and set. White box after a real open, where the unit and the area are set directly,
// and black box through the stand-in Source Manager in the default unit.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "acquire/scan_job.h"
#include "device/scanner.h"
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

// Checks how the scan area, held in scan_settings in hundredths of an inch, becomes a TWAIN frame
// and back. Reading the area in inches or centimetres adds 0.01 in across and 0.03 in down, while
// pixels get no offset. Setting removes no offset, cuts each edge to whole hundredths and holds
// the result to the 850 x 1400 bed. Expected frames are written as Fix pairs, each worth whole +
// frac / 65536. Tests choose unit and area first, then call through get() or set(), which also
// check the return code.
struct Fix {
    TW_INT16 whole;
    TW_UINT16 frac;
};

struct Frame {
    Fix left, top, right, bottom;
};

TW_FIX32 fix(Fix f) { return TW_FIX32{f.whole, f.frac}; }

// The frame is filled by position, so the order must stay left, top, right, bottom; the document,
// page and frame numbers start at zero.
TW_IMAGELAYOUT layout_of(const Frame& f) {
    TW_IMAGELAYOUT layout{};
    layout.Frame = {fix(f.left), fix(f.top), fix(f.right), fix(f.bottom)};
    return layout;
}

// Both halves of each number are compared exactly, so a conversion off by 1/65536 of a unit fails.
void expect_frame(const TW_IMAGELAYOUT& layout, const Frame& f) {
    const TW_FRAME& frame = layout.Frame;
    EXPECT_EQ(frame.Left.Whole, f.left.whole);
    EXPECT_EQ(frame.Left.Frac, f.left.frac);
    EXPECT_EQ(frame.Top.Whole, f.top.whole);
    EXPECT_EQ(frame.Top.Frac, f.top.frac);
    EXPECT_EQ(frame.Right.Whole, f.right.whole);
    EXPECT_EQ(frame.Right.Frac, f.right.frac);
    EXPECT_EQ(frame.Bottom.Whole, f.bottom.whole);
    EXPECT_EQ(frame.Bottom.Frac, f.bottom.frac);
    EXPECT_EQ(layout.DocumentNumber, 0u);
    EXPECT_EQ(layout.PageNumber, 0u);
    EXPECT_EQ(layout.FrameNumber, 0u);
}

// Edges in hundredths of an inch from the bed's corner; the whole bed is {0, 0, 850, 1400}.
struct Area {
    int32_t left, top, right, bottom;
};

class ImageLayout : public SourceObjects {
protected:
    void SetUp() override {
        SourceObjects::SetUp();
        ASSERT_EQ(open(), TWRC_SUCCESS);
        // With any page size set, get() would answer the page instead of the area the tests put
        // in.
        scan_settings.supported_size = 0;
        set_area({0, 0, 850, 1100});
    }
    // Width and length must agree with the edges, and expect_area() holds the source to the same
    // rule.
    void set_area(const Area& a) {
        ScanSettings& s = scan_settings;
        s.area_left = a.left;
        s.area_top = a.top;
        s.area_right = a.right;
        s.area_bottom = a.bottom;
        s.area_width = a.right - a.left;
        s.area_length = a.bottom - a.top;
    }
    // Pixels use x_resolution for Left and Right and y_resolution for Top and Bottom, so unequal
    // values reveal swapped axes.
    void use_unit(TW_UINT16 unit, uint16_t x_resolution = 300, uint16_t y_resolution = 300) {
        scan_settings.layout_unit = unit;
        scan_settings.x_resolution = x_resolution;
        scan_settings.y_resolution = y_resolution;
    }
    TW_UINT16 layout_call(TW_UINT16 msg, TW_IMAGELAYOUT* layout) {
        return call(DG_IMAGE, DAT_IMAGELAYOUT, msg, layout);
    }
    TW_IMAGELAYOUT get(TW_UINT16 msg = MSG_GET) {
        TW_IMAGELAYOUT layout;
        // The garbage shows whether the source writes the three numbers that expect_frame() wants
        // as 0, and not just the frame.
        std::memset(&layout, 0x55, sizeof layout);
        EXPECT_EQ(layout_call(msg, &layout), TWRC_SUCCESS);
        return layout;
    }
    void set(const Frame& f, TW_UINT16 msg = MSG_SET, TW_UINT16 result = TWRC_SUCCESS) {
        TW_IMAGELAYOUT layout = layout_of(f);
        EXPECT_EQ(layout_call(msg, &layout), result);
    }
    void expect_area(const Area& a) {
        const ScanSettings& s = scan_settings;
        EXPECT_EQ(s.area_left, a.left);
        EXPECT_EQ(s.area_top, a.top);
        EXPECT_EQ(s.area_right, a.right);
        EXPECT_EQ(s.area_bottom, a.bottom);
        EXPECT_EQ(s.area_width, a.right - a.left);
        EXPECT_EQ(s.area_length, a.bottom - a.top);
    }
};

// For 8.5 in, 8.50 + 0.01 = 8.51 and 0.51 * 65536 = 33423; for 11 in, 11.03 gives 1966. In
// centimetres the offset is added before converting: 8.51 * 2.54 = 21.6154, and 0.6154 * 65536
// rounds to 40331.
TEST_F(ImageLayout, TheAreaIsAnsweredInInchesAndCentimetresWithTheirOffsets) {
    struct UnitCase {
        TW_UINT16 unit;
        Area area;
        Frame frame;
    };
    const UnitCase cases[] = {
        {TWUN_INCHES, {0, 0, 850, 1100}, {{0, 655}, {0, 1966}, {8, 33423}, {11, 1966}}},
        {TWUN_INCHES, {100, 250, 427, 1170}, {{1, 655}, {2, 34734}, {4, 18350}, {11, 47841}}},
        {TWUN_CENTIMETERS, {0, 0, 850, 1100}, {{0, 1665}, {0, 4994}, {21, 40331}, {28, 1062}}},
        {TWUN_CENTIMETERS, {100, 250, 427, 1170}, {{2, 37054}, {6, 27931}, {10, 57095}, {29, 52049}}},
    };
    for (const UnitCase& c : cases) {
        use_unit(c.unit);
        set_area(c.area);
        for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT}) {
            SCOPED_TRACE(testing::Message() << "unit " << c.unit << " left " << c.area.left << " msg " << msg);
            expect_frame(get(msg), c.frame);
        }
    }
}

// The default's corner carries no offset, but its far edges do: 8.51 and 14.03 in. In pixels the
// bed is 850 * 300 / 100 = 2550 by 1400 * 150 / 100 = 2100.
TEST_F(ImageLayout, TheDefaultIsTheWholeBedFromTheExactCorner) {
    use_unit(TWUN_INCHES);
    set_area({100, 100, 200, 200});
    expect_frame(get(MSG_GETDEFAULT), {{0, 0}, {0, 0}, {8, 33423}, {14, 1966}});
    use_unit(TWUN_CENTIMETERS);
    expect_frame(get(MSG_GETDEFAULT), {{0, 0}, {0, 0}, {21, 40331}, {35, 41694}});
    use_unit(TWUN_PIXELS, 300, 150);
    expect_frame(get(MSG_GETDEFAULT), {{0, 0}, {0, 0}, {2550, 0}, {2100, 0}});
    // Asking for the default leaves the current area as it was.
    expect_area({100, 100, 200, 200});
}

// The page replaces the area in the answer: 826 reads as 8.26 + 0.01 = 8.27 in, or 826 * 300 / 100
// = 2478 pixels.
TEST_F(ImageLayout, WhileAPageSizeIsSetThePageIsAnsweredFromTheCorner) {
    scan_settings.supported_size = 1;  // A4
    scan_settings.frame_width = 826;
    scan_settings.frame_length = 1170;
    set_area({100, 250, 427, 1100});
    use_unit(TWUN_INCHES);
    expect_frame(get(), {{0, 0}, {0, 0}, {8, 17695}, {11, 47841}});
    use_unit(TWUN_PIXELS, 300, 300);
    expect_frame(get(), {{0, 0}, {0, 0}, {2478, 0}, {3510, 0}});
    // Setting the frame makes it what is scanned: the size becomes Custom.
    use_unit(TWUN_INCHES);
    scan_settings.paper_index = 0;
    scan_settings.paper_code = 2;
    set({{1, 0}, {1, 0}, {5, 0}, {6, 0}});
    expect_area({100, 100, 500, 600});
    EXPECT_EQ(scan_settings.supported_size, 0);
    EXPECT_EQ(scan_settings.paper_index, 8);
    EXPECT_EQ(scan_settings.paper_code, 255);
    // Now the area is answered again, offset at all four edges, where the page had an exact
    // corner.
    expect_frame(get(), {{1, 655}, {1, 1966}, {5, 655}, {6, 1966}});
}

// Edges are cut, not rounded: {0, 655} is 0.99 of a hundredth and gives 0. {14, 1} still cuts to
// 1400 and passes, while {14, 700} gives 1401 and is beyond the bed. Left and Top are then lost as
// well, because the whole bed replaces the frame.
TEST_F(ImageLayout, SetTakesTheFrameInInchesAndCentimetresAndGuardsTheBed) {
    struct SetCase {
        TW_UINT16 unit;
        Frame frame;
        Area area;
        TW_UINT16 result;
    };
    const TW_UINT16 ok = TWRC_SUCCESS, adjusted = TWRC_CHECKSTATUS;
    const SetCase cases[] = {
        // Right 8.5 in is 850; 9 in lies beyond the bed, which then becomes the area.
        {TWUN_INCHES, {{0, 0}, {0, 0}, {8, 32768}, {11, 0}}, {0, 0, 850, 1100}, ok},
        {TWUN_INCHES, {{1, 0}, {2, 0}, {9, 0}, {11, 0}}, {0, 0, 850, 1400}, adjusted},
        {TWUN_INCHES, {{1, 0}, {2, 0}, {8, 0}, {14, 700}}, {0, 0, 850, 1400}, adjusted},
        {TWUN_INCHES, {{1, 0}, {2, 0}, {8, 0}, {14, 1}}, {100, 200, 800, 1400}, ok},
        {TWUN_INCHES, {{1, 32768}, {0, 655}, {7, 0}, {14, 0}}, {150, 0, 700, 1400}, ok},
        // 2.54 cm is a hair short of 100 hundredths; 21.59 cm is 849.
        {TWUN_CENTIMETERS, {{2, 35389}, {2, 35390}, {21, 38666}, {27, 0}}, {99, 100, 849, 1062}, ok},
    };
    for (const SetCase& c : cases) {
        use_unit(c.unit);
        set_area({0, 0, 850, 1100});
        // MSG_RESET takes the frame handed in just as MSG_SET does; it does not go back to the
        // default.
        for (TW_UINT16 msg : {MSG_SET, MSG_RESET}) {
            SCOPED_TRACE(testing::Message() << "unit " << c.unit << " right " << c.frame.right.whole << " msg " << msg);
            set(c.frame, msg, c.result);
            expect_area(c.area);
        }
    }
}

// Halves go up when reading: 1.5 becomes 2 and 4.5 becomes 5.
TEST_F(ImageLayout, PixelsAreHundredthsTimesTheResolutionRoundedToTheNearestPixel) {
    use_unit(TWUN_PIXELS, 300, 300);
    set_area({0, 0, 850, 1100});
    expect_frame(get(), {{0, 0}, {0, 0}, {2550, 0}, {3300, 0}});
    use_unit(TWUN_PIXELS, 150, 600);
    set_area({1, 3, 3, 1100});  // 1.5 and 4.5 pixels at 150 dpi
    expect_frame(get(), {{2, 0}, {18, 0}, {5, 0}, {6600, 0}});

    // Set: pixels x 100 / resolution, each axis its own.
    use_unit(TWUN_PIXELS, 300, 300);
    set({{0, 0}, {0, 0}, {2550, 0}, {3300, 0}});
    expect_area({0, 0, 850, 1100});
    use_unit(TWUN_PIXELS, 150, 600);
    set({{301, 7}, {1201, 0}, {1275, 0}, {6000, 0}});
    // Setting cuts: 301 * 100 / 150 = 200.67 and 1201 * 100 / 600 = 200.17 both give 200.
    expect_area({200, 200, 850, 1000});
}

TEST_F(ImageLayout, PixelsAnsweredGiveTheSameAreaBackWhenSet) {
    struct Resolutions {
        uint16_t x, y;
    };
    for (Resolutions r : {Resolutions{150, 600}, Resolutions{300, 300}, Resolutions{600, 150}}) {
        use_unit(TWUN_PIXELS, r.x, r.y);
        // Runs Bottom over each hundredth of the bed's length and Left and Right over each of its
        // width, 0 to 850. Left equals Right, so setting must accept an area of no width.
        for (int32_t h = 0; h <= 1400; ++h) {
            Area area{h * 850 / 1400, h / 2, h * 850 / 1400, h};
            set_area(area);
            TW_IMAGELAYOUT layout = get();
            ASSERT_EQ(layout_call(MSG_SET, &layout), TWRC_SUCCESS);
            const ScanSettings& s = scan_settings;
            ASSERT_TRUE(s.area_left == area.left && s.area_top == area.top && s.area_right == area.right &&
                        s.area_bottom == area.bottom)
                << r.x << " x " << r.y << " dpi, " << area.left << ", " << area.top << ", " << area.right << ", "
                << area.bottom << " came back as " << s.area_left << ", " << s.area_top << ", " << s.area_right
                << ", " << s.area_bottom;
        }
    }
}

// A Fix with a negative value has a negative whole and a positive fraction: {-1, 32768} is -1 +
// 0.5 = -0.5.
TEST_F(ImageLayout, AnEdgeBeforeTheCornerIsTheCornerAndABadAreaIsNeverScanned) {
    use_unit(TWUN_INCHES);
    // Left -0.5 in and Top -1 in lie before the bed's corner: adjusted to it, and said so.
    set({{-1, 32768}, {-1, 0}, {8, 0}, {10, 0}}, MSG_SET, TWRC_CHECKSTATUS);
    // Unlike a frame beyond the far edges, this one keeps Right and Bottom; just the negative
    // edges move to 0.
    expect_area({0, 0, 800, 1000});
    auto boxes = take_message_boxes();
    EXPECT_TRUE(boxes.empty());

    // Left beyond Right.
    set({{5, 0}, {0, 0}, {2, 0}, {10, 0}});
    // Crossed edges are stored as given and reported as success, with a width of 200 - 500 = -300.
    expect_area({500, 0, 200, 1000});
    // The crossed area is stopped here: preparing the job returns 0, shows the box and leaves no
    // job marked prepared.
    EXPECT_EQ(prepare_scan_job(), 0);
    boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Scan Area Too Small");
    EXPECT_FALSE(scan_job.job_prepared);
}

// Turning pixels into hundredths divides by the resolution, so a zero on one axis is enough to
// refuse the frame, even with 300 on the other.
TEST_F(ImageLayout, PixelsWithoutAResolutionAreRefusedAndOtherMessagesToo) {
    use_unit(TWUN_PIXELS, 0, 300);
    TW_IMAGELAYOUT layout = layout_of({{0, 0}, {0, 0}, {100, 0}, {100, 0}});
    EXPECT_EQ(layout_call(MSG_SET, &layout), TWRC_FAILURE);
    EXPECT_EQ(source.condition_code.ConditionCode, TWCC_BADVALUE);
    // The refusal leaves the area from SetUp whole, with no edge already overwritten.
    expect_area({0, 0, 850, 1100});
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "General failure in response to DAT_IMAGEINFO.  Bad value error.");

    EXPECT_EQ(layout_call(MSG_GETFIRST, &layout), TWRC_FAILURE);
    EXPECT_EQ(source.condition_code.ConditionCode, TWCC_BADPROTOCOL);
    boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "General failure in response to DAT_IMAGEINFO.  Bad protocol error.");
}

TEST(ImageLayoutThroughTheManager, AnOpenSourceSetsAndAnswersTheFrameInInches) {
    ScannerSession session;
    ASSERT_EQ(session.open(), TWRC_SUCCESS);
    // No state check: the layout is served from state 4 on.
    TW_IMAGELAYOUT layout{};
    layout.Frame = {{0, 0}, {0, 0}, {8, 32768}, {11, 0}};
    ASSERT_EQ(session.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
    TW_IMAGELAYOUT answer{};
    ASSERT_EQ(session.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &answer), TWRC_SUCCESS);
    // Reading back does not return the numbers that were set: 8.5 in went in and 8.51 comes out,
    // because the offset is added on reading.
    expect_frame(answer, {{0, 655}, {0, 1966}, {8, 33423}, {11, 1966}});
    ASSERT_EQ(session.call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT, &answer), TWRC_SUCCESS);
    expect_frame(answer, {{0, 0}, {0, 0}, {8, 33423}, {14, 1966}});
    EXPECT_TRUE(take_message_boxes().empty());
}

}  // namespace
