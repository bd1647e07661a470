// DS_Entry: the origin check, MSG_PROCESSEVENT for the source's windows, and the two
// dispatch tables that route every other triplet to its handler.
#include "twain/entry.h"

#include <initializer_list>

#include "twain/handlers.h"

namespace {

struct TableEntry {
    TW_UINT16 dat;
    Handler handler;
};

// Searched in order; the first matching data argument type wins.
const TableEntry control_handlers[] = {
    {DAT_IDENTITY, identity_handler},
    {DAT_USERINTERFACE, user_interface_handler},
    {DAT_CAPABILITY, capability_handler},
    {DAT_STATUS, status_handler},
    {DAT_PENDINGXFERS, pending_xfers_handler},
    {DAT_SETUPMEMXFER, setup_mem_xfer_handler},
    {DAT_SETUPFILEXFER, setup_file_xfer_handler},
    {DAT_XFERGROUP, xfer_group_handler},
    {0, nullptr},
};

const TableEntry image_handlers[] = {
    {DAT_IMAGEINFO, image_info_handler},
    {DAT_IMAGELAYOUT, image_layout_handler},
    {DAT_IMAGEMEMXFER, image_mem_xfer_handler},
    {DAT_IMAGENATIVEXFER, image_native_xfer_handler},
    {DAT_IMAGEFILEXFER, image_file_xfer_handler},
    {0, nullptr},
};

// Offers a window message to the Auto form, the Manual form and the preview, in that
// order; every window that takes it marks the event as consumed.
TW_UINT16 process_event(TW_MEMREF data) {
    auto* event = static_cast<TW_EVENT*>(data);
    if (!event || !event->pEvent) return TWRC_NOTDSEVENT;
    auto* message = static_cast<MSG*>(event->pEvent);
    bool taken = false;
    for (HWND window : {source.auto_form, source.manual_form, source.preview_window}) {
        if (window && IsDialogMessageA(window, message)) {
            event->TWMessage = MSG_NULL;
            taken = true;
        }
    }
    return taken ? TWRC_DSEVENT : TWRC_NOTDSEVENT;
}

Handler find_handler(const TableEntry* table, TW_UINT16 dat) {
    for (; table->handler; ++table)
        if (table->dat == dat) return table->handler;
    return nullptr;
}

}  // namespace

extern "C" TW_UINT16 WINAPI DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                     TW_MEMREF data) {
    // A null origin cannot be the connected application.
    if (source.app_identity.Id != 0 && (!origin || origin->Id != source.app_identity.Id))
        return TWRC_NOTDSEVENT;

    if (msg == MSG_PROCESSEVENT) return process_event(data);

    if (dg != DG_CONTROL && dat != DAT_STATUS) set_condition(TWCC_SUCCESS);

    const TableEntry* table = dg == DG_CONTROL ? control_handlers : dg == DG_IMAGE ? image_handlers : nullptr;
    Handler handler = table ? find_handler(table, dat) : nullptr;
    if (!handler) {
        set_condition(TWCC_BADPROTOCOL);
        return TWRC_FAILURE;
    }
    // Every served triplet but the file transfer carries a data structure (the standard
    // passes none with DAT_IMAGEFILEXFER); without one nothing can be read or answered.
    if (!data && dat != DAT_IMAGEFILEXFER) {
        set_condition(TWCC_BADVALUE);
        return TWRC_FAILURE;
    }
    return handler(CallRecord{origin, dg, dat, msg, data});
}
