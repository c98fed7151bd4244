#include "DNmRpans.h"
#include "ReportFields.h"
#include "ReportNames.h"
#include "ReportStatements.h"
#include "UCrearProceso.h"
#include "UNmRpans.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/NDataSource.h>
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixControls/TncExcelExport.h>
#include "UINFOP50.h"
#include <ZentixProcesos/Ugnproce.h>
#include <vcl/Application.h>
#include <vcl/Clock.h>
#include <vcl/ScopeGuard.h>
#include <vcl/SysUtils.h>
#include <QLocale>
#include <algorithm>
#include <malloc.h>
#include <pwd.h>
#include <unistd.h>
#include <cmath>
#include <limits>
#include <memory>

namespace {

const TFieldType ftSmallint = TFieldType::ftSmallint;
const TFieldType ftInteger = TFieldType::ftInteger;
const TFieldType ftFloat = TFieldType::ftFloat;
const TFieldType ftString = TFieldType::ftString;
const TFieldType ftDateTime = TFieldType::ftDateTime;
const TFieldType ftTimeStamp = TFieldType::ftTimeStamp;

// The local export table's columns, in order.
const TFieldSpec kCamposExportacion[] = {
    {"TIP_DOCU", ftString, 1, "Tipo Identificación", ffFixedChar},
    {"COD_EMPL", ftFloat, 0, "Identificación", 0},
    {"COD_INTE", ftString, 20, "Cód. Interno", 0},
    {"TIP_CONT", ftString, 1, "Tipo Contrato", ffFixedChar},
    {"COD_AREA", ftInteger, 0, "Cód. Área", 0},
    {"COD_TNOM", ftSmallint, 0, "Cód. Clase de Nómina", ffRequired},
    {"COD_GRUN", ftString, 16, "Códiigo Grun", ffHidden},
    {"SEX_EMPL", ftString, 1, "Sexo", ffFixedChar},
    {"COD_NIV1", ftInteger, 0, "Cód. Nivel 1", 0},
    {"COD_TIPO", ftString, 16, "Código Tipo", ffHidden},
    {"NOM_TIPO", ftString, 16, "Descripción Tipo", ffHidden},
    {"NOM_NIVE", ftString, 8, "Nombre Niv. 1", 0},
    {"COD_CCOS", ftSmallint, 0, "Cód. Centro de Costos", 0},
    {"COD_CREL", ftString, 16, "Código Crel", 0},
    {"COD_CONC", ftSmallint, 0, "Cód. Concepto", 0},
    {"FEC_ACUM", ftDateTime, 0, "Fecha Liquidación", 0},
    {"FEC_FINA", ftDateTime, 0, "Fecha de Pago", 0},
    {"NOM_CONC", ftString, 40, "Nombre del Concepto", 0},
    {"TIP_CONC", ftString, 1, "Tipo Concepto", ffFixedChar},
    {"VAL_ACUM", ftFloat, 0, "Valor", 0},
    {"CAN_ACUM", ftFloat, 0, "Cantidad", 0},
};

void AddFields(TDataSet* dataset, const TFieldSpec* first, const TFieldSpec* last)
{
    for (const TFieldSpec* spec = first; spec != last; ++spec)
        dataset->AddField(*spec);
    if (TField* cantidad = dataset->FindField(QStringLiteral("CAN_ACUM")))
        cantidad->SetDisplayWidth(10);
}

} // namespace

const QString& TDtmNmRpans::SentenciaDetalle()
{
    static const QString sentencia = QString::fromLatin1(ReportStatements::kDetail);
    return sentencia;
}

TDtmNmRpans::TDtmNmRpans(QObject* owner) : TDataModule(owner, QLatin1String(ReportNames::kDataModule))
{
    QryNmRpans = new NClientDataSet(this, QLatin1String(ReportNames::kDetail));
    QryNmRpans->ProviderName = QStringLiteral("DtsPNmRpans");
    QryNmRpans->SQL.Add(SentenciaDetalle());
    QryNmRpans->CommandText = SentenciaDetalle() + QStringLiteral("\r\n");
    QryNmRpans->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_PROT"));
    QryNmRpans->Params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_INIC"));
    QryNmRpans->Params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_FINA"));
    QryNmRpans->Params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_SIGU"));
    QryNmRpans->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR"));
    QryNmRpans->StoreDefs = true;
    QryNmRpans->Company = 0;
    QryNmRpans->NAuditFields = true;
    AddFields(QryNmRpans, std::begin(ReportFields::kDetail), std::end(ReportFields::kDetail));
    QryNmRpans->BeforeOpen = [this](TDataSet* ds) { QryNmRpansBeforeOpen(ds); };

    QryAgrNmRpans = new NClientDataSet(this, QStringLiteral("QryAgrNmRpans"));
    QryAgrNmRpans->ProviderName = QStringLiteral("DtsPAgrNmRpans");
    QryAgrNmRpans->Params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_INIC"));
    QryAgrNmRpans->Params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_FINA"));
    QryAgrNmRpans->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_PROT"));
    QryAgrNmRpans->Params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_SIGU"));
    QryAgrNmRpans->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR"));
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
    QryNmTprot->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR"));
    QryNmTprot->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_PROT"));
    QryNmTprot->StoreDefs = true;
    QryNmTprot->Company = 0;
    QryNmTprot->NAuditFields = true;
    QryNmTprot->AddField({QStringLiteral("COD_PROT"), ftSmallint, 0, QString(), ffRequired});
    QryNmTprot->AddField({QStringLiteral("NOM_PROT"), ftString, 40, QString(), 0});

    DtsNmTprot = new NDataSource(this, QStringLiteral("DtsNmTprot"));
    DtsNmTprot->SetDataSet(QryNmTprot);

    CdsAgrNmRpans = new TClientDataSet(this, QStringLiteral("CdsAgrNmRpans"));
    CdsAgrNmRpans->StoreDefs = true;
    AddFields(CdsAgrNmRpans, std::begin(kCamposExportacion), std::end(kCamposExportacion));
    for (const TFieldSpec& spec : kCamposExportacion)
        CdsAgrNmRpans->FieldDefs.Add(spec.Name, spec.DataType, spec.Size, (spec.Flags & ffRequired) != 0);
    CdsAgrNmRpans->CreateDataSet();

    ncExcelExport = new TncExcelExport(this, QLatin1String(ReportNames::kExporter));
    ncExcelExport->ReportName = QStringLiteral("Reporte DANE Minavel");
    ncExcelExport->SetDataSet(QryNmRpans);
}

TDtmNmRpans::~TDtmNmRpans() = default;

void TDtmNmRpans::EnlazarServidor(NDCOMConnection* servidor)
{
    QryNmRpans->RemoteServer = servidor;
    QryAgrNmRpans->RemoteServer = servidor;
    QryNmTprot->RemoteServer = servidor;
}

QString TDtmNmRpans::TiposDeNominaSeleccionados()
{
    QString lista;
    const auto casillas = FrmNmRpans->CasillasDeTipos();
    for (std::size_t i = 0; i < casillas.size(); ++i) {
        if (!casillas[i]->Checked())
            continue;
        if (!lista.isEmpty())
            lista += QLatin1Char(',');
        lista += QStringLiteral("'%1'").arg(QLatin1Char(ReportNames::kPayrollTypes[i].Letter));
    }
    return lista;
}

void TDtmNmRpans::QryNmRpansBeforeOpen(TDataSet* DataSet)
{
    if (!FrmNmRpans)
        return;
    QryNmRpans->CommandText = QryNmRpans->CommandText + QStringLiteral(" AND (A.TIP_NOMI IN (")
        + TiposDeNominaSeleccionados() + QStringLiteral("))");
}

void TDtmNmRpans::QryAgrNmRpansAfterOpen(TDataSet* DataSet)
{
    if (FrmNmRpans)
        FrmNmRpans->LblNroRegistros->SetCaption(QStringLiteral("Nro. Registros: ") + QString::number(QryAgrNmRpans->RecordCount()));
}

void TDtmNmRpans::QryAgrNmRpansAfterClose(TDataSet* DataSet)
{
    if (FrmNmRpans)
        FrmNmRpans->LblNroRegistros->SetCaption(QStringLiteral("Nro. Registros: 0"));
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

QString TDtmNmRpans::CondicionDeLaConsulta(const QString& sentencia)
{
    const QString mayusculas = AsciiUpperCase(sentencia);
    // Positions counted from 1, as the search that finds them does; 0 is "not found".
    const int posWhere = mayusculas.indexOf(QLatin1String("WHERE")) + 1;
    const int posOrder = mayusculas.indexOf(QLatin1String("ORDER BY")) + 1;
    const int inicio = std::max(posWhere, 1);
    if (posOrder > 0)
        return sentencia.mid(inicio - 1, std::max(posOrder - posWhere - 1, 0));
    return sentencia.mid(inicio - 1);
}

QString TDtmNmRpans::SentenciaAgrupada(const QString& condicion)
{
    QString sentencia = kSeleccionAgrupada + kSeparador + condicion;
    for (const char* parte : ReportStatements::kGroupBy)
        sentencia += QLatin1String(parte);
    return sentencia;
}

namespace {

QString NombreDeUsuario()
{
    if (const passwd* cuenta = getpwuid(geteuid()); cuenta && cuenta->pw_name)
        return QString::fromLocal8Bit(cuenta->pw_name);
    return qEnvironmentVariable("USER");
}

// Stop, or a close of the host, ended the export before the file was written.
void AvisarDetenido()
{
    Application->MessageBox(QStringLiteral("El proceso fue detenido por el usuario: no se exportó ningún archivo."),
                            QStringLiteral("Reporte DANE Minavel"), MB_OK | MB_ICONWARNING);
}

} // namespace

namespace {

// The sums of a result's VAL_ACUM and CAN_ACUM, and of their magnitudes for the tolerance.
struct TTotales {
    double Valor = 0;
    double Cantidad = 0;
    double MagnitudValor = 0;
    double MagnitudCantidad = 0;
};

TTotales Totales(const TDataSet& dataset)
{
    TTotales t;
    const TField* valor = dataset.FieldByName(QStringLiteral("VAL_ACUM"));
    const TField* cantidad = dataset.FieldByName(QStringLiteral("CAN_ACUM"));
    const std::size_t filas = std::size_t(dataset.RecordCount());
    for (std::size_t fila = 0; fila < filas; ++fila) {
        if (!valor->IsNullAt(fila)) {
            const double v = valor->FloatAt(fila);
            t.Valor += v;
            t.MagnitudValor += std::fabs(v);
        }
        if (!cantidad->IsNullAt(fila)) {
            const double c = cantidad->FloatAt(fila);
            t.Cantidad += c;
            t.MagnitudCantidad += std::fabs(c);
        }
    }
    return t;
}

// Sums of the same values added in another order differ by rounding only: far less than a
// billionth of their magnitude, plus a fraction of a cent.
bool Iguales(double a, double b, double magnitud)
{
    return std::fabs(a - b) <= 1e-9 * magnitud + 0.001;
}

} // namespace

bool TDtmNmRpans::AgrupadoCoincideConDetalle() const
{
    const TTotales detalle = Totales(*QryNmRpans);
    const TTotales agrupado = Totales(*QryAgrNmRpans);
    return Iguales(detalle.Valor, agrupado.Valor, std::max(detalle.MagnitudValor, agrupado.MagnitudValor))
        && Iguales(detalle.Cantidad, agrupado.Cantidad, std::max(detalle.MagnitudCantidad, agrupado.MagnitudCantidad));
}

TResultadoExportacion TDtmNmRpans::ExportarExcel()
{
    auto ventana = std::make_unique<TFrmInfoP50>(Application);
    bool agrupadoLiberado = false;
    // However the export ends: the window goes, then both queries close. A grouped packet released
    // early closed quietly: its close's handler runs now.
    const auto limpieza = vcl::OnScopeExit([&] {
        ventana.reset();
        if (agrupadoLiberado)
            QryAgrNmRpansAfterClose(QryAgrNmRpans);
        QryAgrNmRpans->Close();
        QryNmRpans->Close();
    });

    CdsAgrNmRpans->EmptyDataSet();
    ReescribirSentencia();
    CopiarParametros();
    QryAgrNmRpans->Open();
    if (QryAgrNmRpans->IsEmpty())
        return TResultadoExportacion::SinArchivo;
    // The detail query is still open: its rows are what the grid shows, and the file must say the same.
    if (!AgrupadoCoincideConDetalle())
        return TResultadoExportacion::NominaCambiada;

    const std::size_t total = std::size_t(QryAgrNmRpans->RecordCount());
    CdsAgrNmRpans->DisableControls();
    const auto controles = vcl::OnScopeExit([this] { CdsAgrNmRpans->EnableControls(); });
    const bool copiadas = CopiarFilas(*ventana);
    LiberarAgrupado();
    agrupadoLiberado = true;
    if (!copiadas) {
        ventana->Finalizar();
        AvisarDetenido();
        return TResultadoExportacion::SinArchivo;
    }
    return EscribirArchivo(*ventana, total) ? TResultadoExportacion::Escrito : TResultadoExportacion::SinArchivo;
}

void TDtmNmRpans::ReescribirSentencia()
{
    const QString condicion = CondicionDeLaConsulta(QryNmRpans->CommandText);
    QryAgrNmRpans->Close();
    QryAgrNmRpans->CommandText = SentenciaAgrupada(condicion);
}

void TDtmNmRpans::CopiarParametros()
{
    const TParams& origen = QryNmRpans->Params;
    TParams& destino = QryAgrNmRpans->Params;
    destino.ParamByName(QStringLiteral("PDT_FEC_INIC")).SetAsDateTime(origen.ParamByName(QStringLiteral("PDT_FEC_INIC")).AsDateTime());
    destino.ParamByName(QStringLiteral("PDT_FEC_FINA")).SetAsDateTime(origen.ParamByName(QStringLiteral("PDT_FEC_FINA")).AsDateTime());
    destino.ParamByName(QStringLiteral("PDT_FEC_SIGU")).SetAsDateTime(origen.ParamByName(QStringLiteral("PDT_FEC_SIGU")).AsDateTime());
    destino.ParamByName(QStringLiteral("PSM_COD_PROT")).SetAsSmallInt(origen.ParamByName(QStringLiteral("PSM_COD_PROT")).AsInteger());
    destino.ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(origen.ParamByName(QStringLiteral("PSM_COD_EMPR")).AsInteger());
    // The values of the user's conditions travel as parameters too: the condition names them.
    for (int i = destino.Count() - 1; i >= 0; --i)
        if (destino[i].Name().startsWith(QLatin1String(TZXDBQbe::kPrefijoParametro), Qt::CaseInsensitive))
            destino.Delete(i);
    for (const TParam& p : origen)
        if (p.Name().startsWith(QLatin1String(TZXDBQbe::kPrefijoParametro), Qt::CaseInsensitive))
            destino.CreateParam(p.DataType(), p.Name()).AssignValue(p);
}

bool TDtmNmRpans::CopiarFilas(TFrmInfoP50& ventana)
{
    ventana.Inicializar(QryAgrNmRpans->RecordCount(), true);
    ventana.MensajeDelProceso(QStringLiteral("Copiando información para exportar..."));
    const TField* codigo = QryAgrNmRpans->FieldByName(QStringLiteral("COD_EMPL"));
    const TField* nombres = QryAgrNmRpans->FieldByName(QStringLiteral("NOM_EMPL"));
    const TField* apellidos = QryAgrNmRpans->FieldByName(QStringLiteral("APE_EMPL"));
    bool detenido = false;
    TClientDataSet::TAppendRowsOptions opciones;
    // The four columns of the table the query has not get a blank.
    opciones.MissingText = QStringLiteral(" ");
    // The grouped rows are released after the copy: columns the rules keep as they are move over.
    opciones.TakeWholeColumns = true;
    opciones.BeforeRow = [&](std::size_t row) {
        ventana.EmpleadoActual(codigo->FloatAt(row), nombres->AsStringAt(row) + QLatin1Char(' ') + apellidos->AsStringAt(row));
    };
    // Stop takes effect after the current row.
    opciones.AfterRow = [&](std::size_t) {
        ventana.EmpleadoActualTerminado();
        detenido = !ventana.ContinuarProceso();
        return !detenido;
    };
    CdsAgrNmRpans->AppendRows(*QryAgrNmRpans, opciones);
    return !detenido;
}

void TDtmNmRpans::LiberarAgrupado()
{
    // The grouped rows are all in the local table now: their packet goes before the file is
    // written. The label keeps their count until the export ends, as when the query stayed open.
    const auto alCerrar = QryAgrNmRpans->AfterClose;
    QryAgrNmRpans->AfterClose = nullptr;
    const auto restaurar = vcl::OnScopeExit([&] { QryAgrNmRpans->AfterClose = alCerrar; });
    QryAgrNmRpans->Close();
    // Freed blocks of that size stay with the allocator unless given back; the writing needs them.
    malloc_trim(0);
}

bool TDtmNmRpans::EscribirArchivo(TFrmInfoP50& ventana, std::size_t total)
{
    ncExcelExport->SetDataSet(CdsAgrNmRpans);
    for (TField* local : CdsAgrNmRpans->Fields())
        ncExcelExport->CamposExportar.Add(local->FieldName());
    ncExcelExport->Properties = PropiedadesDelArchivo();
    CdsAgrNmRpans->First();
    Application->MessageBox(QStringLiteral("El archivo de Excel se abrirá una vez se termine el proceso de exportación..."),
                            QStringLiteral("Reporte DANE Minavel"), MB_OK | MB_ICONINFORMATION);
    // Writing a big file takes a while: the window counts the rows written, its clock runs, its bar
    // moves and Stop stays available; Stop ends the writing with nothing left behind.
    ventana.Inicializar(int32_t(total), false);
    const auto progresoAnterior = ncExcelExport->OnProgress;
    TFrmInfoP50* informe = &ventana;
    ncExcelExport->OnProgress = [informe, progresoAnterior](std::size_t hechos, std::size_t filas) {
        if (progresoAnterior)
            progresoAnterior(hechos, filas);
        // Spanish digit grouping whatever the system's locale.
        const QLocale espanol(QLocale::Spanish, QLocale::Colombia);
        informe->MensajeDelProceso(QStringLiteral("Exportando a Excel: %1 de %2 registros...")
                                       .arg(espanol.toString(qulonglong(hechos)), espanol.toString(qulonglong(filas))));
        informe->AvanceDelProceso(int32_t(hechos));
        Application->ProcessMessages();
        if (!informe->ContinuarProceso())
            Abort();
    };
    const auto restaurar = vcl::OnScopeExit([this, progresoAnterior] { ncExcelExport->OnProgress = progresoAnterior; });
    bool detenidoAlExportar = false;
    QString fallo;
    try {
        ncExcelExport->ExportDataSet();
    } catch (const EAbort&) {
        detenidoAlExportar = true;
    } catch (const Exception& e) {
        fallo = e.Message();
    } catch (const std::exception& e) {
        fallo = QString::fromLocal8Bit(e.what());
    }
    ventana.Finalizar();
    if (detenidoAlExportar)
        AvisarDetenido();
    else if (!fallo.isEmpty())
        ShowMessage(fallo);
    return !detenidoAlExportar && fallo.isEmpty();
}

TDocumentProperties TDtmNmRpans::PropiedadesDelArchivo() const
{
    const TParams& parametros = QryNmRpans->Params;
    const QString desde = DateToStr(parametros.ParamByName(QStringLiteral("PDT_FEC_INIC")).AsDateTime());
    const QString hasta = DateToStr(parametros.ParamByName(QStringLiteral("PDT_FEC_FINA")).AsDateTime());
    const int codigoPrototipo = parametros.ParamByName(QStringLiteral("PSM_COD_PROT")).AsInteger();
    QString prototipo = codigoPrototipo == 0 ? QStringLiteral("Ninguno") : QString::number(codigoPrototipo);
    if (codigoPrototipo != 0 && QryNmTprot->Active() && !QryNmTprot->IsEmpty() &&
        QryNmTprot->FieldByName(QStringLiteral("COD_PROT"))->AsInteger() == codigoPrototipo)
        prototipo += QStringLiteral(" - ") + QryNmTprot->FieldByName(QStringLiteral("NOM_PROT"))->AsString();

    QStringList tipos;
    const auto casillas = FrmNmRpans->CasillasDeTipos();
    for (std::size_t i = 0; i < casillas.size(); ++i)
        if (casillas[i]->Checked())
            tipos << QStringLiteral("%1 (%2)").arg(QString(QLatin1Char(ReportNames::kPayrollTypes[i].Letter)),
                                                   QString::fromUtf8(ReportNames::kPayrollTypes[i].Caption));
    QStringList condiciones;
    for (const TCondicionQbe& c : FrmNmRpans->ZXDBQbe1->UltimasCondiciones())
        condiciones << QStringLiteral("%1 %2 %3").arg(c.Campo, c.Operador, c.Valor);
    const QString empresa = QString::number(parametros.ParamByName(QStringLiteral("PSM_COD_EMPR")).AsInteger());
    const QString generado = FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), Now());

    TDocumentProperties propiedades;
    propiedades.Title = QStringLiteral("Reporte DANE Minavel");
    propiedades.Subject = QStringLiteral("Valores de nómina acumulados del %1 al %2").arg(desde, hasta);
    // The database login, or on a file database the system account that ran the report.
    propiedades.Author = gStParUsu.trimmed().isEmpty() ? NombreDeUsuario() : gStParUsu;
    propiedades.Company = QStringLiteral("Empresa %1").arg(empresa);
    const QString ninguna = QStringLiteral("Ninguna");
    propiedades.Custom = {
        {QStringLiteral("Fecha Inicial"), desde},
        {QStringLiteral("Fecha Final"), hasta},
        {QStringLiteral("Prototipo de Pago"), prototipo},
        {QStringLiteral("Tipos de Nómina"), tipos.join(QStringLiteral(", "))},
        {QStringLiteral("Condiciones"), condiciones.isEmpty() ? ninguna : condiciones.join(QStringLiteral(" Y "))},
        {QStringLiteral("Empresa"), empresa},
        {QStringLiteral("Generado"), generado},
    };
    QStringList comentario;
    for (const auto& [nombre, valor] : propiedades.Custom)
        comentario << nombre + QStringLiteral(": ") + valor;
    propiedades.Comments = comentario.join(QLatin1Char('\n'));
    return propiedades;
}

void TDtmNmRpans::CopiarValor(const TField* origen, TField* destino)
{
    destino->SetFromField(*origen, origen->RowIndex());
}
