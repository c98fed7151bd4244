#pragma once
// The report's statements as the plug-in sends them. The benchmark's bare pipeline builds its
// statements from these too, so both always run the same text.
#include <array>

namespace ReportStatements {

// The detail query; the screen appends the payroll-type clause ("\r\n AND (A.TIP_NOMI IN (...))").
// It keeps the rows of one company, and its period ends before midnight of the day after the final
// date (PDT_FEC_SIGU), so that every row paid on the final date is in, whatever its time of day.
inline constexpr char kDetail[] =
    "SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL, F.NOM_EMPL, F.APE_EMPL, F.COD_INTE, B.TIP_CONT, B.COD_AREA, "
    "C.COD_TNOM, F.SEX_EMPL, B.COD_NIV1, D.NOM_NIVE, A.COD_CCOS, A.FEC_ACUM, A.FEC_FINA, A.COD_CONC, "
    "E.NOM_CONC, E.TIP_CONC, A.VAL_ACUM, A.CAN_ACUM FROM NM_ACUMU A, NM_CONTR B, NM_TNOMI C, GN_NIVEL D, "
    "NM_CONCE E, BI_EMPLE F WHERE (A.COD_EMPR = :PSM_COD_EMPR) AND (A.COD_EMPR = B.COD_EMPR) AND (A.COD_EMPL = B.COD_EMPL) AND "
    "(A.NRO_CONT = B.NRO_CONT) AND (B.COD_EMPR = C.COD_EMPR) AND (B.COD_TNOM = C.COD_TNOM) AND "
    "(B.COD_EMPR = F.COD_EMPR) AND (B.COD_EMPL = F.COD_EMPL) AND (A.COD_EMPR = E.COD_EMPR) AND "
    "(A.COD_CONC = E.COD_CONC) AND (B.COD_EMPR = D.COD_EMPR) AND (B.COD_ARBO = D.COD_ARBO) AND "
    "(B.IDE_ARBO = D.IDE_ARBO) AND (D.NUM_NIVE = 1) AND (B.COD_NIV1 = D.COD_NIVE) AND (B.IND_ACTI = 'A') "
    "AND NOT (EXISTS (SELECT P.* FROM NM_PROTO P WHERE (P.COD_EMPR = A.COD_EMPR) AND "
    "(P.COD_CONC = A.COD_CONC) AND (P.COD_PROT = :PSM_COD_PROT))) AND (A.FEC_FINA >= :PDT_FEC_INIC) AND "
    "(A.FEC_FINA < :PDT_FEC_SIGU)";

// The grouped query: this select, one blank, the detail query's condition from its WHERE on, and
// the grouping in its four parts.
inline constexpr char kGroupedSelect[] =
    " SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL, F.NOM_EMPL, F.APE_EMPL, F.COD_INTE,  B.TIP_CONT, B.COD_AREA, "
    "C.COD_TNOM, F.SEX_EMPL,  B.COD_NIV1, D.NOM_NIVE, B.COD_CCOS,  A.FEC_ACUM, A.FEC_FINA, A.COD_CONC, "
    "E.NOM_CONC, E.TIP_CONC,  SUM (A.VAL_ACUM) AS VAL_ACUM, SUM (A.CAN_ACUM) AS CAN_ACUM  FROM NM_ACUMU A, "
    "NM_CONTR B, NM_TNOMI C, GN_NIVEL D, NM_CONCE E,  BI_EMPLE F ";
inline constexpr char kGroupedSeparator[] = " ";
inline constexpr std::array<const char*, 4> kGroupBy{
    " GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL, F.NOM_EMPL, F.APE_EMPL, F.COD_INTE, ",
    " B.TIP_CONT, B.COD_AREA, C.COD_TNOM, F.SEX_EMPL, ",
    " B.COD_NIV1, D.NOM_NIVE, B.COD_CCOS, ",
    " A.FEC_ACUM, A.FEC_FINA, A.COD_CONC, E.NOM_CONC, E.TIP_CONC ",
};

// The batch's count of the detail rows by concept, put before the detail query's condition and
// followed by kDetailCountEnd: their number, the exact sums of the stored amounts (the run's
// totals, the summary's figures and the check against the grouped rows, with their magnitudes for
// its tolerance), and the cost centre summed only so that a value of the wrong kind there is met as
// the fetch would meet it (a sum over one is not a number).
inline constexpr char kDetailCount[] =
    "SELECT A.COD_CONC, COUNT(*) AS FILAS, SUM(A.VAL_ACUM) AS VAL_ACUM, SUM(A.CAN_ACUM) AS CAN_ACUM, "
    "SUM(ABS(A.VAL_ACUM)) AS MAG_VAL, SUM(ABS(A.CAN_ACUM)) AS MAG_CAN, SUM(A.COD_CCOS) AS COD_CCOS FROM NM_ACUMU A, "
    "NM_CONTR B, NM_TNOMI C, GN_NIVEL D, NM_CONCE E, BI_EMPLE F ";
inline constexpr char kDetailCountEnd[] = " GROUP BY A.COD_CONC";

// The first detail row whose amount, quantity or cost centre the engine does not read as a number,
// put before the detail query's condition and followed by kStoredKindsEnd: its reading names the
// field, the employee and the value, where a sum over it only fails. Read only when a sum failed.
inline constexpr char kStoredKinds[] =
    "SELECT A.COD_EMPL, A.VAL_ACUM, A.CAN_ACUM, A.COD_CCOS FROM NM_ACUMU A, NM_CONTR B, NM_TNOMI C, GN_NIVEL D, "
    "NM_CONCE E, BI_EMPLE F ";
inline constexpr char kStoredKindsEnd[] =
    " AND ((ZX_IS_NUMBER(A.VAL_ACUM) = 0) OR (ZX_IS_NUMBER(A.CAN_ACUM) = 0) OR (ZX_IS_NUMBER(A.COD_CCOS) = 0)) LIMIT 1";

// The company's payment dates that no range of the report can reach, whatever the range: below the
// first day of year 1 or from the day after 31/12/9999 on (PostgreSQL's infinities and the years
// beyond; both ends seeks on the index by company and payment date), and those the engine does not
// read as a date and time at all (ZX_IS_TIMESTAMP: on SQLite any other text form, a number, a
// blob). The first such row is enough to refuse the run.
inline constexpr char kPaymentDatesOutOfReach[] =
    "SELECT A.COD_EMPL, CAST(A.FEC_FINA AS TEXT) AS FEC_FINA FROM NM_ACUMU A WHERE (A.COD_EMPR = :PSM_COD_EMPR) AND "
    "(A.FEC_FINA < :PDT_FEC_MINI) "
    "UNION ALL SELECT A.COD_EMPL, CAST(A.FEC_FINA AS TEXT) AS FEC_FINA FROM NM_ACUMU A WHERE (A.COD_EMPR = :PSM_COD_EMPR) AND "
    "(A.FEC_FINA >= :PDT_FEC_MAXI) "
    "UNION ALL SELECT A.COD_EMPL, CAST(A.FEC_FINA AS TEXT) AS FEC_FINA FROM NM_ACUMU A WHERE (A.COD_EMPR = :PSM_COD_EMPR) AND "
    "(ZX_IS_TIMESTAMP(A.FEC_FINA) = 0) LIMIT 1";

// The company's contracts, active or not: an empty result for a company that has none is most
// likely the wrong company code, not an empty period.
inline constexpr char kContractCount[] = "SELECT COUNT(*) AS CONTRATOS FROM NM_CONTR WHERE COD_EMPR = :PSM_COD_EMPR";

// The tables the report reads, and the statement that tells whether the login may read one (the
// table's name replaces %1): it reads no row.
inline constexpr std::array<const char*, 8> kReportTables{"NM_ACUMU", "NM_CONTR", "NM_TNOMI", "GN_NIVEL",
                                                          "NM_CONCE", "BI_EMPLE", "NM_PROTO", "NM_TPROT"};
inline constexpr char kTableReadable[] = "SELECT * FROM %1 WHERE 1 = 0";

} // namespace ReportStatements

// The parameters the statements name, bound by these names only.
namespace ReportParameters {

inline constexpr char kFrom[] = "PDT_FEC_INIC";      // the initial date
inline constexpr char kTo[] = "PDT_FEC_FINA";        // the final date as typed
inline constexpr char kDayAfter[] = "PDT_FEC_SIGU";  // midnight after the final date, compared with <
inline constexpr char kPrototype[] = "PSM_COD_PROT"; // the payment prototype, 0 for none
inline constexpr char kCompany[] = "PSM_COD_EMPR";   // the company
inline constexpr char kLowestDate[] = "PDT_FEC_MINI"; // 01/01/0001, the first date there is
inline constexpr char kBeyondDates[] = "PDT_FEC_MAXI"; // the end of 31/12/9999

} // namespace ReportParameters
