// A host's session with the real QLX7K1.ds through the stand-in Source Manager, with the
// simulated scanner configured in the running test's folder: its record of every call
// and a control file for changes between two TWAIN calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/wine/bench/twain_client.h"

class ScannerSession {
public:
    // Configures the simulated scanner (QLX7K1_SIM pairs; "1" for a ready scanner) and
    // opens the Source Manager.
    explicit ScannerSession(const std::string& sim_settings = "1");
    ~ScannerSession();  // closes what is open and unsets QLX7K1_SIM

    TW_UINT16 open();  // MSG_OPENDS of "Generic R7KZ-1/2 Scanner"
    TW_UINT16 close();
    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 condition();  // DAT_STATUS of the source

    void control(const std::string& sim_settings);  // takes effect at the next command
    std::string record_path() const;
    std::vector<std::string> record() const;
    std::vector<std::vector<uint8_t>> blocks() const;  // command blocks the scanner received
    void forget_record() const;

    ManagerSession manager;
};
