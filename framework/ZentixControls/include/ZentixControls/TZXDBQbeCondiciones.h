#pragma once
// The conditions of a query-by-example run, turned into SQL text that names only columns and
// parameters: the values a user types never enter the statement.
#include "ZentixControls/ZentixControlsExport.h"
#include <vcl/Params.h>

class NClientDataSet;
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TDataSet;
class TField;

struct ZENTIXCONTROLS_EXPORT TCondicionQbe {
    QString Campo;    // field name
    QString Operador; // = <> < <= > >= begins contains
    QString Valor;    // as typed
};

struct ZENTIXCONTROLS_EXPORT TOpcionesQbe {
    bool HayWhere = false;     // the bound statement has a WHERE: every condition joins with AND
    bool SQLUpperCase = false; // text compares in upper case
    QString FormatoFecha;      // date format of the values; empty: the process's short date format
};

// The operators offered, in the order the criteria dialog lists them.
ZENTIXCONTROLS_EXPORT const QStringList& OperadoresQbe();
// The same operators as the criteria dialog shows them to the user ("empieza por", "contiene").
ZENTIXCONTROLS_EXPORT const QStringList& TextosOperadoresQbe();

// The column of a field as the statement's select list qualifies it ("F.NOM_EMPL" for NOM_EMPL),
// or the bare name when the list does not name it.
ZENTIXCONTROLS_EXPORT QString ColumnaDeCampo(const QString& sentencia, const QString& campo);

// A condition read and checked against its field, once, where its text entered: the field, the
// operator, whether the column compares in upper case, and the value as a parameter of the field's
// type (for begins and contains, the LIKE pattern), ready to bind.
struct ZENTIXCONTROLS_EXPORT TCondicionLeida {
    TCondicionQbe Escrita;   // as the user gave it, for what the report says of itself
    QString Campo;           // the field's name
    QString Operador;        // one of OperadoresQbe()
    bool Mayusculas = false; // the column compares through the upper-case function
    TParam Valor;
};

// Reads and checks the conditions against the dataset's fields. Values read as ReadCriterionAs
// reads them (numbers as the screen writes them). A value that does not read as its field's type,
// reads two ways or lies outside its range, an unknown field or operator, too many conditions
// raise Exception with a message for the user.
ZENTIXCONTROLS_EXPORT std::vector<TCondicionLeida> LeerCondiciones(const std::vector<TCondicionQbe>& condiciones,
                                                                   const TDataSet& dataset, const TOpcionesQbe& opciones);

// Builds the text to append for conditions already read, and their parameters (named with
// TZXDBQbe's prefix, numbered on from those `valores` holds). Texts compare as the source defines
// at its top, the same on every backend.
ZENTIXCONTROLS_EXPORT QString ConstruirCondiciones(const std::vector<TCondicionLeida>& condiciones, const QString& sentencia,
                                                   const TOpcionesQbe& opciones, TParams& valores);
// Both steps at once, for the criteria dialog's conditions.
ZENTIXCONTROLS_EXPORT QString ConstruirCondiciones(const std::vector<TCondicionQbe>& condiciones, const TDataSet& dataset,
                             const QString& sentencia, const TOpcionesQbe& opciones, TParams& valores);

// Opens the provider dataset on the base statement with the conditions built above: the dataset
// closes, the parameters of earlier conditions go (its own stay), `antesDeAbrir` sets its own
// (the query button's set-up event, the report's parameters), then the conditions' values join
// them and the statement opens. The one way a query with conditions is opened, for the query
// button and the report's run alike.
ZENTIXCONTROLS_EXPORT void AbrirConCondiciones(NClientDataSet& dataset, const QString& sentencia, const QString& condiciones,
                                               const TParams& valores, const std::function<void()>& antesDeAbrir);
// All of that but the opening: the dataset closed, holding the statement and every parameter.
ZENTIXCONTROLS_EXPORT void PrepararConCondiciones(NClientDataSet& dataset, const QString& sentencia, const QString& condiciones,
                                                  const TParams& valores, const std::function<void()>& antesDeAbrir);
