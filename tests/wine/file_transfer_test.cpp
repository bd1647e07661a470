// The file transfer. White box, the two writers on image files the test writes, of sizes
// no scan area gives (2 x 2, width 1001); black box through the stand-in Source Manager,
// the files of every mode against the image computed from the chart, and the refusals.
// The files are read by plain readers written here; the check file_transfer_readers.sh
// reads the copies this test leaves in QLX7K1_TRANSFER_FILES with libtiff's own tools and
// ImageMagick.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "acquire/file_transfer.h"
#include "acquire/image_file.h"
#include "acquire/progress.h"
#include "acquire/scan_job.h"
#include "device/protocol.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/expected_image.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/scanner_session.h"
#include "twain/state.h"

namespace {

// Scan mode numbers. The same number goes to write_settings as the Mode entry and to
// expected_scan, so the scanned image and the computed one are of the same kind.
constexpr int mode_colour = 0, mode_gray = 1, mode_photo = 2, mode_black_white = 5;

// Binary mode keeps the runtime from changing line ends or stopping at a 0x1A byte. A file that
// cannot be opened gives an empty vector, which read_bitmap and read_tiff answer with an empty
// result.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Neither this nor le32 checks bounds, so the caller first makes sure that the bytes at the offset
// lie inside the file.
uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened to unsigned before its shift: as a plain int, a value of 0x80 or
    // more would be moved into the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A bitmap file as a reader that knows only the format sees it.
struct Bitmap {
    uint32_t file_size = 0, off_bits = 0;
    int32_t width = 0, height = 0;
    uint32_t bits = 0, compression = 0, size_image = 0, x_per_metre = 0, y_per_metre = 0, colours = 0;
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    // The pixels top row first as the image file holds them: colour red, green, blue;
    // gray the palette's level; one bit set where the palette says white.
    std::vector<uint8_t> rows;
    // Bytes that carry pixels, without the padding: 6 for a colour row of 2 pixels, which the file
    // stores in 8.
    uint32_t row_bytes = 0;
    // Judged for 8 and 24 bits; it keeps its true for one-bit images and for files that
    // read_bitmap gives up on.
    bool padding_zero = true;
};

// Gives up in two steps: a file too short for the headers or without the BM mark leaves every
// field zero, while one whose pixel data are cut short keeps its header fields but has no rows.
// Tests should therefore check the sizes before they index the rows.
Bitmap read_bitmap(const std::vector<uint8_t>& b) {
    Bitmap bmp;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return bmp;
    bmp.file_size = le32(b, 2);
    bmp.off_bits = le32(b, 10);
    bmp.width = static_cast<int32_t>(le32(b, 18));
    bmp.height = static_cast<int32_t>(le32(b, 22));
    bmp.bits = le16(b, 28);
    bmp.compression = le32(b, 30);
    bmp.size_image = le32(b, 34);
    bmp.x_per_metre = le32(b, 38);
    bmp.y_per_metre = le32(b, 42);
    bmp.colours = le32(b, 46);
    // Entries are stored blue, green, red and a spare byte. The second condition ends the loop at
    // the end of the file, so a wrong colour count cannot read past it.
    for (uint32_t i = 0; i < bmp.colours && 54 + 4 * i + 3 < b.size(); ++i)
        bmp.palette.push_back(b[54 + 4 * i + 2] << 16 | b[54 + 4 * i + 1] << 8 | b[54 + 4 * i]);
    // Heights are taken as positive, meaning rows stored bottom-up; a negative one would turn into
    // a huge unsigned number here.
    const uint32_t width = static_cast<uint32_t>(bmp.width), height = static_cast<uint32_t>(bmp.height);
    // Pixel bytes of a row, then the same rounded up to four. Ten one-bit pixels take (10 + 7) / 8
    // = 2 bytes in a stride of 4; five gray pixels take 5 in a stride of 8.
    const uint32_t meaningful = bmp.bits == 24 ? 3 * width : bmp.bits == 8 ? width : (width + 7) / 8;
    const uint32_t stride = (meaningful + 3) / 4 * 4;
    // This check covers the whole pixel area at once, which is why the loops below read the stored
    // rows without further checks.
    if (b.size() < bmp.off_bits + static_cast<size_t>(stride) * height) return bmp;
    bmp.row_bytes = meaningful;
    bmp.rows.resize(static_cast<size_t>(meaningful) * height);
    for (uint32_t j = 0; j < height; ++j) {
        // The last stored row is the top one: with a height of 3, row 0 is read from stored row 2.
        const uint8_t* stored = b.data() + bmp.off_bits + static_cast<size_t>(height - 1 - j) * stride;
        uint8_t* row = bmp.rows.data() + static_cast<size_t>(j) * meaningful;
        for (uint32_t i = 0; i < width; ++i) {
            if (bmp.bits == 24) {
                row[3 * i] = stored[3 * i + 2];
                row[3 * i + 1] = stored[3 * i + 1];
                row[3 * i + 2] = stored[3 * i];
            } else if (bmp.bits == 8) {
                // The low byte stands for the whole entry, which is right as long as the palette
                // is gray. An index beyond the palette throws from at() and so fails the test.
                row[i] = static_cast<uint8_t>(bmp.palette.at(stored[i]) & 0xff);
            } else if (bmp.palette.at((stored[i / 8] >> (7 - i % 8)) & 1) == 0xffffff) {
                // The leftmost pixel is the highest bit: pixel 9 is bit 0x40 of byte 1. The rows
                // start as zeros, so black pixels need no write.
                row[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
            }
        }
        // One-bit rows are left out because the image file already holds them rounded up to four
        // bytes, so what follows the last pixel comes from there and need not be zero.
        if (bmp.bits != 1)
            for (uint32_t k = meaningful; k < stride; ++k) bmp.padding_zero = bmp.padding_zero && stored[k] == 0;
    }
    return bmp;
}

// A TIFF file's first directory and its strips, as a reader that knows only the format
// sees them (little-endian, as libtiff writes on this machine).
struct Tiff {
    std::vector<uint16_t> tags;  // in the directory's order
    // Values of the 16-bit and 32-bit types, widened to one type, so a test need not know which of
    // the two the writer chose for a field.
    std::map<uint16_t, std::vector<uint32_t>> numbers;
    std::map<uint16_t, double> rationals;
    // Kept with the full stored count, so the closing zero byte is part of the string.
    std::map<uint16_t, std::string> texts;
    std::vector<uint8_t> pixels;  // the strips one after another
    // Returns a field's first value. A missing field gives 0xffffffff, which none of the expected
    // values equals, so the comparison fails without a separate test for presence.
    uint32_t number(uint16_t tag) const {
        auto found = numbers.find(tag);
        return found == numbers.end() || found->second.empty() ? 0xffffffff : found->second[0];
    }
};

// Walks the directory first and collects the strips afterwards, since the strip offsets and sizes
// are themselves fields. An entry or strip that reaches beyond the file gives an empty Tiff
// instead of a half-filled one.
Tiff read_tiff(const std::vector<uint8_t>& b) {
    Tiff tiff;
    if (b.size() < 8 || b[0] != 'I' || b[1] != 'I' || le16(b, 2) != 42) return tiff;
    const uint32_t directory = le32(b, 4);
    if (directory + 2 > b.size()) return tiff;
    const uint32_t entries = le16(b, directory);
    for (uint32_t e = 0; e < entries; ++e) {
        // Entries of 12 bytes follow the 2-byte count, so entry 1 begins 14 bytes into the
        // directory.
        const size_t at = directory + 2 + 12 * e;
        if (at + 12 > b.size()) return Tiff{};
        const uint16_t tag = static_cast<uint16_t>(le16(b, at));
        const uint32_t type = le16(b, at + 2), count = le32(b, at + 4);
        // Size of one value: 2 bytes for type 3 (short), 4 for type 4 (long), 8 for type 5
        // (rational, two longs); other types are counted as single bytes.
        const uint32_t unit = type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 8 : 1;
        // Values of up to four bytes sit in the entry itself; larger ones are reached through an
        // offset stored there. One short for a gray image's bits per sample is inline, but the
        // three of a colour image, 6 bytes, lie elsewhere.
        const size_t value = static_cast<size_t>(count) * unit <= 4 ? at + 8 : le32(b, at + 8);
        if (value + static_cast<size_t>(count) * unit > b.size()) return Tiff{};
        tiff.tags.push_back(tag);
        for (uint32_t k = 0; k < count; ++k) {
            if (type == 3) tiff.numbers[tag].push_back(le16(b, value + 2 * k));
            if (type == 4) tiff.numbers[tag].push_back(le32(b, value + 4 * k));
        }
        // Numerator divided by denominator, taken from the first value alone: 300 over 1 gives
        // 300.0.
        if (type == 5) tiff.rationals[tag] = static_cast<double>(le32(b, value)) / le32(b, value + 4);
        if (type == 2) tiff.texts[tag] = std::string(reinterpret_cast<const char*>(b.data() + value), count);
    }
    // Fields 273 and 279 are the strips' offsets and byte counts. Indexing the map adds an empty
    // list when a field is missing, so pixels then stays empty; adding the second entry does not
    // move the first, so both references hold.
    const std::vector<uint32_t>& offsets = tiff.numbers[273];
    const std::vector<uint32_t>& counts = tiff.numbers[279];
    for (size_t s = 0; s < offsets.size() && s < counts.size(); ++s) {
        if (offsets[s] + static_cast<size_t>(counts[s]) > b.size()) return Tiff{};
        tiff.pixels.insert(tiff.pixels.end(), b.begin() + offsets[s], b.begin() + offsets[s] + counts[s]);
    }
    return tiff;
}

// The folder the reader check takes its files from; empty when the test runs without it.
std::string export_folder() {
    char folder[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("QLX7K1_TRANSFER_FILES", folder, sizeof folder);
    // For a value that does not fit, Windows returns the size it would need, so a folder name that
    // is too long is treated like a missing one.
    if (length == 0 || length >= sizeof folder) return "";
    // The result is ignored because the folder usually exists already: every exported file comes
    // through here.
    CreateDirectoryA(folder, nullptr);
    return folder;
}

void export_file(const std::string& file, const std::string& name) {
    const std::string folder = export_folder();
    if (folder.empty()) return;
    // FALSE lets the copy replace one left by an earlier run.
    EXPECT_TRUE(CopyFileA(file.c_str(), (folder + "\\" + name).c_str(), FALSE)) << name;
}

// The image the file must show, as a portable anymap for ImageMagick to compare with.
void export_expected(const ExpectedImage& image, const std::string& name) {
    const std::string folder = export_folder();
    if (folder.empty()) return;
    std::ofstream out(folder + "\\" + name, std::ios::binary);
    // P6 is colour, P5 gray and P4 one bit. The one-bit form has no line for the highest level,
    // hence the empty string below.
    out << (image.bits == 24 ? "P6" : image.bits == 8 ? "P5" : "P4") << "\n"
        << image.width << " " << image.length << "\n"
        << (image.bits == 1 ? "" : "255\n");
    // Inverted on a copy, so the caller's image can still be compared afterwards.
    std::vector<uint8_t> rows = image.rows;
    if (image.bits == 1)
        for (uint8_t& b : rows) b = static_cast<uint8_t>(~b);  // a bitmap anymap has 1 = black
    out.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size()));
}

// White box: the writers on an image file the test writes, with the job describing it.
class ImageFileWriters : public testing::Test {
protected:
    // The writers are linked into this executable, so it takes the place of the source's own
    // module. The job starts empty, so a test sees no values of the one before.
    void SetUp() override {
        ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
        source.resource_module = module_values.own_module;
        scan_job = ScanJob{};
    }
    // Runs after a failed assertion too. The image file, the progress dialog and the job are
    // globals shared by the tests, so anything left here would reach the next one.
    void TearDown() override {
        discard_image_file();
        progress_close();
        scan_job = ScanJob{};
        source = SourceState{};
    }

    // Plays the part of a finished scan: the writers get their pixels from the image file's reader
    // and the image's shape from scan_job, not from arguments. Tests that call it again discard
    // the previous image file first. A failed assertion in here leaves this helper but not the
    // test that called it.
    void image_file_of(const std::vector<uint8_t>& rows, uint32_t width, uint32_t length, uint32_t bits,
                       uint32_t row_bytes) {
        ASSERT_TRUE(create_image_file());
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(image_file.writer, rows.data(), static_cast<DWORD>(rows.size()), &written, nullptr));
        close_image_file_writer();
        ASSERT_TRUE(open_image_file_reader());
        scan_job.job_image_width = width;
        scan_job.job_image_length = length;
        scan_job.job_bits_per_pixel = bits;
        scan_job.job_pixel_format = bits == 24 ? pixel_format_rgb : bits == 8 ? pixel_format_gray : pixel_format_one_bit;
        // The job keeps the row size in 16 bits, so a row of a test image may have at most 65535
        // bytes; the widest here has 3000.
        scan_job.job_row_bytes = static_cast<uint16_t>(row_bytes);
        // 300 dots per inch are 300 / 0.0254 = 11811 per metre, the number the bitmap tests expect
        // in the header.
        scan_job.job_x_resolution = scan_job.job_y_resolution = 300;
    }

    static std::string in_temp(const char* name) { return test_temp_folder() + "\\" + name; }
};

TEST_F(ImageFileWriters, AColourBitmapOfTwoByTwoPixels) {
    // Top row red (1, 2, 3) and (4, 5, 6); bottom row (7, 8, 9) and (10, 11, 12).
    image_file_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2, 2, 24, 6);
    const std::string name = in_temp("two.bmp");
    ASSERT_EQ(write_bmp_file(name.c_str()), TWRC_XFERDONE);
    const std::vector<uint8_t> file = read_bytes(name);
    // Headers of 54 bytes plus two rows of 6 pixel bytes, each padded to 8: 54 + 2 * 8 = 70.
    ASSERT_EQ(file.size(), 70u);
    // 19778 is 0x4D42, the letters B and M read as a little-endian number.
    EXPECT_EQ(le16(file, 0), 19778u);
    EXPECT_EQ(le32(file, 2), 70u) << "bfSize";
    EXPECT_EQ(le32(file, 6), 0u) << "reserved";
    EXPECT_EQ(le32(file, 10), 54u) << "bfOffBits";
    const Bitmap bmp = read_bitmap(file);
    EXPECT_EQ(bmp.width, 2);
    EXPECT_EQ(bmp.height, 2);
    EXPECT_EQ(bmp.bits, 24u);
    EXPECT_EQ(bmp.size_image, 16u);
    EXPECT_EQ(bmp.colours, 0u);
    EXPECT_EQ(bmp.x_per_metre, 11811u);
    EXPECT_EQ(bmp.y_per_metre, 11811u);
    // Rows of 8 bytes, blue-green-red, the top row last.
    const std::vector<uint8_t> pixels(file.begin() + 54, file.end());
    EXPECT_EQ(pixels, (std::vector<uint8_t>{9, 8, 7, 12, 11, 10, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0}));
    export_file(name, "two-by-two.bmp");
    ExpectedImage two{2, 2, 24, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    export_expected(two, "two-by-two.pnm");
    // The writer has to close the progress it opens; a count above 0 would mean an open without
    // its close.
    EXPECT_EQ(progress.nesting, 0);
}

struct PaletteCase {
    const char* what;
    // off_bits is 54 plus 4 bytes for each palette entry: 54 + 4 * 2 = 62 for one bit, 54 + 4 *
    // 256 = 1078 for gray.
    uint32_t width, bits, row_bytes, off_bits;
};

TEST_F(ImageFileWriters, PaletteAndOffsetFollowTheDepth) {
    const PaletteCase cases[] = {
        // One-bit rows of the image file are rounded up to four bytes already.
        {"one bit, 10 pixels", 10, 1, 4, 62},
        {"gray, 5 pixels", 5, 8, 5, 1078},
    };
    for (const PaletteCase& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t length = 3;
        std::vector<uint8_t> rows(c.row_bytes * length);
        // An odd step makes the byte pattern repeat only after 256 bytes, so within these small
        // images each byte is different and a shifted or swapped row shows.
        for (size_t k = 0; k < rows.size(); ++k) rows[k] = static_cast<uint8_t>(37 * k + 11);
        image_file_of(rows, c.width, length, c.bits, c.row_bytes);
        const std::string name = in_temp("depth.bmp");
        ASSERT_EQ(write_bmp_file(name.c_str()), TWRC_XFERDONE);
        const std::vector<uint8_t> file = read_bytes(name);
        // Gray rows of 5 bytes are stored in 8, which makes a file of 1078 + 3 * 8 = 1102 bytes;
        // one-bit rows of 4 need no padding, so that file has 62 + 3 * 4 = 74.
        const uint32_t stride = (c.row_bytes + 3) / 4 * 4;
        EXPECT_EQ(le32(file, 10), c.off_bits);
        EXPECT_EQ(le32(file, 2), c.off_bits + stride * length);
        ASSERT_EQ(file.size(), c.off_bits + stride * length);
        const Bitmap bmp = read_bitmap(file);
        EXPECT_EQ(bmp.colours, c.bits == 1 ? 2u : 256u);
        for (uint32_t i = 0; i < bmp.palette.size(); ++i)
            EXPECT_EQ(bmp.palette[i], c.bits == 1 ? (i ? 0xffffffu : 0u) : i * 0x010101u) << "entry " << i;
        // The rows as stored, bottom-up, each padded with zeros.
        for (uint32_t j = 0; j < length; ++j) {
            const uint8_t* stored = file.data() + c.off_bits + (length - 1 - j) * stride;
            EXPECT_EQ(std::memcmp(stored, rows.data() + j * c.row_bytes, c.row_bytes), 0) << "row " << j;
            for (uint32_t k = c.row_bytes; k < stride; ++k) EXPECT_EQ(stored[k], 0) << "row " << j;
        }
        // The next case creates its own image file, so this one has to be gone first.
        discard_image_file();
    }
}

struct TiffCase {
    const char* what;
    uint32_t width, bits, row_bytes;  // row_bytes as the image file holds them
    // Scanline is the size of a row in the TIFF. Photometric 1 means that zero is black, 2 means
    // red, green and blue samples.
    uint32_t scanline, samples, photometric;
    const char* exported;
};

TEST_F(ImageFileWriters, TiffFieldsAndScanlinesFollowTheDepth) {
    const TiffCase cases[] = {
        {"gray of width 1001", 1001, 8, 1001, 1001, 1, 1, "gray-1001.tif"},
        // One-bit rows of 128 bytes in the image file; libtiff's scanline is 126 bytes.
        {"one bit of width 1001", 1001, 1, 128, 126, 1, 1, "one-bit-1001.tif"},
        {"colour of 2 x 3", 2, 24, 6, 6, 3, 2, "colour-2.tif"},
    };
    for (const TiffCase& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t length = 3;
        std::vector<uint8_t> rows(c.row_bytes * length);
        for (size_t k = 0; k < rows.size(); ++k) rows[k] = static_cast<uint8_t>(29 * k + 3);
        image_file_of(rows, c.width, length, c.bits, c.row_bytes);
        const std::string name = in_temp("depth.tif");
        ASSERT_EQ(write_tiff_file(name.c_str()), TWRC_XFERDONE);
        const Tiff tiff = read_tiff(read_bytes(name));
        EXPECT_EQ(tiff.number(256), c.width);
        EXPECT_EQ(tiff.number(257), length);
        // One value for each sample: 24 / 3 gives three eights for colour, while gray has a single
        // 8 and one bit a single 1. Comparing the whole list also checks how many values were
        // written.
        const std::vector<uint32_t> bits_per_sample(c.samples, c.bits / c.samples);
        EXPECT_EQ(tiff.numbers.count(258) ? tiff.numbers.at(258) : std::vector<uint32_t>{}, bits_per_sample);
        EXPECT_EQ(tiff.number(277), c.samples);
        EXPECT_EQ(tiff.number(284), 1u) << "contiguous";
        EXPECT_EQ(tiff.number(259), 1u) << "no compression";
        EXPECT_EQ(tiff.number(262), c.photometric);
        EXPECT_EQ(tiff.number(274), 1u) << "top left";
        EXPECT_EQ(tiff.number(296), 2u) << "inch";
        EXPECT_EQ(tiff.rationals.count(282) ? tiff.rationals.at(282) : 0.0, 300.0);
        EXPECT_EQ(tiff.rationals.count(283) ? tiff.rationals.at(283) : 0.0, 300.0);
        ASSERT_EQ(tiff.texts.count(270), 1u) << "an ImageDescription";
        EXPECT_EQ(tiff.texts.at(270), std::string(1, '\0')) << "empty";
        // Each row cut to its scanline, top row first, samples as in the image file.
        ASSERT_EQ(tiff.pixels.size(), c.scanline * length);
        for (uint32_t j = 0; j < length; ++j)
            EXPECT_EQ(std::memcmp(tiff.pixels.data() + j * c.scanline, rows.data() + j * c.row_bytes, c.scanline), 0)
                << "row " << j;
        export_file(name, c.exported);
        discard_image_file();
    }
    EXPECT_EQ(progress.nesting, 0);
}

TEST_F(ImageFileWriters, AFileThatCannotBeCreatedIsReportedAndNotLeft) {
    // The image itself is valid, so the missing folder in the paths below is the reason for both
    // failures.
    image_file_of(std::vector<uint8_t>(5 * 3, 9), 5, 3, 8, 5);
    const std::string bmp = in_temp("no such folder\\image.bmp");
    const std::string tif = in_temp("no such folder\\image.tif");
    EXPECT_EQ(write_bmp_file(bmp.c_str()), TWRC_FAILURE);
    EXPECT_EQ(write_tiff_file(tif.c_str()), TWRC_FAILURE);
    EXPECT_FALSE(exists(bmp));
    EXPECT_FALSE(exists(tif));
    EXPECT_EQ(progress.nesting, 0);
}

// A folder of the small disks that scripts/small-disks.sh mounts for this test: "full",
// 8 MB, and "readonly".
std::string transfer_disk(const char* name) {
    char value[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("QLX7K1_TRANSFER_DISKS", value, sizeof value);
    if (length == 0 || length >= sizeof value) return "";
    return std::string(value) + "\\" + name;
}

TEST_F(ImageFileWriters, ADiskThatFillsOrCannotBeWrittenFailsTheFileAndLeavesNone) {
    const std::string full = transfer_disk("full"), read_only = transfer_disk("readonly");
    // Without the disks the test fails rather than being passed over, so a run that did not check
    // them cannot look complete.
    ASSERT_FALSE(full.empty()) << "QLX7K1_TRANSFER_DISKS names the folders that scripts/small-disks.sh mounts";
    // The full disk takes a small file, so a failure below is the disk filling up.
    image_file_of(std::vector<uint8_t>(5 * 3, 9), 5, 3, 8, 5);
    const std::string small = full + "\\small.bmp";
    ASSERT_EQ(write_bmp_file(small.c_str()), TWRC_XFERDONE);
    DeleteFileA(small.c_str());
    discard_image_file();
    // 9 MB of gray rows: more than the full disk holds.
    image_file_of(std::vector<uint8_t>(3000 * 3000, 77), 3000, 3000, 8, 3000);
    for (const std::string& folder : {full, read_only}) {
        for (const char* file_name : {"image.bmp", "image.tif"}) {
            const std::string name = folder + "\\" + file_name;
            SCOPED_TRACE(name);
            // The four writes share one image file, and an earlier attempt may have moved its read
            // position. Each has to start at the first row again to meet the disk's error rather
            // than the end of the data.
            SetFilePointer(image_file.reader, 0, nullptr, FILE_BEGIN);
            const bool bitmap = std::strstr(file_name, ".bmp") != nullptr;
            EXPECT_EQ(bitmap ? write_bmp_file(name.c_str()) : write_tiff_file(name.c_str()), TWRC_FAILURE);
            // On the full disk part of the file may already have been written when the error
            // comes, so the writer has to delete it again.
            EXPECT_FALSE(exists(name));
            EXPECT_EQ(progress.nesting, 0);
        }
    }
}

TEST_F(ImageFileWriters, ACancelDeletesTheBitmapAndKeepsTheTiff) {
    for (const char* file_name : {"cancelled.bmp", "cancelled.tif"}) {
        SCOPED_TRACE(file_name);
        image_file_of(std::vector<uint8_t>(8 * 40, 200), 8, 40, 8, 8);
        // Cancel pressed in the progress dialog the writer opens (it finds it open).
        progress_open(130, 1, nullptr);
        ASSERT_NE(progress.dialog, nullptr);
        // Set before the writer starts, so the cancel does not depend on timing or on a user.
        progress.cancelled = true;
        const std::string name = in_temp(file_name);
        const bool bitmap = std::strstr(file_name, ".bmp") != nullptr;
        EXPECT_EQ(bitmap ? write_bmp_file(name.c_str()) : write_tiff_file(name.c_str()), TWRC_CANCEL);
        // Expected to be absent for the bitmap and present for the TIFF.
        EXPECT_EQ(exists(name), !bitmap);
        // The test body does not close the dialog it opened, so the writer's own ending has to
        // bring the count back to 0.
        EXPECT_EQ(progress.nesting, 0);
        discard_image_file();
    }
}

// Black box: a host through the stand-in Source Manager.

struct Area {
    // In 1/100 inch: a width of 137 at 300 dpi is 137 * 3 = 411 pixels.
    int left, top, width, length;
};

// Leaves the settings for the source to find, so it has to run before the source is opened. Right
// and bottom are computed from the position and size to keep the entries consistent: left 101 and
// width 137 give right 238.
void write_settings(int scan_mode, int resolution, const Area& area) {
    std::ofstream out(test_temp_folder() + "\\ZJXXXX.ini", std::ios::binary);
    out << "[Generic R7KZ-1/2 Scanner]\r\n"
        << "Original Size=8\r\nMode=" << scan_mode << "\r\nResolution=" << resolution << "\r\nLeft=" << area.left
        << "\r\nTop=" << area.top << "\r\nRight=" << area.left + area.width << "\r\nBottom=" << area.top + area.length
        << "\r\nWidth=" << area.width << "\r\nLength=" << area.length << "\r\n";
}

// Opened and enabled without the user interface: state 6.
class FileHost {
public:
    // GoogleTest's fatal assertions cannot be used in a constructor, so the outcome is kept in
    // opened and enabled, and each test checks enabled itself. If the open fails, the enable is
    // not tried.
    explicit FileHost(int scan_mode, int dpi, const Area& area) {
        write_settings(scan_mode, dpi, area);
        opened = session.open() == TWRC_SUCCESS;
        TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
        enabled = opened && session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) == TWRC_SUCCESS;
    }

    TW_UINT16 set_up(const std::string& name, TW_UINT16 format) {
        TW_SETUPFILEXFER setup{};
        // One byte less than the field is copied into a zeroed structure, so the name stays
        // terminated even when it has to be cut.
        std::strncpy(setup.FileName, name.c_str(), sizeof setup.FileName - 1);
        setup.Format = format;
        return session.call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
    }

    // The triplet carries no data, as the standard has hosts send it.
    TW_UINT16 transfer(TW_UINT16 msg = MSG_GET) { return session.call(DG_IMAGE, DAT_IMAGEFILEXFER, msg, nullptr); }

    // Counts recorded blocks by their second byte. The record grows with each exchange, so a test
    // that wants the blocks of one call empties it with forget_record just before.
    int blocks_with_opcode(uint8_t opcode) const {
        int count = 0;
        for (const std::vector<uint8_t>& block : session.blocks())
            if (block.size() > 1 && block[1] == opcode) ++count;
        return count;
    }

    ScannerSession session;
    bool opened = false;
    bool enabled = false;
};

// No image file of the scan stays in the temporary folder.
bool image_files_left() {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((test_temp_folder() + "\\MAV*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

// The foot of the chart's gray steps, white paper and the first red and green patches,
// with surplus pixels in every line: 411 x 183 pixels at 300 dpi.
constexpr Area chart_area = {101, 240, 137, 61};

// One session for each mode makes both files, so the second transfer also shows that the first
// left the source ready for another.
TEST(FileHostRoad, EveryModeGivesTheChartAsBitmapAndTiff) {
    for (int mode : {mode_colour, mode_gray, mode_photo, mode_black_white}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string label = "scan-" + std::to_string(mode);
        const ExpectedImage want =
            expected_scan(mode, 300, chart_area.left, chart_area.top, chart_area.width, chart_area.length);
        FileHost host(mode, 300, chart_area);
        ASSERT_TRUE(host.enabled);

        const std::string bmp_name = test_temp_folder() + "\\" + label + ".bmp";
        ASSERT_EQ(host.set_up(bmp_name, TWFF_BMP), TWRC_SUCCESS);
        ASSERT_EQ(host.transfer(), TWRC_XFERDONE);
        const Bitmap bmp = read_bitmap(read_bytes(bmp_name));
        // The sizes are asserted before the loop because it indexes the bitmap's rows by the
        // expected length.
        ASSERT_EQ(bmp.width, static_cast<int32_t>(want.width));
        ASSERT_EQ(bmp.height, static_cast<int32_t>(want.length));
        ASSERT_EQ(bmp.bits, want.bits);
        EXPECT_EQ(bmp.x_per_metre, 11811u);
        EXPECT_TRUE(bmp.padding_zero);
        // Counts wrong rows of both files together. The increment stands before the comparison
        // with 3, so every wrong row is counted though only the first three are named; the total
        // is checked after the TIFF.
        int wrong_rows = 0;
        for (uint32_t j = 0; j < want.length; ++j)
            if (!same_row(want, j, bmp.rows.data() + static_cast<size_t>(j) * bmp.row_bytes) && ++wrong_rows <= 3)
                ADD_FAILURE() << "bitmap row " << j;

        const std::string tif_name = test_temp_folder() + "\\" + label + ".tif";
        ASSERT_EQ(host.set_up(tif_name, TWFF_TIFF), TWRC_SUCCESS);
        ASSERT_EQ(host.transfer(), TWRC_XFERDONE);
        const Tiff tiff = read_tiff(read_bytes(tif_name));
        ASSERT_EQ(tiff.number(256), want.width);
        ASSERT_EQ(tiff.number(257), want.length);
        EXPECT_EQ(tiff.number(262), want.bits == 24 ? 2u : 1u);
        // The strips joined must be exactly the expected rows: for colour, 411 * 3 = 1233 bytes in
        // each of 183 rows.
        ASSERT_EQ(tiff.pixels.size(), static_cast<size_t>(want.row_bytes) * want.length);
        for (uint32_t j = 0; j < want.length; ++j)
            if (!same_row(want, j, tiff.pixels.data() + static_cast<size_t>(j) * want.row_bytes) && ++wrong_rows <= 3)
                ADD_FAILURE() << "TIFF row " << j;
        EXPECT_EQ(wrong_rows, 0);

        EXPECT_FALSE(image_files_left());
        export_file(bmp_name, label + ".bmp");
        export_file(tif_name, label + ".tif");
        export_expected(want, label + ".pnm");
        ASSERT_EQ(host.session.close(), TWRC_SUCCESS);
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST(FileHostRoad, FormatOneIsRefusedWithCode6AfterTheScan) {
    FileHost host(mode_gray, 150, chart_area);
    ASSERT_TRUE(host.enabled);
    const std::string name = test_temp_folder() + "\\picture.pct";
    EXPECT_EQ(host.set_up(name, TWFF_PICT), TWRC_FAILURE) << "the setup refuses it, and keeps it";
    // Drops the blocks of opening and enabling, so the count below belongs to the transfer alone.
    host.session.forget_record();
    EXPECT_EQ(host.transfer(), TWRC_FAILURE);
    EXPECT_EQ(host.session.condition(), TWCC_BADCAP);
    // One announced size shows that the scan had run before the format was turned down.
    EXPECT_EQ(host.blocks_with_opcode(CMD_ANNOUNCE_SIZE), 1) << "scanned first";
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "General failure in response to DAT_IMAGEFILEXFER.  Bad capabilities error.");
    EXPECT_FALSE(exists(name));
    EXPECT_FALSE(image_files_left());
}

TEST(FileHostRoad, AnUnwritablePathGivesCode7AndLeavesNoFile) {
    FileHost host(mode_gray, 150, chart_area);
    ASSERT_TRUE(host.enabled);
    // Both formats run in the same session, so the second also shows that a failed transfer does
    // not block the next setup.
    for (TW_UINT16 format : {TWFF_BMP, TWFF_TIFF}) {
        SCOPED_TRACE(format == TWFF_BMP ? "BMP" : "TIFF");
        const std::string name = test_temp_folder() + "\\no such folder\\scan.img";
        // The setup takes the path although its folder does not exist; the error appears when the
        // file is to be written.
        ASSERT_EQ(host.set_up(name, format), TWRC_SUCCESS);
        EXPECT_EQ(host.transfer(), TWRC_FAILURE);
        EXPECT_EQ(host.session.condition(), 7);
        // Taking the boxes also empties the list, so the second format is checked against its own
        // message.
        auto boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "General failure in response to DAT_IMAGEFILEXFER.  Disk access (or write) error.");
        EXPECT_FALSE(exists(name));
        EXPECT_FALSE(image_files_left());
    }
}

TEST(FileHostRoad, AnotherMessageIsRefusedWithoutAScan) {
    FileHost host(mode_gray, 150, chart_area);
    ASSERT_TRUE(host.enabled);
    host.session.forget_record();
    EXPECT_EQ(host.transfer(MSG_SET), TWRC_FAILURE);
    EXPECT_EQ(host.session.condition(), TWCC_BADPROTOCOL);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "General failure in response to DAT_IMAGEFILEXFER.  Bad protocol error.");
    // No size announced means that the wrong message was turned down before the scanner was asked
    // for an image.
    EXPECT_EQ(host.blocks_with_opcode(CMD_ANNOUNCE_SIZE), 0);
}

TEST(FileHostRoad, TheHostsFileNameIsAnsweredBeforeAndAfterTheTransferAndWritten) {
    FileHost host(mode_gray, 150, chart_area);
    ASSERT_TRUE(host.enabled);
    const std::string name = test_temp_folder() + "\\rel.tif";
    ASSERT_EQ(host.set_up(name, TWFF_TIFF), TWRC_SUCCESS);
    // Asks into a zeroed structure each time, so the name and format compared can only be what the
    // source filled in.
    auto asked = [&] {
        TW_SETUPFILEXFER answer{};
        EXPECT_EQ(host.session.call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &answer), TWRC_SUCCESS);
        EXPECT_EQ(answer.Format, TWFF_TIFF);
        return std::string(answer.FileName);
    };
    EXPECT_EQ(asked(), name);
    ASSERT_EQ(host.transfer(), TWRC_XFERDONE);
    EXPECT_EQ(asked(), name);
    const ExpectedImage want =
        expected_scan(mode_gray, 150, chart_area.left, chart_area.top, chart_area.width, chart_area.length);
    EXPECT_EQ(read_tiff(read_bytes(name)).pixels, want.rows);
    // The default file name must not appear once the host has given its own.
    EXPECT_FALSE(exists(test_temp_folder() + "\\TWAIN.TMP"));
    EXPECT_TRUE(host.session.close() == TWRC_SUCCESS);
}

TEST(FileHostRoad, WithoutASetupTheFileIsTwainTmpInTheCurrentFolderAsTiff) {
    char kept[MAX_PATH];
    // The current folder belongs to the whole process, so it is put back at the end. The checks in
    // between are EXPECT, since a failed ASSERT would return before that and leave later tests in
    // the temporary folder.
    GetCurrentDirectoryA(sizeof kept, kept);
    SetCurrentDirectoryA(test_temp_folder().c_str());
    FileHost host(mode_gray, 150, chart_area);
    EXPECT_TRUE(host.enabled);
    EXPECT_EQ(host.transfer(), TWRC_XFERDONE);
    // No format was set either; that read_tiff finds the right size and pixels shows that TIFF is
    // the default.
    const Tiff tiff = read_tiff(read_bytes(test_temp_folder() + "\\TWAIN.TMP"));
    const ExpectedImage want =
        expected_scan(mode_gray, 150, chart_area.left, chart_area.top, chart_area.width, chart_area.length);
    EXPECT_EQ(tiff.number(256), want.width);
    EXPECT_EQ(tiff.pixels, want.rows);
    EXPECT_TRUE(host.session.close() == TWRC_SUCCESS);
    SetCurrentDirectoryA(kept);
}

}  // namespace
