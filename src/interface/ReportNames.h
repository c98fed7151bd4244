#pragma once
// The names by which tests and automation reach the report's components, and the payroll types with
// their letters, boxes and captions. The screen names its components from here, so a rename breaks
// the build, not a test. (The batch mode drives no component: it calls the service of
// ReportService.h.)
#include <array>
#include <cstddef>

namespace ReportNames {

// The application server the report's connections reach.
inline constexpr char kServerName[] = "ZNmRpans.ZNmRpansDmr";

inline constexpr char kForm[] = "FrmNmRpans";
inline constexpr char kDataModule[] = "DtmNmRpans";
inline constexpr char kInitialDate[] = "EdtFecInic";
inline constexpr char kFinalDate[] = "EdtFecFina";
inline constexpr char kPrototypeCode[] = "EdtCodProt";
inline constexpr char kQuery[] = "ZXDBQbe1";
inline constexpr char kAccept[] = "BitBtnAcepta";
inline constexpr char kDetail[] = "QryNmRpans";
inline constexpr char kPrototypes[] = "QryNmTprot";
inline constexpr char kExporter[] = "ncExcelExport";

struct TPayrollType {
    char Letter;         // as the accumulated values store it (TIP_NOMI)
    const char* Box;     // the check box's object name
    const char* Caption; // UTF-8
};

// In the order the screen shows them.
inline constexpr std::array<TPayrollType, 8> kPayrollTypes{{
    {'N', "ChkNomNorm", "Normal"},
    {'V', "ChkNomVaca", "Vacaciones"},
    {'D', "ChkNomDefi", "Definitiva"},
    {'A', "ChkNomAdic", "Adicional"},
    {'C', "ChkNomCesa", "Cesantías"},
    {'X', "ChkNomPrix", "Primas Extralegales"},
    {'E', "ChkNomExtr", "Extranómina"},
    {'P', "ChkNomPrim", "Primas"},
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

} // namespace ReportNames
