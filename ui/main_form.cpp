// The main forms: the Auto form (dialog 710) and the Manual form (dialog 730, with
// rotation, Default and the six adjustment buttons). One of them is shown at a time, the
// preview window at its right; Scan hands the prepared settings over to the host.
#include "ui/main_form.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "acquire/messages.h"
#include "acquire/prescan.h"
#include "acquire/scan_job.h"
#include "config/adjustment_file.h"
#include "config/settings_file.h"
#include "device/protocol.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "imaging/hue_dialog_values.h"
#include "resources/resource_ids.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "twain/twain_types.h"
#include "twain/user_interface.h"
#include "ui/about.h"
#include "ui/adjust_dialogs.h"
#include "ui/color_balance.h"
#include "ui/curves.h"
#include "ui/hover_help.h"
#include "ui/hue_saturation.h"
#include "ui/levels.h"
#include "ui/placement.h"
#include "ui/preview.h"
#include "ui/setting.h"

namespace {

// Original Size positions 0..8: strings 300..308.
constexpr UINT paper_first_text = 300;
constexpr int paper_count = 9;
constexpr int custom_paper_index = 8;
// Scan Type: strings 311..314 for the positions 0 True Color, 1 Gray, 2 Photo, 3 B/W.
constexpr UINT scan_type_first_text = 311;
constexpr int scan_type_count = 4;
constexpr int black_and_white_type = 3;
// Mode 5 stands for type 3. Since 5 % 3 is 2, it falls into the same class as mode 2 (Photo) in
// fill_scan_types, which tests the mode by its remainder.
constexpr int32_t black_and_white_mode = 5;
// Resolution: strings 315..317 for 150, 300 and 600 dpi.
constexpr UINT resolution_first_text = 315;
// Indexed by the Resolution list position; resolution_position is the inverse and must be changed
// together with this table and its strings.
constexpr uint16_t resolutions[3] = {150, 300, 600};
// Rotation: strings 318..320 for None, Right 90, Left 90.
constexpr UINT rotation_first_text = 318;
constexpr int rotation_count = 3;

constexpr UINT title_prefix_text = 5;  // a single space before the product name

// The failed checks of Scan.
constexpr UINT scanner_not_ready_text = 104;
constexpr UINT no_scanning_data_text = 113;
constexpr UINT scan_area_too_small_text = 114;
constexpr UINT document_jam_text = 117;
constexpr UINT machine_error_text = 206;
// 10 hundredths is 0.1 inch: a side of 9 is refused, a side of 10 passes.
constexpr int32_t smallest_area_side = 10;  // hundredths of an inch

// The curve rectangles that Default puts back.
constexpr CurveRect default_form_curve_rect = {20, 250, 300, 463};

// One row ties a picture button to its modal dialog and its two bitmaps. Clicking, drawing and
// disabling look the button up here, so a new adjustment needs a row and, for hiding by scan type,
// an entry in apply_button_visibility.
struct AdjustButton {
    int control;
    int dialog;
    DLGPROC procedure;
    int bitmap;
    int bitmap_pressed;
};

const AdjustButton adjust_buttons[] = {
    {MAIN_BRIGHTNESS_CONTRAST, DIALOG_BRIGHTNESS_CONTRAST, BrigCont, BITMAP_BRIGHTNESS_CONTRAST,
     BITMAP_BRIGHTNESS_CONTRAST_ON},
    {MAIN_SHARP, DIALOG_SHARP, Sharp, BITMAP_SHARP, BITMAP_SHARP_ON},
    {MAIN_CURVES, DIALOG_CURVES, Curve, BITMAP_CURVE_SMOOTH, BITMAP_CURVE_SMOOTH_ON},
    {MAIN_LEVELS, DIALOG_LEVELS, Level, BITMAP_LEVELS, BITMAP_LEVELS_ON},
    {MAIN_COLOR_BALANCE, DIALOG_COLOR_BALANCE, Balance, BITMAP_COLOR_BALANCE, BITMAP_COLOR_BALANCE_ON},
    {MAIN_HUE_SATURATION, DIALOG_HUE_SATURATION, HueSat, BITMAP_HUE_SATURATION, BITMAP_HUE_SATURATION_ON},
};

// The size every picture button draws its bitmap at: button 753's, taken when the Manual
// form is set up.
SIZE picture_size = {0, 0};

// The preview window's last known position; the main form's is pair_position's.
struct KnownPosition {
    // While false, the first reported move is accepted whatever its coordinates, even 0, 0.
    bool known = false;
    int x = 0;
    int y = 0;
};
// These two records end the echo between the windows: moving one moves the other, whose own
// WM_MOVE then reports a position already recorded here and goes no further.
KnownPosition preview_position;
KnownPosition main_form_position;

// Leaves an empty string when the resource is missing, so callers can use the buffer without a
// check.
void load_text(UINT id, char* text, int size) {
    if (LoadStringA(text_module(), id, text, size) <= 0) text[0] = '\0';
}

bool pixel_type_allowed(int16_t type) {
    for (int16_t allowed : scan_settings.allowed_pixel_types)
        if (allowed == type) return true;
    return false;
}

// Appends to whatever the list already holds. fill_scan_types relies on this to build one list
// from several calls.
void fill_list(HWND form, int list, UINT first_text, int count) {
    for (int k = 0; k < count; ++k) {
        char text[64];
        load_text(first_text + k, text, sizeof text);
        SendDlgItemMessageA(form, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
}

// Gives CB_ERR (-1) when nothing is selected, which is why the change handlers reject negative
// positions.
int list_position(HWND form, int list) {
    return static_cast<int>(SendDlgItemMessageA(form, list, CB_GETCURSEL, 0, 0));
}

void select_position(HWND form, int list, int position) {
    SendDlgItemMessageA(form, list, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

// The Scan Type position (0..3) whose string equals the list entry's text, or -1.
int scan_type_of_entry(HWND form, int entry) {
    // The length is tested first because CB_GETLBTEXT takes no buffer size: 63 characters and the
    // terminator fit, 64 do not. A CB_ERR length is negative and passes this test, but the fetch
    // below then fails for the same entry.
    char entry_text[64] = {};
    if (SendDlgItemMessageA(form, MAIN_SCAN_TYPE, CB_GETLBTEXTLEN, static_cast<WPARAM>(entry), 0) >=
        static_cast<LRESULT>(sizeof entry_text))
        return -1;
    if (SendDlgItemMessageA(form, MAIN_SCAN_TYPE, CB_GETLBTEXT, static_cast<WPARAM>(entry),
                            reinterpret_cast<LPARAM>(entry_text)) == CB_ERR)
        return -1;
    for (int p = 0; p < scan_type_count; ++p) {
        char text[64];
        load_text(scan_type_first_text + p, text, sizeof text);
        if (std::strcmp(text, entry_text) == 0) return p;
    }
    return -1;
}

void set_title(HWND form) {
    char title[128];
    // The prefix may take at most 7 characters of the title. The append then leaves room for its
    // terminator: after a one-character prefix, 128 - 1 - 1 = 126 characters of the name fit.
    load_text(title_prefix_text, title, 8);
    std::strncat(title, scanner_product_name(), sizeof title - std::strlen(title) - 1);
    SetWindowTextA(form, title);
}

// Lists the types the host allows and moves the mode off a removed one. The tests run in the order
// colour, gray, one-bit, because each step may push the mode into the class the next one checks:
// with only TWPT_BW allowed, mode 0 becomes 1, then 2, and Photo ends up selected at entry 0. This
// may change scan_mode, so anything that reads the mode must run afterwards.
void fill_scan_types(HWND form) {
    if (pixel_type_allowed(TWPT_RGB))
        fill_list(form, MAIN_SCAN_TYPE, scan_type_first_text, 1);
    else if (scan_settings.scan_mode % 3 == 0)
        ++scan_settings.scan_mode;
    if (pixel_type_allowed(TWPT_GRAY))
        fill_list(form, MAIN_SCAN_TYPE, scan_type_first_text + 1, 1);
    else if (scan_settings.scan_mode % 3 == 1)
        ++scan_settings.scan_mode;
    if (pixel_type_allowed(TWPT_BW)) {
        // Photo and B/W are both one-bit, so a single pixel type adds two entries, strings 313 and
        // 314.
        fill_list(form, MAIN_SCAN_TYPE, scan_type_first_text + 2, 2);
    } else if (scan_settings.scan_mode % 3 == 2) {
        // Without the one-bit types a one-bit mode becomes the first entry's; a colour or
        // gray mode that is listed stays the user's.
        const int first = scan_type_of_entry(form, 0);
        // With an empty list there is no first entry, and the mode stays as it was.
        if (first >= 0) scan_settings.scan_mode = first;
    }
    // The mode's own entry is selected; where the host removed types the positions move,
    // so the entry is found by its text.
    const int type = scan_settings.scan_mode == black_and_white_mode ? black_and_white_type : scan_settings.scan_mode;
    // The type follows the mode also when a removed type changed the mode above.
    scan_settings.scan_type = type;
    const int entries = static_cast<int>(SendDlgItemMessageA(form, MAIN_SCAN_TYPE, CB_GETCOUNT, 0, 0));
    // The type itself is the fallback position when no entry's text matches. With True Color
    // removed and mode 1, the loop finds Gray at entry 0 rather than at position 1.
    int position = type;
    for (int entry = 0; entry < entries; ++entry)
        if (scan_type_of_entry(form, entry) == type) position = entry;
    select_position(form, MAIN_SCAN_TYPE, position);
}

// A resolution other than 150 or 600 selects the middle entry, 300. The setting itself is not
// changed here.
int resolution_position(uint16_t resolution) {
    if (resolution == 150) return 0;
    if (resolution == 600) return 2;
    return 1;
}

// A control that the form's template lacks is skipped, so one list of controls can serve both
// forms.
void enable_control(HWND window, int control, BOOL enable) {
    if (HWND item = GetDlgItem(window, control)) EnableWindow(item, enable);
}

// Without a scanner only About and Close (and the preview's Clear) stay usable.
void disable_without_scanner(HWND form) {
    for (int control : {MAIN_ORIGINAL_SIZE, MAIN_SCAN_TYPE, MAIN_RESOLUTION, MAIN_AUTO, MAIN_MANUAL, MAIN_SCAN})
        enable_control(form, control, FALSE);
    // The form passed in may be the Auto form, so the Manual form is reached through its own
    // handle, which is null until it has been created.
    if (HWND manual = source.manual_form) {
        for (int control : {MAIN_ROTATION, MAIN_DEFAULT, MAIN_SCAN}) enable_control(manual, control, FALSE);
        for (const AdjustButton& button : adjust_buttons) enable_control(manual, button.control, FALSE);
    }
    if (HWND preview = source.preview_window)
        for (int control : {PREVIEW_PRESCAN, PREVIEW_HELP, PREVIEW_UNIT}) enable_control(preview, control, FALSE);
}

// Which adjustments apply to the scan type: all six in colour, four in gray, only
// Brightness/Contrast for the one-bit types.
void apply_button_visibility() {
    // Works on the Manual form even while the Auto form is the one shown, and does nothing before
    // the Manual form exists.
    HWND form = source.manual_form;
    if (!form) return;
    const int32_t mode = scan_settings.scan_mode;
    // Mode 0 gives tonal and colour, mode 1 tonal alone, and modes 2 and 5 neither. A mode whose
    // pixel type the host removed also counts as neither.
    const bool tonal = (mode == 0 && pixel_type_allowed(TWPT_RGB)) || (mode == 1 && pixel_type_allowed(TWPT_GRAY));
    const bool colour = tonal && mode != 1;
    ShowWindow(GetDlgItem(form, MAIN_BRIGHTNESS_CONTRAST), SW_SHOW);
    for (int control : {MAIN_SHARP, MAIN_CURVES, MAIN_LEVELS})
        ShowWindow(GetDlgItem(form, control), tonal ? SW_SHOW : SW_HIDE);
    for (int control : {MAIN_COLOR_BALANCE, MAIN_HUE_SATURATION})
        ShowWindow(GetDlgItem(form, control), colour ? SW_SHOW : SW_HIDE);
}

// Overwrites the working hue, saturation and lightness with the packed values. init_main_form
// calls this, so creating a form discards working values that were not packed.
void unpack_stored_hue_saturation() {
    const HueSaturationValues values = unpack_hue_saturation(packed_hue_saturation);
    for (int k = 0; k < hue_ranges; ++k) {
        adjustments.hue[k] = values.hue[k];
        adjustments.saturation[k] = values.saturation[k];
        adjustments.lightness[k] = values.lightness[k];
    }
}

void clear_hue_saturation() {
    // The packed copy has to be cleared along with the working values, or the next
    // unpack_stored_hue_saturation would bring the old ones back.
    std::memset(packed_hue_saturation, 0, sizeof packed_hue_saturation);
    for (int k = 0; k < hue_ranges; ++k) {
        adjustments.hue[k] = 0;
        adjustments.saturation[k] = 0;
        adjustments.lightness[k] = 0;
    }
}

void identity_tone_tables() {
    for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
}

void original_size_changed(HWND form) {
    const int position = list_position(form, MAIN_ORIGINAL_SIZE);
    if (position < 0 || position >= paper_count) return;
    scan_settings.paper_index = position;
    scan_settings.paper_code = paper_code_for(position);
    // Custom keeps the selection and lets the user draw it in the preview.
    if (position != custom_paper_index) select_paper_size(position);
}

void scan_type_changed(HWND form) {
    const int position = list_position(form, MAIN_SCAN_TYPE);
    if (position < 0) return;
    // The position is not the type once the host has removed entries: without True Color, position
    // 0 reads as Gray and gives type 1. The position stands in when the text cannot be matched.
    int type = scan_type_of_entry(form, position);
    if (type < 0) type = position;
    scan_settings.scan_type = type;
    scan_settings.scan_mode = type == black_and_white_type ? black_and_white_mode : type;
    // Needs the new scan_mode. The area recomputation likewise comes after the type is stored,
    // since it ends in the image size text, which depends on scan_type.
    apply_button_visibility();
    recompute_area();
    repaint_preview();
    remove_hover_label();
}

void resolution_changed(HWND form) {
    const int position = list_position(form, MAIN_RESOLUTION);
    if (position < 0 || position > 2) return;
    scan_settings.resolution_index = position;
    scan_settings.resolution = resolutions[position];
    // The new resolution changes the expected byte count, so the area and with it the size text
    // are worked out again.
    recompute_area();
}

void rotation_changed(HWND form) {
    const int position = list_position(form, MAIN_ROTATION);
    if (position < 0 || position >= rotation_count) return;
    scan_settings.rotation = position;
}

// Brings the other form up where this one was, with the same three selections.
void switch_forms(HWND from, HWND to) {
    RECT frame;
    GetWindowRect(to, &frame);
    // Takes the position from pair_position but keeps the size of the form being shown, as the two
    // templates need not be equally large.
    MoveWindow(to, pair_position.main_form_left, pair_position.main_form_top, frame.right - frame.left,
               frame.bottom - frame.top, TRUE);
    apply_button_visibility();
    // CB_SETCURSEL sends no CBN_SELCHANGE, so copying the positions does not run the change
    // handlers. The settings already hold these choices.
    for (int list : {MAIN_ORIGINAL_SIZE, MAIN_SCAN_TYPE, MAIN_RESOLUTION})
        select_position(to, list, list_position(from, list));
    ShowWindow(to, SW_SHOW);
    ShowWindow(from, SW_HIDE);
    set_title(to);
}

HWND create_form(int dialog_id) {
    // Makes Setting treat the coming WM_INITDIALOG as that of a main form. CreateDialogParamA
    // sends that message before it returns, so init_main_form has already run when the caller gets
    // the handle.
    setting_creating = 1;
    return CreateDialogParamA(text_module(), MAKEINTRESOURCEA(dialog_id), source.preview_window, Setting, 0);
}

void switch_to_auto(HWND form) {
    if (scan_settings.manual_mode == 0) return;
    CheckRadioButton(form, MAIN_AUTO, MAIN_MANUAL, MAIN_AUTO);
    select_position(form, MAIN_ROTATION, 0);
    // Must be set before create_form: init_main_form reads manual_mode to decide which of the two
    // handles it stores and which radio button it checks.
    scan_settings.manual_mode = 0;
    scan_settings.rotation = 0;
    scan_settings.sharpness = 0;
    if (!source.auto_form) source.auto_form = create_form(DIALOG_AUTO_FORM);
    HWND auto_form = source.auto_form;
    // If the form could not be created, the Manual form is still on screen, so the mode and the
    // radio buttons go back to it.
    if (!auto_form) {
        scan_settings.manual_mode = 1;
        CheckRadioButton(form, MAIN_AUTO, MAIN_MANUAL, MAIN_MANUAL);
        return;
    }
    switch_forms(form, auto_form);
    repaint_preview();
    recompute_area();
    CheckRadioButton(auto_form, MAIN_AUTO, MAIN_MANUAL, MAIN_AUTO);
    SetFocus(GetDlgItem(auto_form, MAIN_AUTO));
}

void switch_to_manual(HWND form) {
    if (scan_settings.manual_mode == 1) return;
    CheckRadioButton(form, MAIN_AUTO, MAIN_MANUAL, MAIN_MANUAL);
    // Set ahead of create_form for the same reason as in switch_to_auto, and taken back below when
    // the creation fails.
    scan_settings.manual_mode = 1;
    if (!source.manual_form) source.manual_form = create_form(DIALOG_MANUAL_FORM);
    HWND manual_form = source.manual_form;
    if (!manual_form) {
        scan_settings.manual_mode = 0;
        CheckRadioButton(form, MAIN_AUTO, MAIN_MANUAL, MAIN_AUTO);
        return;
    }
    switch_forms(form, manual_form);
    // Manual mode starts from the image as scanned.
    identity_tone_tables();
    // This and the resets after it follow create_form because init_main_form unpacks the stored
    // hue and saturation values and selects the stored rotation. Done earlier, the working values
    // would be reloaded from the packed copy.
    clear_hue_saturation();
    scan_settings.sharpness = 0;
    scan_settings.rotation = 0;
    select_position(manual_form, MAIN_ROTATION, 0);
    repaint_preview();
    recompute_area();
    CheckRadioButton(manual_form, MAIN_AUTO, MAIN_MANUAL, MAIN_MANUAL);
    SetFocus(GetDlgItem(manual_form, MAIN_MANUAL));
    remove_hover_label();
}

// Resets the image adjustments, sharpness and rotation. Paper size, scan type and resolution stay
// as the user chose them.
void restore_default_adjustments(HWND form) {
    identity_tone_tables();
    clear_hue_saturation();
    AdjustmentSettings& a = adjustments;
    for (int r = 0; r < 3; ++r) a.balance_cyan_red[r] = a.balance_magenta_green[r] = a.balance_yellow_blue[r] = 0;
    a.balance_range = 0;
    a.brightness = 0;
    a.contrast = 0;
    scan_settings.sharpness = 0;
    scan_settings.rotation = 0;
    // Index 0 holds the master levels. Black 0 and white 255 on both the input and the output side
    // span the full range.
    for (int k = 0; k < 4; ++k) {
        a.levels_in_high[k] = a.levels_out_high[k] = 255;
        a.levels_in_low[k] = a.levels_out_low[k] = 0;
        a.levels_gamma[k] = 100;
    }
    // The gray and colour copies of the levels are separate fields and need their own reset beside
    // the arrays above.
    a.levels_gray_in_high = a.levels_gray_out_high = a.levels_colour_in_high = a.levels_colour_out_high = 255;
    a.levels_gray_in_low = a.levels_gray_out_low = a.levels_colour_in_low = a.levels_colour_out_low = 0;
    a.levels_gray_gamma = a.levels_colour_gamma = 100;
    a.curve_graph_rect = a.curve_points_rect = a.curve_rect_colour = a.curve_rect_gray = default_form_curve_rect;
    a.curve_mode = a.curve_mode_colour = a.curve_mode_gray = 0;
    reset_curves(1, family_colour);
    for (int k = 0; k < 4; ++k) a.curve_percent[k] = a.curve_percent_colour[k] = 0;
    a.curve_percent_gray = 0;
    // The list does not follow scan_settings.rotation by itself, so it is set here to match the 0
    // stored above.
    select_position(form, MAIN_ROTATION, 0);
    repaint_preview();
    SetFocus(GetDlgItem(form, MAIN_SCAN_TYPE));
}

void run_adjust_dialog(HWND form, const AdjustButton& button) {
    if (source.preview_window) ShowWindow(source.preview_window, SW_HIDE);
    // Runs its own message loop and returns when the dialog has closed, so the preview stays
    // hidden for as long as the adjustment is open.
    DialogBoxParamA(text_module(), MAKEINTRESOURCEA(button.dialog), form, button.procedure, 0);
    if (source.preview_window) ShowWindow(source.preview_window, SW_SHOW);
}

// The checks before the scan is handed to the host: 0 when all pass, else the text of
// the first that failed.
UINT scan_refusal() {
    // The area check comes first because it needs no device.
    if (scan_settings.area_width < smallest_area_side || scan_settings.area_length < smallest_area_side)
        return scan_area_too_small_text;
    // scanner_open returns 0 for success, unlike the two status reads below, which return true.
    if (scanner_open() != 0) return scanner_not_ready_text;
    uint8_t status = 0;
    if (!scanner_get_status(&status)) return scanner_not_ready_text;
    // A nonzero message id is both the condition and the result: the scanner is closed and the id
    // goes back to scan to be shown.
    if (UINT text = status_message_id(status)) {
        scanner_close();
        return text;
    }
    uint8_t ext_status[ext_status_size] = {};
    if (!scanner_get_ext_status(ext_status)) return machine_error_text;
    if (ext_status_flags(ext_status) & EXT_JAM) {
        scanner_close();
        return document_jam_text;
    }
    if (UINT text = feeder_check(ext_status)) return text;
    if (scan_settings.x_resolution == 0 || scan_settings.y_resolution == 0) return no_scanning_data_text;
    // No close on this path: the scanner opened above is left open for the scan that follows.
    return 0;
}

void scan(HWND form) {
    // Both are cleared before the checks, so that nothing from an earlier scan carries over into
    // this one.
    scan_job.job_prepared = false;
    scan_settings.adf_scan = 0;
    SetFocus(GetDlgItem(form, MAIN_SCAN));
    // On refusal the message is shown and both windows stay up, so the user can correct the cause
    // and press Scan again.
    if (UINT text = scan_refusal()) {
        show_message(GetActiveWindow(), text, nullptr);
        return;
    }
    if (HWND main_form = current_main_form()) ShowWindow(main_form, SW_HIDE);
    if (source.preview_window) ShowWindow(source.preview_window, SW_HIDE);
    // The windows are hidden before the host is told that the transfer is ready; a refused scan
    // reaches neither this call nor save_settings.
    notify_xfer_ready();
    save_settings();
}

// True means the control belongs to the form, even when the notification needs no action, as with
// a list that merely drops down. False lets Setting treat the command as unhandled.
bool command(HWND form, int control, int notification) {
    switch (control) {
    case MAIN_ORIGINAL_SIZE:
        if (notification == CBN_SELCHANGE) original_size_changed(form);
        return true;
    case MAIN_SCAN_TYPE:
        if (notification == CBN_SELCHANGE) scan_type_changed(form);
        return true;
    case MAIN_RESOLUTION:
        if (notification == CBN_SELCHANGE) resolution_changed(form);
        return true;
    case MAIN_ROTATION:
        if (notification == CBN_SELCHANGE) rotation_changed(form);
        return true;
    case MAIN_AUTO: switch_to_auto(form); return true;
    case MAIN_MANUAL: switch_to_manual(form); return true;
    case MAIN_SCAN: scan(form); return true;
    case MAIN_ABOUT:
        DialogBoxParamA(text_module(), MAKEINTRESOURCEA(DIALOG_ABOUT), form, AboutDlg, 0);
        return true;
    case MAIN_DEFAULT: restore_default_adjustments(form); return true;
    // IDCANCEL is also what the dialog manager sends for Esc, so the key and the Close button
    // share this path.
    case IDCANCEL: close_request(); return true;
    default:
        // The adjustment buttons have no cases of their own; their ids are matched against the
        // table.
        for (const AdjustButton& button : adjust_buttons)
            if (button.control == control) {
                run_adjust_dialog(form, button);
                return true;
            }
        return false;
    }
}

void draw_picture_button(const DRAWITEMSTRUCT& item) {
    if (item.CtlType != ODT_BUTTON) return;
    const AdjustButton* button = nullptr;
    for (const AdjustButton& b : adjust_buttons)
        if (static_cast<int>(item.CtlID) == b.control) button = &b;
    if (!button) return;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    if (pressed) {
        // No hover help while the button is held down.
        set_hover_pressed(true);
        remove_hover_label();
    }
    // A change of focus alone needs no drawing, as the picture has no focus mark.
    if (!(item.itemAction & (ODA_DRAWENTIRE | ODA_SELECT))) return;
    // Until the Manual form has been measured the size is still 0, and the button's own rectangle
    // is used.
    SIZE size = picture_size;
    if (size.cx <= 0 || size.cy <= 0) {
        size.cx = item.rcItem.right - item.rcItem.left;
        size.cy = item.rcItem.bottom - item.rcItem.top;
    }
    // Loaded on each draw and deleted at the end. Pictures come from own_module, whereas strings
    // and dialogs come from text_module.
    HBITMAP bitmap =
        LoadBitmapA(module_values.own_module, MAKEINTRESOURCEA(pressed ? button->bitmap_pressed : button->bitmap));
    // Without the picture a plain push button is drawn, so the control stays visible and still
    // shows its pressed state.
    if (!bitmap) {
        RECT box = item.rcItem;
        DrawFrameControl(item.hDC, &box, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
        return;
    }
    HDC picture = CreateCompatibleDC(item.hDC);
    HGDIOBJ old = SelectObject(picture, bitmap);
    SetStretchBltMode(item.hDC, COLORONCOLOR);
    // Takes a 32 by 32 source area and stretches it to the button size.
    StretchBlt(item.hDC, item.rcItem.left, item.rcItem.top, size.cx, size.cy, picture, 0, 0, 32, 32, SRCCOPY);
    // The bitmap must be out of the memory DC before DeleteObject, which fails on a bitmap that is
    // still selected.
    SelectObject(picture, old);
    DeleteDC(picture);
    DeleteObject(bitmap);
}

// Screen coordinates of the window's outer corner, or 0, 0 when the rectangle cannot be read.
POINT window_origin(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    return {frame.left, frame.top};
}

void move_keeping_size(HWND window, int x, int y) {
    RECT frame;
    if (!GetWindowRect(window, &frame)) return;
    MoveWindow(window, x, y, frame.right - frame.left, frame.bottom - frame.top, TRUE);
}

}  // namespace

void init_main_form(HWND form) {
    const bool manual = scan_settings.manual_mode == 1;
    (manual ? source.manual_form : source.auto_form) = form;
    RECT frame{};
    GetWindowRect(form, &frame);
    // Must be known before the pair is placed: preview_moved moves no form while the width is 0.
    pair_position.main_form_width = frame.right - frame.left;
    if (!(manual ? source.auto_form : source.manual_form) && source.preview_window) {
        // A new pair: what an earlier enable left is no position of these windows. The
        // preview may land where it already is and hear of no move: pair them anyway.
        preview_position = KnownPosition{};
        main_form_position = KnownPosition{};
        place_window(source.preview_window, place_pair);
        const POINT preview_origin = window_origin(source.preview_window);
        preview_moved(preview_origin.x, preview_origin.y);
    }

    // 1, 2: the committed hue/saturation values, and what the preview image gives the job.
    unpack_stored_hue_saturation();
    const PreviewFacts facts = load_preview_state();
    // Without a readable header the job keeps its previous line figures.
    if (facts.header_read) {
        scan_job.job_line_bytes = facts.line_width;
        scan_job.job_line_count = facts.line_count;
    }
    // 3 .. 8: title, lists and the mode.
    set_title(form);
    fill_list(form, MAIN_ORIGINAL_SIZE, paper_first_text, paper_count);
    select_position(form, MAIN_ORIGINAL_SIZE, scan_settings.paper_index);
    // May change scan_mode, so it has to run before the button visibility and the image size are
    // worked out below.
    fill_scan_types(form);
    fill_list(form, MAIN_RESOLUTION, resolution_first_text, 3);
    select_position(form, MAIN_RESOLUTION, resolution_position(scan_settings.resolution));
    // Tells the forms apart by their controls: the rotation list is filled where the template has
    // one.
    if (GetDlgItem(form, MAIN_ROTATION)) {
        fill_list(form, MAIN_ROTATION, rotation_first_text, rotation_count);
        select_position(form, MAIN_ROTATION, scan_settings.rotation);
    }
    CheckRadioButton(form, MAIN_AUTO, MAIN_MANUAL, scan_settings.manual_mode == 0 ? MAIN_AUTO : MAIN_MANUAL);
    // 9 .. 11.
    if (form == source.manual_form) {
        RECT button{};
        GetWindowRect(GetDlgItem(form, MAIN_BRIGHTNESS_CONTRAST), &button);
        // Measured from one button and applied to all six pictures, which gives them the same
        // size.
        picture_size = {button.right - button.left, button.bottom - button.top};
        apply_button_visibility();
    }
    // An optical resolution of 0 is the sign that there is no scanner.
    if (scan_settings.optical_resolution == 0) disable_without_scanner(form);
    reset_outline_phase();
    update_image_size();
}

double expected_image_bytes() {
    // Adding 99 rounds a partial pixel up: 333 hundredths at 150 dpi is 499.5 and counts as 500.
    // The 64-bit product keeps a large area from overflowing.
    const int64_t across = (int64_t{scan_settings.x_resolution} * scan_settings.area_width + 99) / 100;
    const int64_t down = (int64_t{scan_settings.y_resolution} * scan_settings.area_length + 99) / 100;
    double bytes = across >= 1 && down >= 1 ? static_cast<double>(across) * static_cast<double>(down) : 0.0;
    // Three bytes a pixel in colour, one in gray, one bit for Photo and B/W. An area of 850 by
    // 1100 at 300 dpi has 2550 * 3300 = 8415000 pixels: 25245000 bytes in colour, 1051875 in one
    // bit.
    if (scan_settings.scan_type == 0) bytes *= 3;
    else if (scan_settings.scan_type == 2 || scan_settings.scan_type == 3) bytes /= 8;
    return bytes;
}

void format_image_size(double bytes, char* text, size_t size) {
    // The limits are 100 units, so the KB and MB figures have at least three digits, and fractions
    // are cut off: 25245000 bytes reads "24653 KB". Exactly 102400 bytes still reads "102400 B".
    if (bytes > 104857600.0)
        std::snprintf(text, size, "%ld MB", static_cast<long>(bytes / 1048576.0));
    else if (bytes > 102400.0)
        std::snprintf(text, size, "%ld KB", static_cast<long>(bytes / 1024.0));
    else
        std::snprintf(text, size, "%ld B", static_cast<long>(bytes));
}

void update_image_size() {
    const double bytes = expected_image_bytes();
    char text[32];
    format_image_size(bytes, text, sizeof text);
    for (HWND form : {source.auto_form, source.manual_form})
        if (form) SetDlgItemTextA(form, MAIN_IMAGE_SIZE, text);
    // Rounds towards the next kilobyte, where the text rounds down: a single byte gives (1 + 1023)
    // / 1024 = 1.
    scan_settings.image_size_kb = (bytes + 1023) / 1024;
}

void preview_moved(int x, int y) {
    if (preview_position.known && preview_position.x == x && preview_position.y == y) return;
    // Recorded even when no form can be moved yet, which is why init_main_form resets the record
    // for a new pair.
    preview_position = {true, x, y};
    if (pair_position.main_form_width == 0) return;
    // The form goes to the left of the preview, edge to edge: with a form 300 wide, a preview at
    // 500, 60 puts the form at 200, 60.
    if (HWND form = current_main_form()) move_keeping_size(form, x - pair_position.main_form_width, y);
}

void main_form_moved(int x, int y) {
    if (main_form_position.known && main_form_position.x == x && main_form_position.y == y) return;
    main_form_position = {true, x, y};
    // switch_forms reads these two to bring the other form up in the same place.
    pair_position.main_form_left = x;
    pair_position.main_form_top = y;
    const int preview_x = x + pair_position.main_form_width;
    // Recorded before the move, so that the WM_MOVE it causes finds its position known. With a
    // form 300 wide at 100, 50 the preview goes to 400, 50, and preview_moved returns at once.
    preview_position = {true, preview_x, y};
    if (source.preview_window) move_keeping_size(source.preview_window, preview_x, y);
}

void close_request() {
    // The timer stops first, so that it is no longer running when the host is asked to close the
    // source.
    stop_preview_timer();
    notify_close_request();
}

bool main_form_message(HWND form, UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
    *result = TRUE;
    switch (message) {
    case WM_COMMAND: return command(form, LOWORD(wparam), HIWORD(wparam));
    case WM_MOVE: {
        // WM_MOVE carries the client area's corner, while the pairing works with outer frames, so
        // the origin is read from the window.
        const POINT origin = window_origin(form);
        // A move of the form not in use is taken without effect, so it cannot drag the preview
        // along.
        if (form == current_main_form()) main_form_moved(origin.x, origin.y);
        return true;
    }
    case WM_PAINT: {
        // Nothing of the form's own to draw; the paint pair validates the form alone, so
        // that its controls still paint themselves.
        PAINTSTRUCT paint;
        BeginPaint(form, &paint);
        EndPaint(form, &paint);
        return true;
    }
    case WM_DRAWITEM:
        // Without a scanner the picture buttons are not drawn here, and the message is reported as
        // unhandled.
        if (scan_settings.optical_resolution == 0) return false;
        draw_picture_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return true;
    case WM_MOUSEMOVE:
        set_arrow_cursor_state();
        return true;
    default: return false;
    }
}
