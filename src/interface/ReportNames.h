#pragma once
// The names by which tests and automation reach the report's components, and the payroll types with
// their letters, boxes and captions. The screen names its components from here, so a rename breaks
// the build, not a test. (The batch mode drives no component: it calls the runner of ReportRun.h.)
#include <array>

namespace ReportNames {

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

} // namespace ReportNames
