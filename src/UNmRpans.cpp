#include "UNmRpans.h"
#include "ReportFields.h"
#include "ReportNames.h"
#include "ReportTexts.h"
#include "DNmRpans.h"
#include "ReportCore.h"
#include "ReportService.h"
#include "ReportStatements.h"
#include "UAvanceEnVentana.h"
#include "UCrearProceso.h"
#include "UGnLibre.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/NDCOMConnection.h>
#include <ZentixControls/NDataSource.h>
#include <ZentixControls/TZNotas.h>
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixControls/TZentixDBgrid.h>
#include <ZentixControls/TZxFecha.h>
#include <ZentixControls/TncExcelExport.h>
#include <QDir>
#include <ZentixProcesos/Ugnproce.h>
#include <vcl/Application.h>
#include <vcl/Clock.h>
#include <vcl/ScopeGuard.h>
#include <vcl/SysUtils.h>

namespace {

// Says what a date box expects; the batch prints it after the option's name.
const QString kFechaNoValida = QStringLiteral(
    "Formato de fecha no válido. Escriba la fecha como dd/mm/aaaa, por ejemplo 31/01/2024.");

const QString kRangoInconsistente = QString::fromUtf8(ReportTexts::kRangoInconsistente);

// A date box's text as a date, or today when it is none.
QString FechaOHoy(const QString& texto)
{
    // An empty or half-typed box counts as no date, so callers always get text that reads as a
    // date.
    TDateTime fecha = 0;
    return DateToStr(TryStrToDate(texto, fecha) ? fecha : Date());
}

} // namespace

TFrmNmRpans::TFrmNmRpans(QObject* owner) : TFrmFormaProcesos(owner, QLatin1String(ReportNames::kForm))
{
    SetCaption(QStringLiteral("GESTIÓN Y ADMÓN. DE REC. HUMANOS - Nómina - Reporte DANE Minavel"));
    SetClientSize(690, 497);
    // Designed for an 8-point face of 14-pixel text height; the metric-compatible faces keep its widths.
    SetFont(this, QStringLiteral("Tahoma"), 11);
    QWidget* area = ScBFrm->Client();

    Label1 = new TLabel(area, QStringLiteral("Label1"), QStringLiteral("Fecha Inicial"));
    SetBounds(Label1, 16, 24, 59, 14);
    Label2 = new TLabel(area, QStringLiteral("Label2"), QStringLiteral("Fecha Final"));
    SetBounds(Label2, 128, 24, 55, 14);
    LblCodProt = new TLabel(area, QStringLiteral("LblCodProt"), QStringLiteral("Prototipo de Pago"));
    SetBounds(LblCodProt, 259, 24, 84, 14);

    EdtFecInic = new TEdit(area, QLatin1String(ReportNames::kInitialDate));
    SetBounds(EdtFecInic, 16, 40, 73, 22);
    EdtFecInic->SetMaxLength(10);
    EdtFecInic->AutoSelect = true;
    SetTabOrder(EdtFecInic, 2);
    EdtFecInic->OnKeyPress = [this](QObject* s, char16_t& k) { EdtFecInicKeyPress(s, k); };
    EdtFecInic->OnExit = [this](QObject* s) { EdtFecInicExit(s); };

    ZxFecInic = new TZxFecha(area, QStringLiteral("ZxFecInic"));
    SetBounds(ZxFecInic, 90, 40, 22, 22);
    ZxFecInic->SetFlat(true);
    ZxFecInic->OnMouseDown = [this](QObject* s, TMouseButton b, TShiftState sh, int x, int y) { ZxFecInicMouseDown(s, b, sh, x, y); };
    ZxFecInic->OnClick = [this](QObject* s) { ZxFecInicClick(s); };

    EdtFecFina = new TEdit(area, QLatin1String(ReportNames::kFinalDate));
    SetBounds(EdtFecFina, 128, 40, 73, 22);
    EdtFecFina->SetMaxLength(10);
    EdtFecFina->AutoSelect = true;
    SetTabOrder(EdtFecFina, 3);
    EdtFecFina->OnKeyPress = [this](QObject* s, char16_t& k) { EdtFecInicKeyPress(s, k); };
    EdtFecFina->OnExit = [this](QObject* s) { EdtFecInicExit(s); };

    ZxFecFina = new TZxFecha(area, QStringLiteral("ZxFecFina"));
    SetBounds(ZxFecFina, 202, 40, 22, 22);
    ZxFecFina->SetFlat(true);
    ZxFecFina->OnMouseDown = [this](QObject* s, TMouseButton b, TShiftState sh, int x, int y) { ZxFecFinaMouseDown(s, b, sh, x, y); };
    ZxFecFina->OnClick = [this](QObject* s) { ZxFecFinaClick(s); };

    EdtCodProt = new TEdit(area, QLatin1String(ReportNames::kPrototypeCode));
    SetBounds(EdtCodProt, 259, 40, 63, 22);
    EdtCodProt->NumbersOnly = true;
    SetTabOrder(EdtCodProt, 4);
    EdtCodProt->OnExit = [this](QObject* s) { EdtCodProtExit(s); };

    EdtNomProt = new TEdit(area, QStringLiteral("EdtNomProt"));
    SetBounds(EdtNomProt, 322, 40, 319, 22);
    EdtNomProt->SetReadOnly(true);
    EdtNomProt->SetColor(vclcolors::FromColorRef(15329769));
    // Only shows the name: Tab passes it by, a click still selects the name to copy it.
    EdtNomProt->setFocusPolicy(Qt::ClickFocus);
    SetTabOrder(EdtNomProt, 5);

    DBEdtCodProt = new TDBEdit(area, QStringLiteral("DBEdtCodProt"));
    SetBounds(DBEdtCodProt, 259, 40, 32, 22);
    DBEdtCodProt->setVisible(false);
    SetTabOrder(DBEdtCodProt, 6);
    LblCodProt->SetFocusControl(DBEdtCodProt);

    CrearBotonPrototipo(area);

    GroupBox1 = new TGroupBox(area, QStringLiteral("GroupBox1"), QStringLiteral(" Tipos de Nómina "));
    SetBounds(GroupBox1, 16, 68, 649, 45);
    SetTabOrder(GroupBox1, 7);
    // The boxes in the payroll types' order, with their designed places.
    struct Casilla { TCheckBox** control; int izquierda; int ancho; };
    const Casilla casillas[ReportRun::kPayrollTypes.size()] = {
        {&ChkNomNorm, 8, 56},   {&ChkNomVaca, 70, 80},   {&ChkNomDefi, 156, 66}, {&ChkNomAdic, 228, 66},
        {&ChkNomCesa, 300, 71}, {&ChkNomPrix, 377, 116}, {&ChkNomExtr, 497, 80}, {&ChkNomPrim, 583, 51},
    };
    int orden = 0;
    for (std::size_t i = 0; i < std::size(casillas); ++i) {
        const Casilla& c = casillas[i];
        const ReportRun::TPayrollType& tipo = ReportRun::kPayrollTypes[i];
        auto* box = new TCheckBox(GroupBox1, QLatin1String(ReportNames::kPayrollTypeBoxes[i]), QString::fromUtf8(tipo.Caption));
        // The eight captions share one row of designed widths: a slightly smaller face keeps them whole.
        SetFont(box, QStringLiteral("Tahoma"), 10);
        SetBounds(box, c.izquierda, 19, c.ancho, 17);
        box->SetChecked(true);
        SetTabOrder(box, orden++);
        box->OnClick = [this](QObject* s) { ChkNomNormClick(s); };
        *c.control = box;
    }
    ApplyTabOrder(GroupBox1);

    LblNroRegistros = new TLabel(area, QStringLiteral("LblNroRegistros"), QStringLiteral("Nro. Registros: 0"));
    SetBounds(LblNroRegistros, 16, 120, 81, 14);

    ZentixDBgrid1 = new TZentixDBgrid(area, QStringLiteral("ZentixDBgrid1"));
    SetBounds(ZentixDBgrid1, 16, 136, 649, 154);
    SetTabOrder(ZentixDBgrid1, 8);

    ApplyTabOrder(area);

    // A larger window is room for more rows and columns; the parameters keep their places, and
    // the buttons stay under the grid.
    SetAnchors(ZentixDBgrid1, akLeft | akTop | akRight | akBottom);
    SetAnchors(PnlOkCancel, akLeft | akBottom);

    // The inherited components as this screen sets them.
    ZXDBQbe1->Tag = 1;
    ZXDBQbe1->ExcluirCampos.Add(QLatin1String(ReportFields::kNotForConditions));
    ZXDBQbe1->OnClick = [this](QObject* s) { ZXDBQbe1Click(s); };
    ZXDBQbe1->OnSetupParametros = [this] { ZXDBQbe1SetupParametros(); };
    BitBtnAcepta->OnClick = [this](QObject* s) { BitBtnAceptaClick(s); };
    NotasZentix->TituloForma = QStringLiteral("Reporte DANE Minavel");
    NotasZentix->Forma = QStringLiteral("FrmNmRpans");
    DCOMCnction->ServerGUID = QStringLiteral(ZENTIX_SERVER_GUID);
    DCOMCnction->ServerName = QLatin1String(ReportNames::kServerName);
    if (DtmNmRpans) {
        DtmNmRpans->EnlazarServidor(DCOMCnction);
        DtmNmRpans->RegistrarVista(this);
        DtsFrm->SetDataSet(DtmNmRpans->QryNmRpans);
        DBEdtCodProt->SetDataSource(DtmNmRpans->DtsNmTprot);
        DBEdtCodProt->SetDataField(QStringLiteral("COD_PROT"));
        DtmNmRpans->QryNmRpans->AfterOpen = [this](TDataSet*) { MostrarRegistrosEncontrados(); };
        DtmNmRpans->QryNmRpans->AfterClose = [this](TDataSet*) { MostrarEstadoBase(); };
    }
    ConfigurarGrilla();

    FormCreate(this);
}

TFrmNmRpans::~TFrmNmRpans()
{
    // The data module outlives the form: its query must not call back into it.
    if (DtmNmRpans) {
        DtmNmRpans->QryNmRpans->AfterOpen = nullptr;
        DtmNmRpans->QryNmRpans->AfterClose = nullptr;
        DtmNmRpans->RegistrarVista(nullptr);
    }
}

void TFrmNmRpans::MostrarRegistrosAgrupados(int registros)
{
    LblNroRegistros->SetCaption(QStringLiteral("Nro. Registros: ") + QString::number(registros));
}

void TFrmNmRpans::ConfigurarGrilla()
{
    TZentixDBgrid* grid = ZentixDBgrid1;
    grid->SetDataSource(DtsFrm);
    grid->SetColor(vclcolors::clInfoBk);
    grid->SetColorFilaA(vclcolors::clWhite);
    grid->SetColorFilaB(vclcolors::clInfoBk);
    grid->SetColorFoco(vclcolors::clHighlight);
    QFont titulos(QStringLiteral("Arial"));
    titulos.setPixelSize(11);
    grid->SetTitleFont(titulos, vclcolors::clBlack);
    // The rows are there to be read and compared, never edited: the export queries the server again.
    grid->SetOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs | dgConfirmDelete
                     | dgCancelOnExit | dgTitleClick | dgTitleHotTrack | dgTitleSort);
    // Amounts as they are read here: "1.234.567,89"; quantities with all their decimals, "0,125",
    // grouped as the amounts are, "12.345,5".
    if (DtmNmRpans) {
        if (TField* valor = DtmNmRpans->QryNmRpans->FindField(QStringLiteral("VAL_ACUM")))
            valor->DisplayFormat = QLatin1String(ReportTexts::kFormatoValor);
        if (TField* cantidad = DtmNmRpans->QryNmRpans->FindField(QStringLiteral("CAN_ACUM")))
            cantidad->DisplayFormat = QLatin1String(ReportTexts::kFormatoCantidad);
    }
    for (const ReportFields::TGridColumn& columna : ReportFields::kGrid)
        grid->AddColumn(QString::fromLatin1(columna.Field), columna.Width);
}

void TFrmNmRpans::FormCreate(QObject* Sender)
{
    // The range starts as the whole current month: on 15/02/2024 the boxes show 01/02/2024 and
    // 29/02/2024.
    EdtFecInic->SetText(DateToStr(PrimerDiaDelMes(Date())));
    EdtFecFina->SetText(DateToStr(UltimoDiaDelMes(Date())));
    gStNombProg = QStringLiteral("ZNmRpans");
    if (DtmNmRpans)
        ZXDBQbe1->SetDataset(DtmNmRpans->QryNmRpans);
    // The base runs last, so it finds the dates, the program name and the query's dataset already
    // set.
    TFrmFormaProcesos::FormCreate(Sender);
}

void TFrmNmRpans::EdtFecInicKeyPress(QObject* Sender, char16_t& Key)
{
    // The separator is cut to its low byte to match the limit of 255 on the key; '/' is 47 and
    // stays 47. Codes 8, 9 and 13 are backspace, tab and enter, which have to pass along with the
    // digits.
    const char16_t separador = char16_t(FormatSettings.DateSeparator.unicode() % 256);
    const bool aceptada = Key <= 255
        && (Key == 7 || Key == 8 || Key == 9 || Key == 13 || (Key >= u'0' && Key <= u'9') || Key == separador);
    // Abort raises the silent exception, so a refused key brings up no message.
    if (!aceptada)
        Abort();
}

void TFrmNmRpans::EdtFecInicExit(QObject* Sender)
{
    auto* caja = qobject_cast<TEdit*>(Sender);
    // The query run moves the focus itself after its own range check: one message is enough.
    if (!caja || FMoviendoFoco)
        return;
    // Done before the checks, so rows that no longer match the boxes disappear even when the new
    // text is then refused.
    CerrarConsultaSiCambioLaPantalla();
    TDateTime fecha = 0;
    if (!TryStrToDate(caja->Text(), fecha)) {
        caja->SetFocus();
        throw Exception(kFechaNoValida);
    }
    // Both boxes are read, not just the one being left. If the other one holds no date, StrToDate
    // raises its own conversion error here.
    const TDateTime inicial = StrToDate(EdtFecInic->Text());
    const TDateTime final_ = StrToDate(EdtFecFina->Text());
    // Equal dates pass: a range of a single day is valid.
    if (inicial > final_) {
        caja->SetFocus();
        throw Exception(kRangoInconsistente);
    }
}

void TFrmNmRpans::ZxFecInicMouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // Mouse down comes before the click, so the picker is given the box's date, or today, before
    // ZxFecInicClick reads the choice back.
    ZxFecInic->SetFecha(FechaOHoy(EdtFecInic->Text()));
}

void TFrmNmRpans::ZxFecFinaMouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)
{
    ZxFecFina->SetFecha(FechaOHoy(EdtFecFina->Text()));
}

void TFrmNmRpans::ZxFecInicClick(QObject* Sender)
{
    // The range is not checked here; a reversed one is refused when the query sets up its
    // parameters.
    EdtFecInic->SetText(FechaOHoy(ZxFecInic->Fecha()));
    CerrarConsultaSiCambioLaPantalla();
}

void TFrmNmRpans::ZxFecFinaClick(QObject* Sender)
{
    EdtFecFina->SetText(FechaOHoy(ZxFecFina->Fecha()));
    CerrarConsultaSiCambioLaPantalla();
}

// Does more than validate: it closes the detail query first, so the old rows are gone even when
// the check then fails. One checked box is enough to pass.
void TFrmNmRpans::ValidarTiposDeNomina()
{
    DtmNmRpans->QryNmRpans->Close();
    for (const TCheckBox* casilla : CasillasDeTipos())
        if (casilla->Checked())
            return;
    throw Exception(QString::fromUtf8(ReportTexts::kSinTiposDeNomina));
}

// Serves all the payroll type boxes. Any click drops the current result, which is why
// CerrarConsultaSiCambioLaPantalla does not need to compare the types; unchecking the last box
// also raises the message.
void TFrmNmRpans::ChkNomNormClick(QObject* Sender)
{
    ValidarTiposDeNomina();
}

void TFrmNmRpans::ZXDBQbe1Click(QObject* Sender)
{
    // A query while the export pumps events would close the datasets it reads.
    if (FExportando)
        Abort();
    ValidarTiposDeNomina();
}

void TFrmNmRpans::ZXDBQbe1SetupParametros()
{
    if (Trim(EdtFecInic->Text()).isEmpty() || Trim(EdtFecFina->Text()).isEmpty())
        throw Exception(QStringLiteral("No ingresado el rango de fechas..."));
    TDateTime inicial = 0;
    TDateTime final_ = 0;
    if (!TryStrToDate(EdtFecInic->Text(), inicial) || !TryStrToDate(EdtFecFina->Text(), final_))
        throw Exception(QStringLiteral("Inconsistencia en el formato de las fechas..."));
    // The request as the screen holds it: the host's company, the connection the base form set up
    // from the host parameters, the account the host runs as, the boxes.
    ReportRun::TRequest solicitud = TReportCore::DefaultRequest(Application->Tag);
    solicitud.Connection = DCOMCnction->ConnectionSettings;
    solicitud.Connection.Password.clear(); // the form's connection keeps the one it needs
    solicitud.Account = EleccionesDelAnfitrion().Account;
    solicitud.From = inicial;
    solicitud.To = final_;
    solicitud.Types = {};
    const auto casillas = CasillasDeTipos();
    for (std::size_t i = 0; i < casillas.size(); ++i)
        if (casillas[i]->Checked())
            solicitud.Types.Add(i);
    // The button has read them already against the same fields: this reading cannot refuse them.
    TOpcionesQbe opciones;
    opciones.SQLUpperCase = ZXDBQbe1->SQLUpperCase;
    opciones.FormatoFecha = ZXDBQbe1->FormatoFecha;
    solicitud.Conditions = LeerCondiciones(ZXDBQbe1->UltimasCondiciones(), *DtmNmRpans->QryNmRpans, opciones);
    if (const auto rechazo = TReportCore::Check(solicitud)) {
        if (rechazo->End == ReportRun::TEnd::DateRange) {
            FMoviendoFoco = true;
            EdtFecInic->SetFocus();
            FMoviendoFoco = false;
        }
        throw Exception(rechazo->Message);
    }
    // The query button takes no focus, so a code typed just before may not have left its box yet.
    LeerPrototipoDeLaCaja();
    FCodigoConsultado = CodigoEnPantalla();
    solicitud.Prototype = PrototipoElegido();
    NucleoDelReporte->SetDetailParameters(solicitud);
    NucleoDelReporte->CheckPaymentDates(solicitud.Company);
}

// Gives 0 when the prototype dataset is closed or empty, so an unknown code and a blank box lead
// to the same query. The answer reflects the last look-up, so LeerPrototipoDeLaCaja has to run
// first.
int TFrmNmRpans::PrototipoElegido() const
{
    NClientDataSet* prototipo = DtmNmRpans->QryNmTprot;
    const bool hayPrototipo = prototipo->Active() && !prototipo->IsEmpty();
    return hayPrototipo ? prototipo->FieldByName(QStringLiteral("COD_PROT"))->AsInteger() : 0;
}

// Closes the detail query when the dates or the code on the screen differ from those it ran with.
// Dates are compared as values, not as text: retyping 01/02/2024 as 1/2/2024 keeps the rows.
void TFrmNmRpans::CerrarConsultaSiCambioLaPantalla()
{
    NClientDataSet* detalle = DtmNmRpans->QryNmRpans;
    if (!detalle->Active())
        return;
    const TParams& usados = detalle->Params;
    // A box that holds no date no longer shows the query's date either.
    auto muestra = [&](const TEdit* caja, const char* parametro) {
        TDateTime fecha = 0;
        return TryStrToDate(caja->Text(), fecha) && fecha == usados.ParamByName(QLatin1String(parametro)).AsDateTime();
    };
    if (muestra(EdtFecInic, ReportParameters::kFrom) && muestra(EdtFecFina, ReportParameters::kTo)
        && CodigoEnPantalla() == FCodigoConsultado)
        return;
    // Closing also fires AfterClose, which resets the status line through MostrarEstadoBase.
    detalle->Close();
}

void TFrmNmRpans::MostrarRegistrosEncontrados()
{
    const int filas = DtmNmRpans->QryNmRpans->RecordCount();
    const QString encontrados = filas == 0 ? QStringLiteral("La consulta no encontró registros")
                                           : ReportTexts::ConteoYTotales(NucleoDelReporte->DetailTotals(),
                                                                         QStringLiteral("registro"), QStringLiteral("registros"));
    // The notices of a prototype that does not exist and of texts the server had to repair stay in
    // sight with the result they shaped.
    QStringList partes{encontrados};
    if (!FAvisoPrototipo.isEmpty())
        partes << FAvisoPrototipo;
    partes << NucleoDelReporte->DetailNotices();
    MostrarEstado(partes.join(QStringLiteral(". ")));
}

void TFrmNmRpans::MostrarArchivoGenerado(const ReportRun::TTotals& totales, const QStringList& avisos)
{
    const TncExcelExport* exportador = DtmNmRpans->ncExcelExport;
    const QString ruta = QDir::toNativeSeparators(exportador->LastFile());
    // What the copy had to change (a text cut) stays in sight with the file it shaped.
    QStringList partes{QStringLiteral("Archivo generado: %1 (%2)")
                           .arg(ruta, ReportTexts::ConteoYTotales(totales, QStringLiteral("fila"), QStringLiteral("filas")))};
    partes << avisos;
    MostrarEstado(partes.join(QStringLiteral(". ")));
    // The file is there: not being able to open it is no error, but the user must learn where it is.
    if (exportador->LastFileOpening() == TncExcelExport::TFileOpening::Failed)
        Application->MessageBox(
            QStringLiteral("El archivo quedó guardado en:\n%1\n\nNo se pudo abrir con ningún programa; ábralo desde esa carpeta.")
                .arg(ruta),
            QStringLiteral("Reporte DANE Minavel"), MB_OK | MB_ICONINFORMATION);
}

void TFrmNmRpans::ValidarRegistros()
{
    // A closed query is refused like an empty one. As changed inputs close it, this also keeps the
    // export from starting on parameters the screen no longer shows.
    NClientDataSet* detalle = DtmNmRpans->QryNmRpans;
    if (!detalle->Active() || detalle->IsEmpty())
        throw Exception(QString::fromUtf8(ReportTexts::kSinRegistros));
}

void TFrmNmRpans::BitBtnAceptaClick(QObject* Sender)
{
    if (FExportando)
        return;
    ValidarRegistros();
    ReportRun::TOutcome resultado;
    QStringList avisos;
    {
        FExportando = true;
        const auto fin = vcl::OnScopeExit([this] { FExportando = false; });
        TAvanceEnVentana ventana;
        resultado = NucleoDelReporte->Export(ventana);
        avisos = ventana.Avisos();
    }
    if (resultado.End == ReportRun::TEnd::Written)
        MostrarArchivoGenerado(resultado.Totals, avisos);
    else if (resultado.End == ReportRun::TEnd::PayrollChanged)
        OfrecerConsultarDeNuevo();
}

void TFrmNmRpans::OfrecerConsultarDeNuevo()
{
    // The export has closed the detail query: the grid is empty either way.
    if (Application->MessageBox(QString::fromUtf8(ReportTexts::kNominaCambiada), QStringLiteral("Reporte DANE Minavel"),
                                MB_YESNO | MB_ICONWARNING) != IDYES) {
        MostrarEstado(QStringLiteral("Los valores de nómina cambiaron: presione Consultar para ver los actuales."));
        return;
    }
    // The same run as Consultar, with the conditions the user gave last.
    const std::vector<TCondicionQbe> condiciones = ZXDBQbe1->UltimasCondiciones();
    const auto pedir = ZXDBQbe1->OnPedirCondiciones;
    // Puts the usual handler back even when the query raises an exception, so the next Consultar
    // asks the user for conditions again.
    const auto restaurar = vcl::OnScopeExit([this, pedir] { ZXDBQbe1->OnPedirCondiciones = pedir; });
    ZXDBQbe1->OnPedirCondiciones = [condiciones](std::vector<TCondicionQbe>& dadas) {
        dadas = condiciones;
        return true;
    };
    // Takes the full path of a user's click, so types, dates and prototype are checked again. The
    // run has to ask for its conditions before Click returns, because the handler is restored
    // right after.
    ZXDBQbe1->Click();
}

void TFrmNmRpans::ConsultarPrototipo(int codigo)
{
    NucleoDelReporte->LookUpPrototype(codigo, Application->Tag);
}

void TFrmNmRpans::EdtCodProtExit(QObject* Sender)
{
    CerrarConsultaSiCambioLaPantalla();
    LeerPrototipoDeLaCaja();
    // Reached last, when the old result and name have already been dropped. A number such as
    // 99999999999 has only digits but does not fit an int, so it ends up here.
    if (!CodigoEnPantalla())
        StrToInt(EdtCodProt->Text()); // raises the conversion's own message
}

// Three cases: a blank box gives 0, a readable number gives itself, and anything else gives
// nullopt. A blank box and a typed 0 therefore count as the same code when a result is compared
// with the screen.
std::optional<int> TFrmNmRpans::CodigoEnPantalla() const
{
    int codigo = 0;
    if (Trim(EdtCodProt->Text()).isEmpty() || TryStrToInt(EdtCodProt->Text(), codigo))
        return codigo;
    return std::nullopt;
}

// Brings the prototype dataset, the name box and the notice into line with the typed code. Both
// the exit handler and the query setup call it, so it must give the same result when run twice on
// the same text.
void TFrmNmRpans::LeerPrototipoDeLaCaja()
{
    NClientDataSet* prototipo = DtmNmRpans->QryNmTprot;
    const std::optional<int> codigo = CodigoEnPantalla();
    // The blank test is needed on its own because CodigoEnPantalla gives 0 for a blank box; a
    // typed 0 is still looked up.
    if (Trim(EdtCodProt->Text()).isEmpty() || !codigo) {
        // No code is no prototype: the next query uses 0, not the one chosen before.
        FAvisoPrototipo.clear();
        prototipo->Close();
        EdtNomProt->SetText(QString());
        return;
    }
    ConsultarPrototipo(*codigo);
    const bool hayFila = prototipo->Active() && !prototipo->IsEmpty();
    // Without a row the name is emptied, so the name of an earlier prototype never stands beside
    // an unknown code.
    EdtNomProt->SetText(hayFila ? prototipo->FieldByName(QStringLiteral("NOM_PROT"))->AsString() : QString());
    if (hayFila) {
        FAvisoPrototipo.clear();
        return;
    }
    // Shown now and also kept, because opening the detail query rewrites the status line and
    // MostrarRegistrosEncontrados appends the notice to the count. An unknown code is not an
    // error: the query may still run, with prototype 0.
    FAvisoPrototipo = QString::fromUtf8(ReportTexts::kPrototipoInexistente).arg(Trim(EdtCodProt->Text()));
    MostrarEstado(FAvisoPrototipo);
}
