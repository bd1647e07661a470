/*
 * Opens a data source by product name, passes operations to it and closes it, all through the
 * manager's entry point. The identity filled at opening is what later calls use to address the
 * source, so a DataSource must be opened before call_source is used on it.
 */
#include "host/twscan/source_session.h"

#include <cstring>

const char default_source_name[] = "Generic R7KZ-1/2 Scanner";

bool open_data_source(SourceManager& dsm, const std::string& product_name, DataSource& source, std::string& error) {
    source = DataSource{};
    // Equality is refused too, since strcpy also needs room for the terminating zero.
    if (product_name.size() >= sizeof source.identity.ProductName) {
        error = "the source name \"" + product_name + "\" is too long";
        return false;
    }
    std::strcpy(source.identity.ProductName, product_name.c_str());
    TW_UINT16 result = dsm.entry(&dsm.app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source.identity);
    if (result != TWRC_SUCCESS) {
        // No source is open yet, so the manager itself is asked for the condition.
        const TW_UINT16 code = condition_code(dsm, nullptr);
        error = "opening \"" + product_name + "\" (MSG_OPENDS) failed: " + return_code_text(result) +
                ", condition code " + std::to_string(code) + " (" + condition_text(code) + ")";
        return false;
    }
    source.open = true;
    return true;
}

TW_UINT16 close_data_source(SourceManager& dsm, DataSource& source) {
    TW_UINT16 result = TWRC_SUCCESS;
    if (source.open) result = dsm.entry(&dsm.app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source.identity);
    // Cleared even if MSG_CLOSEDS failed, so a second close sends nothing.
    source.open = false;
    return result;
}

TW_UINT16 call_source(SourceManager& dsm, DataSource& source, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                      TW_MEMREF data) {
    return dsm.entry(&dsm.app, &source.identity, dg, dat, msg, data);
}
