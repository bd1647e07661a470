// The text of the edit fields' numbers: two-decimal values written and read as hundredths
// with either separator, long digit strings, and the characters of a whole number.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "config/number_text.h"

namespace {

// format_hundredths into a buffer of exactly the documented size, with guard bytes after
// it that must stay untouched.
std::string formatted(int32_t value, char separator) {
    char buffer[hundredths_text_size + 8];
    std::memset(buffer, 0x5a, sizeof buffer);
    format_hundredths(buffer, value, separator);
    for (size_t k = hundredths_text_size; k < sizeof buffer; ++k)
        EXPECT_EQ(buffer[k], 0x5a) << "written past the buffer for " << value;
    EXPECT_LT(std::strlen(buffer), hundredths_text_size) << value;
    return buffer;
}

struct FormatCase {
    int32_t value;
    char separator;
    const char* text;
};

const FormatCase format_cases[] = {
    {850, '.', "8.50"},
    {5, '.', "0.05"},
    {100, '.', "1.00"},
    {999, '.', "9.99"},
    {12345, '.', "123.45"},
    {0, '.', "0.00"},
    {10, '.', "0.10"},
    {9999999, '.', "99999.99"},
    // An integer part of more than 5 digits keeps its first 5.
    {10000000, '.', "10000.00"},
    {12345678, '.', "12345.78"},
    {INT32_MAX, '.', "21474.47"},
    {850, ',', "8,50"},
    {5, ',', "0,05"},
    {1400, ',', "14,00"},
    // Negative values (no field holds one) keep their sign.
    {-5, '.', "-0.05"},
    {-12345, '.', "-123.45"},
    {INT32_MIN, '.', "-2147.48"},
};

TEST(NumberTextFormat, WritesTheIntegerPartSeparatorAndTwoDigits) {
    for (const FormatCase& c : format_cases)
        EXPECT_EQ(formatted(c.value, c.separator), c.text) << c.value << " with '" << c.separator << "'";
}

struct ParseCase {
    const char* text;
    char separator;
    int32_t hundredths;
};

const ParseCase parse_cases[] = {
    {"1.5", '.', 150},
    {"1.234", '.', 123},  // cut, not rounded
    {"1.239", '.', 123},
    {"12", '.', 1200},
    {"0.5", '.', 50},
    {"  007", '.', 700},
    {"", '.', 0},
    {"   ", '.', 0},
    {"000", '.', 0},
    {"1a", '.', not_hundredths},
    {"a", '.', not_hundredths},
    {"12 ", '.', not_hundredths},
    {"+5", '.', not_hundredths},
    {"-1", '.', not_hundredths},
    {"1,5", '.', not_hundredths},  // ',' is no separator here
    {"8.50", '.', 850},
    {"1.", '.', 100},
    {".5", '.', 50},
    {".05", '.', 5},
    {".", '.', 0},
    {"0.05", '.', 5},
    {"9.99", '.', 999},
    // A non-digit among the two fraction characters ends the number there.
    {"1.a5", '.', 1},
    {"1.5a", '.', 15},
    {"1.5.", '.', 15},
    {"1..5", '.', 1},
    {"12.x", '.', 12},
    // With the separator ',' a typed '.' still counts as one.
    {"1,5", ',', 150},
    {"1.5", ',', 150},
    {"8,50", ',', 850},
    {"0,05", ',', 5},
    {"1,234", ',', 123},
    {"1;5", ',', not_hundredths},
    // Long digit strings saturate at INT32_MAX, which no range holds; a wrong character
    // after them still counts.
    {"21474836", '.', 2147483600},
    {"21474836.47", '.', INT32_MAX},
    {"21474836.46", '.', 2147483646},
    {"21474837", '.', INT32_MAX},
    {"21474836.5", '.', INT32_MAX},
    {"99999999999", '.', INT32_MAX},
    {"1000000000000000000000000000000.25", '.', INT32_MAX},
    {"00000000000000000000000000000012.25", '.', 1225},
    {"99999999999a", '.', not_hundredths},
    {"99999999999999999999,5", ',', INT32_MAX},
};

TEST(NumberTextParse, ReadsTwoDecimalTexts) {
    for (const ParseCase& c : parse_cases)
        EXPECT_EQ(parse_hundredths(c.text, c.separator), c.hundredths)
            << "\"" << c.text << "\" with '" << c.separator << "'";
}

TEST(NumberTextParse, ReadsBackEveryValueItWrote) {
    // Every value of integer parts up to 5 digits, densely at the low end and strided above.
    for (char separator : {'.', ','}) {
        for (int32_t v = 0; v <= 9999999; v += (v < 200000 ? 1 : 997)) {
            char buffer[hundredths_text_size];
            format_hundredths(buffer, v, separator);
            ASSERT_EQ(parse_hundredths(buffer, separator), v) << buffer;
        }
        char buffer[hundredths_text_size];
        format_hundredths(buffer, 9999999, separator);
        EXPECT_EQ(parse_hundredths(buffer, separator), 9999999);
    }
}

TEST(NumberTextBadChar, AcceptsDigitsAndASignInFront) {
    for (int position : {0, 1, 2, 7}) {
        for (int code = -128; code < 128; ++code) {
            const char c = static_cast<char>(code);
            const bool digit = c != '\0' && std::strchr("0123456789", c) != nullptr;
            const bool sign = position == 0 && (c == '+' || c == '-');
            EXPECT_EQ(is_bad_number_char(c, position), (digit || sign) ? 0 : 1)
                << "character " << code << " at " << position;
        }
    }
}

struct WholeCase {
    const char* text;
    bool fits;
    int32_t value;
};

const WholeCase whole_cases[] = {
    {"", true, 0},
    {"+", true, 0},
    {"-", true, 0},
    {"0", true, 0},
    {"-0", true, 0},
    {"+5", true, 5},
    {"-5", true, -5},
    {"100", true, 100},
    {"007", true, 7},
    {"12a5", true, 12},  // up to the first other character
    {"2147483647", true, INT32_MAX},
    {"-2147483648", true, INT32_MIN},
    {"+00000000000000000002147483647", true, INT32_MAX},
    {"2147483648", false, INT32_MAX},
    {"-2147483649", false, INT32_MIN},
    {"99999999999999999999", false, INT32_MAX},
    {"-99999999999999999999", false, INT32_MIN},
};

TEST(NumberTextWholeNumber, ReadsSignedDecimalsAndRefusesWhatDoesNotFit) {
    for (const WholeCase& c : whole_cases) {
        int32_t value = 12345;
        EXPECT_EQ(read_whole_number(c.text, &value), c.fits) << "\"" << c.text << "\"";
        EXPECT_EQ(value, c.value) << "\"" << c.text << "\"";
    }
}

}  // namespace
