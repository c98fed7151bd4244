#pragma once
// The exact decimal sum of stored amounts. Each double counts as its shortest round-trip decimal
// text (315072.92000000004 as written, 0.1 as 0.1), and the sum of those decimals is kept exactly,
// at the finest scale met, so that a sum of two-decimal values has two decimals at most: binary
// addition would give 220057.30000000002 where the amounts add up to 220057.3. Most sums stay in a
// 128-bit integer; one that outgrows it, or a finer scale than it holds, moves to an unbounded one.
#include "vcl/VclExport.h"
#include <cstdint>
#include <memory>
#include <string>

class VCL_EXPORT TDecimalSum {
public:
    TDecimalSum();
    ~TDecimalSum();
    TDecimalSum(const TDecimalSum& other);
    TDecimalSum& operator=(const TDecimalSum& other);
    TDecimalSum(TDecimalSum&& other) noexcept;
    TDecimalSum& operator=(TDecimalSum&& other) noexcept;

    // A NaN or an infinity makes the sum NaN or infinite, as in binary arithmetic.
    void Add(double value);
    void Add(int64_t value);
    void Add(const TDecimalSum& other);

    // Whether anything was added (a sum of no values is NULL in SQL).
    bool IsEmpty() const { return FCount == 0; }
    uint64_t Count() const { return FCount; }
    // The double nearest the exact sum: ±infinity when no double holds it (see FitsDouble).
    double ToDouble() const;
    bool FitsDouble() const;
    // The exact sum as plain decimal text, without exponent or trailing zeros: "-1234.5", "0".
    std::string ToText() const;
    // When every addend was an integer and the sum fits 64 bits, that integer.
    bool IsInteger(int64_t& value) const;

private:
    struct TBig;
    void AddScaled(bool negative, uint64_t mantissa, int exponent);
    void Rescale(int exponent);
    void MoveToBig();

    __int128 FSmall = 0;   // the sum times 10^-FScale, while it fits
    int FScale = 0;        // power of ten of the last digit kept
    uint64_t FCount = 0;
    bool FAllIntegers = true;
    double FSpecial = 0;   // the sum of the NaNs and infinities added
    std::unique_ptr<TBig> FBig; // added to FSmall, same scale, once the sum needed it
};
