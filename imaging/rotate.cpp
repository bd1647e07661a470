#include "imaging/rotate.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "imaging/locked_block.h"
#include "imaging/parallel.h"
#include "imaging/rotate_kernels.h"

namespace {

// What a turn keeps between the strips of one image; set by the start call.
struct TurnState {
    uint8_t* destination;
    size_t row_bytes;
    size_t height;
    int32_t bits;
    size_t rows_placed;  // source rows turned so far, a one-bit image's padding rows included
    // 8- and 24-bit rows held back until a block of them is turned at once (see place_rows).
    std::unique_ptr<uint8_t[]> held;
    size_t held_capacity;
    size_t rows_held;
};

TurnState right_turn;
TurnState left_turn;

// Absorbs the last group of a one-bit image and the callers' rounding of row lengths.
constexpr uint64_t spare_bytes = 65536;

enum class Direction { right, left };

// Rows turned together: every destination row the block reaches gets one run of bytes
// per block instead of one per strip, so each destination page is visited a few times
// rather than once for every strip. Every destination row lies on a page of its own, so
// the longer the runs, the fewer the pages looked up and the cache lines half written; but
// the block is read again for every tile of columns, from the second-level cache while it
// fits there or nearly. 128 rows of a 600-dpi colour line are 2 MB.
constexpr size_t block_bytes = 2 * 1024 * 1024;
constexpr size_t block_rows_limit = 128;

// Blocks from this size on are shared among threads: below it starting them costs more
// than they save.
constexpr size_t parallel_block_bytes = 128 * 1024;

size_t block_rows(size_t row_bytes) {
    const size_t rows = row_bytes == 0 ? block_rows_limit : block_bytes / row_bytes;
    return rows < 1 ? 1 : rows > block_rows_limit ? block_rows_limit : rows;
}

uint8_t* start_turn(TurnState& turn, int32_t row_bytes, int32_t height, int32_t bits) {
    turn = TurnState{};  // a new image abandons the previous one; its buffer stays with its caller
    if (row_bytes < 0 || height < 0 || (bits != 24 && bits != 8 && bits != 1)) return nullptr;
    const uint64_t image_bytes = bits == 1 ? uint64_t(row_bytes) * 8 * ((uint64_t(height) + 7) / 8)
                                           : uint64_t(row_bytes) * uint64_t(height);
    if (image_bytes + spare_bytes > std::numeric_limits<size_t>::max()) return nullptr;
    turn.destination = static_cast<uint8_t*>(allocate_locked_block(size_t(image_bytes + spare_bytes)));
    if (!turn.destination) return nullptr;
    turn.row_bytes = size_t(row_bytes);
    turn.height = size_t(height);
    turn.bits = bits;
    // Without room to hold rows back, every strip is turned as it comes.
    const size_t rows = block_rows(turn.row_bytes);
    if (bits != 1 && height > 1 && rows > 1) {
        turn.held.reset(new (std::nothrow) uint8_t[rows * turn.row_bytes]);
        if (turn.held) turn.held_capacity = rows;
    }
    return turn.destination;
}

// One-bit images are turned in whole groups of eight rows, padding included.
size_t row_capacity(const TurnState& turn) { return turn.bits == 1 ? (turn.height + 7) / 8 * 8 : turn.height; }

// A block's columns are placed in bands of whole tiles when the block is large enough to
// share among threads; each band writes only the runs of its own columns.
struct BandedTurn {
    const TurnJob* job;
    void (*turn)(const TurnJob& job, size_t first, size_t end);
    size_t columns;
    size_t band_columns;
};

void turn_band(void* context, size_t band) {
    const BandedTurn& banded = *static_cast<const BandedTurn*>(context);
    const size_t first = band * banded.band_columns;
    const size_t end = banded.columns - first < banded.band_columns ? banded.columns : first + banded.band_columns;
    banded.turn(*banded.job, first, end);
}

constexpr size_t band_column_multiple = 16;  // the widest tile

void turn_columns(const TurnJob& job, bool pixels, size_t columns) {
    const TurnForm form = turn_form();
    const auto turn = pixels ? form.kernels->turn_pixels : form.kernels->turn_bytes;
    const size_t job_bytes = job.rows * job.row_bytes;
    unsigned threads = form.threads;
    if (job_bytes < form.parallel_bytes || columns < 2 * band_column_multiple) threads = 1;
    if (threads <= 1) {
        turn(job, 0, columns);
        return;
    }
    const size_t band_columns = (columns + threads - 1) / threads;
    BandedTurn banded{&job, turn, columns,
                      (band_columns + band_column_multiple - 1) / band_column_multiple * band_column_multiple};
    run_bands(turn_band, &banded, (columns + banded.band_columns - 1) / banded.band_columns, threads);
}

// Right: (x, r) -> row x, column height - 1 - r; the run of the strip's rows starts at
// column height - first_row - rows and is read from the strip's last row up. Left: (x, r)
// -> row W - 1 - x, column r; the run starts at column first_row, the strip read downwards.
// pixel_bytes is 1 for 8-bit pixels, 3 for 24-bit ones (moved whole, their bytes in order).
void turn_runs(const TurnState& turn, Direction direction, const uint8_t* source, size_t rows, size_t pixel_bytes) {
    const size_t row_bytes = turn.row_bytes, width = row_bytes / pixel_bytes, height = turn.height;
    const size_t run_step = pixel_bytes * height, first_row = turn.rows_placed;
    if (width == 0) return;
    TurnJob job{};
    job.row_bytes = row_bytes;
    job.rows = rows;
    if (direction == Direction::right) {
        job.first_row = source + (rows - 1) * row_bytes;
        job.row_step = -ptrdiff_t(row_bytes);
        job.first_run = turn.destination + pixel_bytes * (height - first_row - rows);
        job.column_step = ptrdiff_t(run_step);
    } else {
        job.first_row = source;
        job.row_step = ptrdiff_t(row_bytes);
        job.first_run = turn.destination + (width - 1) * run_step + pixel_bytes * first_row;
        job.column_step = -ptrdiff_t(run_step);
    }
    turn_columns(job, pixel_bytes == 3, width);
}

// Transposes an 8 x 8 bit block held with row k in byte 7 - k (bit 7 = leftmost column):
// afterwards byte 7 - c holds column c, row k in bit 7 - k.
uint64_t transpose_bits(uint64_t block) {
    uint64_t t = (block ^ (block >> 7)) & 0x00AA00AA00AA00AAull;
    block ^= t ^ (t << 7);
    t = (block ^ (block >> 14)) & 0x0000CCCC0000CCCCull;
    block ^= t ^ (t << 14);
    t = (block ^ (block >> 28)) & 0x00000000F0F0F0F0ull;
    block ^= t ^ (t << 28);
    return block;
}

// 1-bit pixels, taken in groups of eight image rows (rows 8g .. 8g + 7). Right: bit k of the
// byte for destination row 8i + j is the pixel of row 8g + k at column 8i + j, in byte column
// (height + 7) / 8 - 1 - g. Left: bit 7 - k of the byte for destination row
// 8 * row_bytes - 1 - (8i + j), in byte column g. Rows of a group that are not in this strip
// give zero bits here; the destination starts zeroed and the bits are merged, so a group split
// between two strips is completed by the second.
void turn_bits(const TurnState& turn, Direction direction, const uint8_t* source, size_t rows) {
    const size_t row_bytes = turn.row_bytes, destination_row_bytes = (turn.height + 7) / 8;
    const size_t first_row = turn.rows_placed, end_row = first_row + rows;
    const bool right = direction == Direction::right;
    // Turning right the group's first row must land in the least significant bit.
    size_t shifts[8];
    for (size_t k = 0; k < 8; ++k) shifts[k] = right ? 8 * k : 56 - 8 * k;
    // Destination rows 8i + c run down the image turning right, up it turning left.
    const ptrdiff_t row_step = right ? ptrdiff_t(destination_row_bytes) : -ptrdiff_t(destination_row_bytes);
    for (size_t group = first_row / 8; group * 8 < end_row; ++group) {
        // Rows absent from the strip read row 0 and are masked to zero.
        const uint8_t* group_rows[8];
        uint64_t keep[8];
        for (size_t k = 0; k < 8; ++k) {
            const size_t row = group * 8 + k;
            const bool in_strip = row >= first_row && row < end_row;
            group_rows[k] = source + (in_strip ? row - first_row : 0) * row_bytes;
            keep[k] = in_strip ? 0xFF : 0;
        }
        uint8_t* const column = turn.destination + (right ? destination_row_bytes - 1 - group : group);
        for (size_t i = 0; i < row_bytes; ++i) {
            uint64_t block = 0;
            for (size_t k = 0; k < 8; ++k) block |= (group_rows[k][i] & keep[k]) << shifts[k];
            block = transpose_bits(block);
            uint8_t* const first = column + (right ? 8 * i : 8 * row_bytes - 1 - 8 * i) * destination_row_bytes;
            for (size_t c = 0; c < 8; ++c) first[ptrdiff_t(c) * row_step] |= uint8_t(block >> (56 - 8 * c));
        }
    }
}

void turn_rows(TurnState& turn, Direction direction, const uint8_t* source, size_t rows) {
    if (turn.bits == 24)
        turn_runs(turn, direction, source, rows, 3);
    else if (turn.bits == 8)
        turn_runs(turn, direction, source, rows, 1);
    else
        turn_bits(turn, direction, source, rows);
    turn.rows_placed += rows;
}

// Strips shorter than a block are gathered in the held rows and turned a block at a time;
// the image's last rows are turned when they arrive, so the destination is complete once
// all its rows have been passed. Rows of a strip that start a block of their own are
// turned straight from the strip.
void place_rows(TurnState& turn, Direction direction, const uint8_t* source, size_t rows) {
    const size_t capacity = row_capacity(turn);
    while (rows > 0) {
        const size_t image_left = capacity - turn.rows_placed - turn.rows_held;
        if (turn.rows_held == 0 && (rows >= turn.held_capacity || rows == image_left)) {
            turn_rows(turn, direction, source, rows);
            break;
        }
        const size_t room = turn.held_capacity - turn.rows_held;
        const size_t taken = rows < room ? rows : room;
        std::memcpy(turn.held.get() + turn.rows_held * turn.row_bytes, source, taken * turn.row_bytes);
        turn.rows_held += taken;
        source += taken * turn.row_bytes;
        rows -= taken;
        if (turn.rows_held == turn.held_capacity || taken == image_left) {
            const size_t held = turn.rows_held;
            turn.rows_held = 0;
            turn_rows(turn, direction, turn.held.get(), held);
        }
    }
    if (turn.rows_placed == capacity) {
        turn.held.reset();
        turn.held_capacity = 0;
    }
}

uint8_t* run_turn(TurnState& turn, Direction direction, const uint8_t* source, int32_t row_bytes, int32_t rows,
                  int32_t height, int32_t bits) {
    if (rows == 0) return start_turn(turn, row_bytes, height, bits);
    // A strip that does not belong to the started image, or rows beyond its end, would write
    // outside the destination: they are not placed.
    if (!turn.destination || !source || rows < 0 || size_t(row_bytes) != turn.row_bytes ||
        size_t(height) != turn.height || bits != turn.bits)
        return turn.destination;
    const size_t capacity = row_capacity(turn);
    const size_t taken = turn.rows_placed + turn.rows_held;
    const size_t placed = size_t(rows) < capacity - taken ? size_t(rows) : capacity - taken;
    place_rows(turn, direction, source, placed);
    return turn.destination;
}

}  // namespace

uint8_t* rotate_right_90(const uint8_t* source, int32_t row_bytes, int32_t rows, int32_t height, int32_t bits) {
    return run_turn(right_turn, Direction::right, source, row_bytes, rows, height, bits);
}

uint8_t* rotate_left_90(const uint8_t* source, int32_t row_bytes, int32_t rows, int32_t height, int32_t bits) {
    return run_turn(left_turn, Direction::left, source, row_bytes, rows, height, bits);
}

const RotateRoutine rotate_routines[3] = {nullptr, rotate_right_90, rotate_left_90};

const TurnKernels& turn_kernels() {
    static const TurnKernels& chosen = avx2_turn_kernels_usable()    ? avx2_turn_kernels
                                       : ssse3_turn_kernels_usable() ? ssse3_turn_kernels
                                                                     : portable_turn_kernels;
    return chosen;
}

namespace {

TurnForm& form_in_use() {
    static TurnForm form = default_turn_form();
    return form;
}

}  // namespace

TurnForm default_turn_form() { return TurnForm{&turn_kernels(), parallel_thread_limit(), parallel_block_bytes}; }

TurnForm turn_form() { return form_in_use(); }

void set_turn_form(const TurnForm& form) { form_in_use() = form; }
