// The data sources the stand-in Source Manager knows: every .ds file in the sources
// folder and in its subfolders, with the identity each one reports.
#pragma once

#include <string>
#include <vector>

#include "twain/twain_types.h"

struct KnownSource {
    std::string path;
    TW_IDENTITY identity;
};

// The sources folder: the TWAIN_DSM_SOURCES environment variable when set, else the
// Windows folder's twain_32.
std::string sources_folder();

// Loads each .ds in turn, asks its identity (MSG_GET) and unloads it again.
std::vector<KnownSource> find_sources(TW_IDENTITY* app);
