// The entry point, its dispatch and the failure report, black box through the real
// QLX7K1.ds and white box where a state must be set up that no triplet reaches yet.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/twain_client.h"
#include "twain/entry.h"
#include "twain/state.h"

namespace {

// Expected as the listed product name, as the caption of the failure boxes and as the loaded
// application name.
const char product_name[] = "Generic R7KZ-1/2 Scanner";

// Goes through the source manager, which has to find and query the source by itself. The session
// only opens the manager and not the source.
TEST(SourceIdentity, ListedByTheSourceManagerBeforeAnyOpen) {
    ManagerSession session;
    ASSERT_TRUE(session.opened());
    TW_IDENTITY listed{};
    ASSERT_EQ(session.to_manager(DAT_IDENTITY, MSG_GETFIRST, &listed), TWRC_SUCCESS);
    EXPECT_STREQ(listed.ProductName, product_name);
    // The id is still zero because the source has not been opened.
    EXPECT_EQ(listed.Id, 0u);
    EXPECT_EQ(listed.Version.MajorNum, 1);
    EXPECT_EQ(listed.Version.MinorNum, 6);
    EXPECT_EQ(listed.Version.Language, TWLG_ENGLISH);
    EXPECT_EQ(listed.Version.Country, TWCY_USA);
    EXPECT_STREQ(listed.Version.Info, "Version 2.00 Jan. 6, 2010\n");
    EXPECT_EQ(listed.ProtocolMajor, 1);
    EXPECT_EQ(listed.ProtocolMinor, 9);
    // The bits of DG_CONTROL (1) and DG_IMAGE (2) together.
    EXPECT_EQ(listed.SupportedGroups, 3u);
    EXPECT_STREQ(listed.Manufacturer, " ");
    EXPECT_STREQ(listed.ProductFamily, " ");
    TW_IDENTITY next{};
    // The end of the list right after the first entry means that this is the only source the
    // manager finds.
    EXPECT_EQ(session.to_manager(DAT_IDENTITY, MSG_GETNEXT, &next), TWRC_ENDOFLIST);
}

// The rows of the table below fail for different reasons. A group of 3 has the bits of both
// control and image set and matches neither, and DAT_IMAGEINFO is a real type but asked for under
// the control group.
struct RefusedTriplet {
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
};

// Unknown data groups and argument types are refused without a report.
const RefusedTriplet unknown_triplets[] = {
    {3, DAT_STATUS, MSG_GET},
    {DG_AUDIO, 0x0201, MSG_GET},
    {DG_CONTROL, DAT_NULL, MSG_XFERREADY},
    {DG_CONTROL, DAT_PARENT, MSG_OPENDSM},
    {DG_CONTROL, DAT_IMAGEINFO, MSG_GET},
    {DG_IMAGE, DAT_IDENTITY, MSG_GET},
    {DG_IMAGE, 0x0106, MSG_GET},
};

// The source is loaded and called directly, without the manager and without being opened.
TEST(Dispatch, UnknownTripletsFailWithBadProtocolAndNoReport) {
    LoadedSource ds;
    ASSERT_TRUE(ds.loaded());
    TW_IDENTITY app = test_application(1);
    for (const RefusedTriplet& t : unknown_triplets) {
        // A fresh zeroed buffer for each call, so the refusal cannot be put down to absent data.
        char data[64] = {};
        EXPECT_EQ(ds.call(&app, t.dg, t.dat, t.msg, data), TWRC_FAILURE) << t.dg << "/" << t.dat;
        // Read after each call, so each triplet has to set the code itself.
        EXPECT_EQ(ds.condition(&app), TWCC_BADPROTOCOL) << t.dg << "/" << t.dat;
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST(Dispatch, TransferGroupOutsideStatesFourToSixIsASequenceError) {
    LoadedSource ds;
    TW_IDENTITY app = test_application(1);
    TW_UINT32 group = 0;
    EXPECT_EQ(ds.call(&app, DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_FAILURE);
    EXPECT_EQ(ds.condition(&app), TWCC_SEQERROR);
    // A refused call leaves the caller's variable as it was.
    EXPECT_EQ(group, 0u);
    // No resource module is chosen before the first open, so no report is shown.
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST(Dispatch, ProcessEventWithoutWindowsIsNotASourceEvent) {
    LoadedSource ds;
    TW_IDENTITY app = test_application(1);
    MSG message{};
    message.message = WM_KEYDOWN;
    // 0x1234 is a marker. It must still be there afterwards, which shows that the source wrote no
    // message of its own.
    TW_EVENT event{&message, 0x1234};
    EXPECT_EQ(ds.call(&app, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
    EXPECT_EQ(event.TWMessage, 0x1234);
}

TEST(Dispatch, MissingDataIsRefusedWithoutACrash) {
    LoadedSource ds;
    TW_IDENTITY app = test_application(1);
    // An event that is there but points to no window message, the second form of absent data
    // besides a null event.
    TW_EVENT empty_event{nullptr, 0x1234};
    EXPECT_EQ(ds.call(&app, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, nullptr), TWRC_NOTDSEVENT);
    EXPECT_EQ(ds.call(&app, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &empty_event), TWRC_NOTDSEVENT);
    EXPECT_EQ(empty_event.TWMessage, 0x1234);
    // Asking for the status without a buffer is itself a failure, and the status call that follows
    // reports it as a bad value.
    EXPECT_EQ(ds.call(&app, DG_CONTROL, DAT_STATUS, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(ds.condition(&app), TWCC_BADVALUE);
    EXPECT_EQ(ds.call(&app, DG_CONTROL, DAT_IDENTITY, MSG_GET, nullptr), TWRC_FAILURE);
    // Neither origin nor data is given. The source is not open, so the null origin is not turned
    // away as foreign, and the code is again a bad value.
    EXPECT_EQ(ds.call(nullptr, DG_CONTROL, DAT_XFERGROUP, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(ds.condition(nullptr), TWCC_BADVALUE);
}

// White box: the source's objects linked into this test, initialised as at load, with
// the own module chosen as resource module as the first open does.
class OpenedSource : public testing::Test {
protected:
    // The module has to be initialised first, as own_module is read from the values this fills in.
    // State 4 and application id 7 are then written directly, without any MSG_OPENDS.
    void SetUp() override {
        ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
        source.resource_module = module_values.own_module;
        source.ds_state = 4;
        source.app_identity = test_application(7);
        set_condition(TWCC_SUCCESS);
    }
    void TearDown() override {
        // The source state is global to the test program, so it is replaced as a whole and set to
        // state 3, loaded but not open.
        source = SourceState{};
        source.ds_state = 3;
    }
    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        // Passes the stored application identity, so the call counts as coming from the
        // application that opened the source. Tests of other origins call DS_Entry themselves.
        return DS_Entry(&source.app_identity, dg, dat, msg, data);
    }
    // Asks through the status triplet as an application would. The check inside is an EXPECT,
    // since an ASSERT cannot be used in a function that returns a value.
    TW_UINT16 condition() {
        TW_STATUS status{};
        EXPECT_EQ(call(DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
        return status.ConditionCode;
    }
};

TEST_F(OpenedSource, StatusSetIsReportedAsBadProtocol) {
    TW_STATUS status{};
    // The type is known but this message is not supported for it. Unlike an unknown triplet, this
    // brings up a box.
    EXPECT_EQ(call(DG_CONTROL, DAT_STATUS, MSG_SET, &status), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADPROTOCOL);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, product_name);
    EXPECT_EQ(boxes[0].text, "General failure in response to DAT_STATUS.  Bad protocol error.");
    EXPECT_EQ(boxes[0].icon, 0u);
}

TEST_F(OpenedSource, StatusGetKeepsTheCode) {
    set_condition(TWCC_SEQERROR);
    // Read twice, because the first read must not clear the code.
    EXPECT_EQ(condition(), TWCC_SEQERROR);
    EXPECT_EQ(condition(), TWCC_SEQERROR);
}

TEST_F(OpenedSource, ForeignOriginGetsNotDsEventAndChangesNothing) {
    set_condition(TWCC_SEQERROR);
    // The id is 8 where the fixture stored 7.
    TW_IDENTITY other = test_application(8);
    TW_UINT32 group = 0;
    TW_IDENTITY identity{};
    EXPECT_EQ(DS_Entry(&other, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &identity), TWRC_NOTDSEVENT);
    EXPECT_EQ(DS_Entry(&other, DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_NOTDSEVENT);
    // Even a request to open is turned away while another application has the source.
    EXPECT_EQ(DS_Entry(&other, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity), TWRC_NOTDSEVENT);
    EXPECT_EQ(DS_Entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity), TWRC_NOTDSEVENT);
    // The group, the identity and the earlier condition code are all untouched, so the owning
    // application notices nothing of these calls.
    EXPECT_EQ(group, 0u);
    EXPECT_EQ(identity.ProductName[0], '\0');
    EXPECT_EQ(condition(), TWCC_SEQERROR);
}

// The old code survives a successful control call. The image call ends with a bad protocol error
// in place of the old sequence error.
TEST_F(OpenedSource, ImageTripletsClearTheConditionCodeControlTripletsDoNot) {
    set_condition(TWCC_SEQERROR);
    TW_UINT32 group = 0;
    EXPECT_EQ(call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
    EXPECT_EQ(condition(), TWCC_SEQERROR);
    TW_STATUS status{};
    EXPECT_EQ(call(DG_IMAGE, DAT_STATUS, MSG_GET, &status), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADPROTOCOL);
}

TEST_F(OpenedSource, TransferGroupAnswersTheImageGroup) {
    // The states in which the question is allowed; state 7 is tried at the end.
    for (int state : {4, 5, 6}) {
        source.ds_state = state;
        for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_RESET}) {
            TW_UINT32 group = 0;
            EXPECT_EQ(call(DG_CONTROL, DAT_XFERGROUP, msg, &group), TWRC_SUCCESS);
            EXPECT_EQ(group, DG_IMAGE);
        }
        // A marker that differs from DG_IMAGE. Setting the group succeeds, but the value is
        // neither changed nor refused.
        TW_UINT32 group = 77;
        EXPECT_EQ(call(DG_CONTROL, DAT_XFERGROUP, MSG_SET, &group), TWRC_SUCCESS);
        EXPECT_EQ(group, 77u);
    }
    TW_UINT32 group = 0;
    // The state is still 6 from the loop, so it is the message that is refused here and not the
    // sequence.
    EXPECT_EQ(call(DG_CONTROL, DAT_XFERGROUP, MSG_GETFIRST, &group), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADPROTOCOL);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "General failure in response to DAT_XFERGROUP, not supported.  Bad protocol error.");

    // Now the message is one that is supported and only the state is wrong, so the same report
    // ends in the sequence text.
    source.ds_state = 7;
    EXPECT_EQ(call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_SEQERROR);
    boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "General failure in response to DAT_XFERGROUP, not supported.  DG DAT MSG is out of expected sequence.");
}

// Pairs a condition code with the sentence added to the report. Codes 3, 8, 12 and 400 share the
// text for unknown values, and 0 adds nothing.
struct SuffixCase {
    TW_UINT16 code;
    const char* suffix;
};

const SuffixCase suffix_cases[] = {
    {0, ""},
    {1, "Unknow error."},
    {2, "Low Memory Condition encountered, free up some memory and try again."},
    {3, "Unknown Error value in condition code."},
    {4, "Source is connected to max possible apps."},
    {5, "An operation error just occurred."},
    {6, "Bad capabilities error."},
    {7, "Disk access (or write) error."},
    {8, "Unknown Error value in condition code."},
    {9, "Bad protocol error."},
    {10, "Bad value error."},
    {11, "DG DAT MSG is out of expected sequence."},
    {12, "Unknown Error value in condition code."},
    {400, "Unknown Error value in condition code."},
};

TEST_F(OpenedSource, FailureReportAppendsTheConditionText) {
    for (const SuffixCase& c : suffix_cases) {
        // A code other than most of those reported, so a report that used the stored code instead
        // of its argument would show the wrong sentence.
        set_condition(TWCC_BADVALUE);
        // 160 selects the DAT_IDENTITY sentence. With code 11 the box reads "General failure in
        // response to DAT_IDENTITY.  DG DAT MSG is out of expected sequence."
        report_failure(160, c.code);
        auto boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.code;
        EXPECT_EQ(boxes[0].text, std::string("General failure in response to DAT_IDENTITY.  ") + c.suffix) << c.code;
        EXPECT_EQ(boxes[0].caption, product_name);
        EXPECT_EQ(condition(), TWCC_BADVALUE) << "the report leaves the condition code alone";
    }
}

TEST_F(OpenedSource, FailureReportIsSuppressedWithoutItsText) {
    // There is no sentence for 999, so no box appears. The second call uses the valid 160 but has
    // no module to load it from.
    report_failure(999, TWCC_BADVALUE);
    source.resource_module = nullptr;
    report_failure(160, TWCC_BADVALUE);
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST(ModuleLoad, NullModuleFailsAndTheLoadReadsTheScreen) {
    // The failure comes first, so the checks below rest on the load that succeeded.
    EXPECT_FALSE(initialise_module(nullptr));
    ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
    EXPECT_STREQ(module_values.app_name, product_name);
    EXPECT_STREQ(module_values.driver_title, "Generic R7KZ-1/2 TWAIN Driver");
    // The key names are stored by index, so this also ties the index constants to their strings.
    EXPECT_STREQ(module_values.key_names[key_mode], "Mode");
    EXPECT_STREQ(module_values.key_names[key_original_size], "Original Size");
    // The sizes are compared with the live system values and so hold on any screen.
    EXPECT_EQ(module_values.screen_width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(module_values.screen_height, GetSystemMetrics(SM_CYSCREEN));
    for (HCURSOR cursor : module_values.area_cursors) EXPECT_NE(cursor, nullptr);
    // After loading, no application is recorded yet, while the source's own identity is already
    // filled in.
    EXPECT_EQ(source.app_identity.Id, 0u);
    EXPECT_STREQ(source.ds_identity.ProductName, product_name);
}

}  // namespace
