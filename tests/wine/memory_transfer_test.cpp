// The memory transfer: white box with the source's objects opened like a host would (the
// strips of every mode and turn assembled against the image computed from the chart, the
// rows a strip holds, the buffer kinds and their locks, progress, caption, cancel, the
// buffers that cannot be used), and black box through the stand-in Source Manager, where
// the strips must give the native transfer's pixels.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "acquire/messages.h"
#include "acquire/progress.h"
#include "acquire/raw_acquisition.h"
#include "acquire/scan_job.h"
#include "device/protocol.h"
#include "sim/record.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/expected_image.h"
#include "tests/wine/bench/leftovers.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/scanner_session.h"
#include "tests/wine/bench/source_objects.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

constexpr int mode_colour = 0, mode_gray = 1, mode_photo = 2, mode_black_white = 5;

// A scan area in hundredths of an inch.
struct Area {
    int left, top, width, length;
};

uint32_t stride_of(uint32_t row_bytes) { return (row_bytes + 3) / 4 * 4; }

ExpectedImage expected(int mode, int dpi, const Area& area, int rotation = 0) {
    ExpectedImage upright = expected_scan(mode, dpi, area.left, area.top, area.width, area.length);
    return rotation == 0 ? upright : turned(upright, rotation);
}

// A strip buffer of the kind the flags describe: the host's own (by pointer or by a
// movable handle), or none for the source's, which comes back in TheMem.
class StripBuffer {
public:
    StripBuffer(TW_UINT32 flags, TW_UINT32 length) : flags_(flags), length_(length) {
        if (flags & TWMF_DSOWNS) return;
        if (flags & TWMF_HANDLE) handle_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length);
        else bytes_.resize(length);
    }
    ~StripBuffer() {
        if (handle_) GlobalFree(handle_);
    }
    StripBuffer(const StripBuffer&) = delete;
    StripBuffer& operator=(const StripBuffer&) = delete;

    TW_MEMORY memory() {
        TW_MEMREF mem = handle_ ? static_cast<TW_MEMREF>(handle_) : bytes_.empty() ? nullptr : bytes_.data();
        return {flags_, length_, mem};
    }
    bool by_handle() const { return (flags_ & TWMF_HANDLE) != 0; }

    // What a call wrote, read as the host reads it.
    std::vector<uint8_t> written(const TW_MEMORY& memory, uint32_t bytes) const {
        std::vector<uint8_t> out(bytes);
        if (bytes == 0 || !memory.TheMem) return out;
        if (by_handle()) {
            const void* data = GlobalLock(memory.TheMem);
            if (data) std::memcpy(out.data(), data, bytes);
            GlobalUnlock(memory.TheMem);
        } else {
            std::memcpy(out.data(), memory.TheMem, bytes);
        }
        return out;
    }

private:
    TW_UINT32 flags_;
    TW_UINT32 length_;
    HGLOBAL handle_ = nullptr;
    std::vector<uint8_t> bytes_;
};

// Every call of one image: the descriptions, the rows as they arrived, and how many
// calls returned with a buffer handle still locked.
struct Strips {
    TW_UINT16 last = TWRC_FAILURE;
    std::vector<TW_IMAGEMEMXFER> calls;
    std::vector<uint8_t> rows;
    int locked_on_return = 0;
};

template <class Call>
Strips transfer_strips(Call call, StripBuffer& buffer, size_t max_calls = 2000) {
    Strips strips;
    for (size_t k = 0; k < max_calls; ++k) {
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory = buffer.memory();
        strips.last = call(&xfer);
        strips.calls.push_back(xfer);
        if (buffer.by_handle() && xfer.Memory.TheMem && (GlobalFlags(xfer.Memory.TheMem) & GMEM_LOCKCOUNT) != 0)
            ++strips.locked_on_return;
        std::vector<uint8_t> bytes = buffer.written(xfer.Memory, xfer.BytesWritten);
        strips.rows.insert(strips.rows.end(), bytes.begin(), bytes.end());
        if (strips.last != TWRC_SUCCESS) break;
    }
    return strips;
}

// The strips against the image: each strip rows_per_strip rows but the last, their
// offsets and sizes, zero row padding, and every row.
void expect_strips(const Strips& strips, const ExpectedImage& want, uint32_t rows_per_strip) {
    ASSERT_EQ(strips.last, TWRC_XFERDONE);
    const uint32_t stride = stride_of(want.row_bytes);
    uint32_t y = 0;
    for (size_t k = 0; k < strips.calls.size(); ++k) {
        const TW_IMAGEMEMXFER& xfer = strips.calls[k];
        SCOPED_TRACE("strip " + std::to_string(k));
        EXPECT_EQ(xfer.Rows, std::min(rows_per_strip, want.length - y));
        EXPECT_EQ(xfer.YOffset, y);
        EXPECT_EQ(xfer.XOffset, 0u);
        EXPECT_EQ(xfer.BytesPerRow, stride);
        EXPECT_EQ(xfer.BytesWritten, stride * xfer.Rows);
        EXPECT_EQ(xfer.Columns, want.width);
        EXPECT_EQ(xfer.Compression, TWCP_NONE);
        y += xfer.Rows;
    }
    ASSERT_EQ(y, want.length);
    ASSERT_EQ(strips.rows.size(), size_t{stride} * want.length);
    int wrong_rows = 0;
    for (uint32_t j = 0; j < want.length; ++j) {
        const uint8_t* row = strips.rows.data() + static_cast<size_t>(j) * stride;
        bool same = same_row(want, j, row);
        // The bytes past a one-bit row's width may carry surplus pixels; the others are padding.
        if (want.bits != 1)
            for (uint32_t k = want.row_bytes; k < stride; ++k) same = same && row[k] == 0;
        if (!same && ++wrong_rows <= 3) ADD_FAILURE() << "row " << j << " differs";
    }
    EXPECT_EQ(wrong_rows, 0);
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// White box: the source's objects opened and enabled without the user interface (state 6),
// then the scan set up in the records, as a user's settings would have it.
class MemoryTransfer : public SourceObjects {
protected:
    void SetUp() override {
        SourceObjects::SetUp();
        ASSERT_EQ(open(), TWRC_SUCCESS);
        TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        ASSERT_EQ(source.ds_state, 6);
    }

    // The enable without interface has set rotation and sharpness to 0; a test turns here.
    void set_scan(int mode, int dpi, const Area& area, int rotation = 0) {
        ScanSettings& s = scan_settings;
        s.scan_mode = mode;
        s.scan_type = scan_type_for(mode);
        s.resolution = s.x_resolution = s.y_resolution = static_cast<uint16_t>(dpi);
        s.resolution_index = resolution_index_for(static_cast<uint16_t>(dpi));
        s.paper_index = 8;
        s.paper_code = 255;
        s.area_left = area.left;
        s.area_top = area.top;
        s.area_right = area.left + area.width;
        s.area_bottom = area.top + area.length;
        s.area_width = area.width;
        s.area_length = area.length;
        s.rotation = rotation;
    }

    TW_UINT16 strip(TW_IMAGEMEMXFER* xfer, TW_UINT16 msg = MSG_GET) {
        return call(DG_IMAGE, DAT_IMAGEMEMXFER, msg, xfer);
    }

    Strips transfer(StripBuffer& buffer, size_t max_calls = 2000) {
        return transfer_strips([this](TW_IMAGEMEMXFER* xfer) { return strip(xfer); }, buffer, max_calls);
    }

    std::string raw_file() const { return path(raw_file_name); }
};

// The foot of the chart's gray steps, white paper, the red patch's corner and the green
// patch's, with surplus pixels in every delivered line: 135 x 90 pixels at 300 dpi (90
// lines: a one-bit image turned right needs padding rows).
constexpr Area small_area = {150, 270, 45, 30};

TEST_F(MemoryTransfer, EveryModeAndTurnAssemblesTheImageOfTheChart) {
    for (int mode : {mode_colour, mode_gray, mode_photo, mode_black_white}) {
        for (int rotation : {0, 1, 2}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", rotation " + std::to_string(rotation));
            const ExpectedImage want = expected(mode, 300, small_area, rotation);
            // Seven rows a strip and a little to spare, so the last strip is shorter.
            const uint32_t length = 7 * stride_of(want.row_bytes) + 3;
            set_scan(mode, 300, small_area, rotation);
            StripBuffer buffer(TWMF_APPOWNS | TWMF_POINTER, length);
            expect_strips(transfer(buffer), want, 7);
        }
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

struct StripCase {
    const char* what;
    int mode;
    int dpi;
    Area area;
    TW_UINT32 length;
    uint32_t rows_per_strip;
};

TEST_F(MemoryTransfer, AStripHoldsLengthOverStrideRowsWithLengthCappedAt65535) {
    const StripCase cases[] = {
        // 1365 colour pixels: stride 4096, which 65536 holds 16 times but 65535 only 15.
        {"stride 4096, Length 65535", mode_colour, 300, {0, 270, 455, 20}, 65535, 15},
        {"stride 4096, Length 65536", mode_colour, 300, {0, 270, 455, 20}, 65536, 15},
        {"stride 4096, Length 100000", mode_colour, 300, {0, 270, 455, 20}, 100000, 15},
        {"stride 4096, three rows and one byte", mode_colour, 300, {0, 270, 455, 20}, 3 * 4096 + 1, 3},
        // 5100 colour pixels at 600 dpi: a whole bed's width, stride 15300.
        {"stride 15300, Length 65536", mode_colour, 600, {0, 280, 850, 10}, 65536, 4},
        // 997 gray pixels (stride 1000, three zero bytes a row); the scanner makes no width
        // of 1001, whose stride 1004 would pad the same three bytes.
        {"stride 1000, Length 10040", mode_gray, 150, {100, 100, 665, 20}, 10040, 10},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.what);
        set_scan(c.mode, c.dpi, c.area);
        StripBuffer buffer(TWMF_APPOWNS | TWMF_POINTER, c.length);
        expect_strips(transfer(buffer), expected(c.mode, c.dpi, c.area), c.rows_per_strip);
    }
}

TEST_F(MemoryTransfer, ABufferOfOneStrideIsRefusedAndOneByteMoreHoldsARow) {
    set_scan(mode_gray, 150, {100, 100, 665, 20});  // 997 pixels: stride 1000
    forget_record();
    StripBuffer exact(TWMF_APPOWNS | TWMF_POINTER, 1000);
    TW_IMAGEMEMXFER xfer{};
    xfer.Memory = exact.memory();
    EXPECT_EQ(strip(&xfer), TWRC_CANCEL);
    EXPECT_EQ(xfer.Rows, 0u);
    EXPECT_EQ(xfer.BytesWritten, 0u);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Setting Area and Resolution is Too Big.");
    EXPECT_EQ(scan_job.job_prepared, false);
    std::vector<std::vector<uint8_t>> blocks = sim_recorded_blocks(path("record.txt"));
    ASSERT_FALSE(blocks.empty()) << "the job was prepared";
    EXPECT_TRUE(std::none_of(blocks.begin(), blocks.end(),
                             [](const std::vector<uint8_t>& b) { return b.size() > 1 && b[1] == CMD_ANNOUNCE_SIZE; }))
        << "refused before the scan";

    StripBuffer one_more(TWMF_APPOWNS | TWMF_POINTER, 1001);
    xfer = TW_IMAGEMEMXFER{};
    xfer.Memory = one_more.memory();
    EXPECT_EQ(strip(&xfer), TWRC_SUCCESS);
    EXPECT_EQ(xfer.Rows, 1u);
    EXPECT_EQ(xfer.BytesWritten, 1000u);
    // The image is left unfinished: the close frees what it holds.
}

TEST_F(MemoryTransfer, ATurnedImageIsMeasuredByItsTurnedRows) {
    // 1365 x 30 upright (rows of 4095 bytes); turned, rows of 90 bytes, stride 92. A buffer
    // of 2000 bytes is too small for an upright row but holds 21 turned ones.
    const Area wide = {0, 280, 455, 10};
    for (int rotation : {1, 2}) {
        SCOPED_TRACE("rotation " + std::to_string(rotation));
        set_scan(mode_colour, 300, wide, rotation);
        StripBuffer buffer(TWMF_APPOWNS | TWMF_POINTER, 2000);
        expect_strips(transfer(buffer), expected(mode_colour, 300, wide, rotation), 21);
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

struct KindCase {
    const char* what;
    TW_UINT32 flags;
};

TEST_F(MemoryTransfer, EveryBufferKindDeliversTheImageAndReturnsItUnlocked) {
    const KindCase kinds[] = {
        {"the host's by pointer", TWMF_APPOWNS | TWMF_POINTER},
        {"the host's by handle", TWMF_APPOWNS | TWMF_HANDLE},
        {"the Source Manager's by handle", TWMF_DSMOWNS | TWMF_HANDLE},
        {"no owner, by pointer", TWMF_POINTER},
        {"no owner, by handle", TWMF_HANDLE},
        {"the source's by pointer", TWMF_DSOWNS | TWMF_POINTER},
        {"the source's by handle", TWMF_DSOWNS | TWMF_HANDLE},
    };
    const ExpectedImage want = expected(mode_gray, 300, small_area);  // 135 x 90, stride 136
    const TW_UINT32 length = 10 * 136 + 5;
    for (const KindCase& kind : kinds) {
        SCOPED_TRACE(kind.what);
        set_scan(mode_gray, 300, small_area);
        StripBuffer buffer(kind.flags, length);
        Strips strips = transfer(buffer);
        expect_strips(strips, want, 10);
        EXPECT_EQ(strips.locked_on_return, 0);
        if (kind.flags & TWMF_DSOWNS) {
            // One block for the whole image, of Length and 10 bytes.
            const TW_MEMREF block = strips.calls[0].Memory.TheMem;
            ASSERT_NE(block, nullptr);
            for (const TW_IMAGEMEMXFER& xfer : strips.calls) EXPECT_EQ(xfer.Memory.TheMem, block);
            if (kind.flags & TWMF_HANDLE) {
                EXPECT_GE(GlobalSize(block), length + 10);
            }
        }
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST_F(MemoryTransfer, TheSourcesBlockOutlivesTheImageUntilTheClose) {
    set_scan(mode_gray, 300, small_area);
    StripBuffer buffer(TWMF_DSOWNS | TWMF_HANDLE, 65000);
    Strips strips = transfer(buffer);
    ASSERT_EQ(strips.last, TWRC_XFERDONE);
    HGLOBAL block = strips.calls.back().Memory.TheMem;
    // After the last strip the host still reads it.
    ASSERT_NE(GlobalLock(block), nullptr);
    GlobalUnlock(block);
    ASSERT_EQ(close(), TWRC_SUCCESS);
    EXPECT_EQ(GlobalSize(block), 0u) << "freed with the close";
}

TEST_F(MemoryTransfer, ProgressShowsOnEveryTenthStripOnly) {
    // 90 x 90 gray, one row a strip: ninety strips.
    set_scan(mode_gray, 300, {100, 100, 30, 30});
    StripBuffer buffer(TWMF_APPOWNS | TWMF_POINTER, 92 + 1);
    for (uint32_t k = 1; k <= 90; ++k) {
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory = buffer.memory();
        TW_UINT16 result = strip(&xfer);
        ASSERT_EQ(result, k < 90 ? TWRC_SUCCESS : TWRC_XFERDONE) << "strip " << k;
        if (k < 90) {
            ASSERT_NE(progress.dialog, nullptr) << "the dialog stays open between the strips";
            EXPECT_EQ(progress.current, k / 10 * 10) << "strip " << k;
        }
    }
    EXPECT_EQ(progress.nesting, 0);
}

TEST_F(MemoryTransfer, TheCaptionNamesTheModeExceptPhoto) {
    struct CaptionCase {
        int mode;
        const char* caption;
    };
    const CaptionCase cases[] = {{mode_colour, "Transferring True Color"},
                                 {mode_gray, "Transferring Gray"},
                                 {mode_photo, "Transferring "},
                                 {mode_black_white, "Transferring B/W"}};
    for (const CaptionCase& c : cases) {
        set_scan(c.mode, 300, small_area);
        StripBuffer buffer(TWMF_APPOWNS | TWMF_POINTER, 65535);
        const uint32_t stride = stride_of(expected(c.mode, 300, small_area).row_bytes);
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory = buffer.memory();
        xfer.Memory.Length = 60 * stride;  // two strips
        ASSERT_EQ(strip(&xfer), TWRC_SUCCESS);
        char caption[64] = {};
        ASSERT_NE(progress.dialog, nullptr);
        GetWindowTextA(progress.dialog, caption, sizeof caption);
        EXPECT_STREQ(caption, c.caption);
        EXPECT_EQ(strip(&xfer), TWRC_XFERDONE);
    }
}

TEST_F(MemoryTransfer, ACancelEndsTheImageAtTheNextTenthStripWithItsRowPadded) {
    const Area area = {100, 100, 665, 30};  // 997 x 45 gray: stride 1000, three padding bytes
    const ExpectedImage want = expected(mode_gray, 150, area);
    set_scan(mode_gray, 150, area);
    StripBuffer buffer(TWMF_APPOWNS | TWMF_POINTER, 1500);  // one row a strip
    TW_IMAGEMEMXFER xfer{};
    for (int k = 1; k <= 10; ++k) {
        xfer = TW_IMAGEMEMXFER{};
        xfer.Memory = buffer.memory();
        ASSERT_EQ(strip(&xfer), TWRC_SUCCESS);
    }
    ASSERT_NE(progress.dialog, nullptr);
    PostMessageA(progress.dialog, WM_COMMAND, IDCANCEL, 0);
    TW_UINT16 result = TWRC_SUCCESS;
    int k = 10;
    while (result == TWRC_SUCCESS && k < 45) {
        xfer = TW_IMAGEMEMXFER{};
        xfer.Memory = buffer.memory();
        std::fill(static_cast<uint8_t*>(xfer.Memory.TheMem), static_cast<uint8_t*>(xfer.Memory.TheMem) + 1500, 0xa5);
        result = strip(&xfer);
        ++k;
    }
    EXPECT_EQ(result, TWRC_CANCEL);
    EXPECT_EQ(k, 20) << "seen at the next progress update";
    EXPECT_EQ(xfer.Rows, 1u) << "the strip was copied before the cancel";
    EXPECT_EQ(xfer.BytesWritten, 1000u);
    const auto* row = static_cast<const uint8_t*>(xfer.Memory.TheMem);
    EXPECT_TRUE(same_row(want, 19, row));
    EXPECT_TRUE(row[997] == 0 && row[998] == 0 && row[999] == 0) << "padded as described";
    EXPECT_EQ(progress.nesting, 0);
    EXPECT_FALSE(exists(raw_file()));
    EXPECT_FALSE(scan_job.job_prepared);

    // The next call scans a new image.
    xfer = TW_IMAGEMEMXFER{};
    xfer.Memory = buffer.memory();
    EXPECT_EQ(strip(&xfer), TWRC_SUCCESS);
    EXPECT_EQ(xfer.YOffset, 0u);
    EXPECT_TRUE(same_row(want, 0, static_cast<const uint8_t*>(xfer.Memory.TheMem)));
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST_F(MemoryTransfer, EveryEndOfAnImageGivesBackWhatItHeld) {
    // The first scan opens the scanner for good, and the first trace starts the test
    // framework's own watcher thread; what is held is counted after both.
    SCOPED_TRACE("after a first scan");
    set_scan(mode_gray, 300, small_area);
    StripBuffer warm_up(TWMF_APPOWNS | TWMF_POINTER, 65000);
    ASSERT_EQ(transfer(warm_up).last, TWRC_XFERDONE);
    const Leftovers before = leftovers();
    constexpr SIZE_T heap_slack = 0x8000;  // far less than the 1 MB work buffer

    // Turned and sharpened: the turned image, the work buffer and two blocks of the block
    // allocator live from the first strip to the last.
    for (int rotation : {1, 2}) {
        SCOPED_TRACE("rotation " + std::to_string(rotation));
        set_scan(mode_colour, 300, small_area, rotation);
        scan_settings.sharpness = 2;
        StripBuffer buffer(TWMF_APPOWNS | TWMF_POINTER, 1200);
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory = buffer.memory();
        ASSERT_EQ(strip(&xfer), TWRC_SUCCESS);
        EXPECT_EQ(blocks_held(), before.blocks + 2) << "the sharpening blocks are held between the strips";
        Strips rest = transfer(buffer);
        EXPECT_EQ(rest.last, TWRC_XFERDONE);
        expect_nothing_left(before, heap_slack);

        // Cancelled at the tenth strip.
        StripBuffer one_row(TWMF_APPOWNS | TWMF_POINTER, 300);
        for (int k = 1; k <= 5; ++k) {
            xfer = TW_IMAGEMEMXFER{};
            xfer.Memory = one_row.memory();
            ASSERT_EQ(strip(&xfer), TWRC_SUCCESS);
        }
        ASSERT_NE(progress.dialog, nullptr);
        // Seen when strip 10 updates the dialog.
        PostMessageA(progress.dialog, WM_COMMAND, IDCANCEL, 0);
        TW_UINT16 result = TWRC_SUCCESS;
        for (int k = 6; k <= 10 && result == TWRC_SUCCESS; ++k) {
            xfer = TW_IMAGEMEMXFER{};
            xfer.Memory = one_row.memory();
            result = strip(&xfer);
        }
        EXPECT_EQ(result, TWRC_CANCEL);
        expect_nothing_left(before, heap_slack);

        // A buffer that cannot be used, after the scan and the turn.
        xfer = TW_IMAGEMEMXFER{};
        xfer.Memory = {TWMF_APPOWNS, 1200, nullptr};
        EXPECT_EQ(strip(&xfer), TWRC_FAILURE);
        expect_nothing_left(before, heap_slack);
        EXPECT_FALSE(exists(raw_file()));
        EXPECT_EQ(progress.nesting, 0);
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

struct UnusableCase {
    const char* what;
    TW_UINT32 flags;
    int memory;  // 0 null, 1 a buffer of Length, 2 a handle to a block smaller than Length
    TW_UINT16 condition;
};

TEST_F(MemoryTransfer, ABufferThatCannotBeUsedGetsNothingAndEndsTheImage) {
    const UnusableCase cases[] = {
        {"the host's, neither pointer nor handle", TWMF_APPOWNS, 1, TWCC_BADVALUE},
        {"the Source Manager's, neither pointer nor handle", TWMF_DSMOWNS, 1, TWCC_BADVALUE},
        {"no flags", 0, 1, TWCC_BUMMER},
        {"the source's, neither pointer nor handle", TWMF_DSOWNS, 0, TWCC_BUMMER},
        {"a null pointer", TWMF_APPOWNS | TWMF_POINTER, 0, TWCC_BADVALUE},
        {"a null handle", TWMF_APPOWNS | TWMF_HANDLE, 0, TWCC_BUMMER},
        {"a handle to a block smaller than Length", TWMF_APPOWNS | TWMF_HANDLE, 2, TWCC_BADVALUE},
    };
    const TW_UINT32 length = 4000;
    for (const UnusableCase& c : cases) {
        SCOPED_TRACE(c.what);
        set_scan(mode_gray, 300, small_area);
        std::vector<uint8_t> bytes(length, 0xa5);
        HGLOBAL small = GlobalAlloc(GMEM_MOVEABLE, length / 2);
        std::memset(GlobalLock(small), 0xa5, length / 2);
        GlobalUnlock(small);
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory = {c.flags, length, c.memory == 1 ? bytes.data() : c.memory == 2 ? small : nullptr};
        EXPECT_EQ(strip(&xfer), TWRC_FAILURE);
        EXPECT_EQ(source.condition_code.ConditionCode, c.condition);
        EXPECT_EQ(xfer.Rows, 0u);
        EXPECT_EQ(xfer.BytesWritten, 0u);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xa5; }));
        const auto* block = static_cast<const uint8_t*>(GlobalLock(small));
        EXPECT_TRUE(std::all_of(block, block + length / 2, [](uint8_t b) { return b == 0xa5; }));
        GlobalUnlock(small);
        EXPECT_EQ(GlobalFlags(small) & GMEM_LOCKCOUNT, 0u);
        GlobalFree(small);
        // The image is ended: no raw data, no dialog, no job.
        EXPECT_FALSE(exists(raw_file()));
        EXPECT_EQ(progress.nesting, 0);
        EXPECT_FALSE(scan_job.job_prepared);
    }
    EXPECT_TRUE(take_message_boxes().empty());

    set_scan(mode_gray, 300, small_area);
    StripBuffer buffer(TWMF_APPOWNS | TWMF_HANDLE, length);
    expect_strips(transfer(buffer), expected(mode_gray, 300, small_area), length / 136);
}

TEST_F(MemoryTransfer, AnotherMessageIsRefusedBeforeAnythingIsScanned) {
    set_scan(mode_gray, 300, small_area);
    forget_record();
    StripBuffer buffer(TWMF_APPOWNS | TWMF_POINTER, 65000);
    TW_IMAGEMEMXFER xfer{};
    xfer.Memory = buffer.memory();
    EXPECT_EQ(strip(&xfer, MSG_SET), TWRC_FAILURE);
    EXPECT_EQ(source.condition_code.ConditionCode, TWCC_BADPROTOCOL);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "General failure in response to DAT_IMAGEMEMXFER.  Bad protocol error.");
    EXPECT_EQ(blocks_sent(), 0u);
    EXPECT_EQ(progress.nesting, 0);
    expect_strips(transfer(buffer), expected(mode_gray, 300, small_area), 65000 / 136);
}

// Black box: a host through the stand-in Source Manager.

void write_settings(int scan_mode, int resolution, const Area& area) {
    std::ofstream out(test_temp_folder() + "\\ZJXXXX.ini", std::ios::binary);
    out << "[Generic R7KZ-1/2 Scanner]\r\n"
        << "Original Size=8\r\nMode=" << scan_mode << "\r\nResolution=" << resolution << "\r\nLeft=" << area.left
        << "\r\nTop=" << area.top << "\r\nRight=" << area.left + area.width << "\r\nBottom=" << area.top + area.length
        << "\r\nWidth=" << area.width << "\r\nLength=" << area.length << "\r\n";
}

// The DIB's rows top first, as the memory transfer delivers them: red, green, blue.
std::vector<uint8_t> dib_rows_top_first(HGLOBAL dib, uint32_t stride, uint32_t length, bool colour) {
    const auto* base = static_cast<const uint8_t*>(GlobalLock(dib));
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(base);
    const uint8_t* pixels = base + header->biSize + header->biClrUsed * sizeof(RGBQUAD);
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * length);
    for (uint32_t j = 0; j < length; ++j) {
        uint8_t* row = rows.data() + static_cast<size_t>(j) * stride;
        std::memcpy(row, pixels + static_cast<size_t>(length - 1 - j) * stride, stride);
        if (colour)
            for (uint32_t k = 0; k + 2 < stride; k += 3) std::swap(row[k], row[k + 2]);
    }
    GlobalUnlock(dib);
    return rows;
}

TEST(HostRoad, TheStripsGiveTheNativeTransfersPixels) {
    const Area area = {30, 30, 60, 45};
    for (int mode : {mode_colour, mode_black_white}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        write_settings(mode, 300, area);
        ScannerSession session;
        ASSERT_EQ(session.open(), TWRC_SUCCESS);
        TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
        ASSERT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);

        const ExpectedImage want = expected(mode, 300, area);
        TW_IMAGEINFO info{};
        ASSERT_EQ(session.call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        ASSERT_EQ(info.ImageWidth, static_cast<TW_INT32>(want.width));
        TW_SETUPMEMXFER setup{};
        ASSERT_EQ(session.call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
        const uint32_t stride = stride_of(want.row_bytes);
        EXPECT_EQ(setup.MinBufSize, 2 * stride);

        // A buffer of the smallest size the source asked for: two rows a strip.
        StripBuffer buffer(TWMF_APPOWNS | TWMF_HANDLE, setup.MinBufSize);
        Strips strips = transfer_strips(
            [&](TW_IMAGEMEMXFER* xfer) { return session.call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, xfer); }, buffer);
        expect_strips(strips, want, 2);
        EXPECT_EQ(strips.locked_on_return, 0);
        TW_PENDINGXFERS pending{};
        EXPECT_EQ(session.call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        EXPECT_EQ(pending.Count, 0);

        HGLOBAL dib = nullptr;
        ASSERT_EQ(session.call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
        EXPECT_TRUE(dib_rows_top_first(dib, stride, want.length, mode == mode_colour) == strips.rows);
        GlobalFree(dib);
        ASSERT_EQ(session.close(), TWRC_SUCCESS);
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

}  // namespace
