// Sharpening of rows longer than 21,845 bytes, which 64 KB holds fewer than three of: a
// colour frame at 600 dpi turned a quarter, whose turned rows carry one pixel per
// delivered line. Through the native and the memory transfer, against a plain reference
// of the filter run strip by strip in chunks of three rows.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/adjustments.h"
#include "tests/wine/bench/expected_image.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/source_objects.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "twain/twain_types.h"

namespace {

// The whole-image acquisition's strips: the work buffer less its 128 KB reserve.
constexpr uint32_t strip_bytes = 0x100000 - 0x20000;

// Rows of the image that differ from `rows` (packed, red-green-blue), reported up to three.
int differing_rows(const ExpectedImage& want, const std::vector<uint8_t>& rows, const char* what) {
    if (rows.size() != want.rows.size()) {
        ADD_FAILURE() << what << ": " << rows.size() << " bytes, not " << want.rows.size();
        return -1;
    }
    int wrong = 0;
    for (uint32_t j = 0; j < want.length; ++j)
        if (!same_row(want, j, rows.data() + static_cast<size_t>(j) * want.row_bytes) && ++wrong <= 3)
            ADD_FAILURE() << what << ": row " << j << " differs";
    return wrong;
}

// The source opened and enabled without its user interface (state 6), the frame set up
// in the records as a user's settings would have it.
class SharpenTurned : public SourceObjects {
protected:
    void SetUp() override {
        SourceObjects::SetUp();
        ASSERT_EQ(open(), TWRC_SUCCESS);
        TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        ASSERT_EQ(source.ds_state, 6);
    }

    // Colour at 600 dpi, turned and at sharpness 2 (set after the enable, which clears
    // both); no tone table or hue changes a sample.
    void set_scan(int left, int top, int width, int length, int rotation) {
        ScanSettings& s = scan_settings;
        s.scan_mode = 0;
        s.scan_type = scan_type_for(0);
        s.resolution = s.x_resolution = s.y_resolution = 600;
        s.resolution_index = resolution_index_for(600);
        s.paper_index = 8;
        s.paper_code = 255;
        s.area_left = left;
        s.area_top = top;
        s.area_right = left + width;
        s.area_bottom = top + length;
        s.area_width = width;
        s.area_length = length;
        s.rotation = rotation;
        s.sharpness = 2;
        for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
        for (int k = 0; k < 7; ++k) adjustments.hue[k] = adjustments.saturation[k] = adjustments.lightness[k] = 0;
    }

    // The native transfer's DIB as packed red-green-blue rows, top first.
    std::vector<uint8_t> native_rows(const ExpectedImage& want) {
        HGLOBAL dib = nullptr;
        EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
        std::vector<uint8_t> rows;
        if (!dib) return rows;
        const auto* block = static_cast<const uint8_t*>(GlobalLock(dib));
        BITMAPINFOHEADER header;
        std::memcpy(&header, block, sizeof header);
        const uint32_t stride = (want.row_bytes + 3) / 4 * 4;
        if (header.biBitCount == 24 && header.biWidth == static_cast<LONG>(want.width) &&
            header.biHeight == static_cast<LONG>(want.length) &&
            GlobalSize(dib) >= header.biSize + size_t{stride} * want.length) {
            rows.resize(want.rows.size());
            for (uint32_t j = 0; j < want.length; ++j) {
                const uint8_t* stored = block + header.biSize + static_cast<size_t>(want.length - 1 - j) * stride;
                uint8_t* row = rows.data() + static_cast<size_t>(j) * want.row_bytes;
                for (uint32_t i = 0; i < want.width; ++i) {
                    row[3 * i] = stored[3 * i + 2];
                    row[3 * i + 1] = stored[3 * i + 1];
                    row[3 * i + 2] = stored[3 * i];
                }
            }
        } else {
            ADD_FAILURE() << "a DIB of " << header.biWidth << " x " << header.biHeight << " at "
                          << header.biBitCount << " bits";
        }
        GlobalUnlock(dib);
        GlobalFree(dib);  // the host's
        return rows;
    }

    // The memory transfer's strips, asked for in a buffer of the host's that holds
    // buffer_rows rows, packed.
    std::vector<uint8_t> memory_rows(const ExpectedImage& want, uint32_t buffer_rows) {
        const uint32_t stride = (want.row_bytes + 3) / 4 * 4;
        std::vector<uint8_t> buffer(size_t{stride} * buffer_rows), rows;
        for (int calls = 0; calls < 10000; ++calls) {
            TW_IMAGEMEMXFER xfer{};
            xfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
            xfer.Memory.Length = static_cast<TW_UINT32>(buffer.size());
            xfer.Memory.TheMem = buffer.data();
            const TW_UINT16 result = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
            if (result != TWRC_SUCCESS && result != TWRC_XFERDONE) {
                ADD_FAILURE() << "strip " << calls << " ended with " << result;
                return {};
            }
            if (xfer.BytesPerRow != stride || xfer.BytesWritten != stride * xfer.Rows) {
                ADD_FAILURE() << "strip " << calls << ": " << xfer.Rows << " rows of " << xfer.BytesPerRow << " bytes";
                return {};
            }
            for (uint32_t j = 0; j < xfer.Rows; ++j)
                rows.insert(rows.end(), buffer.begin() + static_cast<std::ptrdiff_t>(j) * stride,
                            buffer.begin() + static_cast<std::ptrdiff_t>(j) * stride + want.row_bytes);
            if (result == TWRC_XFERDONE) return rows;
        }
        ADD_FAILURE() << "the transfer did not end";
        return {};
    }
};

struct TurnedCase {
    const char* what;
    int left, top, width, length;  // 1/100 inch
    int rotation;
};

TEST_F(SharpenTurned, RowsLongerThanAThirdOf64KBAreSharpenedInBothTransfers) {
    const TurnedCase cases[] = {
        // 7,284 lines: turned rows of 21,852 bytes, the narrowest frame whose rows 64 KB
        // holds only two of. Strips of 41 rows, so each ends in a chunk of two.
        {"narrowest frame, turned right", 200, 0, 50, 1214, 1},
        // The Legal page's full length: 8,400 lines, rows of 25,200 bytes; strips of 36.
        {"Legal length, turned left", 400, 0, 40, 1400, 2},
    };
    for (const TurnedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ExpectedImage unfiltered =
            turned(expected_scan(0, 600, c.left, c.top, c.width, c.length), c.rotation);
        ASSERT_GT(unfiltered.row_bytes, 21845u);
        set_scan(c.left, c.top, c.width, c.length, c.rotation);

        ExpectedImage whole = unfiltered;
        sharpen_reference(&whole, strip_bytes / whole.row_bytes, 3, 2);
        ASSERT_NE(whole.rows, unfiltered.rows) << "the frame has edges for the filter to change";
        EXPECT_EQ(differing_rows(whole, native_rows(whole), "native"), 0);

        // The memory transfer filters each strip as it reads it; a strip holds at most
        // 65,535 bytes, two of these rows, so of each strip's two rows the first is
        // filtered and the second, the last of a two-row chunk, stays as it was.
        const uint32_t strip_rows = 65535 / ((unfiltered.row_bytes + 3) / 4 * 4);
        ASSERT_EQ(strip_rows, 2u);
        ExpectedImage strips = unfiltered;
        sharpen_reference(&strips, strip_rows, 3, 2);
        ASSERT_NE(strips.rows, unfiltered.rows);
        EXPECT_EQ(differing_rows(strips, memory_rows(strips, 16), "memory"), 0);
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

}  // namespace
