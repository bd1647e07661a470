// The handlers of the two dispatch tables.
#pragma once

#include "twain/state.h"

// Handlers share one signature so that DS_Entry can keep them in tables and pick one by data group
// and type; the message is left for the handler to check. Only image_file_xfer_handler can be
// reached with null call.data.
TW_UINT16 identity_handler(const CallRecord& call);
TW_UINT16 user_interface_handler(const CallRecord& call);
TW_UINT16 capability_handler(const CallRecord& call);
TW_UINT16 status_handler(const CallRecord& call);
TW_UINT16 pending_xfers_handler(const CallRecord& call);
TW_UINT16 setup_mem_xfer_handler(const CallRecord& call);
TW_UINT16 setup_file_xfer_handler(const CallRecord& call);
TW_UINT16 xfer_group_handler(const CallRecord& call);
TW_UINT16 image_info_handler(const CallRecord& call);
TW_UINT16 image_layout_handler(const CallRecord& call);
TW_UINT16 image_mem_xfer_handler(const CallRecord& call);
TW_UINT16 image_native_xfer_handler(const CallRecord& call);
TW_UINT16 image_file_xfer_handler(const CallRecord& call);
