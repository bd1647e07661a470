// DAT_IDENTITY: the source's identity. Opening and closing come with the settings
// and the scanner search.
#include "twain/handlers.h"

// Set by the first open and never cleared while the module stays loaded: one open
// source at a time across every process that has the module loaded.
__attribute__((section(".shared"), shared)) volatile LONG source_in_use = 0;

TW_UINT16 identity_handler(const CallRecord& call) {
    switch (call.msg) {
    case MSG_GET:
        *static_cast<TW_IDENTITY*>(call.data) = source.ds_identity;
        return TWRC_SUCCESS;
    case MSG_OPENDS:
    case MSG_CLOSEDS:
        set_condition(TWCC_BADPROTOCOL);
        return TWRC_FAILURE;
    default:
        return refuse(160, TWCC_BADPROTOCOL);
    }
}
