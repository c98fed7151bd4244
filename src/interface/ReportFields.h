#pragma once
// The detail query's fields, in order, with the labels the grid shows: the report builds its
// dataset from this list, and the batch mode reads a condition's field by name or label from it.
#include <vcl/DB.h>

namespace ReportFields {

inline const TFieldSpec kDetail[] = {
    {"COD_EMPR", TFieldType::ftSmallint, 0, "Empresa", 0},
    {"TIP_DOCU", TFieldType::ftString, 1, "Tipo Identificación", ffFixedChar},
    {"COD_EMPL", TFieldType::ftFloat, 0, "Identificación", 0},
    {"NOM_EMPL", TFieldType::ftString, 25, "Nombres", 0},
    {"APE_EMPL", TFieldType::ftString, 40, "Apellidos", ffRequired},
    {"COD_INTE", TFieldType::ftString, 20, "Cód. Interno", 0},
    {"TIP_CONT", TFieldType::ftString, 1, "Tipo Contrato", ffFixedChar},
    {"COD_AREA", TFieldType::ftInteger, 0, "Cód. Área", 0},
    {"COD_TNOM", TFieldType::ftSmallint, 0, "Cód. Clase de Nómina", ffRequired},
    {"SEX_EMPL", TFieldType::ftString, 1, "Sexo", ffFixedChar},
    {"COD_NIV1", TFieldType::ftInteger, 0, "Cód. Nivel 1", 0},
    {"NOM_NIVE", TFieldType::ftString, 90, "Nombre Niv. 1", 0},
    {"COD_CCOS", TFieldType::ftSmallint, 0, "Cód. Centro de Costos", 0},
    {"FEC_ACUM", TFieldType::ftDateTime, 0, "Fecha Liquidación", 0},
    {"FEC_FINA", TFieldType::ftDateTime, 0, "Fecha de Pago", 0},
    {"COD_CONC", TFieldType::ftSmallint, 0, "Cód. Concepto", 0},
    {"NOM_CONC", TFieldType::ftString, 40, "Nombre del Concepto", 0},
    {"TIP_CONC", TFieldType::ftString, 1, "Tipo Concepto", ffFixedChar},
    {"VAL_ACUM", TFieldType::ftFloat, 0, "Valor", 0},
    {"CAN_ACUM", TFieldType::ftFloat, 0, "Cantidad", 0},
};

// The run's own company: every row already has it, so a condition on it could only empty the
// report. Neither the criteria dialog nor the batch offers it.
inline constexpr char kNotForConditions[] = "COD_EMPR";

inline bool OfferedForConditions(const TFieldSpec& field)
{
    return field.Name != QLatin1String(kNotForConditions);
}

} // namespace ReportFields
