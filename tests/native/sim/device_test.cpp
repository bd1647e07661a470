/*
 * Drives the simulated scanner through the transport calls and checks its replies, image data,
 * faults and record. A scan runs in a fixed order: a parameter block, the geometry it yields, an
 * announcement of the exact data size, data reads, then the end block. Blocks are 64 bytes and go
 * to the command pipe; an answer waits on the reply pipe until it is read or displaced by the next
 * block. use() sets the variable and control() rewrites the control file, so a test can change the
 * device under handles that are already open.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "sim_fixture.h"

namespace {

class SimDeviceTest : public SimFixture {};

// Whole-bed parameters in units of 1/600 inch, so code 2 gives one pixel a unit. Position and
// level keep the defaults of ScanParameters. With the origin at 0 the block spans the full 5102 by
// 8409, which BadParameterBlocksLeaveNoGeometry relies on to make a shift of 1 invalid.
ScanParameters bed_block(uint8_t resolution_code) {
    ScanParameters p;
    p.resolution_code = resolution_code;
    p.colour_code = COLOUR_CODE_COLOUR;
    p.paper_code = 11;
    p.width = 5102;
    p.length = 8409;
    return p;
}

TEST_F(SimDeviceTest, GeometryOfTheBedForEveryResolutionCode) {
    struct Case {
        uint8_t code;
        ScanGeometry expected;
    };
    // The codes take every 12th, 4th, 2nd and 1st unit, and partial pixels are cut off: 5102 / 12
    // gives 425 and 8409 / 12 gives 700. Lines are then padded to a multiple of 16 pixels, so 425
    // becomes 432 and 2551 becomes 2560, while the line count is not padded.
    const Case cases[] = {
        {255, {432, 700, 425, 700}},
        {0, {1280, 2102, 1275, 2102}},
        {1, {2560, 4204, 2551, 4204}},
        {2, {5104, 8409, 5102, 8409}},
    };
    const Link link = open_link();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        ASSERT_TRUE(send(link, set_parameters_command(bed_block(c.code))));
        ScanGeometry g;
        ASSERT_TRUE(geometry(link, &g));
        EXPECT_EQ(g.line_pixels, c.expected.line_pixels);
        EXPECT_EQ(g.line_count, c.expected.line_count);
        EXPECT_EQ(g.image_width, c.expected.image_width);
        EXPECT_EQ(g.image_length, c.expected.image_length);
    }
    // A width already a multiple of 16 gets no surplus; a tiny area none at all.
    ScanGeometry g;
    ASSERT_TRUE(send(link, set_parameters_command(area(1, 2, 100, 100, 4960, 7015))));
    ASSERT_TRUE(geometry(link, &g));
    EXPECT_EQ(g.line_pixels, 2480);
    EXPECT_EQ(g.image_length, 3507);
    // 11 units are less than one 12-unit step in both directions. The device still answers, with
    // zeros, and padding leaves 0 at 0.
    ASSERT_TRUE(send(link, set_parameters_command(area(255, 3, 0, 0, 11, 11))));
    ASSERT_TRUE(geometry(link, &g));
    EXPECT_EQ(g.line_pixels, 0);
    EXPECT_EQ(g.line_count, 0);
}

TEST_F(SimDeviceTest, ColourPlanesComeRedGreenBlue) {
    // 11811 pixels per metre is 300 dpi, the resolution of code 1, so file pixels map one to one
    // onto scanned ones.
    write_bmp("solid.bmp", 20, 10, 11811, [](int32_t, int32_t) { return Rgb{10, 20, 30}; });
    use("image=" + path("solid.bmp"));
    const Link link = open_link();
    ScanGeometry g;
    // 32 by 4 units at code 1 make 2 lines of 16 pixels, and each line carries three whole planes:
    // 3 x 16 = 48 bytes.
    const std::vector<uint8_t> data = scan(link, area(1, 3, 0, 0, 32, 4), &g);
    ASSERT_EQ(g.line_pixels, 16);
    ASSERT_EQ(data.size(), 2u * 48);
    for (int line = 0; line < 2; ++line)
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(data[line * 48 + i], 10);
            EXPECT_EQ(data[line * 48 + 16 + i], 20);
            EXPECT_EQ(data[line * 48 + 32 + i], 30);
        }
}

TEST_F(SimDeviceTest, OneBitDataIsOneForBlackFirstPixelHighest) {
    // Column 0 black, column 10 dark gray, the rest white.
    write_bmp("marks.bmp", 32, 4, 11811, [](int32_t x, int32_t) {
        return x == 0 ? Rgb{0, 0, 0} : x == 10 ? Rgb{100, 100, 100} : Rgb{255, 255, 255};
    });
    use("image=" + path("marks.bmp"));
    const Link link = open_link();
    ScanGeometry g;
    const std::vector<uint8_t> bw = scan(link, area(1, COLOUR_CODE_BLACK_WHITE, 0, 0, 64, 2), &g);
    ASSERT_EQ(bw.size(), 4u);
    EXPECT_EQ(bw[0], 0x80);
    // The 32 pixels pack into 4 bytes, and pixel 10 is the third bit of byte 1: 0x80 >> 2 = 0x20.
    // Plain black and white counts gray 100 as black, unlike the halftone below at this pixel.
    EXPECT_EQ(bw[1], 0x20);
    EXPECT_EQ(bw[2], 0x00);
    EXPECT_EQ(bw[3], 0x00);
    // Photo: black stays black, white stays white; gray 100 passes thresholds up to 100.
    const std::vector<uint8_t> photo = scan(link, area(1, COLOUR_CODE_PHOTO, 0, 0, 64, 2), &g);
    ASSERT_EQ(photo.size(), 4u);
    EXPECT_EQ(photo[0] & 0x80, 0x80);
    EXPECT_EQ(photo[0] & 0x7F, 0);
    EXPECT_EQ(photo[1] & 0xDF, 0);
    // Pixel 10 of line 0 meets threshold 16 x B4[0][2] + 8 = 40: Y 100 is not below it.
    EXPECT_EQ(photo[1] & 0x20, 0);
}

TEST_F(SimDeviceTest, ChartSampledAt150And300DpiAgreesAtCommonPoints) {
    const Link link = open_link();
    // The 150 dpi scan samples at 300 + 4i and the 300 dpi one at 300 + 2i, so low pixel i and
    // high pixel 2i hit the same point: pixels 5 and 10 both land on 320. Lines pair up the same
    // way, j with 2j.
    const ScanParameters at150 = area(0, 3, 300, 600, 2400, 1600);
    ScanParameters at300 = at150;
    at300.resolution_code = 1;
    ScanGeometry g150, g300;
    const std::vector<uint8_t> low = scan(link, at150, &g150);
    const std::vector<uint8_t> high = scan(link, at300, &g300);
    ASSERT_EQ(g150.image_width, 600);
    ASSERT_EQ(g300.image_width, 1200);
    // The strides must come from line_pixels, not image_width: 600 pixels are padded to 608, while
    // 1200 is 75 x 16 and stays.
    const uint32_t p150 = g150.line_pixels, p300 = g300.line_pixels;
    ASSERT_EQ(low.size(), 3u * p150 * g150.line_count);
    ASSERT_EQ(high.size(), 3u * p300 * g300.line_count);
    int compared = 0, not_white = 0;
    for (uint32_t j = 0; j < g150.line_count; ++j)
        for (uint32_t i = 0; i < g150.image_width; ++i)
            for (uint32_t plane = 0; plane < 3; ++plane) {
                const uint8_t a = low[(j * 3 + plane) * p150 + i];
                const uint8_t b = high[(2 * j * 3 + plane) * p300 + 2 * i];
                ASSERT_EQ(a, b) << "pixel " << i << "," << j << " plane " << plane;
                ++compared;
                not_white += a != 255;
            }
    EXPECT_GT(not_white, compared / 4);  // the area holds the ramps and patches
}

// Scans down the whole bed through every band of the chart (whose rows repeat), every
// colour code, levels away from neutral and a feeder page, byte for byte against the
// scanner's data rules applied to the chart point by point.
TEST_F(SimDeviceTest, ScansDownTheBedFollowTheDataRules) {
    use("adf=1");
    const Link link = open_link();
    const ScanParameters scans[] = {
        area(2, 3, 2000, 0, 900, 8409),   // 600 dpi colour, the feeder page
        area(1, 2, 3, 5, 1200, 8400, 7),  // the flatbed page from here on: 300 dpi gray, brighter
        area(1, 0, 4000, 0, 1102, 8409, 2),  // black and white, darker
        area(0, 1, 11, 0, 5000, 8409),    // photo halftone
        area(2, 3, 0, 3600, 5102, 300, 9),
    };
    // With adf=1 the first scan takes the numbered page and empties the feeder, so the reference
    // uses chart page 1 once and page 0, the flatbed, afterwards.
    int page = 1;
    for (const ScanParameters& p : scans) {
        ScanGeometry g;
        const std::vector<uint8_t> data = scan(link, p, &g);
        const ReferenceScan expected =
            reference_scan(p, [page](int32_t x, int32_t y) { return chart_point(x, y, page); });
        ASSERT_EQ(data.size(), expected.data.size());
        EXPECT_TRUE(data == expected.data) << "colour code " << int(p.colour_code) << ", level " << int(p.level);
        page = 0;
    }
}

TEST_F(SimDeviceTest, BmpIsReproducedExactlyAtItsOwnResolution) {
    // Within 37 by 21 no product exceeds a byte (36 x 7 = 252, 20 x 11 = 220), so red alone
    // identifies the column and green the row, and a shifted or mirrored image cannot match.
    auto pixel = [](int32_t x, int32_t y) { return Rgb{uint8_t(x * 7), uint8_t(y * 11), uint8_t(x ^ y)}; };
    write_bmp("doc.bmp", 37, 21, 11811, pixel);
    use("image=" + path("doc.bmp"));
    const Link link = open_link();
    ScanGeometry g;
    // 40 pixels wide at 300 dpi: 37 from the file, then white, then 8 surplus of white.
    const std::vector<uint8_t> data = scan(link, area(1, 3, 0, 0, 80, 50), &g);
    ASSERT_EQ(g.image_width, 40);
    ASSERT_EQ(g.line_pixels, 48);
    ASSERT_EQ(g.line_count, 25);
    ASSERT_EQ(data.size(), 25u * 144);
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 48; ++x) {
            const Rgb expected = x < 37 && y < 21 ? pixel(x, y) : white;
            const Rgb got = {data[y * 144 + x], data[y * 144 + 48 + x], data[y * 144 + 96 + x]};
            ASSERT_EQ(got, expected) << x << "," << y;
        }
}

TEST_F(SimDeviceTest, FeederPagesCountDownAndEachLooksDifferent) {
    use("adf=3");
    const Link link = open_link();
    // The label band, where the page number is printed.
    const ScanParameters label = area(0, 2, page_number_left, page_number_top, 3600, 420);
    std::vector<std::vector<uint8_t>> pages;
    for (int page = 1; page <= 3; ++page) {
        // The flag is read before each scan, since the scan itself takes the page out: it is seen
        // with 3, 2 and 1 pages left and is gone after the third.
        EXPECT_EQ(ext_flags(link), EXT_DOCUMENT_LOADED) << page;
        ScanGeometry g;
        pages.push_back(scan(link, label, &g));
        const ReferenceScan expected =
            reference_scan(label, [page](int32_t x, int32_t y) { return chart_point(x, y, page); });
        EXPECT_EQ(pages.back(), expected.data) << page;
    }
    EXPECT_EQ(ext_flags(link), 0);
    EXPECT_NE(pages[0], pages[1]);
    EXPECT_NE(pages[1], pages[2]);
    // An empty feeder scans the flatbed page, which carries no number.
    ScanGeometry g;
    const std::vector<uint8_t> flat = scan(link, label, &g);
    EXPECT_EQ(flat, reference_scan(label, [](int32_t x, int32_t y) { return chart_point(x, y, 0); }).data);
    // Changing the count between two calls refills the feeder.
    control("adf=1");
    EXPECT_EQ(ext_flags(link), EXT_DOCUMENT_LOADED);
    scan(link, label, &g);
    EXPECT_EQ(ext_flags(link), 0);
}

TEST_F(SimDeviceTest, StatusAndExtendedStatusAsConfigured) {
    const Link link = open_link();
    EXPECT_EQ(status(link), 0);
    EXPECT_EQ(ext_flags(link), 0);
    for (int value : {1, 2, 3, 4, 200, 255}) {
        control("status=" + std::to_string(value));
        EXPECT_EQ(status(link), value);
    }
    control("ext_jam=1;adf=1");
    EXPECT_EQ(ext_flags(link), EXT_JAM | EXT_DOCUMENT_LOADED);
    // An image that cannot be read is a machine error.
    control("image=" + path("missing.bmp"));
    EXPECT_EQ(status(link), STATUS_MACHINE_ERROR);
    // Emptying the control file removes the image path too, and the machine error goes with it:
    // the error follows the current configuration and is not latched.
    control("");
    EXPECT_EQ(status(link), 0);
}

TEST_F(SimDeviceTest, ReplyFaultsAppearOnTheNamedCommands) {
    const Link link = open_link();
    uint8_t buffer[16];
    uint32_t count = 99;

    control("no_answer=geometry");
    ASSERT_TRUE(send(link, set_parameters_command(bed_block(255))));
    ASSERT_TRUE(send(link, get_geometry_command()));
    EXPECT_FALSE(t().read(link.reply, buffer, 8, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(status(link), 0);  // other commands still answer

    // A short reply lacks one byte: 1 becomes 0 for the status and 8 becomes 7 for the geometry.
    // The rewritten file also drops the no_answer fault, so the geometry is answered again.
    control("short=status,geometry");
    ASSERT_TRUE(send(link, get_status_command()));
    EXPECT_TRUE(t().read(link.reply, buffer, 1, &count));  // the call says success...
    EXPECT_EQ(count, 0u);                                  // ...with nothing read
    ASSERT_TRUE(send(link, get_geometry_command()));
    EXPECT_TRUE(t().read(link.reply, buffer, 8, &count));
    EXPECT_EQ(count, 7u);

    // The write reports success with 0 bytes taken, so success alone does not show that a block
    // arrived. Had it arrived, code 0 would have changed the width from 425 to 1275.
    control("write_fail=parameters");
    EXPECT_TRUE(t().write(link.command, set_parameters_command(bed_block(0)).bytes, 64, &count));
    EXPECT_EQ(count, 0u);
    ScanGeometry g;
    ASSERT_TRUE(geometry(link, &g));
    EXPECT_EQ(g.image_width, 425);  // the device never saw the new block

    // Here the calls report failure although the transfer happens: 64 bytes go out, and the reply
    // overwrites the 0xEE marker with status 0.
    control("call_fails=status");
    EXPECT_FALSE(t().write(link.command, get_status_command().bytes, 64, &count));
    EXPECT_EQ(count, 64u);
    buffer[0] = 0xEE;
    EXPECT_FALSE(t().read(link.reply, buffer, 1, &count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(SimDeviceTest, DataReadFaultsAppearAtTheKthRead) {
    const ScanParameters p = area(1, 2, 0, 0, 1200, 600);  // 608-byte lines, 300 of them
    // Four requests of 10 lines use 40 of the 300, so an empty read must come from the fault and
    // not from the end of the data.
    const uint32_t request = 10 * 608;
    struct Case {
        const char* config;
        int failing_read;   // the read that delivers nothing (0: none)
        int first_bad;      // the first read after which the status is not 0 (0: none)
        int status_value;
    };
    // read_status without read_status_value gives status 1. These two keys leave the data whole
    // and change the status from the named read until the scan ends, while read_fail withholds one
    // reply and leaves the status 0.
    const Case cases[] = {
        {"read_fail=2", 2, 0, 0},
        {"read_status=3", 0, 3, 1},
        {"read_status=1;read_status_value=3", 0, 1, 3},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        use(c.config);
        const Link link = open_link();
        ScanGeometry g;
        ASSERT_TRUE(start(link, p, &g));
        for (int k = 1; k <= 4; ++k) {
            const std::vector<uint8_t> data = exchange(link, read_data_command(request), request);
            EXPECT_EQ(data.size(), k == c.failing_read ? 0u : request) << k;
            EXPECT_EQ(status(link), c.first_bad && k >= c.first_bad ? c.status_value : 0) << k;
        }
        ASSERT_TRUE(send(link, end_scan_command()));
        EXPECT_EQ(status(link), 0);  // the scan's fault ends with it
    }
}

TEST_F(SimDeviceTest, FailedReadLosesNoData) {
    // Each row has its own red value, so a byte tells which line it came from. At code 1 the 32 by
    // 16 area gives 16-byte gray lines, and each read asks for exactly one.
    write_bmp("rows.bmp", 16, 8, 11811, [](int32_t, int32_t y) { return Rgb{uint8_t(y * 30), 0, 0}; });
    use("image=" + path("rows.bmp") + ";read_fail=2");
    const Link link = open_link();
    ScanGeometry g;
    ASSERT_TRUE(start(link, area(1, 2, 0, 0, 32, 16), &g));
    const std::vector<uint8_t> first = exchange(link, read_data_command(16), 16);
    EXPECT_TRUE(exchange(link, read_data_command(16), 16).empty());
    const std::vector<uint8_t> third = exchange(link, read_data_command(16), 16);
    ASSERT_EQ(first.size(), 16u);
    ASSERT_EQ(third.size(), 16u);
    EXPECT_EQ(first[0], (299 * 0 + 500) / 1000);
    EXPECT_EQ(third[0], (299 * 30 + 500) / 1000);  // the second line comes with the next read
}

TEST_F(SimDeviceTest, UnpluggingBetweenCallsKillsOpenHandles) {
    const Link before = open_link();
    ASSERT_EQ(status(before), 0);
    control("unplug=1");
    EXPECT_EQ(status(before), -1);
    EXPECT_EQ(open_pipe(0, 0), transport_invalid_handle());
    DeviceDescriptor d;
    EXPECT_FALSE(t().get_device_descriptor(before.control, &d));
    control("unplug=0");
    EXPECT_EQ(status(before), -1);  // a handle from before stays dead
    // A replugged device needs new handles. Closing still succeeds for a dead handle, so a client
    // can release what it opened, but a second close of the same handle is refused.
    const Link after = open_link();
    EXPECT_EQ(status(after), 0);
    EXPECT_TRUE(t().close(before.command));
    EXPECT_TRUE(t().close(after.command));
    EXPECT_FALSE(t().close(after.command));
}

TEST_F(SimDeviceTest, PulledOutDuringAScan) {
    // The second data read pulls the plug. The area gives 30 lines of 160 bytes, so the first read
    // takes one line and the data would not have run out.
    use("unplug_read=2");
    const Link link = open_link();
    ScanGeometry g;
    ASSERT_TRUE(start(link, area(1, 2, 0, 0, 320, 60), &g));
    EXPECT_EQ(exchange(link, read_data_command(160), 160).size(), 160u);
    EXPECT_TRUE(exchange(link, read_data_command(160), 160).empty());
    EXPECT_EQ(status(link), -1);
    EXPECT_EQ(open_pipe(0, 0), transport_invalid_handle());
    control("unplug_read=0");  // plugged in again
    EXPECT_EQ(status(open_link()), 0);
    const std::vector<std::string> lines = record();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "unplugged 0"), lines.end());
}

TEST_F(SimDeviceTest, DeviceNumbersAndIds) {
    struct Case {
        const char* config;
        int open_device;
        uint16_t pid;
    };
    const Case cases[] = {
        {"1", 0, 0x2025},
        {"device=3;pid=0x1111;vid=0x0ABC", 3, 0x1111},
        {"device=none", -1, 0},
        {"device=14", 14, 0x2025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        use(c.config);
        for (int n = 0; n < 15; ++n) {
            const TransportHandle h = open_pipe(n, 0);
            EXPECT_EQ(h != transport_invalid_handle(), n == c.open_device) << n;
            if (h == transport_invalid_handle()) continue;
            DeviceDescriptor d = {0, 0, 0, 0};
            ASSERT_TRUE(t().get_device_descriptor(h, &d));
            EXPECT_EQ(d.product_id, c.pid);
            EXPECT_EQ(d.vendor_id, std::string(c.config).find("vid") != std::string::npos ? 0x0ABC : 0x1234);
        }
    }
    // A second device with its own id and its own feeder.
    use("pid=0x3333;device2=5;adf=1");
    const Link first = open_link(0), second = open_link(5);
    DeviceDescriptor d;
    ASSERT_TRUE(t().get_device_descriptor(second.control, &d));
    EXPECT_EQ(d.product_id, 0x2025);
    ASSERT_TRUE(t().get_device_descriptor(first.control, &d));
    EXPECT_EQ(d.product_id, 0x3333);
    ScanGeometry g;
    // adf=1 loads one page in each feeder. This scan uses up the page of device 5, and device 0
    // still reports its own.
    scan(second, area(0, 0, 0, 0, 64, 8), &g);
    EXPECT_EQ(ext_flags(second), 0);
    EXPECT_EQ(ext_flags(first), EXT_DOCUMENT_LOADED);
}

TEST_F(SimDeviceTest, DevicePathsAndPipes) {
    // A device number runs from 0 to 14 without sign or leading zero, and a pipe from 0 to 3 with
    // nothing after it. The Usbscan part may be in capitals, and the pipe may be left out together
    // with its backslash.
    const char* refused[] = {"\\\\.\\Usbscan15\\0", "\\\\.\\Usbscan00\\0", "\\\\.\\Usbscan0\\4",
                             "\\\\.\\Usbscan0\\",   "\\\\.\\Usbscan-1",     "\\\\.\\Usbscan0\\2x",
                             "\\\\.\\Usbscan",      "Usbscan0\\2",          ""};
    for (const char* p : refused) EXPECT_EQ(t().open(p), transport_invalid_handle()) << p;
    EXPECT_EQ(t().open(nullptr), transport_invalid_handle());
    EXPECT_NE(t().open("\\\\.\\USBSCAN0\\3"), transport_invalid_handle());
    EXPECT_NE(t().open("\\\\.\\Usbscan0"), transport_invalid_handle());

    // Blocks go only to pipe 2 and replies come only from pipe 3.
    const Link link = open_link();
    uint32_t count = 99;
    uint8_t byte;
    for (TransportHandle h : {link.control, link.interrupt, link.reply}) {
        EXPECT_FALSE(t().write(h, get_status_command().bytes, 64, &count));
        EXPECT_EQ(count, 0u);
    }
    // The status reply is left waiting while the wrong pipes are tried. They must fail without
    // consuming it, since the reply pipe still has to deliver it afterwards.
    ASSERT_TRUE(send(link, get_status_command()));
    for (TransportHandle h : {link.control, link.interrupt, link.command}) {
        EXPECT_FALSE(t().read(h, &byte, 1, &count));
        EXPECT_EQ(count, 0u);
    }
    EXPECT_EQ(receive(link, 1), std::vector<uint8_t>{0});
    EXPECT_FALSE(t().write(transport_invalid_handle(), get_status_command().bytes, 64, &count));
    EXPECT_FALSE(t().close(transport_invalid_handle()));
}

TEST_F(SimDeviceTest, MalformedBlocksGetNoReply) {
    struct Case {
        const char* name;
        CommandBlock block;
    };
    auto changed = [](CommandBlock b, int at, uint8_t value) {
        b.bytes[at] = value;
        return b;
    };
    const CommandBlock status_block = get_status_command();
    const Case cases[] = {
        {"byte 0 not 3", changed(status_block, 0, 2)},
        {"unknown opcode 7", make_command(7)},
        {"unknown opcode 15", changed(make_command(15), 2, 1)},
        {"length byte", changed(status_block, 2, 2)},
        {"byte 3", changed(status_block, 3, 1)},
        {"byte 5", changed(status_block, 5, 1)},
        {"trailing byte", changed(status_block, 63, 1)},
        {"ext status length", changed(get_ext_status_command(), 2, 1)},
        {"geometry with a parameter", changed(get_geometry_command(), 6, 1)},
    };
    const Link link = open_link();
    // Valid parameters are set first, so that the geometry row is refused for its extra byte and
    // not for want of parameters.
    ASSERT_TRUE(send(link, set_parameters_command(bed_block(255))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(send(link, c.block));  // the pipe takes the bytes...
        EXPECT_TRUE(receive(link, 16).empty());  // ...the device answers nothing
        EXPECT_EQ(status(link), 0);
    }
    // A block of the wrong size.
    uint32_t written;
    t().write(link.command, status_block.bytes, 63, &written);
    EXPECT_TRUE(receive(link, 1).empty());
    const std::vector<std::string> lines = record();
    // Each of the nine rows and the 63-byte block leaves one line that starts with refused, 10 in
    // all. The good status and parameter blocks add none.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("refused", 0) == 0; }),
              long(std::size(cases)) + 1);
}

TEST_F(SimDeviceTest, BadParameterBlocksLeaveNoGeometry) {
    struct Case {
        const char* name;
        int at;  // byte of the 13-byte block
        uint8_t value;
    };
    // Level runs from 1 to 9. Left and top are wrong here because the block covers the whole bed:
    // 1 + 5102 = 5103 passes the edge, whereas other tests place smaller areas off the origin.
    const Case cases[] = {
        {"resolution code 3", 0, 3}, {"colour code 4", 1, 4}, {"level 0", 2, 0},   {"level 10", 2, 10},
        {"paper code 7", 3, 7},      {"reserved", 12, 1},     {"left 1", 4, 1},    {"top 1", 6, 1},
    };
    const Link link = open_link();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(send(link, set_parameters_command(bed_block(255))));
        ScanGeometry g;
        ASSERT_TRUE(geometry(link, &g));  // a good block answers
        CommandBlock bad = set_parameters_command(bed_block(255));
        // The parameters start at byte 6 of the command block, so an offset of 12 is byte 18, the
        // last of the 13.
        bad.bytes[6 + c.at] = c.value;
        ASSERT_TRUE(send(link, bad));
        EXPECT_FALSE(geometry(link, &g));  // and the old parameters are gone
        // With no parameters in force there is no size to match, so even an announcement of 0
        // bytes starts no scan.
        ASSERT_TRUE(send(link, announce_size_command(0)));
        EXPECT_TRUE(exchange(link, read_data_command(100), 100).empty());
    }
    CommandBlock trailing = set_parameters_command(bed_block(255));
    trailing.bytes[19] = 1;
    ASSERT_TRUE(send(link, trailing));
    ScanGeometry g;
    EXPECT_FALSE(geometry(link, &g));
}

TEST_F(SimDeviceTest, ScanStateRefusals) {
    const Link link = open_link();
    const ScanParameters p = area(0, 2, 0, 0, 640, 40);  // 160 pixels, 10 lines
    // No scan announced yet.
    EXPECT_TRUE(exchange(link, read_data_command(160), 160).empty());
    ASSERT_TRUE(send(link, announce_size_command(1600)));  // no parameters
    EXPECT_TRUE(exchange(link, read_data_command(160), 160).empty());
    ASSERT_TRUE(send(link, set_parameters_command(p)));
    ASSERT_TRUE(send(link, announce_size_command(1599)));  // wrong size
    EXPECT_TRUE(exchange(link, read_data_command(160), 160).empty());
    CommandBlock no_marker = announce_size_command(1600);
    no_marker.bytes[10] = 0;
    ASSERT_TRUE(send(link, no_marker));
    EXPECT_TRUE(exchange(link, read_data_command(160), 160).empty());

    ASSERT_TRUE(send(link, announce_size_command(1600)));
    // Requests of 0 and of 65536 bytes are refused without ending the scan: the full 1600 bytes
    // still follow, as 1000 and 600.
    EXPECT_TRUE(exchange(link, read_data_command(0), 16).empty());
    EXPECT_TRUE(exchange(link, read_data_command(65536), 16).empty());
    // More than is left: the rest, then nothing.
    EXPECT_EQ(exchange(link, read_data_command(1000), 1000).size(), 1000u);
    EXPECT_EQ(exchange(link, read_data_command(1000), 1000).size(), 600u);
    EXPECT_TRUE(exchange(link, read_data_command(1), 1).empty());
    // The end of the scan ends the data.
    ASSERT_TRUE(send(link, announce_size_command(1600)));
    ASSERT_TRUE(send(link, end_scan_command()));
    EXPECT_TRUE(exchange(link, read_data_command(160), 160).empty());
}

TEST_F(SimDeviceTest, ReplyIsReadInPiecesAndDroppedByTheNextBlock) {
    const Link link = open_link();
    ASSERT_TRUE(send(link, set_parameters_command(bed_block(255))));
    ASSERT_TRUE(send(link, get_geometry_command()));
    // Words are sent low byte first: B0 01 is 0x01B0 = 432, then come 700, 425 and 700. Reading 3
    // bytes stops inside the second word, and the next read goes on there with the remaining 5,
    // although 16 are asked for.
    EXPECT_EQ(receive(link, 3), (std::vector<uint8_t>{0xB0, 0x01, 0xBC}));
    EXPECT_EQ(receive(link, 16), (std::vector<uint8_t>{0x02, 0xA9, 0x01, 0xBC, 0x02}));
    EXPECT_TRUE(receive(link, 1).empty());
    ASSERT_TRUE(send(link, get_geometry_command()));
    EXPECT_EQ(receive(link, 2).size(), 2u);
    // Six bytes of the reply are still unread, and even a block that has no answer of its own
    // discards them.
    ASSERT_TRUE(send(link, end_scan_command()));
    EXPECT_TRUE(receive(link, 8).empty());
}

TEST_F(SimDeviceTest, RecordHoldsEveryBlockInOrder) {
    const Link link = open_link();
    DeviceDescriptor d;
    ASSERT_TRUE(t().get_device_descriptor(link.control, &d));
    const std::vector<CommandBlock> sent = {get_status_command(), get_ext_status_command(),
                                            set_parameters_command(bed_block(255)), make_command(7)};
    for (const CommandBlock& b : sent) send(link, b);
    t().close(link.command);
    const std::vector<std::vector<uint8_t>> blocks = sim_recorded_blocks(path("record.txt"));
    ASSERT_EQ(blocks.size(), sent.size());
    for (size_t k = 0; k < sent.size(); ++k)
        EXPECT_EQ(blocks[k], std::vector<uint8_t>(sent[k].bytes, sent[k].bytes + 64)) << k;
    const std::vector<std::string> lines = record();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "open " + device_path(0, 0) + " 0");
    // Opening the link's four pipes fills entries 0 to 3, so the descriptor call is entry 4.
    EXPECT_EQ(lines[4], "descriptor 0");
    EXPECT_EQ(lines.back(), "close 0 2");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "refused 0 unknown opcode"), lines.end());
}

TEST_F(SimDeviceTest, RateLimitHoldsDataBack) {
    use("rate=2000000");
    const Link link = open_link();
    ScanGeometry g;
    // Timing covers the whole exchange, so the blocks around the data can only lengthen it. With
    // no upper bound a slow machine cannot fail the test, and steady_clock does not jump when the
    // system time is set.
    const auto begun = std::chrono::steady_clock::now();
    const std::vector<uint8_t> data = scan(link, area(2, 2, 0, 0, 1600, 375), &g);  // 1600 x 375 bytes
    const auto elapsed = std::chrono::steady_clock::now() - begun;
    ASSERT_EQ(data.size(), 600000u);
    // 600000 bytes at 2 MB/s cannot arrive in less than 0.3 s.
    EXPECT_GE(elapsed, std::chrono::milliseconds(295));
}

}  // namespace
