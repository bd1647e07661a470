// Every fault of the simulated scanner at every stage of a host's scan, for each transfer
// mechanism, upright and turned: white box through DS_Entry. Each cell checks the message
// the source shows, the transfer's result (an image only when it is the right one), that
// the temporary folder is empty, that no handle, thread, block or heap memory is left, and
// that the next scan, once the fault is cleared, delivers the right image in the same
// process.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "acquire/messages.h"
#include "acquire/scan_job.h"
#include "imaging/adjustments.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/expected_image.h"
#include "tests/wine/bench/host_transfer.h"
#include "tests/wine/bench/leftovers.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/source_objects.h"
#include "twain/identity.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

constexpr int mode_colour = 0;
constexpr int dpi = 150;
// 1/100 inch: a strip down the chart's left side, 60 x 900 colour pixels in lines of 64,
// so that the data come in three reads of at most 65535 bytes.
constexpr int area_left = 30, area_top = 30, area_width = 40, area_length = 600;
constexpr SIZE_T heap_slack = 0x8000;

// Where the fault is put in place.
enum class Stage {
    open,        // before MSG_OPENDS: the probe of the scanner meets it
    image_info,  // after MSG_ENABLEDS, before DAT_IMAGEINFO prepares the job
    first_call,  // after the preparation, before the transfer's first call
    middle,      // a data fault at the second of the scan's three data reads
    after,       // after the data: between two memory strips, or before MSG_ENDXFER
};

const char* name_of(Stage stage) {
    switch (stage) {
    case Stage::open: return "open";
    case Stage::image_info: return "image_info";
    case Stage::first_call: return "first_call";
    case Stage::middle: return "middle";
    case Stage::after: return "after";
    }
    return "?";
}

// A fault as simulator settings; faults that count data reads get k after the key (1 at
// the first call, 2 in the middle).
struct Fault {
    std::string name;
    std::string settings;
    bool counts_reads;
    std::vector<std::string> messages;  // the only texts the source may show for it
    bool command = false;               // a fault of one command's exchange
    // Every byte still goes as it should (a call that reports failure but moved all its
    // bytes, a command without a reply that is never answered, the end of a scan that is
    // sent only after a failure): the image is delivered, without a message.
    bool delivers = false;
    // The scanner's own failure during the data: the native and file transfers fail
    // (the native one with TWCC_OPERATIONERROR), the memory transfer cancels.
    bool scanner_fails = false;
};

const char not_ready[] = "Scanner Not Ready";
const char machine_error[] = "Machine Error";
const char read_error[] = "Read Data Error";
const char jam[] = "Document JAM on machine";
const char busy[] = "Scanner Busy";
const char file_report[] = "General failure in response to DAT_IMAGEFILEXFER.  Bad capabilities error.";

// The message of a command's failed exchange: the status exchange tells "not ready", the
// data read "read error", the end of the scan nothing, the others "machine error".
std::vector<std::string> messages_of(const std::string& command) {
    if (command == "status") return {not_ready};
    if (command == "read") return {read_error};
    if (command == "end") return {};
    return {machine_error};
}

std::vector<Fault> all_faults() {
    std::vector<Fault> faults = {
        {"jam", "status=1", false, {jam}},
        {"machine_error", "status=2", false, {machine_error}},
        {"busy", "status=3", false, {busy}},
        {"feeder_jam", "ext_jam=1", false, {jam}},
        {"unplugged", "unplug=1", false, {not_ready}},
        {"read_fail", "read_fail=", true, {read_error}},
        {"status_after_read", "read_status_value=3;read_status=", true, {busy}, false, false, true},
        {"unplug_in_read", "unplug_read=", true, {read_error, not_ready}},
    };
    for (const std::string kind : {"no_answer", "short", "write_fail", "call_fails"})
        for (const std::string command : {"status", "ext_status", "parameters", "geometry", "announce", "read", "end"}) {
            // The exchange rules count bytes, not the calls' results; a command without a
            // reply has nothing to answer; the end is not sent after a good scan.
            const bool no_reply = command == "parameters" || command == "announce" || command == "end";
            const bool delivers = kind == "call_fails" || (no_reply && kind != "write_fail") ||
                                  (kind == "write_fail" && command == "end");
            faults.push_back({kind + "_" + command, kind + "=" + command, false,
                              delivers ? std::vector<std::string>{} : messages_of(command), true, delivers});
        }
    return faults;
}

struct Cell {
    Fault fault;
    Stage stage;
    Mechanism mechanism;
    int rotation;  // 0 upright, 1 turned right
};

// The whole matrix (about 500 cells, several minutes) runs with QLX7K1_FAULT_MATRIX=full
// in the environment, in four processes: this executable's threads runtime keeps two
// handles of every thread that ended, and the leftover counts see only the first 2047
// handles of a process. From the build's mingw folder (one line):
//   for k in 0 1 2 3; do QLX7K1_FAULT_MATRIX=full GTEST_TOTAL_SHARDS=4 GTEST_SHARD_INDEX=$k xvfb-run -a env WINEPREFIX=$PWD/wineprefix <repo>/scripts/wine-run.sh bin/fault_matrix_test.exe; done
// Without it, the short form: the scanner's own faults (statuses, jam, unplugging) at each
// stage by the native transfer and at the first call by every mechanism; the data faults
// at both their stages by every mechanism, upright and turned; each command's exchange
// fault at the first call by the native transfer.
bool full_matrix() {
    char value[8] = {};
    return GetEnvironmentVariableA("QLX7K1_FAULT_MATRIX", value, sizeof value) > 0 && std::string(value) == "full";
}

std::vector<Cell> all_cells() {
    const bool full = full_matrix();
    std::vector<Cell> cells;
    for (const Fault& fault : all_faults()) {
        const bool command_fault = fault.command;
        const std::vector<Stage> stages =
            fault.counts_reads ? std::vector<Stage>{Stage::first_call, Stage::middle}
            : command_fault    ? std::vector<Stage>{Stage::image_info, Stage::first_call}
                               : std::vector<Stage>{Stage::open, Stage::image_info, Stage::first_call, Stage::after};
        for (Stage stage : stages)
            for (Mechanism mechanism : {Mechanism::native, Mechanism::memory, Mechanism::file})
                for (int rotation : {0, 1}) {
                    // The turn matters once data arrive: the data faults, and the others
                    // by every mechanism upright.
                    const bool data_flow = fault.counts_reads || (!command_fault && stage == Stage::first_call &&
                                                                  rotation == 0);
                    const bool native_upright = mechanism == Mechanism::native && rotation == 0 &&
                                                (!command_fault || stage == Stage::first_call);
                    if (full || native_upright || data_flow)
                        cells.push_back({fault, stage, mechanism, rotation});
                }
    }
    return cells;
}

std::string cell_name(const testing::TestParamInfo<Cell>& info) {
    const Cell& c = info.param;
    return c.fault.name + "_at_" + name_of(c.stage) + "_" + ::name_of(c.mechanism) +
           (c.rotation ? "_turned" : "_upright");
}

// The handle values open now.
std::vector<uintptr_t> handle_values() {
    std::vector<uintptr_t> values;
    DWORD flags = 0;
    for (uintptr_t value = 4; value < 0x2000; value += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) values.push_back(value);
    return values;
}

// Handles opened since `before` that are threads (a thread still running is counted as
// a thread by the leftovers). In this white-box
// executable the threads runtime keeps, for every thread the acquisition starts and ends,
// a handle of that thread and an event of its own (the real source, loaded as a module,
// does not: the soak counts its handles); these two a scan are not counted as left.
size_t ended_thread_handles_since(const std::vector<uintptr_t>& before) {
    using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    size_t count = 0;
    for (uintptr_t value : handle_values()) {
        if (std::find(before.begin(), before.end(), value) != before.end()) continue;
        alignas(8) unsigned char type[512] = {};
        ULONG size = 0;
        if (!query || query(reinterpret_cast<HANDLE>(value), 2, type, sizeof type, &size) != 0) continue;
        const auto* name = reinterpret_cast<const UNICODE_STRING*>(type);
        if (name->Buffer && std::wstring(name->Buffer, name->Length / 2) == L"Thread") ++count;
    }
    return count;
}

std::vector<std::string> box_texts() {
    std::vector<std::string> texts;
    for (const MessageBoxRecord& box : take_message_boxes()) texts.push_back(box.text);
    return texts;
}

class FaultMatrix : public SourceObjects, public testing::WithParamInterface<Cell> {
protected:
    // The scanner without its record (a line written for every call would make the
    // matrix slow), with the control file.
    void SetUp() override {
        SourceObjects::SetUp();
        SetEnvironmentVariableA("QLX7K1_SIM", ("control=" + path("control.txt")).c_str());
        // The first message box of each icon loads what every later one shares.
        static bool boxes_shown = false;
        if (!boxes_shown) {
            for (UINT icon : {UINT{MB_ICONERROR}, UINT{MB_ICONEXCLAMATION}, UINT{MB_ICONINFORMATION}, UINT{MB_ICONQUESTION}})
                MessageBoxA(nullptr, "warm-up", "warm-up", MB_OK | icon);
            take_message_boxes();
            boxes_shown = true;
        }
    }

    Call caller() {
        return [this](TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) { return call(dg, dat, msg, data); };
    }

    // The settings as the Manual form leaves them: colour, the small area, the rotation.
    static void scan_as(int rotation) {
        ScanSettings& s = scan_settings;
        s.scan_mode = mode_colour;
        s.scan_type = scan_type_for(mode_colour);
        s.resolution = s.x_resolution = s.y_resolution = dpi;
        s.resolution_index = resolution_index_for(dpi);
        s.paper_index = 8;
        s.paper_code = 255;
        s.area_left = area_left;
        s.area_top = area_top;
        s.area_right = area_left + area_width;
        s.area_bottom = area_top + area_length;
        s.area_width = area_width;
        s.area_length = area_length;
        s.rotation = rotation;
        s.sharpness = 0;
    }

    static ExpectedImage want(int rotation) {
        ExpectedImage image = expected_scan(mode_colour, dpi, area_left, area_top, area_width, area_length);
        return rotation ? turned(image, rotation) : image;
    }

    // Enabled without the user interface (which clears the rotation; it is put back as
    // a user's Manual form would have it).
    TW_UINT16 enable(Mechanism mechanism, int rotation) {
        scan_as(rotation);
        scan_settings.xfer_mech = xfer_mech_of(mechanism);
        TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
        const TW_UINT16 result = call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
        scan_settings.rotation = rotation;
        return result;
    }

    TW_UINT16 disable() {
        TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
        return call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    }

    TW_UINT16 end_transfer() {
        TW_PENDINGXFERS pending{};
        return call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    }

    // The memory transfer with `between` run after the first strip.
    Delivered memory_transfer(TW_UINT16* result, const std::function<void()>& between) {
        Delivered image;
        TW_SETUPMEMXFER setup{};
        EXPECT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
        // A few strips for this image, whatever the source prefers.
        std::vector<uint8_t> buffer(std::min<TW_UINT32>(setup.Preferred, 0x10000));
        for (int strip = 0; strip < 10000; ++strip) {
            TW_IMAGEMEMXFER xfer{};
            xfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
            *result = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
            if (*result != TWRC_SUCCESS && *result != TWRC_XFERDONE) return Delivered{};
            if (strip == 0) {
                image.width = xfer.Columns;
                image.row_bytes = xfer.BytesPerRow;
            }
            if (xfer.BytesWritten > buffer.size() || xfer.BytesPerRow != image.row_bytes) return Delivered{};
            const size_t had = image.rows.size();
            image.rows.resize(had + xfer.BytesWritten);
            if (xfer.BytesWritten) std::memcpy(image.rows.data() + had, buffer.data(), xfer.BytesWritten);
            image.length += xfer.Rows;
            if (*result == TWRC_XFERDONE) break;
            if (strip == 0) between();
        }
        image.bits = 24;
        return image;
    }
};

TEST_P(FaultMatrix, ShowsItsMessageDeliversNoWrongImageAndLeavesNothing) {
    const Cell& c = GetParam();
    for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
    for (int k = 0; k < 7; ++k) adjustments.hue[k] = adjustments.saturation[k] = adjustments.lightness[k] = 0;
    control("");
    ASSERT_EQ(open(), TWRC_SUCCESS);
    // A clean scan first, so that what a first scan sets up once is not counted as left.
    ASSERT_EQ(enable(c.mechanism, c.rotation), TWRC_SUCCESS);
    TW_UINT16 result = 0;
    const Call host = caller();
    expect_image(transfer(host, c.mechanism, &result), want(c.rotation));
    ASSERT_EQ(result, TWRC_XFERDONE);
    ASSERT_EQ(end_transfer(), TWRC_SUCCESS);
    ASSERT_EQ(disable(), TWRC_SUCCESS);
    Leftovers before = leftovers();
    const std::vector<uintptr_t> before_values = handle_values();

    const std::string fault =
        c.fault.settings + (c.fault.counts_reads ? (c.stage == Stage::middle ? "2" : "1") : "");
    TW_UINT16 opened = TWRC_SUCCESS;
    result = TWRC_FAILURE;
    if (c.stage == Stage::open) {
        ASSERT_EQ(close(), TWRC_SUCCESS);
        // The Source Manager unloads a closed source, which clears its open flag.
        source_in_use = 0;
        control(fault);
        opened = open();
    }
    TW_UINT16 enabled = TWRC_FAILURE;
    if (opened == TWRC_SUCCESS) enabled = enable(c.mechanism, c.rotation);
    std::vector<std::string> shown;
    Delivered got;
    TW_IMAGEINFO info{};
    TW_UINT16 condition = 0;  // the condition code the transfer left
    if (enabled == TWRC_SUCCESS) {
        if (c.stage == Stage::image_info) control(fault);
        const TW_UINT16 info_result = call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
        EXPECT_EQ(info_result, TWRC_SUCCESS);
        if (c.stage == Stage::first_call || c.stage == Stage::middle) control(fault);
        if (c.stage == Stage::after && c.mechanism == Mechanism::memory) {
            got = memory_transfer(&result, [&] { control(fault); });
        } else {
            got = transfer(host, c.mechanism, &result);
            if (c.stage == Stage::after) control(fault);
        }
        condition = source.condition_code.ConditionCode;
        // With the scanner still faulty, MSG_ENDXFER may fail with the scanner's message.
        end_transfer();
        EXPECT_EQ(disable(), TWRC_SUCCESS);
    }
    shown = box_texts();

    // Never success with a wrong image.
    if (result == TWRC_XFERDONE) {
        ExpectedImage image = want(c.rotation);
        EXPECT_FALSE(got.rows.empty()) << "success without an image";
        expect_image(got, image);
    } else {
        EXPECT_TRUE(result == TWRC_FAILURE || result == TWRC_CANCEL) << "result " << result;
        EXPECT_TRUE(got.rows.empty());
    }
    // The source tells why: only the fault's own messages (and the file transfer's
    // report of its failure), and at least one when no image came.
    std::vector<std::string> allowed = c.fault.messages;
    if (c.mechanism == Mechanism::file) allowed.push_back(file_report);
    for (const std::string& text : shown)
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), text), allowed.end()) << "message \"" << text << "\"";
    // Without a scanner at all the open fails without a message of its own: the host
    // learns it from MSG_OPENDS.
    const bool silent_open = c.stage == Stage::open && c.fault.name == "unplugged";
    if (result != TWRC_XFERDONE && !silent_open) {
        EXPECT_FALSE(shown.empty()) << "a failure without a message";
    }
    // The data all arrived before the fault, or the fault spoils none of them: the image
    // is delivered.
    if (c.stage == Stage::after || c.fault.delivers) {
        EXPECT_EQ(result, TWRC_XFERDONE);
    }
    if (c.fault.scanner_fails) {
        std::vector<std::string> told = c.fault.messages;
        if (c.mechanism == Mechanism::file) told.push_back(file_report);
        EXPECT_EQ(shown, told);
        EXPECT_EQ(result, c.mechanism == Mechanism::memory ? TWRC_CANCEL : TWRC_FAILURE);
        if (c.mechanism == Mechanism::native) {
            EXPECT_EQ(condition, TWCC_OPERATIONERROR);
        }
    }
    // What the cell saw, for the record of a run.
    std::string seen;
    for (const std::string& text : shown) seen += " [" + text + "]";
    const DWORD process_handles = open_handles();
    std::printf("CELL %s open=%u enable=%u info=%dx%d result=%u condition=%u handles=%lu boxes:%s\n",
                cell_name({c, 0}).c_str(), opened, enabled, info.ImageWidth, info.ImageLength, result, condition,
                static_cast<unsigned long>(process_handles), seen.c_str());
    EXPECT_EQ(working_files(), std::vector<std::string>{});

    // The fault cleared, the next scan of the same source delivers.
    control("");
    if (source.ds_state < 4) {
        // A failed open leaves the flag to the Source Manager's unload.
        source_in_use = 0;
        ASSERT_EQ(open(), TWRC_SUCCESS);
    }
    ASSERT_EQ(enable(c.mechanism, c.rotation), TWRC_SUCCESS);
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    const Delivered again = transfer(host, c.mechanism, &result);
    EXPECT_EQ(result, TWRC_XFERDONE) << "the next scan";
    expect_image(again, want(c.rotation));
    EXPECT_EQ(end_transfer(), TWRC_SUCCESS);
    EXPECT_EQ(disable(), TWRC_SUCCESS);
    EXPECT_EQ(box_texts(), std::vector<std::string>{}) << "the next scan";
    EXPECT_EQ(working_files(), std::vector<std::string>{});
    before.handles += 2 * static_cast<DWORD>(ended_thread_handles_since(before_values));
    expect_nothing_left(before, heap_slack);
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, testing::ValuesIn(all_cells()), cell_name);

}  // namespace

namespace {

class NoFault : public FaultMatrix {};

// Without a fault, scan after scan of each mechanism leaves nothing.
TEST_F(NoFault, ScansLeaveNothing) {
    control("");
    ASSERT_EQ(open(), TWRC_SUCCESS);
    const Call host = caller();
    for (Mechanism mechanism : {Mechanism::native, Mechanism::memory, Mechanism::file}) {
        Leftovers before{};
        std::vector<uintptr_t> before_values;
        for (int scan = 0; scan < 4; ++scan) {
            ASSERT_EQ(enable(mechanism, 0), TWRC_SUCCESS);
            TW_UINT16 result = 0;
            expect_image(transfer(host, mechanism, &result), want(0));
            EXPECT_EQ(end_transfer(), TWRC_SUCCESS);
            EXPECT_EQ(disable(), TWRC_SUCCESS);
            const Leftovers now = leftovers();
            if (scan == 1) {
                before = now;
                before_values = handle_values();
            }
        }
        before.handles += 2 * static_cast<DWORD>(ended_thread_handles_since(before_values));
        expect_nothing_left(before, heap_slack);
    }
}

}  // namespace

namespace {

// A memory transfer after a DAT_IMAGEINFO that found no image looks again at its first
// call: while the fault lasts it ends at once with the scanner's message; a host that
// retries once the scanner is ready gets the image without asking DAT_IMAGEINFO again.
TEST_F(NoFault, AMemoryTransferAfterAFailedImageInfoLooksAgainAtItsFirstCall) {
    control("");
    ASSERT_EQ(open(), TWRC_SUCCESS);
    const Call host = caller();
    ASSERT_EQ(enable(Mechanism::memory, 0), TWRC_SUCCESS);
    control("status=3");
    TW_IMAGEINFO info{};
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(box_texts(), std::vector<std::string>{busy});
    TW_UINT16 result = 0;
    EXPECT_TRUE(transfer(host, Mechanism::memory, &result).rows.empty());
    EXPECT_EQ(result, TWRC_CANCEL);
    EXPECT_EQ(box_texts(), std::vector<std::string>{busy}) << "still busy";
    EXPECT_EQ(end_transfer(), TWRC_SUCCESS);
    control("");
    expect_image(transfer(host, Mechanism::memory, &result), want(0));
    EXPECT_EQ(result, TWRC_XFERDONE);
    EXPECT_EQ(end_transfer(), TWRC_SUCCESS);
    EXPECT_EQ(disable(), TWRC_SUCCESS);
    EXPECT_EQ(box_texts(), std::vector<std::string>{});
    EXPECT_EQ(working_files(), std::vector<std::string>{});
}

// A status that is not ready after a data read stops the scan (the scanner clears it
// when the scan is ended): the source tells it by the status's own message, a value
// outside the status table as a read error, and the transfer fails instead of looking
// cancelled; the memory transfer ends its image with a cancel.
TEST_F(NoFault, AStatusAfterTheDataIsToldAndFailsTheTransfer) {
    struct Case {
        int value;
        const char* message;
    };
    const Case cases[] = {{1, jam}, {2, machine_error}, {3, busy}, {7, read_error}};
    control("");
    ASSERT_EQ(open(), TWRC_SUCCESS);
    const Call host = caller();
    for (Mechanism mechanism : {Mechanism::native, Mechanism::file, Mechanism::memory})
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(::name_of(mechanism)) + " status " + std::to_string(k.value));
            ASSERT_EQ(enable(mechanism, 0), TWRC_SUCCESS);
            // The second of the scan's three data reads.
            control("read_status=2;read_status_value=" + std::to_string(k.value));
            TW_UINT16 result = 0;
            EXPECT_TRUE(transfer(host, mechanism, &result).rows.empty());
            const TW_UINT16 condition = source.condition_code.ConditionCode;
            control("");
            std::vector<std::string> want_boxes{k.message};
            switch (mechanism) {
            case Mechanism::native:
                EXPECT_EQ(result, TWRC_FAILURE);
                EXPECT_EQ(condition, TWCC_OPERATIONERROR);
                break;
            case Mechanism::file:
                EXPECT_EQ(result, TWRC_FAILURE);
                EXPECT_EQ(condition, TWCC_BADCAP);
                want_boxes.push_back(file_report);
                break;
            case Mechanism::memory:
                EXPECT_EQ(result, TWRC_CANCEL);
                break;
            }
            EXPECT_EQ(box_texts(), want_boxes);
            EXPECT_EQ(end_transfer(), TWRC_SUCCESS);
            EXPECT_EQ(disable(), TWRC_SUCCESS);
            EXPECT_EQ(working_files(), std::vector<std::string>{});
        }
    // The status cleared, the next scan delivers without a message.
    ASSERT_EQ(enable(Mechanism::native, 0), TWRC_SUCCESS);
    TW_UINT16 result = 0;
    expect_image(transfer(host, Mechanism::native, &result), want(0));
    EXPECT_EQ(result, TWRC_XFERDONE);
    EXPECT_EQ(end_transfer(), TWRC_SUCCESS);
    EXPECT_EQ(disable(), TWRC_SUCCESS);
    EXPECT_EQ(box_texts(), std::vector<std::string>{});
}

}  // namespace
