// DAT_IDENTITY: the source's identity, opening and closing.
#include <cstring>
#include <initializer_list>

#include "acquire/memory_transfer.h"
#include "acquire/progress.h"
#include "acquire/scan_job.h"
#include "config/settings_file.h"
#include "device/scanner.h"
#include "twain/enum_templates.h"
#include "twain/handlers.h"
#include "twain/identity.h"
#include "twain/scan_settings.h"
#include "twain/user_interface.h"

// Set by the first open and never cleared while the module stays loaded: one open
// source at a time across every process that has the module loaded.
__attribute__((section(".shared"), shared)) volatile LONG source_in_use = 0;

bool host_is_companion = false;

namespace {

void release_resource_module() {
    if (source.resource_module && source.resource_module != module_values.own_module)
        FreeLibrary(source.resource_module);
    source.resource_module = nullptr;
}

void choose_resource_module() {
    if (source.resource_module) return;
    HMODULE oem = load_oem_library();
    source.resource_module = oem ? oem : module_values.own_module;
}

void take_application(const TW_IDENTITY& host, TW_IDENTITY* assigned) {
    source.app_identity = host;
    char companion[35] = {};
    LoadStringA(module_values.own_module, 2, companion, sizeof companion);
    host_is_companion = lstrcmpA(host.ProductName, companion) == 0;
    source.ds_identity = *assigned;
    const int16_t allowed[9] = {TWPT_BW, TWPT_GRAY, TWPT_RGB, -1, -1, -1, -1, -1, -1};
    std::memcpy(scan_settings.allowed_pixel_types, allowed, sizeof allowed);
}

// The enumerations whose current index follows the loaded settings.
void set_capability_indexes() {
    set_enum_current_index(ICAP_UNITS, static_cast<TW_UINT32>(scan_settings.unit));
    TW_UINT32 pixel_index = scan_settings.scan_mode == 0 ? 2 : scan_family(scan_settings.scan_mode) == 1 ? 1 : 0;
    set_enum_current_index(ICAP_PIXELTYPE, pixel_index);
    set_enum_current_index(ICAP_BITDEPTH, pixel_index);
}

TW_UINT16 open_source(const CallRecord& call) {
    // Without the host's identity there is nobody to connect.
    if (!call.origin) {
        set_condition(TWCC_BADVALUE);
        return TWRC_FAILURE;
    }
    // Open here or in another process: the host learns why from DAT_STATUS.
    if (InterlockedExchange(&source_in_use, 1) != 0) {
        set_condition(TWCC_MAXCONNECTIONS);
        return TWRC_FAILURE;
    }
    if (source.ds_state != 3) return refuse(165, TWCC_SEQERROR);
    choose_resource_module();
    take_application(*call.origin, static_cast<TW_IDENTITY*>(call.data));
    load_settings();
    // A resolution an earlier session's host asked for is not this session's request.
    resolution_request = ResolutionRequest{};
    if (scan_settings.scan_mode == 5) scan_settings.scan_type = 3;
    set_capability_indexes();
    scanner_probe();
    if (scan_settings.optical_resolution == 0) {
        release_resource_module();
        return TWRC_FAILURE;
    }
    source.ds_state = 4;
    return TWRC_SUCCESS;
}

void close_window(HWND& window) {
    if (!window) return;
    ShowWindow(window, SW_HIDE);
    DestroyWindow(window);
    window = nullptr;
}

TW_UINT16 close_source() {
    TW_UINT16 result = TWRC_SUCCESS;
    if (source.ds_state >= 4 && source.ds_state <= 7) {
        source.app_identity.Id = 0;
        if (source.auto_form) progress_close();
        close_window(source.auto_form);
        close_window(source.manual_form);
        close_window(source.preview_window);
        remove_mouse_hook();
        release_memory_transfer();
        source.ds_state = 3;
    } else {
        result = refuse(166, TWCC_SEQERROR);
    }
    release_resource_module();
    return result;
}

}  // namespace

TW_UINT16 identity_handler(const CallRecord& call) {
    switch (call.msg) {
    case MSG_GET:
        *static_cast<TW_IDENTITY*>(call.data) = source.ds_identity;
        return TWRC_SUCCESS;
    case MSG_OPENDS:
        return open_source(call);
    case MSG_CLOSEDS:
        return close_source();
    default:
        return refuse(160, TWCC_BADPROTOCOL);
    }
}
