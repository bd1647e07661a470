// The text of the numbers typed into the dialogs' edit fields: two-decimal values held as
// hundredths (8.50 is 850) and the characters a whole number may hold. Portable: the
// decimal separator of the user's regional settings is passed in by the Windows side.
#pragma once

#include <cstddef>
#include <cstdint>

// What parse_hundredths gives for a text with a character that is neither a digit nor a
// separator before the separator.
constexpr int32_t not_hundredths = -32767;

// The buffer format_hundredths needs: at most 5 characters of the integer part, the
// separator, two fraction digits and the terminator.
constexpr size_t hundredths_text_size = 9;

// Writes value (hundredths, not negative) as its integer part, the separator and two
// fraction digits: 850 gives "8.50", 5 gives "0.05". An integer part longer than 5
// characters keeps its first 5 as written (12345678 gives "12345.78"). A negative value,
// which no field holds, is written with its sign counted in those 5 characters.
void format_hundredths(char* buffer, int32_t value, char separator);

// Reads a two-decimal text as hundredths: leading spaces and zeros are skipped, the
// integer part ends at the separator or at a '.', the first two characters after it are
// the fraction ("1.5" gives 150, "1.234" gives 123: cut, not rounded) and a non-digit among
// them ends the number there. An empty text gives 0; a character other than a digit before
// the separator gives not_hundredths. A value beyond 32 bits gives INT32_MAX, which no
// field's range holds.
int32_t parse_hundredths(const char* text, char separator);

// 1 unless the character is a digit, or a '+' or '-' at position 0; else 0.
int is_bad_number_char(char character, int position);

// Reads a text of digits with an optional sign in front as a signed decimal number, up to
// the first other character; an empty text, or a sign alone, reads as 0. Returns false,
// leaving value at INT32_MIN or INT32_MAX by the sign, when the number does not fit 32 bits.
bool read_whole_number(const char* text, int32_t* value);
