/*
 * Sets up the datasets, event handlers and exporter behind the report, and builds the SQL text its
 * queries run. The constructor fixes fields, parameters and events once; statements and parameter
 * values change from run to run, driven by TReportCore. Control comes back here through dataset
 * events: opening the detail query extends its text, and opening or closing the grouped query
 * updates the registered view. The grouped statement is derived from the detail's final text, so
 * the detail has to be prepared first.
 */
#include "DNmRpans.h"
#include "ReportFields.h"
#include "ReportNames.h"
#include "ReportStatements.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/NDataSource.h>
#include <ZentixControls/TncExcelExport.h>
#include <vcl/ScopeGuard.h>
#include <vcl/SysUtils.h>
#include <algorithm>

namespace {

const TFieldType ftSmallint = TFieldType::ftSmallint;
const TFieldType ftInteger = TFieldType::ftInteger;
const TFieldType ftFloat = TFieldType::ftFloat;
const TFieldType ftString = TFieldType::ftString;
const TFieldType ftDateTime = TFieldType::ftDateTime;
const TFieldType ftTimeStamp = TFieldType::ftTimeStamp;

// Shared by the detail query and the local tables. Both ends are pointers, `last` being one past
// the final spec, so static arrays and vectors serve alike.
void AddFields(TDataSet* dataset, const TFieldSpec* first, const TFieldSpec* last)
{
    for (const TFieldSpec* spec = first; spec != last; ++spec)
        dataset->AddField(*spec);
    // The lookup tolerates a field list without this column; the width is then simply not set.
    if (TField* cantidad = dataset->FindField(QStringLiteral("CAN_ACUM")))
        cantidad->SetDisplayWidth(10);
}

// The local table's fields and definitions, and the table opened empty.
void DarCamposDeLaTablaLocal(TClientDataSet& tabla)
{
    tabla.StoreDefs = true;
    const std::vector<TFieldSpec> campos = ReportFields::FileFields();
    AddFields(&tabla, campos.data(), campos.data() + campos.size());
    // The definitions come from the same list as the fields, so the two cannot drift apart in
    // name, type or size.
    for (const TFieldSpec& spec : campos)
        tabla.FieldDefs.Add(spec.Name, spec.DataType, spec.Size, (spec.Flags & ffRequired) != 0);
    tabla.CreateDataSet();
}

} // namespace

std::shared_ptr<TClientDataSet> TDtmNmRpans::NuevaTablaLocal()
{
    // No owner is passed, so the shared pointer alone decides how long the table lives. A streamed
    // export asks for one per block and drops it once written.
    auto tabla = std::make_shared<TClientDataSet>(nullptr, QStringLiteral("CdsAgrNmRpans"));
    DarCamposDeLaTablaLocal(*tabla);
    return tabla;
}

const QString& TDtmNmRpans::SentenciaDetalle()
{
    // Converted on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QString sentencia = QString::fromLatin1(ReportStatements::kDetail);
    return sentencia;
}

TDtmNmRpans::TDtmNmRpans(QObject* owner) : TDataModule(owner, QLatin1String(ReportNames::kDataModule))
{
    QryNmRpans = new NClientDataSet(this, QLatin1String(ReportNames::kDetail));
    QryNmRpans->ProviderName = QStringLiteral("DtsPNmRpans");
    QryNmRpans->SQL.Add(SentenciaDetalle());
    // TReportCore::PrepareDetail rebuilds this same text, closing CR LF included, as the base to
    // which it adds a run's conditions.
    QryNmRpans->CommandText = SentenciaDetalle() + QStringLiteral("\r\n");
    QryNmRpans->Params.CreateParam(TFieldType::ftSmallint, QLatin1String(ReportParameters::kPrototype));
    QryNmRpans->Params.CreateParam(TFieldType::ftDateTime, QLatin1String(ReportParameters::kFrom));
    QryNmRpans->Params.CreateParam(TFieldType::ftDateTime, QLatin1String(ReportParameters::kTo));
    QryNmRpans->Params.CreateParam(TFieldType::ftDateTime, QLatin1String(ReportParameters::kDayAfter));
    QryNmRpans->Params.CreateParam(TFieldType::ftSmallint, QLatin1String(ReportParameters::kCompany));
    QryNmRpans->StoreDefs = true;
    QryNmRpans->Company = 0;
    QryNmRpans->NAuditFields = true;
    AddFields(QryNmRpans, std::begin(ReportFields::kDetail), std::end(ReportFields::kDetail));
    QryNmRpans->BeforeOpen = [this](TDataSet* ds) { QryNmRpansBeforeOpen(ds); };

    // It gets no statement here: TReportCore::PrepareGrouped writes one before each opening.
    QryAgrNmRpans = new NClientDataSet(this, QStringLiteral("QryAgrNmRpans"));
    QryAgrNmRpans->ProviderName = QStringLiteral("DtsPAgrNmRpans");
    // PrepareGrouped fills these five by name and deletes only the parameters of user conditions,
    // so these must exist from the start and last from run to run.
    QryAgrNmRpans->Params.CreateParam(TFieldType::ftDateTime, QLatin1String(ReportParameters::kFrom));
    QryAgrNmRpans->Params.CreateParam(TFieldType::ftDateTime, QLatin1String(ReportParameters::kTo));
    QryAgrNmRpans->Params.CreateParam(TFieldType::ftSmallint, QLatin1String(ReportParameters::kPrototype));
    QryAgrNmRpans->Params.CreateParam(TFieldType::ftDateTime, QLatin1String(ReportParameters::kDayAfter));
    QryAgrNmRpans->Params.CreateParam(TFieldType::ftSmallint, QLatin1String(ReportParameters::kCompany));
    QryAgrNmRpans->StoreDefs = true;
    QryAgrNmRpans->Company = 0;
    QryAgrNmRpans->NAuditFields = true;
    TFieldDefs& defs = QryAgrNmRpans->FieldDefs;
    defs.Add(QStringLiteral("COD_EMPR"), ftSmallint, 0, true);
    defs.Add(QStringLiteral("TIP_DOCU"), ftString, 1, false, true);
    defs.Add(QStringLiteral("COD_EMPL"), ftFloat, 0, true);
    defs.Add(QStringLiteral("NOM_EMPL"), ftString, 40);
    defs.Add(QStringLiteral("APE_EMPL"), ftString, 40);
    defs.Add(QStringLiteral("COD_INTE"), ftString, 20);
    defs.Add(QStringLiteral("TIP_CONT"), ftString, 1, false, true);
    defs.Add(QStringLiteral("COD_AREA"), ftInteger);
    defs.Add(QStringLiteral("COD_TNOM"), ftSmallint, 0, true);
    defs.Add(QStringLiteral("SEX_EMPL"), ftString, 1, false, true);
    defs.Add(QStringLiteral("COD_NIV1"), ftInteger);
    defs.Add(QStringLiteral("NOM_NIVE"), ftString, 90, true, true);
    defs.Add(QStringLiteral("COD_CCOS"), ftSmallint);
    defs.Add(QStringLiteral("FEC_ACUM"), ftTimeStamp, 0, true);
    defs.Add(QStringLiteral("FEC_FINA"), ftTimeStamp, 0, true);
    defs.Add(QStringLiteral("COD_CONC"), ftSmallint, 0, true);
    defs.Add(QStringLiteral("NOM_CONC"), ftString, 40, false, true);
    defs.Add(QStringLiteral("TIP_CONC"), ftString, 1, false, true);
    defs.Add(QStringLiteral("VAL_ACUM"), ftFloat);
    defs.Add(QStringLiteral("CAN_ACUM"), ftFloat);
    QryAgrNmRpans->AfterOpen = [this](TDataSet* ds) { QryAgrNmRpansAfterOpen(ds); };
    QryAgrNmRpans->AfterClose = [this](TDataSet* ds) { QryAgrNmRpansAfterClose(ds); };
    QryAgrNmRpans->OnReconcileError = [this](TDataSet* ds, const EReconcileError& e, TUpdateKind kind,
                                             TReconcileAction& action) {
        QryAgrNmRpansReconcileError(ds, e, kind, action);
    };

    QryNmTprot = new NClientDataSet(this, QLatin1String(ReportNames::kPrototypes));
    QryNmTprot->ProviderName = QStringLiteral("DtsPNmTprot");
    QryNmTprot->Params.CreateParam(TFieldType::ftSmallint, QLatin1String(ReportParameters::kCompany));
    QryNmTprot->Params.CreateParam(TFieldType::ftSmallint, QLatin1String(ReportParameters::kPrototype));
    QryNmTprot->StoreDefs = true;
    QryNmTprot->Company = 0;
    QryNmTprot->NAuditFields = true;
    QryNmTprot->AddField({QStringLiteral("COD_PROT"), ftSmallint, 0, QString(), ffRequired});
    QryNmTprot->AddField({QStringLiteral("NOM_PROT"), ftString, 40, QString(), 0});

    DtsNmTprot = new NDataSource(this, QStringLiteral("DtsNmTprot"));
    DtsNmTprot->SetDataSet(QryNmTprot);

    CdsAgrNmRpans = new TClientDataSet(this, QStringLiteral("CdsAgrNmRpans"));
    // The local table is open from construction on, which lets an export empty it without first
    // creating it.
    DarCamposDeLaTablaLocal(*CdsAgrNmRpans);

    ncExcelExport = new TncExcelExport(this, QLatin1String(ReportNames::kExporter));
    ncExcelExport->ReportName = QStringLiteral("Reporte DANE Minavel");
    // Only the initial source: TReportCore::DescribeFile points the exporter at the local table
    // before writing.
    ncExcelExport->SetDataSet(QryNmRpans);
}

TDtmNmRpans::~TDtmNmRpans() = default;

void TDtmNmRpans::EnlazarServidor(NDCOMConnection* servidor)
{
    // TReportCore also takes the connection for its side queries from QryNmRpans, so this
    // assignment serves those too.
    QryNmRpans->RemoteServer = servidor;
    QryAgrNmRpans->RemoteServer = servidor;
    QryNmTprot->RemoteServer = servidor;
}

QString TDtmNmRpans::ListaDeTipos(const ReportRun::TPayrollTypeSet& tipos)
{
    QString lista;
    // Walking the fixed table rather than the set gives a stable order. Two chosen types with
    // letters X and Y give 'X','Y'; an empty set gives an empty string, and TReportCore::Check
    // turns such a request down.
    for (std::size_t i = 0; i < ReportRun::kPayrollTypes.size(); ++i) {
        if (!tipos.Contains(i))
            continue;
        if (!lista.isEmpty())
            lista += QLatin1Char(',');
        lista += QStringLiteral("'%1'").arg(QLatin1Char(ReportRun::kPayrollTypes[i].Letter));
    }
    return lista;
}

void TDtmNmRpans::QryNmRpansBeforeOpen(TDataSet* DataSet)
{
    if (!TiposDeLaConsulta)
        return;
    // The clause is appended to whatever the text holds, so the text must end within its WHERE
    // conditions and be rebuilt before another opening, or the clause would appear twice.
    // PrepareCount calls this handler directly to get the same text without opening the query.
    QryNmRpans->CommandText = QryNmRpans->CommandText + QStringLiteral(" AND (A.TIP_NOMI IN (")
        + ListaDeTipos(*TiposDeLaConsulta) + QStringLiteral("))");
}

void TDtmNmRpans::QryAgrNmRpansAfterOpen(TDataSet* DataSet)
{
    // Only the window's module has a form to show the count on; a batch's has none.
    if (FVista)
        FVista->MostrarRegistrosAgrupados(QryAgrNmRpans->RecordCount());
}

void TDtmNmRpans::LiberarAgrupada()
{
    // The flag must be up before Close, whose handler reads it. The scope guard lowers it even if
    // Close throws, so later closes reset the count again.
    FConservarConteo = true;
    const auto fin = vcl::OnScopeExit([this] { FConservarConteo = false; });
    QryAgrNmRpans->Close();
}

void TDtmNmRpans::QryAgrNmRpansAfterClose(TDataSet* DataSet)
{
    // After a quiet release, TReportCore::Export calls this handler itself at the end, with the
    // flag down, and the count then goes to 0.
    if (FVista && !FConservarConteo)
        FVista->MostrarRegistrosAgrupados(0);
}

void TDtmNmRpans::QryAgrNmRpansReconcileError(TDataSet* DataSet, const EReconcileError& E, TUpdateKind UpdateKind,
                                              TReconcileAction& Action)
{
    QryAgrNmRpans->NubraReconcileError(DataSet, E, UpdateKind, Action);
}

namespace {

const QString kSeleccionAgrupada = QString::fromLatin1(ReportStatements::kGroupedSelect);
const QString kSeparador = QString::fromLatin1(ReportStatements::kGroupedSeparator);

} // namespace

// The grouped, count and stored-kinds statements all reuse this text, which keeps them on the same
// rows as the detail.
QString TDtmNmRpans::CondicionDeLaConsulta(const QString& sentencia)
{
    // Positions found in this copy are applied to the original, so folding must not change the
    // length. The search takes the first occurrence of each keyword.
    const QString mayusculas = AsciiUpperCase(sentencia);
    // Positions counted from 1, as the search that finds them does; 0 is "not found".
    const int posWhere = mayusculas.indexOf(QLatin1String("WHERE")) + 1;
    const int posOrder = mayusculas.indexOf(QLatin1String("ORDER BY")) + 1;
    // Without a WHERE the text is taken from its first character.
    const int inicio = std::max(posWhere, 1);
    // In "SELECT A WHERE B ORDER BY C" the positions are 10 and 18, so 7 characters are taken from
    // index 9: "WHERE B", without the blank before ORDER. An ordering clause placed ahead of the
    // WHERE would make the length negative; it is held at 0 and the result is empty.
    if (posOrder > 0)
        return sentencia.mid(inicio - 1, std::max(posOrder - posWhere - 1, 0));
    return sentencia.mid(inicio - 1);
}

QString TDtmNmRpans::SentenciaAgrupada(const QString& condicion)
{
    // The condition brings its own WHERE, and the grouping has to follow it. The grouping pieces
    // are joined with nothing between them, so each must carry its own blanks or line breaks.
    QString sentencia = kSeleccionAgrupada + kSeparador + condicion;
    for (const char* parte : ReportStatements::kGroupBy)
        sentencia += QLatin1String(parte);
    return sentencia;
}

