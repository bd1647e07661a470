// The number texts typed into the dialogs' edit fields. The first byte picks the decimal
// separator, the rest is the text (cut at its first NUL, as an edit field gives it).
#include <climits>
#include <cstring>
#include <string>

#include "config/number_text.h"
#include "fuzz/fuzz_support.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The whole number of a sign and digits, worked out in 64 bits with saturation.
bool reference_whole_number(const char* text, int64_t* value) {
    const char* at = text;
    const bool negative = *at == '-';
    if (*at == '+' || *at == '-') ++at;
    int64_t magnitude = 0;
    bool fits = true;
    for (; is_digit(*at); ++at) {
        magnitude = magnitude * 10 + (*at - '0');
        if (magnitude > int64_t{INT32_MAX} + 1) {
            fits = false;
            magnitude = int64_t{INT32_MAX} + 1;
        }
    }
    int64_t number = negative ? -magnitude : magnitude;
    if (number > INT32_MAX) fits = false;
    if (!fits) number = negative ? INT32_MIN : INT32_MAX;
    *value = number;
    return fits;
}

void check_hundredths_text(const char* text, char separator) {
    const int32_t value = parse_hundredths(text, separator);
    FUZZ_CHECK(value >= 0 || value == not_hundredths);
}

void check_whole_number(const char* text) {
    int32_t value = 12345;
    const bool fits = read_whole_number(text, &value);
    int64_t expected;
    FUZZ_CHECK(fits == reference_whole_number(text, &expected));
    FUZZ_CHECK(value == expected);
}

// A value written and read again is the same value while its integer part is whole.
void check_format(int32_t value, char separator) {
    char buffer[hundredths_text_size + 8];
    std::memset(buffer, 'X', sizeof buffer);
    format_hundredths(buffer, value, separator);
    if (separator == '\0') return;  // no field's separator; the text would end at it
    // The integer part (at least one character), the separator, two digits, the NUL.
    const char* end = static_cast<const char*>(std::memchr(buffer, '\0', sizeof buffer));
    FUZZ_CHECK(end != nullptr && end >= buffer + 4 && end < buffer + hundredths_text_size);
    for (const char* k = end + 1; k < buffer + sizeof buffer; ++k) FUZZ_CHECK(*k == 'X');
    FUZZ_CHECK(end[-3] == separator && is_digit(end[-2]) && is_digit(end[-1]));
    if (value >= 0 && value <= 9999999 && !is_digit(separator) && separator != ' ')
        FUZZ_CHECK(parse_hundredths(buffer, separator) == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char separator = static_cast<char>(data[0]);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    check_hundredths_text(text.c_str(), separator);
    check_whole_number(text.c_str());
    if (size >= 5) {
        int32_t value;
        std::memcpy(&value, data + 1, sizeof value);
        check_format(value, separator);
    }
    return 0;
}
