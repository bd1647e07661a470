// The source's exported procedures: the entry point and the callbacks its windows, dialogs
// and line drawing are registered with, under their own undecorated names.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/wine/bench/bench.h"

namespace {

const char* const exported_names[] = {"DS_Entry", "AbortBox", "AbortCancel", "AboutDlg", "Calib",  "Setting",
                                      "MouseFilter", "BrigCont", "Sharp",    "Balance",  "HueSat", "Curve",
                                      "Level",       "LineFunc", "LineProc"};

TEST(Exports, EveryCallbackIsExportedByItsOwnName) {
    HMODULE ds = LoadLibraryA(source_path().c_str());
    ASSERT_NE(ds, nullptr);
    for (const char* name : exported_names) EXPECT_NE(GetProcAddress(ds, name), nullptr) << name;
    FreeLibrary(ds);
}

}  // namespace
