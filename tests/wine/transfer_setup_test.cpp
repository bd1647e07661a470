// The transfer setup (DAT_SETUPMEMXFER, DAT_SETUPFILEXFER) and the pending transfers
// (DAT_PENDINGXFERS) with the simulated scanner's feeder. White box after a real open,
// black box through the stand-in Source Manager where a host can reach the case.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "acquire/scan_job.h"
#include "device/scanner.h"
#include "sim/record.h"
#include "sim/transport.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/source_objects.h"
#include "tests/wine/bench/scanner_session.h"
#include "twain/entry.h"
#include "twain/identity.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "twain/transfer_setup.h"

namespace {

// Each test body starts with the source already open on the simulator setting "1"; a test that
// needs other hardware opens again with its own setting. The tests write source.ds_state and the
// setup records directly, so they can put the source in a state without making the calls that
// normally lead there.
class TransferSetup : public SourceObjects {
protected:
    void SetUp() override {
        SourceObjects::SetUp();
        open_with("1");
    }
    // Opens the source with the simulator configured as given.
    void open_with(const std::string& settings) {
        // The setting goes in before the open, so the open already meets the simulator as
        // configured. A failed assertion in SetUp keeps the test body from running, but in a later
        // call from a body it only leaves this helper.
        use(settings);
        ASSERT_EQ(open(), TWRC_SUCCESS);
    }
    TW_UINT16 control_call(TW_UINT16 dat, TW_UINT16 msg, void* data) { return call(DG_CONTROL, dat, msg, data); }
    TW_UINT16 pending(TW_UINT16 msg, TW_PENDINGXFERS* answer) {
        // No test expects 77 from a handler that answers, so a 0 or 1 seen afterwards was written
        // by the call, and a 77 shows that the count was left alone.
        answer->Count = 77;
        return control_call(DAT_PENDINGXFERS, msg, answer);
    }

    // Scans one page as a transfer would: prepares, starts, reads every line, ends.
    void scan_a_page() {
        // The edges, the width and the length describe the same area and have to agree: left 0 and
        // right 100 give width 100, top 0 and bottom 20 give length 20.
        ScanSettings& s = scan_settings;
        s.scan_mode = 1;
        s.scan_type = 1;
        s.resolution = s.x_resolution = s.y_resolution = 150;
        s.resolution_index = 0;
        s.paper_index = 8;
        s.paper_code = 255;
        s.area_left = s.area_top = 0;
        s.area_right = s.area_width = 100;
        s.area_bottom = s.area_length = 20;
        ASSERT_EQ(prepare_scan_job(), 1);
        fill_scan_parameters();
        ScanGeometry reply;
        ASSERT_EQ(scanner_start_scan(&reply, scan_parameters), 1);
        // The buffer is sized from the prepared job, so this has to follow prepare_scan_job. One
        // read then takes the whole page, and the next check demands that no line is short before
        // the scan is ended.
        std::vector<uint8_t> data(raw_line_bytes() * scan_job.job_line_count);
        ASSERT_EQ(scanner_read_lines(data.data(), scan_job.job_line_count), scan_job.job_line_count);
        ASSERT_TRUE(scanner_end_scan());
        // The helper drives the scanner itself, so it also clears the flag itself; a second call
        // in the same test then starts from an unprepared job.
        scan_job.job_prepared = false;
    }
    // Compares the whole list in order, so an unexpected extra box fails as surely as a missing
    // one. Taking the boxes empties the record, which lets a test call this again for its next
    // step alone.
    void expect_boxes(const std::vector<std::string>& texts) {
        std::vector<std::string> shown;
        for (const MessageBoxRecord& box : take_message_boxes()) shown.push_back(box.text);
        EXPECT_EQ(shown, texts);
    }

};

const char sequence_text[] = "DG DAT MSG is out of expected sequence.";
const char protocol_text[] = "Bad protocol error.";
// The openings of the messages end in two spaces because the reason is joined straight on, as in
// mem_text followed by sequence_text. The comparison is exact, so the spaces count.
const char mem_text[] = "General failure in response to DAT_SETUPMEMXFER, not supported.  ";
const char file_text[] = "General failure in response to DAT_SETUPFILEXFER, not supported.  ";
const char pending_text[] = "General failure in response to DAT_PENDINGXFER.  ";

TEST_F(TransferSetup, MemoryBuffersHoldTwoRowsRoundedToWholeWords) {
    struct RowCase {
        uint16_t row_bytes;
        TW_UINT32 minimum;
    };
    // The minimum is twice the row, rounded up to a multiple of 8. 7650 gives 15300 and so 15304;
    // 4 gives exactly 8 and stays; 5 gives 10 and so 16; an empty row gives 0. 65535 gives 131070
    // and so 131072, which would be lost if the sum were kept in 16 bits.
    const RowCase cases[] = {{7650, 15304}, {1, 8}, {4, 8}, {5, 16}, {0, 0}, {65535, 131072}};
    for (int state : {4, 5, 6}) {
        source.ds_state = state;
        for (const RowCase& c : cases) {
            // The row length is written straight into the job record, so no scan has to be
            // prepared to try the extreme values.
            scan_job.job_row_bytes = c.row_bytes;
            for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT}) {
                // The starting values 1, 2 and 3 differ from the expected answers, so a field the
                // handler failed to fill would show.
                TW_SETUPMEMXFER setup{1, 2, 3};
                ASSERT_EQ(control_call(DAT_SETUPMEMXFER, msg, &setup), TWRC_SUCCESS) << state << " " << msg;
                EXPECT_EQ(setup.MinBufSize, c.minimum) << c.row_bytes;
                EXPECT_EQ(setup.MaxBufSize, 65535u);
                EXPECT_EQ(setup.Preferred, 65000u);
            }
        }
    }
    // MSG_SET and MSG_RESET are accepted but leave the host's structure as it was. The state is
    // still 6 here, left by the loop above.
    for (TW_UINT16 msg : {MSG_SET, MSG_RESET}) {
        TW_SETUPMEMXFER setup{1, 2, 3};
        EXPECT_EQ(control_call(DAT_SETUPMEMXFER, msg, &setup), TWRC_SUCCESS);
        EXPECT_EQ(setup.MinBufSize, 1u);
        EXPECT_EQ(setup.Preferred, 3u);
    }
}

TEST_F(TransferSetup, SetupOutsideStatesFourToSixOrWithAnotherMessageIsRefused) {
    struct Refusal {
        TW_UINT16 dat;
        int state;
        TW_UINT16 msg;
        TW_UINT16 code;
        std::string text;
    };
    // A wrong state gives the sequence error even with a message that is otherwise accepted, and
    // an unknown message in an accepted state gives the protocol error. The box joins the
    // operation's opening text to the reason.
    const Refusal cases[] = {
        {DAT_SETUPMEMXFER, 3, MSG_GET, TWCC_SEQERROR, std::string(mem_text) + sequence_text},
        {DAT_SETUPMEMXFER, 7, MSG_SET, TWCC_SEQERROR, std::string(mem_text) + sequence_text},
        {DAT_SETUPMEMXFER, 4, MSG_GETFIRST, TWCC_BADPROTOCOL, std::string(mem_text) + protocol_text},
        {DAT_SETUPFILEXFER, 3, MSG_GET, TWCC_SEQERROR, std::string(file_text) + sequence_text},
        {DAT_SETUPFILEXFER, 7, MSG_SET, TWCC_SEQERROR, std::string(file_text) + sequence_text},
        {DAT_SETUPFILEXFER, 6, MSG_GETNEXT, TWCC_BADPROTOCOL, std::string(file_text) + protocol_text},
    };
    for (const Refusal& c : cases) {
        source.ds_state = c.state;
        TW_SETUPFILEXFER file{};
        // A format the source can write, so that a refusal can only come from the state or the
        // message.
        file.Format = TWFF_BMP;
        TW_SETUPMEMXFER memory{};
        void* data = c.dat == DAT_SETUPFILEXFER ? static_cast<void*>(&file) : static_cast<void*>(&memory);
        EXPECT_EQ(control_call(c.dat, c.msg, data), TWRC_FAILURE) << c.text;
        EXPECT_EQ(source.condition_code.ConditionCode, c.code) << c.text;
        // The boxes are taken in each round, so each refusal has to show exactly one box of its
        // own.
        expect_boxes({c.text});
    }
    // A MSG_GET that went through would have left TWAIN.TMP here, as the next test shows, so the
    // empty name proves that the refused ones stopped before touching the record.
    EXPECT_EQ(file_transfer_setup.xfer_file_name[0], '\0');
}

TEST_F(TransferSetup, BeforeTheHostNamesAFileGetAnswersTheFixedNameAndTheCapabilitysFormat) {
    const FileTransferSetup& own = file_transfer_setup;
    scan_settings.file_format = TWFF_TIFF;
    for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT}) {
        TW_SETUPFILEXFER answer{};
        // The host's structure starts with a foreign name and format, so both must be overwritten
        // for the checks to hold.
        std::strcpy(answer.FileName, "something else");
        answer.Format = 9;
        ASSERT_EQ(control_call(DAT_SETUPFILEXFER, msg, &answer), TWRC_SUCCESS);
        EXPECT_STREQ(answer.FileName, "TWAIN.TMP");
        EXPECT_EQ(answer.Format, TWFF_TIFF);
        // Asking is not without effect while no name is set: the answer is also stored in the
        // source's own record. The second message of the loop therefore meets a record the first
        // has filled.
        EXPECT_STREQ(own.xfer_file_name, "TWAIN.TMP");
        EXPECT_EQ(own.xfer_file_format, TWFF_TIFF);
    }
}

TEST_F(TransferSetup, TheFileFormatIsTiffOrBmpAndGetAnswersWhatTheHostSet) {
    const FileTransferSetup& own = file_transfer_setup;
    // The capability says TIFF while the host sets BMP below, so each check can tell which of the
    // two an answer came from.
    scan_settings.file_format = TWFF_TIFF;

    TW_SETUPFILEXFER setup{};
    std::strcpy(setup.FileName, "rel.bmp");
    setup.Format = TWFF_BMP;
    setup.VRefNum = -3;
    ASSERT_EQ(control_call(DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    EXPECT_STREQ(own.xfer_file_name, "rel.bmp");
    EXPECT_EQ(own.xfer_file_format, TWFF_BMP);
    // The host's choice for the transfer goes into the transfer record only; the capability keeps
    // its own value.
    EXPECT_EQ(scan_settings.file_format, TWFF_TIFF);

    // A host that checks its setting, or asks where the file went, finds its own name.
    for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT}) {
        TW_SETUPFILEXFER answer{};
        ASSERT_EQ(control_call(DAT_SETUPFILEXFER, msg, &answer), TWRC_SUCCESS);
        EXPECT_STREQ(answer.FileName, "rel.bmp");
        EXPECT_EQ(answer.Format, TWFF_BMP);
    }

    // The defaults are told, and nothing changes.
    TW_SETUPFILEXFER defaults{};
    std::strcpy(defaults.FileName, "overwritten");
    ASSERT_EQ(control_call(DAT_SETUPFILEXFER, MSG_GETDEFAULT, &defaults), TWRC_SUCCESS);
    EXPECT_EQ(defaults.Format, TWFF_BMP);
    EXPECT_STREQ(defaults.FileName, "TWAIN.TMP");
    EXPECT_STREQ(own.xfer_file_name, "rel.bmp");
    EXPECT_EQ(own.xfer_file_format, TWFF_BMP);

    // A format the file transfer cannot write is refused quietly but kept, so that the
    // following file transfer fails.
    std::strcpy(setup.FileName, "C:\\scans\\page.jpg");
    setup.Format = TWFF_JFIF;
    // MSG_RESET takes the format from the structure just as MSG_SET does, so it is refused for the
    // same reason.
    EXPECT_EQ(control_call(DAT_SETUPFILEXFER, MSG_RESET, &setup), TWRC_FAILURE);
    EXPECT_EQ(source.condition_code.ConditionCode, TWCC_BUMMER);
    EXPECT_EQ(own.xfer_file_format, TWFF_JFIF);
    // Of the refused request only the format is kept; the name is still the one from the last
    // accepted call, not page.jpg.
    EXPECT_STREQ(own.xfer_file_name, "rel.bmp");
}

TEST_F(TransferSetup, AFileNameWithoutItsTerminatorIsCutAt255Characters) {
    // The host's structure is followed by other memory: the name must not run into it.
    struct Padded {
        TW_SETUPFILEXFER setup;
        char beyond[16];
    } padded;
    // The fill has to come before Format is set, or it would overwrite it. It leaves no zero byte
    // within the name, so the copy cannot rely on finding an end there.
    std::memset(&padded, 'a', sizeof padded);
    padded.setup.Format = TWFF_TIFF;
    ASSERT_EQ(control_call(DAT_SETUPFILEXFER, MSG_SET, &padded.setup), TWRC_SUCCESS);
    // The name field has 256 places, all filled; 255 characters are kept and the last place goes
    // to the terminator.
    EXPECT_EQ(std::strlen(file_transfer_setup.xfer_file_name), 255u);
    EXPECT_EQ(std::string(file_transfer_setup.xfer_file_name), std::string(255, 'a'));
}

TEST_F(TransferSetup, AfterAFeederPageWithAnotherWaitingOneMoreIsPending) {
    open_with("adf=2");
    // The feeder counts only when the settings select it; the flatbed test below has pages waiting
    // with this at 0 and gets none pending.
    scan_settings.adf_scan = 1;
    scan_a_page();
    TW_PENDINGXFERS answer;
    ASSERT_EQ(pending(MSG_ENDXFER, &answer), TWRC_SUCCESS);
    EXPECT_EQ(answer.Count, 1);
    EXPECT_FALSE(scanner_is_open());  // the check closes the device after it
    // Asking again gives the same answer, so a check uses up no page.
    ASSERT_EQ(pending(MSG_GET, &answer), TWRC_SUCCESS);
    EXPECT_EQ(answer.Count, 1);

    scan_a_page();  // the last page
    ASSERT_EQ(pending(MSG_ENDXFER, &answer), TWRC_SUCCESS);
    EXPECT_EQ(answer.Count, 0);
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST_F(TransferSetup, AfterAFlatbedScanNoneIsPendingEvenWithPagesInTheFeeder) {
    // With an empty feeder a count of 0 would be no surprise; the three pages of the second
    // setting show that the choice of the flatbed decides, not the feeder's contents.
    for (const char* setting : {"adf=0", "adf=3"}) {
        open_with(setting);
        scan_settings.adf_scan = 0;
        scan_a_page();
        for (TW_UINT16 msg : {MSG_ENDXFER, MSG_RESET, MSG_GET}) {
            TW_PENDINGXFERS answer;
            ASSERT_EQ(pending(msg, &answer), TWRC_SUCCESS) << setting << " " << msg;
            EXPECT_EQ(answer.Count, 0) << setting << " " << msg;
        }
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST_F(TransferSetup, AnUnpluggedScannerIsReportedByEachFeederCheck) {
    control("unplug=1");
    // A known condition is put in place first, so that the check further down can show the
    // failures left it alone.
    set_condition(TWCC_SUCCESS);
    TW_PENDINGXFERS answer;
    EXPECT_EQ(pending(MSG_GET, &answer), TWRC_FAILURE);
    EXPECT_EQ(answer.Count, 0);
    // MSG_GET shows the box twice and MSG_ENDXFER once, because the first checks the feeder twice
    // and each check reports for itself. The count is still set, to 0.
    expect_boxes({"Scanner Not Ready", "Scanner Not Ready"});
    EXPECT_EQ(pending(MSG_ENDXFER, &answer), TWRC_FAILURE);
    expect_boxes({"Scanner Not Ready"});
    // The failure reaches the host through the return code and the user through the box; no
    // condition code is set for it.
    EXPECT_EQ(source.condition_code.ConditionCode, TWCC_SUCCESS);

    control("no_answer=ext_status");
    EXPECT_EQ(pending(MSG_RESET, &answer), TWRC_FAILURE);
    expect_boxes({"Machine Error"});
}

TEST_F(TransferSetup, GetOutsideTheOpenStatesIsReportedButTheFeederIsStillChecked) {
    open_with("adf=2");
    scan_settings.adf_scan = 1;
    source.ds_state = 3;
    // The open has already talked to the scanner, so the record is emptied here and blocks_sent
    // counts only what the next call causes.
    forget_record();
    TW_PENDINGXFERS answer;
    EXPECT_EQ(pending(MSG_GET, &answer), TWRC_FAILURE);
    EXPECT_EQ(source.condition_code.ConditionCode, TWCC_SEQERROR);
    expect_boxes({std::string(pending_text) + sequence_text});
    // Two pages are waiting and the count is still 1: it says that there is more, not how much.
    EXPECT_EQ(answer.Count, 1);
    EXPECT_GT(blocks_sent(), 0u);

    // Another message asks nothing of the scanner.
    source.ds_state = 4;
    forget_record();
    answer.Count = 77;
    EXPECT_EQ(pending(MSG_SET, &answer), TWRC_FAILURE);
    EXPECT_EQ(source.condition_code.ConditionCode, TWCC_BADPROTOCOL);
    expect_boxes({std::string(pending_text) + protocol_text});
    EXPECT_EQ(blocks_sent(), 0u);
    // The 77 is untouched, so a refused message does not write the count either.
    EXPECT_EQ(answer.Count, 77);
}

// Whether a lies above b in the z-order (windows of other processes may lie between).
bool above(HWND a, HWND b) {
    // The walk starts below a and goes downwards, so a window is not above itself, and reaching
    // the bottom without meeting b means no.
    for (HWND below = GetWindow(a, GW_HWNDNEXT); below; below = GetWindow(below, GW_HWNDNEXT))
        if (below == b) return true;
    return false;
}

TEST_F(TransferSetup, ThePendingTransfersBringTheCurrentFormAndThePreviewToTheTop) {
    // Visible windows without a parent, so that all four are ordered against each other on the
    // desktop.
    auto make_window = [] {
        return CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                               nullptr);
    };
    HWND auto_form = make_window();
    HWND manual_form = make_window();
    HWND preview = make_window();
    HWND other = make_window();  // created last: on top
    ASSERT_TRUE(auto_form && manual_form && preview && other);
    source.auto_form = auto_form;
    source.manual_form = manual_form;
    source.preview_window = preview;
    for (int32_t manual_mode : {0, 1}) {
        scan_settings.manual_mode = manual_mode;
        // Puts the unrelated window on top again before each round, so that a form found above it
        // was raised by this call and not by the round before.
        BringWindowToTop(other);
        TW_PENDINGXFERS answer;
        ASSERT_EQ(pending(MSG_ENDXFER, &answer), TWRC_SUCCESS);
        HWND form = manual_mode ? manual_form : auto_form;
        HWND left_behind = manual_mode ? auto_form : manual_form;
        // The expected order from the top is preview, current form, other, the form not in use.
        // With manual_mode 1 the automatic form was raised in the first round and must now stay
        // below other.
        EXPECT_TRUE(above(preview, form)) << manual_mode;
        EXPECT_TRUE(above(form, other)) << manual_mode;
        EXPECT_TRUE(above(other, left_behind)) << manual_mode;
    }
    // The handles are cleared before the windows are destroyed, so that the source's records hold
    // no dead window when the fixture is taken down.
    source.auto_form = source.manual_form = source.preview_window = nullptr;
    for (HWND window : {auto_form, manual_form, preview, other}) DestroyWindow(window);
}

TEST(TransferSetupThroughTheManager, AFormatTheFileTransferCannotWriteIsRefusedAndGetAnswersTheDefault) {
    ScannerSession session;
    ASSERT_EQ(session.open(), TWRC_SUCCESS);
    TW_SETUPFILEXFER setup{};
    std::strcpy(setup.FileName, "C:\\page.jpg");
    setup.Format = TWFF_JFIF;
    EXPECT_EQ(session.call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
    EXPECT_EQ(session.condition(), TWCC_BUMMER);
    TW_SETUPFILEXFER answer{};
    // The refused call stored no name, so this answer is made up afresh from the fixed name and
    // the capability, and the refused JFIF does not appear in it.
    ASSERT_EQ(session.call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &answer), TWRC_SUCCESS);
    EXPECT_STREQ(answer.FileName, "TWAIN.TMP");
    EXPECT_EQ(answer.Format, TWFF_BMP);  // ICAP_IMAGEFILEFORMAT as loaded
    TW_SETUPMEMXFER memory{};
    ASSERT_EQ(session.call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &memory), TWRC_SUCCESS);
    EXPECT_EQ(memory.MaxBufSize, 65535u);
    EXPECT_EQ(memory.Preferred, 65000u);
    // Unlike a wrong state or message, a refused format shows the user no box.
    EXPECT_TRUE(take_message_boxes().empty());
}

}  // namespace
