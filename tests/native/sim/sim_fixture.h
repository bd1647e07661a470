// A simulated scanner configured by the test (its QLX7K1_SIM value, a control file, a
// record file in a temporary folder of its own) and the exchanges a driver makes with
// it through the transport seam.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "device/protocol.h"
#include "device/transport.h"
#include "sim/config.h"
#include "sim/page.h"
#include "sim/record.h"
#include "sim/transport.h"

// Settings reach the simulator through an environment reader that is a plain function and has no
// object to look at, so the value is kept in static storage while the folder belongs to the test
// object. All device traffic goes through t(), the simulator's transport.
class SimFixture : public ::testing::Test {
protected:
    // The members stand in pipe order, 0 to 3, because links are filled by position. Commands are
    // written to pipe 2 and replies read from pipe 3.
    struct Link {
        TransportHandle control, interrupt, command, reply;
    };

    // mkdtemp overwrites the X's in place, so the pattern has to be a writable array. The folder
    // and the reader must both be in place before use(), which builds paths from the one and
    // resets the simulator to read through the other.
    void SetUp() override {
        char pattern[] = "/tmp/qlx_sim_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        sim_set_environment_reader(&SimFixture::read_environment);
        use("1");
    }

    // The reader is taken away before the reset, so the simulator no longer sees this test's
    // settings. The error code overload keeps a failed removal from throwing.
    void TearDown() override {
        sim_set_environment_reader(nullptr);
        sim_reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Sets QLX7K1_SIM (with a record file and a control file in the folder added) and
    // starts the simulator afresh, as a new process would.
    void use(const std::string& value) {
        // Each call replaces the whole value, so nothing from an earlier use() remains. The value
        // has to be stored before sim_reset().
        environment() = value + ";record=" + path("record.txt") + ";control=" + path("control.txt");
        environment_set() = true;
        sim_reset();
    }
    // Unlike use(), this does not reset the simulator; it only changes what the reader answers
    // from now on.
    void unset() { environment_set() = false; }
    // Replaces the previous contents completely and adds no line end of its own.
    void control(const std::string& text) {
        std::FILE* file = std::fopen(path("control.txt").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    std::vector<std::string> record() const { return sim_record_lines(path("record.txt")); }

    const Transport& t() const { return sim_transport(); }

    // Device 0 and pipe 2 give \\.\Usbscan0\2 once the escapes are resolved.
    static std::string device_path(int device, int pipe) {
        return "\\\\.\\Usbscan" + std::to_string(device) + "\\" + std::to_string(pipe);
    }
    TransportHandle open_pipe(int device, int pipe) { return t().open(device_path(device, pipe).c_str()); }
    Link open_link(int device = 0) {
        return {open_pipe(device, 0), open_pipe(device, 1), open_pipe(device, 2), open_pipe(device, 3)};
    }

    // One command block; true when the write moved all 64 bytes.
    bool send(const Link& link, const CommandBlock& block) {
        // Success is judged by the byte count alone. It starts at 0, so a write that fails without
        // setting it counts as not sent.
        uint32_t written = 0;
        t().write(link.command, block.bytes, command_block_size, &written);
        return written == command_block_size;
    }
    // Reads up to `size` bytes of reply; returns what arrived.
    std::vector<uint8_t> receive(const Link& link, uint32_t size) {
        // The buffer has at least one byte, so data() is a usable pointer even when size is 0; the
        // read still asks for exactly `size`.
        std::vector<uint8_t> bytes(size ? size : 1);
        uint32_t got = 0;
        t().read(link.reply, bytes.data(), size, &got);
        bytes.resize(got);
        return bytes;
    }
    std::vector<uint8_t> exchange(const Link& link, const CommandBlock& block, uint32_t size) {
        // Nothing is read when the command did not go out. Callers see that as an empty reply and
        // tell failure by the size.
        if (!send(link, block)) return {};
        return receive(link, size);
    }
    // The status byte, or -1 when the exchange failed.
    int status(const Link& link) {
        const std::vector<uint8_t> reply = exchange(link, get_status_command(), 1);
        // A reply byte is 0 to 255, so -1 cannot be mistaken for a status.
        return reply.size() == 1 ? reply[0] : -1;
    }
    int ext_flags(const Link& link) {
        const std::vector<uint8_t> reply = exchange(link, get_ext_status_command(), ext_status_size);
        return reply.size() == ext_status_size ? reply[ext_status_flags_byte] : -1;
    }
    bool geometry(const Link& link, ScanGeometry* geometry) {
        const std::vector<uint8_t> reply = exchange(link, get_geometry_command(), scan_geometry_size);
        // A reply of the wrong size leaves the caller's geometry untouched.
        if (reply.size() != scan_geometry_size) return false;
        *geometry = parse_scan_geometry(reply.data());
        return true;
    }

    // Parameters, geometry and the announcement, as a driver starts a scan.
    bool start(const Link& link, const ScanParameters& parameters, ScanGeometry* reply) {
        // The order matters: the geometry answer depends on the parameters just sent, and the
        // announced size is computed from that answer.
        if (!send(link, set_parameters_command(parameters)) || !geometry(link, reply)) return false;
        const uint64_t bytes = uint64_t(delivered_line_bytes(parameters.colour_code, reply->line_pixels)) *
                               reply->line_count;
        return send(link, announce_size_command(static_cast<uint32_t>(bytes)));
    }

    // Reads all delivered lines in requests of whole lines (at most 65535 bytes each),
    // each followed by a status exchange that must answer 0.
    std::vector<uint8_t> read_all(const Link& link, uint32_t line_bytes, uint32_t lines) {
        std::vector<uint8_t> data;
        // With 3840-byte lines a request carries 17 lines, 65280 bytes. line_bytes must be between
        // 1 and 65535, or there is no whole line to ask for.
        const uint32_t chunk = 65535 / line_bytes;
        for (uint32_t done = 0; done < lines;) {
            const uint32_t n = std::min(chunk, lines - done);
            const std::vector<uint8_t> part = exchange(link, read_data_command(n * line_bytes), n * line_bytes);
            EXPECT_EQ(part.size(), n * line_bytes) << "at line " << done;
            EXPECT_EQ(status(link), 0) << "at line " << done;
            // The status exchange has already run by now. A short part is dropped, so the result
            // holds complete requests only and the caller's size check fails too.
            if (part.size() != n * line_bytes) break;
            data.insert(data.end(), part.begin(), part.end());
            done += n;
        }
        return data;
    }

    // A whole scan: start, read, end.
    std::vector<uint8_t> scan(const Link& link, const ScanParameters& parameters, ScanGeometry* reply) {
        if (!start(link, parameters, reply)) {
            ADD_FAILURE() << "the scan did not start";
            return {};
        }
        std::vector<uint8_t> data =
            read_all(link, delivered_line_bytes(parameters.colour_code, reply->line_pixels), reply->line_count);
        // The end command is sent even when reading stopped early, so the scan is closed before
        // the next one.
        EXPECT_TRUE(send(link, end_scan_command()));
        return data;
    }

    // The area is in units of 1/600 inch, and the default level of 5 leaves colours unshifted in
    // reference_scan.
    static ScanParameters area(uint8_t resolution_code, uint8_t colour_code, uint16_t left, uint16_t top,
                               uint16_t width, uint16_t length, uint8_t level = 5) {
        ScanParameters p;
        p.resolution_code = resolution_code;
        p.colour_code = colour_code;
        p.level = level;
        p.paper_code = paper_code_custom;
        p.left = left;
        p.top = top;
        p.width = width;
        p.length = length;
        return p;
    }

    // A 24-bit BMP of the given pixels; bottom-up unless top_down.
    void write_bmp(const std::string& name, int32_t width, int32_t height, int32_t pixels_per_metre,
                   const std::function<Rgb(int32_t, int32_t)>& pixel, bool top_down = false) {
        // Rounds a row up to a multiple of 4 bytes: 5 pixels need 15 bytes and are stored in 16.
        const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
        std::vector<uint8_t> file(54 + size_t(stride) * height, 0);
        // Writes the low byte first, as BMP requires, whatever the byte order of the machine.
        auto put32 = [&](size_t at, uint32_t v) {
            for (int k = 0; k < 4; ++k) file[at + k] = uint8_t(v >> (8 * k));
        };
        file[0] = 'B';
        file[1] = 'M';
        put32(2, uint32_t(file.size()));
        // Pixels start after the 14-byte file header and the 40-byte info header. Fields not set
        // here, compression among them, stay 0 from the zeroed buffer.
        put32(10, 54);
        put32(14, 40);
        put32(18, uint32_t(width));
        // A negative height is how a BMP says that its rows are stored top to bottom.
        put32(22, uint32_t(top_down ? -height : height));
        file[26] = 1;
        file[28] = 24;
        put32(38, uint32_t(pixels_per_metre));
        put32(42, uint32_t(pixels_per_metre));
        for (int32_t y = 0; y < height; ++y) {
            // In a bottom-up file of 3 rows, image row 0 goes into stored row 2.
            const int32_t stored = top_down ? y : height - 1 - y;
            for (int32_t x = 0; x < width; ++x) {
                const Rgb p = pixel(x, y);
                uint8_t* q = &file[54 + size_t(stride) * stored + size_t(x) * 3];
                // BMP stores blue first.
                q[0] = p.b;
                q[1] = p.g;
                q[2] = p.r;
            }
        }
        std::FILE* out = std::fopen(path(name).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }

private:
    static std::string& environment() {
        static std::string value;
        return value;
    }
    static bool& environment_set() {
        static bool set = false;
        return set;
    }
    static const char* read_environment(const char* name) {
        // Other names are answered as not set. The returned pointer is into the static string, so
        // it holds only until the next use() changes that string.
        if (std::string(name) != "QLX7K1_SIM" || !environment_set()) return nullptr;
        return environment().c_str();
    }

    std::string folder_;
};

// The data rules of the scanner, written out plainly: what a scan of `parameters` over
// a document (a colour at each point in 1/600 inch) must deliver.
struct ReferenceScan {
    ScanGeometry geometry;
    // Lines follow each other in data without gaps, so line j starts at j * line_bytes.
    uint32_t line_bytes = 0;
    std::vector<uint8_t> data;
};

inline ReferenceScan reference_scan(const ScanParameters& p, const std::function<Rgb(int32_t, int32_t)>& document) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // Any code other than 0, 1 and 2 means 50 dpi here.
    const int dpi = p.resolution_code == 0 ? 150 : p.resolution_code == 1 ? 300 : p.resolution_code == 2 ? 600 : 50;
    ReferenceScan scan;
    scan.geometry.image_width = uint16_t(p.width * dpi / 600);
    scan.geometry.image_length = uint16_t(p.length * dpi / 600);
    // Lines are widened to a multiple of 16 pixels. A width of 580 at 300 dpi gives 290 image
    // pixels and 304 line pixels; the 14 extra ones are sampled from the document like the rest,
    // not filled in.
    scan.geometry.line_pixels = uint16_t((scan.geometry.image_width + 15) / 16 * 16);
    scan.geometry.line_count = scan.geometry.image_length;
    const int pixels = scan.geometry.line_pixels;
    // Those 304 pixels take 912 bytes in colour, 304 in gray and 38 at one bit per pixel.
    scan.line_bytes = p.colour_code == 3 ? 3 * pixels : p.colour_code == 2 ? pixels : (pixels + 7) / 8;
    // Each level moves all channels by 16: level 9 adds 64 and level 1 takes 64 away, clamped to 0
    // to 255.
    const int shift = (p.level - 5) * 16;
    auto adjust = [shift](int v) { return std::min(255, std::max(0, v + shift)); };
    for (int j = 0; j < scan.geometry.line_count; ++j) {
        std::vector<uint8_t> line(scan.line_bytes, 0);
        for (int i = 0; i < pixels; ++i) {
            const Rgb c = document(p.left + i * 600 / dpi, p.top + j * 600 / dpi);
            const int r = adjust(c.r), g = adjust(c.g), b = adjust(c.b);
            // The weights add up to 1000 and the 500 rounds to nearest, so pure red gives 76 and
            // white stays 255. Gray is formed after the level shift, so clamping can change it.
            const int y = (299 * r + 587 * g + 114 * b + 500) / 1000;
            if (p.colour_code == 3) {
                // Colour lines are planar: all red bytes, then all green, then all blue.
                line[i] = uint8_t(r);
                line[pixels + i] = uint8_t(g);
                line[2 * pixels + i] = uint8_t(b);
            } else if (p.colour_code == 2) {
                line[i] = uint8_t(y);
            } else {
                // Code 0 cuts at a fixed 128. The remaining code compares with a 4 by 4 pattern of
                // thresholds from 8 to 248, so 0 is dark and 255 light at every position. The
                // pattern follows scan pixels, not document points, so moving the area does not
                // move it.
                const bool dark = p.colour_code == 0 ? y < 128 : y < 16 * bayer[j % 4][i % 4] + 8;
                // A set bit means dark and the leftmost pixel is the highest bit: pixel 10 sets
                // 0x20 in byte 1.
                if (dark) line[i / 8] |= uint8_t(1 << (7 - i % 8));
            }
        }
        scan.data.insert(scan.data.end(), line.begin(), line.end());
    }
    return scan;
}
