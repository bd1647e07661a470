// The About box and Calib.
#include "ui/about.h"

#include <cstring>

#include "resources/resource_ids.h"
#include "twain/state.h"
#include "ui/placement.h"

namespace {

// The one product whose notice lines come from the resource module.
const char notice_product[] = "Corvel Q4100 series";

void set_text_from(HWND dialog, int control, HMODULE module, UINT text_id) {
    char text[256];
    // A string that fails to load leaves the control empty instead of showing an uninitialised
    // buffer. A text longer than 255 characters is cut to leave room for the terminator.
    if (LoadStringA(module, text_id, text, sizeof text) <= 0) text[0] = '\0';
    SetDlgItemTextA(dialog, control, text);
}

// The resource module is chosen only when it is loaded and string 2 of the module itself equals
// notice_product exactly, case included. A missing string, a different product or a null resource
// module falls back to the module itself.
HMODULE notice_module() {
    HMODULE own = module_values.own_module;
    char product[64];
    if (LoadStringA(own, 2, product, sizeof product) <= 0) return own;
    if (std::strcmp(product, notice_product) != 0 || !source.resource_module) return own;
    return source.resource_module;
}

}  // namespace

extern "C" INT_PTR WINAPI AboutDlg(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        SetDlgItemTextA(dialog, ABOUT_DRIVER_TITLE, module_values.driver_title);
        set_text_from(dialog, ABOUT_VERSION, module_values.own_module, 400);
        HMODULE notices = notice_module();
        set_text_from(dialog, ABOUT_NOTICE_1, notices, 405);
        set_text_from(dialog, ABOUT_NOTICE_2, notices, 406);
        place_window(dialog, place_centre);
        return 1;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) EndDialog(dialog, 0);
        return 0;
    default:
        return 0;
    }
}

// Acts only on WM_INITDIALOG and leaves the rest to the default handling; it never ends the dialog
// itself.
extern "C" INT_PTR WINAPI Calib(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return 0;
    place_window(dialog, place_centre);
    BringWindowToTop(dialog);
    UpdateWindow(dialog);
    return 1;
}
