// A hostile host, fuzzed: seeded random sequences of triplets straight into DS_Entry
// (white box) — every data group, argument type and message the source serves and some
// it does not, in and out of order, with well-formed, malformed and null data. After
// every call the return code is a TWAIN code, DAT_STATUS answers and the state moves only
// along the state table; after every sequence the source closes cleanly, opens again,
// leaves no working file and the heap is whole. A failing sequence is cut down to the
// triplets that still fail and printed with the line that replays it.
//
// The short form runs a fixed seed range. The long form (scripts/host-fuzz.sh) sets
// QLX7K1_HOST_FUZZ_SEEDS=<first>:<count> for each process; QLX7K1_HOST_FUZZ_REPLAY=
// <seed>:<i>,<j>,... replays the listed triplets of one sequence.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "acquire/messages.h"
#include "acquire/prescan.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/host_fuzz_steps.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/source_objects.h"
#include "twain/capabilities.h"
#include "twain/entry.h"
#include "twain/identity.h"
#include "twain/state.h"

namespace {

// The steps of the running sequence, for the crash report.
const std::vector<FuzzStep>* running_steps = nullptr;
uint64_t running_seed = 0;
size_t running_done = 0;

LONG WINAPI report_crash(EXCEPTION_POINTERS* exception) {
    std::fprintf(stderr, "host fuzz: exception 0x%08lx at %p in sequence %llu, triplet %u\n",
                 exception->ExceptionRecord->ExceptionCode, exception->ExceptionRecord->ExceptionAddress,
                 static_cast<unsigned long long>(running_seed), static_cast<unsigned>(running_done));
    if (running_steps) {
        std::string kept;
        for (size_t i = 0; i <= running_done && i < running_steps->size(); ++i) {
            std::fprintf(stderr, "  %u: %s\n", static_cast<unsigned>(i), (*running_steps)[i].text.c_str());
            kept += (kept.empty() ? "" : ",") + std::to_string((*running_steps)[i].index);
        }
        std::fprintf(stderr, "replay: QLX7K1_HOST_FUZZ_REPLAY=%llu:%s\n",
                     static_cast<unsigned long long>(running_seed), kept.c_str());
    }
    std::fflush(stderr);
    return EXCEPTION_CONTINUE_SEARCH;
}

bool serves(TW_UINT32 dg, TW_UINT16 dat) {
    if (dg == DG_CONTROL)
        return dat == DAT_IDENTITY || dat == DAT_USERINTERFACE || dat == DAT_CAPABILITY || dat == DAT_STATUS ||
               dat == DAT_PENDINGXFERS || dat == DAT_SETUPMEMXFER || dat == DAT_SETUPFILEXFER || dat == DAT_XFERGROUP;
    if (dg == DG_IMAGE)
        return dat == DAT_IMAGEINFO || dat == DAT_IMAGELAYOUT || dat == DAT_IMAGEMEMXFER ||
               dat == DAT_IMAGENATIVEXFER || dat == DAT_IMAGEFILEXFER;
    return false;
}

// Why the state may have moved from `before` to `after` by this call; empty when it may.
// `connected` is the Id of the application connected before the call (0 for none).
std::string state_fault(const FuzzCall& c, TW_UINT16 rc, int before, int after, TW_UINT32 connected,
                        TW_UINT32 origin) {
    if (after < 3 || after > 7) return "state " + std::to_string(after) + " is no TWAIN state of a source";
    if (after == 7) return "nothing sets state 7";
    if (connected != 0 && connected != origin) {
        if (rc != TWRC_NOTDSEVENT) return "another application's triplet was not refused with TWRC_NOTDSEVENT";
        if (before != after) return "another application's triplet moved the state";
        return "";
    }
    const bool identity = c.dg == DG_CONTROL && c.dat == DAT_IDENTITY;
    const bool ui = c.dg == DG_CONTROL && c.dat == DAT_USERINTERFACE;
    if (c.msg == MSG_PROCESSEVENT) {
        // The user's Scan (a key taken by a form) tells the host a transfer is ready.
        if (before == after || (before == 5 && after == 6)) return "";
        return "MSG_PROCESSEVENT moved the state";
    }
    if (identity && c.msg == MSG_OPENDS && rc == TWRC_SUCCESS && !(before == 3 && after == 4))
        return "MSG_OPENDS succeeded but did not move 3 to 4";
    if (identity && c.msg == MSG_CLOSEDS && rc == TWRC_SUCCESS && after != 3) return "MSG_CLOSEDS succeeded, not in 3";
    if (ui && c.msg == MSG_DISABLEDS && rc == TWRC_SUCCESS && after != 4) return "MSG_DISABLEDS succeeded, not in 4";
    if (ui && c.msg == MSG_ENABLEDS && rc == TWRC_SUCCESS && !(before == 4 && (after == 5 || after == 6)))
        return "MSG_ENABLEDS succeeded, not from 4 to 5 or 6";
    if (before == after) return "";
    if (rc != TWRC_SUCCESS) return "a refused triplet moved the state";
    // The end of the last image the host wants, or of every image to come, ends the
    // transfers.
    if (c.dg == DG_CONTROL && c.dat == DAT_PENDINGXFERS && (c.msg == MSG_ENDXFER || c.msg == MSG_RESET) &&
        before == 6 && after == 5)
        return "";
    if (identity && (c.msg == MSG_OPENDS || c.msg == MSG_CLOSEDS)) return "";
    if (ui && (c.msg == MSG_ENABLEDS || c.msg == MSG_DISABLEDS)) return "";
    return "the state moved by a triplet that does not move it";
}

// The visible top-level windows of this thread other than the host's own.
struct FoundWindows {
    HWND own;
    std::vector<HWND> list;
};

BOOL CALLBACK visit_thread_window(HWND window, LPARAM parameter) {
    auto* found = reinterpret_cast<FoundWindows*>(parameter);
    if (window != found->own && IsWindowVisible(window)) found->list.push_back(window);
    return TRUE;
}

std::vector<HWND> visible_windows(HWND own) {
    FoundWindows found{own, {}};
    EnumThreadWindows(GetCurrentThreadId(), visit_thread_window, reinterpret_cast<LPARAM>(&found));
    return found.list;
}

std::string describe_window(HWND window) {
    char name[64] = {}, title[128] = {};
    GetClassNameA(window, name, sizeof name);
    GetWindowTextA(window, title, sizeof title);
    return std::string("class \"") + name + "\", title \"" + title + "\"";
}

// Files left in the test's folder, other than the simulated scanner's record and control,
// the source's settings file and what a prescan keeps on purpose (a key sent to the
// preview may press Prescan): its work file and the preview image, which lives until the
// next prescan or Clear.
std::vector<std::string> left_in_temp() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((test_temp_folder() + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == ".." || name == "record.txt" || name == "control.txt") continue;
        if (name == "QUILVA.TMP" || name == prescan_work_file_name) continue;
        if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".ini") == 0) continue;
        names.push_back(name);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return names;
}

class HostFuzz : public SourceObjects {
protected:
    void SetUp() override {
        SourceObjects::SetUp();
        SetUnhandledExceptionFilter(report_crash);
        start_fast_answers();
        out_folder = test_temp_folder() + "-out";
        CreateDirectoryA(out_folder.c_str(), nullptr);
        GetCurrentDirectoryA(sizeof previous_folder, previous_folder);
        // Relative file names the host gives land in the output folder.
        SetCurrentDirectoryA(out_folder.c_str());
        WNDCLASSA window_class{};
        window_class.lpfnWndProc = DefWindowProcA;
        window_class.hInstance = GetModuleHandleA(nullptr);
        window_class.lpszClassName = "QLX7K1 fuzz host";
        RegisterClassA(&window_class);
        host_window = CreateWindowA("QLX7K1 fuzz host", "host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
        context.host_window = host_window;
        context.out_folder = out_folder;
    }

    void TearDown() override {
        SourceObjects::TearDown();
        DestroyWindow(host_window);
        SetCurrentDirectoryA(previous_folder);
        clear_out_folder();
        RemoveDirectoryA(out_folder.c_str());
        SetUnhandledExceptionFilter(nullptr);
        stop_fast_answers();
        // The watch may still be recording a box the hook answered a moment ago.
        Sleep(600);
        take_message_boxes();
    }

    void clear_out_folder() { clear_folder(out_folder); }

    static void clear_folder(const std::string& folder) {
        WIN32_FIND_DATAA entry;
        HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) return;
        do {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((folder + "\\" + entry.cFileName).c_str());
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }

    // The source as a fresh process finds it, with a settings file for a small area at a
    // low resolution so that most scans are short.
    void fresh_source() {
        SourceObjects::TearDown();
        SourceObjects::SetUp();
        take_message_boxes();
        // Whatever an earlier sequence left is reported there, not again here.
        clear_folder(test_temp_folder());
        std::ofstream settings(test_temp_folder() + "\\ZJXXXX.ini", std::ios::binary);
        settings << "[Generic R7KZ-1/2 Scanner]\r\nOriginal Size=8\r\nMode=1\r\nResolution=150\r\nLeft=30\r\n"
                 << "Top=30\r\nRight=130\r\nBottom=110\r\nWidth=100\r\nLength=80\r\n";
    }

    struct Outcome {
        std::string fault;  // empty when every check held
        size_t failed_at = 0;
        size_t triplets = 0;
        int shown_ui = 0;     // enables that showed the source's windows
        int transfers = 0;    // transfers that delivered an image
    };

    // Runs the steps of a sequence from a fresh source, checking after each.
    Outcome run(uint64_t seed, const std::vector<FuzzStep>& steps) {
        fresh_source();
        Outcome outcome;
        running_steps = &steps;
        running_seed = seed;
        std::set<HWND> source_windows;
        const int blocks_before = blocks_held();
        for (size_t i = 0; i < steps.size() && outcome.fault.empty(); ++i) {
            running_done = i;
            const int before = source.ds_state;
            const TW_UINT32 connected = source.app_identity.Id;
            FuzzCall c = prepare_call(steps[i], context);
            TW_IDENTITY* origin = c.foreign ? &c.foreign_identity : &host;
            cancel_modal_dialogs(c.msg == MSG_PROCESSEVENT);
            const TW_UINT16 rc = DS_Entry(origin, c.dg, c.dat, c.msg, c.data);
            cancel_modal_dialogs(false);
            ++outcome.triplets;
            const int after = source.ds_state;
            if (c.dg == DG_CONTROL && c.dat == DAT_USERINTERFACE && c.msg == MSG_ENABLEDS && rc == TWRC_SUCCESS &&
                after == 5)
                ++outcome.shown_ui;
            if (rc == TWRC_XFERDONE) ++outcome.transfers;
            std::string fault = finish_call(c, rc);
            for (HWND w : {source.auto_form, source.manual_form, source.preview_window})
                if (w) source_windows.insert(w);
            if (fault.empty() && rc > 9) fault = "return code " + std::to_string(rc) + " is no TWAIN code";
            if (fault.empty()) fault = state_fault(c, rc, before, after, connected, origin->Id);
            if (fault.empty() && !serves(c.dg, c.dat) && c.msg != MSG_PROCESSEVENT &&
                (connected == 0 || connected == origin->Id) && rc != TWRC_FAILURE)
                fault = "a triplet the source does not serve did not fail";
            if (fault.empty()) {
                TW_STATUS status{0xffff, 0xffff};
                TW_IDENTITY* asker = connected_host();
                const TW_UINT16 src = DS_Entry(asker, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
                ++outcome.triplets;
                if (src != TWRC_SUCCESS)
                    fault = "DAT_STATUS answered " + std::to_string(src);
                else if (src == TWRC_SUCCESS && (status.Reserved != 0 || status.ConditionCode > 11))
                    fault = "DAT_STATUS reported condition " + std::to_string(status.ConditionCode) + " reserved " +
                            std::to_string(status.Reserved);
                else if (source.ds_state != after)
                    fault = "DAT_STATUS moved the state";
            }
            const bool took_down = rc == TWRC_SUCCESS && c.dg == DG_CONTROL &&
                                   ((c.dat == DAT_USERINTERFACE && c.msg == MSG_DISABLEDS) ||
                                    (c.dat == DAT_IDENTITY && c.msg == MSG_CLOSEDS));
            if (fault.empty() && took_down) {
                for (HWND w : source_windows)
                    if (IsWindow(w)) fault = "a window of the source outlived " + std::string(c.msg == MSG_DISABLEDS ? "MSG_DISABLEDS" : "MSG_CLOSEDS");
                if (fault.empty() && !visible_windows(host_window).empty())
                    fault = "a visible window outlived the source's user interface: " +
                            describe_window(visible_windows(host_window)[0]);
                source_windows.clear();
            }
            if (!fault.empty()) {
                outcome.fault = fault + " (rc " + std::to_string(rc) + ", state " + std::to_string(before) + " -> " +
                                std::to_string(after) + ")";
                outcome.failed_at = i;
            }
        }
        running_done = steps.size();
        if (outcome.fault.empty()) outcome.fault = end_of_sequence(blocks_before, &outcome.triplets);
        if (!outcome.fault.empty() && outcome.failed_at == 0 && steps.size()) outcome.failed_at = steps.size() - 1;
        running_steps = nullptr;
        take_message_boxes();
        clear_out_folder();
        return outcome;
    }

    // A clean close, a fresh open and close, nothing left behind.
    std::string end_of_sequence(int blocks_before, size_t* triplets) {
        if (source.ds_state != 3) {
            const TW_UINT16 rc = DS_Entry(connected_host(), DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &assigned);
            ++*triplets;
            if (rc != TWRC_SUCCESS || source.ds_state != 3)
                return "the closing MSG_CLOSEDS answered " + std::to_string(rc) + " in state " +
                       std::to_string(source.ds_state);
        }
        for (HWND w : {source.auto_form, source.manual_form, source.preview_window})
            if (w && IsWindow(w)) return "a window of the source outlived the closing MSG_CLOSEDS";
        if (!visible_windows(host_window).empty())
            return "a visible window outlived the closing MSG_CLOSEDS: " + describe_window(visible_windows(host_window)[0]);
        const std::vector<std::string> left = left_in_temp();
        if (!left.empty()) return "left in the temporary folder after the close: " + left[0];
        // The Source Manager unloads the source after closing it, which clears the flag
        // that keeps a second open away; everything else stays as the close left it.
        source_in_use = 0;
        TW_IDENTITY fresh = assigned;
        TW_UINT16 rc = DS_Entry(&host, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &fresh);
        ++*triplets;
        if (rc != TWRC_SUCCESS || source.ds_state != 4) {
            std::string boxes;
            for (const MessageBoxRecord& box : take_message_boxes()) boxes += " \"" + box.text + "\"";
            return "a fresh MSG_OPENDS answered " + std::to_string(rc) + ", condition " +
                   std::to_string(source.condition_code.ConditionCode) + boxes;
        }
        rc = close();
        ++*triplets;
        if (rc != TWRC_SUCCESS || source.ds_state != 3) return "the fresh source's MSG_CLOSEDS answered " + std::to_string(rc);
        if (!HeapValidate(GetProcessHeap(), 0, nullptr)) return "the process heap is damaged";
        if (blocks_held() != blocks_before)
            return "blocks held " + std::to_string(blocks_held()) + " after the close, " +
                   std::to_string(blocks_before) + " before the sequence";
        return "";
    }

    // Cuts a failing sequence down to steps that still fail (one at a time, from the end).
    std::vector<FuzzStep> minimise(uint64_t seed, std::vector<FuzzStep> steps, size_t failed_at) {
        steps.resize(failed_at + 1);
        for (size_t i = steps.size(); i-- > 0;) {
            std::vector<FuzzStep> shorter = steps;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
            if (!run(seed, shorter).fault.empty()) steps = shorter;
        }
        return steps;
    }

    std::string report(uint64_t seed, const std::vector<FuzzStep>& steps, const std::string& fault) {
        std::ostringstream text;
        text << "sequence " << seed << ": " << fault << "\n";
        std::string kept;
        for (const FuzzStep& step : steps) {
            text << "  " << step.index << ": " << step.text << "\n";
            kept += (kept.empty() ? "" : ",") + std::to_string(step.index);
        }
        text << "replay: QLX7K1_HOST_FUZZ_REPLAY=" << seed << ":" << kept << "\n";
        return text.str();
    }

    // Runs sequences first..first+count-1; prints the figures; each failure minimised.
    // Returns the enables that showed the windows and the images transferred.
    std::pair<int, int> fuzz(uint64_t first, uint64_t count) {
        size_t triplets = 0, failures = 0;
        int shown_ui = 0, transfers = 0;
        const DWORD start = GetTickCount();
        for (uint64_t seed = first; seed < first + count; ++seed) {
            const std::vector<FuzzStep> steps = make_sequence(seed);
            const Outcome outcome = run(seed, steps);
            triplets += outcome.triplets;
            shown_ui += outcome.shown_ui;
            transfers += outcome.transfers;
            if (outcome.fault.empty()) continue;
            ++failures;
            // Each kind of fault is cut down once; later ones print their whole trace.
            const std::string kind = outcome.fault.substr(0, outcome.fault.find(" (rc"));
            if (!minimised_kinds.insert(kind).second) {
                std::vector<FuzzStep> upto(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(outcome.failed_at + 1));
                ADD_FAILURE() << report(seed, upto, outcome.fault + ", as before: not cut down");
                continue;
            }
            const std::vector<FuzzStep> cut = minimise(seed, steps, outcome.failed_at);
            const Outcome again = run(seed, cut);
            ADD_FAILURE() << report(seed, cut, again.fault.empty() ? outcome.fault : again.fault);
        }
        std::printf("host fuzz: sequences %llu..%llu, %u triplets, %u failures, %.1f s "
                    "(%d enables showed the windows, %d images transferred)\n",
                    static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1),
                    static_cast<unsigned>(triplets), static_cast<unsigned>(failures),
                    (GetTickCount() - start) / 1000.0, shown_ui, transfers);
        std::fflush(stdout);
        return {shown_ui, transfers};
    }

    // The identity of the connected application (the fuzzer's own host when none is).
    TW_IDENTITY* connected_host() {
        if (source.app_identity.Id == 0 || source.app_identity.Id == host.Id) return &host;
        other_host = host;
        other_host.Id = source.app_identity.Id;
        return &other_host;
    }

    TW_IDENTITY other_host{};
    std::set<std::string> minimised_kinds;
    FuzzContext context;
    HWND host_window = nullptr;
    std::string out_folder;
    char previous_folder[MAX_PATH] = {};
};

// The short form: a fixed range of sequences. QLX7K1_HOST_FUZZ_SEEDS=<first>:<count>
// gives the long form's range; QLX7K1_HOST_FUZZ_REPLAY=<seed>:<i>,<j>,... replays the
// listed triplets of one sequence instead.
TEST_F(HostFuzz, SeededSequencesKeepTheSourceWithinItsContract) {
    if (const char* replay = std::getenv("QLX7K1_HOST_FUZZ_REPLAY")) {
        const std::string text = replay;
        const size_t colon = text.find(':');
        ASSERT_NE(colon, std::string::npos) << text;
        const uint64_t seed = std::strtoull(text.substr(0, colon).c_str(), nullptr, 10);
        const std::vector<FuzzStep> all = make_sequence(seed);
        std::vector<FuzzStep> steps;
        std::stringstream list(text.substr(colon + 1));
        for (std::string item; std::getline(list, item, ',');) {
            const size_t index = std::strtoul(item.c_str(), nullptr, 10);
            ASSERT_LT(index, all.size());
            steps.push_back(all[index]);
        }
        const Outcome outcome = run(seed, steps);
        std::printf("%s", report(seed, steps, outcome.fault.empty() ? "passes" : outcome.fault).c_str());
        EXPECT_EQ(outcome.fault, "");
        return;
    }
    if (const char* range = std::getenv("QLX7K1_HOST_FUZZ_SEEDS")) {
        unsigned long long first = 0, count = 0;
        ASSERT_EQ(std::sscanf(range, "%llu:%llu", &first, &count), 2) << range;
        fuzz(first, count);
        return;
    }
    // The fixed range reaches the source's windows and every mechanism's transfers.
    const std::pair<int, int> reached = fuzz(100000000, 60);
    EXPECT_GT(reached.first, 0) << "no enable showed the source's windows";
    EXPECT_GT(reached.second, 0) << "no image was transferred";
}

}  // namespace
