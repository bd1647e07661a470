// The Brightness/Contrast and Sharp dialogs and the frame they share, each run modally from
// a test window as the Manual form runs them, and driven from inside their modal loop: with
// a preview image file in the test's temporary folder and without one.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/temp_folder.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "imaging/thumbnail.h"
#include "resources/resource_ids.h"
#include "sim/transport.h"
#include "tests/wine/bench/adjust_dialog_driver.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/dialog_template.h"
#include "tests/wine/bench/leftovers.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/screenshot.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "ui/adjust_dialogs.h"
#include "ui/adjust_frame.h"
#include "ui/thumbnails.h"

namespace {

// This allowance is passed to expect_nothing_left, so a small change in heap use between the two
// measurements does not fail the closing test.
constexpr SIZE_T heap_slack = 4096;

// ---------------------------------------------------------------------------------------
// Expected values, from the rules of the settings rather than from the code under test.

// Brightness and contrast alone on identity tables: out = trunc((in - 128) k + b + 128),
// clamped, with the single-precision constants taking part at their float values. Both at 0
// leave the tables as they are (k would be just below 1).
ToneTableSet brightness_contrast_tables(int brightness, int contrast, bool one_bit) {
    // Builds the expected tables with its own arithmetic, one output per input value. With
    // brightness 30 and contrast -20, k is 100 / 160 = 0.625 and the shift about 57.6, so input 0
    // gives 105, 128 gives 185 and 255 would give 264, which is clamped to 255.
    ToneTableSet set;
    set_identity_tables(&set);
    // Without this exit the formula would run with k slightly under 1, and truncation would lower
    // every input above 128 by one: 255 would come out as 254.
    if (brightness == 0 && contrast == 0) return set;
    // The two branches meet near 1 at contrast 0. Contrast 100 gives a slope of about 4 and
    // contrast -100 gives 100 / 400 = 0.25, so the divisor stays positive throughout the allowed
    // range.
    const double k = contrast >= 0 ? (3 * contrast + 100) * double(0.01f) : 100.0 / (100 - 3 * contrast);
    // The float constants lie slightly below their decimal values, and this shows after
    // truncation. Brightness 25 with the one-bit step gives a shift just under 12, so input 128
    // becomes 139, where an exact 0.48 would give 140.
    const double shift = brightness * double(one_bit ? 0.48f : 1.92f);
    for (auto& table : set.table)
        for (int v = 0; v < 256; ++v) {
            // The cast truncates and comes before the clamp, so the fraction is dropped and not
            // rounded: 185.6 becomes 185. Results outside 0 to 255 must be clamped before the
            // narrowing to uint8_t, which would otherwise wrap them.
            const int out = int((v - 128) * k + shift + 128);
            table[v] = uint8_t(out < 0 ? 0 : out > 255 ? 255 : out);
        }
    return set;
}

// The unadjusted picture with the tables and the sharpening level applied, as "after" shows it.
std::vector<uint8_t> adjusted_pristine(const ToneTableSet& tables, int32_t sharpness) {
    // Works on a copy, so the pristine picture the dialog holds is not altered by the comparison.
    // It must be called while the dialog is open, because the pictures are freed when it closes.
    std::vector<uint8_t> bytes = block_bytes(thumbnail_pictures.pristine);
    // With no pristine picture there are no bytes to adjust, and data() of an empty vector may be
    // null, so the empty vector is returned as it is.
    if (!bytes.empty()) adjust_thumbnail(bytes.data(), &tables, sharpness);
    return bytes;
}

// ---------------------------------------------------------------------------------------

class AdjustDialogs : public AdjustDialogTest {
protected:
    void SetUp() override {
        AdjustDialogTest::SetUp();
        // The popup has no owner and is not the form, so the modal loop, which disables the
        // dialog's owner, leaves it enabled. It belongs to the test's own thread, which
        // SetActiveWindow needs to be able to activate it.
        bystander = CreateWindowExA(0, "Static", "another window", WS_POPUP | WS_VISIBLE, 600, 100, 120, 80,
                                    nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bystander, nullptr);
    }
    void TearDown() override {
        // Undoes SetUp in reverse order: this class's window goes first, then what the base class
        // set up.
        DestroyWindow(bystander);
        AdjustDialogTest::TearDown();
    }

    // Returns once the dialog has ended, with the value it ended with, so a body has to finish by
    // closing the dialog through a button or WM_CLOSE. Bodies may capture the test's locals by
    // reference, since those outlive the call.
    INT_PTR run(int template_id, DLGPROC procedure, std::function<void(HWND)> body) {
        return run_dialog(template_id, procedure, ADJUST_AFTER, std::move(body));
    }
    INT_PTR run_brightness_contrast(std::function<void(HWND)> body) {
        return run(DIALOG_BRIGHTNESS_CONTRAST, BrigCont, std::move(body));
    }
    INT_PTR run_sharp(std::function<void(HWND)> body) { return run(DIALOG_SHARP, Sharp, std::move(body)); }

    // Returns the live tables by reference, so tests can both seed them and read what a dialog
    // built. A test that needs the earlier contents must copy them into a ToneTableSet before
    // running the dialog.
    ToneTableSet& colour_tables() { return adjustments.tone_tables[family_colour]; }

    HWND bystander = nullptr;
};

// ---------------------------------------------------------------------------------------
// Templates.

struct ExpectedItem {
    const char* window_class;
    // Several labels and the outer frame share the id -1, which is why items are matched by id and
    // text together.
    int id;
    const char* text;
    // Style bits that must be set in the low word, where the bits specific to a window class live.
    // Zero means the style is not compared, and SBS_HORZ is itself zero.
    DWORD low_style;
    // Position and size in dialog units. A cx of 0 means that the geometry is not compared, as for
    // the labels, which only have to be present and in order.
    int x, y, cx, cy;
};

void expect_template(int id, const char* caption, int cx, int cy, const std::vector<ExpectedItem>& items) {
    SCOPED_TRACE(caption);
    // The template is read from the resources of the running test program, not from the data
    // source's library.
    const DialogTemplate dialog = read_dialog_template(GetModuleHandleA(nullptr), id);
    ASSERT_TRUE(dialog.found);
    EXPECT_EQ(dialog.caption, caption);
    EXPECT_EQ(dialog.point_size, 8);
    EXPECT_EQ(dialog.font, "Helv");
    EXPECT_EQ(dialog.cx, cx);
    EXPECT_EQ(dialog.cy, cy);
    EXPECT_TRUE(dialog.style & WS_CAPTION);
    // Only the items the design places are compared; the labels beside them are free.
    size_t next = 0;
    for (const ExpectedItem& want : items) {
        // The search only moves forward, so the expected items must be listed in template order.
        // The index stays on the matched item, so two equal entries such as the ":" labels need a
        // different entry between them to match two separate items.
        while (next < dialog.items.size() &&
               !(dialog.items[next].id == want.id && dialog.items[next].text == want.text))
            ++next;
        // Reaching the end means the item is absent or stands earlier than expected. The assertion
        // leaves this helper only; the calling test goes on with its next template.
        ASSERT_LT(next, dialog.items.size()) << "missing item " << want.id << " \"" << want.text << "\"";
        const TemplateItem& got = dialog.items[next];
        EXPECT_EQ(got.window_class, want.window_class) << want.id;
        if (want.low_style) {
            // The mask drops the general WS_ bits in the high word. Additional low bits in the
            // template are accepted, since only the wanted ones are compared.
            EXPECT_EQ(got.style & 0xffff & want.low_style, want.low_style) << want.id;
        }
        if (want.cx) {
            EXPECT_EQ((std::vector<int>{got.x, got.y, got.cx, got.cy}),
                      (std::vector<int>{want.x, want.y, want.cx, want.cy}))
                << want.id;
        }
    }
    // This covers every item, including labels that were skipped above: nothing may reach past the
    // right or bottom edge of the dialog. The Brightness/Contrast frame, for example, ends at 4 +
    // 180 = 184 of 191 and 4 + 102 = 106 of 110.
    for (const TemplateItem& item : dialog.items) {
        EXPECT_LE(item.x + item.cx, dialog.cx) << item.id << " " << item.text;
        EXPECT_LE(item.y + item.cy, dialog.cy) << item.id << " " << item.text;
    }
}

TEST(AdjustExports, TheSourceExportsBothProcedures) {
    // The library is loaded as a file and asked for the names as a caller would ask.
    // GetProcAddress compares names exactly, so an export with different case or a decorated name
    // would not be found.
    HMODULE ds = LoadLibraryA(source_path().c_str());
    ASSERT_NE(ds, nullptr);
    EXPECT_NE(GetProcAddress(ds, "BrigCont"), nullptr);
    EXPECT_NE(GetProcAddress(ds, "Sharp"), nullptr);
    FreeLibrary(ds);
}

TEST(AdjustTemplates, AreTheDesignedDialogs) {
    // These rows begin both dialogs. The first is a placeholder without a size, which each dialog
    // replaces with its own frame, because the frames differ in height: 102 units against 84.
    const ExpectedItem frame_and_thumbnails[] = {
        {"Static", -1, "", SS_BLACKFRAME, 0, 0, 0, 0},
        {"Static", ADJUST_BEFORE, "", SS_BLACKFRAME, 10, 8, 40, 55},
        {"Static", ADJUST_AFTER, "", SS_BLACKFRAME, 70, 8, 40, 55},
    };
    const ExpectedItem buttons[] = {
        {"Button", IDOK, "&OK", BS_DEFPUSHBUTTON, 128, 8, 50, 14},
        {"Button", ADJUST_DEFAULT, "Defa&ult", 0, 128, 29, 50, 14},
        {"Button", IDCANCEL, "&Cancel", 0, 128, 49, 50, 14},
    };
    std::vector<ExpectedItem> brightness_contrast(std::begin(frame_and_thumbnails), std::end(frame_and_thumbnails));
    brightness_contrast[0] = {"Static", -1, "", SS_BLACKFRAME, 4, 4, 180, 102};
    // Rows follow the order of the template, each label in front of the controls it names. Rows
    // that are all zeros after the text check presence, class and order only.
    const ExpectedItem brightness_contrast_fields[] = {
        {"Static", -1, "&Brightness", 0, 0, 0, 0, 0}, {"Static", -1, ":", 0, 0, 0, 0, 0},
        {"ScrollBar", BRIGHTNESS_SCROLL, "", SBS_HORZ, 48, 74, 100, 10},
        {"Edit", BRIGHTNESS_EDIT, "", 0, 151, 72, 21, 12}, {"Static", -1, "%", 0, 0, 0, 0, 0},
        {"Static", -1, "Co&ntrast", 0, 0, 0, 0, 0}, {"Static", -1, ":", 0, 0, 0, 0, 0},
        {"ScrollBar", CONTRAST_SCROLL, "", SBS_HORZ, 48, 92, 100, 10},
        {"Edit", CONTRAST_EDIT, "", 0, 151, 90, 21, 12}, {"Static", -1, "%", 0, 0, 0, 0, 0},
    };
    brightness_contrast.insert(brightness_contrast.end(), std::begin(brightness_contrast_fields),
                               std::end(brightness_contrast_fields));
    brightness_contrast.insert(brightness_contrast.end(), std::begin(buttons), std::end(buttons));
    expect_template(DIALOG_BRIGHTNESS_CONTRAST, "Brightness/Contrast", 191, 110, brightness_contrast);

    std::vector<ExpectedItem> sharp(std::begin(frame_and_thumbnails), std::end(frame_and_thumbnails));
    sharp[0] = {"Static", -1, "", SS_BLACKFRAME, 4, 4, 180, 84};
    const ExpectedItem sharp_fields[] = {
        {"Static", -1, "&Sharp", 0, 0, 0, 0, 0}, {"Static", -1, ":", 0, 0, 0, 0, 0},
        {"ScrollBar", SHARP_SCROLL, "", SBS_HORZ, 48, 74, 106, 10},
        {"Edit", SHARP_EDIT, "", 0, 157, 72, 21, 12},
    };
    sharp.insert(sharp.end(), std::begin(sharp_fields), std::end(sharp_fields));
    sharp.insert(sharp.end(), std::begin(buttons), std::end(buttons));
    expect_template(DIALOG_SHARP, "Sharp", 191, 92, sharp);
}

// ---------------------------------------------------------------------------------------
// Opening: placement, values shown, before and after pictures, screenshots.

TEST_F(AdjustDialogs, BrightnessContrastOpensWithItsValuesAndPictures) {
    write_preview(425, 700);
    adjustments.brightness = 30;
    adjustments.contrast = -20;
    // The tables start out matching the settings, as they would after an earlier OK. Opening has
    // to work without brightness and contrast for the before picture, so the later comparison with
    // the separate copy shows that the full tables were put back.
    colour_tables() = brightness_contrast_tables(30, -20, false);
    const ToneTableSet full = brightness_contrast_tables(30, -20, false);
    const INT_PTR result = run_brightness_contrast([&](HWND dialog) {
        RECT frame;
        GetWindowRect(dialog, &frame);
        EXPECT_EQ(frame.left, 10);
        // The two halves are divided separately, which matters for odd heights: on a 768-line
        // screen a dialog 201 high starts at 384 - 100 = 284, while halving the difference once
        // would give 283.
        EXPECT_EQ(frame.top, module_values.screen_height / 2 - (frame.bottom - frame.top) / 2);
        // For a popup window GetParent returns the owner, so this checks ownership and not a child
        // relation.
        EXPECT_EQ(GetParent(dialog), form) << "owned by the form";
        EXPECT_EQ(text_of(dialog, BRIGHTNESS_EDIT), "30");
        EXPECT_EQ(text_of(dialog, CONTRAST_EDIT), "-20");
        EXPECT_EQ(GetScrollPos(GetDlgItem(dialog, BRIGHTNESS_SCROLL), SB_CTL), 30);
        EXPECT_EQ(GetScrollPos(GetDlgItem(dialog, CONTRAST_SCROLL), SB_CTL), -20);
        int low = 0, high = 0;
        GetScrollRange(GetDlgItem(dialog, CONTRAST_SCROLL), SB_CTL, &low, &high);
        EXPECT_EQ((std::vector<int>{low, high}), (std::vector<int>{-100, 100}));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, CONTRAST_EDIT)));

        // Before leaves brightness and contrast out; after has them.
        ASSERT_EQ(adjust_frame.rendered, 1);
        EXPECT_EQ(block_bytes(thumbnail_pictures.before), block_bytes(thumbnail_pictures.pristine));
        EXPECT_TRUE(same_tables(colour_tables(), full)) << "the full tables are built again";
        // Gives the frame's timer time for a tick, so that the after picture is compared once it
        // has been redrawn.
        pump(700);
        EXPECT_EQ(block_bytes(thumbnail_pictures.after), adjusted_pristine(full, 0));
        // Keeps the comparison above from passing emptily: two missing pictures, or settings
        // without any effect, would be equal too.
        EXPECT_NE(block_bytes(thumbnail_pictures.after), block_bytes(thumbnail_pictures.before));

        expect_thumbnails_on_screen(dialog);
        EXPECT_FALSE(save_screenshot(dialog, "adjust_brightness_contrast").empty());
        click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(AdjustDialogs, SharpBeforeLeavesSharpeningOutAndAfterHasIt) {
    write_preview(425, 700);
    scan_settings.sharpness = 2;
    // A copy by value, taken before the dialog opens, so the check at the end can notice any
    // change to the live tables.
    const ToneTableSet identity = colour_tables();
    const INT_PTR result = run_sharp([&](HWND dialog) {
        RECT frame;
        GetWindowRect(dialog, &frame);
        EXPECT_EQ(frame.left, 10);
        EXPECT_EQ(text_of(dialog, SHARP_EDIT), "2");
        EXPECT_EQ(GetScrollPos(GetDlgItem(dialog, SHARP_SCROLL), SB_CTL), 2);
        int low = 0, high = 0;
        GetScrollRange(GetDlgItem(dialog, SHARP_SCROLL), SB_CTL, &low, &high);
        EXPECT_EQ((std::vector<int>{low, high}), (std::vector<int>{-2, 3}));
        ASSERT_EQ(adjust_frame.rendered, 1);
        EXPECT_EQ(block_bytes(thumbnail_pictures.before), block_bytes(thumbnail_pictures.pristine));
        pump(700);
        const std::vector<uint8_t> sharpened = adjusted_pristine(identity, 2);
        EXPECT_EQ(block_bytes(thumbnail_pictures.after), sharpened);
        EXPECT_NE(sharpened, block_bytes(thumbnail_pictures.pristine)) << "the chart is changed by sharpening";
        EXPECT_FALSE(save_screenshot(dialog, "adjust_sharp").empty());
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(scan_settings.sharpness, 2);
    EXPECT_TRUE(same_tables(colour_tables(), identity)) << "Sharp builds no tables";
}

// ---------------------------------------------------------------------------------------
// Value fields.

struct ScrollCase {
    // The control ids of the scroll bar and of the edit that shows the same value.
    int bar, edit;
    // The value typed before the scroll, the scroll code, the thumb position sent with it, and the
    // value wanted afterwards. The position counts only for the two thumb codes; the SB_ENDSCROLL
    // rows carry 80 and 3 to show that it is ignored there. WM_HSCROLL has 16 bits for the
    // position, so -55 read as unsigned would be 65481 and end up clamped to 100.
    int start, code, position, want;
};

// Brightness/Contrast: line 1, page 10, ends -100 and 100; Sharp: line and page 1, ends -2
// and 3. Thumb positions are signed; results are clamped; SB_ENDSCROLL changes nothing.
const ScrollCase brightness_contrast_scrolls[] = {
    {BRIGHTNESS_SCROLL, BRIGHTNESS_EDIT, 0, SB_LINELEFT, 0, -1},
    {BRIGHTNESS_SCROLL, BRIGHTNESS_EDIT, 0, SB_LINERIGHT, 0, 1},
    {BRIGHTNESS_SCROLL, BRIGHTNESS_EDIT, 5, SB_PAGELEFT, 0, -5},
    {BRIGHTNESS_SCROLL, BRIGHTNESS_EDIT, 5, SB_PAGERIGHT, 0, 15},
    {BRIGHTNESS_SCROLL, BRIGHTNESS_EDIT, 5, SB_THUMBPOSITION, 37, 37},
    {BRIGHTNESS_SCROLL, BRIGHTNESS_EDIT, 5, SB_THUMBTRACK, -55, -55},
    {BRIGHTNESS_SCROLL, BRIGHTNESS_EDIT, 5, SB_LEFT, 0, -100},
    {BRIGHTNESS_SCROLL, BRIGHTNESS_EDIT, 5, SB_RIGHT, 0, 100},
    {BRIGHTNESS_SCROLL, BRIGHTNESS_EDIT, 5, SB_ENDSCROLL, 80, 5},
    {BRIGHTNESS_SCROLL, BRIGHTNESS_EDIT, 95, SB_PAGERIGHT, 0, 100},
    {BRIGHTNESS_SCROLL, BRIGHTNESS_EDIT, -100, SB_LINELEFT, 0, -100},
    {BRIGHTNESS_SCROLL, BRIGHTNESS_EDIT, 0, SB_THUMBTRACK, 300, 100},
    {CONTRAST_SCROLL, CONTRAST_EDIT, -95, SB_PAGELEFT, 0, -100},
    {CONTRAST_SCROLL, CONTRAST_EDIT, 7, SB_LINERIGHT, 0, 8},
    {CONTRAST_SCROLL, CONTRAST_EDIT, 7, SB_THUMBTRACK, -1, -1},
    {CONTRAST_SCROLL, CONTRAST_EDIT, 7, SB_RIGHT, 0, 100},
};
const ScrollCase sharp_scrolls[] = {
    {SHARP_SCROLL, SHARP_EDIT, 0, SB_LINELEFT, 0, -1},   {SHARP_SCROLL, SHARP_EDIT, 0, SB_PAGELEFT, 0, -1},
    {SHARP_SCROLL, SHARP_EDIT, 0, SB_LINERIGHT, 0, 1},   {SHARP_SCROLL, SHARP_EDIT, 0, SB_PAGERIGHT, 0, 1},
    {SHARP_SCROLL, SHARP_EDIT, 0, SB_THUMBPOSITION, -2, -2},
    {SHARP_SCROLL, SHARP_EDIT, 0, SB_THUMBTRACK, 2, 2}, {SHARP_SCROLL, SHARP_EDIT, 1, SB_LEFT, 0, -2},
    {SHARP_SCROLL, SHARP_EDIT, 1, SB_RIGHT, 0, 3},       {SHARP_SCROLL, SHARP_EDIT, 3, SB_PAGERIGHT, 0, 3},
    {SHARP_SCROLL, SHARP_EDIT, -2, SB_LINELEFT, 0, -2},  {SHARP_SCROLL, SHARP_EDIT, 1, SB_ENDSCROLL, 3, 1},
};

// Plays each case against an open dialog and checks that the setting, the edit and the scroll bar
// agree afterwards. value_of maps a scroll bar id to the setting behind it; being a plain function
// pointer, it accepts only lambdas without captures.
void run_scroll_cases(HWND dialog, const ScrollCase* cases, size_t count, int32_t* (*value_of)(int bar)) {
    for (size_t k = 0; k < count; ++k) {
        const ScrollCase& c = cases[k];
        SCOPED_TRACE(testing::Message() << "bar " << c.bar << " from " << c.start << " code " << c.code);
        // The start value goes in through the edit, whose change notification makes the dialog
        // take it over. The assertion that follows confirms this, since the scroll result is
        // meaningless from another start.
        SetDlgItemTextA(dialog, c.edit, std::to_string(c.start).c_str());
        ASSERT_EQ(*value_of(c.bar), c.start);
        // Typing the start value may already have marked the frame dirty, so the flag is cleared
        // to make the check below speak for the scroll alone.
        adjust_frame.dirty = 0;
        scroll(dialog, c.bar, c.code, c.position);
        EXPECT_EQ(*value_of(c.bar), c.want);
        EXPECT_EQ(text_of(dialog, c.edit), std::to_string(c.want));
        EXPECT_EQ(GetScrollPos(GetDlgItem(dialog, c.bar), SB_CTL), c.want);
        // The flag is required only where the value really moves. Rows already at an end, such as
        // -100 with SB_LINELEFT, leave it open whether a redraw is requested.
        if (c.code != SB_ENDSCROLL && c.start != c.want) {
            EXPECT_EQ(adjust_frame.dirty, 1);
        }
    }
}

TEST_F(AdjustDialogs, ScrollCodesOfBothDialogs) {
    run_brightness_contrast([](HWND dialog) {
        run_scroll_cases(dialog, brightness_contrast_scrolls, std::size(brightness_contrast_scrolls), [](int bar) {
            return bar == BRIGHTNESS_SCROLL ? &adjustments.brightness : &adjustments.contrast;
        });
        click(dialog, IDOK);
    });
    run_sharp([](HWND dialog) {
        run_scroll_cases(dialog, sharp_scrolls, std::size(sharp_scrolls), [](int) { return &scan_settings.sharpness; });
        click(dialog, IDOK);
    });
}

struct TypedCase {
    const char* typed;
    // The number the setting must hold after typing.
    int32_t value;
    // The text left in the edit. It may differ from the plain form of the value: "+42" keeps its
    // sign, and a lone "-" stays while the value is 0.
    const char* shown;
    const char* message;  // the box shown, or null
};

TEST_F(AdjustDialogs, TypedValuesAreCheckedAndClamped) {
    // Two kinds of correction are covered. A number out of range brings up the box and is
    // rewritten, so "101" becomes "100". A wrong character is repaired in the text without a box:
    // "12a" is cut to "12", and "x5" becomes "05", which reads as 5.
    const TypedCase brightness_cases[] = {
        {"-", 0, "-", nullptr},  // a lone minus reads as 0 and passes
        {"-100", -100, "-100", nullptr},
        {"+42", 42, "+42", nullptr},
        {"101", 100, "100", "Illegal Number [-100, 100]"},
        {"-999", -100, "-100", "Illegal Number [-100, 100]"},
        {"12a", 12, "12", nullptr},  // cut at the wrong character, with a beep
        {"x5", 5, "05", nullptr},    // a wrong first character becomes 0
    };
    const TypedCase sharp_cases[] = {
        {"-2", -2, "-2", nullptr},
        {"3", 3, "3", nullptr},
        {"4", 3, "3", "Illegal Number [-2, 3]"},
        {"-3", -2, "-2", "Illegal Number [-2, 3]"},
        {"-", 0, "-", nullptr},
    };
    const auto type_each = [](HWND dialog, int edit, int bar, int32_t* value, const TypedCase* cases, size_t count) {
        for (size_t k = 0; k < count; ++k) {
            const TypedCase& c = cases[k];
            SCOPED_TRACE(c.typed);
            *value = 77;
            // The setting was just filled with 77, which no row expects, so a match below proves
            // that this text was read and stored and is not left from the row before.
            SetDlgItemTextA(dialog, edit, c.typed);
            EXPECT_EQ(*value, c.value);
            EXPECT_EQ(text_of(dialog, edit), c.shown);
            EXPECT_EQ(GetScrollPos(GetDlgItem(dialog, bar), SB_CTL), c.value);
            // The records are taken once per row, so a box from one row is not counted in the
            // next.
            const std::vector<MessageBoxRecord> boxes = take_message_boxes();
            if (c.message) {
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].text, c.message);
                EXPECT_EQ(boxes[0].caption, module_values.app_name);
                EXPECT_EQ(boxes[0].icon, UINT{MB_ICONWARNING});
            } else {
                EXPECT_TRUE(boxes.empty());
            }
        }
    };
    run_brightness_contrast([&](HWND dialog) {
        type_each(dialog, BRIGHTNESS_EDIT, BRIGHTNESS_SCROLL, &adjustments.brightness, brightness_cases,
                  std::size(brightness_cases));
        // An emptied edit leaves the value as it was.
        SetDlgItemTextA(dialog, CONTRAST_EDIT, "25");
        SetDlgItemTextA(dialog, CONTRAST_EDIT, "");
        EXPECT_EQ(adjustments.contrast, 25);
        click(dialog, IDOK);
    });
    // The last row typed "x5", so OK must keep the 5 although the edit shows "05".
    EXPECT_EQ(adjustments.brightness, 5);
    run_sharp([&](HWND dialog) {
        type_each(dialog, SHARP_EDIT, SHARP_SCROLL, &scan_settings.sharpness, sharp_cases, std::size(sharp_cases));
        // The last row left a lone "-" in the edit, so a plain number is typed before OK to give
        // the final check a definite value.
        SetDlgItemTextA(dialog, SHARP_EDIT, "3");
        click(dialog, IDOK);
    });
    EXPECT_EQ(scan_settings.sharpness, 3);
}

TEST_F(AdjustDialogs, OkStaysOpenAtTheFirstEditOutOfRange) {
    adjustments.brightness = 12;
    adjustments.contrast = -34;
    const INT_PTR result = run_brightness_contrast([](HWND dialog) {
        // The dialog does not notice these texts, so the settings stay at 12 and -34 while both
        // edits are out of range. The first OK stops at brightness and writes 12 back, the second
        // gets past it, stops at contrast and writes -34 back, and the third finds both valid and
        // closes.
        set_text_unseen(dialog, BRIGHTNESS_EDIT, "150");
        set_text_unseen(dialog, CONTRAST_EDIT, "-150");
        click(dialog, IDOK);
        EXPECT_TRUE(IsWindowVisible(dialog)) << "OK stays open";
        std::vector<MessageBoxRecord> boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), 1u) << "the first failure ends the checks";
        EXPECT_EQ(boxes[0].text, "Illegal Number [-100, 100]");
        // The clamp routine writes the value back, which the text never reached.
        EXPECT_EQ(text_of(dialog, BRIGHTNESS_EDIT), "12");
        EXPECT_EQ(text_of(dialog, CONTRAST_EDIT), "-150");

        click(dialog, IDOK);
        EXPECT_TRUE(IsWindowVisible(dialog));
        boxes = take_message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(text_of(dialog, CONTRAST_EDIT), "-34");
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(adjustments.brightness, 12);
    EXPECT_EQ(adjustments.contrast, -34);
}

// ---------------------------------------------------------------------------------------
// OK, Cancel and Default.

TEST_F(AdjustDialogs, OkKeepsTheValuesAndTheirTables) {
    write_preview(425, 700);
    const INT_PTR result = run_brightness_contrast([](HWND dialog) {
        // One value arrives by typing and the other by dragging. The test does not wait for a
        // redraw, so OK itself must leave tables that match both.
        SetDlgItemTextA(dialog, BRIGHTNESS_EDIT, "45");
        scroll(dialog, CONTRAST_SCROLL, SB_THUMBTRACK, -30);
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(adjustments.brightness, 45);
    EXPECT_EQ(adjustments.contrast, -30);
    EXPECT_TRUE(same_tables(colour_tables(), brightness_contrast_tables(45, -30, false)));
    EXPECT_EQ(thumbnail_pictures.after, nullptr) << "the pictures are freed";
}

TEST_F(AdjustDialogs, CancelRestoresTheValuesAndTheirTables) {
    write_preview(425, 700);
    adjustments.brightness = 10;
    adjustments.contrast = 5;
    const ToneTableSet before = brightness_contrast_tables(10, 5, false);
    colour_tables() = before;
    const INT_PTR result = run_brightness_contrast([&](HWND dialog) {
        SetDlgItemTextA(dialog, BRIGHTNESS_EDIT, "-60");
        SetDlgItemTextA(dialog, CONTRAST_EDIT, "80");
        // Waiting makes the tables really move to the new values first. Otherwise the old tables
        // could still be in place at Cancel, and the check after closing would not prove that they
        // were restored.
        ASSERT_TRUE(wait_redrawn(dialog));  // the timer builds the tables of the new values
        EXPECT_TRUE(same_tables(colour_tables(), brightness_contrast_tables(-60, 80, false)));
        click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(adjustments.brightness, 10);
    EXPECT_EQ(adjustments.contrast, 5);
    EXPECT_TRUE(same_tables(colour_tables(), before));
    EXPECT_EQ(thumbnail_pictures.after, nullptr);
}

TEST_F(AdjustDialogs, ClosingTheWindowIsCancel) {
    // The start values are neither the defaults nor the typed ones, so getting -7 and -1 back
    // shows a true restore and not a reset to 0.
    adjustments.brightness = -7;
    scan_settings.sharpness = -1;
    EXPECT_EQ(run_brightness_contrast([](HWND dialog) {
                  SetDlgItemTextA(dialog, BRIGHTNESS_EDIT, "50");
                  SendMessageA(dialog, WM_CLOSE, 0, 0);
              }),
              IDCANCEL);
    EXPECT_EQ(adjustments.brightness, -7);
    EXPECT_EQ(run_sharp([](HWND dialog) {
                  SetDlgItemTextA(dialog, SHARP_EDIT, "3");
                  SendMessageA(dialog, WM_CLOSE, 0, 0);
              }),
              IDCANCEL);
    EXPECT_EQ(scan_settings.sharpness, -1);
}

TEST_F(AdjustDialogs, DefaultThenCancelRestoresTheValuesFromBeforeOpening) {
    write_preview(425, 700);
    adjustments.brightness = 30;
    adjustments.contrast = -20;
    const ToneTableSet before = brightness_contrast_tables(30, -20, false);
    colour_tables() = before;
    scan_settings.sharpness = 2;
    EXPECT_EQ(run_brightness_contrast([](HWND dialog) {
                  // Cleared so that the flag found set further down must come from the Default
                  // button and not from opening.
                  adjust_frame.dirty = 0;
                  click(dialog, ADJUST_DEFAULT);
                  EXPECT_EQ(text_of(dialog, BRIGHTNESS_EDIT), "0");
                  EXPECT_EQ(text_of(dialog, CONTRAST_EDIT), "0");
                  EXPECT_EQ(adjustments.brightness, 0);
                  EXPECT_EQ(adjustments.contrast, 0);
                  EXPECT_EQ(adjust_frame.dirty, 1);
                  // Cancel must return to the values held at opening, 30 and -20, and not to the
                  // zeros that Default has just put into the settings.
                  click(dialog, IDCANCEL);
              }),
              IDCANCEL);
    EXPECT_EQ(adjustments.brightness, 30);
    EXPECT_EQ(adjustments.contrast, -20);
    EXPECT_TRUE(same_tables(colour_tables(), before));

    EXPECT_EQ(run_sharp([](HWND dialog) {
                  click(dialog, ADJUST_DEFAULT);
                  EXPECT_EQ(text_of(dialog, SHARP_EDIT), "0");
                  EXPECT_EQ(scan_settings.sharpness, 0);
                  click(dialog, IDCANCEL);
              }),
              IDCANCEL);
    EXPECT_EQ(scan_settings.sharpness, 2);

    // Default then OK keeps the defaults.
    EXPECT_EQ(run_sharp([](HWND dialog) {
                  click(dialog, ADJUST_DEFAULT);
                  click(dialog, IDOK);
              }),
              IDOK);
    EXPECT_EQ(scan_settings.sharpness, 0);
}

TEST_F(AdjustDialogs, PhotoAndBlackAndWhiteLeaveContrastEmptyAndDisabled) {
    // Both modes use the one-bit table family. The settings are written afresh in each pass,
    // because the pass before ends with brightness at 25.
    for (int32_t mode : {2, 5}) {
        SCOPED_TRACE(mode);
        scan_settings.scan_mode = mode;
        adjustments.brightness = 0;
        adjustments.contrast = 40;  // left from a colour scan
        const INT_PTR result = run_brightness_contrast([](HWND dialog) {
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, CONTRAST_EDIT)));
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, CONTRAST_SCROLL)));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, BRIGHTNESS_EDIT)));
            EXPECT_EQ(text_of(dialog, CONTRAST_EDIT), "");
            EXPECT_EQ(text_of(dialog, BRIGHTNESS_EDIT), "0");
            click(dialog, ADJUST_DEFAULT);
            EXPECT_EQ(text_of(dialog, CONTRAST_EDIT), "") << "Default does not write it either";
            EXPECT_EQ(adjustments.contrast, 0);
            // Default has just set the contrast to 0. Putting 40 back shows that OK neither reads
            // the empty, disabled edit into the setting nor complains about it, and that the
            // tables are still built with the stored contrast.
            adjustments.contrast = 40;
            SetDlgItemTextA(dialog, BRIGHTNESS_EDIT, "25");
            click(dialog, IDOK);
        });
        EXPECT_EQ(result, IDOK) << "OK with only a valid brightness";
        EXPECT_TRUE(take_message_boxes().empty());
        EXPECT_EQ(adjustments.brightness, 25);
        EXPECT_EQ(adjustments.contrast, 40);
        // The one-bit family's tables, with its own brightness step.
        EXPECT_TRUE(same_tables(adjustments.tone_tables[family_one_bit], brightness_contrast_tables(25, 40, true)));
        // With both values at 0 the helper returns identity tables, so this states that the colour
        // family is still as it was before the run.
        EXPECT_TRUE(same_tables(colour_tables(), brightness_contrast_tables(0, 0, false))) << "colour untouched";
    }
}

// ---------------------------------------------------------------------------------------
// The timer.

TEST_F(AdjustDialogs, TimerRedrawsOnlyWhenDirtyAndActive) {
    write_preview(425, 700);
    run_brightness_contrast([&](HWND dialog) {
        // Opening leaves a redraw pending. It has to be finished first, or the checks below could
        // not tell it from the redraw that the scroll asks for.
        ASSERT_TRUE(wait_redrawn(dialog)) << "the first tick redraws what opening showed";
        ASSERT_EQ(adjust_frame.timer_running, 1);

        // Another window active: the change waits. The ticks are sent here, right after the
        // activation, which other programs on the desktop could move while messages are pumped.
        const std::vector<uint8_t> shown = block_bytes(thumbnail_pictures.after);
        // One page to the right takes the brightness from 0 to 10, the value used for the expected
        // tables below.
        scroll(dialog, BRIGHTNESS_SCROLL, SB_PAGERIGHT);
        EXPECT_EQ(adjust_frame.dirty, 1);
        for (int tick = 0; tick < 3; ++tick) {
            SetActiveWindow(bystander);
            ASSERT_NE(GetActiveWindow(), dialog);
            // Sending the message calls the dialog procedure directly and returns when it is done,
            // so the flag can be checked at once without waiting for a real tick.
            SendMessageA(dialog, WM_TIMER, adjust_frame.timer_id, 0);
            EXPECT_EQ(adjust_frame.dirty, 1);
        }
        EXPECT_EQ(block_bytes(thumbnail_pictures.after), shown);
        EXPECT_TRUE(same_tables(colour_tables(), brightness_contrast_tables(0, 0, false))) << "not rebuilt yet";

        // Active again: the next tick rebuilds the tables and redraws.
        EXPECT_TRUE(wait_redrawn(dialog));
        const ToneTableSet tables = brightness_contrast_tables(10, 0, false);
        EXPECT_TRUE(same_tables(colour_tables(), tables));
        EXPECT_EQ(block_bytes(thumbnail_pictures.after), adjusted_pristine(tables, 0));
        EXPECT_NE(block_bytes(thumbnail_pictures.after), shown);

        // Nothing changed: the tick leaves the after picture alone.
        adjust_thumbnail(thumbnail_pictures.after, &tables);  // marked: a redraw would undo it
        // The tables were applied to the picture a second time. At brightness 10 they map 128 to
        // 147 and 147 to 166, so a redraw from the pristine picture would bring back other bytes
        // than these.
        const std::vector<uint8_t> marked = block_bytes(thumbnail_pictures.after);
        SendMessageA(dialog, WM_TIMER, adjust_frame.timer_id, 0);
        EXPECT_EQ(block_bytes(thumbnail_pictures.after), marked);

        // Without a scanner there is nothing to redraw for.
        scan_settings.optical_resolution = 0;
        scroll(dialog, BRIGHTNESS_SCROLL, SB_PAGERIGHT);
        // The wait spans more than one timer period, so the missing redraw is not merely a tick
        // that had not come yet.
        EXPECT_FALSE(wait_redrawn(dialog, 1200));
        scan_settings.optical_resolution = 600;
        // The change made while the resolution was 0 has stayed pending and is drawn now, without
        // another scroll.
        EXPECT_TRUE(wait_redrawn(dialog));

        // A timer message with another id is not the frame's.
        scroll(dialog, BRIGHTNESS_SCROLL, SB_PAGERIGHT);
        // The dialog is made active right before the messages are sent, so the different id is the
        // only reason for the first one to be ignored. The second, with the right id, then clears
        // the flag under the same conditions.
        SetForegroundWindow(dialog);
        SetActiveWindow(dialog);
        ASSERT_EQ(GetActiveWindow(), dialog);
        SendMessageA(dialog, WM_TIMER, adjust_frame.timer_id + 1, 0);
        EXPECT_EQ(adjust_frame.dirty, 1);
        SendMessageA(dialog, WM_TIMER, adjust_frame.timer_id, 0);
        EXPECT_EQ(adjust_frame.dirty, 0);
        click(dialog, IDOK);
    });
}

TEST_F(AdjustDialogs, DraggingTheThumbRedrawsAtMostEveryHalfSecond) {
    write_preview(425, 700);
    run_brightness_contrast([](HWND dialog) {
        int redraws = 0;
        // The unsigned difference of two tick counts stays right even if the counter wraps around
        // during the loop.
        const DWORD start = GetTickCount();
        for (int step = 0; GetTickCount() - start < 2000; ++step) {
            if (adjust_frame.dirty == 0) ++redraws;  // cleared since the last move
            // The position climbs from -100 to 99 and starts over, so it differs from the last one
            // at each step and every move asks for a redraw.
            scroll(dialog, BRIGHTNESS_SCROLL, SB_THUMBTRACK, step % 200 - 100);
            // An inactive dialog does not redraw, so it is activated again at each step in case
            // something else took the activation.
            SetActiveWindow(dialog);
            pump(20);
        }
        // Measured after the loop, which can run past 2000 ms, so that the limit follows the real
        // time. With a period of 500 ms and 2010 ms elapsed, at most 2010 / 500 + 2 = 6 redraws
        // are accepted.
        const DWORD elapsed = GetTickCount() - start;
        EXPECT_GE(redraws, 2);
        EXPECT_LE(redraws, int(elapsed / frame_timer_period) + 2);  // the first count and one tick per period
        click(dialog, IDOK);
    });
}

// ---------------------------------------------------------------------------------------
// Without a preview image, and what is left after closing.

TEST_F(AdjustDialogs, WithoutAPreviewNothingIsDrawnAndValuesStillCount) {
    // No preview image file in the test's folder.
    EXPECT_EQ(run_brightness_contrast([](HWND dialog) {
                  EXPECT_EQ(adjust_frame.rendered, 0);
                  EXPECT_EQ(thumbnail_pictures.before, nullptr);
                  SetDlgItemTextA(dialog, BRIGHTNESS_EDIT, "-40");
                  // Long enough for more than one tick, so a flag that is still set means that the
                  // ticks left it alone.
                  pump(1200);
                  EXPECT_EQ(adjust_frame.dirty, 1) << "the timer redraws nothing";
                  EXPECT_FALSE(save_screenshot(dialog, "adjust_brightness_contrast_no_preview").empty());
                  click(dialog, IDOK);
              }),
              IDOK);
    EXPECT_EQ(adjustments.brightness, -40);
    // No redraw took place in this run, yet the tables must fit the new brightness once OK has
    // closed the dialog.
    EXPECT_TRUE(same_tables(colour_tables(), brightness_contrast_tables(-40, 0, false)));
    EXPECT_EQ(run_sharp([](HWND dialog) {
                  EXPECT_EQ(adjust_frame.rendered, 0);
                  SetDlgItemTextA(dialog, SHARP_EDIT, "-2");
                  click(dialog, IDOK);
              }),
              IDOK);
    EXPECT_EQ(scan_settings.sharpness, -2);
}

TEST_F(AdjustDialogs, NothingIsLeftAfterClosing) {
    write_preview(425, 700);
    const auto change_and_close = [](int edit, const char* text, int button) {
        // The inner lambda runs after change_and_close has returned, so it captures by value. The
        // text is copied as a pointer only, which holds because the callers pass string literals.
        return [=](HWND dialog) {
            SetDlgItemTextA(dialog, edit, text);
            // Leaves time for a timer tick, so that what a redraw uses is part of what must be
            // released on closing.
            pump(600);
            click(dialog, button);
        };
    };
    // The first run of each dialog pays for what the system keeps once loaded.
    run_brightness_contrast(change_and_close(BRIGHTNESS_EDIT, "20", IDOK));
    run_sharp(change_and_close(SHARP_EDIT, "1", IDOK));

    // The baseline is taken after both dialogs have run once. The four runs that follow close each
    // dialog once with OK and once with Cancel, so both ways out are measured.
    const Leftovers before = leftovers();
    EXPECT_EQ(run_brightness_contrast(change_and_close(BRIGHTNESS_EDIT, "-20", IDOK)), IDOK);
    EXPECT_EQ(run_brightness_contrast(change_and_close(CONTRAST_EDIT, "60", IDCANCEL)), IDCANCEL);
    EXPECT_EQ(run_sharp(change_and_close(SHARP_EDIT, "3", IDOK)), IDOK);
    EXPECT_EQ(run_sharp(change_and_close(SHARP_EDIT, "-1", IDCANCEL)), IDCANCEL);
    // Besides being freed, the pictures must have their pointers reset, because other code and
    // these tests read null as "no picture".
    EXPECT_EQ(thumbnail_pictures.before, nullptr);
    EXPECT_EQ(thumbnail_pictures.pristine, nullptr);
    EXPECT_EQ(thumbnail_pictures.after, nullptr);
    EXPECT_EQ(adjust_frame.timer_running, 0);
    expect_nothing_left(before, heap_slack);
}

}  // namespace
