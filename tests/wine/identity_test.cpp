// Opening and closing the source: black box through the stand-in Source Manager with
// the simulated scanner, white box where a state is needed that no host reaches.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/source_objects.h"
#include "tests/wine/bench/scanner_session.h"
#include "twain/entry.h"
#include "twain/enum_templates.h"
#include "twain/identity.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

TW_UINT16 transfer_group(ScannerSession& session, TW_UINT32* group) {
    return session.call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, group);
}

TEST(OpenAndClose, OpenWithTheSimulatedScannerReachesStateFour) {
    ScannerSession session;
    ASSERT_EQ(session.open(), TWRC_SUCCESS);
    EXPECT_NE(session.manager.source.Id, 0u);
    EXPECT_STREQ(session.manager.source.ProductName, "Generic R7KZ-1/2 Scanner");
    // DAT_XFERGROUP is served in states 4 to 6 only.
    TW_UINT32 group = 0;
    EXPECT_EQ(transfer_group(session, &group), TWRC_SUCCESS);
    EXPECT_EQ(group, DG_IMAGE);
    // The identity now carries the Id the manager assigned.
    TW_IDENTITY identity{};
    EXPECT_EQ(session.call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity), TWRC_SUCCESS);
    EXPECT_EQ(identity.Id, session.manager.source.Id);
    EXPECT_EQ(session.close(), TWRC_SUCCESS);
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST(OpenAndClose, NoScannerFailsQuietlyAndAFreshLoadOpensAgain) {
    ScannerSession session("device=none");
    EXPECT_EQ(session.open(), TWRC_FAILURE);
    EXPECT_TRUE(take_message_boxes().empty());
    // The stand-in unloaded the source after the failed open, so a fresh load opens.
    ScannerSession ready;
    EXPECT_EQ(ready.open(), TWRC_SUCCESS);
}

TEST(OpenAndClose, ABusyScannerShowsItsMessageAndTheOpenFails) {
    // Unlike the missing scanner above, a scanner that answers with a busy status gives the user
    // one box, and the open still fails.
    ScannerSession session("status=3");
    EXPECT_EQ(session.open(), TWRC_FAILURE);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Scanner Busy");
}

TEST_F(SourceObjects, ASecondOpenFailsAtOnceWithoutMessageWithMaxConnections) {
    ASSERT_EQ(open(), TWRC_SUCCESS);
    EXPECT_EQ(source.ds_state, 4);
    // A different code is planted first, so the check for TWCC_MAXCONNECTIONS cannot pass on a
    // value left from earlier.
    set_condition(TWCC_BADVALUE);
    TW_IDENTITY other = test_application(5);
    EXPECT_EQ(DS_Entry(&other, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &assigned), TWRC_FAILURE);
    EXPECT_EQ(source.condition_code.ConditionCode, TWCC_MAXCONNECTIONS);
    EXPECT_EQ(source.ds_state, 4);
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST_F(SourceObjects, AFailedOpenLeavesTheFlagSetAndStateThree) {
    SetEnvironmentVariableA("QLX7K1_SIM", "device=none");
    EXPECT_EQ(open(), TWRC_FAILURE);
    EXPECT_EQ(source.ds_state, 3);
    EXPECT_EQ(source_in_use, 1);
    EXPECT_EQ(source.resource_module, nullptr);
    // The simulated scanner is available again, so this second failure comes from source_in_use
    // still being 1, not from the device.
    SetEnvironmentVariableA("QLX7K1_SIM", "1");
    EXPECT_EQ(open(), TWRC_FAILURE);
    EXPECT_EQ(source.ds_state, 3);
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST_F(SourceObjects, TheCompanionHostIsRecognisedCaseSensitively) {
    // The host counts as the companion when its product name equals the source's own; the second
    // name below differs only in the case of two letters.
    host = test_application(5, "Generic R7KZ-1/2 Scanner");
    ASSERT_EQ(open(), TWRC_SUCCESS);
    EXPECT_TRUE(host_is_companion);
    EXPECT_EQ(source.app_identity.Id, 5u);
    EXPECT_EQ(source.ds_identity.Id, 9u);
    ASSERT_EQ(close(), TWRC_SUCCESS);
    // With the flag still at 1 the next open would be refused, as in the failed-open test.
    source_in_use = 0;
    host = test_application(5, "generic R7KZ-1/2 scanner");
    ASSERT_EQ(open(), TWRC_SUCCESS);
    EXPECT_FALSE(host_is_companion);
}

TEST_F(SourceObjects, TheOpenSetsTheCapabilityIndexesFromTheSettings) {
    struct Case {
        int mode;
        TW_UINT32 index;
        int scan_type;
    };
    // Colour (mode 0) selects index 2, gray (1) index 1, and both one-bit modes (2 and 5) index 0,
    // so only scan_type, 2 or 3, tells those two apart.
    for (Case c : {Case{0, 2, 0}, Case{1, 1, 1}, Case{2, 0, 2}, Case{5, 0, 3}}) {
        char path[MAX_PATH];
        GetTempPathA(sizeof path, path);
        std::string ini = std::string(path) + "ZJXXXX.ini";
        WritePrivateProfileStringA("Generic R7KZ-1/2 Scanner", "Mode", std::to_string(c.mode).c_str(), ini.c_str());
        WritePrivateProfileStringA("Generic R7KZ-1/2 Scanner", "Unit", "1", ini.c_str());
        // A call with all names null flushes Windows' cached copy of the ini file, so the open
        // below reads the values just written.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());
        ASSERT_EQ(open(), TWRC_SUCCESS) << c.mode;
        EXPECT_EQ(enum_current_index(ICAP_PIXELTYPE), c.index) << c.mode;
        EXPECT_EQ(enum_current_index(ICAP_BITDEPTH), c.index) << c.mode;
        EXPECT_EQ(enum_current_index(ICAP_UNITS), 1u) << c.mode;
        EXPECT_EQ(scan_settings.scan_type, c.scan_type) << c.mode;
        EXPECT_EQ(close(), TWRC_SUCCESS);
        source_in_use = 0;
    }
}

TEST_F(SourceObjects, CloseInStateThreeIsReportedAndReleasesTheResourceModule) {
    // A library other than the own module stands for the OEM resource library.
    HMODULE oem = LoadLibraryA("TWAIN_32.DLL");
    ASSERT_NE(oem, nullptr);
    // This second load raises the library's reference count to two, one for the source to release
    // and one for the test.
    HMODULE held = LoadLibraryA("TWAIN_32.DLL");
    source.resource_module = module_values.own_module;
    // Nothing was opened, so the close is out of sequence; it reports that but must still clear
    // resource_module.
    EXPECT_EQ(close(), TWRC_FAILURE);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "General failure in response to MSG_CLOSEDS.  DG DAT MSG is out of expected sequence.");
    EXPECT_EQ(source.resource_module, nullptr);
    EXPECT_EQ(source.condition_code.ConditionCode, TWCC_SEQERROR);

    // The OEM library's reference is given back at close.
    source.resource_module = oem;
    close();
    take_message_boxes();
    EXPECT_EQ(source.resource_module, nullptr);
    FreeLibrary(held);
    // The module is gone only if close() dropped its reference too; otherwise one would remain
    // after FreeLibrary.
    EXPECT_EQ(GetModuleHandleA("TWAIN_32.DLL"), nullptr);
}

TEST_F(SourceObjects, AnOpenWithoutTheHostsIdentityIsRefused) {
    EXPECT_EQ(DS_Entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &assigned), TWRC_FAILURE);
    EXPECT_EQ(source.condition_code.ConditionCode, TWCC_BADVALUE);
    // The missing identity is refused before the flag is taken, unlike an open that fails at the
    // scanner.
    EXPECT_EQ(source_in_use, 0);
}

}  // namespace
