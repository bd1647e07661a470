// The numeric field checks and the separator of the user's regional settings.
#include "ui/number_fields.h"

#include <cstdio>

#include "twain/state.h"

namespace {

constexpr UINT illegal_number_text = 96;
constexpr int message_chars = 192;

// The window a check works on: the preview window's fields are the current main form's.
HWND field_window(HWND window) {
    if (!window || window != source.preview_window) return window;
    HWND form = current_main_form();
    return form ? form : source.auto_form;  // the Manual form only when it exists
}

// "Illegal Number [low, high]" with the bounds already written.
void build_message(char* message, const char* low, const char* high) {
    char text[message_chars];
    if (LoadStringA(text_module(), illegal_number_text, text, sizeof text) <= 0) text[0] = '\0';
    std::snprintf(message, message_chars, "%s [%s, %s]", text, low, high);
}

// Beeps and puts the text back with its wrong character at position i dealt with: cut
// there, or replaced by first_substitute when it is the first.
void refuse_character(HWND window, int id, char* text, int position, char first_substitute) {
    MessageBeep(MB_OK);
    if (position > 0) text[position] = '\0';
    else text[0] = first_substitute;
    SetDlgItemTextA(window, id, text);
}

// The control's text, at most number_field_chars - 1 characters of it, terminated.
void read_field(HWND window, int id, char (&text)[number_field_chars]) {
    UINT length = GetDlgItemTextA(window, id, text, number_field_chars);
    text[length < number_field_chars ? length : number_field_chars - 1] = '\0';
}

void tell_out_of_range(HWND control, const char* message) {
    MessageBoxA(control, message, module_values.app_name, MB_OK | MB_ICONWARNING);
}

int select_all(HWND control, int result) {
    SendMessageA(control, EM_SETSEL, 0, 0x7fff);
    return result;
}

}  // namespace

char decimal_separator() {
    char separator[2] = {};
    GetProfileStringA("intl", "sDecimal", ".", separator, sizeof separator);
    return separator[0] ? separator[0] : '.';
}

void format_hundredths(char* buffer, int32_t value) { format_hundredths(buffer, value, decimal_separator()); }

int32_t parse_hundredths(const char* text) { return parse_hundredths(text, decimal_separator()); }

int check_integer_field(HWND window, int id, int low, int high, void (*clamp)(HWND)) {
    window = field_window(window);
    HWND control = GetDlgItem(window, id);
    char text[number_field_chars];
    read_field(window, id, text);

    for (int i = 0; text[i] != '\0'; ++i) {
        if (is_bad_number_char(text[i], i)) {
            refuse_character(window, id, text, i, '0');
            return select_all(control, 0);
        }
    }

    int32_t value = 0;
    if (read_whole_number(text, &value) && low <= value && value <= high) return select_all(control, 1);

    char low_text[12], high_text[12], message[message_chars];
    std::snprintf(low_text, sizeof low_text, "%d", low);
    std::snprintf(high_text, sizeof high_text, "%d", high);
    build_message(message, low_text, high_text);
    tell_out_of_range(control, message);
    if (clamp) clamp(window);
    SetFocus(control);
    return select_all(control, 0);
}

int check_hundredths_field(HWND window, int id, int low, int high) {
    window = field_window(window);
    HWND control = GetDlgItem(window, id);
    char text[number_field_chars];
    read_field(window, id, text);

    // The user's own separator is accepted beside '.', so that a value this source wrote
    // into the field passes its check.
    const char separator = decimal_separator();
    for (int i = 0; text[i] != '\0'; ++i) {
        const char c = text[i];
        const bool accepted = c == '.' || c == separator || (!is_bad_number_char(c, i) && c != '-');
        if (!accepted) {
            refuse_character(window, id, text, i, '1');
            return select_all(control, 0);
        }
    }

    const int32_t value = parse_hundredths(text, separator);
    if (low <= value && value <= high) return select_all(control, 1);

    char low_text[hundredths_text_size], high_text[hundredths_text_size], message[message_chars];
    format_hundredths(low_text, low, separator);
    format_hundredths(high_text, high, separator);
    build_message(message, low_text, high_text);
    tell_out_of_range(control, message);
    SetFocus(control);
    return select_all(control, 0);
}
