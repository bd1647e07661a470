// A small TWAIN Source Manager, loaded in place of the system's TWAIN_32.DLL: it lists
// the sources, opens one by loading it and closes it by unloading it, assigns ids,
// passes every other triplet through, and queues the source's notifications
// (MSG_XFERREADY, MSG_CLOSEDSREQ) until the application's next MSG_PROCESSEVENT.
#include <windows.h>

#include <cstring>
#include <deque>
#include <vector>

#include "host/dsm/source_list.h"
#include "twain/proc_address.h"

namespace {

// A source between its successful MSG_OPENDS and its MSG_CLOSEDS. The entry pointer is good only
// while the module stays loaded, and close_source gives that module back.
struct OpenSource {
    TW_IDENTITY identity;
    HMODULE module;
    DSENTRYPROC entry;
};

// Refers to the source by id rather than by pointer, because the elements of Manager::open move
// when sources are opened or closed.
struct Notification {
    TW_UINT32 source_id;
    TW_UINT16 message;
};

struct Manager {
    int state = 1;  // 1 loaded, 2 ... 3 open
    TW_IDENTITY app{};
    HWND app_window = nullptr;
    // One counter serves applications and sources. It starts at 1 because open_manager takes an id
    // of 0 to mean that none was assigned yet.
    TW_UINT32 next_id = 1;
    // Holds the code of the latest failure until the application reads it with DAT_STATUS, which
    // sets it back to TWCC_SUCCESS.
    TW_UINT16 condition = TWCC_SUCCESS;
    std::vector<KnownSource> known;
    // Index into known of the source that the next MSG_GETNEXT returns.
    size_t next_listed = 0;
    std::vector<OpenSource> open;
    std::deque<Notification> notifications;
};

Manager manager;

// Stores the reason and returns the failure code in one step, so that a caller can leave with
// return fail(...).
TW_UINT16 fail(TW_UINT16 code) {
    manager.condition = code;
    return TWRC_FAILURE;
}

// The pointer leads into manager.open and holds only until a source is added or erased; null means
// that no open source has this id.
OpenSource* find_open(TW_UINT32 id) {
    for (OpenSource& source : manager.open)
        if (source.identity.Id == id) return &source;
    return nullptr;
}

// An application that brings an id keeps it. The data, when given, points at the window handle and
// is not the handle itself; without it no window is woken for notifications.
TW_UINT16 open_manager(TW_IDENTITY* app, TW_MEMREF data) {
    if (manager.state == 3) return fail(TWCC_SEQERROR);
    if (app->Id == 0) app->Id = manager.next_id++;
    manager.app = *app;
    manager.app_window = data ? *static_cast<HWND*>(data) : nullptr;
    manager.state = 3;
    return TWRC_SUCCESS;
}

TW_UINT16 close_manager() {
    if (manager.state != 3) return fail(TWCC_SEQERROR);
    // An open source still has its module loaded, so the application has to close each one first.
    if (!manager.open.empty()) return fail(TWCC_SEQERROR);
    manager.state = 2;
    manager.known.clear();
    return TWRC_SUCCESS;
}

// MSG_GETFIRST scans the folders anew, and MSG_GETNEXT walks that result. With two sources the
// calls yield entry 0, entry 1 and then TWRC_ENDOFLIST, which is no failure and leaves the
// condition code alone.
TW_UINT16 list_source(TW_IDENTITY* app, TW_IDENTITY* out, bool first) {
    if (first) {
        manager.known = find_sources(app);
        manager.next_listed = 0;
    }
    if (manager.next_listed >= manager.known.size()) return TWRC_ENDOFLIST;
    *out = manager.known[manager.next_listed++].identity;
    return TWRC_SUCCESS;
}

// Serves MSG_USERSELECT as well: no dialog is shown, and the first source found is the answer.
TW_UINT16 default_source(TW_IDENTITY* app, TW_IDENTITY* out) {
    manager.known = find_sources(app);
    if (manager.known.empty()) return fail(TWCC_NODS);
    *out = manager.known.front().identity;
    return TWRC_SUCCESS;
}

// The source's own condition code, read before it is unloaded after a failed open.
TW_UINT16 source_condition(OpenSource& source) {
    TW_STATUS status{};
    // A source that cannot even report its status is given the general failure code.
    if (source.entry(&manager.app, DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS) return TWCC_BUMMER;
    return status.ConditionCode;
}

// Finds the source, loads it, gives it an id and passes MSG_OPENDS on. Only a source that accepts
// is added to manager.open; each failure after the load unloads the module again.
TW_UINT16 open_source(TW_IDENTITY* app, TW_IDENTITY* wanted) {
    if (manager.state != 3) return fail(TWCC_SEQERROR);
    manager.known = find_sources(app);
    const KnownSource* chosen = nullptr;
    for (const KnownSource& known : manager.known) {
        // An empty product name accepts the first source found; otherwise the names must match
        // exactly, within 34 characters.
        if (wanted->ProductName[0] == '\0' || std::strncmp(known.identity.ProductName, wanted->ProductName, 34) == 0) {
            chosen = &known;
            break;
        }
    }
    if (!chosen) return fail(TWCC_NODS);
    // find_sources has unloaded every module it asked, so the chosen one is loaded again, this
    // time to stay.
    HMODULE module = LoadLibraryA(chosen->path.c_str());
    if (!module) return fail(TWCC_NODS);
    OpenSource source{chosen->identity, module,
                      proc_address<DSENTRYPROC>(module, "DS_Entry")};
    if (!source.entry) {
        FreeLibrary(module);
        return fail(TWCC_NODS);
    }
    // Assigned before the call, so the source already sees its id while it handles MSG_OPENDS. A
    // failed open uses its number up.
    source.identity.Id = manager.next_id++;
    *wanted = source.identity;
    TW_UINT16 result = source.entry(app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, wanted);
    if (result != TWRC_SUCCESS) {
        // A refused source never enters manager.open, so the application cannot address it for its
        // status. Its code is kept here, where a DAT_STATUS without a destination finds it.
        manager.condition = source_condition(source);
        FreeLibrary(module);
        return result;
    }
    // Keeps what the source may have written into its identity while opening.
    source.identity = *wanted;
    manager.open.push_back(source);
    return TWRC_SUCCESS;
}

// The source is unloaded and forgotten whatever it answers to MSG_CLOSEDS; the answer is only
// passed back.
TW_UINT16 close_source(TW_IDENTITY* app, TW_IDENTITY* which) {
    OpenSource* source = find_open(which->Id);
    if (!source) return fail(TWCC_NODS);
    TW_UINT16 result = source->entry(app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, which);
    FreeLibrary(source->module);
    // Copied before the erase, after which the pointer no longer refers to this source.
    TW_UINT32 id = source->identity.Id;
    manager.open.erase(manager.open.begin() + (source - manager.open.data()));
    // Drops what the source had queued, as no later event can be addressed to it. Erasing returns
    // the next element, so the iterator moves on only when nothing was erased.
    for (auto it = manager.notifications.begin(); it != manager.notifications.end();)
        it = it->source_id == id ? manager.notifications.erase(it) : it + 1;
    return result;
}

// Handles triplets without a destination. The DAT_PARENT cases come before the test for null data
// because opening and closing the manager work without any.
TW_UINT16 manager_triplet(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    if (dg != DG_CONTROL) return fail(TWCC_BADPROTOCOL);
    if (dat == DAT_PARENT && msg == MSG_OPENDSM) return open_manager(origin, data);
    if (dat == DAT_PARENT && msg == MSG_CLOSEDSM) return close_manager();
    if (dat == DAT_STATUS && msg == MSG_GET && data) {
        auto* status = static_cast<TW_STATUS*>(data);
        status->ConditionCode = manager.condition;
        status->Reserved = 0;
        // Reading the condition clears it, so a second read reports success.
        manager.condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    if (dat != DAT_IDENTITY || !data) return fail(TWCC_BADPROTOCOL);
    auto* identity = static_cast<TW_IDENTITY*>(data);
    switch (msg) {
    case MSG_GETFIRST: return list_source(origin, identity, true);
    case MSG_GETNEXT: return list_source(origin, identity, false);
    case MSG_GETDEFAULT:
    case MSG_USERSELECT: return default_source(origin, identity);
    case MSG_OPENDS: return open_source(origin, identity);
    case MSG_CLOSEDS: return close_source(origin, identity);
    default: return fail(TWCC_BADPROTOCOL);
    }
}

// A source telling the application that an image is ready or that it wants closing.
TW_UINT16 queue_notification(TW_IDENTITY* source, TW_UINT16 msg) {
    if (msg != MSG_XFERREADY && msg != MSG_CLOSEDSREQ) return fail(TWCC_BADPROTOCOL);
    manager.notifications.push_back({source->Id, msg});
    // Wakes an application that waits in GetMessage.
    if (manager.app_window) PostMessageA(manager.app_window, WM_NULL, 0, 0);
    return TWRC_SUCCESS;
}

// The source sees the event first, so a notification it queues during that call can be delivered
// at once. At most one is delivered per call, oldest first, and it replaces the source's own
// result. With {3, MSG_XFERREADY} and {2, MSG_CLOSEDSREQ} queued, an event for source 2 takes the
// second and leaves the first.
TW_UINT16 pass_event(OpenSource& source, TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_MEMREF data) {
    TW_UINT16 result = source.entry(origin, dg, dat, MSG_PROCESSEVENT, data);
    auto* event = static_cast<TW_EVENT*>(data);
    for (auto it = manager.notifications.begin(); it != manager.notifications.end(); ++it) {
        if (it->source_id != source.identity.Id) continue;
        if (event) event->TWMessage = it->message;
        manager.notifications.erase(it);
        return TWRC_DSEVENT;
    }
    return result;
}

}  // namespace

extern "C" TW_UINT16 WINAPI DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                                      TW_UINT16 msg, TW_MEMREF data) {
    if (!origin) return fail(TWCC_BADVALUE);
    // Tested before the destination, because here the origin is the source and the destination is
    // the application, which find_open would not find.
    if (dg == DG_CONTROL && dat == DAT_NULL) return queue_notification(origin, msg);
    if (!dest) return manager_triplet(origin, dg, dat, msg, data);
    OpenSource* source = find_open(dest->Id);
    if (!source) return fail(TWCC_BADDEST);
    if (msg == MSG_PROCESSEVENT) return pass_event(*source, origin, dg, dat, data);
    return source->entry(origin, dg, dat, msg, data);
}
