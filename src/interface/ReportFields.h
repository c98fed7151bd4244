#pragma once
// The report's columns, each set defined once: the detail query's fields, in order, with the labels
// the grid and the file show (the report builds its dataset from this list, and the batch mode
// reads a condition's field by name or label from it), the grid's columns and the file's.
#include <vcl/DB.h>
#include <vcl/Exceptions.h>
#include <vector>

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

// A detail field by name, for the tables below.
inline const TFieldSpec& DetailField(const char* name)
{
    for (const TFieldSpec& field : kDetail)
        if (field.Name == QLatin1String(name))
            return field;
    throw Exception(QStringLiteral("El campo %1 no está entre los del detalle.").arg(QLatin1String(name)));
}

// The grid's columns, in order: a detail field and the width the screen gives it (-1: the field's
// own display width).
struct TGridColumn {
    const char* Field;
    int Width;
};
inline constexpr TGridColumn kGrid[] = {
    {"TIP_DOCU", 97}, {"COD_EMPL", -1}, {"NOM_EMPL", -1}, {"APE_EMPL", -1}, {"COD_INTE", -1},
    {"TIP_CONT", 52}, {"COD_AREA", -1}, {"COD_TNOM", 114}, {"SEX_EMPL", 56}, {"COD_NIV1", -1},
    {"NOM_NIVE", -1}, {"COD_CCOS", -1}, {"COD_CONC", -1}, {"FEC_ACUM", -1}, {"FEC_FINA", -1},
    {"NOM_CONC", -1}, {"TIP_CONC", 94}, {"VAL_ACUM", -1}, {"CAN_ACUM", -1},
};

// The file's columns (the local export table), in order: the detail's fields with their labels,
// the level's name cut to 8 characters, and four columns of the file's own that the query has not.
inline std::vector<TFieldSpec> FileFields()
{
    auto detail = [](const char* name, int size = -1) {
        TFieldSpec field = DetailField(name);
        if (size >= 0)
            field.Size = size;
        return field;
    };
    return {
        detail("TIP_DOCU"), detail("COD_EMPL"), detail("COD_INTE"), detail("TIP_CONT"), detail("COD_AREA"),
        detail("COD_TNOM"),
        {"COD_GRUN", TFieldType::ftString, 16, "Códiigo Grun", ffHidden},
        detail("SEX_EMPL"), detail("COD_NIV1"),
        {"COD_TIPO", TFieldType::ftString, 16, "Código Tipo", ffHidden},
        {"NOM_TIPO", TFieldType::ftString, 16, "Descripción Tipo", ffHidden},
        detail("NOM_NIVE", 8), detail("COD_CCOS"),
        {"COD_CREL", TFieldType::ftString, 16, "Código Crel", 0},
        detail("COD_CONC"), detail("FEC_ACUM"), detail("FEC_FINA"), detail("NOM_CONC"), detail("TIP_CONC"),
        detail("VAL_ACUM"), detail("CAN_ACUM"),
    };
}

// The run's own company: every row already has it, so a condition on it could only empty the
// report. Neither the criteria dialog nor the batch offers it.
inline constexpr char kNotForConditions[] = "COD_EMPR";

inline bool OfferedForConditions(const TFieldSpec& field)
{
    return field.Name != QLatin1String(kNotForConditions);
}

} // namespace ReportFields
