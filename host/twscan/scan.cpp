/*
 * Carries out one scan, from the command line to the saved pages. scan_command parses the request,
 * opens the Source Manager and lets run_road open the source, negotiate, set the area and enable
 * it; the message loop then waits until an image is announced, and transfer_pages fetches the
 * images one by one by native, memory or file transfer. The Road holds what is open, so run_road
 * may return at any point and close_road still undoes the steps in reverse. Functions pass an exit
 * status up and leave the reason for a failure in a shared error string. An image that was started
 * has to be ended or dropped before the source is disabled.
 */
#include "host/twscan/scan.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/twscan/bmp_file.h"
#include "host/twscan/button_presser.h"
#include "host/twscan/file_transfer.h"
#include "host/twscan/memory_transfer.h"
#include "host/twscan/source_messages.h"
#include "twain/proc_address.h"

namespace {

// A source without its user interface announces the image at once; one that stays
// silent this long is given up.
constexpr DWORD announcement_timeout_ms = 30000;
// The pump turns at least this often, so a notification is collected even when the
// Source Manager posted nothing to wake it.
constexpr UINT pump_period_ms = 100;
// A press of --press waits this long for the source's main form to come up.
constexpr unsigned long press_timeout_ms = 60000;

// The Letter page, the default frame, in inches.
constexpr Frame letter_frame = {0, 0, 8.5, 11};

const char* unit_word(int unit) { return unit == TWUN_CENTIMETERS ? "cm" : unit == TWUN_PIXELS ? "px" : "in"; }

const char* pixel_type_word(TW_INT16 type) {
    switch (type) {
    case TWPT_BW: return "TWPT_BW";
    case TWPT_GRAY: return "TWPT_GRAY";
    case TWPT_RGB: return "TWPT_RGB";
    default: return "an unknown pixel type";
    }
}

// TW_FIX32 holds the whole part with its sign and a fraction in 65536ths that is always added:
// -0.5 is stored as Whole -1 and Frac 32768.
double real(const TW_FIX32& value) { return value.Whole + value.Frac / 65536.0; }

// The inverse of real(), rounded to the nearest 65536th: 8.5 becomes 557056, which splits into
// Whole 8 and Frac 32768. The value must fit the 16-bit Whole; parse_frame keeps edges within 0 to
// 32767.
TW_FIX32 fix32(double value) {
    const long long scaled = std::llround(value * 65536.0);
    TW_FIX32 fixed;
    fixed.Whole = static_cast<TW_INT16>(scaled >> 16);
    fixed.Frac = static_cast<TW_UINT16>(scaled & 0xffff);
    return fixed;
}

// A length of the frame in inches, whatever its unit.
double inches(double length, int unit, int dpi) {
    if (unit == TWUN_CENTIMETERS) return length / 2.54;
    if (unit == TWUN_PIXELS) return length / dpi;
    return length;
}

// %g drops trailing zeros, so that 11 is shown as 11 and 8.5 as 8.5.
std::string shown(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The host's side of one scan: what is open, so that every exit closes it again.
struct Road {
    // ui is kept here because disabling the source passes the same structure as enabling it.
    // enabled is set only once MSG_ENABLEDS has succeeded and tells close_road whether there is
    // anything to disable.
    SourceManager dsm;
    DataSource source;
    TW_USERINTERFACE ui{};
    bool enabled = false;
};

TW_UINT16 call(Road& road, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return call_source(road.dsm, road.source, dg, dat, msg, data);
}

// What the source said in its message boxes since the last look, as a clause.
std::string source_said() {
    std::string said = source_messages_text();
    return said.empty() ? "" : "; the source said " + said;
}

// Called after steps that went well, so that a remark of the source is shown at its step and does
// not turn up in the text of a later failure.
void print_source_messages() {
    std::string said = source_messages_text();
    if (!said.empty()) std::fprintf(stderr, "twscan: the source said %s\n", said.c_str());
}

// A refused call in words: the return code, the condition code in number and words,
// and the source's own messages.
std::string failure(Road& road, const std::string& what, TW_UINT16 result) {
    // Read first, before another call goes to the source: the condition code belongs to the last
    // failed call and does not outlive the next one. Callers for the same reason build this text
    // before they end or reset a transfer.
    const TW_UINT16 code = condition_code(road.dsm, &road.source.identity);
    return what + " failed: " + return_code_text(result) + ", condition code " + std::to_string(code) + " (" +
           condition_text(code) + ")" + source_said();
}

// Under Wine, the Unix name of a file: where a user of the Linux shell finds it.
std::string unix_name(const std::string& windows_path) {
    using UnixFileName = char*(CDECL*)(const WCHAR*);
    // Wine's kernel32 exports this function and Windows' own does not, so on Windows the result is
    // empty and only the Windows path is printed.
    auto convert = proc_address<UnixFileName>(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    WCHAR wide[MAX_PATH];
    if (!convert || !MultiByteToWideChar(CP_ACP, 0, windows_path.c_str(), -1, wide, MAX_PATH)) return "";
    char* name = convert(wide);
    if (!name) return "";
    std::string result = name;
    // The converted name comes from the process heap and is the caller's to free, so it is copied
    // into a string first.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

std::string full_path(const std::string& path) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // On success the length leaves out the terminator; when the buffer is too small it is the size
    // needed, and 0 means failure. In the last two cases the path is used as it was given.
    return length > 0 && length < sizeof full ? std::string(full, length) : path;
}

// The simulated scanner reads its feeder pages from QLX7K1_SIM when the source opens.
void put_pages_in_simulated_feeder(int pages) {
    char value[4096];
    DWORD length = GetEnvironmentVariableA("QLX7K1_SIM", value, sizeof value);
    std::string settings = length > 0 && length < sizeof value ? std::string(value, length) : "";
    if (settings.empty()) std::printf("QLX7K1_SIM was not set: the simulated scanner is used\n");
    // Added behind the settings already there: with "a=1" set and 5 pages, the value becomes
    // "a=1;adf=5"; with nothing set, it is "adf=5".
    settings += (settings.empty() ? "adf=" : ";adf=") + std::to_string(pages);
    SetEnvironmentVariableA("QLX7K1_SIM", settings.c_str());
}

// The edges go out in the negotiated unit without conversion, so apply_scan_options must have set
// the units before. TWRC_CHECKSTATUS counts as success: the line printed shows the frame asked
// for, and compare_with_frame later tells how far the image differs.
bool set_frame(Road& road, const ScanRequest& request, std::string& error) {
    const Frame& f = request.frame;
    TW_IMAGELAYOUT layout{};
    layout.Frame = {fix32(f.left), fix32(f.top), fix32(f.right), fix32(f.bottom)};
    TW_UINT16 result = call(road, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
    if (result != TWRC_SUCCESS && result != TWRC_CHECKSTATUS) {
        error = failure(road, "setting the frame through DAT_IMAGELAYOUT", result);
        return false;
    }
    std::printf("frame set to %s, %s to %s, %s %s through DAT_IMAGELAYOUT%s\n", shown(f.left).c_str(),
                shown(f.top).c_str(), shown(f.right).c_str(), shown(f.bottom).c_str(),
                unit_word(request.negotiation.units),
                result == TWRC_CHECKSTATUS ? " (the source changed it to one of its own)" : "");
    print_source_messages();
    return true;
}

// Without --frame the Letter page is asked for as a page size (ICAP_SUPPORTEDSIZES), which
// the source scans as its own preset, so that its feeder takes the pages; a frame is a
// custom area, which the feeder does not take.
bool set_letter_page(Road& road, std::string& error) {
    constexpr TW_UINT16 icap_supportedsizes = 0x1122;
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, sizeof(TW_ONEVALUE));
    auto* value = handle ? static_cast<TW_ONEVALUE*>(GlobalLock(handle)) : nullptr;
    if (!value) {
        if (handle) GlobalFree(handle);
        error = "no memory for the ICAP_SUPPORTEDSIZES container";
        return false;
    }
    value->ItemType = TWTY_UINT16;
    value->Item = TWSS_USLETTER;
    // Unlocked before the call, since the source locks the handle itself to read the container.
    GlobalUnlock(handle);
    TW_CAPABILITY capability{icap_supportedsizes, TWON_ONEVALUE, handle};
    TW_UINT16 result = call(road, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    // The container of a MSG_SET stays the application's, so it is freed whether the source
    // accepted it or not.
    GlobalFree(handle);
    // TWRC_CHECKSTATUS is a failure here, unlike in set_frame: a page size other than the one
    // asked for is not accepted.
    if (result != TWRC_SUCCESS) {
        error = failure(road, "setting the Letter page through ICAP_SUPPORTEDSIZES", result);
        return false;
    }
    std::printf("page size set to TWSS_USLETTER through ICAP_SUPPORTEDSIZES\n");
    print_source_messages();
    return true;
}

// Pumps the application's messages through the source until it announces an image
// (MSG_XFERREADY) or asks to be closed (MSG_CLOSEDSREQ); MSG_NULL when it stays silent.
// A source that shows its user interface after all waits for its user as long as it takes.
TW_UINT16 wait_for_announcement(Road& road, bool user_interface_shown) {
    // A timer without a window posts WM_TIMER to this thread's queue. Without it GetMessageA could
    // block for good on an empty queue, and the time limit in the loop condition would never be
    // looked at.
    const UINT_PTR timer = SetTimer(nullptr, 0, pump_period_ms, nullptr);
    const DWORD started = GetTickCount();
    TW_UINT16 announced = MSG_NULL;
    MSG message;
    set_host_waiting(true);
    // GetMessageA returns 0 for WM_QUIT and -1 for an error; either ends the loop with MSG_NULL.
    // The elapsed time is an unsigned difference, so it stays right when the tick count wraps. The
    // loop has no return inside, so the waiting state and the timer are always undone after it.
    while (announced == MSG_NULL && (user_interface_shown || GetTickCount() - started < announcement_timeout_ms) &&
           GetMessageA(&message, nullptr, 0, 0) > 0) {
        TW_EVENT event{&message, MSG_NULL};
        // While the source is enabled, each message must be offered to it first. One that it takes
        // as its own must not be dispatched again here; the others go the usual way to their
        // windows.
        if (call(road, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT) {
            // The source's own event; it may carry a notification.
            if (event.TWMessage == MSG_XFERREADY || event.TWMessage == MSG_CLOSEDSREQ) announced = event.TWMessage;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    set_host_waiting(false);
    if (timer) KillTimer(nullptr, timer);
    return announced;
}

// Prints what the frame asked for beside what the source will scan, when they differ.
void compare_with_frame(const ScanRequest& request, const TW_IMAGEINFO& info) {
    const int dpi = request.negotiation.dpi;
    const Frame& f = request.frame;
    const int unit = request.negotiation.units;
    const long width = std::lround(inches(f.right - f.left, unit, dpi) * dpi);
    const long length = std::lround(inches(f.bottom - f.top, unit, dpi) * dpi);
    // Allows one percent, but at least 2 pixels, as the source may round the frame to its own
    // steps: 2550 pixels may be off by 25, and 100 pixels by 2.
    auto close_to = [](long want, long got) { return std::labs(want - got) <= std::max(2L, want / 100); };
    if (close_to(width, info.ImageWidth) && close_to(length, info.ImageLength) &&
        std::lround(real(info.XResolution)) == dpi)
        return;
    std::printf("note: the frame at %d dpi would be %ld x %ld pixels; the source scans %ld x %ld at %g dpi\n",
                dpi, width, length, static_cast<long>(info.ImageWidth), static_cast<long>(info.ImageLength),
                real(info.XResolution));
}

// DAT_PENDINGXFERS MSG_ENDXFER: the images still to come, or -1 when the source refused.
int end_transfer(Road& road, std::string& error) {
    TW_PENDINGXFERS pending{};
    TW_UINT16 result = call(road, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    if (result != TWRC_SUCCESS) {
        error = failure(road, "DAT_PENDINGXFERS MSG_ENDXFER", result);
        return -1;
    }
    print_source_messages();
    return pending.Count;
}

// Drops the images still pending after a failure; what the source says is only printed.
void reset_pending(Road& road) {
    TW_PENDINGXFERS pending{};
    TW_UINT16 result = call(road, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    if (result != TWRC_SUCCESS)
        std::fprintf(stderr, "twscan: %s\n", failure(road, "DAT_PENDINGXFERS MSG_RESET", result).c_str());
    else
        print_source_messages();
}

// The Unix name follows the Windows one after an equals sign, and is left out when there is none.
void print_saved(int page, const std::string& path, long long bytes) {
    const std::string unix_path = unix_name(path);
    std::printf("page %d saved as %s%s%s (%lld bytes)\n", page, path.c_str(), unix_path.empty() ? "" : " = ",
                unix_path.c_str(), bytes);
}

// Leaves the DIB to the caller, whether it was saved or not. A size that differs from the image
// information is only noted: the file follows the DIB itself.
bool save_page(HGLOBAL dib, const std::string& name, int page, const TW_IMAGEINFO& info, std::string& error) {
    DibSummary dib_summary;
    const std::string path = full_path(name);
    if (!save_dib_as_bmp(dib, path, &dib_summary, error)) {
        error = "page " + std::to_string(page) + ": " + error;
        return false;
    }
    if (dib_summary.width != info.ImageWidth || dib_summary.height != info.ImageLength ||
        dib_summary.bits != info.BitsPerPixel)
        std::printf("note: the image is %d x %d pixels of %u bits; the image information said %ld x %ld of %d\n",
                    dib_summary.width, dib_summary.height, dib_summary.bits, static_cast<long>(info.ImageWidth),
                    static_cast<long>(info.ImageLength), info.BitsPerPixel);
    // The size on disk: a BMP file is the packed DIB behind a file header of 14 bytes.
    print_saved(page, path, dib_summary.dib_bytes + 14LL);
    return true;
}

// Ends an image that will not be kept and drops the images after it.
void abandon_image(Road& road) {
    std::string ignored;
    if (end_transfer(road, ignored) > 0) reset_pending(road);
}

// Leaves the error string alone: a cancel is told on standard output and through its own exit
// status, not as a failure.
int report_cancel(int page) {
    // The source answers a Cancel of its progress dialog so, and a scan it could not
    // complete without saying why.
    std::printf("page %d: the source cancelled the scan (TWRC_CANCEL: Cancel was pressed, or the scan "
                "data could not be read or kept)\n", page);
    print_source_messages();
    return scan_cancelled;
}

// The native transfer's DIB of one page, or null with the exit status in *status (the
// image already ended or dropped then).
HGLOBAL native_image(Road& road, int page, int* status, std::string& error) {
    TW_HANDLE dib = nullptr;
    TW_UINT16 result = call(road, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
    if (result == TWRC_CANCEL) {
        // A source may have allocated a DIB before the cancel; it belongs to the application even
        // then.
        if (dib) GlobalFree(dib);
        *status = report_cancel(page);
        abandon_image(road);
        return nullptr;
    }
    *status = scan_failed;
    // Here the transfer never started, so there is nothing to end and the pending images are reset
    // directly. After a cancel, or a TWRC_XFERDONE without an image, it has to be ended first,
    // which abandon_image does.
    if (result != TWRC_XFERDONE) {
        error = failure(road, "the native transfer (DAT_IMAGENATIVEXFER MSG_GET) of page " + std::to_string(page),
                        result);
        reset_pending(road);
        return nullptr;
    }
    if (!dib) {
        // A source may end a failed scan this way for its own companion application.
        error = failure(road, "the native transfer of page " + std::to_string(page) +
                                  " (TWRC_XFERDONE without an image)", result);
        abandon_image(road);
        return nullptr;
    }
    return dib;
}

// The memory transfer's strips of one page assembled into a DIB, or null as above. A
// failed or cancelled image is discarded and the source's status read.
HGLOBAL memory_image(Road& road, const ScanRequest& request, const TW_IMAGEINFO& info, int page, int* status,
                     std::string& error) {
    HGLOBAL dib = nullptr;
    const MemoryTransferEnd end = receive_memory_image(road.dsm, road.source, info, request.buffers, &dib);
    if (end.result == TWRC_XFERDONE) {
        std::printf("page %d: %d strip%s in buffers of %u bytes (%s)\n", page, end.strips, end.strips == 1 ? "" : "s",
                    end.buffer_bytes, buffer_owner_word(request.buffers));
        return dib;
    }
    if (end.result == TWRC_CANCEL) {
        *status = report_cancel(page);
    } else {
        *status = scan_failed;
        const std::string what = "the memory transfer of page " + std::to_string(page);
        // A refused call has a condition code to read; a fault was found by twscan in what the
        // source sent, so there is none and the fault's own words are used. Either text is put
        // together before abandon_image makes the next call to the source.
        error = end.fault.empty() ? failure(road, what + " (" + end.refused_call + ")", end.result)
                                  : what + " failed: " + end.fault + source_said();
    }
    abandon_image(road);
    return nullptr;
}

// The size of a file, or -1 when it cannot be read.
long long file_bytes(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    // The size comes in two halves of 32 bits; the high one is widened before the shift, so that
    // files of 4 GB and more come out right.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// One page written by the source itself: the exit status; on anything but done the image
// is already ended or dropped.
int file_page(Road& road, const ScanRequest& request, int page, std::string& error) {
    const std::string path = full_path(page_file_name(request.output, page));
    const FileTransferEnd end = receive_file_image(road.dsm, road.source, path, request.file_format);
    if (end.result == TWRC_XFERDONE) {
        print_source_messages();
        print_saved(page, path, file_bytes(path));
        return scan_done;
    }
    int status = scan_failed;
    if (end.result == TWRC_CANCEL) {
        status = report_cancel(page);
    } else {
        const std::string what = "the file transfer of page " + std::to_string(page) + " to " + path;
        error = end.fault.empty() ? failure(road, what + " (" + end.refused_call + ")", end.result)
                                  : what + " failed: " + end.fault;
    }
    abandon_image(road);
    return status;
}

// One page whose image comes to twscan (native or memory transfer), saved as a BMP.
int image_page(Road& road, const ScanRequest& request, const TW_IMAGEINFO& info, int page, std::string& error) {
    int status = scan_done;
    HGLOBAL dib = request.negotiation.xfer_mech == TWSX_MEMORY ? memory_image(road, request, info, page, &status, error)
                                                               : native_image(road, page, &status, error);
    // Without a DIB the image has already been ended or dropped and status says why. With one,
    // status means nothing: native_image leaves scan_failed in it even on success.
    if (!dib) return status;
    print_source_messages();
    const bool saved = save_page(dib, page_file_name(request.output, page), page, info, error);
    GlobalFree(dib);  // the host's once handed over
    // The transfer itself went well, so it is still open and must be ended here; after a page that
    // was saved, transfer_pages does that.
    if (!saved) {
        abandon_image(road);
        return scan_failed;
    }
    return scan_done;
}

// Transfers every image the source has, each a new job, numbering them from first_page:
// the exit status. *pages counts the pages saved.
int transfer_pages(Road& road, const ScanRequest& request, int first_page, int* pages, std::string& error) {
    *pages = 0;
    // One turn per image: its information, the transfer, then the end of the transfer, which tells
    // how many are left. The image information is asked for anew each time, as the pages of a
    // feeder may differ.
    for (int page = first_page;; ++page) {
        TW_IMAGEINFO info{};
        TW_UINT16 result = call(road, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
        // No transfer has begun at this point, so the pending images are reset without ending one
        // first.
        if (result != TWRC_SUCCESS) {
            error = failure(road, "DAT_IMAGEINFO MSG_GET", result);
            reset_pending(road);
            return scan_failed;
        }
        print_source_messages();
        std::printf("page %d: %ld x %ld pixels, %s, %d bit%s per pixel, %g dpi\n", page,
                    static_cast<long>(info.ImageWidth), static_cast<long>(info.ImageLength),
                    pixel_type_word(info.PixelType), info.BitsPerPixel, info.BitsPerPixel == 1 ? "" : "s",
                    real(info.XResolution));
        // Left out with the user interface, where the user sets the area in the source's own
        // windows and the request may hold no resolution to compare with.
        if (page == 1 && !request.user_interface) compare_with_frame(request, info);
        std::fflush(stdout);

        const int status = request.negotiation.xfer_mech == TWSX_FILE ? file_page(road, request, page, error)
                                                                       : image_page(road, request, info, page, error);
        if (status != scan_done) return status;
        // Counted before the transfer is ended: should ending it fail, user_road still numbers on
        // past this page and its file is not overwritten by the next scan.
        ++*pages;
        const int pending = end_transfer(road, error);
        if (pending < 0) return scan_failed;
        if (pending == 0) {
            std::printf("%d page%s scanned\n", *pages, *pages == 1 ? "" : "s");
            std::fflush(stdout);
            return scan_done;
        }
    }
}

// With its user interface the source announces an image at every Scan of its user and
// asks to be closed when the user closes its windows; every announcement's pages are
// transferred, numbered on from the last. A failed transfer is told and the user may
// scan again.
int user_road(Road& road, const ScanRequest& request, std::string& error) {
    std::printf("the source shows its own windows: set the scan up there and press Scan; Close ends twscan\n");
    std::fflush(stdout);
    print_source_messages();
    int next_page = 1;
    // Keeps the last result that was not scan_done; a later scan that goes well does not clear it,
    // so the exit status still tells that something went wrong.
    int status = scan_done;
    for (;;) {
        const TW_UINT16 announced = wait_for_announcement(road, true);
        if (announced == MSG_CLOSEDSREQ) {
            std::printf("the source asked to be closed (MSG_CLOSEDSREQ)\n");
            print_source_messages();
            // Closing without a single page is a cancel, but a failure or cancel met earlier keeps
            // its own status.
            if (next_page == 1 && status == scan_done) {
                std::printf("no page was scanned\n");
                return scan_cancelled;
            }
            return status;
        }
        // With the user interface shown there is no time limit, so MSG_NULL can only mean that the
        // message loop itself ended.
        if (announced != MSG_XFERREADY) {
            error = "the message loop ended before the source asked to be closed" + source_said();
            return scan_failed;
        }
        std::printf("the source announced an image (MSG_XFERREADY)\n");
        int pages = 0;
        const int result = transfer_pages(road, request, next_page, &pages, error);
        // Moves on by the pages saved, even after a failure. If the first Scan saves 3 pages, the
        // next starts at 4; if it fails on its second page, the next starts at 2 and uses that
        // number again.
        next_page += pages;
        if (result != scan_done) {
            if (!error.empty()) std::fprintf(stderr, "twscan: %s\n", error.c_str());
            // The text was printed on the line above; left in place, it would be printed again
            // after a later scan that ends without a text of its own, such as a cancel.
            error.clear();
            status = result;
        }
        std::fflush(stdout);
    }
}

// The order is fixed: the options, with the unit among them, come before the frame that is given
// in that unit, and all of it before the source is enabled, when it takes no more settings. An
// early return closes nothing; scan_command calls close_road whatever the result.
int run_road(Road& road, const ScanRequest& request, std::string& error) {
    if (!open_data_source(road.dsm, request.negotiation.source_name, road.source, error)) {
        error += source_said();
        return scan_failed;
    }
    print_source_messages();
    if (!apply_scan_options(road.dsm, road.source, request.negotiation, error)) {
        error += source_said();
        return scan_failed;
    }
    print_source_messages();
    // A frame is set with or without the user interface. The Letter page is asked for only without
    // it, so that the user's own page size in the source's windows is kept.
    if (request.frame_given) {
        if (!set_frame(road, request, error)) return scan_failed;
    } else if (!request.user_interface && !set_letter_page(road, error)) {
        return scan_failed;
    }

    if (request.user_interface) {
        road.ui.ShowUI = TRUE;
        road.ui.ModalUI = FALSE;
        road.ui.hParent = road.dsm.window;
        TW_UINT16 result = call(road, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &road.ui);
        // Only TWRC_SUCCESS will do here. TWRC_CHECKSTATUS is accepted further down, where it
        // tells that a source asked to stay hidden shows its windows all the same.
        if (result != TWRC_SUCCESS) {
            error = failure(road, "enabling the source with its user interface (MSG_ENABLEDS)", result);
            return scan_failed;
        }
        road.enabled = true;
        // Started only after the source is enabled, since it is then that the source brings up the
        // form with the buttons.
        start_pressing(request.presses, press_timeout_ms);
        return user_road(road, request, error);
    }

    road.ui.ShowUI = FALSE;
    road.ui.ModalUI = FALSE;
    road.ui.hParent = road.dsm.window;
    TW_UINT16 result = call(road, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &road.ui);
    if (result != TWRC_SUCCESS && result != TWRC_CHECKSTATUS) {
        error = failure(road, "enabling the source without its user interface (MSG_ENABLEDS)", result);
        return scan_failed;
    }
    road.enabled = true;
    // TWRC_CHECKSTATUS: the source cannot do without its user interface and shows it.
    const bool user_interface_shown = result == TWRC_CHECKSTATUS;
    if (user_interface_shown) std::printf("the source shows its own user interface: scan from there\n");
    print_source_messages();

    // If the source shows its windows after all, the limit of 30 seconds does not apply, as its
    // user needs time to set up the scan.
    const TW_UINT16 announced = wait_for_announcement(road, user_interface_shown);
    if (announced != MSG_XFERREADY) {
        error = announced == MSG_CLOSEDSREQ
                    ? "the source asked to be closed (MSG_CLOSEDSREQ) before it had an image" + source_said()
                    : "the source announced no image (MSG_XFERREADY) within " +
                          std::to_string(announcement_timeout_ms / 1000) + " seconds" + source_said();
        return scan_failed;
    }
    int pages = 0;
    return transfer_pages(road, request, 1, &pages, error);
}

// Disables and closes what the road opened; a refusal makes a scan that went well fail.
int close_road(Road& road, int status) {
    std::string error;
    if (road.enabled) {
        TW_UINT16 result = call(road, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &road.ui);
        if (result != TWRC_SUCCESS) {
            std::fprintf(stderr, "twscan: %s\n", failure(road, "MSG_DISABLEDS", result).c_str());
            if (status == scan_done) status = scan_failed;
        }
    }
    if (road.source.open) {
        TW_UINT16 result = close_data_source(road.dsm, road.source);
        if (result != TWRC_SUCCESS) {
            // The null identity asks the Source Manager for the condition code and not the source,
            // because closing a source is an operation of the Source Manager.
            std::fprintf(stderr, "twscan: closing the source (MSG_CLOSEDS) failed: %s, %s%s\n",
                         return_code_text(result), condition_text(condition_code(road.dsm, nullptr)),
                         source_said().c_str());
            if (status == scan_done) status = scan_failed;
        }
    }
    print_source_messages();
    close_source_manager(road.dsm);
    return status;
}

// The whole text has to be a number within low and high, both included: an empty text, "12x" and
// "nan" are refused. *value is overwritten even then, so callers may use it only when the result
// is true.
bool parse_number(const char* text, double low, double high, double* value) {
    char* end = nullptr;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0' && *value >= low && *value <= high;
}

bool parse_frame(const char* text, Frame* frame) {
    std::vector<double> edges;
    std::string rest = text;
    // Runs while start <= size so that an empty last piece is seen too: "0,0,8.5,11," is refused
    // for what follows its last comma, and so is an empty text.
    for (size_t start = 0; start <= rest.size();) {
        size_t comma = rest.find(',', start);
        if (comma == std::string::npos) comma = rest.size();
        double edge;
        // 32767 is the largest whole part that TW_FIX32 can hold, so fix32 can take any edge
        // accepted here.
        if (!parse_number(rest.substr(start, comma - start).c_str(), 0, 32767, &edge)) return false;
        edges.push_back(edge);
        start = comma + 1;
    }
    // Exactly four edges that enclose an area: left must be less than right and top less than
    // bottom, so a frame of no width is refused as well.
    if (edges.size() != 4 || edges[0] >= edges[2] || edges[1] >= edges[3]) return false;
    *frame = {edges[0], edges[1], edges[2], edges[3]};
    return true;
}

// 8.5 x 11 inches come out as 21.59 x 27.94 in centimetres and as 2550 x 3300 in pixels at 300
// dpi.
Frame letter_in(int unit, int dpi) {
    double scale = unit == TWUN_CENTIMETERS ? 2.54 : unit == TWUN_PIXELS ? dpi : 1.0;
    return {letter_frame.left * scale, letter_frame.top * scale, letter_frame.right * scale,
            letter_frame.bottom * scale};
}

}  // namespace

// Holds %d as plain text, so it must be printed as a string and not be used as a format. The
// defaults it names are set in parse_scan_request and have to change together with it.
const char scan_usage[] =
    "scan (the command without --list, --caps or --info), after the negotiation above:\n"
    "  --frame L,T,R,B   the area to scan through DAT_IMAGELAYOUT, in the unit of --units:\n"
    "                    left, top, right, bottom (default: the Letter page through\n"
    "                    ICAP_SUPPORTEDSIZES, which the feeder also takes)\n"
    "  --adf N           simulated scanner only: put N pages in its feeder (adds adf=N to\n"
    "                    QLX7K1_SIM); the feeder takes bw, and gray up to 300 dpi, not rgb\n"
    "  --output PATTERN  the file of each page; %d becomes the page number (default\n"
    "                    scan-%d.bmp in the current folder, scan-%d.tif for a TIFF); --out\n"
    "                    is the same\n"
    "  --xfer MECH       the transfer set through ICAP_XFERMECH: native (the default), memory\n"
    "                    (twscan receives the image strip by strip through DAT_IMAGEMEMXFER\n"
    "                    and saves it as a BMP) or file (the source writes the file itself\n"
    "                    through DAT_IMAGEFILEXFER)\n"
    "  --buffers OWNER   with --xfer memory, the strip buffers: app-pointer (the default,\n"
    "                    twscan's own), app-handle (twscan's, passed by handle),\n"
    "                    source-pointer or source-handle (the source's own)\n"
    "  --format FORMAT   with --xfer file, the file format: bmp (the default) or tiff\n"
    "  --ui              enable the source with its own windows: the user sets the scan up\n"
    "                    there and presses Scan, as often as wanted; every Scan's pages come\n"
    "                    by the transfer --xfer names and are numbered on; Close ends twscan.\n"
    "                    Only the options given are negotiated (the source keeps the user's\n"
    "                    own settings otherwise); exit status 3 when no page was scanned\n"
    "  --press LIST      with --ui, for scripts: press the source's buttons in turn, each once\n"
    "                    its main form is shown: a comma-separated list of scan and close\n"
    "                    (e.g. scan,close); the source's message boxes are then answered\n"
    "  The scan's defaults: --pixel rgb --dpi 300 --units in; the source is enabled without\n"
    "  its user interface and every image comes by the transfer --xfer names. QLX7K1.ds\n"
    "  scans at the smallest of 150, 300 and 600 dpi that holds --dpi; its feeder takes page\n"
    "  sizes, not frames.\n"
    "  Exit status: 0 every page saved, 1 a failure (reported with the TWAIN condition code\n"
    "  and what the source said), 2 bad arguments, 3 cancelled.\n";

// Takes out the options of the scan itself and gathers the others, behind argv[0], into an
// argument list of their own for parse_scan_options, which judges them. The rules between options
// are checked after the loop, so their order on the command line does not matter.
bool parse_scan_request(int argc, char** argv, ScanRequest& request, std::string& error) {
    std::vector<char*> negotiation = {argv[0]};
    int xfer_mech = TWSX_NATIVE;
    bool buffers_given = false, format_given = false;
    for (int k = 1; k < argc; ++k) {
        const std::string option = argv[k];
        if (option == "--ui") {
            request.user_interface = true;
            continue;
        }
        if (option != "--frame" && option != "--adf" && option != "--output" && option != "--out" &&
            option != "--xfer" && option != "--buffers" && option != "--format" && option != "--press") {
            negotiation.push_back(argv[k]);
            continue;
        }
        if (k + 1 >= argc) {
            error = option + " needs a value";
            return false;
        }
        const char* value = argv[++k];
        double number = 0;
        if (option == "--frame") {
            if (!parse_frame(value, &request.frame)) {
                error = std::string("--frame takes left,top,right,bottom with left below right and top "
                                    "below bottom, not ") + value;
                return false;
            }
            request.frame_given = true;
        } else if (option == "--adf") {
            // The number is read as a double, so the comparison with floor is what refuses a
            // fraction such as 2.5.
            if (!parse_number(value, 0, 99999, &number) || number != std::floor(number)) {
                error = std::string("--adf takes a number of pages from 0 to 99999, not ") + value;
                return false;
            }
            request.feeder_pages = static_cast<int>(number);
        } else if (option == "--xfer") {
            const std::string word = value;
            if (word != "native" && word != "memory" && word != "file") {
                error = std::string("--xfer takes native, memory or file, not ") + value;
                return false;
            }
            xfer_mech = word == "memory" ? TWSX_MEMORY : word == "file" ? TWSX_FILE : TWSX_NATIVE;
        } else if (option == "--buffers") {
            if (!parse_buffer_owner(value, &request.buffers)) {
                error = std::string("--buffers takes app-pointer, app-handle, source-pointer or source-handle, not ") +
                        value;
                return false;
            }
            buffers_given = true;
        } else if (option == "--press") {
            if (!parse_pressed_buttons(value, &request.presses)) {
                error = std::string("--press takes a comma-separated list of scan and close, not ") + value;
                return false;
            }
        } else if (option == "--format") {
            if (!parse_file_format(value, &request.file_format)) {
                error = std::string("--format takes bmp or tiff, not ") + value;
                return false;
            }
            format_given = true;
        } else {
            if (!*value) {
                error = option + " needs a file name";
                return false;
            }
            request.output = value;
            request.output_given = true;
        }
    }
    // Refused rather than ignored, so that a command line does not seem to ask for something the
    // scan will not do.
    if (buffers_given && xfer_mech != TWSX_MEMORY) {
        error = "--buffers goes with --xfer memory";
        return false;
    }
    if (format_given && xfer_mech != TWSX_FILE) {
        error = "--format goes with --xfer file";
        return false;
    }
    if (!request.presses.empty() && !request.user_interface) {
        error = "--press goes with --ui";
        return false;
    }
    // Done after the loop, when both --format and --output are known; a name given by the user
    // stays, whatever its extension.
    if (xfer_mech == TWSX_FILE && request.file_format == TWFF_TIFF && !request.output_given)
        request.output = "scan-%d.tif";
    ScanOptions& options = request.negotiation;
    if (!parse_scan_options(static_cast<int>(negotiation.size()), negotiation.data(), options, error)) return false;
    if (options.list_capabilities) {
        error = "--caps lists the capabilities and does not scan";
        return false;
    }
    options.xfer_mech = xfer_mech;
    // With its user interface the source keeps the user's own settings unless asked.
    if (request.user_interface) {
        // A frame means nothing without a unit, so this one gets a value; pixel type and
        // resolution stay as they were parsed and are left to the source.
        if (request.frame_given && options.units < 0) options.units = TWUN_INCHES;
        return true;
    }
    // Values below zero, and for the resolution zero as well, stand for an option that was not
    // given.
    if (options.pixel_type < 0) options.pixel_type = TWPT_RGB;
    if (options.dpi <= 0) options.dpi = 300;
    if (options.units < 0) options.units = TWUN_INCHES;
    // Only for compare_with_frame: frame_given stays false, so run_road asks for the page size and
    // does not send this frame. It comes last because it needs the final unit and resolution.
    if (!request.frame_given) request.frame = letter_in(options.units, options.dpi);
    return true;
}

// Replaces the first %d, which may carry a width of up to two digits: "p%03d.bmp" gives "p007.bmp"
// for page 7. Any other % is kept as text, and the pattern itself never serves as a format.
std::string page_file_name(const std::string& pattern, int page) {
    for (size_t at = pattern.find('%'); at != std::string::npos; at = pattern.find('%', at + 1)) {
        size_t end = at + 1;
        while (end < pattern.size() && end - at <= 2 && std::isdigit(static_cast<unsigned char>(pattern[end]))) ++end;
        if (end >= pattern.size() || pattern[end] != 'd') continue;
        const std::string width = pattern.substr(at + 1, end - at - 1);
        char number[24];
        // An empty width counts as 0, which means no padding; a width pads with zeros even without
        // a leading 0, so %3d gives 007 as well.
        std::snprintf(number, sizeof number, "%0*d", width.empty() ? 0 : std::atoi(width.c_str()), page);
        return pattern.substr(0, at) + number + pattern.substr(end + 1);
    }
    // Without a placeholder the first page takes the name as it is and the later ones get a number
    // before the extension: "scan.bmp", then "scan-2.bmp".
    if (page == 1) return pattern;
    const size_t folder_end = pattern.find_last_of("\\/:");
    size_t dot = pattern.rfind('.');
    // A dot in a folder's name is not an extension: page 2 of "out.d\scan" becomes "out.d\scan-2".
    if (dot == std::string::npos || (folder_end != std::string::npos && dot < folder_end)) dot = pattern.size();
    return pattern.substr(0, dot) + "-" + std::to_string(page) + pattern.substr(dot);
}

// Returns the exit status of the process. Bad arguments are reported before anything is opened;
// from the moment the Source Manager is open, the remaining exit goes through close_road.
int scan_command(int argc, char** argv) {
    ScanRequest request;
    std::string error;
    if (!parse_scan_request(argc, argv, request, error)) {
        std::fprintf(stderr, "twscan: %s (twscan --help says more)\n", error.c_str());
        return scan_bad_arguments;
    }
    // Must come before run_road, as the simulated scanner reads the variable when it is opened.
    // --adf 0 counts as given and sets no pages; a negative number leaves the variable alone.
    if (request.feeder_pages >= 0) put_pages_in_simulated_feeder(request.feeder_pages);

    Road road;
    if (!open_source_manager(road.dsm, error)) {
        std::fprintf(stderr, "twscan: %s\n", error.c_str());
        return scan_failed;
    }
    // The user answers the source's message boxes in its windows; a script has them answered.
    const bool answer_messages = !request.user_interface || !request.presses.empty();
    // Runs from before the source is opened until after close_road, because a message box may also
    // come up while the source is being opened or closed, and an unanswered one would hold up a
    // scan that nobody attends.
    if (answer_messages) start_source_message_watch();
    int status = run_road(road, request, error);
    // Comes before close_road, which takes down the windows that the presses go to.
    stop_pressing();
    if (status == scan_failed) std::fprintf(stderr, "twscan: %s\n", error.c_str());
    status = close_road(road, status);
    if (answer_messages) stop_source_message_watch();
    return status;
}
