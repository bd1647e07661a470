// Whole scans scripted at the command level, as the driver runs them: find the device,
// check it, send the parameters, take the geometry, announce, read every line in
// requests of whole lines with a status exchange after each, end.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace {

class SimScanTest : public SimFixture {
protected:
    // The device search: the first number whose descriptor names product 0x2025.
    bool find_scanner(Link* link) {
        for (int n = 0; n < 15; ++n) {
            const TransportHandle control = open_pipe(n, 0);
            if (control == transport_invalid_handle()) continue;
            DeviceDescriptor d = {0, 0, 0, 0};
            if (t().get_device_descriptor(control, &d) && d.product_id == 0x2025) {
                *link = {control, open_pipe(n, 1), open_pipe(n, 2), open_pipe(n, 3)};
                if (status(*link) >= 0) return true;
            }
            t().close(control);
        }
        return false;
    }

    // A scan from status check to end; returns the delivered bytes.
    std::vector<uint8_t> scripted_scan(const ScanParameters& p, ScanGeometry* g) {
        Link link;
        if (!find_scanner(&link)) {
            ADD_FAILURE() << "no scanner found";
            return {};
        }
        EXPECT_EQ(status(link), 0);
        EXPECT_EQ(ext_flags(link), 0);
        return scan(link, p, g);
    }
};

// A document of fine detail: every pixel differs from its neighbours.
Rgb busy_pixel(int32_t x, int32_t y) {
    return {uint8_t((x * 37 + y * 11) & 255), uint8_t((x * x + 3 * y) & 255), uint8_t((x ^ (y * 5)) & 255)};
}

TEST_F(SimScanTest, BmpDocumentInEveryModeResolutionAndLevel) {
    // 200 x 150 pixels at 200 dpi (7874 pixels per metre): 3 units of 1/600 inch each.
    write_bmp("busy.bmp", 200, 150, 7874, busy_pixel);
    use("device=2;image=" + path("busy.bmp"));
    auto document = [](int32_t x, int32_t y) {
        const int32_t px = x * 200 / 600, py = y * 200 / 600;
        return px < 200 && py < 150 ? busy_pixel(px, py) : white;
    };
    struct Case {
        uint8_t resolution, colour, level;
        uint16_t left, top, width, length;
    };
    const Case cases[] = {
        {1, 3, 5, 0, 0, 660, 480},      {0, 3, 9, 30, 12, 590, 401},   {2, 3, 1, 7, 5, 333, 77},
        {1, 2, 5, 100, 200, 580, 300},  {2, 2, 7, 1, 1, 610, 100},     {0, 2, 3, 0, 0, 700, 500},
        {1, 1, 5, 0, 0, 640, 300},      {2, 1, 6, 13, 17, 500, 90},    {0, 0, 5, 4, 4, 700, 460},
        {1, 0, 2, 300, 100, 420, 350},  {255, 3, 5, 0, 0, 5102, 8409}, {255, 0, 5, 0, 0, 600, 455},
    };
    for (const Case& c : cases) {
        const ScanParameters p = area(c.resolution, c.colour, c.left, c.top, c.width, c.length, c.level);
        SCOPED_TRACE(testing::Message() << "code " << int(c.resolution) << " colour " << int(c.colour) << " level "
                                        << int(c.level) << " area " << c.left << "," << c.top << " " << c.width
                                        << "x" << c.length);
        const ReferenceScan expected = reference_scan(p, document);
        ScanGeometry g;
        const std::vector<uint8_t> data = scripted_scan(p, &g);
        EXPECT_EQ(g.line_pixels, expected.geometry.line_pixels);
        EXPECT_EQ(g.line_count, expected.geometry.line_count);
        EXPECT_EQ(g.image_width, expected.geometry.image_width);
        EXPECT_EQ(g.image_length, expected.geometry.image_length);
        ASSERT_EQ(data.size(), expected.data.size());
        EXPECT_TRUE(data == expected.data);
    }
}

TEST_F(SimScanTest, ChartScanMatchesTheChartAndTheRecordShowsTheScript) {
    const ScanParameters p = area(0, 3, 0, 0, 5102, 8409);
    ScanGeometry g;
    const std::vector<uint8_t> data = scripted_scan(p, &g);
    const ReferenceScan expected = reference_scan(p, [](int32_t x, int32_t y) { return chart_point(x, y, 0); });
    ASSERT_EQ(data.size(), expected.data.size());
    EXPECT_TRUE(data == expected.data);

    // Status, extended status, parameters, geometry, announcement, then read and status
    // pairs, then the end.
    const std::vector<std::vector<uint8_t>> blocks = sim_recorded_blocks(path("record.txt"));
    auto block = [](const CommandBlock& b) { return std::vector<uint8_t>(b.bytes, b.bytes + 64); };
    const uint32_t line_bytes = 3 * g.line_pixels, chunk = 65535 / line_bytes;
    std::vector<std::vector<uint8_t>> script = {block(get_status_command()), block(get_status_command()),
                                                block(get_ext_status_command()), block(set_parameters_command(p)),
                                                block(get_geometry_command()),
                                                block(announce_size_command(line_bytes * g.line_count))};
    for (uint32_t done = 0; done < g.line_count; done += chunk) {
        script.push_back(block(read_data_command(std::min(chunk, g.line_count - done) * line_bytes)));
        script.push_back(block(get_status_command()));
    }
    script.push_back(block(end_scan_command()));
    EXPECT_TRUE(blocks == script) << blocks.size() << " blocks recorded, " << script.size() << " sent";
}

TEST_F(SimScanTest, NoScannerWithAnotherProductIdOrNone) {
    Link link;
    use("pid=0x2026");
    EXPECT_FALSE(find_scanner(&link));
    use("device=none");
    EXPECT_FALSE(find_scanner(&link));
    use("device=9;pid=0x2026;device2=11");
    ASSERT_TRUE(find_scanner(&link));
    DeviceDescriptor d;
    ASSERT_TRUE(t().get_device_descriptor(link.command, &d));
    EXPECT_EQ(d.product_id, 0x2025);
}

}  // namespace
