// The source's protocol state and the variables every handler shares.
#pragma once

#include <windows.h>

#include "twain/twain_types.h"

// The call record every handler receives.
struct CallRecord {
    TW_IDENTITY* origin;
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    TW_MEMREF data;
};

using Handler = TW_UINT16 (*)(const CallRecord&);

struct SourceState {
    int ds_state = 3;  // 3 loaded, 4 open, 5 enabled, 6 transfer ready, 7 transferring
    TW_IDENTITY app_identity{};
    TW_IDENTITY ds_identity{};
    HMODULE resource_module = nullptr;
    TW_STATUS condition_code{};
    HWND host_window = nullptr;
    HWND auto_form = nullptr;
    HWND manual_form = nullptr;
    HWND preview_window = nullptr;
};

extern SourceState source;

// Load-time values, kept until the module is unloaded.
struct ModuleValues {
    HMODULE own_module = nullptr;
    char app_name[35] = {};
    char driver_title[255] = {};
    char key_names[14][20] = {};
    HCURSOR wait_cursor = nullptr;
    HCURSOR arrow_cursor = nullptr;
    HCURSOR area_cursors[3] = {};  // resources 610, 611, 612
    int screen_width = 0;
    int screen_height = 0;
};

extern ModuleValues module_values;

// Indexes into ModuleValues::key_names, in the settings file's order.
enum SettingsKey {
    key_mode, key_resolution, key_automatic, key_rotation, key_sharp, key_unit, key_top,
    key_bottom, key_left, key_right, key_width, key_length, key_model, key_original_size,
};

// Where dialogs and message texts come from: the resource module, or before the first
// open, when none is chosen yet, the own module.
inline HMODULE text_module() { return source.resource_module ? source.resource_module : module_values.own_module; }

// The main form the user works with (the Manual form in Manual mode, else the Auto
// form); null while it does not exist.
HWND current_main_form();

inline void set_condition(TW_UINT16 code) {
    source.condition_code.ConditionCode = code;
    source.condition_code.Reserved = 0;
}

// Shows the failure report of a handler: text t followed by the text of code k.
void report_failure(UINT text_id, TW_UINT16 code);

// Sets the condition code, shows the report and returns TWRC_FAILURE.
TW_UINT16 refuse(UINT text_id, TW_UINT16 code);

// Runs the load-time initialisation; false fails the module's load.
bool initialise_module(HMODULE own_module);

// The OEM resource library under the Windows folder, loaded, or null when absent.
HMODULE load_oem_library();
