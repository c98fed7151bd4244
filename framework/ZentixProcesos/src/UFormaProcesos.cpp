/*
 * Builds the frame of a process screen and keeps its bands in place as the window changes size.
 * The constructor creates the widgets in code and lays them out once, so that the scroll box
 * already has its designed size when its client copies it. FormCreate comes later: it copies the
 * global host parameters into the connection and composes the base status line, which
 * MostrarEstadoBase can bring back after other texts. Size changes reach the bands through
 * resizeEvent, which calls Layout.
 */
#include "ZentixProcesos/UFormaProcesos.h"
#include "ZentixProcesos/Ugnproce.h"
#include <ZentixControls/NDCOMConnection.h>
#include <ZentixControls/NDataSource.h>
#include <ZentixControls/TZNotas.h>
#include <ZentixControls/TZXDBQbe.h>
#include <vcl/Application.h>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QShortcut>

namespace {

// Heights in pixels of the three fixed bands; Layout gives the remaining height to the scroll box.
constexpr int kTitleBand = 61;
constexpr int kProgressBand = 16;
constexpr int kStatusBand = 22;

// The product's logo, drawn rather than shipped, so the library carries no image files.
QPixmap DrawLogo(int width, int height)
{
    QPixmap logo(width, height);
    // A new pixmap starts with undefined pixels, and the rounded rectangle leaves the corners
    // unpainted.
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, width, height);
    band.setColorAt(0, QColor(0, 51, 102));
    band.setColorAt(1, QColor(0, 102, 153));
    p.setBrush(band);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, width - 2, height - 2), 8, 8);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(height / 2);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // The name centred as one word, its last letter in the accent colour.
    const QString stem = QStringLiteral("Zenti");
    const QString mark = QStringLiteral("X");
    const QFontMetrics metrics(font);
    const int stemWidth = metrics.horizontalAdvance(stem);
    const int left = (width - stemWidth - metrics.horizontalAdvance(mark)) / 2;
    // Centres ascent plus descent rather than the baseline: with height 57, ascent 26 and descent
    // 7 the baseline is 38, so the text spans 12 to 45.
    const int baseline = (height + metrics.ascent() - metrics.descent()) / 2;
    p.drawText(left, baseline, stem);
    p.setPen(QColor(255, 204, 0));
    p.drawText(left + stemWidth, baseline, mark);
    return logo;
}

} // namespace

// Layout dereferences the panels, so all of them must exist before its first call at the end.
TFrmFormaProcesos::TFrmFormaProcesos(QObject* owner, const QString& name) : TForm(owner, name)
{
    SetClientSize(690, 497);

    GridPanel1 = new TPanel(this, QStringLiteral("GridPanel1"));
    GridPanel1->SetBevelOuter(TPanel::bvNone);
    GridPanel1->SetColor(QColor(0, 51, 102));
    PnlMenu = new TPanel(GridPanel1, QStringLiteral("PnlMenu"));
    PnlMenu->SetBevelOuter(TPanel::bvNone);
    LblTitulo = new TLabel(PnlMenu, QStringLiteral("LblTitulo"));
    SetFont(LblTitulo, QStringLiteral("DejaVu Sans"), 18, true);
    LblTitulo->setStyleSheet(QStringLiteral("color: white;"));
    PnlZentiX = new TPanel(GridPanel1, QStringLiteral("PnlZentiX"));
    PnlZentiX->SetBevelOuter(TPanel::bvNone);
    ImgZentiX = new TImage(PnlZentiX, QStringLiteral("ImgZentiX"));
    SetBounds(ImgZentiX, 0, 2, 181, 57);
    // Drawn at exactly the size of the image's bounds, so nothing is scaled or cut.
    ImgZentiX->SetPicture(DrawLogo(181, 57));

    PnlFrmPrncpal = new TPanel(this, QStringLiteral("PnlFrmPrncpal"));
    PnlFrmPrncpal->SetBevelOuter(TPanel::bvNone);
    Panel2 = new TPanel(PnlFrmPrncpal, QStringLiteral("Panel2"));
    Panel2->SetBevelOuter(TPanel::bvLowered);
    ScBFrm = new TScrollBox(Panel2, QStringLiteral("ScBFrm"));

    // Parented to the client, not to the scroll box itself, so the buttons scroll with the
    // screen's controls.
    PnlOkCancel = new TPanel(ScBFrm->Client(), QStringLiteral("PnlOkCancel"));
    PnlOkCancel->SetBevelOuter(TPanel::bvNone);
    SetBounds(PnlOkCancel, 220, 296, 236, 37);
    ZXDBQbe1 = new TZXDBQbe(PnlOkCancel, QStringLiteral("ZXDBQbe1"));
    ZXDBQbe1->SetCaption(QStringLiteral("&Consultar"));
    ZXDBQbe1->setToolTip(QStringLiteral("Consultar con condiciones (Query By Example)"));
    SetBounds(ZXDBQbe1, 4, 6, 110, 27);
    BitBtnAcepta = new TBitBtn(PnlOkCancel, QStringLiteral("BitBtnAcepta"), QStringLiteral("&Aceptar"));
    BitBtnAcepta->setToolTip(QStringLiteral("Exportar a Excel los registros consultados"));
    SetBounds(BitBtnAcepta, 122, 6, 110, 27);

    Panel3 = new TPanel(this, QStringLiteral("Panel3"));
    Panel3->SetBevelOuter(TPanel::bvNone);
    ProgressBar1 = new TProgressBar(Panel3, QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    PnlStatus = new TPanel(this, QStringLiteral("PnlStatus"));
    PnlStatus->SetBevelOuter(TPanel::bvLowered);
    LblStatus = new TLabel(PnlStatus, QStringLiteral("LblStatus"));

    NotasZentix = new TZNotas(this, QStringLiteral("NotasZentix"));
    DCOMCnction = new NDCOMConnection(this, QStringLiteral("DCOMCnction"));
    DtsFrm = new NDataSource(this, QStringLiteral("DtsFrm"));

    // The query button takes no focus, so the keyboard reaches it by F5 as well as by its Alt letter.
    auto* consultar = new QShortcut(QKeySequence(Qt::Key_F5), this);
    consultar->setObjectName(QStringLiteral("AtajoConsultar"));
    // With the button as context, Qt drops the connection when the button is destroyed, so the
    // lambda cannot click a dead one.
    connect(consultar, &QShortcut::activated, ZXDBQbe1, [this] { ZXDBQbe1->click(); });

    // Qt holds back the resize event of a hidden widget until it is shown, so the first layout is
    // called by hand. At 690 by 497 it makes the scroll box 676 by 394.
    Layout();
    // The screen's controls keep their designed places in a box of the designed size; a larger
    // window gives the room to the controls anchored to grow, a smaller one scrolls.
    ScBFrm->Client()->setMinimumSize(ScBFrm->size());
    // SetAnchors measures its distances when called, so the client needs its designed size before
    // a derived form anchors controls in it.
    ScBFrm->Client()->resize(ScBFrm->size());
}

TFrmFormaProcesos::~TFrmFormaProcesos() = default;

// The globals are read here once; a later change to them reaches neither the connection nor the
// status line until this runs again.
void TFrmFormaProcesos::FormCreate(QObject* Sender)
{
    LblTitulo->SetCaption(NotasZentix->TituloForma);
    // A caption set earlier wins over the title from the notes.
    if (!NotasZentix->TituloForma.isEmpty() && Caption().isEmpty())
        SetCaption(NotasZentix->TituloForma);

    TConnectionSettings settings;
    settings.Protocol = gStProtocolo;
    settings.Server = gStParSrv;
    settings.Alias = gStAliasCnx;
    settings.User = gStParUsu;
    settings.Password = gStParPas;
    DCOMCnction->ConnectionSettings = settings;

    // Each part fills its own literal before it is appended, so a "%1" inside a user name is not
    // replaced by the version. Tag 12, user "ana" and no version give "Empresa 12 · Usuario ana".
    QString status = QStringLiteral("Empresa %1").arg(Application->Tag);
    if (!gStParUsu.isEmpty())
        status += QStringLiteral(" · Usuario %1").arg(gStParUsu);
    if (!gStVersionCliente.isEmpty())
        status += QStringLiteral(" · Versión %1").arg(gStVersionCliente);
    FEstadoBase = status;
    MostrarEstadoBase();
}

// Leaves FEstadoBase untouched, which is what lets MostrarEstadoBase restore the line.
void TFrmFormaProcesos::MostrarEstado(const QString& texto)
{
    LblStatus->SetCaption(texto);
    LblStatus->setToolTip(texto); // a long path may not fit the band
}

void TFrmFormaProcesos::MostrarEstadoBase()
{
    MostrarEstado(FEstadoBase);
}

void TFrmFormaProcesos::CambiarAltura(int pAltura)
{
    SetHeight(std::max(pAltura, 0));
}

void TFrmFormaProcesos::CambiarTamano(int pAncho, int pAlto)
{
    // Negative sizes count as zero. Layout is not called here, because a changed size brings Qt to
    // resizeEvent.
    resize(std::max(pAncho, 0), std::max(pAlto, 0));
}

void TFrmFormaProcesos::resizeEvent(QResizeEvent* event)
{
    TForm::resizeEvent(event);
    Layout();
}

void TFrmFormaProcesos::Layout()
{
    const int w = width();
    const int h = height();
    SetBounds(GridPanel1, 0, 0, w, kTitleBand);
    SetBounds(PnlMenu, 0, 0, std::max(w - 187, 0), kTitleBand);
    SetBounds(LblTitulo, 16, 0, std::max(w - 203, 0), kTitleBand);
    SetBounds(PnlZentiX, std::max(w - 186, 0), 0, 186, kTitleBand);
    // At the designed height this is 497 - 61 - 16 - 22 = 398. At 99 or less it stays 0, and the
    // lower bands keep their places and run past the window's bottom edge.
    const int middle = std::max(h - kTitleBand - kProgressBand - kStatusBand, 0);
    SetBounds(PnlFrmPrncpal, 0, kTitleBand, w, middle);
    SetBounds(Panel2, 1, 0, std::max(w - 2, 0), middle);
    SetBounds(ScBFrm, 6, 2, std::max(w - 14, 0), std::max(middle - 4, 0));
    SetBounds(Panel3, 7, kTitleBand + middle, std::max(w - 14, 0), kProgressBand);
    // Bounds are relative to Panel3: 3 pixels stay free above and below the bar, and 1 at each
    // side.
    SetBounds(ProgressBar1, 1, 3, std::max(w - 16, 0), kProgressBand - 6);
    SetBounds(PnlStatus, 7, kTitleBand + middle + kProgressBand, std::max(w - 14, 0), kStatusBand);
    SetBounds(LblStatus, 6, 0, std::max(w - 26, 0), kStatusBand);
}
