// The preview image file as its readers take it: the header facts of the main form, the
// automatic tone tables of Auto mode, the dialog thumbnails and the Levels histogram, each
// fed the same file bytes the way the source reads them.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "imaging/adjustments.h"
#include "imaging/auto_tone.h"
#include "imaging/levels_dialog.h"
#include "imaging/preview_file.h"
#include "imaging/thumbnail.h"

namespace {

// The thumbnail box of a dialog, the bed length it scales by, and a cap on the row buffer
// the picture is made from, which keeps one run short (a 65,535-pixel row of 1,051 rows
// would take 200 MB, and a few megabytes already slow every run).
constexpr int64_t box_width = 36, box_height = 24, bed_length = 1400;
constexpr uint64_t row_buffer_cap = 256u << 10;

void check_header(const uint8_t* data, size_t size) {
    const PreviewFacts facts = preview_facts(data, size);
    if (size < preview_header_bytes) {
        FUZZ_CHECK(!facts.header_read && facts.preview_state == preview_state_none);
        return;
    }
    const PreviewHeader header = decode_preview_header(data);
    uint8_t again[preview_header_bytes];
    encode_preview_header(header, again);
    FUZZ_CHECK(std::memcmp(again, data, preview_header_bytes) == 0);

    FUZZ_CHECK(facts.header_read);
    FUZZ_CHECK(facts.line_width == header.pixels_per_line);
    FUZZ_CHECK(facts.line_count % 3 == 0 && facts.line_count <= header.lines && header.lines - facts.line_count < 3);
    const bool has_pixels = facts.line_width != 0 && facts.line_count != 0;
    FUZZ_CHECK(facts.preview_state == (has_pixels ? header.mode : preview_state_none));
}

// The tables Auto mode writes are a stretch through a rising curve: never falling.
void check_auto_tone(const std::string& path, size_t size, const uint8_t* data) {
    for (int32_t family = family_colour; family <= family_one_bit; ++family) {
        const int32_t state = auto_tone_tables_from(path.c_str(), family);
        FUZZ_CHECK(state == (size >= preview_header_bytes ? data[4] : preview_state_none));
        for (const auto& table : adjustments.tone_tables[family].table)
            for (int32_t k = 1; k < 256; ++k) FUZZ_CHECK(table[k] >= table[k - 1]);
    }
}

// As the dialogs make their "before" picture: rows into a bottom-up buffer (a short file
// leaves zeros), then scaled into the box.
void check_thumbnail(const uint8_t* data, size_t size) {
    if (size < preview_header_bytes) return;
    const PreviewHeader preview = decode_preview_header(data);
    if (preview.pixels_per_line == 0 || preview.lines == 0) return;
    const int64_t width = box_width - 4;
    const int64_t height = box_height * preview.covered_length / bed_length - 4;
    if (height <= 0) return;
    const size_t source_row_bytes = size_t{3} * preview.pixels_per_line;
    const uint32_t rows = preview.lines < preview_buffer_rows ? preview.lines : preview_buffer_rows;
    if (uint64_t{rows} * source_row_bytes > row_buffer_cap) return;

    std::vector<uint8_t> buffer(rows * source_row_bytes, 0);
    const uint8_t* file_rows = data + preview_header_bytes;
    const size_t file_row_count = (size - preview_header_bytes) / source_row_bytes;
    for (uint32_t k = 0; k < rows && k < file_row_count; ++k)
        std::memcpy(&buffer[(rows - 1 - k) * source_row_bytes], file_rows + k * source_row_bytes, source_row_bytes);

    for (int32_t family = family_colour; family <= family_one_bit; ++family) {
        const PictureLayout layout = picture_layout(uint32_t(width), uint32_t(height), family);
        std::vector<uint8_t> picture(layout.block_bytes, 0);
        write_picture_header(picture.data(), uint32_t(width), uint32_t(height), family, 300, 300);
        std::vector<uint8_t> source = buffer;
        FUZZ_CHECK(build_picture_pixels(source.data(), rows, preview.pixels_per_line, uint32_t(width),
                                        uint32_t(height), family, picture.data() + layout.pixels_offset) == 1);
        // The spare bytes after the pixels are not written.
        for (uint64_t k = layout.pixels_offset + layout.pixel_bytes; k < layout.block_bytes; ++k)
            FUZZ_CHECK(picture[k] == 0);
    }
}

// As the Levels dialog counts its histogram: chunks of whole rows through the tables.
void check_histogram(const uint8_t* data, size_t size) {
    const PreviewFacts facts = preview_facts(data, size);
    if (!facts.header_read) return;
    const int colour_data = data[4] == preview_mode_colour;
    const uint32_t pixels = facts.line_width, lines = facts.line_count;
    const uint32_t rows = histogram_chunk_rows(pixels, colour_data);
    if (!(colour_data || data[4] == 1) || rows == 0) return;
    FUZZ_CHECK(uint64_t{rows} * pixels <= histogram_buffer_bytes);
    for (int32_t family = family_colour; family <= family_one_bit; ++family) {
        LevelCounts counts{};
        std::vector<uint8_t> chunk(histogram_buffer_bytes);
        uint64_t left = uint64_t{pixels} * lines * (colour_data ? 3 : 1);
        size_t at = preview_header_bytes;
        uint64_t counted = 0;
        while (left != 0 && at < size) {
            uint64_t wanted = left < uint64_t{rows} * pixels ? left : uint64_t{rows} * pixels;
            if (wanted > size - at) wanted = size - at;
            std::memcpy(chunk.data(), data + at, size_t(wanted));
            count_histogram_chunk(chunk.data(), uint32_t(wanted), colour_data, family,
                                  &adjustments.tone_tables[family], &counts);
            at += size_t(wanted);
            left -= wanted;
            counted += wanted;
        }
        const bool three = colour_data && family == family_colour;
        uint64_t total = 0;
        for (uint32_t v : counts.channel[0]) total += v;
        FUZZ_CHECK(total <= counted);
        uint32_t master[256];
        master_counts(counts, three, master);
        int32_t tops[256];
        histogram_bar_tops(master, pixels, lines, 10, 110, tops);
        for (int32_t top : tops) FUZZ_CHECK(top >= 9 && top <= 110);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile file("preview-fuzz");
    check_header(data, size);
    check_auto_tone(file.write(data, size), size, data);
    check_thumbnail(data, size);
    check_histogram(data, size);
    return 0;
}
