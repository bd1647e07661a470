// White box: the source's objects linked into the test, initialised as at load and
// opened through DS_Entry like a host would, with the simulated scanner configured in
// the test's own folder (its record and control file). Every record is reset after the
// test, so tests never see each other's state.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/wine/bench/twain_client.h"

class SourceObjects : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Configures the simulated scanner (QLX7K1_SIM pairs, "1" for a ready one) as a fresh
    // process would find it; closes the source first if it is open.
    void use(const std::string& sim_settings);
    TW_UINT16 open();   // MSG_OPENDS from `host`
    TW_UINT16 close();  // MSG_CLOSEDS
    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data);

    std::string path(const char* name) const;  // in the test's folder
    void control(const std::string& sim_settings) const;
    void forget_record() const;
    size_t blocks_sent() const;  // command blocks the scanner received since the record was forgotten

    TW_IDENTITY host = test_application(5);
    TW_IDENTITY assigned = test_application(9, "Generic R7KZ-1/2 Scanner");
};
