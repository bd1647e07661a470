// The main forms white box: the source's objects linked into the test, opened with the
// simulated scanner and enabled with their user interface, driven by the messages a
// user's clicks and choices send.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "acquire/scan_job.h"
#include "device/scanner.h"
#include "config/adjustment_file.h"
#include "imaging/adjustments.h"
#include "resources/resource_ids.h"
#include "tests/wine/bench/dialog_template.h"
#include "tests/wine/bench/leftovers.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/pair_screenshot.h"
#include "tests/wine/bench/source_objects.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "ui/hover_help.h"
#include "ui/main_form.h"
#include "ui/placement.h"

namespace {

// ---------------------------------------------------------------------------------------
// The templates.

struct ExpectedItem {
    const char* window_class;
    int id;
    const char* text;
    // Style bits the control must have. Only the bits set here are compared, so 0 asks nothing of
    // the style.
    DWORD low_style;
    // Dialog units, as the template holds them, not pixels. For a ComboBox cy is the height with
    // the list dropped down.
    int x, y, cx, cy;
};

// The controls both forms must have in the same places, so that a switch between Auto and Manual
// leaves the upper half where it was. expect_form_template() puts each form's own controls after
// these.
const ExpectedItem upper_half[] = {
    {"ComboBox", MAIN_ORIGINAL_SIZE, "", CBS_DROPDOWNLIST, 62, 4, 80, 130},
    {"ComboBox", MAIN_SCAN_TYPE, "", CBS_DROPDOWNLIST, 62, 20, 80, 60},
    {"ComboBox", MAIN_RESOLUTION, "", CBS_DROPDOWNLIST, 62, 36, 80, 60},
    {"Button", MAIN_AUTO, "&Auto", BS_AUTORADIOBUTTON, 4, 64, 38, 10},
    {"Button", MAIN_MANUAL, "&Manual", BS_AUTORADIOBUTTON, 43, 64, 64, 10},
    {"Static", MAIN_IMAGE_SIZE, "", 0, 112, 64, 50, 8},
};

// Reads the template from the test program's own resources and checks it without creating a
// window. The width is the same for both forms, so only the height and the lower half are passed
// in. An ASSERT ends this function, not the test that called it.
void expect_form_template(int id, int cy, const std::vector<ExpectedItem>& lower_half) {
    SCOPED_TRACE(id);
    const DialogTemplate dialog = read_dialog_template(GetModuleHandleA(nullptr), id);
    ASSERT_TRUE(dialog.found);
    EXPECT_EQ(dialog.caption, "Flatbed Scanner");
    EXPECT_EQ(dialog.point_size, 8);
    EXPECT_EQ(dialog.font, "Helv");
    EXPECT_EQ(dialog.cx, 189);
    EXPECT_EQ(dialog.cy, cy);
    const DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
    // Masked with the wanted bits, so the template may carry further styles, such as those for its
    // font, without failing.
    EXPECT_EQ(dialog.style & style, style);
    std::vector<ExpectedItem> items(std::begin(upper_half), std::end(upper_half));
    items.insert(items.end(), lower_half.begin(), lower_half.end());
    // Labels are looked up by text alone; their ids and positions are left open.
    for (const char* label : {"&Original Size", "Scan &Type", "&Resolution", "Scanning mode", "Image size"}) {
        bool found = false;
        for (const TemplateItem& item : dialog.items) found = found || item.text == label;
        EXPECT_TRUE(found) << label;
    }
    for (const ExpectedItem& want : items) {
        // Points into dialog.items, which is const and lives to the end of the function. If two
        // items shared an id, the last one would be compared.
        const TemplateItem* got = nullptr;
        for (const TemplateItem& item : dialog.items)
            if (item.id == want.id) got = &item;
        ASSERT_NE(got, nullptr) << "missing item " << want.id;
        EXPECT_EQ(got->window_class, want.window_class) << want.id;
        EXPECT_EQ(got->text, want.text) << want.id;
        // Both masks apply: the control kind sits in the low four bits, and of those only the
        // wanted ones count. For BS_OWNERDRAW, 0xb, the item must have bits 8, 2 and 1.
        EXPECT_EQ(got->style & 0xf & want.low_style, want.low_style) << want.id;
        EXPECT_EQ((std::vector<int>{got->x, got->y, got->cx, got->cy}),
                  (std::vector<int>{want.x, want.y, want.cx, want.cy}))
            << want.id;
    }
    for (const TemplateItem& item : dialog.items) {
        EXPECT_LE(item.x + item.cx, dialog.cx) << item.id << " " << item.text;
        // A ComboBox may reach past the bottom edge, because its height includes the dropped list:
        // in the Auto form the original size list ends at 4 + 130 = 134, below the form's 116.
        if (item.window_class != "ComboBox") {
            EXPECT_LE(item.y + item.cy, dialog.cy) << item.id << " " << item.text;
        }
    }
}

TEST(MainFormTemplates, AreTheDesignedForms) {
    expect_form_template(DIALOG_AUTO_FORM, 116,
                         {{"Button", MAIN_SCAN, "&Scan", BS_DEFPUSHBUTTON, 4, 83, 87, 30},
                          {"Button", MAIN_ABOUT, "A&bout", 0, 94, 83, 87, 14},
                          {"Button", IDCANCEL, "&Close", 0, 94, 99, 87, 14}});
    std::vector<ExpectedItem> manual = {
        {"ComboBox", MAIN_ROTATION, "", CBS_DROPDOWNLIST, 62, 84, 80, 60},
        {"Button", MAIN_DEFAULT, "&Default", 0, 144, 85, 38, 14},
        {"Button", MAIN_SCAN, "&Scan", BS_DEFPUSHBUTTON, 4, 132, 87, 30},
        {"Button", MAIN_ABOUT, "A&bout", 0, 94, 132, 87, 14},
        {"Button", IDCANCEL, "&Close", 0, 94, 148, 87, 14},
    };
    const int pictures[] = {MAIN_BRIGHTNESS_CONTRAST, MAIN_SHARP, MAIN_CURVES,
                            MAIN_LEVELS, MAIN_COLOR_BALANCE, MAIN_HUE_SATURATION};
    // Six buttons 20 wide with a gap of 2: the left edges are 6, 28, 50, 72, 94 and 116. The last
    // one ends at 136, clear of the Default button at 144.
    for (int k = 0; k < 6; ++k) manual.push_back({"Button", pictures[k], "", BS_OWNERDRAW, 6 + 22 * k, 105, 20, 20});
    expect_form_template(DIALOG_MANUAL_FORM, 167, manual);
}

TEST(MainFormTemplates, EveryPictureButtonHasBothBitmapsAt32By32) {
    // Two bitmaps for each of the six picture buttons. They are loaded by number from the test
    // program's resources, so a resource left out of the link shows up here.
    for (int id : {641, 642, 645, 646, 650, 651, 660, 661, 665, 666, 670, 671}) {
        HBITMAP bitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id));
        // The size checks and DeleteObject need a real bitmap, so the first missing one ends the
        // test.
        ASSERT_NE(bitmap, nullptr) << id;
        BITMAP info{};
        GetObjectA(bitmap, sizeof info, &info);
        EXPECT_EQ(info.bmWidth, 32) << id;
        EXPECT_EQ(info.bmHeight, 32) << id;
        DeleteObject(bitmap);
    }
}

// ---------------------------------------------------------------------------------------
// The image size text.

struct SizeCase {
    uint16_t dpi;
    // In hundredths of an inch: 850 at 300 dpi gives 2550 pixels.
    int32_t width, length;
    int32_t scan_type;
    const char* text;
    // The byte count plus 1023, divided by 1024 in floating point and not cut to a whole number.
    // That is why an empty image still gives 1023/1024 and not 0.
    double kilobytes;
};

// The text cuts off fractions: 25245000 / 1024 is 24653.3 and shows as 24653 KB, and 128520000 /
// 1048576 is 122.6 and shows as 122 MB. For one bit a pixel the whole image is divided by 8 with
// no padding of rows: 2550 x 3300 / 8 = 1051875 bytes, or 1027 KB, while rows of 319 full bytes
// would give 1028 KB.
const SizeCase size_cases[] = {
    {300, 850, 1100, 0, "24653 KB", (25245000.0 + 1023) / 1024},  // 2550 x 3300 x 3 bytes
    {600, 850, 1100, 0, "98613 KB", (100980000.0 + 1023) / 1024},  // not above 104857600
    {600, 850, 1400, 0, "122 MB", (128520000.0 + 1023) / 1024},
    {150, 10, 10, 1, "225 B", (225.0 + 1023) / 1024},          // 15 x 15 gray pixels
    {300, 850, 1100, 3, "1027 KB", (1051875.0 + 1023) / 1024},  // one bit a pixel
    {300, 850, 1100, 2, "1027 KB", (1051875.0 + 1023) / 1024},
    {300, 0, 1100, 0, "0 B", 1023.0 / 1024},
    {150, 1, 1, 1, "4 B", (4.0 + 1023) / 1024},  // 1.5 pixels rounds up to 2 each way
};

TEST(ImageSize, TextAndKilobytesFollowTheAreaResolutionAndType) {
    for (const SizeCase& c : size_cases) {
        SCOPED_TRACE(c.text);
        // Every case starts from default settings, so no value of the case before it can enter the
        // sum.
        scan_settings = ScanSettings{};
        scan_settings.x_resolution = scan_settings.y_resolution = c.dpi;
        scan_settings.area_width = c.width;
        scan_settings.area_length = c.length;
        scan_settings.scan_type = c.scan_type;
        update_image_size();
        char text[32];
        format_image_size(expected_image_bytes(), text, sizeof text);
        EXPECT_STREQ(text, c.text);
        // The stored size is checked apart from the text because the two round differently: for
        // 225 bytes the text says 225 B while the stored value is 1248 / 1024.
        EXPECT_DOUBLE_EQ(scan_settings.image_size_kb, c.kilobytes);
    }
    // The settings are a global shared with the other tests, so the defaults go back before this
    // one ends.
    scan_settings = ScanSettings{};
}

// ---------------------------------------------------------------------------------------
// The forms enabled through DS_Entry.

void choose(HWND form, int list, int position) {
    // CB_SETCURSEL changes the selection without notifying the parent, so the CBN_SELCHANGE a
    // user's choice would cause is sent by hand on the next line. The position is the zero-based
    // place in the list, which need not equal the value the settings store: B/W is at position 3
    // and has mode 5.
    SendDlgItemMessageA(form, list, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    SendMessageA(form, WM_COMMAND, MAKEWPARAM(list, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(form, list)));
}

// A click as the dialog hears of it. (BM_CLICK would lose the click whenever another
// program of the shared desktop holds the activation.)
void press(HWND dialog, int id) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Gives CB_ERR, -1, when nothing is selected, so a list without a selection fails a comparison
// with any position.
int selected(HWND form, int list) { return static_cast<int>(SendDlgItemMessageA(form, list, CB_GETCURSEL, 0, 0)); }

// The texts in the order the list shows them. If the control is missing the count is not positive
// and the result is empty.
std::vector<std::string> entries(HWND form, int list) {
    std::vector<std::string> texts;
    const int count = static_cast<int>(SendDlgItemMessageA(form, list, CB_GETCOUNT, 0, 0));
    for (int k = 0; k < count; ++k) {
        // CB_GETLBTEXT takes no buffer size, so an entry must fit in 64 bytes with its terminator.
        char text[64] = {};
        SendDlgItemMessageA(form, list, CB_GETLBTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(text));
        texts.push_back(text);
    }
    return texts;
}

// With id 0 the text of the window itself, which for a form is its caption; otherwise the text of
// that control. Longer texts are cut at 127 characters.
std::string text_of(HWND window, int id = 0) {
    char text[128] = {};
    if (id) GetDlgItemTextA(window, id, text, sizeof text);
    else GetWindowTextA(window, text, sizeof text);
    return text;
}

// IsWindowVisible also looks at the parents, so a control counts as hidden while its form is
// hidden. Ask this only of a form that is shown.
bool visible(HWND window, int id) { return IsWindowVisible(GetDlgItem(window, id)) != FALSE; }

// Screen coordinates of the whole window with its caption and borders, so frames of different
// windows can be compared directly.
RECT frame_of(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    return frame;
}

// Handles what is queued, paints included, and returns when the queue is empty instead of waiting
// as GetMessage would.
void pump_messages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// The preview's repaint builds the tables afresh from the adjustments; from neutral ones
// the curves' rounding may move an entry by a step or two.
int largest_table_step() {
    // Identity tables, where entry v holds v, give 0. Inverted ones give 255, since entry 0 then
    // holds 255. A bound of 2 therefore tells a reset from tables that were left alone.
    int largest = 0;
    for (const ToneTableSet& set : adjustments.tone_tables)
        for (int t = 0; t < 3; ++t)
            for (int v = 0; v < 256; ++v) largest = std::max(largest, std::abs(set.table[t][v] - v));
    return largest;
}

// Puts the tables as far from identity as they can go, so that a later reset cannot be mistaken
// for tables that were nearly neutral anyway.
void invert_tables() {
    for (ToneTableSet& set : adjustments.tone_tables)
        for (auto& table : set.table)
            for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(255 - v);
}

// Takes the source through open and enable for each test and hands out the form that is active.
// The settings, adjustments and windows are globals of the source linked into the test, so a test
// can set and read them directly, and the teardown has to put them back.
class MainForm : public SourceObjects {
protected:
    void TearDown() override {
        // From state 5 on the source is enabled and its windows exist. Most tests end that way,
        // and one that an ASSERT cut short may too; tests that disabled and closed the source
        // themselves are below 5 and skip this.
        if (source.ds_state >= 5) disable();
        // The test drove the forms; what the open found is the fixture's to reset.
        reset_adjustments();
        // The tables and the hue and saturation values live in globals that outlast the fixture.
        // Left inverted or shifted, they would become the starting point of the next test.
        for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
        std::memset(packed_hue_saturation, 0, sizeof packed_hue_saturation);
        for (int k = 0; k < 7; ++k) adjustments.hue[k] = adjustments.saturation[k] = adjustments.lightness[k] = 0;
        SourceObjects::TearDown();
    }

    // Opens with the scanner the settings describe; `before_enable` then sets what the
    // host negotiated or the settings file held.
    void enable(const std::string& sim = "1", const std::function<void()>& before_enable = nullptr) {
        // The order is fixed: the simulated scanner is chosen before the open that looks for it,
        // and the enable needs an open source.
        use(sim);
        ASSERT_EQ(open(), TWRC_SUCCESS);
        // Placed between the open and the enable because the forms take their mode, lists and
        // selections from the settings as they come up. A value set later would not show in them.
        if (before_enable) before_enable();
        // Asks for the user interface, not modal and without a parent window.
        TW_USERINTERFACE ui{TRUE, FALSE, nullptr};
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        ASSERT_NE(current_main_form(), nullptr);
        ASSERT_NE(source.preview_window, nullptr);
        // Lets the windows finish what they queued while coming up, such as the first paint,
        // before a test changes or reads anything.
        pump_messages();
    }

    // This call destroys the forms and the preview, so window handles a test took earlier must not
    // be used after it, except to ask IsWindow.
    void disable() {
        TW_USERINTERFACE ui{TRUE, FALSE, nullptr};
        EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    }

    // Asked afresh on each call, because a switch between Auto and Manual makes another window the
    // current form.
    HWND form() const { return current_main_form(); }

    // The Scan button and the one box it showed, "" when it showed none.
    std::string scan_message() {
        // SendMessage returns only after the form has dealt with the click, so any box it showed
        // is on record by the next line.
        press(form(), MAIN_SCAN);
        const std::vector<MessageBoxRecord> boxes = take_message_boxes();
        EXPECT_LE(boxes.size(), 1u);
        if (boxes.empty()) return "";
        EXPECT_EQ(boxes[0].caption, module_values.app_name);
        return boxes[0].text;
    }
};

TEST_F(MainForm, TheAutoFormComesUpWithTheStoredSettingsBesideThePreview) {
    // These are set to other places than the first in each list, so a form that ignored the stored
    // settings would fail the selection checks below.
    enable("1", [] {
        scan_settings.paper_index = 2;
        scan_settings.scan_mode = 1;
        scan_settings.scan_type = 1;
        scan_settings.resolution = 600;
    });
    HWND auto_form = source.auto_form;
    ASSERT_EQ(form(), auto_form);
    EXPECT_EQ(source.manual_form, nullptr);
    EXPECT_TRUE(IsWindowVisible(auto_form));
    EXPECT_EQ(text_of(auto_form), " Generic R7KZ-1/2 Scanner");
    EXPECT_EQ(entries(auto_form, MAIN_ORIGINAL_SIZE),
              (std::vector<std::string>{"A4", "B5", "A5", "FLS", "Legal", "Letter", "Half Letter", "16K", "Custom"}));
    EXPECT_EQ(entries(auto_form, MAIN_SCAN_TYPE), (std::vector<std::string>{"True Color", "Gray", "Photo", "B/W"}));
    EXPECT_EQ(entries(auto_form, MAIN_RESOLUTION),
              (std::vector<std::string>{"150dpi x 150dpi", "300dpi x 300dpi", "600dpi x 600dpi"}));
    EXPECT_EQ(selected(auto_form, MAIN_ORIGINAL_SIZE), 2);
    EXPECT_EQ(selected(auto_form, MAIN_SCAN_TYPE), 1);
    EXPECT_EQ(selected(auto_form, MAIN_RESOLUTION), 2);
    EXPECT_EQ(IsDlgButtonChecked(auto_form, MAIN_AUTO), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(auto_form, MAIN_MANUAL), BST_UNCHECKED);
    // From here only the size text is under test. The settings are changed behind the form's back,
    // and update_image_size() must write the new text into the open form: 2550 x 3300 x 3 bytes
    // are 24653 KB.
    scan_settings.x_resolution = scan_settings.y_resolution = 300;
    scan_settings.area_width = 850;
    scan_settings.area_length = 1100;
    scan_settings.scan_type = 0;
    update_image_size();
    EXPECT_EQ(text_of(auto_form, MAIN_IMAGE_SIZE), "24653 KB");

    // The pair is centred on the screen, the form at the preview's left.
    const RECT form_frame = frame_of(auto_form);
    const RECT preview_frame = frame_of(source.preview_window);
    const int mw = form_frame.right - form_frame.left;
    const int pw = preview_frame.right - preview_frame.left;
    const int ph = preview_frame.bottom - preview_frame.top;
    // The stored width is the form's whole window frame. The moves use it to keep the two windows
    // edge to edge.
    EXPECT_EQ(pair_position.main_form_width, mw);
    // Ten pixels above the middle, but not off the screen: with a screen height of 768 and a
    // preview 600 high the top is 384 - 300 - 10 = 74, and on a screen 600 high it would be -10
    // and becomes 0.
    int top = module_values.screen_height / 2 - ph / 2 - 10;
    if (top < 0) top = 0;
    // On a screen 1024 wide, with a form of 300 and a preview of 400, the preview starts at 512 +
    // 350 - 400 = 462 and the form at 162. The pair ends at 862, which leaves 162 free on either
    // side.
    EXPECT_EQ(preview_frame.left, module_values.screen_width / 2 + (mw + pw) / 2 - pw);
    EXPECT_EQ(preview_frame.top, top);
    EXPECT_EQ(form_frame.left, preview_frame.left - mw);
    EXPECT_EQ(form_frame.top, preview_frame.top);
}

TEST_F(MainForm, ThePairMovesTogetherWhicheverWindowMoves) {
    enable();
    HWND preview = source.preview_window;
    const int mw = pair_position.main_form_width;
    const RECT preview_size = frame_of(preview);
    // MoveWindow sends its messages before it returns, so the form has already followed when the
    // next line reads its frame.
    MoveWindow(preview, 500, 200, preview_size.right - preview_size.left, preview_size.bottom - preview_size.top, TRUE);
    EXPECT_EQ(frame_of(form()).left, 500 - mw);
    EXPECT_EQ(frame_of(form()).top, 200);
    const RECT form_size = frame_of(form());
    // The other direction: the form leads and the preview must land one form width to its right,
    // at the same top.
    MoveWindow(form(), 120, 60, form_size.right - form_size.left, form_size.bottom - form_size.top, TRUE);
    EXPECT_EQ(frame_of(preview).left, 120 + mw);
    EXPECT_EQ(frame_of(preview).top, 60);
    EXPECT_EQ(frame_of(preview).right - frame_of(preview).left, preview_size.right - preview_size.left)
        << "sizes are kept";
}

struct ScanTypeCase {
    const char* name;
    std::vector<int16_t> allowed;
    // A scan mode, not a list position: 0 True Color, 1 Gray, 2 Photo, 5 B/W. The modes stay the
    // same when the host's limits shorten the list, while the positions move.
    int32_t stored_mode;
    std::vector<std::string> listed;
    int32_t mode;
    const char* shown;
};

// A stored mode the host allows is kept; one it does not allow gives way to the first entry left
// in the list. One-bit images bring in both Photo and B/W, so with only TWPT_BW allowed a stored
// colour mode becomes Photo. The last case allows the types in reverse and still expects the list
// in its usual order.
const ScanTypeCase scan_type_cases[] = {
    {"RGB and gray, photo stored", {TWPT_RGB, TWPT_GRAY}, 2, {"True Color", "Gray"}, 0, "True Color"},
    {"RGB and gray, B/W stored", {TWPT_RGB, TWPT_GRAY}, 5, {"True Color", "Gray"}, 0, "True Color"},
    {"RGB and gray, gray stored", {TWPT_RGB, TWPT_GRAY}, 1, {"True Color", "Gray"}, 1, "Gray"},
    {"RGB only, gray stored", {TWPT_RGB}, 1, {"True Color"}, 0, "True Color"},
    {"gray and one bit, colour stored", {TWPT_GRAY, TWPT_BW}, 0, {"Gray", "Photo", "B/W"}, 1, "Gray"},
    {"one bit only, colour stored", {TWPT_BW}, 0, {"Photo", "B/W"}, 2, "Photo"},
    {"gray only, B/W stored", {TWPT_GRAY}, 5, {"Gray"}, 1, "Gray"},
    {"all, B/W stored", {TWPT_BW, TWPT_GRAY, TWPT_RGB}, 5, {"True Color", "Gray", "Photo", "B/W"}, 5, "B/W"},
};

TEST_F(MainForm, TheScanTypeListHoldsWhatTheHostAllows) {
    for (const ScanTypeCase& c : scan_type_cases) {
        SCOPED_TRACE(c.name);
        enable("1", [&c] {
            // Marks every slot as unused before the case fills the first ones. Zero would not do,
            // since 0 is TWPT_BW and would allow one-bit images.
            for (int16_t& type : scan_settings.allowed_pixel_types) type = -1;
            for (size_t k = 0; k < c.allowed.size(); ++k) scan_settings.allowed_pixel_types[k] = c.allowed[k];
            scan_settings.scan_mode = c.stored_mode;
        });
        EXPECT_EQ(entries(form(), MAIN_SCAN_TYPE), c.listed);
        EXPECT_EQ(scan_settings.scan_mode, c.mode);
        EXPECT_EQ(scan_settings.scan_type, scan_type_for(c.mode));
        EXPECT_EQ(text_of(form(), MAIN_SCAN_TYPE), c.shown);
        disable();
        // Each round needs a source that is closed again, because enable() opens it anew.
        ASSERT_EQ(close(), TWRC_SUCCESS);
    }
}

TEST_F(MainForm, ChoosingAScanTypeSetsModeAndTypeAndTheManualFormsButtons) {
    enable("1", [] { scan_settings.manual_mode = 1; });
    HWND manual = source.manual_form;
    ASSERT_EQ(form(), manual);
    struct Choice {
        int position;
        int32_t mode, type;
        bool sharp_curves_levels, balance_hue;
    };
    // Goes from the type with the fewest buttons to the one with all of them, so the buttons must
    // also come back after being hidden. B/W shows how the three numbers differ: position 3, mode
    // 5, type 3.
    const Choice choices[] = {
        {3, 5, 3, false, false},  // B/W
        {2, 2, 2, false, false},  // Photo
        {1, 1, 1, true, false},   // Gray
        {0, 0, 0, true, true},    // True Color
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.position);
        choose(manual, MAIN_SCAN_TYPE, c.position);
        EXPECT_EQ(scan_settings.scan_mode, c.mode);
        EXPECT_EQ(scan_settings.scan_type, c.type);
        // Brightness and contrast apply to all four types, so this button stays while the others
        // come and go.
        EXPECT_TRUE(visible(manual, MAIN_BRIGHTNESS_CONTRAST));
        for (int id : {MAIN_SHARP, MAIN_CURVES, MAIN_LEVELS}) EXPECT_EQ(visible(manual, id), c.sharp_curves_levels) << id;
        for (int id : {MAIN_COLOR_BALANCE, MAIN_HUE_SATURATION}) EXPECT_EQ(visible(manual, id), c.balance_hue) << id;
    }
    // The other lists.
    choose(manual, MAIN_ORIGINAL_SIZE, 4);
    // The list position and the paper's code are stored side by side: Legal is position 4 with
    // code 11, and Custom, at position 8, has code 255.
    EXPECT_EQ(scan_settings.paper_index, 4);
    EXPECT_EQ(scan_settings.paper_code, 11);
    choose(manual, MAIN_ORIGINAL_SIZE, 8);
    EXPECT_EQ(scan_settings.paper_code, 255);
    choose(manual, MAIN_RESOLUTION, 0);
    // Both the dpi value and the list position are stored, and both must follow the choice.
    EXPECT_EQ(scan_settings.resolution, 150);
    EXPECT_EQ(scan_settings.resolution_index, 0);
    choose(manual, MAIN_ROTATION, 2);
    EXPECT_EQ(scan_settings.rotation, 2);
}

struct ScanCheckCase {
    const char* name;
    // What the simulated scanner reports from the start, so the source already knows of the feeder
    // when the forms come up.
    const char* sim;      // the scanner when the source opens
    // A fault that must not be there earlier, so that the forms come up normally and the Scan
    // button is the first to meet it.
    const char* control;  // changed after the forms are up
    int32_t width, length;
    // For the types 0 is True Color, 1 Gray and 3 B/W; for the resolutions 1 is 300 dpi and 2 is
    // 600; for the papers 5 is Letter and 8 is Custom.
    int scan_type, resolution, paper;  // list positions
    const char* refusal;               // "" when the scan is handed over
    // 1 only when a feeder scan is really handed over; a refused feeder scan must leave it at 0.
    uint8_t adf_scan;
};

// The limits are tested from both sides. An area of 9 is refused in either direction and 10 by 10,
// a tenth of an inch square, goes through. With the feeder, Gray is refused at 600 dpi and
// accepted at 300 with everything else the same.
const ScanCheckCase scan_check_cases[] = {
    {"area 9 wide", "1", "", 9, 1100, 0, 1, 5, "Scan Area Too Small", 0},
    {"area 9 long", "1", "", 850, 9, 0, 1, 5, "Scan Area Too Small", 0},
    {"area 10 by 10", "1", "", 10, 10, 0, 1, 5, "", 0},
    {"feeder, True Color", "adf=2", "", 850, 1100, 0, 1, 5, "ADF scanning not support Color mode", 0},
    {"feeder, Gray 600", "adf=2", "", 850, 1100, 1, 2, 5, "ADF scanning not support Gray and 600x600dpi", 0},
    {"feeder, Gray 300", "adf=2", "", 850, 1100, 1, 1, 5, "", 1},
    {"feeder, B/W Custom", "adf=2", "", 850, 1100, 3, 1, 8, "ADF scanning not support Custom size", 0},
    {"busy", "1", "status=3", 850, 1100, 0, 1, 5, "Scanner Busy", 0},
    {"paper jam", "1", "status=1", 850, 1100, 0, 1, 5, "Document JAM on machine", 0},
    {"machine error", "1", "status=2", 850, 1100, 0, 1, 5, "Machine Error", 0},
    {"jam in the feeder", "1", "ext_jam=1", 850, 1100, 0, 1, 5, "Document JAM on machine", 0},
    {"unplugged", "1", "unplug=1", 850, 1100, 0, 1, 5, "Scanner Not Ready", 0},
};

// The names of the files in the folder.
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    // A folder that cannot be searched gives an empty list rather than a failure.
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    // The search promises no order, so the names are sorted to let two listings be compared
    // directly.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(MainForm, ScanChecksTheAreaTheScannerAndTheFeederBeforeItHandsOver) {
    const std::string settings_file = path("ZJXXXX.ini");
    for (const ScanCheckCase& c : scan_check_cases) {
        SCOPED_TRACE(c.name);
        enable(c.sim);
        HWND auto_form = form();
        choose(auto_form, MAIN_SCAN_TYPE, c.scan_type);
        choose(auto_form, MAIN_RESOLUTION, c.resolution);
        choose(auto_form, MAIN_ORIGINAL_SIZE, c.paper);
        if (*c.control) control(c.control);
        // Removes any file left by an earlier case, so finding one after the press proves that
        // this press saved the settings.
        DeleteFileA(settings_file.c_str());
        // Remembered rather than assumed, because a refused scan must leave the preview as it was,
        // shown or not.
        const bool preview_shown = IsWindowVisible(source.preview_window) != FALSE;
        const std::vector<std::string> files_before = files_in(path("."));
        // Counted with the forms already up, so that their own threads and blocks do not look like
        // something the refused scan left behind.
        const Leftovers before = leftovers();
        // The area as the preview would have drawn it; its paint recomputes the area from
        // its own selection, so it is set right before the press.
        scan_settings.area_width = c.width;
        scan_settings.area_length = c.length;
        // The choice in the list sets `resolution`; the two directions are set to match it here,
        // together with the area.
        scan_settings.x_resolution = scan_settings.y_resolution = scan_settings.resolution;
        // Starts as true so that the check below can see the press clear it. It must be false
        // whether the scan is refused or handed over.
        scan_job.job_prepared = true;

        EXPECT_EQ(scan_message(), c.refusal);
        EXPECT_FALSE(scan_job.job_prepared);
        EXPECT_EQ(scan_settings.adf_scan, c.adf_scan);
        const bool handed_over = *c.refusal == '\0';
        // State 6 means a transfer is ready for the host to fetch, and 5 that the source is only
        // enabled.
        EXPECT_EQ(source.ds_state, handed_over ? 6 : 5);
        EXPECT_EQ(IsWindowVisible(auto_form) != FALSE, !handed_over);
        EXPECT_EQ(IsWindowVisible(source.preview_window) != FALSE, !handed_over && preview_shown);
        EXPECT_EQ(GetFileAttributesA(settings_file.c_str()) != INVALID_FILE_ATTRIBUTES, handed_over)
            << "the settings are saved when the scan is handed over";
        if (!handed_over) {
            EXPECT_TRUE(IsWindowEnabled(auto_form) && IsWindowEnabled(GetDlgItem(auto_form, MAIN_SCAN)))
                << "the form stays usable";
            // No working file, thread or block stays behind. (The process's handle count
            // moves with the message box's own resources.)
            EXPECT_EQ(files_in(path(".")), files_before);
            const Leftovers after = leftovers();
            EXPECT_EQ(after.threads, before.threads);
            EXPECT_EQ(after.blocks, before.blocks);
        }
        control("");
        // After a scan that was handed over the source is in state 6 here, and the disable must
        // succeed from there as well as from 5.
        disable();
        ASSERT_EQ(close(), TWRC_SUCCESS);
    }
}

TEST_F(MainForm, AutoToManualAndBackKeepsTheSelectionsAndResetsRotationAndSharpness) {
    enable();
    HWND auto_form = source.auto_form;
    choose(auto_form, MAIN_ORIGINAL_SIZE, 2);
    choose(auto_form, MAIN_SCAN_TYPE, 1);
    choose(auto_form, MAIN_RESOLUTION, 2);
    // From here to the levels value everything is moved off neutral. The switch must reset
    // rotation, sharpness, tables, hue and saturation but leave the middle level at 90, which
    // shows that it does not simply reset all adjustments.
    scan_settings.rotation = 1;
    scan_settings.sharpness = 2;
    invert_tables();
    adjustments.hue[0] = 40;
    adjustments.saturation[3] = -20;
    packed_hue_saturation[0] = 40;
    adjustments.levels_mid[0] = 90;
    const RECT auto_frame = frame_of(auto_form);

    press(auto_form, MAIN_MANUAL);
    HWND manual = source.manual_form;
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(scan_settings.manual_mode, 1);
    EXPECT_EQ(form(), manual);
    EXPECT_TRUE(IsWindowVisible(manual));
    EXPECT_FALSE(IsWindowVisible(auto_form));
    EXPECT_EQ(text_of(manual), " Generic R7KZ-1/2 Scanner");
    // The Manual form opens where the Auto form stood, so the pair does not jump on the screen.
    EXPECT_EQ(frame_of(manual).left, auto_frame.left);
    EXPECT_EQ(frame_of(manual).top, auto_frame.top);
    for (int list : {MAIN_ORIGINAL_SIZE, MAIN_SCAN_TYPE, MAIN_RESOLUTION})
        EXPECT_EQ(selected(manual, list), selected(auto_form, list)) << list;
    EXPECT_EQ(selected(manual, MAIN_SCAN_TYPE), 1);
    EXPECT_EQ(IsDlgButtonChecked(manual, MAIN_MANUAL), BST_CHECKED);
    // The focus has to move to the button of the mode just chosen, since the button that was
    // pressed is on a form now hidden.
    EXPECT_EQ(GetFocus(), GetDlgItem(manual, MAIN_MANUAL));
    EXPECT_LE(largest_table_step(), 2) << "the inverted tables are gone";
    EXPECT_EQ(adjustments.hue[0], 0);
    EXPECT_EQ(adjustments.saturation[3], 0);
    for (uint8_t b : packed_hue_saturation) EXPECT_EQ(b, 0);
    EXPECT_EQ(scan_settings.rotation, 0);
    EXPECT_EQ(scan_settings.sharpness, 0);
    EXPECT_EQ(adjustments.levels_mid[0], 90) << "the other adjustments stay";
    EXPECT_EQ(selected(manual, MAIN_ROTATION), 0);
    // The carried-over type also decides which buttons show: with Gray selected the colour balance
    // button is hidden from the start.
    EXPECT_FALSE(visible(manual, MAIN_COLOR_BALANCE)) << "gray";

    press(manual, MAIN_MANUAL);
    EXPECT_EQ(form(), manual) << "the active mode again does nothing";

    choose(manual, MAIN_ROTATION, 1);
    choose(manual, MAIN_ORIGINAL_SIZE, 6);
    // The way back resets too. Rotation and sharpness get new values here, as the switch to Manual
    // had already cleared the first ones.
    scan_settings.sharpness = 3;
    press(manual, MAIN_AUTO);
    EXPECT_EQ(scan_settings.manual_mode, 0);
    EXPECT_EQ(form(), auto_form);
    EXPECT_TRUE(IsWindowVisible(auto_form));
    EXPECT_FALSE(IsWindowVisible(manual));
    EXPECT_EQ(source.manual_form, manual) << "kept for the next switch";
    EXPECT_EQ(selected(auto_form, MAIN_ORIGINAL_SIZE), 6);
    EXPECT_EQ(selected(auto_form, MAIN_SCAN_TYPE), 1);
    EXPECT_EQ(selected(auto_form, MAIN_RESOLUTION), 2);
    EXPECT_EQ(scan_settings.rotation, 0);
    EXPECT_EQ(scan_settings.sharpness, 0);
    // The hidden Manual form's rotation list is put back as well, or the next switch would show a
    // rotation that the settings no longer hold.
    EXPECT_EQ(selected(manual, MAIN_ROTATION), 0);
    EXPECT_EQ(IsDlgButtonChecked(auto_form, MAIN_AUTO), BST_CHECKED);

    press(auto_form, MAIN_MANUAL);
    EXPECT_EQ(source.manual_form, manual) << "the Manual form is reused";
    EXPECT_TRUE(IsWindowVisible(manual));
}

TEST_F(MainForm, DefaultPutsTheAdjustmentsBack) {
    enable("1", [] { scan_settings.manual_mode = 1; });
    HWND manual = form();
    // Another name for the global, not a copy, so what is written here is what the button has to
    // reset.
    AdjustmentSettings& a = adjustments;
    // Every value Default is answerable for gets something other than its default first. Without
    // that, a value the button forgot would still pass the checks.
    invert_tables();
    a.hue[0] = 10;
    a.lightness[6] = -5;
    packed_hue_saturation[3] = 7;
    for (int r = 0; r < 3; ++r) a.balance_cyan_red[r] = a.balance_magenta_green[r] = a.balance_yellow_blue[r] = 9;
    a.balance_range = 2;
    a.brightness = 11;
    a.contrast = -12;
    scan_settings.sharpness = 2;
    choose(manual, MAIN_ROTATION, 2);
    for (int k = 0; k < 4; ++k) {
        a.levels_in_high[k] = a.levels_out_high[k] = 200;
        a.levels_in_low[k] = a.levels_out_low[k] = 20;
        a.levels_gamma[k] = 150;
        a.levels_mid[k] = 77;
        a.curve_percent[k] = a.curve_percent_colour[k] = 30;
    }
    a.levels_gray_in_high = a.levels_gray_out_high = a.levels_colour_in_high = a.levels_colour_out_high = 201;
    a.levels_gray_in_low = a.levels_gray_out_low = a.levels_colour_in_low = a.levels_colour_out_low = 21;
    a.levels_gray_gamma = a.levels_colour_gamma = 151;
    a.curve_mode = a.curve_mode_colour = a.curve_mode_gray = curve_straight;
    a.curve_percent_gray = 31;
    a.curve_y[0][3] = 5;

    press(manual, MAIN_DEFAULT);
    EXPECT_LE(largest_table_step(), 2) << "the inverted tables are gone";
    // Values joined with | give 0 only when each of them is 0, so one check covers all three.
    for (int k = 0; k < 7; ++k) EXPECT_EQ(a.hue[k] | a.saturation[k] | a.lightness[k], 0);
    for (uint8_t b : packed_hue_saturation) EXPECT_EQ(b, 0);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(a.balance_cyan_red[r] | a.balance_magenta_green[r] | a.balance_yellow_blue[r], 0);
    EXPECT_EQ(a.balance_range, 0);
    EXPECT_EQ(a.brightness, 0);
    EXPECT_EQ(a.contrast, 0);
    EXPECT_EQ(scan_settings.sharpness, 0);
    EXPECT_EQ(scan_settings.rotation, 0);
    EXPECT_EQ(selected(manual, MAIN_ROTATION), 0);
    for (int k = 0; k < 4; ++k) {
        // Compared as one list, so a failure prints all seven values and shows at once which one
        // was missed.
        EXPECT_EQ(std::vector<int>({a.levels_in_high[k], a.levels_out_high[k], a.levels_in_low[k], a.levels_out_low[k],
                                    a.levels_gamma[k], a.curve_percent[k], a.curve_percent_colour[k]}),
                  std::vector<int>({255, 255, 0, 0, 100, 0, 0}))
            << k;
        EXPECT_EQ(a.levels_mid[k], 77) << "not touched";
    }
    EXPECT_EQ(std::vector<int>({a.levels_gray_in_high, a.levels_gray_out_high, a.levels_colour_in_high,
                                a.levels_colour_out_high, a.levels_gray_in_low, a.levels_gray_out_low,
                                a.levels_colour_in_low, a.levels_colour_out_low, a.levels_gray_gamma,
                                a.levels_colour_gamma}),
              std::vector<int>({255, 255, 255, 255, 0, 0, 0, 0, 100, 100}));
    for (const CurveRect* rect : {&a.curve_graph_rect, &a.curve_points_rect, &a.curve_rect_colour, &a.curve_rect_gray})
        EXPECT_EQ(std::vector<int>({rect->left, rect->top, rect->right, rect->bottom}),
                  std::vector<int>({20, 250, 300, 463}));
    EXPECT_EQ(a.curve_mode | a.curve_mode_colour | a.curve_mode_gray | a.curve_percent_gray, 0);
    // The curves lie on the diagonal of the graph rectangle again, the five points evenly
    // from its bottom-left corner.
    for (int k = 0; k < curve_points; ++k) {
        // Multiplied before it is divided, so the rounding does not add up: x runs 20, 89, 159,
        // 229, 299 and y runs 463, 410, 357, 304, 251. The last point lies one pixel inside the
        // right edge, 300, and the top edge, 250.
        EXPECT_EQ(a.curve_x[0][first_curve_slot + k], 20 + k * 279 / 4) << k;
        EXPECT_EQ(a.curve_y[0][first_curve_slot + k], 463 - k * 212 / 4) << k;
    }
    EXPECT_EQ(GetFocus(), GetDlgItem(manual, MAIN_SCAN_TYPE));
}

TEST_F(MainForm, WithoutAScannerOnlyAboutAndCloseWork) {
    enable("1", [] {
        scan_settings.manual_mode = 1;
        // An optical resolution of 0 is how the forms recognise that there is no scanner. It is
        // set after a normal open, so the windows still come up and can be looked at.
        scan_settings.optical_resolution = 0;
    });
    HWND manual = form();
    for (int id : {MAIN_ORIGINAL_SIZE, MAIN_SCAN_TYPE, MAIN_RESOLUTION, MAIN_AUTO, MAIN_MANUAL, MAIN_SCAN, MAIN_ROTATION,
                   MAIN_DEFAULT, MAIN_BRIGHTNESS_CONTRAST, MAIN_SHARP, MAIN_CURVES, MAIN_LEVELS, MAIN_COLOR_BALANCE,
                   MAIN_HUE_SATURATION})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(manual, id))) << id;
    for (int id : {MAIN_ABOUT, IDCANCEL}) EXPECT_TRUE(IsWindowEnabled(GetDlgItem(manual, id))) << id;
    for (int id : {PREVIEW_PRESCAN, PREVIEW_HELP, PREVIEW_UNIT})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(source.preview_window, id))) << id;
    // Clear is the one preview button of these four that stays enabled without a scanner.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(source.preview_window, PREVIEW_CLEAR)));
}

TEST_F(MainForm, CloseAndEscAskTheHostToCloseAndLeaveTheWindowsToTheDisable) {
    for (bool from_preview : {false, true}) {
        SCOPED_TRACE(from_preview ? "Esc in the preview" : "Close");
        enable();
        ASSERT_TRUE(scanner_is_open());
        HWND auto_form = form();
        HWND preview = source.preview_window;
        // Esc reaches a dialog as a command with IDCANCEL, the same id the form's Close button
        // has, so both ways must end alike.
        if (from_preview)
            SendMessageA(preview, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        else
            press(auto_form, IDCANCEL);
        EXPECT_FALSE(scanner_is_open()) << "the device handles are closed";
        // Closing is only a request to the host. The source stays enabled until the host answers
        // with the disable, though the device has been let go already.
        EXPECT_EQ(source.ds_state, 5);
        EXPECT_TRUE(IsWindow(auto_form) && IsWindow(preview)) << "the host's disable takes them down";
        disable();
        EXPECT_FALSE(IsWindow(auto_form));
        EXPECT_FALSE(IsWindow(preview));
        ASSERT_EQ(close(), TWRC_SUCCESS);
    }
}

// What WM_DRAWITEM paints for a picture button into a memory picture the size of the
// button, first filled with a colour no bitmap uses; the picture's pixels, row by row.
std::vector<COLORREF> drawn_button(HWND form, int id, UINT state) {
    // A client rectangle starts at 0, 0, so its right and bottom are also the width and height of
    // the picture.
    RECT box{};
    GetClientRect(GetDlgItem(form, id), &box);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Made to match the screen, not the memory context: a new memory context holds a single
    // monochrome pixel, and a bitmap made to match it would lose the colours.
    HBITMAP picture = CreateCompatibleBitmap(screen, box.right, box.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ previous = SelectObject(memory, picture);
    HBRUSH unused = CreateSolidBrush(RGB(1, 2, 3));
    FillRect(memory, &box, unused);
    DeleteObject(unused);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(id);
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hwndItem = GetDlgItem(form, id);
    item.hDC = memory;
    item.rcItem = box;
    // Sent, not posted, so the form has finished painting when the pixels are read.
    SendMessageA(form, WM_DRAWITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&item));
    std::vector<COLORREF> pixels;
    for (int y = 0; y < box.bottom; ++y)
        for (int x = 0; x < box.right; ++x) pixels.push_back(GetPixel(memory, x, y));
    // The bitmap has to leave the context first, because GDI does not delete one that is still
    // selected.
    SelectObject(memory, previous);
    DeleteObject(picture);
    DeleteDC(memory);
    return pixels;
}

TEST_F(MainForm, PictureButtonsDrawTheirNormalOrPressedBitmapOverTheWholeButton) {
    enable("1", [] { scan_settings.manual_mode = 1; });
    HWND manual = form();
    const int ids[] = {MAIN_BRIGHTNESS_CONTRAST, MAIN_SHARP, MAIN_CURVES,
                       MAIN_LEVELS, MAIN_COLOR_BALANCE, MAIN_HUE_SATURATION};
    std::vector<std::vector<COLORREF>> normals;
    for (int id : ids) {
        SCOPED_TRACE(id);
        const std::vector<COLORREF> normal = drawn_button(manual, id, 0);
        const std::vector<COLORREF> pressed = drawn_button(manual, id, ODS_SELECTED);
        ASSERT_FALSE(normal.empty());
        for (COLORREF pixel : normal) ASSERT_NE(pixel, RGB(1, 2, 3)) << "the bitmap covers the button";
        // Raised: light top-left corner; pressed in: dark.
        EXPECT_EQ(normal.front(), RGB(255, 255, 255));
        EXPECT_EQ(pressed.front(), RGB(0, 0, 0));
        EXPECT_NE(normal, pressed);
        // Compares with the buttons drawn before this one, so two buttons that share a picture by
        // mistake are found.
        for (const std::vector<COLORREF>& other : normals) EXPECT_NE(normal, other) << "a picture of its own";
        normals.push_back(normal);
    }
    // Without a scanner the buttons are not drawn.
    scan_settings.optical_resolution = 0;
    // With the optical resolution at 0 the form must leave the fill colour untouched, although the
    // buttons still exist and the same message arrives.
    for (COLORREF pixel : drawn_button(manual, MAIN_SHARP, 0)) ASSERT_EQ(pixel, RGB(1, 2, 3));
    // The pressed drawings held the hover help back until a button release that no mouse
    // made here.
    set_hover_pressed(false);
}

TEST_F(MainForm, AJobNoTransferTookOverIsGivenUpAndTheWindowsComeBack) {
    enable();
    HWND auto_form = form();
    HWND preview = source.preview_window;
    // Both windows are hidden by hand, as they are after a scan has been handed over, without
    // running a real scan.
    ShowWindow(auto_form, SW_HIDE);
    ShowWindow(preview, SW_HIDE);
    // A message the form has no use for. The check on a waiting job must run on any message that
    // arrives, not just on particular ones.
    const UINT unhandled = WM_APP + 7;
    scan_job.scan_job_state = 1;
    // One second old and so still within the limit: the job and the hidden windows must stay as
    // they are.
    scan_job.scan_job_started_at = GetTickCount() - 1000;
    SendMessageA(auto_form, unhandled, 0, 0);
    EXPECT_EQ(scan_job.scan_job_state, 1) << "a job is given its time";
    EXPECT_FALSE(IsWindowVisible(auto_form));
    // One second past the limit. The next message must clear the job and show both windows again,
    // or the user would be left with no window to work in.
    scan_job.scan_job_started_at = GetTickCount() - scan_job_timeout_ms - 1000;
    SendMessageA(auto_form, unhandled, 0, 0);
    EXPECT_EQ(scan_job.scan_job_state, 0);
    EXPECT_TRUE(IsWindowVisible(auto_form));
    EXPECT_TRUE(IsWindowVisible(preview));
}

// The modal dialogs the forms open: the test's body runs inside their modal loop.
struct DialogVisit {
    // The id of a control that only the awaited dialog has among the windows visible at the time;
    // it tells that dialog from the form.
    int marker = 0;
    std::function<void(HWND)> body;
    bool visited = false;
};
// Global because a timer procedure is given no pointer of the caller's, so run_visit() has to find
// the marker and the body here.
DialogVisit visit;

BOOL CALLBACK find_visited_dialog(HWND window, LPARAM found) {
    char class_name[16] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    // "#32770" is the window class of every standard dialog, so the class alone does not decide.
    // The window must also be visible and hold the marker control.
    if (std::string(class_name) == "#32770" && IsWindowVisible(window) && GetDlgItem(window, visit.marker)) {
        *reinterpret_cast<HWND*>(found) = window;
        // FALSE ends the enumeration at the first match, so a later window cannot overwrite it.
        return FALSE;
    }
    return TRUE;
}

void CALLBACK run_visit(HWND, UINT, UINT_PTR, DWORD) {
    // The timer goes on firing until press_into_dialog() stops it, but the body may run only once.
    if (visit.visited) return;
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_visited_dialog, reinterpret_cast<LPARAM>(&dialog));
    // The dialog may not be up yet; the next tick tries again.
    if (!dialog) return;
    // Set before the body runs. The body may handle messages, and a tick arriving in the middle
    // would otherwise start it a second time.
    visit.visited = true;
    visit.body(dialog);
    // A body that left the dialog open would keep the modal loop, and with it the test, waiting
    // for good. EndDialog hides a dialog at once and it is destroyed only later, so a visible one
    // is one that nobody has ended.
    if (IsWindow(dialog) && IsWindowVisible(dialog)) EndDialog(dialog, IDCANCEL);
}

// Presses the button; true when a dialog with the marker control came up meanwhile.
bool press_into_dialog(HWND form, int button, int marker, std::function<void(HWND)> body) {
    visit = DialogVisit{marker, std::move(body)};
    // A timer without a window belongs to the thread, so the dialog's own modal loop delivers its
    // ticks. That is how the body gets to run while press() below is still waiting for the dialog
    // to close.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, run_visit);
    // Returns when the dialog has closed. If none opens it returns at once and no tick is handled,
    // which leaves `visited` false.
    press(form, button);
    KillTimer(nullptr, timer);
    return visit.visited;
}

struct AdjustCase {
    int button;
    const char* caption;
    int edit;           // the value the user types
    const char* typed;
    int pressed_first;  // a button pressed before typing, or 0
    // Asked after the dialog has gone, so it sees what OK left in the globals and not a preview
    // the dialog was showing.
    std::function<bool()> changed;
};

TEST_F(MainForm, EachPictureButtonRunsItsDialogWithThePreviewHiddenAndOkKeepsItsChange) {
    enable("1", [] { scan_settings.manual_mode = 1; });
    HWND manual = form();
    HWND preview = source.preview_window;
    const bool preview_shown = IsWindowVisible(preview) != FALSE;
    // More than the two steps that rebuilding neutral tables may cause, so only a real adjustment
    // counts.
    const auto tables_changed = [] { return largest_table_step() > 2; };
    // Sharpness and hue are checked by their stored values and the others through the tone tables.
    // The curves case presses its percentage button first, so that the percent typed after it is
    // taken up.
    const AdjustCase cases[] = {
        {MAIN_BRIGHTNESS_CONTRAST, "Brightness/Contrast", BRIGHTNESS_EDIT, "45", 0,
         [&] { return adjustments.brightness == 45 && tables_changed(); }},
        {MAIN_SHARP, "Sharp", SHARP_EDIT, "3", 0, [] { return scan_settings.sharpness == 3; }},
        {MAIN_CURVES, "Curves", CURVES_PERCENT_EDIT, "50", CURVES_PERCENTAGE, tables_changed},
        {MAIN_LEVELS, "Levels", LEVELS_IN_HIGH_EDIT, "200", 0, tables_changed},
        {MAIN_COLOR_BALANCE, "Color Balance", BALANCE_CYAN_RED_EDIT, "50", 0, tables_changed},
        {MAIN_HUE_SATURATION, "Hue/Saturation", HUE_EDIT, "90", 0, [] { return adjustments.hue[0] == 90; }},
    };
    for (const AdjustCase& c : cases) {
        SCOPED_TRACE(c.caption);
        // Clears what the previous dialog changed. Otherwise its altered tables would let the next
        // case pass without doing anything.
        press(manual, MAIN_DEFAULT);
        ASSERT_LE(largest_table_step(), 2);
        // The same control id marks all six adjustment dialogs; the caption check inside tells
        // whether the button opened the right one.
        const bool opened = press_into_dialog(manual, c.button, ADJUST_BEFORE, [&](HWND dialog) {
            EXPECT_EQ(text_of(dialog), c.caption);
            EXPECT_EQ(GetWindow(dialog, GW_OWNER), manual);
            EXPECT_FALSE(IsWindowVisible(preview)) << "the preview is hidden while the dialog runs";
            if (c.pressed_first) press(dialog, c.pressed_first);
            // Setting an edit control's text makes it notify its parent as typing does, so the
            // dialog takes the value up by its usual path.
            SetDlgItemTextA(dialog, c.edit, c.typed);
            press(dialog, IDOK);
            EXPECT_FALSE(IsWindowVisible(dialog)) << "OK ended it";
        });
        EXPECT_TRUE(opened);
        EXPECT_TRUE(c.changed());
        EXPECT_EQ(IsWindowVisible(preview) != FALSE, preview_shown) << "the preview is back";
    }
    // About, owned by the form as well.
    EXPECT_TRUE(press_into_dialog(manual, MAIN_ABOUT, ABOUT_VERSION, [&](HWND dialog) {
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), manual);
        EXPECT_EQ(text_of(dialog, ABOUT_VERSION), "V2.00");
        press(dialog, IDOK);
    }));
}

// What the screen shows of both windows side by side, for review.
void save_pair(const std::string& name) {
    for (HWND window : {current_main_form(), source.preview_window}) {
        // The picture is taken from the screen, so both windows are shown and raised to the top
        // without being moved or resized. Anything lying over them would be in the picture.
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        // Paints at once instead of waiting for the queue to run empty.
        UpdateWindow(window);
    }
    pump_messages();
    // An empty result means no picture was saved.
    EXPECT_FALSE(save_pair_screenshot(current_main_form(), source.preview_window, name).empty());
}

// Checks only that the pictures can be saved; how the forms look is left to whoever opens them.
TEST_F(MainForm, ScreenshotsOfBothFormsWithThePreview) {
    enable();
    update_image_size();
    save_pair("main_form_auto");
    press(form(), MAIN_MANUAL);
    // Called again after the switch, since the Manual form has a size text of its own to fill.
    update_image_size();
    save_pair("main_form_manual");
}

}  // namespace
