/*
 * Gives tests two routes to the source: ManagerSession goes through the Source Manager's
 * DSM_Entry, LoadedSource calls DS_Entry of a module it loads itself. ManagerSession moves up in
 * steps (library, entry point, parent window, manager, source), and its destructor goes back down
 * in reverse. Callers check opened() or loaded() first, since the forwarding methods use the entry
 * pointer without a test.
 */
#include "tests/wine/bench/twain_client.h"
#include "twain/proc_address.h"

#include <cstring>
#include <string>

#include "tests/wine/bench/bench.h"

TW_IDENTITY test_application(TW_UINT32 id, const char* product_name) {
    TW_IDENTITY app{};
    app.Id = id;
    app.Version.MajorNum = 1;
    app.Version.Language = TWLG_ENGLISH;
    app.Version.Country = TWCY_USA;
    std::strcpy(app.Version.Info, "bench");
    app.ProtocolMajor = 1;
    app.ProtocolMinor = 9;
    app.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(app.Manufacturer, "QLX7K1 project");
    std::strcpy(app.ProductFamily, "Tests");
    // At most 33 characters are copied into the 34-byte name, so the zero from app{} still ends a
    // longer one.
    std::strncpy(app.ProductName, product_name, 33);
    return app;
}

ManagerSession::ManagerSession() : app(test_application(0)) {
    library = LoadLibraryA((bin_folder() + "\\TWAIN_32.DLL").c_str());
    if (!library) return;
    entry = proc_address<DSMENTRYPROC>(library, "DSM_Entry");
    if (!entry) return;
    window = CreateWindowA("STATIC", "bench", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleA(nullptr),
                           nullptr);
    manager_open = entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window) == TWRC_SUCCESS;
}

ManagerSession::~ManagerSession() {
    // The source must close before the manager, the manager while its parent window still exists,
    // and the library goes last because entry points into it. The flags skip steps the constructor
    // did not reach.
    if (source_open) close_source();
    if (manager_open) entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &window);
    if (window) DestroyWindow(window);
    if (library) FreeLibrary(library);
}

TW_UINT16 ManagerSession::to_manager(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return entry(&app, nullptr, DG_CONTROL, dat, msg, data);
}

TW_UINT16 ManagerSession::open_source(const char* product_name) {
    // A cleared identity leaves the product name as the only thing that selects the source.
    source = TW_IDENTITY{};
    std::strncpy(source.ProductName, product_name, 33);
    TW_UINT16 result = to_manager(DAT_IDENTITY, MSG_OPENDS, &source);
    source_open = result == TWRC_SUCCESS;
    return result;
}

TW_UINT16 ManagerSession::close_source() {
    TW_UINT16 result = to_manager(DAT_IDENTITY, MSG_CLOSEDS, &source);
    // Cleared whatever the result, so the destructor does not send a second close.
    source_open = false;
    return result;
}

TW_UINT16 ManagerSession::to_source(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return entry(&app, &source, dg, dat, msg, data);
}

TW_UINT16 ManagerSession::source_condition() {
    TW_STATUS status{};
    to_source(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
}

TW_UINT16 ManagerSession::manager_condition() {
    TW_STATUS status{};
    to_manager(DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
}

LoadedSource::LoadedSource() {
    module = LoadLibraryA(source_path().c_str());
    if (module) entry = proc_address<DSENTRYPROC>(module, "DS_Entry");
}

LoadedSource::~LoadedSource() {
    if (module) FreeLibrary(module);
}

TW_UINT16 LoadedSource::call(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return entry(origin, dg, dat, msg, data);
}

TW_UINT16 LoadedSource::condition(TW_IDENTITY* origin) {
    TW_STATUS status{};
    entry(origin, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
}
