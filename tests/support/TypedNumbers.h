#pragma once
// Numbers typed into a criterion of the report, as the screen writes amounts or as before: what
// each one gives, or why it is refused. The criteria builder's tests take each as one condition;
// the batch's run each with --where over the fixture, whose January rows the operators are chosen
// against so that every accepted value finds some.

namespace testfixture {

enum class TypedOutcome {
    Read,        // the condition compares with `value`
    Invalid,     // "El valor ... no es válido para el campo ..."
    TwoReadings, // `message`
    OutOfRange,  // `message`
};

struct TypedNumber {
    const char* field; // a number field of the detail query
    const char* op;
    const char* typed;
    TypedOutcome outcome;
    double value = 0;          // Read
    const char* plain = "";    // Read: the same value as a plain number, for the batch's comparison
    const char* message = "";  // TwoReadings, OutOfRange
};

inline const TypedNumber kTypedNumbers[] = {
    // A decimal comma, with or without thousands dots.
    {"VAL_ACUM", ">", "1.500.000,5", TypedOutcome::Read, 1500000.5, "1500000.5"},
    {"VAL_ACUM", ">", "1500000,5", TypedOutcome::Read, 1500000.5, "1500000.5"},
    {"VAL_ACUM", ">=", "45.000,5", TypedOutcome::Read, 45000.5, "45000.5"},
    {"VAL_ACUM", "<", "-36.000,5", TypedOutcome::Read, -36000.5, "-36000.5"},
    {"VAL_ACUM", "<=", "1.234.567,89 ", TypedOutcome::Read, 1234567.89, "1234567.89"},
    {"CAN_ACUM", "<=", "12,5", TypedOutcome::Read, 12.5, "12.5"},
    {"CAN_ACUM", "=", "2,50", TypedOutcome::Read, 2.5, "2.5"},
    {"CAN_ACUM", ">", "0,5", TypedOutcome::Read, 0.5, "0.5"},
    {"CAN_ACUM", "<", "+4,5", TypedOutcome::Read, 4.5, "4.5"},
    {"COD_EMPL", "=", "1.001,0", TypedOutcome::Read, 1001, "1001"},
    // No comma: several dots are thousands; otherwise the dot is the decimal point, as before.
    {"VAL_ACUM", "<", "2.500.000", TypedOutcome::Read, 2500000, "2500000"},
    {"VAL_ACUM", "<", "1.000.000", TypedOutcome::Read, 1000000, "1000000"},
    {"VAL_ACUM", ">", "1000000.5", TypedOutcome::Read, 1000000.5, "1000000.5"},
    {"VAL_ACUM", ">", "0.125", TypedOutcome::Read, 0.125, "0.125"},
    {"VAL_ACUM", ">=", "1e6", TypedOutcome::Read, 1000000, "1000000"},
    {"VAL_ACUM", ">", "0.500", TypedOutcome::Read, 0.5, "0.5"},       // a first group of 0 is no thousands
    {"VAL_ACUM", ">", "1000.000", TypedOutcome::Read, 1000, "1000"},  // nor one of four digits
    // An integer field has no decimals: its dots are thousands, one dot too.
    {"COD_AREA", "<", "2.500.000", TypedOutcome::Read, 2500000, "2500000"},
    {"COD_AREA", "<", "1.000", TypedOutcome::Read, 1000, "1000"},
    {"COD_CONC", "<>", "-1.000", TypedOutcome::Read, -1000, "-1000"},
    // Neither form.
    {"VAL_ACUM", "=", "1.00.000", TypedOutcome::Invalid},
    {"VAL_ACUM", "=", "1.000.00", TypedOutcome::Invalid},
    {"VAL_ACUM", "=", "1..000", TypedOutcome::Invalid},
    {"VAL_ACUM", "=", "1.000,5.5", TypedOutcome::Invalid},
    {"VAL_ACUM", "=", "1,000,5", TypedOutcome::Invalid},
    {"VAL_ACUM", "=", "1.2345,6", TypedOutcome::Invalid},
    {"VAL_ACUM", "=", "0.500,5", TypedOutcome::Invalid},
    {"VAL_ACUM", "=", "12,", TypedOutcome::Invalid},
    {"VAL_ACUM", "=", ",5", TypedOutcome::Invalid},
    {"VAL_ACUM", "=", "1 000,5", TypedOutcome::Invalid},
    {"VAL_ACUM", "=", "- 1,5", TypedOutcome::Invalid},
    {"VAL_ACUM", "=", "1,5e3", TypedOutcome::Invalid},
    {"VAL_ACUM", "=", "diez", TypedOutcome::Invalid},
    {"COD_CONC", "=", "1,5", TypedOutcome::Invalid},
    {"COD_CONC", "=", "1,0", TypedOutcome::Invalid},
    {"COD_CONC", "=", "1.5", TypedOutcome::Invalid},
    // A thousand or one: the message says how to write each.
    {"VAL_ACUM", "=", "1.000", TypedOutcome::TwoReadings, 0, "",
     "El valor \"1.000\" del campo \"Valor\" se puede leer de dos maneras: escriba \"1000\" o \"1.000,00\" si el punto "
     "separa los miles, o \"1,000\" si separa los decimales..."},
    {"VAL_ACUM", "=", "-2.500", TypedOutcome::TwoReadings, 0, "",
     "El valor \"-2.500\" del campo \"Valor\" se puede leer de dos maneras: escriba \"-2500\" o \"-2.500,00\" si el "
     "punto separa los miles, o \"-2,500\" si separa los decimales..."},
    {"CAN_ACUM", "=", "12.500 ", TypedOutcome::TwoReadings, 0, "",
     "El valor \"12.500\" del campo \"Cantidad\" se puede leer de dos maneras: escriba \"12500\" o \"12.500,00\" si el "
     "punto separa los miles, o \"12,500\" si separa los decimales..."},
    {"COD_EMPL", "=", "+1.001", TypedOutcome::TwoReadings, 0, "",
     "El valor \"+1.001\" del campo \"Identificación\" se puede leer de dos maneras: escriba \"+1001\" o \"+1.001,00\" "
     "si el punto separa los miles, o \"+1,001\" si separa los decimales..."},
    // Thousands read whole before the field's range is checked.
    {"COD_CONC", "=", "40.000", TypedOutcome::OutOfRange, 0, "",
     "El valor \"40.000\" está fuera del rango del campo \"Cód. Concepto\" (de -32768 a 32767)..."},
};

} // namespace testfixture
