// DAT_USERINTERFACE: MSG_ENABLEDS shows the source's windows or, without a user
// interface, declares an image ready at once; MSG_DISABLEDS takes the windows down.
#include "twain/user_interface.h"

#include <cstring>
#include <initializer_list>

#include "acquire/memory_transfer.h"
#include "acquire/progress.h"
#include "config/adjustment_file.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "twain/capabilities.h"
#include "twain/handlers.h"
#include "twain/proc_address.h"
#include "twain/scan_settings.h"
#include "ui/hover_help.h"
#include "ui/setting.h"

namespace {

HHOOK mouse_hook = nullptr;

// Sends a notification from the source to the connected host; silent when the Source
// Manager cannot be reached.
void tell_source_manager(TW_UINT16 message) {
    HMODULE manager = LoadLibraryA("TWAIN_32.DLL");
    if (!manager) return;
    if (auto entry = proc_address<DSMENTRYPROC>(manager, "DSM_Entry"))
        entry(&source.ds_identity, &source.app_identity, DG_CONTROL, DAT_NULL, message, nullptr);
    FreeLibrary(manager);
}

// None of the user's saved adjustments reach a host that shows no windows: the tone
// tables are those the host negotiated (the identity when it negotiated none), with no
// hue, sharpening or rotation.
void neutral_adjustments() {
    build_negotiated_tone_tables();
    std::memset(packed_hue_saturation, 0, sizeof packed_hue_saturation);
    for (int k = 0; k < 7; ++k) {
        adjustments.hue[k] = 0;
        adjustments.saturation[k] = 0;
        adjustments.lightness[k] = 0;
    }
    scan_settings.sharpness = 0;
    scan_settings.rotation = 0;
}

void destroy_windows() {
    if (source.auto_form) {
        progress_close();
        DestroyWindow(source.auto_form);
    }
    if (source.manual_form) DestroyWindow(source.manual_form);
    if (source.preview_window) DestroyWindow(source.preview_window);
    source.auto_form = source.manual_form = source.preview_window = nullptr;
}

HWND create_window(int dialog_id, HWND owner, int creating_flag) {
    setting_creating = creating_flag;
    return CreateDialogParamA(source.resource_module, MAKEINTRESOURCEA(dialog_id), owner, Setting, 0);
}

TW_UINT16 enable(const TW_USERINTERFACE& ui) {
    if (source.ds_state != 4) return refuse(163, TWCC_SEQERROR);
    source.host_window = static_cast<HWND>(ui.hParent);
    if (!ui.ShowUI) {
        neutral_adjustments();
        notify_xfer_ready();
        return TWRC_SUCCESS;
    }
    source.preview_window = create_window(preview_dialog_id, source.host_window, 0);
    HWND main_form = nullptr;
    if (source.preview_window) {
        bool manual = scan_settings.manual_mode == 1;
        main_form = create_window(manual ? manual_form_dialog_id : auto_form_dialog_id, source.preview_window, 1);
        (manual ? source.manual_form : source.auto_form) = main_form;
    }
    if (!main_form || !source.preview_window) {
        destroy_windows();
        return refuse(163, TWCC_LOWMEMORY);
    }
    // The hook serves only the source's own windows, which live on this thread. A hook for
    // every thread would load the source into each program that receives mouse input and
    // keep its shared open flag mapped after the host has let the source go.
    mouse_hook = SetWindowsHookExA(WH_MOUSE, MouseFilter, module_values.own_module, GetCurrentThreadId());
    ShowWindow(main_form, SW_SHOW);
    source.ds_state = 5;
    return TWRC_SUCCESS;
}

TW_UINT16 disable(const TW_USERINTERFACE& ui) {
    if (source.ds_state < 4 || source.ds_state > 7) return refuse(164, TWCC_SEQERROR);
    // A memory image the host left between its strips ends here, with its progress window.
    end_memory_image();
    if (!ui.ShowUI) {
        for (HWND window : {source.auto_form, source.manual_form, source.preview_window})
            if (window) ShowWindow(window, SW_HIDE);
    }
    destroy_windows();
    remove_mouse_hook();
    source.ds_state = 4;
    return TWRC_SUCCESS;
}

}  // namespace

void remove_mouse_hook() {
    if (mouse_hook) UnhookWindowsHookEx(mouse_hook);
    mouse_hook = nullptr;
}

void notify_xfer_ready() {
    source.ds_state = 6;
    tell_source_manager(MSG_XFERREADY);
}

void notify_close_request() {
    tell_source_manager(MSG_CLOSEDSREQ);
    scanner_close();
}

TW_UINT16 user_interface_handler(const CallRecord& call) {
    const auto& ui = *static_cast<const TW_USERINTERFACE*>(call.data);
    switch (call.msg) {
    case MSG_ENABLEDS: return enable(ui);
    case MSG_DISABLEDS: return disable(ui);
    default: return refuse(161, TWCC_BADPROTOCOL);
    }
}
