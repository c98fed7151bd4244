// Exact decimal sums of stored amounts: what binary addition gets wrong, noisy doubles, sums beyond
// 64-bit hundredths and beyond a double. Expected texts computed independently with decimal
// arithmetic over the values' shortest texts.
#include "vcl/DecimalSum.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <limits>
#include <string>
#include <vector>

namespace {

TDecimalSum SumOf(const std::vector<double>& values)
{
    TDecimalSum sum;
    for (double v : values)
        sum.Add(v);
    return sum;
}

TEST(DecimalSum, AddsTheValuesAsTheirShortestDecimals)
{
    struct Case {
        std::vector<double> values;
        std::string exact;
        double nearest;
    };
    const Case cases[] = {
        // Binary addition gives -7061.910000000007 and 0.9999999999999999.
        {{-658144.36, 625380.73, 474794.31, -440875.75, -8216.84}, "-7061.91", -7061.91},
        {std::vector<double>(10, 0.1), "1", 1.0},
        // A noisy stored double counts as written, to its last digit.
        {{315072.92000000004, 0.07999999996, -12.5}, "315060.50000000000", 315060.5},
        // Beyond 64-bit hundredths (92.233.720.368.547.758,07): 100 × 999.999.999.999.999,9.
        {std::vector<double>(100, 999999999999999.9), "99999999999999990", 99999999999999990.0},
        {{1e30, 1e-30}, "1000000000000000000000000000000.000000000000000000000000000001", 1e30},
        {{5e-324, -5e-324, 2.5}, "2.5", 2.5},
        // Binary addition overflows on the way; the exact sum is back within range.
        {{1e308, 1e308, -1e308}, "1" + std::string(308, '0'), 1e308},
        {{}, "0", 0.0},
        {{-0.0, 0.0}, "0", 0.0},
    };
    for (const Case& c : cases) {
        const TDecimalSum sum = SumOf(c.values);
        std::string expected = c.exact;
        // Trailing zeros of the fraction are not written.
        if (expected.find('.') != std::string::npos) {
            while (expected.back() == '0')
                expected.pop_back();
            if (expected.back() == '.')
                expected.pop_back();
        }
        EXPECT_EQ(sum.ToText(), expected) << c.exact;
        EXPECT_EQ(sum.ToDouble(), c.nearest) << c.exact;
        EXPECT_TRUE(sum.FitsDouble()) << c.exact;
    }
}

// The shortest text of `value` read at the scale of 10^-20, with __int128: the sum of those is the
// expected sum, computed apart from the accumulator's own ways (amounts of whole hundredths take a
// way without the text).
__int128 At20Decimals(double value)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
    __int128 units = 0;
    int decimals = -1;
    bool negative = false;
    for (const char* p = text; p != end; ++p) {
        if (*p == '-') {
            negative = true;
        } else if (*p == '.') {
            decimals = 0;
        } else {
            units = units * 10 + (*p - '0');
            if (decimals >= 0)
                ++decimals;
        }
    }
    for (int d = std::max(decimals, 0); d < 20; ++d)
        units *= 10;
    return negative ? -units : units;
}

std::string Text20(__int128 units)
{
    const bool negative = units < 0;
    std::string digits;
    for (unsigned __int128 m = negative ? 0 - static_cast<unsigned __int128>(units) : static_cast<unsigned __int128>(units);
         m != 0 || digits.size() <= 20; m /= 10)
        digits.insert(digits.begin(), char('0' + int(m % 10)));
    digits.insert(digits.end() - 20, '.');
    while (digits.back() == '0')
        digits.pop_back();
    if (digits.back() == '.')
        digits.pop_back();
    return negative && digits != "0" ? "-" + digits : digits;
}

TEST(DecimalSum, AmountsOfWholeHundredthsAddUpAsTheirShortestTexts)
{
    std::mt19937_64 random(20270101);
    const double near = std::ldexp(1.0, 45);
    const std::vector<double> kinds = {1e3, 1e7, 1e11, near / 2, near - 1, near, 2 * near, 1e15, 1e16};
    for (const double limit : kinds) {
        SCOPED_TRACE(limit);
        TDecimalSum sum;
        __int128 expected = 0;
        for (int i = 0; i < 20000; ++i) {
            // Cents, tenths, whole amounts, and now and then a third decimal or a noisy double.
            const auto cents = static_cast<int64_t>(std::uniform_real_distribution<double>(-limit, limit)(random) * 100);
            double value = double(cents) / 100;
            if (i % 7 == 0)
                value = std::nearbyint(value);
            if (i % 11 == 0)
                value = double(cents) / 1000;
            if (i % 13 == 0)
                value = std::nextafter(value, 0.0);
            sum.Add(value);
            expected += At20Decimals(value);
        }
        EXPECT_EQ(sum.ToText(), Text20(expected));
    }
}

TEST(DecimalSum, NearestDoubleOfALongExactSum)
{
    // 0.1 + 0.2 is exactly 0.3: the double nearest it, not 0.30000000000000004.
    EXPECT_EQ(SumOf({0.1, 0.2}).ToDouble(), 0.3);
    // Seventeen digits at a large scale: rounding happens once, on the exact sum.
    EXPECT_EQ(SumOf({123456789012345.67, 0.01, 0.01}).ToDouble(), 123456789012345.69);
    EXPECT_EQ(SumOf({1e22, 1}).ToDouble(), 1e22 + 1);
}

TEST(DecimalSum, BeyondADoubleIsNotFinite)
{
    const TDecimalSum over = SumOf({1.5e308, 1.5e308});
    EXPECT_FALSE(over.FitsDouble());
    EXPECT_EQ(over.ToDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(over.ToText(), "3" + std::string(308, '0'));
    EXPECT_EQ(SumOf({-1.5e308, -1.5e308}).ToDouble(), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(SumOf({1.0, std::nan("")}).ToDouble()));
}

TEST(DecimalSum, PartsAddUpToTheWhole)
{
    const std::vector<double> values{-658144.36, 625380.73, 1e-20, 474794.31, 1e25, -440875.75, -8216.84, 3.0};
    TDecimalSum whole = SumOf(values);
    TDecimalSum left = SumOf({values.begin(), values.begin() + 3});
    const TDecimalSum right = SumOf({values.begin() + 3, values.end()});
    left.Add(right);
    EXPECT_EQ(left.ToText(), whole.ToText());
    EXPECT_EQ(left.Count(), whole.Count());
    EXPECT_EQ(left.ToText(), "9999999999999999999992941.09000000000000000001");
}

TEST(DecimalSum, IntegersStayIntegers)
{
    TDecimalSum sum;
    sum.Add(int64_t(9000000000000000000));
    sum.Add(int64_t(-5));
    int64_t value = 0;
    ASSERT_TRUE(sum.IsInteger(value));
    EXPECT_EQ(value, 8999999999999999995);
    sum.Add(int64_t(9000000000000000000)); // beyond 64 bits: no longer an integer result
    EXPECT_FALSE(sum.IsInteger(value));
    EXPECT_EQ(sum.ToText(), "17999999999999999995");
    sum.Add(0.5);
    EXPECT_FALSE(sum.IsInteger(value));
    EXPECT_TRUE(SumOf({}).IsEmpty());
}

} // namespace
