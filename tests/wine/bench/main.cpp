// The Wine test bench's main: every test runs with its own temporary folder (TMP and
// TEMP point at it while the test runs, and it is removed afterwards), with the
// message-box watch running; a box that the test did not take fails it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/message_boxes.h"

namespace {

// The system's temporary folder as GetTempPathA gives it, ending in a backslash, so names are
// appended to it directly. main sets it before the tests run, and the test folders and the source
// copy's path are built from it.
std::string base_temp;
std::string test_temp;

// Empties the folder depth first, because RemoveDirectoryA removes only an empty folder. Failures
// are passed over: a file still held open stays, and so do the folders above it.
void remove_tree(const std::string& folder) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            std::string path = folder + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(path);
            } else {
                // DeleteFileA refuses a read-only file, so the attribute is cleared first.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &entry));
        // An open search holds the folder itself, so it is closed before the folder is removed.
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

class TestFolders : public testing::EmptyTestEventListener {
    int count = 0;

    // googletest calls this before it constructs the fixture, so SetUp already sees the new
    // folder. Process id and counter keep the names apart: the second test of process 312 gets
    // qlxtest-312-2.
    void OnTestStart(const testing::TestInfo&) override {
        test_temp = base_temp + "qlxtest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
        CreateDirectoryA(test_temp.c_str(), nullptr);
        SetEnvironmentVariableA("TMP", test_temp.c_str());
        SetEnvironmentVariableA("TEMP", test_temp.c_str());
        // Drops records from before this test and undoes an answer that an earlier test chose.
        take_message_boxes();
        set_message_box_answer(IDOK);
    }

    void OnTestEnd(const testing::TestInfo&) override {
        // Give a box shown at the very end time to be seen.
        Sleep(50);
        for (const MessageBoxRecord& box : take_message_boxes())
            ADD_FAILURE() << "unexpected message box \"" << box.caption << "\": \"" << box.text << "\"";
        SetEnvironmentVariableA("TMP", base_temp.c_str());
        SetEnvironmentVariableA("TEMP", base_temp.c_str());
        remove_tree(test_temp);
    }
};

}  // namespace

const std::string& test_temp_folder() { return test_temp; }

std::string bin_folder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string exe(path, length);
    return exe.substr(0, exe.find_last_of('\\'));
}

std::string sources_copy_folder() {
    return base_temp + "qlxsource-" + std::to_string(GetCurrentProcessId());
}

std::string source_path() { return sources_copy_folder() + "\\QLX7K1.ds"; }

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    base_temp = temp;
    CreateDirectoryA(sources_copy_folder().c_str(), nullptr);
    if (!CopyFileA((bin_folder() + "\\QLX7K1.ds").c_str(), source_path().c_str(), FALSE)) {
        std::fprintf(stderr, "bench: cannot copy QLX7K1.ds to %s\n", source_path().c_str());
        return 1;
    }
    SetEnvironmentVariableA("TWAIN_DSM_SOURCES", sources_copy_folder().c_str());
    // googletest owns the listener from here on. It calls end events in reverse order of the
    // listeners, so a failure added in OnTestEnd is counted before the default printer reports the
    // test.
    testing::UnitTest::GetInstance()->listeners().Append(new TestFolders);
    start_message_box_watch();
    int result = RUN_ALL_TESTS();
    // Joins the watcher thread; a std::thread still joinable at exit would terminate the process.
    stop_message_box_watch();
    remove_tree(sources_copy_folder());
    return result;
}
