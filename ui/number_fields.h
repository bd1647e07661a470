// The checks every numeric edit field of the dialogs passes through, and the two-decimal
// text in the user's decimal separator.
#pragma once

#include <windows.h>

#include <cstdint>

#include "config/number_text.h"

// The first character of "sDecimal" in the "intl" section of the user's profile, or '.'
// when it is absent or empty. Read afresh on every call, so a change of the regional
// settings counts at once.
char decimal_separator();

// format_hundredths and parse_hundredths with the user's decimal separator; buffer holds
// hundredths_text_size characters.
void format_hundredths(char* buffer, int32_t value);
int32_t parse_hundredths(const char* text);

// The characters of a field's text that a check examines; a longer text is examined by
// its first number_field_chars - 1 characters.
constexpr int number_field_chars = 256;

// Checks the whole number in control id of window against low..high. A wrong character
// is cut off (replaced by '0' when it is the first) with a beep; a number out of range
// (one beyond 32 bits included) is told in the "Illegal Number [low, high]" box, clamp
// (when given) is called with the window and the control gets the focus. The control's
// text is selected afterwards. Returns 1 when the number is in range, else 0. The
// preview window stands for the current main form.
int check_integer_field(HWND window, int id, int low, int high, void (*clamp)(HWND));

// The same for a two-decimal value whose hundredths must lie in low..high: digits, '.'
// and the user's separator anywhere, '+' in front; another character is cut off
// (replaced by '1' when it is the first). The box shows the bounds as two-decimal values.
int check_hundredths_field(HWND window, int id, int low, int high);
