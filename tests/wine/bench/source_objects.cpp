/*
 * Runs the source's own code inside the test process, with DS_Entry called directly and no Source
 * Manager between. The source keeps its state in globals that outlive a test, so SetUp and use()
 * prepare them and TearDown puts them back. Closing comes before the resets, because DS_Entry
 * still needs the state of the open source.
 */
#include "tests/wine/bench/source_objects.h"

#include <windows.h>

#include <fstream>

#include "acquire/scan_job.h"
#include "device/scanner.h"
#include "sim/record.h"
#include "sim/transport.h"
#include "tests/wine/bench/bench.h"
#include "twain/entry.h"
#include "twain/identity.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "twain/transfer_setup.h"

void SourceObjects::SetUp() {
    ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
    source_in_use = 0;
    use("1");
}

void SourceObjects::TearDown() {
    // Windows a test only pretended to have are not the source's to destroy.
    source.auto_form = source.manual_form = source.preview_window = nullptr;
    // State 3 is TWAIN's state for a source that is not open, so MSG_CLOSEDS is sent only when
    // there is something to close.
    if (source.ds_state != 3) close();
    scanner_close();
    sim_reset();
    source = SourceState{};
    scan_settings = ScanSettings{};
    scan_job = ScanJob{};
    no_image = 0;
    file_transfer_setup = FileTransferSetup{};
    source_in_use = 0;
    SetEnvironmentVariableA("QLX7K1_SIM", nullptr);
}

void SourceObjects::use(const std::string& sim_settings) {
    if (source.ds_state != 3) close();
    // The scanner is closed and the simulation reset before the variable changes, so nothing from
    // the previous settings carries over.
    scanner_close();
    sim_reset();
    source_in_use = 0;
    std::string value = sim_settings + ";record=" + path("record.txt") + ";control=" + path("control.txt");
    SetEnvironmentVariableA("QLX7K1_SIM", value.c_str());
}

TW_UINT16 SourceObjects::open() { return call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &assigned); }

TW_UINT16 SourceObjects::close() { return call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &assigned); }

TW_UINT16 SourceObjects::call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return DS_Entry(&host, dg, dat, msg, data);
}

std::string SourceObjects::path(const char* name) const { return test_temp_folder() + "\\" + name; }

void SourceObjects::control(const std::string& sim_settings) const {
    std::ofstream(path("control.txt"), std::ios::binary) << sim_settings;
}

void SourceObjects::forget_record() const { DeleteFileA(path("record.txt").c_str()); }

size_t SourceObjects::blocks_sent() const { return sim_recorded_blocks(path("record.txt")).size(); }
