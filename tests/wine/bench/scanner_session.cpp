/*
 * Runs one host session against the source. The constructor puts the simulation's settings in the
 * process environment, TWAIN calls are forwarded to the member manager, and two files in the
 * test's folder carry changes in and the record out. The manager member is built before the
 * constructor body, so the settings are in place by the time open() is called, not when the
 * manager opens.
 */
#include "tests/wine/bench/scanner_session.h"

#include <windows.h>

#include <fstream>

#include "sim/record.h"
#include "tests/wine/bench/bench.h"

namespace {

std::string in_test_folder(const char* name) { return test_temp_folder() + "\\" + name; }

// QLX7K1_SIM must hold before the Source Manager loads the source.
void configure(const std::string& sim_settings) {
    std::string value =
        sim_settings + ";record=" + in_test_folder("record.txt") + ";control=" + in_test_folder("control.txt");
    SetEnvironmentVariableA("QLX7K1_SIM", value.c_str());
}

}  // namespace

ScannerSession::ScannerSession(const std::string& sim_settings) { configure(sim_settings); }

// The manager closes a source still open when it goes.
ScannerSession::~ScannerSession() { SetEnvironmentVariableA("QLX7K1_SIM", nullptr); }

TW_UINT16 ScannerSession::open() { return manager.open_source("Generic R7KZ-1/2 Scanner"); }

TW_UINT16 ScannerSession::close() { return manager.close_source(); }

TW_UINT16 ScannerSession::call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return manager.to_source(dg, dat, msg, data);
}

TW_UINT16 ScannerSession::condition() { return manager.source_condition(); }

void ScannerSession::control(const std::string& sim_settings) {
    // The temporary stream truncates the file and closes it at the end of this statement, so the
    // new settings are on disk before the next TWAIN call.
    std::ofstream(in_test_folder("control.txt"), std::ios::binary) << sim_settings;
}

std::string ScannerSession::record_path() const { return in_test_folder("record.txt"); }

std::vector<std::string> ScannerSession::record() const { return sim_record_lines(record_path()); }

std::vector<std::vector<uint8_t>> ScannerSession::blocks() const { return sim_recorded_blocks(record_path()); }

void ScannerSession::forget_record() const { DeleteFileA(record_path().c_str()); }
