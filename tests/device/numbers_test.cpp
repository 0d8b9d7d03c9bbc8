/*
 * Checks the conversions between floats and text: standard() for plain output, formatted() for a
 * five-character field, and parse() for reading back. The two output tests walk tables of a value
 * and its exact text, blanks included. parse() returns an optional, empty when the number is too
 * large for a float; text that is no number reads as 0.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "device/numbers.hpp"

namespace zelko::numbers {
namespace {

struct FormCase {
    float value;
    const char* standard;
};

TEST(StandardNumberForm, BlankOrMinusSevenDigitsHalfUpAndOneTrailingBlank) {
    // Seven digits decide the form: 1234567 prints whole, 12345678 would need eight and turns to
    // an exponent, and so does 1e-8, one place beyond .0000001.
    const FormCase cases[] = {
        {301, " 301 "},          {0.05f, " .05 "},        {-1.5f, "-1.5 "},         {1e7f, " 1E+07 "},
        {0, " 0 "},              {45.3f, " 45.3 "},       {999.9f, " 999.9 "},      {501, " 501 "},
        {1234567, " 1234567 "},  {12345678, " 1.234568E+07 "}, {1.0f / 3, " .3333333 "}, {2.0f / 3, " .6666667 "},
        {0.1f, " .1 "},          {-0.05f, "-.05 "},       {1e-7f, " .0000001 "},    {1e-8f, " 1E-08 "},
        {1234567.5f, " 1234568 "}, {1234568.5f, " 1234569 "},  // exact halves round up, not to even
        {9999999.5f, " 1E+07 "}, {100000000, " 1E+08 "},  {60, " 60 "},             {2.5f, " 2.5 "},
    };
    for (const auto& c : cases) EXPECT_EQ(standard(c.value), c.standard) << c.value;
}

struct FormattedCase {
    float value;
    const char* text;
};

TEST(TimeFormat, FiveCharactersOneDecimalHalfUpPercentWhenTooWide) {
    // Rounding comes before the width check: 999.95f becomes 1000.0, six characters, and so gets
    // the percent sign, while 99.96f becomes 100.0 and fits.
    const FormattedCase cases[] = {
        {999.9f, "999.9"}, {12.25f, " 12.3"}, {7, "  7.0"},     {0, "  0.0"},     {0.05f, "  0.1"},
        {0.04f, "  0.0"},  {0.25f, "  0.3"},  {45.3f, " 45.3"}, {99.96f, "100.0"}, {-5, " -5.0"},
        {-12.3f, "-12.3"}, {1000, "%1000.0"}, {-123.4f, "%-123.4"}, {999.95f, "%1000.0"}, {5, "  5.0"},
        {INFINITY, "%Inf"}, {-INFINITY, "%-Inf"}, {NAN, "%NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatted(c.value), c.text) << c.value;
}

TEST(NumberReading, ReadsTheLeadingNumberAndZeroForText) {
    EXPECT_EQ(parse("999.9"), 999.9f);
    EXPECT_EQ(parse("45.3"), 45.3f);
    EXPECT_EQ(parse("-1.5"), -1.5f);
    EXPECT_EQ(parse("+7"), 7.0f);
    EXPECT_EQ(parse("1E+07"), 1e7f);
    EXPECT_EQ(parse("1D3"), 1000.0f);
    EXPECT_EQ(parse(".05"), 0.05f);
    EXPECT_EQ(parse("12abc"), 12.0f);
    EXPECT_EQ(parse("3E"), 3.0f);
    // Leading zeros of an exponent do not count against its length.
    EXPECT_EQ(parse("1E00000001"), 10.0f);
    EXPECT_EQ(parse("2.5E+0000000002"), 250.0f);
    EXPECT_EQ(parse("5E-000000001"), 0.5f);
    EXPECT_EQ(parse("7E0000000000"), 7.0f);
    for (const char* text : {"", "abc", ".", "-", "NaN", "inf", "E5"}) EXPECT_EQ(parse(text), 0.0f) << text;
}

TEST(NumberReading, ValuesBeyondAFloatAreAnOverflow) {
    EXPECT_EQ(parse("1E+99"), std::nullopt);
    EXPECT_EQ(parse("-4E38"), std::nullopt);
    // An exponent this long does not fit a 32-bit int, yet it must still count as an overflow and
    // not wrap round to a small one.
    EXPECT_EQ(parse("1E+999999999999"), std::nullopt);
    EXPECT_EQ(parse("3E38"), 3e38f);
    EXPECT_EQ(parse("1E-99"), 0.0f);
}

}  // namespace
}  // namespace zelko::numbers
