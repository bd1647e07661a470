/*
 * Defines the state the handlers share and their common way to fail. refuse stores the condition
 * code before report_failure shows the text, so the code is there for DAT_STATUS even when no
 * report can be shown.
 */
#include "twain/state.h"

#include "twain/scan_settings.h"

SourceState source;
ModuleValues module_values;

namespace {

constexpr int report_buffer_chars = 180;

// The text that follows a handler's text for each condition code.
UINT suffix_text_id(TW_UINT16 code) {
    switch (code) {
    case 1: case 2: case 4: case 5: case 6: case 7: case 9: case 10: case 11:
        // TWCC_BADVALUE, 10, gives text 153.
        return 143 + code;
    default:
        return 159;  // "Unknown Error value in condition code."
    }
}

}  // namespace

HWND current_main_form() { return scan_settings.manual_mode == 1 ? source.manual_form : source.auto_form; }

void report_failure(UINT text_id, TW_UINT16 code) {
    if (!source.resource_module) return;
    char text[report_buffer_chars];
    int length = LoadStringA(source.resource_module, text_id, text, report_buffer_chars);
    if (length <= 0) return;
    if (code != 0) {
        // Written over the first text's terminator, within what is left of the buffer; without a
        // suffix nothing is shown.
        int added = LoadStringA(source.resource_module, suffix_text_id(code), text + length,
                                report_buffer_chars - length);
        if (added <= 0) return;
    }
    MessageBoxA(source.host_window, text, module_values.app_name, MB_OK);
}

TW_UINT16 refuse(UINT text_id, TW_UINT16 code) {
    set_condition(code);
    report_failure(text_id, code);
    return TWRC_FAILURE;
}
