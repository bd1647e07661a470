// What the vector forms of the turn kernels share: the portable turn of the rows a tile
// leaves over, and the early requests for the cache lines of the runs a tile will store.
#pragma once

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "imaging/rotate_kernels.h"

namespace turn_parts {

inline size_t limit(size_t x, size_t end) { return x < end ? x : end; }

// Columns first .. end - 1 from row `from` of the job on.
inline void turn_rest(const TurnJob& job, size_t first, size_t end, size_t from, size_t pixel_bytes,
                      void (*turn)(const TurnJob&, size_t, size_t)) {
    if (from >= job.rows || first >= end) return;
    TurnJob rest = job;
    rest.first_row = job.first_row + ptrdiff_t(from) * job.row_step;
    rest.first_run = job.first_run + from * pixel_bytes;
    rest.rows = job.rows - from;
    turn(rest, first, end);
}

// The runs of the next tile's columns. They lie a destination row apart, too far apart for
// the processor to foresee, so a tile asks for their cache lines while it works, a few for
// every piece it stores: asked for all at once they would hold up the tile's own reads.
// Entry e is line e / width of column e % width, for the columns of the range from first_run
// on (fewer than width at its end); a run's last line is asked for by its last byte, since
// runs do not start on a line. Always inlined: a function that does nothing but prefetch
// counts for GCC as one without effects, and calls of it are dropped.
template <size_t width>
inline __attribute__((always_inline)) void ask_ahead(const uint8_t* first_run, ptrdiff_t column_step, size_t columns, size_t run_bytes,
                      size_t entry) {
    const size_t column = entry % width, line = entry / width;
    if (column >= columns || 64 * line >= run_bytes + 64) return;
    const size_t at = 64 * line < run_bytes ? 64 * line : run_bytes - 1;
    _mm_prefetch(reinterpret_cast<const char*>(first_run + ptrdiff_t(column) * column_step + at), _MM_HINT_T0);
}

// Every entry at once, for the first tile of a range: columns x .. x + width - 1.
template <size_t width>
inline __attribute__((always_inline)) void ask_all_ahead(const TurnJob& job, size_t x, size_t end, size_t pixel_bytes) {
    const size_t run_bytes = pixel_bytes * job.rows, columns = limit(x + width, end) - limit(x, end);
    const uint8_t* const first_run = job.first_run + ptrdiff_t(x) * job.column_step;
    for (size_t entry = 0; entry < width * (run_bytes / 64 + 2); ++entry)
        ask_ahead<width>(first_run, job.column_step, columns, run_bytes, entry);
}

// The source's side: the rows of a tile lie a source row apart, hundreds of pages over a
// block, more streams than the processor follows. For each row of a piece the tile asks for
// the line where the next tile's read of that row ends (offset bytes from this tile's), into
// the second-level cache, which holds a whole tile's lines where the first does not.
template <size_t rows>
inline __attribute__((always_inline)) void ask_rows_ahead(const uint8_t* row, ptrdiff_t step, size_t offset) {
    for (size_t j = 0; j < rows; ++j)
        _mm_prefetch(reinterpret_cast<const char*>(row + ptrdiff_t(j) * step + offset), _MM_HINT_T1);
}

// Columns first .. end - 1 in tiles of `width` columns where a tile's reads, read_bytes from
// its first pixel, stay within the row and the job has min_rows rows; the rest the portable
// way. tile(job, x, columns_ahead) turns columns x .. x + width - 1, columns_ahead being how
// many columns the next tile has (0 for none).
template <size_t width, size_t pixel_bytes, size_t read_bytes, size_t min_rows, typename Tile>
inline __attribute__((always_inline)) void turn_in_tiles(const TurnJob& job, size_t first, size_t end, Tile tile,
                                                         void (*rest)(const TurnJob&, size_t, size_t)) {
    const size_t tile_end = job.row_bytes >= read_bytes ? (job.row_bytes - read_bytes) / pixel_bytes + 1 : 0;
    size_t x = first;
    if (job.rows >= min_rows)
        for (ask_all_ahead<width>(job, x, end, pixel_bytes); x + width <= end && x < tile_end; x += width)
            tile(job, x, limit(x + 2 * width, end) - limit(x + width, end));
    rest(job, x, end);
}

}  // namespace turn_parts
