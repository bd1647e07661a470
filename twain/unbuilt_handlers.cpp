// Handlers whose operations are not served yet: each refuses as an unknown triplet.
#include "twain/handlers.h"

namespace {

TW_UINT16 not_served() {
    set_condition(TWCC_BADPROTOCOL);
    return TWRC_FAILURE;
}

}  // namespace

TW_UINT16 image_mem_xfer_handler(const CallRecord&) { return not_served(); }
TW_UINT16 image_file_xfer_handler(const CallRecord&) { return not_served(); }
