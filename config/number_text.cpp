// Formatting and reading the numbers of the edit fields.
#include "config/number_text.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int integer_part_chars = 5;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Appends a decimal digit to a non-negative number, saturating at INT32_MAX.
int32_t append_digit(int32_t number, char digit) {
    const int32_t d = digit - '0';
    if (number > (INT32_MAX - d) / 10) return INT32_MAX;
    return number * 10 + d;
}

}  // namespace

void format_hundredths(char* buffer, int32_t value, char separator) {
    // In 64 bits, so that the magnitude of the most negative value is representable.
    const int64_t v = value;
    const int64_t magnitude = v < 0 ? -v : v;
    char integer_part[24];
    std::snprintf(integer_part, sizeof integer_part, "%s%lld", v < 0 ? "-" : "",
                  static_cast<long long>(magnitude / 100));
    size_t length = std::strlen(integer_part);
    if (length > integer_part_chars) length = integer_part_chars;
    std::memcpy(buffer, integer_part, length);
    buffer[length] = separator;
    const int fraction = static_cast<int>(magnitude % 100);
    buffer[length + 1] = static_cast<char>('0' + fraction / 10);
    buffer[length + 2] = static_cast<char>('0' + fraction % 10);
    buffer[length + 3] = '\0';
}

int32_t parse_hundredths(const char* text, char separator) {
    const char* at = text;
    while (*at == ' ' || *at == '0') ++at;
    if (*at == '\0') return 0;

    // The integer digits, up to the separator; a '.' counts as one whatever the setting.
    int32_t number = 0;
    for (; *at != '\0' && *at != separator && *at != '.'; ++at) {
        if (!is_digit(*at)) return not_hundredths;
        number = append_digit(number, *at);
    }
    if (*at == '\0') return number > INT32_MAX / 100 ? INT32_MAX : number * 100;

    // Two fraction characters, padded with '0'; the number ends at the first non-digit.
    const char* fraction = at + 1;
    char digits[2] = {'0', '0'};
    for (int k = 0; k < 2 && fraction[k] != '\0'; ++k) digits[k] = fraction[k];
    for (char c : digits) {
        if (!is_digit(c)) break;
        number = append_digit(number, c);
    }
    return number;
}

int is_bad_number_char(char character, int position) {
    if (is_digit(character)) return 0;
    if (position == 0 && (character == '+' || character == '-')) return 0;
    return 1;
}

bool read_whole_number(const char* text, int32_t* value) {
    const char* at = text;
    const bool negative = *at == '-';
    if (*at == '+' || *at == '-') ++at;
    // Accumulated as a negative number, whose range reaches INT32_MIN.
    int32_t number = 0;
    for (; is_digit(*at); ++at) {
        const int32_t d = *at - '0';
        if (number < (INT32_MIN + d) / 10) {
            *value = negative ? INT32_MIN : INT32_MAX;
            return false;
        }
        number = number * 10 - d;
    }
    if (negative) {
        *value = number;
        return true;
    }
    if (number == INT32_MIN) {
        *value = INT32_MAX;
        return false;
    }
    *value = -number;
    return true;
}
