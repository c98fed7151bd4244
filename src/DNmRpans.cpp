#include "DNmRpans.h"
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

// The report row: the detail query's fields, in order.
const TFieldSpec kCamposDetalle[] = {
    {"COD_EMPR", ftSmallint, 0, "Empresa", 0},
    {"TIP_DOCU", ftString, 1, "Tipo Identificación", ffFixedChar},
    {"COD_EMPL", ftFloat, 0, "Identificación", 0},
    {"NOM_EMPL", ftString, 25, "Nombres", 0},
    {"APE_EMPL", ftString, 40, "Apellidos", ffRequired},
    {"COD_INTE", ftString, 20, "Cód. Interno", 0},
    {"TIP_CONT", ftString, 1, "Tipo Contrato", ffFixedChar},
    {"COD_AREA", ftInteger, 0, "Cód. Área", 0},
    {"COD_TNOM", ftSmallint, 0, "Cód. Clase de Nómina", ffRequired},
    {"SEX_EMPL", ftString, 1, "Sexo", ffFixedChar},
    {"COD_NIV1", ftInteger, 0, "Cód. Nivel 1", 0},
    {"NOM_NIVE", ftString, 90, "Nombre Niv. 1", 0},
    {"COD_CCOS", ftSmallint, 0, "Cód. Centro de Costos", 0},
    {"FEC_ACUM", ftDateTime, 0, "Fecha Liquidación", 0},
    {"FEC_FINA", ftDateTime, 0, "Fecha de Pago", 0},
    {"COD_CONC", ftSmallint, 0, "Cód. Concepto", 0},
    {"NOM_CONC", ftString, 40, "Nombre del Concepto", 0},
    {"TIP_CONC", ftString, 1, "Tipo Concepto", ffFixedChar},
    {"VAL_ACUM", ftFloat, 0, "Valor", 0},
    {"CAN_ACUM", ftFloat, 0, "Cantidad", 0},
};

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
    QryNmRpans->StoreDefs = true;
    QryNmRpans->Company = 0;
    QryNmRpans->NAuditFields = true;
    AddFields(QryNmRpans, std::begin(kCamposDetalle), std::end(kCamposDetalle));
    QryNmRpans->BeforeOpen = [this](TDataSet* ds) { QryNmRpansBeforeOpen(ds); };

    QryAgrNmRpans = new NClientDataSet(this, QStringLiteral("QryAgrNmRpans"));
    QryAgrNmRpans->ProviderName = QStringLiteral("DtsPAgrNmRpans");
    QryAgrNmRpans->Params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_INIC"));
    QryAgrNmRpans->Params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_FINA"));
    QryAgrNmRpans->Params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_PROT"));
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

// Bytes of the first `caracteres` characters of a UTF-8 text; 0 or less keeps it whole.
std::size_t LargoEnCaracteres(std::string_view texto, int caracteres)
{
    if (caracteres <= 0 || texto.size() <= std::size_t(caracteres))
        return texto.size();
    int cuenta = 0;
    for (std::size_t i = 0; i < texto.size(); ++i)
        if ((uint8_t(texto[i]) & 0xC0) != 0x80 && ++cuenta > caracteres)
            return i;
    return texto.size();
}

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

bool TDtmNmRpans::ExportarExcel()
{
    auto ventana = std::make_unique<TFrmInfoP50>(Application);
    // The clean-up runs however the export ends.
    struct Limpieza {
        TDtmNmRpans* modulo;
        std::unique_ptr<TFrmInfoP50>& ventana;
        bool agrupadoLiberado = false;
        ~Limpieza()
        {
            ventana.reset();
            // A grouped packet released early closed quietly: its close's handler runs now.
            if (agrupadoLiberado)
                modulo->QryAgrNmRpansAfterClose(modulo->QryAgrNmRpans);
            modulo->QryAgrNmRpans->Close();
            modulo->QryNmRpans->Close();
        }
    } limpieza{this, ventana};

    CdsAgrNmRpans->EmptyDataSet();
    const QString condicion = CondicionDeLaConsulta(QryNmRpans->CommandText);
    QryAgrNmRpans->Close();
    QryAgrNmRpans->CommandText = SentenciaAgrupada(condicion);

    const TParams& origen = QryNmRpans->Params;
    TParams& destino = QryAgrNmRpans->Params;
    destino.ParamByName(QStringLiteral("PDT_FEC_INIC")).SetAsDateTime(origen.ParamByName(QStringLiteral("PDT_FEC_INIC")).AsDateTime());
    destino.ParamByName(QStringLiteral("PDT_FEC_FINA")).SetAsDateTime(origen.ParamByName(QStringLiteral("PDT_FEC_FINA")).AsDateTime());
    destino.ParamByName(QStringLiteral("PSM_COD_PROT")).SetAsSmallInt(origen.ParamByName(QStringLiteral("PSM_COD_PROT")).AsInteger());
    // The values of the user's conditions travel as parameters too: the condition names them.
    for (int i = destino.Count() - 1; i >= 0; --i)
        if (destino[i].Name().startsWith(QLatin1String(TZXDBQbe::kPrefijoParametro), Qt::CaseInsensitive))
            destino.Delete(i);
    for (const TParam& p : origen)
        if (p.Name().startsWith(QLatin1String(TZXDBQbe::kPrefijoParametro), Qt::CaseInsensitive))
            destino.CreateParam(p.DataType(), p.Name()).AssignValue(p);

    QryAgrNmRpans->Open();
    if (QryAgrNmRpans->IsEmpty())
        return false;

    ventana->Inicializar(QryAgrNmRpans->RecordCount(), true);
    ventana->MensajeDelProceso(QStringLiteral("Copiando información para exportar..."));

    // Each local column is matched with its grouped column once, not once per row, and the rows
    // are copied column by column through the fields' raw accessors into a packet of the local
    // table's shape, which the local dataset then opens. A value the local field would refuse
    // goes through the field's own setter, so the error is the one the field gives.
    const std::size_t total = std::size_t(QryAgrNmRpans->RecordCount());
    const TDataPacketPtr plantilla = CdsAgrNmRpans->Packet();
    auto copiado = std::make_shared<TDataPacket>();
    enum class TCopia : uint8_t { Ausente, Entero, Real, Texto };
    struct TColumnaCopia {
        TField* local;
        const TField* agrupado;
        TColumnData* destino;
        TCopia tipo;
        int64_t minimo, maximo;
    };
    std::vector<TColumnaCopia> copia;
    copiado->Columns.reserve(plantilla->Columns.size());
    for (const TColumnData& forma : plantilla->Columns) {
        TColumnData columna;
        columna.Name = forma.Name;
        columna.DataType = forma.DataType;
        columna.Size = forma.Size;
        columna.Reserve(total);
        copiado->Columns.push_back(std::move(columna));
    }
    for (TField* local : CdsAgrNmRpans->Fields()) {
        TColumnaCopia c{local, QryAgrNmRpans->FindField(local->FieldName()),
                        &copiado->Columns[std::size_t(copiado->IndexOf(local->FieldName()))], TCopia::Texto,
                        std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
        if (!c.agrupado)
            c.tipo = TCopia::Ausente; // the four columns of the table the query has not: text " "
        else if (IsIntegerType(local->DataType()))
            c.tipo = TCopia::Entero;
        else if (local->DataType() == TFieldType::ftFloat || IsDateTimeType(local->DataType()))
            c.tipo = TCopia::Real;
        if (local->DataType() == TFieldType::ftSmallint) {
            c.minimo = -32768;
            c.maximo = 32767;
        } else if (local->DataType() == TFieldType::ftInteger) {
            c.minimo = std::numeric_limits<int32_t>::min();
            c.maximo = std::numeric_limits<int32_t>::max();
        }
        copia.push_back(c);
    }
    TField* codigo = QryAgrNmRpans->FieldByName(QStringLiteral("COD_EMPL"));
    TField* nombres = QryAgrNmRpans->FieldByName(QStringLiteral("NOM_EMPL"));
    TField* apellidos = QryAgrNmRpans->FieldByName(QStringLiteral("APE_EMPL"));

    // What the local dataset holds so far opens in it, as if every row had been posted.
    auto abrirCopiado = [&] { CdsAgrNmRpans->SetData(copiado); };
    // The row the fast path cannot take: the copied rows open, then the field's setter (or Post)
    // raises its own error on this row, as posting it one field at a time did.
    auto rechazar = [&](std::size_t row, const TColumnaCopia* columna) {
        abrirCopiado();
        CdsAgrNmRpans->Append();
        if (columna) {
            if (columna->tipo == TCopia::Entero)
                columna->local->SetAsLargeInt(columna->agrupado->IntAt(row));
            else
                columna->local->SetAsFloat(columna->agrupado->FloatAt(row));
        }
        CdsAgrNmRpans->Post();
    };

    bool detenido = false;
    CdsAgrNmRpans->DisableControls();
    struct Controles { TDataSet* ds; ~Controles() { ds->EnableControls(); } } controles{CdsAgrNmRpans};
    std::string scratch, texto;
    for (std::size_t row = 0; row < total; ++row) {
        ventana->EmpleadoActual(codigo->FloatAt(row),
                                nombres->AsStringAt(row) + QLatin1Char(' ') + apellidos->AsStringAt(row));
        for (const TColumnaCopia& c : copia) {
            TColumnData& destino = *c.destino;
            if (c.tipo == TCopia::Ausente) {
                destino.AppendString(" ");
                continue;
            }
            if (c.agrupado->IsNullAt(row)) {
                if (c.local->Required)
                    rechazar(row, nullptr);
                destino.AppendNull();
                continue;
            }
            switch (c.tipo) {
            case TCopia::Entero: {
                const int64_t valor = c.agrupado->IntAt(row);
                if (valor < c.minimo || valor > c.maximo)
                    rechazar(row, &c);
                destino.AppendInt(valor);
                break;
            }
            case TCopia::Real: {
                const double valor = c.agrupado->FloatAt(row);
                if (!std::isfinite(valor))
                    rechazar(row, &c);
                destino.AppendFloat(valor);
                break;
            }
            default: {
                std::string_view valor = c.agrupado->Utf8At(row, scratch);
                // Text beyond ASCII takes the round trip the setter took, which also mends any
                // invalid byte the same way.
                if (std::any_of(valor.begin(), valor.end(), [](char ch) { return uint8_t(ch) >= 0x80; })) {
                    const QByteArray vuelta = QString::fromUtf8(valor.data(), qsizetype(valor.size())).toUtf8();
                    texto.assign(vuelta.constData(), std::size_t(vuelta.size()));
                    valor = texto;
                }
                if (c.local->DataType() == TFieldType::ftString)
                    valor = valor.substr(0, LargoEnCaracteres(valor, c.local->Size()));
                if (valor.empty()) { // the empty text is a null
                    if (c.local->Required)
                        rechazar(row, nullptr);
                    destino.AppendNull();
                } else {
                    destino.AppendString(valor);
                }
                break;
            }
            }
        }
        ventana->EmpleadoActualTerminado();
        if (!ventana->ContinuarProceso()) {
            detenido = true;
            break;
        }
    }
    abrirCopiado();
    // The grouped rows are all in the local table now: their packet goes before the file is
    // written. The label keeps their count until the export ends, as when the query stayed open.
    const auto alCerrar = QryAgrNmRpans->AfterClose;
    QryAgrNmRpans->AfterClose = nullptr;
    QryAgrNmRpans->Close();
    QryAgrNmRpans->AfterClose = alCerrar;
    limpieza.agrupadoLiberado = true;
    // Freed blocks of that size stay with the allocator unless given back; the writing needs them.
    malloc_trim(0);
    if (detenido) {
        ventana->Finalizar();
        AvisarDetenido();
        return false;
    }

    ncExcelExport->SetDataSet(CdsAgrNmRpans);
    for (TField* local : CdsAgrNmRpans->Fields())
        ncExcelExport->CamposExportar.Add(local->FieldName());
    ncExcelExport->Properties = PropiedadesDelArchivo();
    CdsAgrNmRpans->First();
    Application->MessageBox(QStringLiteral("El archivo de Excel se abrirá una vez se termine el proceso de exportación..."),
                            QStringLiteral("Reporte DANE Minavel"), MB_OK | MB_ICONINFORMATION);
    // Writing a big file takes a while: the window counts the rows written, its clock runs, its bar
    // moves and Stop stays available; Stop ends the writing with nothing left behind.
    ventana->Inicializar(int32_t(total), false);
    const auto progresoAnterior = ncExcelExport->OnProgress;
    TFrmInfoP50* informe = ventana.get();
    ncExcelExport->OnProgress = [informe, progresoAnterior](std::size_t hechos, std::size_t total) {
        if (progresoAnterior)
            progresoAnterior(hechos, total);
        // Spanish digit grouping whatever the system's locale.
        const QLocale espanol(QLocale::Spanish, QLocale::Colombia);
        informe->MensajeDelProceso(QStringLiteral("Exportando a Excel: %1 de %2 registros...")
                                       .arg(espanol.toString(qulonglong(hechos)), espanol.toString(qulonglong(total))));
        informe->AvanceDelProceso(int32_t(hechos));
        Application->ProcessMessages();
        if (!informe->ContinuarProceso())
            Abort();
    };
    struct Restaurar {
        TncExcelExport* exportador;
        std::function<void(std::size_t, std::size_t)> anterior;
        ~Restaurar() { exportador->OnProgress = anterior; }
    } restaurar{ncExcelExport, progresoAnterior};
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
    ventana->Finalizar();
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
    const QString empresa = QString::number(Application->Tag);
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
    switch (destino->DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
        destino->SetAsLargeInt(origen->AsLargeInt());
        break;
    case TFieldType::ftFloat:
        destino->SetAsFloat(origen->AsFloat());
        break;
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
        destino->SetAsDateTime(origen->AsDateTime());
        break;
    default:
        destino->SetAsString(origen->AsString());
        break;
    }
}
