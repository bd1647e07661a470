// Load-time initialisation: the OEM resource library probe, the identity defaults,
// the start-up strings, the cursors and the screen size.
#include <cstring>

#include "twain/state.h"

namespace {

// The text starts with a backslash, so it can be put straight after the Windows folder, which
// comes back without a trailing one.
constexpr UINT oem_library_path_id = 394;  // "\TWAIN_32\QUILVA\QUILVA.DLL"
// Position k fills key_names[k], so this order must match the SettingsKey enum: the last id, 408,
// lands in slot 13, key_original_size.
constexpr UINT settings_key_ids[14] = {43, 45, 46, 55, 57, 63, 64, 65, 66, 67, 68, 69, 70, 408};

// Loads a string of the own module into a TW_STR32 (33 characters and the terminator).
void load_str32(UINT id, char* field) {
    // A missing string leaves an empty field and does not fail the load, unlike those of
    // load_startup_strings.
    if (LoadStringA(module_values.own_module, id, field, 34) <= 0) field[0] = '\0';
}

void fill_identity_defaults(bool oem_marker_found) {
    TW_IDENTITY& id = source.ds_identity;
    std::memset(&id, 0, sizeof id);
    id.Version.MajorNum = 1;
    id.Version.MinorNum = 6;
    id.Version.Language = TWLG_ENGLISH;
    id.Version.Country = TWCY_USA;
    load_str32(3, id.Version.Info);
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 9;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    load_str32(0, id.Manufacturer);
    load_str32(1, id.ProductFamily);
    load_str32(oem_marker_found ? 401 : 2, id.ProductName);
}

// Every string here is required, and the first one missing fails the load. The limits are the
// sizes of the target arrays: 34 characters fit in app_name and 19 in a key name.
bool load_startup_strings() {
    if (LoadStringA(module_values.own_module, 2, module_values.app_name, 35) <= 0) return false;
    for (int k = 0; k < 14; ++k) {
        if (LoadStringA(module_values.own_module, settings_key_ids[k], module_values.key_names[k], 20) <= 0)
            return false;
    }
    return true;
}

// Cursors are not checked, so a missing one stays null; only a missing screen context returns
// false.
bool load_cursors_and_screen() {
    module_values.wait_cursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
    module_values.arrow_cursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    for (int k = 0; k < 3; ++k)
        module_values.area_cursors[k] = LoadCursorA(module_values.own_module, MAKEINTRESOURCEA(610 + k));
    // An information context answers queries without allowing drawing, and it is released with
    // DeleteDC.
    HDC info = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    if (!info) return false;
    module_values.screen_width = GetDeviceCaps(info, HORZRES);
    module_values.screen_height = GetDeviceCaps(info, VERTRES);
    DeleteDC(info);
    return true;
}

}  // namespace

// The caller owns the returned module and must free it.
HMODULE load_oem_library() {
    char path[MAX_PATH + 64];
    UINT folder = GetWindowsDirectoryA(path, 144);
    // On success the result is the length without the terminator; with too small a buffer it is
    // the size needed, hence 144 or more. "C:\Windows" gives 10, so the library path is written at
    // path + 10 with 314 bytes left.
    if (folder == 0 || folder >= 144) return nullptr;
    if (LoadStringA(module_values.own_module, oem_library_path_id, path + folder,
                    static_cast<int>(sizeof path - folder)) <= 0)
        return nullptr;
    // Access 0 with OPEN_EXISTING tests that the file is there without reading or creating it.
    HANDLE probe = CreateFileA(path, 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return nullptr;
    CloseHandle(probe);
    return LoadLibraryA(path);
}

bool initialise_module(HMODULE own_module) {
    if (!own_module) return false;
    // Stored first, because the string loads below take their module from here.
    module_values.own_module = own_module;

    char marker[128] = {};
    if (HMODULE oem = load_oem_library()) {
        if (LoadStringA(oem, 404, marker, sizeof marker) <= 0) marker[0] = '\0';
        // The marker text has been copied, so the library is not needed any longer.
        FreeLibrary(oem);
    }
    bool oem_marker_found = marker[0] != '\0';
    if (LoadStringA(own_module, oem_marker_found ? 402 : 403, module_values.driver_title, 255) <= 0)
        module_values.driver_title[0] = '\0';

    source.app_identity.Id = 0;
    fill_identity_defaults(oem_marker_found);

    if (!load_startup_strings()) return false;
    return load_cursors_and_screen();
}
