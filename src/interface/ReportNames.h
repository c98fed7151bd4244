#pragma once
// The names by which tests and automation reach the report's components, the payroll types' boxes
// among them. The screen names its components from here, so a rename breaks the build, not a test.
// (The host drives no component: it calls the service of ReportService.h.)
#include "PayrollTypes.h"
#include <array>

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

// The payroll-type boxes' object names, in ReportRun::kPayrollTypes' order.
inline constexpr std::array<const char*, ReportRun::kPayrollTypes.size()> kPayrollTypeBoxes{
    "ChkNomNorm", "ChkNomVaca", "ChkNomDefi", "ChkNomAdic", "ChkNomCesa", "ChkNomPrix", "ChkNomExtr", "ChkNomPrim",
};

} // namespace ReportNames
