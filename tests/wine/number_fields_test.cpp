// The numeric field checks on a real edit control, white box: what the field shows
// afterwards, its selection, the result, the message box (text, icon, caption, owner),
// the clamp routine and the focus; the preview window standing for the main form; and
// the decimal separator of the user's profile.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/wine/bench/message_boxes.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "ui/number_fields.h"

namespace {

const char app_caption[] = "Generic R7KZ-1/2 Scanner";
constexpr int other_field = 101;   // first in the tab order: holds the focus before a check
constexpr int number_field = 102;  // the field checked

// A small dialog with two edits, built in memory.
struct alignas(4) FieldDialog {
    DLGTEMPLATE header{WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 2, 10, 10, 150, 50};
    WORD menu = 0, window_class = 0;
    WCHAR title[8] = L"Numbers";
    alignas(4) DLGITEMTEMPLATE first{WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0,
                                     5, 5, 60, 12, other_field};
    WORD first_class[2] = {0xffff, 0x0081};
    WORD first_text = 0, first_data = 0;
    alignas(4) DLGITEMTEMPLATE second{WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0,
                                      5, 25, 60, 12, number_field};
    WORD second_class[2] = {0xffff, 0x0081};
    WORD second_text = 0, second_data = 0;
};
static_assert(offsetof(FieldDialog, first) % 4 == 0 && offsetof(FieldDialog, second) % 4 == 0,
              "dialog items start on a DWORD boundary");

INT_PTR CALLBACK field_dialog_procedure(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

HWND create_field_dialog() {
    static FieldDialog field_dialog;
    return CreateDialogIndirectParamA(GetModuleHandleA(nullptr), &field_dialog.header, nullptr,
                                      field_dialog_procedure, 0);
}

std::string text_of(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Counts the focus arriving at the checked field.
int focus_arrivals = 0;
WNDPROC edit_procedure = nullptr;

LRESULT CALLBACK counting_edit(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SETFOCUS) ++focus_arrivals;
    return CallWindowProcA(edit_procedure, window, message, wparam, lparam);
}

// The owner of the first top-level window created while a check runs: its message box.
bool box_created = false;
HWND box_owner = nullptr;

LRESULT CALLBACK watch_creation(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND && !box_created) {
        const CREATESTRUCTA* create = reinterpret_cast<CBT_CREATEWNDA*>(lparam)->lpcs;
        if (!(create->style & WS_CHILD)) {
            box_created = true;
            box_owner = create->hwndParent;
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// The clamp routine of a field: records its call and writes the field's value back, as
// the dialogs' own do.
int clamp_calls = 0;
HWND clamp_window = nullptr;

void clamp_to_42(HWND window) {
    ++clamp_calls;
    clamp_window = window;
    SetDlgItemTextA(window, number_field, "42");
}

// What a check did.
struct Outcome {
    int result = -1;
    std::string text;
    DWORD selection_start = 0, selection_end = 0;
    std::vector<MessageBoxRecord> boxes;
    HWND box_owner_root = nullptr;
    int clamp_calls = 0;
    HWND clamp_window = nullptr;
    int focus_arrivals = 0;
};

class NumberFields : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
        source.resource_module = module_values.own_module;
        scan_settings.manual_mode = 0;
        form = create_field_dialog();
        ASSERT_NE(form, nullptr);
        source.auto_form = form;
    }
    void TearDown() override {
        for (HWND window : extra_windows) DestroyWindow(window);
        DestroyWindow(form);
        source = SourceState{};
        scan_settings = ScanSettings{};
    }

    HWND another_dialog() {
        HWND dialog = create_field_dialog();
        extra_windows.push_back(dialog);
        return dialog;
    }

    // Puts text into the field of `field_owner`, gives the focus to the other field and
    // runs the check on `window`.
    template <typename Check>
    Outcome run(HWND window, HWND field_owner, const char* text, Check check) {
        HWND field = GetDlgItem(field_owner, number_field);
        SetDlgItemTextA(field_owner, number_field, text);
        SetForegroundWindow(field_owner);
        SetFocus(GetDlgItem(field_owner, other_field));
        take_message_boxes();
        focus_arrivals = clamp_calls = 0;
        clamp_window = nullptr;
        box_created = false;
        box_owner = nullptr;
        edit_procedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(counting_edit)));
        HHOOK hook = SetWindowsHookExA(WH_CBT, watch_creation, nullptr, GetCurrentThreadId());

        Outcome outcome;
        outcome.result = check(window);

        UnhookWindowsHookEx(hook);
        SetWindowLongPtrA(field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(edit_procedure));
        outcome.text = text_of(field);
        SendMessageA(field, EM_GETSEL, reinterpret_cast<WPARAM>(&outcome.selection_start),
                     reinterpret_cast<LPARAM>(&outcome.selection_end));
        outcome.boxes = take_message_boxes();
        outcome.box_owner_root = box_created ? GetAncestor(box_owner, GA_ROOT) : nullptr;
        outcome.clamp_calls = clamp_calls;
        outcome.clamp_window = clamp_window;
        outcome.focus_arrivals = focus_arrivals;
        return outcome;
    }

    Outcome check_integer(HWND window, HWND field_owner, const char* text, int low, int high,
                          void (*clamp)(HWND)) {
        return run(window, field_owner, text,
                   [&](HWND w) { return check_integer_field(w, number_field, low, high, clamp); });
    }

    Outcome check_hundredths(HWND window, HWND field_owner, const char* text, int low, int high) {
        return run(window, field_owner, text,
                   [&](HWND w) { return check_hundredths_field(w, number_field, low, high); });
    }

    HWND form = nullptr;
    std::vector<HWND> extra_windows;
};

// What a case expects: box is the message's text, or null for none.
struct Expected {
    int result;
    const char* text;
    const char* box;
    bool clamped;
};

void expect_outcome(const Outcome& got, const Expected& want, HWND form) {
    EXPECT_EQ(got.result, want.result);
    EXPECT_EQ(got.text, want.text);
    // The whole text is selected, whatever happened.
    EXPECT_EQ(got.selection_start, 0u);
    EXPECT_EQ(got.selection_end, std::string(want.text).size());
    if (want.box) {
        ASSERT_EQ(got.boxes.size(), 1u);
        EXPECT_EQ(got.boxes[0].text, want.box);
        EXPECT_EQ(got.boxes[0].caption, app_caption);
        EXPECT_EQ(got.boxes[0].icon, static_cast<UINT>(MB_ICONWARNING));
        EXPECT_EQ(got.box_owner_root, form);
        EXPECT_GT(got.focus_arrivals, 0) << "the field gets the focus after the message";
    } else {
        EXPECT_TRUE(got.boxes.empty());
        EXPECT_EQ(got.focus_arrivals, 0);
    }
    EXPECT_EQ(got.clamp_calls, want.clamped ? 1 : 0);
    if (want.clamped) {
        EXPECT_EQ(got.clamp_window, form);
    }
}

struct IntegerCase {
    const char* typed;
    int low, high;
    bool with_clamp;
    Expected expected;
};

const IntegerCase integer_cases[] = {
    // A wrong character: cut there, or '0' in its place when it is the first; no message.
    {"12a5", 0, 100, true, {0, "12", nullptr, false}},
    {"a7", 0, 100, true, {0, "07", nullptr, false}},
    {".5", 0, 100, true, {0, "05", nullptr, false}},
    {"5-", -100, 100, true, {0, "5", nullptr, false}},
    {"1+", 0, 100, true, {0, "1", nullptr, false}},
    {"-a", -100, 100, true, {0, "-", nullptr, false}},
    {" 5", 0, 100, true, {0, "05", nullptr, false}},
    // In range.
    {"+5", 0, 100, true, {1, "+5", nullptr, false}},
    {"100", 0, 100, true, {1, "100", nullptr, false}},
    {"-100", -100, 100, true, {1, "-100", nullptr, false}},
    {"", -100, 100, true, {1, "", nullptr, false}},
    {"-", -100, 100, true, {1, "-", nullptr, false}},
    {"3", -2, 3, true, {1, "3", nullptr, false}},
    // Out of range: the message, the clamp routine when there is one, the focus.
    {"-5", 0, 100, true, {0, "42", "Illegal Number [0, 100]", true}},
    {"-5", 0, 100, false, {0, "-5", "Illegal Number [0, 100]", false}},
    {"101", -100, 100, true, {0, "42", "Illegal Number [-100, 100]", true}},
    {"4", -2, 3, true, {0, "42", "Illegal Number [-2, 3]", true}},
    {"", 1, 10, false, {0, "", "Illegal Number [1, 10]", false}},
    // Beyond 32 bits is out of range too, also of the widest range.
    {"4294967296", 0, 100, true, {0, "42", "Illegal Number [0, 100]", true}},
    {"99999999999", INT32_MIN, INT32_MAX, false,
     {0, "99999999999", "Illegal Number [-2147483648, 2147483647]", false}},
    {"-2147483649", INT32_MIN, INT32_MAX, false,
     {0, "-2147483649", "Illegal Number [-2147483648, 2147483647]", false}},
    {"-2147483648", INT32_MIN, INT32_MAX, false, {1, "-2147483648", nullptr, false}},
};

TEST_F(NumberFields, IntegerCheck) {
    for (const IntegerCase& c : integer_cases) {
        SCOPED_TRACE(std::string("\"") + c.typed + "\" in " + std::to_string(c.low) + ".." + std::to_string(c.high));
        Outcome got = check_integer(form, form, c.typed, c.low, c.high, c.with_clamp ? clamp_to_42 : nullptr);
        expect_outcome(got, c.expected, form);
    }
}

struct HundredthsCase {
    const char* typed;
    int low, high;
    Expected expected;
};

const HundredthsCase hundredths_cases[] = {
    // A wrong character: cut there, or '1' in its place when it is the first.
    {"-1", 10, 999, {0, "11", nullptr, false}},
    {"1-5", 10, 999, {0, "1", nullptr, false}},
    {"1a5", 10, 999, {0, "1", nullptr, false}},
    {"1,5", 10, 999, {0, "1", nullptr, false}},  // ',' is not the separator here
    {" 1.5", 10, 999, {0, "11.5", nullptr, false}},
    {"x", 10, 999, {0, "1", nullptr, false}},
    // In range.
    {"1.5", 10, 999, {1, "1.5", nullptr, false}},
    {"0.10", 10, 999, {1, "0.10", nullptr, false}},
    {".1", 10, 999, {1, ".1", nullptr, false}},
    {"9.99", 10, 999, {1, "9.99", nullptr, false}},
    {"9.999", 10, 999, {1, "9.999", nullptr, false}},  // cut to 9.99
    {"8.50", 10, 1400, {1, "8.50", nullptr, false}},
    {"", 0, 999, {1, "", nullptr, false}},
    // Out of range: the message with two-decimal bounds, the focus; no clamp routine.
    {"10", 10, 999, {0, "10", "Illegal Number [0.10, 9.99]", false}},
    {"0.09", 10, 999, {0, "0.09", "Illegal Number [0.10, 9.99]", false}},
    {"", 10, 999, {0, "", "Illegal Number [0.10, 9.99]", false}},
    {"+1.5", 10, 999, {0, "+1.5", "Illegal Number [0.10, 9.99]", false}},  // reads as no number
    {"14.01", 0, 1400, {0, "14.01", "Illegal Number [0.00, 14.00]", false}},
    {"99999999999.99", 10, 999, {0, "99999999999.99", "Illegal Number [0.10, 9.99]", false}},
};

TEST_F(NumberFields, HundredthsCheck) {
    for (const HundredthsCase& c : hundredths_cases) {
        SCOPED_TRACE(std::string("\"") + c.typed + "\" in " + std::to_string(c.low) + ".." + std::to_string(c.high));
        Outcome got = check_hundredths(form, form, c.typed, c.low, c.high);
        expect_outcome(got, c.expected, form);
    }
}

TEST_F(NumberFields, ALongTextIsReadWithinTheBuffer) {
    // Far longer than the text buffer: still out of range, and nothing is overrun.
    const std::string digits(2000, '9');
    Outcome whole = check_integer(form, form, digits.c_str(), 0, 100, nullptr);
    EXPECT_EQ(whole.result, 0);
    ASSERT_EQ(whole.boxes.size(), 1u);
    EXPECT_EQ(whole.boxes[0].text, "Illegal Number [0, 100]");

    const std::string cut = std::string(100, '1') + "x" + std::string(1000, '2');
    Outcome refused = check_hundredths(form, form, cut.c_str(), 10, 999);
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(refused.text, std::string(100, '1'));
    EXPECT_TRUE(refused.boxes.empty());
}

TEST_F(NumberFields, ThePreviewWindowStandsForTheCurrentMainForm) {
    HWND preview = another_dialog();
    HWND manual = another_dialog();
    ASSERT_TRUE(preview && manual);
    source.preview_window = preview;
    SetDlgItemTextA(preview, number_field, "777");

    struct FormCase {
        const char* name;
        int manual_mode;
        HWND manual_form;
        HWND expected;
    };
    const FormCase cases[] = {
        {"Auto mode", 0, manual, form},
        {"Manual mode", 1, manual, manual},
        {"Manual mode without a Manual form", 1, nullptr, form},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        scan_settings.manual_mode = c.manual_mode;
        source.manual_form = c.manual_form;

        Outcome cut = check_integer(preview, c.expected, "12a5", 0, 100, clamp_to_42);
        expect_outcome(cut, {0, "12", nullptr, false}, c.expected);
        Outcome out = check_integer(preview, c.expected, "-5", 0, 100, clamp_to_42);
        expect_outcome(out, {0, "42", "Illegal Number [0, 100]", true}, c.expected);
        Outcome fine = check_hundredths(preview, c.expected, "1.5", 10, 999);
        expect_outcome(fine, {1, "1.5", nullptr, false}, c.expected);
        Outcome high = check_hundredths(preview, c.expected, "10", 10, 999);
        expect_outcome(high, {0, "10", "Illegal Number [0.10, 9.99]", false}, c.expected);

        EXPECT_EQ(text_of(GetDlgItem(preview, number_field)), "777");
    }

    // A window other than the preview is worked on itself.
    scan_settings.manual_mode = 0;
    source.manual_form = nullptr;
    SetDlgItemTextA(form, number_field, "kept");
    Outcome own = check_integer(manual, manual, "a7", 0, 100, nullptr);
    expect_outcome(own, {0, "07", nullptr, false}, manual);
    EXPECT_EQ(text_of(GetDlgItem(form, number_field)), "kept");
}

// The user's "sDecimal" for the length of a test, put back afterwards.
class ProfileSeparator {
public:
    ProfileSeparator() {
        char value[64] = {};
        GetProfileStringA("intl", "sDecimal", absent, value, sizeof value);
        had_value = std::string(value) != absent;
        original = value;
    }
    ~ProfileSeparator() {
        WriteProfileStringA("intl", "sDecimal", had_value ? original.c_str() : nullptr);
    }
    void set(const char* value) { WriteProfileStringA("intl", "sDecimal", value); }

private:
    static constexpr const char* absent = "<absent>";
    bool had_value = false;
    std::string original;
};

std::string formatted(int32_t value) {
    char buffer[hundredths_text_size];
    format_hundredths(buffer, value);
    return buffer;
}

TEST_F(NumberFields, TheUsersDecimalSeparatorCountsAtOnce) {
    ProfileSeparator profile;
    profile.set(".");
    EXPECT_EQ(decimal_separator(), '.');
    EXPECT_EQ(formatted(850), "8.50");
    EXPECT_EQ(parse_hundredths("1,5"), not_hundredths);

    profile.set(",");
    EXPECT_EQ(decimal_separator(), ',');
    EXPECT_EQ(formatted(850), "8,50");
    EXPECT_EQ(formatted(5), "0,05");
    EXPECT_EQ(parse_hundredths("1,5"), 150);
    EXPECT_EQ(parse_hundredths("1.5"), 150);  // a typed '.' still counts
    expect_outcome(check_hundredths(form, form, "10", 10, 999), {0, "10", "Illegal Number [0,10, 9,99]", false},
                   form);
    expect_outcome(check_hundredths(form, form, "1.5", 10, 999), {1, "1.5", nullptr, false}, form);
    expect_outcome(check_hundredths(form, form, "1,5", 10, 999), {1, "1,5", nullptr, false}, form);
    // A value the source wrote into a field passes its check.
    expect_outcome(check_hundredths(form, form, formatted(850).c_str(), 10, 1400), {1, "8,50", nullptr, false},
                   form);
    expect_outcome(check_hundredths(form, form, "1;5", 10, 999), {0, "1", nullptr, false}, form);
    // The whole-number check knows no separator.
    expect_outcome(check_integer(form, form, "1,5", 0, 100, nullptr), {0, "1", nullptr, false}, form);

    // Only the first character counts; an empty or missing value means '.'.
    profile.set("'x");
    EXPECT_EQ(decimal_separator(), '\'');
    EXPECT_EQ(formatted(850), "8'50");
    profile.set("");
    EXPECT_EQ(decimal_separator(), '.');
    EXPECT_EQ(formatted(850), "8.50");
    profile.set(nullptr);
    EXPECT_EQ(decimal_separator(), '.');
    EXPECT_EQ(parse_hundredths("1,5"), not_hundredths);
}

}  // namespace
