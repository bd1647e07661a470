// Enabling and disabling the source, black box through the stand-in Source Manager with
// the simulated scanner, and white box for what the enable does to the records.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/adjustment_file.h"
#include "config/settings_file.h"
#include "imaging/adjustments.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/source_objects.h"
#include "tests/wine/bench/scanner_session.h"
#include "twain/entry.h"
#include "twain/identity.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

// The host's next message pump: what the Source Manager hands over for the source.
TW_UINT16 pump(ScannerSession& session, TW_UINT16* message) {
    MSG window_message{};
    // TWMessage starts as MSG_NULL, so a message the caller reads was put there by the call.
    // TWRC_DSEVENT says the event was the source's, TWRC_NOTDSEVENT that the host should handle it
    // itself.
    TW_EVENT event{&window_message, MSG_NULL};
    TW_UINT16 result = session.call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    *message = event.TWMessage;
    return result;
}

// A failed call is reported as 0, which cannot be mistaken for DG_IMAGE, so one comparison covers
// both the return code and the answer.
TW_UINT32 transfer_group(ScannerSession& session) {
    TW_UINT32 group = 0;
    return session.call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group) == TWRC_SUCCESS ? group : 0;
}

TEST(EnableWithoutInterface, AnnouncesTheImageBeforeItReturnsAndDisableGoesBackToFour) {
    ScannerSession session;
    ASSERT_EQ(session.open(), TWRC_SUCCESS);
    // The first FALSE asks for no interface, so nobody has to press a button and the image can be
    // announced during the enable itself.
    TW_USERINTERFACE ui{FALSE, FALSE, nullptr};
    ASSERT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    TW_UINT16 message = MSG_NULL;
    EXPECT_EQ(pump(session, &message), TWRC_DSEVENT);
    EXPECT_EQ(message, MSG_XFERREADY);
    EXPECT_EQ(pump(session, &message), TWRC_NOTDSEVENT) << "announced once";

    // A second enable is out of sequence (state 6).
    EXPECT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
    EXPECT_EQ(session.condition(), TWCC_SEQERROR);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "General failure in response to MSG_ENABLEDS.  DG DAT MSG is out of expected sequence.");

    // Disabling is accepted with the announced image never fetched, and the source then takes a
    // new enable, which announces its image again.
    EXPECT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(transfer_group(session), DG_IMAGE) << "state 4 again";
    EXPECT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(pump(session, &message), TWRC_DSEVENT);
    EXPECT_EQ(message, MSG_XFERREADY);
}

TEST(EnableWithoutInterface, OtherMessagesAndWrongStatesAreRefused) {
    ScannerSession session;
    ASSERT_EQ(session.open(), TWRC_SUCCESS);
    TW_USERINTERFACE ui{TRUE, FALSE, nullptr};
    // The source is in state 4, where an enable is allowed, so the message alone is at fault and
    // the condition is the protocol error, not the sequence error.
    EXPECT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui), TWRC_FAILURE);
    EXPECT_EQ(session.condition(), TWCC_BADPROTOCOL);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "General failure in response to DAT_USERINTERFACE.  Bad protocol error.");

    ASSERT_EQ(session.close(), TWRC_SUCCESS);
    ASSERT_EQ(session.open(), TWRC_SUCCESS);
    TW_USERINTERFACE no_ui{FALSE, FALSE, nullptr};
    ASSERT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &no_ui), TWRC_SUCCESS);
    ASSERT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &no_ui), TWRC_SUCCESS);
    // The first disable already went back to state 4; a second one there succeeds and shows no
    // box, so a host may disable once too often.
    EXPECT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &no_ui), TWRC_SUCCESS) << "from state 4";
    ASSERT_EQ(session.close(), TWRC_SUCCESS);
    EXPECT_TRUE(take_message_boxes().empty());
}

// White box: the source's objects linked into this test, opened with the simulator.
class OpenSourceObjects : public SourceObjects {
protected:
    // The structure is taken by value so that tests can write it in braces; the handler gets the
    // address of this copy, and changes to it do not reach the caller.
    TW_UINT16 user_interface(TW_UINT16 msg, TW_USERINTERFACE ui) {
        return call(DG_CONTROL, DAT_USERINTERFACE, msg, &ui);
    }
};

TEST_F(OpenSourceObjects, EnableWithoutInterfaceDeliversTheImageUnadjusted) {
    // Settings that turn and sharpen, and adjustments whose tables invert and whose hue
    // is turned, as a user's earlier session left them.
    scan_settings.rotation = 1;
    scan_settings.sharpness = 1;
    for (ToneTableSet& set : adjustments.tone_tables)
        for (auto& table : set.table)
            for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(255 - v);
    // One hue entry away from 0 is enough to show whether the enable clears it.
    adjustments.hue[0] = 90;
    // The values have to be saved before the open, which is when the source meets what an earlier
    // session left.
    save_settings();

    ASSERT_EQ(open(), TWRC_SUCCESS);
    // Without these two checks the test could pass for the wrong reason: if the open had already
    // lost the values, the zeros and plain tables below would prove nothing about the enable. The
    // inverting table gives 255 - 0 = 255 in its first place.
    ASSERT_EQ(scan_settings.rotation, 1);
    ASSERT_EQ(adjustments.tone_tables[1].table[0][0], 255);
    ASSERT_EQ(user_interface(MSG_ENABLEDS, {FALSE, FALSE, nullptr}), TWRC_SUCCESS);
    EXPECT_EQ(source.ds_state, 6);
    EXPECT_EQ(scan_settings.rotation, 0);
    EXPECT_EQ(scan_settings.sharpness, 0);
    // Each table must map a value to itself, 0 to 0 up to 255 to 255, so that no tone is changed.
    for (const ToneTableSet& set : adjustments.tone_tables)
        for (const auto& table : set.table)
            for (int v = 0; v < 256; ++v) ASSERT_EQ(table[v], v);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(adjustments.hue[k], 0);
    // The packed values are a record of their own, so clearing the hue alone would not be enough.
    for (uint8_t b : packed_hue_saturation) EXPECT_EQ(b, 0);
}

// Refuses the creation of the windows whose caption it names, as a system out of window
// memory would.
const char* refused_caption = nullptr;

LRESULT CALLBACK refuse_creation(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTA* create = reinterpret_cast<CBT_CREATEWNDA*>(lparam)->lpcs;
        // A window name may be null or a small number in place of a pointer; both have to be ruled
        // out before strcmp reads it. Returning 1 for HCBT_CREATEWND makes Windows abandon the
        // window, so the creating call gets a null handle.
        if (!IS_INTRESOURCE(create->lpszName) && create->lpszName &&
            std::strcmp(create->lpszName, refused_caption) == 0)
            return 1;
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST_F(OpenSourceObjects, EnableWithInterfaceFailsCleanlyWhenAWindowCannotBeCreated) {
    ASSERT_EQ(open(), TWRC_SUCCESS);
    // Refusing one caption at a time makes the enable fail at different points; the checks are the
    // same for both, so whatever was created before the failure must be gone as well.
    for (const char* caption : {"Preview", "Flatbed Scanner"}) {
        SCOPED_TRACE(caption);
        refused_caption = caption;
        // The hook covers this thread only and its procedure lies in this program, which is why no
        // module is given.
        HHOOK hook = SetWindowsHookExA(WH_CBT, refuse_creation, nullptr, GetCurrentThreadId());
        EXPECT_EQ(user_interface(MSG_ENABLEDS, {TRUE, FALSE, nullptr}), TWRC_FAILURE);
        // Removed before the checks, so that no later window of the thread is refused.
        UnhookWindowsHookEx(hook);
        EXPECT_EQ(source.condition_code.ConditionCode, TWCC_LOWMEMORY);
        // Staying in state 4 is also what lets the second round enable again without another open.
        EXPECT_EQ(source.ds_state, 4);
        EXPECT_EQ(source.preview_window, nullptr);
        EXPECT_EQ(source.auto_form, nullptr);
        EXPECT_EQ(source.manual_form, nullptr);
        auto boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text,
                  "General failure in response to MSG_ENABLEDS.  "
                  "Low Memory Condition encountered, free up some memory and try again.");
    }
}

TEST_F(OpenSourceObjects, DisableOutsideItsStatesIsRefused) {
    // This fixture does not open the source by itself, so the call meets it before any open. In
    // state 4 the same message succeeds, as shown above.
    EXPECT_EQ(user_interface(MSG_DISABLEDS, {FALSE, FALSE, nullptr}), TWRC_FAILURE);
    EXPECT_EQ(source.condition_code.ConditionCode, TWCC_SEQERROR);
    EXPECT_TRUE(take_message_boxes().empty()) << "no resource module before the first open";
}

}  // namespace
