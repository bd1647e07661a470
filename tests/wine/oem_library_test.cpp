// The OEM resource library under the Windows folder: probed and released at load, taken
// as the resource module at open, released at close. The library lives in the prefix's
// Windows folder, where every source of the test run would find it, so CTest runs this
// test alone.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/scanner_session.h"
#include "tests/wine/bench/string_module.h"
#include "tests/wine/bench/twain_client.h"

namespace {

std::string windows_folder() {
    char path[MAX_PATH];
    GetWindowsDirectoryA(path, sizeof path);
    return path;
}

// The library stands in as a copy of the source itself, which must still load: the
// other texts of each replaced block of 16 are kept as the source has them.
StringModule::Texts with_block_kept(const StringModule::Texts& changed) {
    StringModule::Texts texts;
    for (const auto& [id, text] : changed) {
        for (UINT other = id / 16 * 16; other < id / 16 * 16 + 16; ++other) {
            char original[256];
            bool replaced = false;
            for (const auto& change : changed) replaced |= change.first == other;
            if (!replaced && LoadStringA(GetModuleHandleA(nullptr), other, original, sizeof original) > 0)
                texts.push_back({other, original});
        }
        texts.push_back({id, text});
    }
    return texts;
}

class OemLibrary : public testing::Test {
protected:
    void SetUp() override {
        folder = windows_folder() + "\\TWAIN_32\\QUILVA";
        CreateDirectoryA((windows_folder() + "\\TWAIN_32").c_str(), nullptr);
        CreateDirectoryA(folder.c_str(), nullptr);
        // Strings 112..127 form one block: the library's own texts for 112 to 127.
        ASSERT_TRUE(write_string_module(folder + "\\QUILVA.DLL", with_block_kept({{118, "OEM scanner busy"}, {404, "OEM"}})));
    }
    void TearDown() override {
        DeleteFileA((folder + "\\QUILVA.DLL").c_str());
        RemoveDirectoryA(folder.c_str());
    }
    std::string folder;
};

TEST_F(OemLibrary, TheLoadProbesItAndLetsItGo) {
    LoadedSource ds;
    ASSERT_TRUE(ds.loaded());
    EXPECT_EQ(GetModuleHandleA("QUILVA.DLL"), nullptr);
    TW_IDENTITY identity{};
    TW_IDENTITY app = test_application(1);
    ASSERT_EQ(ds.call(&app, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity), TWRC_SUCCESS);
    EXPECT_STREQ(identity.ProductName, "Generic R7KZ-1/2 Scanner");
}

TEST_F(OemLibrary, MessagesAtOpenComeFromItAndAFailedOpenReleasesIt) {
    ScannerSession session("status=3");
    EXPECT_EQ(session.open(), TWRC_FAILURE);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "OEM scanner busy");
    EXPECT_EQ(GetModuleHandleA("QUILVA.DLL"), nullptr);
}

TEST_F(OemLibrary, AnOpenSourceHoldsItUntilClose) {
    ScannerSession session;
    ASSERT_EQ(session.open(), TWRC_SUCCESS);
    EXPECT_NE(GetModuleHandleA("QUILVA.DLL"), nullptr);
    EXPECT_EQ(session.close(), TWRC_SUCCESS);
    EXPECT_EQ(GetModuleHandleA("QUILVA.DLL"), nullptr);
}

}  // namespace
