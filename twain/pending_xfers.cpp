// DAT_PENDINGXFERS: whether another page waits in the document feeder.
#include <initializer_list>

#include "acquire/memory_transfer.h"
#include "acquire/messages.h"
#include "device/scanner.h"
#include "twain/handlers.h"
#include "twain/scan_settings.h"

namespace {

// Asks the feeder for another page of a feeder scan and closes the device after it.
// False after showing the scanner's trouble (no condition code is set).
bool feeder_has_page(TW_UINT16* count) {
    *count = 0;
    if (scanner_open() != 0) {
        show_message(GetActiveWindow(), 104, nullptr);  // "Scanner Not Ready"
        return false;
    }
    uint8_t ext_status[ext_status_size] = {};
    if (!scanner_get_ext_status(ext_status)) {
        show_message(GetActiveWindow(), 206, nullptr);  // "Machine Error"
        return false;
    }
    if ((ext_status_flags(ext_status) & EXT_DOCUMENT_LOADED) && scan_settings.adf_scan == 1) *count = 1;
    scanner_close();
    return true;
}

// The source's windows come back to the top after a transfer.
void raise_windows() {
    HWND form = scan_settings.manual_mode == 1 ? source.manual_form : source.auto_form;
    for (HWND window : {form, source.preview_window}) {
        if (!window) continue;
        BringWindowToTop(window);
        UpdateWindow(window);
    }
}

}  // namespace

TW_UINT16 pending_xfers_handler(const CallRecord& call) {
    auto* pending = static_cast<TW_PENDINGXFERS*>(call.data);
    TW_UINT16 result = TWRC_SUCCESS;
    switch (call.msg) {
    case MSG_GET:
        if (source.ds_state < 4 || source.ds_state > 7)
            result = refuse(169, TWCC_SEQERROR);
        else if (!feeder_has_page(&pending->Count))
            result = TWRC_FAILURE;
        break;
    case MSG_ENDXFER:
    case MSG_RESET:
        // The image is over, delivered or not: a memory transfer stopped between its
        // strips holds nothing more and goes on with no old rows.
        end_memory_image();
        break;
    default:
        return refuse(169, TWCC_BADPROTOCOL);
    }
    raise_windows();
    // MSG_RESET drops every image still to come, and a host that asked for one image has
    // it: no more are pending and the transfers are over (state 5).
    const bool session_over =
        source.ds_state == 6 && (call.msg == MSG_RESET || (call.msg == MSG_ENDXFER && scan_settings.xfer_count == 1));
    if (session_over) {
        pending->Count = 0;
        source.ds_state = 5;
        return result;
    }
    if (!feeder_has_page(&pending->Count)) return TWRC_FAILURE;
    return result;
}
