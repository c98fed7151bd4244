/*
 * Runs a modal pick list over an SQL statement and hands back the chosen row's values as text.
 * CapturarCampo sets how the list opens and passes a lookup button's settings to CapturarValores,
 * which loads the shared Captura dialog, opens its dataset with no rows and shows the form.
 * FormShow then runs the real query and fills the list of searchable fields, and typing in the
 * search box moves the dataset's cursor. Accept and double click both gather into FValores through
 * BitBtnAceptarClick, and CapturarValores copies that to the caller once the modal show ends.
 */
#include "DLLUFORM.h"
#include "UCrearProceso.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/NDCOMConnection.h>
#include <ZentixControls/TZNavegador.h>
#include <ZentixControls/TZPField.h>
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixControls/TZentixDBgrid.h>
#include <ZentixControls/TZxCmbCodigo.h>
#include <vcl/Application.h>
#include <vcl/Clock.h>
#include <vcl/Exceptions.h>
#include <vcl/ScopeGuard.h>
#include <vcl/SysUtils.h>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <algorithm>

namespace {

const QString kErrorTitulos = QStringLiteral("[Error en TITULOS][Falta definicion de titulos]");

QFont FuenteInformacion(bool negrita = false, bool cursiva = false)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    font.setBold(negrita);
    font.setItalic(cursiva);
    return font;
}

// Changes one colour in a copy of the control's palette and sets the copy back, so its other
// colours stay as they were.
void Azul(QWidget* control)
{
    QPalette p = control->palette();
    p.setColor(QPalette::WindowText, vclcolors::clNavy);
    control->setPalette(p);
}

// The glyph of the search by value: a magnifying glass over a small "=".
QPixmap GlyphBuscar(bool enabled)
{
    QPixmap pixmap(16, 16);
    // A new pixmap's pixels are undefined, so everything around the drawing has to be cleared
    // first.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor ink = enabled ? QColor(30, 60, 120) : QColor(160, 160, 160);
    p.setPen(QPen(ink, 1.6));
    p.setBrush(enabled ? QColor(255, 250, 205) : QColor(235, 235, 235));
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    p.setPen(QPen(ink, 1));
    p.drawLine(QPointF(4, 5), QPointF(8, 5));
    p.drawLine(QPointF(4, 7), QPointF(8, 7));
    p.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    return pixmap;
}

// The product's logo: a navy tile with a white Z crossed by an orange stroke, and the name.
QPixmap Logo()
{
    QPixmap pixmap(96, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath tile;
    // A width of 36 starting at 30 leaves 30 on either side of the 96-wide picture, which centres
    // the tile above the name.
    tile.addRoundedRect(QRectF(30, 2, 36, 36), 7, 7);
    p.fillPath(tile, QColor(0, 0, 128));
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPolyline(QPolygonF({QPointF(39, 11), QPointF(57, 11), QPointF(39, 29), QPointF(57, 29)}));
    p.setPen(QPen(QColor(255, 140, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(41, 20), QPointF(55, 20));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0, 0, 128));
    p.drawText(QRectF(0, 40, 96, 22), Qt::AlignCenter, QStringLiteral("ZentiX"));
    return pixmap;
}

// The search text as a value of the field's type, under the process's format settings. A field
// with no value in the current row keeps its declared type.
bool ConvertirBusqueda(const QString& texto, const TField* campo, QVariant& valor)
{
    const TTextValue leido = ReadTextAs(campo->DataType(), texto);
    // On failure valor is left untouched, so the result must be checked before it is used.
    if (!leido.Ok())
        return false;
    // Locate compares with the field's own values, so the variant follows the field type: whole
    // numbers widen to 64 bits, dates go as the floating-point number behind TDateTime, and types
    // not listed search with the text as typed.
    switch (campo->DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: valor = QVariant(qlonglong(leido.Int)); break;
    case TFieldType::ftBoolean: valor = QVariant(leido.Int != 0); break;
    case TFieldType::ftFloat:
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp: valor = QVariant(leido.Float); break;
    default: valor = QVariant(texto); break;
    }
    return true;
}

} // namespace

TCaptura::TCaptura(QObject* owner) : TForm(owner, QStringLiteral("Captura"))
{
    SetBorderStyle(TBorderStyle::bsDialog);
    // No title-bar buttons: the dialog ends through its own buttons, Enter and Esc.
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    SetPosition(TPosition::poMainFormCenter);
    SetClientSize(721, 409);
    {
        QFont font;
        font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")});
        font.setPixelSize(11); // 8 points on the 96-dpi screens the dialog was laid out for
        setFont(font);
    }
    OnShow = [this](QObject* s) { FormShow(s); };

    CdsTmp = new NClientDataSet(this, QStringLiteral("CdsTmp"));
    CdsTmp->ProviderName = QStringLiteral("DtsPTemporal");
    CdsTmp->StoreDefs = true;
    CdsTmp->Company = 0;
    CdsTmp->NAuditFields = false;
    // Hooked to the dataset and not to the show, so the titles are put back whenever the dataset
    // opens anew.
    CdsTmp->AfterOpen = [this](TDataSet* d) { CdsTmpAfterOpen(d); };

    Datos1 = new TDataSource(this, QStringLiteral("Datos1"));
    Datos1->SetDataSet(CdsTmp);
    Datos1->OnDataChange = [this](QObject* s, TField* f) { Datos1DataChange(s, f); };

    Label3 = new TLabel(this, QStringLiteral("Label3"), QStringLiteral("Campo"));
    SetBounds(Label3, 8, 6, 180, 14);
    Label4 = new TLabel(this, QStringLiteral("Label4"), QStringLiteral("Busqueda Incremental"));
    SetBounds(Label4, 200, 6, 190, 14);
    Label5 = new TLabel(this, QStringLiteral("Label5"), QStringLiteral("Busqueda por Valor"));
    SetBounds(Label5, 402, 6, 160, 14);

    CmbCampos = new TZxCmbCodigo(this, QStringLiteral("CmbCampos"));
    SetBounds(CmbCampos, 8, 22, 184, 22);
    CmbCampos->SetDropDownCount(15);
    CmbCampos->OnClick = [this](QObject* s) { CmbCamposClick(s); };
    SetTabOrder(CmbCampos, 1);

    edtBusqueda = new TEdit(this, QStringLiteral("edtBusqueda"));
    SetBounds(edtBusqueda, 200, 22, 194, 22);
    edtBusqueda->OnChange = [this](QObject* s) { edtBusquedaChange(s); };
    edtBusqueda->OnKeyPress = [this](QObject* s, char16_t& k) { edtBusquedaKeyPress(s, k); };
    SetTabOrder(edtBusqueda, 2);

    edtValor = new TEdit(this, QStringLiteral("edtValor"));
    SetBounds(edtValor, 402, 22, 160, 22);
    SetTabOrder(edtValor, 3);

    SpeedButton1 = new TSpeedButton(this, QStringLiteral("SpeedButton1"));
    SetBounds(SpeedButton1, 566, 21, 24, 24);
    SpeedButton1->SetFlat(true);
    SpeedButton1->SetGlyph(GlyphBuscar(true), GlyphBuscar(false));
    SpeedButton1->setToolTip(QStringLiteral("Buscar el valor"));
    SpeedButton1->OnClick = [this](QObject* s) { SpeedButton1Click(s); };

    DBGrid1 = new TZentixDBgrid(this, QStringLiteral("DBGrid1"));
    SetBounds(DBGrid1, 8, 52, 582, 318);
    DBGrid1->SetDataSource(Datos1);
    DBGrid1->SetOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs);
    DBGrid1->SetColorFilaA(vclcolors::clWhite);
    DBGrid1->SetColorFilaB(vclcolors::clInfoBk);
    DBGrid1->SetColorFoco(vclcolors::clHighlight);
    DBGrid1->OnDblClick = [this](QObject* s) { DBGrid1DblClick(s); };
    SetTabOrder(DBGrid1, 5);

    ZNavegador1 = new TZNavegador(this, QStringLiteral("ZNavegador1"));
    SetBounds(ZNavegador1, 8, 376, 120, 26);
    ZNavegador1->SetDataSource(Datos1);
    ZNavegador1->SetVisibleButtons(nbFirst | nbPrior | nbNext | nbLast);
    ZNavegador1->SetFlat(true);
    SetTabOrder(ZNavegador1, 4);

    Panel2 = new TPanel(this, QStringLiteral("Panel2"));
    Panel2->SetBevelOuter(TPanel::bvLowered);
    SetBounds(Panel2, 598, 52, 115, 158);
    // Order 0 puts the button panel ahead of the field list, search boxes, navigator and grid,
    // which are numbered 1 to 5.
    SetTabOrder(Panel2, 0);

    ZXDBQbe1 = new TZXDBQbe(Panel2, QStringLiteral("ZXDBQbe1"));
    SetBounds(ZXDBQbe1, 8, 8, 99, 30);
    ZXDBQbe1->SetCaption(QStringLiteral("Query     "));
    ZXDBQbe1->setToolTip(QStringLiteral("Query By Example"));
    ZXDBQbe1->SetFlat(true);
    ZXDBQbe1->PermiteFiltro = false;
    ZXDBQbe1->Refrescar = true;
    ZXDBQbe1->SQLUpperCase = true;

    BitBtnAceptar = new TBitBtn(Panel2, QStringLiteral("BitBtnAceptar"), QStringLiteral("Aceptar"));
    SetBounds(BitBtnAceptar, 8, 44, 99, 30);
    BitBtnAceptar->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtnAceptar->SetDefault(true);
    // The modal result ends the dialog with mrOk; the click handler gathers the values that go
    // with it.
    BitBtnAceptar->SetModalResult(mrOk);
    BitBtnAceptar->OnClick = [this](QObject* s) { BitBtnAceptarClick(s); };
    SetTabOrder(BitBtnAceptar, 0);

    BitBtn2 = new TBitBtn(Panel2, QStringLiteral("BitBtn2"), QStringLiteral("Cancelar"));
    SetBounds(BitBtn2, 8, 80, 99, 30);
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // Esc acts as this button. It has no click handler, so no values are gathered on this way out.
    BitBtn2->SetCancel(true);
    BitBtn2->SetModalResult(mrCancel);
    SetTabOrder(BitBtn2, 1);

    BitBtn3 = new TBitBtn(Panel2, QStringLiteral("BitBtn3"), QStringLiteral("Ayuda"));
    SetBounds(BitBtn3, 8, 116, 99, 30);
    BitBtn3->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    SetTabOrder(BitBtn3, 2);
    ApplyTabOrder(Panel2);

    sistemas = new TPanel(this, QStringLiteral("sistemas"));
    sistemas->SetBevelOuter(TPanel::bvLowered);
    SetBounds(sistemas, 598, 216, 115, 186);

    ImgZentix = new TImage(sistemas, QStringLiteral("ImgZentix"));
    SetBounds(ImgZentix, 17, 4, 81, 54);
    // The 96 by 64 logo is scaled to 81 by 54. Both are 3:2, so stretching does not distort it.
    ImgZentix->SetStretch(true);
    ImgZentix->SetPicture(Logo());
    ImgZentix->setToolTip(QStringLiteral("Acerca de ZentiX"));

    Label1 = new TLabel(sistemas, QStringLiteral("Label1"),
                        QStringLiteral("© ZentiX Software — Nómina y Recursos Humanos"));
    Label1->AutoSize = false;
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(FuenteInformacion());
    Azul(Label1);
    SetBounds(Label1, 4, 60, 107, 44);

    LblVersion = new TLabel(sistemas, QStringLiteral("LblVersion"));
    LblVersion->AutoSize = false;
    LblVersion->setAlignment(Qt::AlignCenter);
    LblVersion->setFont(FuenteInformacion());
    Azul(LblVersion);
    SetBounds(LblVersion, 4, 106, 107, 16);

    LblNmVersion = new TLabel(sistemas, QStringLiteral("LblNmVersion"),
                              QStringLiteral("Desarrollado por el equipo de Nómina ZentiX"));
    LblNmVersion->AutoSize = false;
    LblNmVersion->setWordWrap(true);
    LblNmVersion->setAlignment(Qt::AlignCenter);
    LblNmVersion->setFont(FuenteInformacion(true, true));
    Azul(LblNmVersion);
    SetBounds(LblNmVersion, 4, 126, 107, 54);

    // Comes after the form's last SetTabOrder; the buttons inside Panel2 have a numbering of their
    // own, applied above.
    ApplyTabOrder(this);
}

TCaptura::~TCaptura() = default;

// Starts the lookup proper. The same dialog serves one statement after another, so the field list
// is rebuilt and the search boxes are emptied at each show.
void TCaptura::FormShow(QObject* Sender)
{
    ZXDBQbe1->SetFlat(false);
    const TDateTime hoy = Date();
    // The version is worked out from the current year: in 2030 the label reads "Versión 30.0
    // 2030".
    LblVersion->SetCaption(QStringLiteral("Versión ") + FormatDateTime(QStringLiteral("YY"), hoy) + QStringLiteral(".0 ")
                           + FormatDateTime(QStringLiteral("yyyy"), hoy));
    // An empty criterion runs the statement as it is; otherwise the query button is pressed on the
    // user's behalf.
    if (FBoAbrir)
        ZXDBQbe1->Zquery(QString());
    else
        ZXDBQbe1->Click();

    CmbCampos->Clear();
    const bool hayTitulos = FTitulos && FTitulos->Count() > 0;
    for (TField* campo : CdsTmp->Fields()) {
        const int posicion = campo->Index();
        // Fewer titles than fields: the titles message was shown already; the rest keep their names.
        const QString texto = hayTitulos && posicion < FTitulos->Count() ? FTitulos->Strings(posicion) : campo->FieldName();
        // The title is what the user sees; the field name is the code that edtBusquedaChange reads
        // back to find the field.
        CmbCampos->AddItem(texto, campo->FieldName());
    }
    // Gives the search box a field to work on before the user picks one.
    CmbCampos->SetItemIndex(0);
    edtBusqueda->SetText(QString());
    edtValor->SetText(QString());
}

// Puts the caller's titles on the fields. Without titles the fields keep their own labels.
void TCaptura::CdsTmpAfterOpen(TDataSet* DataSet)
{
    if (!FTitulos || FTitulos->Count() == 0)
        return;
    // Titles belong to fields by position, so the counts have to match: 3 titles for 4 fields give
    // the message and leave the labels of all 4 alone.
    if (FTitulos->Count() != CdsTmp->FieldCount()) {
        ShowMessage(kErrorTitulos);
        return;
    }
    // The width grows to the title's length plus one but does not shrink: a field 4 wide under a
    // 12-letter title becomes max(4, 13) = 13, while one 40 wide stays at 40.
    for (int i = 0; i < CdsTmp->FieldCount(); ++i) {
        TField* campo = CdsTmp->Fields()[i];
        const QString& titulo = FTitulos->Strings(i);
        campo->SetDisplayLabel(titulo);
        // A short code under a longer title keeps its title readable.
        campo->SetDisplayWidth(std::max<int>(campo->DisplayWidth(), titulo.size() + 1));
    }
    // The grid took its titles when the dataset opened, before this handler: it reads them again.
    DBGrid1->Model()->Reload();
}

// Accept is available only while there is a row to take. Active is tested first, so a closed
// dataset is not asked for its count.
void TCaptura::Datos1DataChange(QObject* Sender, TField* Field)
{
    BitBtnAceptar->SetEnabled(CdsTmp->Active() && CdsTmp->RecordCount() > 0);
}

// A text typed for one field may not convert to the type of the next, so both boxes start empty
// after a change of field.
void TCaptura::CmbCamposClick(QObject* Sender)
{
    edtBusqueda->SetText(QString());
    edtValor->SetText(QString());
}

// The event comes before the character enters the box, so this keeps the text without it, ready
// for edtBusquedaChange to go back to.
void TCaptura::edtBusquedaKeyPress(QObject* Sender, char16_t& Key)
{
    FUltimaBusqueda = edtBusqueda->Text();
}

// Searches as the text changes, whether by typing, by SpeedButton1Click or by the restore below. A
// text that does not convert to the field's type is replaced by the last one kept.
void TCaptura::edtBusquedaChange(QObject* Sender)
{
    const QString texto = edtBusqueda->Text();
    // Nothing to look for; the cursor stays on its row. This also ends the search when the
    // restored text is empty.
    if (texto.isEmpty())
        return;
    const QString nombre = CmbCampos->Codigo();
    TField* campo = CdsTmp->FieldByName(nombre);
    QVariant valor;
    // On an integer field, typing "x" after "12" gives "12x", which fails. Setting "12" back
    // raises this handler again, and that inner call converts and locates 12. If the restored text
    // fails too, the flag is already set and the inner call leaves the box alone.
    if (!ConvertirBusqueda(texto, campo, valor)) {
        if (!FRestaurandoBusqueda) {
            FRestaurandoBusqueda = true;
            // Released on scope exit, so an exception out of SetText cannot leave restoring
            // switched off for good.
            const auto fin = vcl::OnScopeExit([this] { FRestaurandoBusqueda = false; });
            edtBusqueda->SetText(FUltimaBusqueda);
        }
        // The rejected text may have come from this box through SpeedButton1Click, so it is
        // emptied as well.
        edtValor->SetText(QString());
        return;
    }
    // For text fields a beginning is enough and case is ignored: "gar" stops at "GARCIA".
    CdsTmp->Locate(nombre, valor, loCaseInsensitive | loPartialKey);
}

// Holds no search of its own: putting the value into the search box raises edtBusquedaChange,
// which does the work. The present text is kept first, because no key press does it on this path.
void TCaptura::SpeedButton1Click(QObject* Sender)
{
    FUltimaBusqueda = edtBusqueda->Text();
    edtBusqueda->SetText(edtValor->Text());
}

// Gathers the current row's value for each requested variable, in the order of the list, so the
// caller can match values to variables by position.
void TCaptura::BitBtnAceptarClick(QObject* Sender)
{
    for (int i = 0; i < FVariables.Count(); ++i) {
        const QString nombre = UpperCase(Trim(FVariables.Strings(i)));
        if (nombre.isEmpty()) {
            ShowMessage(QStringLiteral("[Error en VARIABLES][Linea (") + QString::number(i + 1) + QStringLiteral(") vacia ]"));
            return;
        }
        // FVariables is the dialog's own copy, so the caller's list keeps its spelling.
        FVariables.SetStrings(i, nombre);
        FValores.Add(CdsTmp->FieldByName(nombre)->AsString());
    }
}

void TCaptura::DBGrid1DblClick(QObject* Sender)
{
    // Accept is disabled when there are no rows, but a double click can still land on the empty
    // grid, so the same test is made here.
    if (!CdsTmp->Active() || CdsTmp->RecordCount() == 0)
        return;
    // Gathering comes before closing, while the dataset is still on the chosen row. If it raises,
    // the flag below stays false and the row does not count as taken.
    BitBtnAceptarClick(Sender);
    Close();
    // This handler runs inside the modal loop, so the flag is set before ShowModal returns to
    // CapturarValores.
    FTomadoPorDobleClic = true;
}

bool CapturarValores(NDCOMConnection* conexion, const TStringList& sentencia, const TStringList& variables,
                     QString titulo, const TStringList& titulos, TStringList& valores)
{
    TCaptura* dialogo = Captura;
    if (!dialogo)
        throw Exception(QStringLiteral("La lista de valores no está disponible: el diálogo de búsqueda no fue creado..."));

    bool resultado = false;
    // A flag left from an earlier double click would turn a later Cancel into a row taken.
    dialogo->FTomadoPorDobleClic = false;

    dialogo->FVariables.Clear();
    // The copy at the end looks only at the count, so values left from the previous lookup would
    // be handed out even after Cancel.
    dialogo->FValores.Clear();
    dialogo->FVariables.Assign(variables);

    dialogo->SetCaption(titulo);

    NClientDataSet* cds = dialogo->CdsTmp;
    cds->RemoteServer = conexion;
    cds->CommandText = QString();
    cds->CommandText = sentencia.Text();

    dialogo->ZXDBQbe1->SetDataset(cds);

    // Keeps the address, not a copy, so the caller's list must live until the dialog ends. It is
    // set before the first opening because CdsTmpAfterOpen reads it there.
    dialogo->FTitulos = &titulos;

    // Decides how a further condition has to begin. A line holding "where" in any case gives 1,
    // and the empty opening below uses " AND 1=0"; a plain "select a from t" gives 0 and " WHERE
    // 1=0".
    int conWhere = 0;
    for (const QString& linea : sentencia.Lines()) {
        if (UpperCase(linea).contains(QLatin1String("WHERE"))) {
            conWhere = 1;
            break;
        }
    }
    dialogo->ZXDBQbe1->Tag = conWhere;

    // A blank format would leave dates without a form; the repair holds for the whole process.
    if (Trim(FormatSettings.ShortDateFormat).isEmpty())
        FormatSettings.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    // Read after the repair above, so the query component is not given a blank format.
    dialogo->ZXDBQbe1->FormatoFecha = FormatSettings.ShortDateFormat;
    dialogo->ZXDBQbe1->FechaComoParametro = true;

    dialogo->ZXDBQbe1->Inicializar(false);

    // Opened with no rows first, so the dataset has its fields before the dialog shows.
    dialogo->ZXDBQbe1->Zquery(conWhere == 0 ? QStringLiteral(" WHERE 1=0") : QStringLiteral(" AND 1=0"));

    dialogo->DBGrid1->setEnabled(true);

    if (dialogo->ShowModal() == mrOk)
        resultado = true;
    // A double click ends the show with a result other than mrOk, so the flag is the second way to
    // a true result.
    if (dialogo->FTomadoPorDobleClic)
        resultado = true;

    // With no values gathered the caller's list keeps its content. A row accepted for an empty
    // variable list therefore returns true and changes nothing.
    if (dialogo->FValores.Count() > 0) {
        valores.Clear();
        for (const QString& valor : dialogo->FValores.Lines())
            valores.Add(valor);
    }

    cds->Close();
    return resultado;
}

// Runs a lookup button's own settings; the values land directly in the button's Valores.
bool CapturarCampo(TZPField* campo)
{
    // Tested here as well as in CapturarValores, because the next line already writes to the
    // dialog.
    if (!Captura)
        throw Exception(QStringLiteral("La lista de valores no está disponible: el diálogo de búsqueda no fue creado..."));
    // Has to be set before the call, since FormShow reads it while the dialog is being shown.
    // CapturarValores does not set it itself.
    Captura->FBoAbrir = campo->Tag == 0;
    return CapturarValores(campo->Conexion, campo->Sentencia, campo->Variables, campo->Titulo, campo->Titulos,
                           campo->Valores);
}
