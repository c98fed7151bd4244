#pragma once
// The names by which automation reaches the report: the object names of the components the batch
// mode drives, and the payroll types with their letters, boxes and captions. The screen names its
// components from here and the batch mode finds them through here, so a rename breaks the build,
// not a scheduled run.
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
