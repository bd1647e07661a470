// DAT_SETUPMEMXFER and DAT_SETUPFILEXFER.
#include "twain/transfer_setup.h"

#include <cstring>

#include "acquire/memory_transfer.h"
#include "twain/handlers.h"
#include "twain/scan_settings.h"

FileTransferSetup file_transfer_setup;

namespace {

constexpr TW_UINT32 max_buffer_size = 65535;
constexpr TW_UINT32 preferred_buffer_size = 65000;

bool setup_allowed() { return source.ds_state >= 4 && source.ds_state <= 6; }

// A host's TW_STR255 need not be terminated: at most 255 characters are taken.
void copy_name(char* to, const char* from) {
    size_t length = strnlen(from, sizeof(TW_STR255) - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

}  // namespace

TW_UINT16 setup_mem_xfer_handler(const CallRecord& call) {
    if (!setup_allowed()) return refuse(172, TWCC_SEQERROR);
    auto* setup = static_cast<TW_SETUPMEMXFER*>(call.data);
    switch (call.msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
        // Two of the rows the host will receive (those of the turned image when the job is
        // turned), each rounded up to whole 32-bit words.
        setup->MinBufSize = (memory_row_bytes() + 3) / 4 * 8;
        setup->MaxBufSize = max_buffer_size;
        setup->Preferred = preferred_buffer_size;
        return TWRC_SUCCESS;
    case MSG_SET:
    case MSG_RESET:
        return TWRC_SUCCESS;
    default:
        return refuse(172, TWCC_BADPROTOCOL);
    }
}

TW_UINT16 setup_file_xfer_handler(const CallRecord& call) {
    if (!setup_allowed()) return refuse(173, TWCC_SEQERROR);
    auto* setup = static_cast<TW_SETUPFILEXFER*>(call.data);
    FileTransferSetup& own = file_transfer_setup;
    switch (call.msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
        // The name and format the host set; before it set any, the capability's format
        // and the fixed name.
        if (!own.host_named) {
            own.xfer_file_format = scan_settings.file_format;
            copy_name(own.xfer_file_name, default_xfer_file_name);
        }
        setup->Format = own.xfer_file_format;
        copy_name(setup->FileName, own.xfer_file_name);
        return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
        setup->Format = TWFF_BMP;
        copy_name(setup->FileName, default_xfer_file_name);
        return TWRC_SUCCESS;
    case MSG_SET:
    case MSG_RESET:
        // The format is kept even when refused, so that a following file transfer fails.
        own.xfer_file_format = setup->Format;
        if (setup->Format != TWFF_TIFF && setup->Format != TWFF_BMP) {
            set_condition(TWCC_BUMMER);
            return TWRC_FAILURE;
        }
        copy_name(own.xfer_file_name, setup->FileName);
        own.host_named = true;
        return TWRC_SUCCESS;
    default:
        return refuse(173, TWCC_BADPROTOCOL);
    }
}
