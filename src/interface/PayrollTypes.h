#pragma once
// The payroll types a run takes, with their letters and captions: part of the request, so the host
// reads and tells them without knowing the screen (whose boxes ReportNames.h names).
#include <array>
#include <cstddef>

namespace ReportRun {

struct TPayrollType {
    char Letter;         // as the accumulated values store it (TIP_NOMI)
    const char* Caption; // UTF-8
};

// In the order the screen shows them.
inline constexpr std::array<TPayrollType, 8> kPayrollTypes{{
    {'N', "Normal"},
    {'V', "Vacaciones"},
    {'D', "Definitiva"},
    {'A', "Adicional"},
    {'C', "Cesantías"},
    {'X', "Primas Extralegales"},
    {'E', "Extranómina"},
    {'P', "Primas"},
}};

// Every letter, in the screen's order: "NVDACXEP".
inline constexpr std::array<char, kPayrollTypes.size() + 1> kPayrollTypeLetters = [] {
    std::array<char, kPayrollTypes.size() + 1> letters{};
    for (std::size_t i = 0; i < kPayrollTypes.size(); ++i)
        letters[i] = kPayrollTypes[i].Letter;
    return letters;
}();

// A choice of payroll types, one per entry of kPayrollTypes.
class TPayrollTypeSet {
public:
    constexpr TPayrollTypeSet() = default;
    static constexpr TPayrollTypeSet All()
    {
        TPayrollTypeSet all;
        all.FBits = (1u << kPayrollTypes.size()) - 1;
        return all;
    }
    // Adds the type of that letter (either case); false when no type has it.
    constexpr bool Add(char letter)
    {
        const char upper = letter >= 'a' && letter <= 'z' ? char(letter - 'a' + 'A') : letter;
        for (std::size_t i = 0; i < kPayrollTypes.size(); ++i)
            if (kPayrollTypes[i].Letter == upper) {
                FBits |= 1u << i;
                return true;
            }
        return false;
    }
    constexpr void Add(std::size_t index) { FBits |= 1u << index; }
    constexpr bool Contains(std::size_t index) const { return (FBits >> index & 1u) != 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr bool operator==(const TPayrollTypeSet&) const = default;

private:
    unsigned FBits = 0;
};

} // namespace ReportRun
