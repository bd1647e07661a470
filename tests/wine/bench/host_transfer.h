// A host's view of a transfer, for tests that scan through the stand-in Source Manager
// or DS_Entry: the three mechanisms, one-value capabilities, the image each mechanism
// delivers as top-first rows, and the working files a scan may leave behind.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/wine/bench/expected_image.h"
#include "twain/twain_types.h"

enum class Mechanism { native, file, memory };

const char* name_of(Mechanism mechanism);
TW_UINT16 xfer_mech_of(Mechanism mechanism);

// TWPT_RGB for scan mode 0, TWPT_GRAY for 1, TWPT_BW otherwise.
TW_UINT16 pixel_type_of(int scan_mode);

// A triplet to the source: through the Source Manager or straight to DS_Entry.
using Call = std::function<TW_UINT16(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)>;

// MSG_SET of a capability with a one-value container.
TW_UINT16 set_one(const Call& call, TW_UINT16 cap, TW_UINT16 item_type, TW_UINT32 item);

// An image as a transfer delivered it: rows top first, `row_bytes` apart, colour red,
// green, blue, one bit 1 = white.
struct Delivered {
    uint32_t width = 0, length = 0, bits = 0, row_bytes = 0;
    std::vector<uint8_t> rows;
};

// A packed bottom-up DIB (the native transfer's block, or a BMP file after its file
// header) as top-first rows; empty when the block is shorter than its header says.
Delivered from_dib(const uint8_t* dib, size_t size);

// One image by a mechanism (a BMP file in the test's folder for the file transfer, the
// host's own buffer of the preferred size for the memory transfer); the result of the
// transfer's last call goes to *result. Empty unless the transfer completed.
Delivered transfer(const Call& call, Mechanism mechanism, TW_UINT16* result);

// The delivered image against the expected one: size, depth and every row.
void expect_image(const Delivered& got, const ExpectedImage& want);

// The working files a scan makes in the test's temporary folder: image files and the
// raw work file.
std::vector<std::string> working_files();
