// twscan's data source: opened through the Source Manager by its product name and closed
// again; every triplet for the source goes through the manager.
#pragma once

#include <string>

#include "host/twscan/source_manager.h"

// The product name twscan opens when no --source is given.
extern const char default_source_name[];

struct DataSource {
    TW_IDENTITY identity{};
    bool open = false;
};

// MSG_OPENDS of the source whose ProductName is `product_name`.
bool open_data_source(SourceManager& dsm, const std::string& product_name, DataSource& source, std::string& error);
// MSG_CLOSEDS of an open source: its result (TWRC_SUCCESS when none was open).
TW_UINT16 close_data_source(SourceManager& dsm, DataSource& source);

TW_UINT16 call_source(SourceManager& dsm, DataSource& source, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                      TW_MEMREF data);
