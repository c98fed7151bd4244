#include "vcl/DecimalSum.h"
#include <boost/multiprecision/cpp_int.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

struct TDecimalSum::TBig {
    boost::multiprecision::cpp_int Value;
};

namespace {

using boost::multiprecision::cpp_int;

// 2^127 - 1, put together from halves because 2^127 itself would overflow.
constexpr __int128 kInt128Max = (__int128(1) << 126) - 1 + (__int128(1) << 126);

// 10^n for n in 0..38, the powers a signed 128-bit integer holds.
__int128 PowerOfTen(int n)
{
    static const auto table = [] {
        struct {
            __int128 Values[39];
        } t{};
        t.Values[0] = 1;
        for (int i = 1; i < 39; ++i)
            t.Values[i] = t.Values[i - 1] * 10;
        return t;
    }();
    return table.Values[n];
}

cpp_int BigPowerOfTen(int n)
{
    // Square and multiply: for n = 5, binary 101, the result takes 10^1 and 10^4.
    cpp_int result = 1;
    cpp_int base = 10;
    for (; n > 0; n >>= 1, base *= base)
        if (n & 1)
            result *= base;
    return result;
}

cpp_int ToBig(__int128 value)
{
    const bool negative = value < 0;
    // Negated as unsigned, since the lowest value, -2^127, has no positive counterpart in the
    // signed type.
    unsigned __int128 magnitude = negative ? 0 - static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
    cpp_int result = static_cast<uint64_t>(magnitude >> 64);
    result <<= 64;
    result += static_cast<uint64_t>(magnitude);
    return negative ? cpp_int(-result) : result;
}

std::string Int128Text(__int128 value)
{
    const bool negative = value < 0;
    unsigned __int128 magnitude = negative ? 0 - static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
    char digits[48];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = char('0' + int(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--p = '-';
    return std::string(p, end);
}

// The sum's integer digits (with sign) and the scale as plain decimal text.
std::string PlainText(std::string digits, int scale)
{
    const bool negative = !digits.empty() && digits[0] == '-';
    if (negative)
        digits.erase(0, 1);
    if (digits == "0")
        return "0";
    if (scale >= 0) {
        digits.append(std::size_t(scale), '0');
    } else {
        // With scale -3, "5" is padded to "0005" and becomes "0.005"; with -2, "1250" becomes
        // "12.50" and then "12.5".
        const std::size_t decimals = std::size_t(-scale);
        if (digits.size() <= decimals)
            digits.insert(0, decimals - digits.size() + 1, '0');
        digits.insert(digits.size() - decimals, 1, '.');
        while (digits.back() == '0')
            digits.pop_back();
        if (digits.back() == '.')
            digits.pop_back();
    }
    return negative ? "-" + digits : digits;
}

} // namespace

TDecimalSum::TDecimalSum() = default;
TDecimalSum::~TDecimalSum() = default;
TDecimalSum::TDecimalSum(TDecimalSum&& other) noexcept = default;
TDecimalSum& TDecimalSum::operator=(TDecimalSum&& other) noexcept = default;

TDecimalSum::TDecimalSum(const TDecimalSum& other)
    : FSmall(other.FSmall), FScale(other.FScale), FCount(other.FCount), FAllIntegers(other.FAllIntegers),
      FSpecial(other.FSpecial), FBig(other.FBig ? std::make_unique<TBig>(*other.FBig) : nullptr)
{
}

TDecimalSum& TDecimalSum::operator=(const TDecimalSum& other)
{
    // Copied first and moved in after, so a failed allocation leaves this sum unchanged.
    if (this != &other)
        *this = TDecimalSum(other);
    return *this;
}

void TDecimalSum::Add(double value)
{
    ++FCount;
    // A real clears the flag even when it is whole: after 3.0, IsInteger says no.
    FAllIntegers = false;
    if (!std::isfinite(value)) {
        // Opposite infinities add up to NaN here, as in plain arithmetic.
        FSpecial += value;
        return;
    }
    if (value == 0)
        return;
    // An amount of whole hundredths, the payroll's own, without the text: below 2^45 two such
    // amounts lie more than an ulp apart, so the one that reads back as the value is its
    // shortest text, digit for digit once its trailing zeros go.
    if (std::fabs(value) < 0x1p45) {
        const auto hundredths = static_cast<int64_t>(std::nearbyint(value * 100));
        // 12.5 gives 1250, which reads back as 12.5; 0.125 gives 12, which does not, and goes on
        // to the text.
        if (double(hundredths) / 100 == value) {
            uint64_t mantissa = hundredths < 0 ? uint64_t(-hundredths) : uint64_t(hundredths);
            int exponent = -2;
            // The mantissa cannot be 0 here, so the loop ends: 1250 at -2 becomes 125 at -1.
            for (; mantissa % 10 == 0; mantissa /= 10)
                ++exponent;
            AddScaled(value < 0, mantissa, exponent);
            return;
        }
    }
    // The shortest text that reads back as the value: "d.ddde±x", at most 17 digits.
    char text[40];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const char* p = text;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    uint64_t mantissa = 0;
    int digitsAfterPoint = 0;
    bool afterPoint = false;
    for (; p < written.ptr && *p != 'e'; ++p) {
        if (*p == '.') {
            afterPoint = true;
            continue;
        }
        mantissa = mantissa * 10 + uint64_t(*p - '0');
        if (afterPoint)
            ++digitsAfterPoint;
    }
    int exponent = 0;
    // from_chars takes no plus sign, so "e+20" is read from the 2.
    if (p < written.ptr)
        std::from_chars(p + (p[1] == '+' ? 2 : 1), written.ptr, exponent);
    // 1.25e-03 gives the mantissa 125 with two digits after the point: exponent -3 - 2 = -5.
    AddScaled(negative, mantissa, exponent - digitsAfterPoint);
}

void TDecimalSum::Add(int64_t value)
{
    ++FCount;
    if (value == 0)
        return;
    const bool negative = value < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    AddScaled(negative, magnitude, 0);
}

void TDecimalSum::Add(const TDecimalSum& other)
{
    FCount += other.FCount;
    FAllIntegers = FAllIntegers && other.FAllIntegers;
    FSpecial += other.FSpecial;
    // Count and flags are merged by now; a zero sum has nothing else to give.
    if (other.FSmall == 0 && !other.FBig)
        return;
    // A copy, because bringing both sums to the finer scale may rewrite the addend.
    TDecimalSum addend(other);
    if (addend.FScale < FScale)
        Rescale(addend.FScale);
    else if (addend.FScale > FScale)
        addend.Rescale(FScale);
    __int128 sum;
    if (!addend.FBig && !__builtin_add_overflow(FSmall, addend.FSmall, &sum)) {
        FSmall = sum;
        return;
    }
    MoveToBig();
    FBig->Value += ToBig(addend.FSmall);
    if (addend.FBig)
        FBig->Value += addend.FBig->Value;
}

void TDecimalSum::AddScaled(bool negative, uint64_t mantissa, int exponent)
{
    if (exponent < FScale)
        Rescale(exponent);
    // The shift is not negative after the rescale. 12 at exponent 0 joins a sum at scale -2 as
    // 1200.
    const int shift = exponent - FScale;
    if (shift <= 38) {
        const __int128 power = PowerOfTen(shift);
        // Dividing the limit first shows whether the product fits without computing it.
        if (__int128(mantissa) <= kInt128Max / power) {
            const __int128 term = __int128(mantissa) * power;
            __int128 sum;
            if (!__builtin_add_overflow(FSmall, negative ? -term : term, &sum)) {
                FSmall = sum;
                return;
            }
        }
    }
    MoveToBig();
    cpp_int term = cpp_int(mantissa) * BigPowerOfTen(shift);
    if (negative)
        FBig->Value -= term;
    else
        FBig->Value += term;
}

// The exponent must not be above FScale. The value stays the same: 125 at -1 becomes 1250 at -2.
void TDecimalSum::Rescale(int exponent)
{
    const int shift = FScale - exponent;
    FScale = exponent;
    if (!FBig && shift <= 38) {
        __int128 scaled;
        if (!__builtin_mul_overflow(FSmall, PowerOfTen(shift), &scaled)) {
            FSmall = scaled;
            return;
        }
    }
    // FSmall is folded in first so that one multiplication scales the whole total.
    MoveToBig();
    FBig->Value *= BigPowerOfTen(shift);
}

void TDecimalSum::MoveToBig()
{
    if (!FBig)
        FBig = std::make_unique<TBig>();
    if (FSmall != 0) {
        FBig->Value += ToBig(FSmall);
        FSmall = 0;
    }
}

double TDecimalSum::ToDouble() const
{
    if (FSpecial != 0 || std::isnan(FSpecial))
        return FSpecial;
    if (!FBig) {
        // Both factors exact doubles: one correctly rounded operation gives the nearest double.
        constexpr __int128 kExact = __int128(1) << 53;
        static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        if (FSmall == 0)
            return 0;
        if (FSmall <= kExact && FSmall >= -kExact && FScale >= -22 && FScale <= 22)
            return FScale < 0 ? double(FSmall) / kPowers[-FScale] : double(FSmall) * kPowers[FScale];
    }
    // strtod rounds a decimal of any length to the nearest double, and overflows to ±HUGE_VAL.
    const std::string text = (FBig ? (FBig->Value + ToBig(FSmall)).str() : Int128Text(FSmall)) + "e" + std::to_string(FScale);
    return std::strtod(text.c_str(), nullptr);
}

bool TDecimalSum::FitsDouble() const
{
    return std::isfinite(ToDouble());
}

std::string TDecimalSum::ToText() const
{
    if (FSpecial != 0 || std::isnan(FSpecial))
        return std::isnan(FSpecial) ? "nan" : FSpecial > 0 ? "inf" : "-inf";
    return PlainText(FBig ? (FBig->Value + ToBig(FSmall)).str() : Int128Text(FSmall), FScale);
}

// Gives the total only for integers alone that fit 64 bits; otherwise `value` is untouched. Once
// FBig exists the answer is no, even if later terms bring the total back.
bool TDecimalSum::IsInteger(int64_t& value) const
{
    if (!FAllIntegers || FBig || FScale != 0 || FSmall > std::numeric_limits<int64_t>::max()
        || FSmall < std::numeric_limits<int64_t>::min())
        return false;
    value = int64_t(FSmall);
    return true;
}
