// DAT_STATUS and DAT_XFERGROUP.
#include "twain/handlers.h"

// Reading does not clear the stored code. A message other than MSG_GET replaces it with
// TWCC_BADPROTOCOL through refuse.
TW_UINT16 status_handler(const CallRecord& call) {
    if (call.msg != MSG_GET) return refuse(168, TWCC_BADPROTOCOL);
    auto* status = static_cast<TW_STATUS*>(call.data);
    status->ConditionCode = source.condition_code.ConditionCode;
    status->Reserved = 0;
    return TWRC_SUCCESS;
}

// The state is checked before the message. MSG_SET succeeds without reading the data, so the group
// answered stays DG_IMAGE.
TW_UINT16 xfer_group_handler(const CallRecord& call) {
    if (source.ds_state < 4 || source.ds_state > 6) return refuse(174, TWCC_SEQERROR);
    switch (call.msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    case MSG_RESET:
        *static_cast<TW_UINT32*>(call.data) = DG_IMAGE;
        return TWRC_SUCCESS;
    case MSG_SET:
        return TWRC_SUCCESS;
    default:
        return refuse(174, TWCC_BADPROTOCOL);
    }
}
