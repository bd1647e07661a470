/*
 * Plays the application's side of a TWAIN image transfer for the tests: it sets capabilities,
 * fetches an image and compares it with the expected one. Each mechanism ends in the same
 * Delivered form, so one comparison serves them all: DIB rows are flipped and recoloured, while
 * memory strips are appended as they come. The caller chooses the mechanism beforehand and acts on
 * the last return code afterwards, since the transfer does neither.
 */
#include "tests/wine/bench/host_transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "acquire/raw_acquisition.h"
#include "tests/wine/bench/bench.h"

namespace {

// A one-value container in global memory, freed with the object.
struct OneValue {
    // A moveable block yields a handle, not a pointer, so it is locked only while being filled.
    OneValue(TW_UINT16 item_type, TW_UINT32 item) : handle(GlobalAlloc(GMEM_MOVEABLE, sizeof(TW_ONEVALUE))) {
        auto* value = static_cast<TW_ONEVALUE*>(GlobalLock(handle));
        value->ItemType = item_type;
        value->Item = item;
        GlobalUnlock(handle);
    }
    ~OneValue() { GlobalFree(handle); }
    HGLOBAL handle;
};

}  // namespace

const char* name_of(Mechanism mechanism) {
    return mechanism == Mechanism::native ? "native" : mechanism == Mechanism::file ? "file" : "memory";
}

TW_UINT16 xfer_mech_of(Mechanism mechanism) {
    return mechanism == Mechanism::native ? TWSX_NATIVE : mechanism == Mechanism::file ? TWSX_FILE : TWSX_MEMORY;
}

TW_UINT16 pixel_type_of(int scan_mode) {
    return scan_mode == 0 ? TWPT_RGB : scan_mode == 1 ? TWPT_GRAY : TWPT_BW;
}

TW_UINT16 set_one(const Call& call, TW_UINT16 cap, TW_UINT16 item_type, TW_UINT32 item) {
    // Lives until the call has returned, so the container is freed whether or not the source
    // accepts the value.
    OneValue value(item_type, item);
    TW_CAPABILITY capability{cap, TWON_ONEVALUE, value.handle};
    return call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
}

// A packed bottom-up DIB (the native transfer's block, or a BMP file after its file
// header) as top-first rows.
Delivered from_dib(const uint8_t* dib, size_t size) {
    Delivered image;
    BITMAPINFOHEADER header;
    if (size < sizeof header) return image;
    std::memcpy(&header, dib, sizeof header);
    image.width = static_cast<uint32_t>(header.biWidth);
    image.length = static_cast<uint32_t>(header.biHeight);
    image.bits = header.biBitCount;
    // Rows are padded to four bytes: 10 pixels of 24 bits make 240 bits, (240 + 31) / 32 = 8
    // words, 32 bytes.
    image.row_bytes = (image.width * image.bits + 31) / 32 * 4;
    const size_t offset = header.biSize + header.biClrUsed * sizeof(RGBQUAD);
    // A block shorter than its header announces gives a default Delivered, dropping the fields
    // already filled in.
    if (size < offset + static_cast<size_t>(image.row_bytes) * image.length) return Delivered{};
    image.rows.resize(static_cast<size_t>(image.row_bytes) * image.length);
    for (uint32_t j = 0; j < image.length; ++j) {
        uint8_t* row = image.rows.data() + static_cast<size_t>(j) * image.row_bytes;
        // Of three rows, output row 0 is read from stored row 2.
        std::memcpy(row, dib + offset + static_cast<size_t>(image.length - 1 - j) * image.row_bytes, image.row_bytes);
        // A 24-bit DIB stores blue first; swapping the outer bytes gives red first.
        if (image.bits == 24)
            for (uint32_t i = 0; i < image.width; ++i) std::swap(row[3 * i], row[3 * i + 2]);
    }
    return image;
}

void expect_image(const Delivered& got, const ExpectedImage& want) {
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.length, want.length);
    ASSERT_EQ(got.bits, want.bits);
    // The delivered rows may be longer than the expected ones because of padding. A failed
    // assertion returns here, before the loop reads rows that may not exist.
    ASSERT_GE(got.row_bytes, want.row_bytes);
    int wrong = 0;
    for (uint32_t j = 0; j < want.length && wrong < 3; ++j)
        if (!same_row(want, j, got.rows.data() + static_cast<size_t>(j) * got.row_bytes)) {
            ++wrong;
            ADD_FAILURE() << "row " << j << " differs";
        }
}

// One image by a mechanism; the result of the transfer's last call goes to *result.
Delivered transfer(const Call& call, Mechanism mechanism, TW_UINT16* result) {
    Delivered image;
    if (mechanism == Mechanism::native) {
        HGLOBAL dib = nullptr;
        *result = call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
        if (*result != TWRC_XFERDONE || !dib) return image;
        // The rows are copied out, so the block can be freed straight afterwards.
        image = from_dib(static_cast<const uint8_t*>(GlobalLock(dib)), GlobalSize(dib));
        GlobalUnlock(dib);
        GlobalFree(dib);  // the host's
        return image;
    }
    if (mechanism == Mechanism::file) {
        const std::string name = test_temp_folder() + "\\hostile.bmp";
        // Without this, a file left by an earlier run could pass for the result of a failed
        // transfer.
        DeleteFileA(name.c_str());
        TW_SETUPFILEXFER setup{};
        // The structure is zeroed and its last byte left alone, so the name stays terminated even
        // if cut.
        std::strncpy(setup.FileName, name.c_str(), sizeof setup.FileName - 1);
        setup.Format = TWFF_BMP;
        EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
        *result = call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
        std::ifstream in(name, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Windows would refuse to delete the file while this stream holds it open.
        in.close();
        DeleteFileA(name.c_str());
        if (*result == TWRC_XFERDONE && file.size() > sizeof(BITMAPFILEHEADER))
            image = from_dib(file.data() + sizeof(BITMAPFILEHEADER), file.size() - sizeof(BITMAPFILEHEADER));
        return image;
    }
    // Memory: strips into the host's own buffer of the size the source prefers.
    TW_SETUPMEMXFER setup{};
    EXPECT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    std::vector<uint8_t> buffer(setup.Preferred);
    // The limit ends the loop if the source keeps returning success without ever reporting the
    // last strip.
    for (int strip = 0; strip < 10000; ++strip) {
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
        *result = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
        if (*result != TWRC_SUCCESS && *result != TWRC_XFERDONE) return Delivered{};
        if (strip == 0) {
            image.width = xfer.Columns;
            image.row_bytes = xfer.BytesPerRow;
        }
        EXPECT_EQ(xfer.BytesPerRow, image.row_bytes);
        // Strips must follow without gaps: after two of 64 rows, the next starts at 128.
        EXPECT_EQ(xfer.YOffset, image.length);
        EXPECT_EQ(xfer.BytesWritten, xfer.Rows * xfer.BytesPerRow);
        // The expectations above only record a failure, so the copy needs its own bound.
        if (xfer.BytesWritten > buffer.size()) return Delivered{};
        image.rows.insert(image.rows.end(), buffer.begin(), buffer.begin() + xfer.BytesWritten);
        image.length += xfer.Rows;
        if (*result == TWRC_XFERDONE) break;
    }
    // The strips carry no depth of their own; the row size tells it.
    image.bits = image.row_bytes >= 3 * image.width ? 24 : image.row_bytes >= image.width ? 8 : 1;
    return image;
}

// The working files a scan makes in the temporary folder: image files and the raw work file.
std::vector<std::string> working_files() {
    std::vector<std::string> names;
    for (const char* pattern : {"MAV*", raw_file_name}) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((test_temp_folder() + "\\" + pattern).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        // The search has already delivered its first match, so the name is stored before asking
        // for the next.
        do names.push_back(found.cFileName);
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return names;
}
