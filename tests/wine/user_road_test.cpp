// The user's road black box: the real QLX7K1.ds through the stand-in Source Manager,
// enabled with its windows; the user chooses in the main form and presses Scan, the host
// takes the image by each transfer, the windows come back, and Close ends the session.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/expected_image.h"
#include "tests/wine/bench/leftovers.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/host_loop.h"
#include "tests/wine/bench/scanner_session.h"
#include "twain/enum_templates.h"

namespace {

// Drives the source as a user and a host would: helpers find its dialogs by control ids, send them
// the messages of real clicks, and pull one image by native, file or memory transfer into a common
// record. The first test runs a full session for each mechanism; the second has a scan refused,
// then repeats it with an accepted choice. Dialogs are looked up on the calling thread, so the
// whole session must stay on it. The order is open, enable, Scan, ready notice, image info,
// transfer, end of transfer, disable, close.
constexpr int scan_button = 718;
constexpr int about_button = 724;
constexpr int original_size_list = 711;
constexpr int scan_type_list = 712;
constexpr int resolution_list = 713;

struct FoundWindows {
    std::vector<HWND> windows;
    bool visible_only = true;
};

// "#32770" is the window class of standard Windows dialogs. A class name too long for the buffer
// arrives cut to 15 characters and still cannot match. Returning TRUE keeps the enumeration going
// to the next window.
BOOL CALLBACK collect_dialog(HWND window, LPARAM found) {
    auto& into = *reinterpret_cast<FoundWindows*>(found);
    char class_name[16] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    if (std::string(class_name) == "#32770" && (!into.visible_only || IsWindowVisible(window)))
        into.windows.push_back(window);
    return TRUE;
}

// The source's dialogs on this thread, the thread that calls it.
std::vector<HWND> source_dialogs(bool visible_only) {
    FoundWindows found;
    found.visible_only = visible_only;
    // The callback runs before this call returns, so passing the address of a local is valid.
    EnumThreadWindows(GetCurrentThreadId(), collect_dialog, reinterpret_cast<LPARAM>(&found));
    return found.windows;
}

// The form is recognised by holding both buttons, not by its title. A hidden form gives null, the
// same as one that does not exist.
HWND shown_main_form() {
    for (HWND window : source_dialogs(true))
        if (GetDlgItem(window, scan_button) && GetDlgItem(window, about_button)) return window;
    return nullptr;
}

HWND shown_preview() {
    for (HWND window : source_dialogs(true))
        if (GetDlgItem(window, 708) && GetDlgItem(window, 702)) return window;
    return nullptr;
}

// SendMessageA returns only after the dialog has handled the click, so a caller can check windows
// and files on the next line. The control handle goes along in LPARAM, as a real button sends it.
void press(HWND dialog, int id) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void choose(HWND form, int list, int position) {
    SendDlgItemMessageA(form, list, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    // CB_SETCURSEL moves the selection without notifying the parent, so the change notice is sent
    // by hand; without it the form would not hear of the choice.
    SendMessageA(form, WM_COMMAND, MAKEWPARAM(list, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(form, list)));
}

// The container is unlocked before the call, so that the source can lock it itself, and it stays
// the caller's: it is freed here whether the value was accepted or refused.
TW_UINT16 set_one(ScannerSession& session, TW_UINT16 cap, TW_UINT16 item_type, TW_UINT32 item) {
    HGLOBAL handle = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    auto* value = static_cast<TW_ONEVALUE*>(GlobalLock(handle));
    value->ItemType = item_type;
    value->Item = item;
    GlobalUnlock(handle);
    TW_CAPABILITY capability{cap, TWON_ONEVALUE, handle};
    const TW_UINT16 result = session.call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    GlobalFree(handle);
    return result;
}

// The top row of a packed bottom-up DIB of 8 bits with its colour table.
std::vector<uint8_t> top_row_of_dib(const uint8_t* dib, int32_t* width, int32_t* height) {
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    *width = header->biWidth;
    *height = header->biHeight;
    // A biClrUsed of 0 means a full table for the depth, 256 entries at 8 bits; above 8 bits no
    // table is assumed.
    const uint32_t colours = header->biClrUsed ? header->biClrUsed : (header->biBitCount <= 8 ? 1u << header->biBitCount : 0);
    // Rows are padded to 4 bytes: 1275 pixels of 8 bits make 10200 bits, which round up to 319
    // words, or 1276 bytes.
    const size_t stride = (static_cast<size_t>(header->biWidth) * header->biBitCount + 31) / 32 * 4;
    const uint8_t* pixels = dib + header->biSize + colours * 4;
    // The rows are stored bottom first, so the top one is last. This needs a positive biHeight.
    const uint8_t* top = pixels + stride * (header->biHeight - 1);
    // The copy leaves out the padding: 1275 bytes of the 1276 in the example above.
    return std::vector<uint8_t>(top, top + header->biWidth * header->biBitCount / 8);
}

// A file that cannot be opened and an empty file both give an empty vector, so the caller has to
// check the size before reading headers.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(in);
    return bytes;
}

// The zero sizes and empty row remain when a transfer delivers nothing, and the comparisons in the
// tests then fail instead of reading missing data.
struct Received {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> top_row;
};

// One image by the mechanism, as a host takes it after MSG_XFERREADY.
Received transfer(ScannerSession& session, TW_UINT16 mechanism, const TW_IMAGEINFO& info) {
    Received got;
    if (mechanism == TWSX_NATIVE) {
        TW_HANDLE dib = nullptr;
        EXPECT_EQ(session.call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
        // EXPECT_EQ does not stop the function, so a missing handle has to be caught before it is
        // locked.
        if (!dib) return got;
        got.top_row = top_row_of_dib(static_cast<const uint8_t*>(GlobalLock(dib)), &got.width, &got.height);
        GlobalUnlock(dib);
        // A native transfer hands the DIB over to the host, which must free it.
        GlobalFree(dib);
    } else if (mechanism == TWSX_FILE) {
        TW_SETUPFILEXFER setup{};
        const std::string path = test_temp_folder() + "\\road.bmp";
        std::snprintf(setup.FileName, sizeof setup.FileName, "%s", path.c_str());
        setup.Format = TWFF_BMP;
        EXPECT_EQ(session.call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
        EXPECT_EQ(session.call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
        const std::vector<uint8_t> bytes = file_bytes(path);
        if (bytes.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) return got;
        // What follows the file header is a packed DIB, so the reader of the native transfer
        // serves here too.
        got.top_row = top_row_of_dib(bytes.data() + sizeof(BITMAPFILEHEADER), &got.width, &got.height);
        // The image must be gone before the test compares the folder's files with its expected
        // list.
        DeleteFileA(path.c_str());
    } else {
        TW_SETUPMEMXFER setup{};
        EXPECT_EQ(session.call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
        std::vector<uint8_t> buffer(setup.Preferred);
        TW_UINT16 result = TWRC_SUCCESS;
        got.width = info.ImageWidth;
        // The limit on strips ends the loop even if the source never reports TWRC_XFERDONE; the
        // check after the loop then fails.
        for (int strips = 0; result == TWRC_SUCCESS && strips < 100000; ++strips) {
            TW_IMAGEMEMXFER xfer{};
            // The host allocates the buffer and passes it as a plain pointer, and the same buffer
            // is reused for each strip.
            xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
            result = session.call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
            if (result != TWRC_SUCCESS && result != TWRC_XFERDONE) break;
            // Only the strip at offset 0 holds the top row. Taking ImageWidth bytes for it assumes
            // one byte per pixel, which holds for the gray scans made here.
            if (xfer.YOffset == 0 && got.top_row.empty())
                got.top_row.assign(buffer.begin(), buffer.begin() + info.ImageWidth);
            // The strip returned with TWRC_XFERDONE carries rows too, so it is counted before the
            // loop ends.
            got.height += static_cast<int32_t>(xfer.Rows);
        }
        EXPECT_EQ(result, TWRC_XFERDONE);
    }
    return got;
}

std::string settings_file() { return test_temp_folder() + "\\ZJXXXX.ini"; }

// The files in the test's temporary folder, where the source keeps its working files.
std::vector<std::string> temp_files() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((test_temp_folder() + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        // Skipping directories also drops the "." and ".." entries.
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    // The search promises no order, and the lists are compared element by element.
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct RoadCase {
    const char* name;
    TW_UINT16 mechanism;
};

const RoadCase road_cases[] = {
    {"native", TWSX_NATIVE},
    {"memory", TWSX_MEMORY},
    {"file", TWSX_FILE},
};

TEST(UserRoad, ScanInTheFormsTransferByEachMechanismThenCloseFromTheForm) {
    for (const RoadCase& c : road_cases) {
        SCOPED_TRACE(c.name);
        ScannerSession session;
        ASSERT_EQ(session.open(), TWRC_SUCCESS);
        // The mechanism has to be set before MSG_ENABLEDS, because capabilities cannot be set
        // while the source is enabled.
        ASSERT_EQ(set_one(session, ICAP_XFERMECH, TWTY_UINT16, c.mechanism), TWRC_SUCCESS);
        // Both files are removed first, so finding them later shows that this session wrote them,
        // and the list below can add each name exactly once.
        DeleteFileA(settings_file().c_str());
        DeleteFileA((test_temp_folder() + "\\QM4471.MAP").c_str());
        std::vector<std::string> files_expected = temp_files();
        for (const char* kept : {"QM4471.MAP", "ZJXXXX.ini"}) files_expected.push_back(kept);
        std::sort(files_expected.begin(), files_expected.end());
        // The baseline is taken with the source open but not enabled; the thread count is compared
        // with it after the close.
        const Leftovers before = leftovers();

        TW_USERINTERFACE ui{TRUE, FALSE, nullptr};
        ASSERT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        HWND form = shown_main_form();
        ASSERT_NE(form, nullptr) << "the main form is shown";
        HWND preview = shown_preview();
        ASSERT_NE(preview, nullptr) << "the preview is shown beside it";
        EXPECT_EQ(wait_for_notification(session, 300), MSG_NULL) << "nothing is announced before Scan";

        // The user's choices: Letter, Gray at 150 dpi.
        choose(form, original_size_list, 5);
        // Position 1 is gray and position 0 of the resolution list is 150 dpi; the image info read
        // below shows whether both choices reached the job.
        choose(form, scan_type_list, 1);
        choose(form, resolution_list, 0);
        press(form, scan_button);
        // The windows are hidden, not destroyed: the same handles are tested for visibility again
        // after the transfer.
        EXPECT_FALSE(IsWindowVisible(form));
        EXPECT_FALSE(IsWindowVisible(preview));
        EXPECT_TRUE(exists(settings_file())) << "Scan saves the settings";
        ASSERT_EQ(wait_for_notification(session), MSG_XFERREADY);

        TW_IMAGEINFO info{};
        ASSERT_EQ(session.call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        EXPECT_EQ(info.PixelType, TWPT_GRAY);
        EXPECT_EQ(info.XResolution.Whole, 150);
        // 8.5 inches at 150 dpi give 1275 pixels.
        EXPECT_EQ(info.ImageWidth, 1275) << "the Letter width at 150 dpi";
        const Received got = transfer(session, c.mechanism, info);
        EXPECT_EQ(got.width, info.ImageWidth);
        EXPECT_EQ(got.height, info.ImageLength);
        const ExpectedImage chart = expected_scan(1, 150, 0, 0, 850, 10);
        // same_row gets a bare pointer with no length, so a row of the wrong size must stop the
        // test here.
        ASSERT_EQ(got.top_row.size(), chart.row_bytes);
        EXPECT_TRUE(same_row(chart, 0, got.top_row.data())) << "the chart's top row";
        TW_PENDINGXFERS pending{};
        EXPECT_EQ(session.call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        // A count of 0 says that no further image waits, which ends the transfers of this scan.
        EXPECT_EQ(pending.Count, 0);
        EXPECT_TRUE(IsWindowVisible(form)) << "the windows are back after the transfer";
        EXPECT_TRUE(IsWindowVisible(preview));

        // Closing the form only asks the host to end the session: the request arrives as
        // MSG_CLOSEDSREQ, and the host answers with MSG_DISABLEDS.
        press(form, IDCANCEL);
        ASSERT_EQ(wait_for_notification(session), MSG_CLOSEDSREQ);
        EXPECT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        // Passing false counts hidden dialogs as well, so a form that was merely hidden would fail
        // this check.
        EXPECT_TRUE(source_dialogs(false).empty()) << "no window is left";
        EXPECT_EQ(session.close(), TWRC_SUCCESS);
        EXPECT_TRUE(take_message_boxes().empty());
        EXPECT_EQ(temp_files(), files_expected) << "only the settings and adjustment files stay";
        EXPECT_EQ(leftovers().threads, before.threads);
    }
}

TEST(UserRoad, ARefusedScanLeavesTheFormsUpAndAnnouncesNothing) {
    ScannerSession session("adf=1");
    ASSERT_EQ(session.open(), TWRC_SUCCESS);
    TW_USERINTERFACE ui{TRUE, FALSE, nullptr};
    ASSERT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    HWND form = shown_main_form();
    ASSERT_NE(form, nullptr);
    choose(form, scan_type_list, 0);  // True Color does not go through the feeder
    press(form, scan_button);
    const std::vector<MessageBoxRecord> boxes = take_message_boxes();
    // This must be an ASSERT, since the next line indexes the first record.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ADF scanning not support Color mode");
    EXPECT_TRUE(IsWindowVisible(form));
    // MSG_NULL means that the wait ended without a notification, so the refused scan offered the
    // host no image.
    EXPECT_EQ(wait_for_notification(session, 500), MSG_NULL);

    // Gray goes through: one page from the feeder, then none pending.
    choose(form, scan_type_list, 1);
    choose(form, resolution_list, 0);
    // The same form handle is used again: the refusal must leave the session able to scan without
    // being enabled anew.
    press(form, scan_button);
    ASSERT_EQ(wait_for_notification(session), MSG_XFERREADY);
    TW_IMAGEINFO info{};
    ASSERT_EQ(session.call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    // This test sets no mechanism and takes the image by native transfer, the default of
    // ICAP_XFERMECH.
    const Received got = transfer(session, TWSX_NATIVE, info);
    EXPECT_EQ(got.height, info.ImageLength);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(session.call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    // Here the host disables the source on its own, without a Close from the form first, and the
    // dialogs must still go.
    EXPECT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_TRUE(source_dialogs(false).empty());
    EXPECT_EQ(session.close(), TWRC_SUCCESS);
}

}  // namespace
