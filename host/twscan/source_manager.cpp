/*
 * Loads the TWAIN manager library, opens it for an application identity under a hidden parent
 * window, and closes it again. The functions share one SourceManager record: the entry point comes
 * first, and the window and identity must be ready before MSG_OPENDSM, which receives both. The
 * open flag is set when that message succeeds and decides whether closing has a MSG_CLOSEDSM to
 * send. After a failed call, condition_code fetches the reason and the text functions put codes
 * into words for error messages.
 */
#include "host/twscan/source_manager.h"
#include "twain/proc_address.h"

#include <cstring>

bool open_source_manager(SourceManager& dsm, std::string& error) {
    dsm.library = LoadLibraryA("TWAIN_32.DLL");
    if (!dsm.library) {
        error = "TWAIN_32.DLL could not be loaded";
        return false;
    }
    dsm.entry = proc_address<DSMENTRYPROC>(dsm.library, "DSM_Entry");
    if (!dsm.entry) {
        error = "TWAIN_32.DLL has no DSM_Entry";
        return false;
    }
    // The window has no size and no WS_VISIBLE, so nothing appears on screen; it exists because
    // MSG_OPENDSM takes the address of a parent window handle.
    dsm.window = CreateWindowA("STATIC", "twscan", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    TW_IDENTITY& app = dsm.app;
    // Clears the fields not set below. The manager identifies the application by this record, so
    // later calls must pass the same one.
    std::memset(&app, 0, sizeof app);
    app.Version.MajorNum = 1;
    app.Version.Language = TWLG_ENGLISH;
    app.Version.Country = TWCY_USA;
    std::strcpy(app.Version.Info, "twscan 1.0");
    app.ProtocolMajor = 1;
    app.ProtocolMinor = 9;
    app.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(app.Manufacturer, "QLX7K1 project");
    std::strcpy(app.ProductFamily, "Command line");
    std::strcpy(app.ProductName, "twscan");
    TW_UINT16 result = dsm.entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &dsm.window);
    if (result != TWRC_SUCCESS) {
        error = std::string("MSG_OPENDSM failed: ") + condition_text(condition_code(dsm, nullptr));
        return false;
    }
    dsm.open = true;
    return true;
}

// Also works after a failed open: the window is destroyed even when no close message is due. It
// goes last because MSG_CLOSEDSM still passes its handle.
void close_source_manager(SourceManager& dsm) {
    if (dsm.open) dsm.entry(&dsm.app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &dsm.window);
    dsm.open = false;
    if (dsm.window) DestroyWindow(dsm.window);
    dsm.window = nullptr;
}

// Call it straight after the failure, before another operation replaces the status. If the query
// itself fails, the answer is TWCC_BUMMER, so callers still get a failure code.
TW_UINT16 condition_code(SourceManager& dsm, TW_IDENTITY* source) {
    TW_STATUS status{};
    if (dsm.entry(&dsm.app, source, DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS) return TWCC_BUMMER;
    return status.ConditionCode;
}

const char* condition_text(TW_UINT16 code) {
    switch (code) {
    case TWCC_SUCCESS: return "success";
    case TWCC_BUMMER: return "general failure (TWCC_BUMMER)";
    case TWCC_LOWMEMORY: return "not enough memory (TWCC_LOWMEMORY)";
    case TWCC_NODS: return "no such data source (TWCC_NODS)";
    case TWCC_MAXCONNECTIONS: return "source in use (TWCC_MAXCONNECTIONS)";
    case TWCC_OPERATIONERROR: return "operation error (TWCC_OPERATIONERROR)";
    case TWCC_BADCAP: return "unsupported capability (TWCC_BADCAP)";
    case 7: return "disk access or write error (code 7)";
    case TWCC_BADPROTOCOL: return "unsupported operation (TWCC_BADPROTOCOL)";
    case TWCC_BADVALUE: return "bad value (TWCC_BADVALUE)";
    case TWCC_SEQERROR: return "out of sequence (TWCC_SEQERROR)";
    case TWCC_BADDEST: return "unknown destination (TWCC_BADDEST)";
    default: return "unknown condition code";
    }
}

const char* return_code_text(TW_UINT16 code) {
    switch (code) {
    case TWRC_SUCCESS: return "TWRC_SUCCESS";
    case TWRC_FAILURE: return "TWRC_FAILURE";
    case TWRC_CHECKSTATUS: return "TWRC_CHECKSTATUS";
    case TWRC_CANCEL: return "TWRC_CANCEL";
    case TWRC_DSEVENT: return "TWRC_DSEVENT";
    case TWRC_NOTDSEVENT: return "TWRC_NOTDSEVENT";
    case TWRC_XFERDONE: return "TWRC_XFERDONE";
    case TWRC_ENDOFLIST: return "TWRC_ENDOFLIST";
    default: return "unknown return code";
    }
}
