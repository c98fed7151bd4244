#include "ReportCore.h"
#include "DNmRpans.h"
#include "PayrollTypes.h"
#include "ReportStatements.h"
#include "ReportTexts.h"
#include "SumasPorConcepto.h"
#include "UGnLibre.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/TBlockCursor.h>
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixControls/TZXDBQbeCondiciones.h>
#include <ZentixControls/TncExcelExport.h>
#include <vcl/Application.h>
#include <vcl/Clock.h>
#include <vcl/DecimalSum.h>
#include <vcl/ScopeGuard.h>
#include <vcl/SysUtils.h>
#include <QStringList>
#include <malloc.h>
#include <algorithm>
#include <optional>

using namespace ReportRun;

namespace {

// A grouped row as a notice names it.
QString EmpleadoDeLaFila(const TDataSet& agrupado, std::size_t fila)
{
    const TField* codigo = agrupado.FindField(QStringLiteral("COD_EMPL"));
    return codigo ? QStringLiteral("la del empleado %1").arg(codigo->AsStringAt(fila)) : QString();
}

// The result only views the characters, so the name passed in must outlive it; the parameter-name
// constants do.
QLatin1String Parametro(const char* nombre) { return QLatin1String(nombre); }

// Fills the end and message only; WriteFile adds the file name and row count to a successful
// outcome itself.
TOutcome Fin(TEnd fin, const QString& mensaje = {})
{
    TOutcome resultado;
    resultado.End = fin;
    resultado.Message = mensaje;
    return resultado;
}

// Tells parameters created for the user's conditions from the fixed ones of the statement by their
// name prefix. OpenDetail and PrepareGrouped delete by this test, so a fixed parameter must never
// take that prefix.
bool EsDeCondicion(const TParam& p)
{
    return p.Name().startsWith(QLatin1String(TZXDBQbe::kPrefijoParametro), Qt::CaseInsensitive);
}

} // namespace

// Only a reference is kept: the module must outlive this object.
TReportCore::TReportCore(TDtmNmRpans& modulo) : FModulo(modulo) {}

TReportCore::~TReportCore() = default;

TRequest TReportCore::DefaultRequest(int company)
{
    TRequest solicitud;
    solicitud.Company = company;
    solicitud.From = PrimerDiaDelMes(Date());
    solicitud.To = UltimoDiaDelMes(Date());
    solicitud.Types = ReportRun::TPayrollTypeSet::All();
    return solicitud;
}

std::optional<TOutcome> TReportCore::Check(const TRequest& solicitud)
{
    if (solicitud.From > solicitud.To)
        return Fin(TEnd::DateRange, QString::fromUtf8(ReportTexts::kRangoInconsistente));
    if (solicitud.Types.Empty())
        return Fin(TEnd::NoPayrollTypes, QString::fromUtf8(ReportTexts::kSinTiposDeNomina));
    return std::nullopt;
}

// Does not check the request; callers do that first with Check. It must run before the detail
// query opens, since the module reads the payroll types at that moment, and FileProperties later
// describes the file from the copy kept here.
void TReportCore::SetDetailParameters(const TRequest& solicitud)
{
    FSolicitud = solicitud;
    FModulo.TiposDeLaConsulta = solicitud.Types;
    TParams& params = FModulo.QryNmRpans->Params;
    params.ParamByName(Parametro(ReportParameters::kFrom)).SetAsDateTime(solicitud.From);
    params.ParamByName(Parametro(ReportParameters::kTo)).SetAsDateTime(solicitud.To);
    // The period ends before the day after the final date: that day's payments at any time are in.
    params.ParamByName(Parametro(ReportParameters::kDayAfter)).SetAsDateTime(solicitud.To + 1);
    params.ParamByName(Parametro(ReportParameters::kPrototype)).SetAsSmallInt(solicitud.Prototype);
    params.ParamByName(Parametro(ReportParameters::kCompany)).SetAsSmallInt(solicitud.Company);
}

TSideStatement TReportCore::PaymentDatesCheck(int company) const
{
    TSideStatement fechas;
    fechas.ProviderName = FModulo.QryNmRpans->ProviderName;
    fechas.CommandText = QLatin1String(ReportStatements::kPaymentDatesOutOfReach);
    fechas.Params.CreateParam(TFieldType::ftSmallint, Parametro(ReportParameters::kCompany)).SetAsSmallInt(company);
    fechas.Params.CreateParam(TFieldType::ftDateTime, Parametro(ReportParameters::kLowestDate)).SetAsDateTime(EncodeDate(1, 1, 1));
    fechas.Params.CreateParam(TFieldType::ftDateTime, Parametro(ReportParameters::kBeyondDates))
        .SetAsDateTime(EncodeDate(9999, 12, 31) + 1);
    return fechas;
}

void TReportCore::RefusePaymentDates(TDataSet& fechas)
{
    if (fechas.IsEmpty())
        return;
    throw Exception(QStringLiteral("El valor guardado en FEC_FINA para el empleado %1 no es una fecha de pago que el reporte "
                                   "pueda leer: «%2». Las fechas de pago se guardan como AAAA-MM-DD HH:MM:SS (la fracción de "
                                   "segundo es opcional), entre el año 1 y el 9999; con otra forma el pago quedaría fuera de "
                                   "cualquier rango de fechas. Corrija el dato en la base de datos...")
                        .arg(fechas.FieldByName(QStringLiteral("COD_EMPL"))->AsString(),
                             fechas.FieldByName(QStringLiteral("FEC_FINA"))->AsString().left(60)));
}

void TReportCore::CheckPaymentDates(int company)
{
    const TSideStatement consulta = PaymentDatesCheck(company);
    NClientDataSet fechas(nullptr, QStringLiteral("QryFecFina"));
    fechas.RemoteServer = FModulo.QryNmRpans->RemoteServer;
    fechas.ProviderName = consulta.ProviderName;
    fechas.CommandText = consulta.CommandText;
    fechas.Params.Assign(consulta.Params);
    fechas.Open();
    RefusePaymentDates(fechas);
}

qint64 TReportCore::CountContracts(int empresa)
{
    NClientDataSet contratos(nullptr, QStringLiteral("QryContratos"));
    contratos.RemoteServer = FModulo.QryNmRpans->RemoteServer;
    contratos.ProviderName = FModulo.QryNmRpans->ProviderName;
    contratos.CommandText = QLatin1String(ReportStatements::kContractCount);
    contratos.Params.CreateParam(TFieldType::ftSmallint, Parametro(ReportParameters::kCompany)).SetAsSmallInt(empresa);
    contratos.Open();
    return contratos.FieldByName(QStringLiteral("CONTRATOS"))->AsLargeInt();
}

TOutcome TReportCore::WithoutRows(const QString& mensaje)
{
    // Not known (a failure) counts as having some: the run's own end stands.
    try {
        if (CountContracts(FSolicitud.Company) == 0)
            return Fin(TEnd::NoContracts, QString::fromUtf8(ReportTexts::kSinContratos).arg(FSolicitud.Company));
    } catch (const Exception&) {
    }
    return Fin(TEnd::NoRows, mensaje);
}

bool TReportCore::LookUpPrototype(int codigo, int empresa)
{
    NClientDataSet* prototipo = FModulo.QryNmTprot;
    if (prototipo->Active() && !prototipo->IsEmpty()
        && prototipo->FieldByName(QStringLiteral("COD_PROT"))->AsInteger() == codigo)
        return true;
    prototipo->Close();
    // No prototype code lies outside 16 bits: such a code chooses none.
    if (codigo < -32768 || codigo > 32767)
        return false;
    prototipo->Params.ParamByName(Parametro(ReportParameters::kCompany)).SetAsSmallInt(empresa);
    prototipo->Params.ParamByName(Parametro(ReportParameters::kPrototype)).SetAsSmallInt(codigo);
    prototipo->Open();
    return !prototipo->IsEmpty();
}

void TReportCore::PrepareDetail(const TRequest& solicitud, bool revisarFechas)
{
    NClientDataSet* detalle = FModulo.QryNmRpans;
    // The statement as the module holds it when created, as the screen's query button starts from.
    const QString base = TDtmNmRpans::SentenciaDetalle() + QStringLiteral("\r\n");
    TOpcionesQbe opciones;
    opciones.HayWhere = true;
    TParams valores;
    const QString condiciones = ConstruirCondiciones(solicitud.Conditions, base, opciones, valores);
    PrepararConCondiciones(*detalle, base, condiciones, valores, [&] {
        SetDetailParameters(solicitud);
        if (revisarFechas)
            CheckPaymentDates(solicitud.Company);
    });
}

void TReportCore::OpenDetail(const TRequest& solicitud)
{
    PrepareDetail(solicitud);
    FModulo.QryNmRpans->Open();
}

TSideStatement TReportCore::PrepareCount(const TRequest& solicitud)
{
    NClientDataSet* detalle = FModulo.QryNmRpans;
    PrepareDetail(solicitud, false);
    // What the query's opening would add: the payroll-type clause, so that the grouped statement,
    // built from this text, is the one the screen's export builds.
    FModulo.QryNmRpansBeforeOpen(detalle);

    TSideStatement conteo;
    conteo.ProviderName = detalle->ProviderName;
    conteo.CommandText = QLatin1String(ReportStatements::kDetailCount) + TDtmNmRpans::CondicionDeLaConsulta(detalle->CommandText)
                         + QLatin1String(ReportStatements::kDetailCountEnd);
    conteo.Params.Assign(detalle->Params);
    return conteo;
}

void TReportCore::TakeCount(const TDataPacketPtr& paquete)
{
    TClientDataSet conteo(nullptr, QStringLiteral("QryConteo"));
    conteo.SetData(paquete);
    FDetalle->SumarConteo(conteo);
}

TOutcome TReportCore::Run(const TRequest& pedida, TSink& sink)
{
    TncExcelExport* exportador = FModulo.ncExcelExport;
    // A named file is written there and not opened; the screen's own target comes back afterwards.
    const QString archivoDeLaPantalla = exportador->OutputFile;
    const bool abrirDeLaPantalla = exportador->OpenWhenDone;
    const TncExcelExport::TCsvFormat formaDeLaPantalla = exportador->CsvFormat;
    const auto restaurar = vcl::OnScopeExit([&] {
        exportador->OutputFile = archivoDeLaPantalla;
        exportador->OpenWhenDone = abrirDeLaPantalla;
        exportador->CsvFormat = formaDeLaPantalla;
    });
    auto terminar = [&sink](const TOutcome& resultado) {
        sink.Ended(resultado);
        return resultado;
    };
    try {
        if (const auto rechazo = Check(pedida))
            return terminar(*rechazo);
        if (!pedida.OutputFile.isEmpty()) {
            exportador->OutputFile = pedida.OutputFile;
            exportador->OpenWhenDone = false;
            exportador->CsvFormat = pedida.CsvFormat;
        }
        TRequest solicitud = pedida;
        if (solicitud.Prototype != 0 && !LookUpPrototype(solicitud.Prototype, solicitud.Company)) {
            sink.Notice(QString::fromUtf8(ReportTexts::kPrototipoInexistente).arg(solicitud.Prototype));
            solicitud.Prototype = 0;
        }
        // Nobody looks at the detail rows here: the engine counts and sums them alongside the
        // grouped rows, which go to the file as they come. Only a count that failed (a value of the
        // wrong kind makes a sum fail) makes the run fetch the rows, for the fetch to name it.
        FDetalle.reset();
        const auto sinConteo = vcl::OnScopeExit([this] { FDetalle.reset(); });
        // The payment dates are checked alongside the rows, on the same state of the database.
        return ExportStreamed(sink, PrepareCount(solicitud), PaymentDatesCheck(solicitud.Company));
    } catch (const EAbort&) {
        return terminar(Fin(TEnd::Stopped, QString::fromUtf8(ReportTexts::kDetenido)));
    } catch (...) {
        return terminar(Fin(TEnd::Failed, FailureMessage(std::current_exception())));
    }
}

// Turns the exporter's complaint into an outcome. An abort is passed on, so that Run reports it as
// a stop and not as a bad target.
std::optional<TOutcome> TReportCore::CheckTarget()
{
    try {
        FModulo.ncExcelExport->CheckTarget();
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        return Fin(TEnd::Target, e.Message());
    }
    return std::nullopt;
}

TOutcome TReportCore::Export(TSink& sink)
{
    // A folder that cannot take the file is told now, before the long work; the grid stays.
    if (const auto rechazo = CheckTarget()) {
        sink.Ended(*rechazo);
        return *rechazo;
    }
    NClientDataSet* agrupado = FModulo.QryAgrNmRpans;
    bool agrupadoLiberado = false;
    // However the export ends, both queries close. A grouped packet released early closed
    // quietly: its close's handler runs now.
    const auto limpieza = vcl::OnScopeExit([&] {
        if (agrupadoLiberado)
            FModulo.QryAgrNmRpansAfterClose(agrupado);
        agrupado->Close();
        FModulo.QryNmRpans->Close();
    });
    auto terminar = [&sink](const TOutcome& resultado) {
        sink.Ended(resultado);
        return resultado;
    };

    FModulo.CdsAgrNmRpans->EmptyDataSet();
    PrepareGrouped();
    sink.PhaseStarted(TPhase::Grouped, 0);
    agrupado->Open();
    if (agrupado->IsEmpty())
        return terminar(Fin(TEnd::NoRows));
    // The detail query is still open: its rows are what the grid shows, and the file must say the same.
    FDetalle.reset();
    const auto sinDetalle = vcl::OnScopeExit([this] { FDetalle.reset(); });
    if (!GroupedMatchesDetail(sink))
        return terminar(Fin(TEnd::PayrollChanged, QString::fromUtf8(ReportTexts::kNominaCambiada)));

    FModulo.CdsAgrNmRpans->DisableControls();
    const auto controles = vcl::OnScopeExit([this] { FModulo.CdsAgrNmRpans->EnableControls(); });
    const bool copiadas = CopyRows(sink);
    ReleaseGrouped();
    agrupadoLiberado = true;
    if (!copiadas)
        return terminar(Fin(TEnd::Stopped, QString::fromUtf8(ReportTexts::kDetenido)));
    return terminar(WriteFile(sink));
}

void TReportCore::NameStoredValue()
{
    NClientDataSet* detalle = FModulo.QryNmRpans;
    NClientDataSet revision(nullptr, QStringLiteral("QryTipos"));
    revision.RemoteServer = detalle->RemoteServer;
    revision.ProviderName = detalle->ProviderName;
    revision.CommandText = QLatin1String(ReportStatements::kStoredKinds) + TDtmNmRpans::CondicionDeLaConsulta(detalle->CommandText)
                           + QLatin1String(ReportStatements::kStoredKindsEnd);
    revision.Params.Assign(detalle->Params);
    // Its reading refuses the value, naming the field and the employee; nothing found leaves the
    // failure as it came.
    revision.Open();
}

TOutcome TReportCore::ExportStreamed(TSink& sink, const TSideStatement& conteo, const TSideStatement& fechas)
{
    auto terminar = [&sink](const TOutcome& resultado) {
        sink.Ended(resultado);
        return resultado;
    };
    // A folder that cannot take the file is told before the long work.
    if (const auto rechazo = CheckTarget())
        return terminar(*rechazo);
    NClientDataSet* agrupado = FModulo.QryAgrNmRpans;
    // The database is opened here, the login included: a server that cannot be reached ends the
    // run with its own message instead of sending it to the fetch of the detail rows.
    if (agrupado->RemoteServer)
        agrupado->RemoteServer->OpenDatabase();
    const auto limpieza = vcl::OnScopeExit([&] {
        agrupado->Close();
        FModulo.QryNmRpans->Close();
    });
    PrepareGrouped();
    // The local table gives the file its columns; the rows go into tables of its fields, a block
    // each, that the writer lets go once written.
    TClientDataSet* local = FModulo.CdsAgrNmRpans;
    local->EmptyDataSet();
    TncExcelExport* exportador = FModulo.ncExcelExport;
    // The summary's figures by concept are the count's, read once the rows are all read.
    FDetalle = std::make_shared<TSumasPorConcepto>();
    DescribeFile();

    sink.PhaseStarted(TPhase::Grouped, 0);
    bool escribiendo = false; // the file's phase starts with the first rows
    std::size_t leidas = 0;
    double parteLeida = 0;
    // The rows in all are known at the end only: the bar goes by the part of the employees read.
    auto avance = [&](std::size_t escritas, std::size_t) {
        if (!escribiendo)
            return;
        const std::size_t esperadas = parteLeida > 0 ? std::max(leidas, std::size_t(double(leidas) / parteLeida)) : leidas;
        sink.Progress(TPhase::File, std::min(escritas, esperadas), esperadas);
        if (!sink.Continue())
            Abort();
    };
    TSumasPorConcepto sumas;
    TCeldasSinCentavos sinCentavos;
    TClientDataSet::TAppendRowsOptions opciones;
    // The four columns of the table the query has not get a blank.
    opciones.MissingText = QStringLiteral(" ");
    opciones.TakeWholeColumns = true;
    // The texts cut in every block, told once at the end.
    TTextCuts cortes;
    opciones.Cuts = &cortes;
    opciones.RowName = [agrupado](std::size_t fila) { return EmpleadoDeLaFila(*agrupado, fila); };

    // What the run ends with before the file takes its name, when it ends otherwise: the writer
    // lets the file go with it.
    struct TSinArchivo {
        TOutcome Fin;
    };
    TTotals totales;
    const std::unique_ptr<TBlockCursor> bloques = agrupado->OpenBlocks({conteo, fechas});
    // Once every block came, and before the file is complete: the dates, the count, the checks, the totals.
    auto alTerminar = [&] {
        const TBlockReadResult& leido = bloques->Result();
        // A payment date no range reads first: it may be why rows are missing.
        if (leido.SideResults.size() < 2 || !leido.SideResults[1])
            throw Exception(leido.SideFailures.size() < 2 || leido.SideFailures[1].isEmpty() ? QStringLiteral("No se pudieron revisar las fechas de pago.")
                                                                                             : leido.SideFailures[1]);
        TClientDataSet encontradas(nullptr, QStringLiteral("QryFecFina"));
        encontradas.SetData(leido.SideResults[1]);
        RefusePaymentDates(encontradas);
        // A count that failed (a sum over a value that is no number) is told naming the value.
        if (leido.SideResults.empty() || !leido.SideResults.front()) {
            // A count beyond a double: the file's rows name its concept.
            sumas.Total();
            NameStoredValue();
            throw EDatabaseError(leido.SideFailures.empty() || leido.SideFailures.front().isEmpty()
                                     ? QStringLiteral("No se pudo contar el detalle.")
                                     : leido.SideFailures.front());
        }
        TakeCount(leido.SideResults.front());
        const TTotals detalle = FDetalle->Totales();
        sink.Progress(TPhase::Detail, detalle.Rows, detalle.Rows);
        if (detalle.Rows == 0)
            throw TSinArchivo{WithoutRows(QString::fromUtf8(ReportTexts::kSinRegistros))};
        sink.Counted(TPhase::Detail, detalle);
        // Counted rather than fetched, the detail's texts were not read: the grouped rows' are.
        for (const QString& aviso : leido.Notices)
            sink.Notice(aviso);
        for (const QString& aviso : cortes.Notices())
            sink.Notice(aviso);
        if (const auto aviso = sinCentavos.Aviso())
            sink.Notice(*aviso);
        if (leidas == 0)
            throw TSinArchivo{WithoutRows({})};
        sumas.Total(); // a sum of the file's beyond a double names its concept
        if (!FDetalle->Cuadran(sumas))
            throw TSinArchivo{Fin(TEnd::PayrollChanged, QString::fromUtf8(ReportTexts::kNominaCambiada))};
        // The file's rows, with the sums of the stored amounts they were made from.
        totales = FDetalle->Totales(leidas);
        sink.Counted(TPhase::File, totales);
    };
    auto siguiente = [&]() -> std::shared_ptr<TDataSet> {
        double parte = 0;
        TDataPacketPtr bloque;
        do {
            bloque = bloques->Next(&parte);
            parteLeida = parte;
        } while (bloque && bloque->RowCount() == 0);
        if (!bloque) {
            alTerminar();
            return nullptr;
        }
        // The grouped query's own fields read each block as they read a whole result; the block's
        // columns move over to the table when nothing else holds them.
        if (!escribiendo) {
            sink.PhaseStarted(TPhase::File, 0);
            escribiendo = true;
        }
        agrupado->SetData(std::move(bloque));
        std::shared_ptr<TClientDataSet> tabla = TDtmNmRpans::NuevaTablaLocal();
        tabla->AppendRows(*agrupado, opciones);
        agrupado->Close();
        sumas.SumarFilas(*tabla);
        sinCentavos.Revisar(*tabla);
        leidas += std::size_t(tabla->RecordCount());
        return tabla;
    };
    TOutcome escrito = Fin(TEnd::Written);
    try {
        escrito.Rows = exportador->ExportBlocks(siguiente, 0, avance);
    } catch (const TSinArchivo& sinArchivo) {
        return terminar(sinArchivo.Fin);
    } catch (const EDatabaseError&) {
        // A grouped sum fails as the count does on a value of the wrong kind, without naming it:
        // the first such row is looked for and named; a failure of another cause stays as it came.
        NameStoredValue();
        throw;
    }
    escrito.File = exportador->LastFile();
    escrito.FileIdentity = exportador->LastFileIdentity();
    escrito.Totals = totales;
    return terminar(escrito);
}

// The condition is cut from the detail's current command text, so the grouped query filters by
// what was really opened and not by what the screen may show by now. The detail's CommandText and
// parameters must therefore stay untouched between its opening and this call.
void TReportCore::PrepareGrouped()
{
    NClientDataSet* detalle = FModulo.QryNmRpans;
    NClientDataSet* agrupado = FModulo.QryAgrNmRpans;
    const QString condicion = TDtmNmRpans::CondicionDeLaConsulta(detalle->CommandText);
    agrupado->Close();
    agrupado->CommandText = TDtmNmRpans::SentenciaAgrupada(condicion);

    const TParams& origen = detalle->Params;
    TParams& destino = agrupado->Params;
    // Taken from the detail's parameters and not from the stored request, so both queries cover
    // the same period.
    for (const char* fecha : {ReportParameters::kFrom, ReportParameters::kTo, ReportParameters::kDayAfter})
        destino.ParamByName(Parametro(fecha)).SetAsDateTime(origen.ParamByName(Parametro(fecha)).AsDateTime());
    for (const char* codigo : {ReportParameters::kPrototype, ReportParameters::kCompany})
        destino.ParamByName(Parametro(codigo)).SetAsSmallInt(origen.ParamByName(Parametro(codigo)).AsInteger());
    // The values of the user's conditions travel as parameters too: the condition names them.
    for (int i = destino.Count() - 1; i >= 0; --i)
        if (EsDeCondicion(destino[i]))
            destino.Delete(i);
    for (const TParam& p : origen)
        if (EsDeCondicion(p))
            destino.CreateParam(p.DataType(), p.Name()).AssignValue(p);
}

bool TReportCore::GroupedMatchesDetail(TSink& sink)
{
    const NClientDataSet& agrupado = *FModulo.QryAgrNmRpans;
    TSumasPorConcepto agrupadas;
    agrupadas.SumarFilas(agrupado);
    agrupadas.Total(); // a sum beyond a double names its concept
    // The grid's rows as stored, summed here rather than counted again: they are what the user saw,
    // and the file must say the same.
    auto detalle = std::make_shared<TSumasPorConcepto>();
    detalle->SumarFilas(*FModulo.QryNmRpans);
    detalle->Total();
    if (!detalle->Cuadran(agrupadas))
        return false;
    FDetalle = std::move(detalle);
    TCeldasSinCentavos sinCentavos;
    sinCentavos.Revisar(agrupado);
    if (const auto aviso = sinCentavos.Aviso())
        sink.Notice(*aviso);
    return true;
}

TTotals TReportCore::TotalsOf(const TDataSet& dataset)
{
    TSumasPorConcepto sumas;
    sumas.SumarFilas(dataset);
    return sumas.Totales();
}

TTotals TReportCore::DetailTotals() const
{
    return TotalsOf(*FModulo.QryNmRpans);
}

QStringList TReportCore::DetailNotices() const
{
    QStringList avisos;
    if (const TDataPacketPtr paquete = FModulo.QryNmRpans->Packet())
        for (const QString& aviso : paquete->Notices)
            avisos << aviso;
    return avisos;
}

bool TReportCore::CopyRows(TSink& sink)
{
    NClientDataSet* agrupado = FModulo.QryAgrNmRpans;
    const std::size_t total = std::size_t(agrupado->RecordCount());
    sink.PhaseStarted(TPhase::Copy, total);
    const TField* codigo = agrupado->FieldByName(QStringLiteral("COD_EMPL"));
    const TField* nombres = agrupado->FieldByName(QStringLiteral("NOM_EMPL"));
    const TField* apellidos = agrupado->FieldByName(QStringLiteral("APE_EMPL"));
    bool detenido = false;
    TClientDataSet::TAppendRowsOptions opciones;
    // The four columns of the table the query has not get a blank.
    opciones.MissingText = QStringLiteral(" ");
    // The grouped rows are released after the copy: columns the rules keep as they are move over.
    opciones.TakeWholeColumns = true;
    TTextCuts cortes;
    opciones.Cuts = &cortes;
    opciones.RowName = [agrupado](std::size_t fila) { return EmpleadoDeLaFila(*agrupado, fila); };
    opciones.BeforeRow = [&](std::size_t fila) {
        sink.ItemStarted(TPhase::Copy, codigo->FloatAt(fila),
                         nombres->AsStringAt(fila) + QLatin1Char(' ') + apellidos->AsStringAt(fila));
    };
    // Stop takes effect after the current row.
    opciones.AfterRow = [&](std::size_t fila) {
        sink.Progress(TPhase::Copy, fila + 1, total);
        detenido = !sink.Continue();
        return !detenido;
    };
    FModulo.CdsAgrNmRpans->AppendRows(*agrupado, opciones);
    for (const QString& aviso : cortes.Notices())
        sink.Notice(aviso);
    return !detenido;
}

void TReportCore::ReleaseGrouped()
{
    // The grouped rows are all in the local table now: their packet goes before the file is
    // written.
    FModulo.LiberarAgrupada();
    // Memory policy of the run: the packet's large blocks go back to the system instead of staying
    // with the allocator, since the writing needs that room for its pieces in flight.
    malloc_trim(0);
}

TOutcome TReportCore::WriteFile(TSink& sink)
{
    TncExcelExport* exportador = FModulo.ncExcelExport;
    TClientDataSet* local = FModulo.CdsAgrNmRpans;
    DescribeFile();
    local->First();
    const std::size_t total = std::size_t(local->RecordCount());
    TTotals totales;
    try {
        // The file's rows, with the sums of the stored amounts they were made from.
        totales = FDetalle->Totales(total);
        sink.Counted(TPhase::File, totales);
        sink.PhaseStarted(TPhase::File, total);
        exportador->ExportDataSet([&sink](std::size_t hechos, std::size_t filas) {
            sink.Progress(TPhase::File, hechos, filas);
            // Stop ends the writing with nothing left behind.
            if (!sink.Continue())
                Abort();
        });
    } catch (const EAbort&) {
        return Fin(TEnd::Stopped, QString::fromUtf8(ReportTexts::kDetenido));
    } catch (...) {
        return Fin(TEnd::Failed, FailureMessage(std::current_exception()));
    }
    TOutcome escrito = Fin(TEnd::Written);
    escrito.File = exportador->LastFile();
    escrito.FileIdentity = exportador->LastFileIdentity();
    escrito.Rows = total;
    escrito.Totals = totales;
    return escrito;
}

void TReportCore::DescribeFile()
{
    // The same file for both front ends: the local table's columns, the properties, the sheets.
    TncExcelExport* exportador = FModulo.ncExcelExport;
    TClientDataSet* local = FModulo.CdsAgrNmRpans;
    exportador->SetDataSet(local);
    exportador->ClearDescription(); // the module's exporter served the last run too
    for (TField* campo : local->Fields())
        exportador->CamposExportar.Add(campo->FieldName());
    exportador->Properties = FileProperties();
    DescribeSheets(*exportador, FDetalle);
}

TDocumentProperties TReportCore::FileProperties() const
{
    const TParams& parametros = FModulo.QryNmRpans->Params;
    const QString desde = DateToStr(parametros.ParamByName(Parametro(ReportParameters::kFrom)).AsDateTime());
    const QString hasta = DateToStr(parametros.ParamByName(Parametro(ReportParameters::kTo)).AsDateTime());
    const int codigoPrototipo = parametros.ParamByName(Parametro(ReportParameters::kPrototype)).AsInteger();
    NClientDataSet* prototipos = FModulo.QryNmTprot;
    QString prototipo = codigoPrototipo == 0 ? QStringLiteral("Ninguno") : QString::number(codigoPrototipo);
    if (codigoPrototipo != 0 && prototipos->Active() && !prototipos->IsEmpty() &&
        prototipos->FieldByName(QStringLiteral("COD_PROT"))->AsInteger() == codigoPrototipo)
        prototipo += QStringLiteral(" - ") + prototipos->FieldByName(QStringLiteral("NOM_PROT"))->AsString();

    QStringList tipos;
    for (std::size_t i = 0; i < ReportRun::kPayrollTypes.size(); ++i)
        if (FSolicitud.Types.Contains(i))
            tipos << QStringLiteral("%1 (%2)").arg(QString(QLatin1Char(ReportRun::kPayrollTypes[i].Letter)),
                                                   QString::fromUtf8(ReportRun::kPayrollTypes[i].Caption));
    QStringList condiciones;
    for (const TCondicionLeida& c : FSolicitud.Conditions)
        condiciones << QStringLiteral("%1 %2 %3").arg(c.Escrita.Campo, c.Escrita.Operador, c.Escrita.Valor);
    const QString empresa = QString::number(parametros.ParamByName(Parametro(ReportParameters::kCompany)).AsInteger());
    const QString generado = FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), Now());

    TDocumentProperties propiedades;
    propiedades.Title = QStringLiteral("Reporte DANE Minavel");
    propiedades.Subject = QStringLiteral("Valores de nómina acumulados del %1 al %2").arg(desde, hasta);
    // The database login, or on a file database the system account the front end said it runs as.
    const QString usuario = FSolicitud.Connection.User;
    propiedades.Author = usuario.trimmed().isEmpty() ? FSolicitud.Account : usuario;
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

void TReportCore::DescribeSheets(TncExcelExport& exportador, std::shared_ptr<const TSumasPorConcepto> detalle)
{
    // Deductions and reversals stand out in red; quantities keep all their decimals.
    exportador.NumberFormats.insert(QStringLiteral("VAL_ACUM"), QStringLiteral("#,##0.00;[Red]-#,##0.00"));
    exportador.NumberFormats.insert(QStringLiteral("CAN_ACUM"), QStringLiteral("General;[Red]-General"));
    // The file adds itself up by concept, under the parameters it was made with, so that whoever
    // receives it can check it against the payroll without a second report.
    TExportSummary& resumen = exportador.Summary;
    resumen.SheetName = QStringLiteral("Resumen");
    resumen.GroupNoun = QStringLiteral("concepto");
    resumen.Parameters = exportador.Properties.Custom;
    // The company heads them, then the run's choices.
    std::stable_partition(resumen.Parameters.begin(), resumen.Parameters.end(),
                          [](const auto& parametro) { return parametro.first == QLatin1String("Empresa"); });
    resumen.GroupFields = {QStringLiteral("COD_CONC"), QStringLiteral("NOM_CONC"), QStringLiteral("TIP_CONC")};
    resumen.DistinctFields = {QStringLiteral("TIP_DOCU"), QStringLiteral("COD_EMPL")};
    resumen.SumFields = {QStringLiteral("CAN_ACUM"), QStringLiteral("VAL_ACUM")};
    // A concept's quantity and value are the sums of the stored amounts, not of the grouped rows'
    // cells, which may have rounded them; its employees and rows are those written.
    resumen.GroupSums = [detalle = std::move(detalle)](const QVariantList& clave) -> std::optional<std::vector<TDecimalSum>> {
        const TSumasPorConcepto::TCodigo codigo = clave.value(0).isNull() ? std::nullopt
                                                                          : TSumasPorConcepto::TCodigo(clave.value(0).toLongLong());
        const auto suyas = detalle->Conceptos().find(codigo);
        if (suyas == detalle->Conceptos().end())
            return std::nullopt;
        return std::vector<TDecimalSum>{suyas->second.Cantidad, suyas->second.Valor};
    };
    resumen.Headers = {QStringLiteral("Cód. Concepto"), QStringLiteral("Nombre del Concepto"), QStringLiteral("Tipo Concepto"),
                       QStringLiteral("Empleados"),     QStringLiteral("Filas"),               QStringLiteral("Cantidad"),
                       QStringLiteral("Valor")};
}
