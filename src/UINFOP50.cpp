#include "UINFOP50.h"
#include <charconv>
#include <vcl/Application.h>
#include <vcl/DateTime.h>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

constexpr int kAnchoCliente = 507;
constexpr int kAltoCliente = 181;
// Where the group box's inner panels start: below its caption, inside its frame.
constexpr int kTopeGrupo = 15;
constexpr int kBordeGrupo = 2;
// About one frame of a 60 Hz screen: painting or pumping more often shows nothing more.
constexpr qint64 kMsPorCuadro = 16;

const QString kProcesoTerminado = QStringLiteral("PROCESO TERMINADO");
const QString kDeteniendo = QStringLiteral("DETENIENDO EL PROCESO...");

// The disabled state of a glyph: the same picture in light greys.
QPixmap Deshabilitado(const QPixmap& normal)
{
    QImage image = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int gray = 128 + qGray(line[x]) / 2;
            line[x] = qRgba(gray, gray, gray, qAlpha(line[x]));
        }
    }
    return QPixmap::fromImage(image);
}

QPixmap NuevoGlifo()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A page with lines of text and a magnifying glass over it.
QPixmap GlifoDetalles()
{
    QPixmap pixmap = NuevoGlifo();
    QPainter p(&pixmap);
    p.setPen(QColor(64, 64, 64));
    p.setBrush(Qt::white);
    p.drawRect(1, 1, 10, 13);
    p.setPen(QColor(0, 0, 128));
    for (int y = 4; y <= 11; y += 3)
        p.drawLine(3, y, 9, y);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(96, 64, 0), 2));
    p.drawLine(QPointF(12.5, 12.5), QPointF(15, 15));
    p.setPen(QPen(QColor(0, 0, 0), 1.2));
    p.setBrush(QColor(170, 220, 255, 200));
    p.drawEllipse(QPointF(10, 10), 3.2, 3.2);
    return pixmap;
}

// A red stop sign with a white bar.
QPixmap GlifoDetener()
{
    QPixmap pixmap = NuevoGlifo();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath octogono;
    constexpr double pi = 3.14159265358979323846;
    for (int i = 0; i < 8; ++i) {
        const double a = pi / 8 + i * pi / 4;
        const QPointF vertex(8 + 7 * std::cos(a), 8 + 7 * std::sin(a));
        if (i == 0)
            octogono.moveTo(vertex);
        else
            octogono.lineTo(vertex);
    }
    octogono.closeSubpath();
    p.setPen(QPen(QColor(128, 0, 0), 1));
    p.setBrush(QColor(220, 0, 0));
    p.drawPath(octogono);
    p.fillRect(QRectF(4, 7, 8, 2), Qt::white);
    return pixmap;
}

// An open door with a green arrow leaving through it.
QPixmap GlifoSalir()
{
    QPixmap pixmap = NuevoGlifo();
    QPainter p(&pixmap);
    p.setPen(QColor(64, 32, 0));
    p.setBrush(QColor(160, 96, 32));
    p.drawRect(1, 1, 7, 13);
    p.setBrush(QColor(255, 220, 0));
    p.drawRect(6, 7, 1, 1);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath flecha;
    flecha.moveTo(8, 6.5);
    flecha.lineTo(11.5, 6.5);
    flecha.lineTo(11.5, 4);
    flecha.lineTo(15.5, 8);
    flecha.lineTo(11.5, 12);
    flecha.lineTo(11.5, 9.5);
    flecha.lineTo(8, 9.5);
    flecha.closeSubpath();
    p.setPen(QPen(QColor(0, 96, 0), 1));
    p.setBrush(QColor(0, 200, 0));
    p.drawPath(flecha);
    return pixmap;
}

void Glifo(TSpeedButton* button, const QPixmap& normal)
{
    button->SetGlyph(normal, Deshabilitado(normal));
}

TLabel* Etiqueta(QWidget* parent, const QString& name, int left, int top, const QString& caption = QString())
{
    auto* label = new TLabel(parent, name, caption);
    label->move(left, top);
    label->adjustSize();
    return label;
}

TLabel* EtiquetaFija(QWidget* parent, const QString& name, int left, int top, int width, int height = 13)
{
    auto* label = new TLabel(parent, name);
    label->AutoSize = false;
    SetBounds(label, left, top, width, height);
    return label;
}

TSpeedButton* Boton(QWidget* parent, const QString& name, const QString& caption, int left, int width, const QPixmap& glyph)
{
    auto* button = new TSpeedButton(parent, name, caption);
    button->SetFlat(true);
    Glifo(button, glyph);
    SetBounds(button, left, 5, width, 25);
    return button;
}

// A caption set only when its text changes: most per-item texts (times to the second, the
// item's own duration) stay the same over thousands of items.
void Rotular(TLabel* label, const QString& text)
{
    if (label->Caption() != text)
        label->SetCaption(text);
}

// A number of at least two digits, zeros in front, as "%02d" writes it.
struct TDosCifras {
    int Valor;
};

// Numbers and fixed pieces in one allocation, for the captions updated on every item (parsing a
// printf format was about a sixth of the window's cost per item).
class TTexto {
public:
    TTexto& operator<<(const char* piece)
    {
        for (; *piece && FLargo < sizeof FBuffer; ++piece)
            FBuffer[FLargo++] = *piece;
        return *this;
    }
    TTexto& operator<<(int value) { return Cifras(value, 1); }
    TTexto& operator<<(TDosCifras value) { return Cifras(value.Valor, 2); }

    QString Texto() const { return QString::fromLatin1(FBuffer, qsizetype(FLargo)); }

private:
    TTexto& Cifras(int value, int ancho)
    {
        char digitos[16];
        const auto fin = std::to_chars(digitos, digitos + sizeof digitos, value).ptr;
        const bool negativo = value < 0;
        for (int falta = ancho - int(fin - digitos); falta > 0 && !negativo; --falta)
            *this << "0";
        for (const char* c = digitos; c < fin && FLargo < sizeof FBuffer; ++c)
            FBuffer[FLargo++] = *c;
        return *this;
    }

    char FBuffer[96];
    std::size_t FLargo = 0;
};

TPanel* Panel(QWidget* parent, const QString& name, int height)
{
    auto* panel = new TPanel(parent, name);
    panel->SetBevelOuter(TPanel::bvNone);
    panel->resize(panel->width(), height);
    return panel;
}

} // namespace

TFrmInfoP50::TFrmInfoP50(QObject* owner) : TForm(owner, QStringLiteral("FrmInfoP50"))
{
    SetCaption(QStringLiteral("Información del Proceso"));
    SetBorderStyle(TBorderStyle::bsSingle);
    SetPosition(TPosition::poMainFormCenter);
    SetColor(vclcolors::clBtnFace);
    SetFont(this, QStringLiteral("MS Sans Serif"), 11);

    PSuperior = Panel(this, QStringLiteral("PSuperior"), 89);
    LNombreItemActual = EtiquetaFija(PSuperior, QStringLiteral("LNombreItemActual"), 8, 8, 331);
    LItemActual = EtiquetaFija(PSuperior, QStringLiteral("LItemActual"), 352, 8, 137);
    LItemActual->setAlignment(Qt::AlignRight | Qt::AlignTop);
    SetFont(LItemActual, QStringLiteral("MS Sans Serif"), 11, true);
    {
        QPalette palette = LItemActual->palette();
        palette.setColor(QPalette::WindowText, vclcolors::clNavy);
        LItemActual->setPalette(palette);
    }
    LMensaje = Etiqueta(PSuperior, QStringLiteral("LMensaje"), 8, 24, QStringLiteral("Mensaje del Proceso:"));
    LMensajeDelProceso = EtiquetaFija(PSuperior, QStringLiteral("LMensajeDelProceso"), 120, 24, 377);
    LUltimo = Etiqueta(PSuperior, QStringLiteral("LUltimo"), 8, 40, QStringLiteral("Ultimo Error:"));
    LUltimoError = EtiquetaFija(PSuperior, QStringLiteral("LUltimoError"), 72, 40, 417, 25);
    LUltimoError->setWordWrap(true);
    LUltimoError->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LErrores = Etiqueta(PSuperior, QStringLiteral("LErrores"), 8, 72, QStringLiteral("Número de errores producidos:"));
    LNumeroDeErroresProducidos = Etiqueta(PSuperior, QStringLiteral("LNumeroDeErroresProducidos"), 160, 72);

    GBTiempos = new TGroupBox(this, QStringLiteral("GBTiempos"), QStringLiteral(" Estadísticas "));
    GBTiempos->resize(GBTiempos->width(), 60);
    PSuperior1 = Panel(GBTiempos, QStringLiteral("PSuperior1"), 26);
    LUltimoT = Etiqueta(PSuperior1, QStringLiteral("LUltimoT"), 5, -1, QStringLiteral("Ultimo tiempo Registrado:"));
    LTmpTrn = Etiqueta(PSuperior1, QStringLiteral("LTmpTrn"), 7, 12, QStringLiteral("Tiempo Transcurrido:"));
    LUltimoTiempo = EtiquetaFija(PSuperior1, QStringLiteral("LUltimoTiempo"), 144, 0, 129);
    LTiempoTranscurrido = EtiquetaFija(PSuperior1, QStringLiteral("LTiempoTranscurrido"), 144, 12, 137);
    PInferior1 = Panel(GBTiempos, QStringLiteral("PInferior1"), 17);
    GBarraDeAvance = new TGauge(PInferior1, QStringLiteral("GBarraDeAvance"));
    SetBounds(GBarraDeAvance, 4, 2, 493, 11);
    GBarraDeAvance->SetBackColor(vclcolors::clWhite);
    GBarraDeAvance->SetForeColor(vclcolors::clLime);
    GBarraDeAvance->SetMaxValue(0);
    GBarraDeAvance->SetProgress(0);

    PInferior = Panel(this, QStringLiteral("PInferior"), 31);
    SBVerDetalles = Boton(PInferior, QStringLiteral("SBVerDetalles"), QStringLiteral("&Ver Detalles"), 194, 95, GlifoDetalles());
    BDetenerProceso = Boton(PInferior, QStringLiteral("BDetenerProceso"), QStringLiteral("Detener Proceso"), 294, 131, GlifoDetener());
    BSalir = Boton(PInferior, QStringLiteral("BSalir"), QStringLiteral("&Salir"), 430, 75, GlifoSalir());
    // TSpeedButton runs OnClick through Dispatch, so a failing handler never unwinds into Qt.
    SBVerDetalles->OnClick = [this](QObject* sender) { SBVerDetallesClick(sender); };
    BDetenerProceso->OnClick = [this](QObject* sender) { BDetenerProcesoClick(sender); };
    BSalir->OnClick = [this](QObject* sender) { BSalirClick(sender); };

    SetClientSize(kAnchoCliente, kAltoCliente);
    FijarTamano(kAltoCliente);
    AlinearBandas();
    FormCreate(this);
}

void TFrmInfoP50::FormCreate(QObject*)
{
    FVerDetalles = true;
}

// The three bands are stacked from the top, each filling the width; hidden ones take no room.
void TFrmInfoP50::AlinearBandas()
{
    int top = 0;
    for (QWidget* band : {static_cast<QWidget*>(PSuperior), static_cast<QWidget*>(GBTiempos), static_cast<QWidget*>(PInferior)}) {
        if (band->isHidden())
            continue;
        SetBounds(band, 0, top, width(), band->height());
        top += band->height();
    }
    top = kTopeGrupo;
    for (TPanel* panel : {PSuperior1, PInferior1}) {
        if (panel->isHidden())
            continue;
        SetBounds(panel, kBordeGrupo, top, GBTiempos->width() - 2 * kBordeGrupo, panel->height());
        top += panel->height();
    }
}

// The border is fixed: only the program changes the window's height.
void TFrmInfoP50::FijarTamano(int height)
{
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    SetHeight(height);
    setFixedSize(width(), height);
}

void TFrmInfoP50::Bombear(bool siempre)
{
    if (!siempre && FUltimoBombeo.isValid() && FUltimoBombeo.elapsed() < kMsPorCuadro)
        return;
    // The pump also paints whatever changed since the last one.
    Application->ProcessMessages();
    FUltimoBombeo.start();
    FUltimoPintado.start();
}

void TFrmInfoP50::Pintar()
{
    if (FUltimoPintado.isValid() && FUltimoPintado.elapsed() < kMsPorCuadro)
        return;
    RepaintNow(this);
    FUltimoPintado.start();
}

void TFrmInfoP50::Inicializar(int32_t pCantidadDeRegistros, bool pResetAll)
{
    NombreItemActual(QString());
    FItemsAProcesar = pCantidadDeRegistros;
    AsignarItemActual(0);
    if (pResetAll) {
        AsignarNumeroDeErrores(0);
        UltimoError(QString());
        LUltimoTiempo->SetCaption(QStringLiteral("00m:00s:00ms"));
        LTiempoTranscurrido->SetCaption(QStringLiteral("0h:00m:00s"));
        BSalir->setEnabled(false);
        BDetenerProceso->setEnabled(true);
        FHoraDeInicioTransAsignada = false;
        FContinuarProceso = true;
    }
    MensajeDelProceso(QString());
    // A count below 1 never comes from this system's callers; it must still not break the run, so
    // the bar gets no negative maximum and the colour step is that of a single item.
    GBarraDeAvance->SetMaxValue(std::max(pCantidadDeRegistros, 0));
    GBarraDeAvance->SetProgress(0);
    FColorRojo = 0;
    FColorVerde = 255;
    GBarraDeAvance->SetForeColor(QColor(0, 255, 0));
    FPasosDeColor = 255.0 / (std::max(pCantidadDeRegistros, 1) / 2.0);
    Show();
    Bombear(true);
}

void TFrmInfoP50::MensajeDelProceso(const QString& Value)
{
    if (!FContinuarProceso)
        return;
    LMensajeDelProceso->SetCaption(Value);
    Pintar();
}

void TFrmInfoP50::NombreItemActual(const QString& Value)
{
    NombreItemActual(Value, FItemActual + 1);
}

void TFrmInfoP50::NombreItemActual(const QString& Value, int32_t pInRegActu)
{
    LNombreItemActual->SetCaption(Value);
    AsignarItemActual(pInRegActu);
    const TDateTime ahora = Now();
    if (!FHoraDeInicioTransAsignada) {
        FHoraDeInicioTrans = ahora;
        FHoraDeInicioTransAsignada = true;
    }
    FHoraDeInicioItem = ahora;
    Bombear(false);
}

namespace {
QString NombreDeEmpleado(long double pIdentificacion, const QString& pNombre)
{
    // Rounded half away from zero; adding 0.0 turns a rounded -0 into 0.
    const double entero = static_cast<double>(std::roundl(pIdentificacion)) + 0.0;
    return QString::number(entero, 'f', 0) + QStringLiteral("   ") + pNombre;
}
}

void TFrmInfoP50::EmpleadoActual(long double pIdentificacion, const QString& pNombre)
{
    NombreItemActual(NombreDeEmpleado(pIdentificacion, pNombre));
}

void TFrmInfoP50::EmpleadoActual(long double pIdentificacion, const QString& pNombre, int32_t pInRegActu)
{
    NombreItemActual(NombreDeEmpleado(pIdentificacion, pNombre), pInRegActu);
}

void TFrmInfoP50::AsignarItemActual(int32_t value)
{
    FItemActual = value;
    LItemActual->SetCaption((TTexto() << int(FItemActual) << " de " << int(FItemsAProcesar)).Texto());
}

void TFrmInfoP50::AsignarNumeroDeErrores(int32_t value)
{
    FNumeroDeErroresProducidos = value;
    LNumeroDeErroresProducidos->SetCaption(QString::number(FNumeroDeErroresProducidos));
}

void TFrmInfoP50::UltimoError(const QString& Value)
{
    if (Value.isEmpty()) {
        LUltimoError->SetCaption(QString());
    } else {
        LUltimoError->SetCaption(LNombreItemActual->Caption() + QStringLiteral(": ") + Value);
        AsignarNumeroDeErrores(FNumeroDeErroresProducidos + 1);
    }
    Pintar();
}

void TFrmInfoP50::MostrarUltimoTiempo(TDateTime ahora)
{
    int horas, minutos, segundos, milisegundos;
    DecodeTime(ahora - FHoraDeInicioItem, horas, minutos, segundos, milisegundos);
    Rotular(LUltimoTiempo, (TTexto() << minutos << "m:" << segundos << "s:" << milisegundos << "ms").Texto());
}

void TFrmInfoP50::MostrarTiempoTranscurrido(TDateTime ahora)
{
    int horas, minutos, segundos, milisegundos;
    DecodeTime(ahora - FHoraDeInicioTrans, horas, minutos, segundos, milisegundos);
    Rotular(LTiempoTranscurrido, (TTexto() << horas << "h:" << TDosCifras{minutos} << "m:" << TDosCifras{segundos} << "s").Texto());
}

void TFrmInfoP50::PasoDeColor()
{
    const int maximo = std::max(GBarraDeAvance->MaxValue(), 1);
    const double razon = static_cast<double>(GBarraDeAvance->Progress()) / maximo;
    if (razon > 0.5)
        FColorVerde = std::max(FColorVerde - FPasosDeColor, 0.0);
    else
        FColorRojo = std::min(FColorRojo + FPasosDeColor, 255.0);
    GBarraDeAvance->SetForeColor(QColor(static_cast<int>(FColorRojo), static_cast<int>(FColorVerde), 0));
}

void TFrmInfoP50::ItemActualTerminado()
{
    // One reading of the clock serves both texts: the item and the run end at the same moment.
    const TDateTime ahora = Now();
    MostrarUltimoTiempo(ahora);
    MostrarTiempoTranscurrido(ahora);
    GBarraDeAvance->SetProgress(GBarraDeAvance->Progress() + 1);
    PasoDeColor();
    Pintar();
}

void TFrmInfoP50::EmpleadoActualTerminado()
{
    ItemActualTerminado();
}

void TFrmInfoP50::EmpleadoActualTerminado(int32_t pInRegActu)
{
    // One reading of the clock serves both texts: the item and the run end at the same moment.
    const TDateTime ahora = Now();
    MostrarUltimoTiempo(ahora);
    MostrarTiempoTranscurrido(ahora);
    GBarraDeAvance->SetProgress(pInRegActu);
    PasoDeColor();
    Pintar();
}

void TFrmInfoP50::AvanceDelProceso(int32_t pHechos)
{
    MostrarTiempoTranscurrido(Now());
    const int maximo = std::max(GBarraDeAvance->MaxValue(), 1);
    GBarraDeAvance->SetProgress(std::clamp(pHechos, 0, maximo));
    AsignarItemActual(GBarraDeAvance->Progress()); // the count beside the bar follows it too
    // The colour the item steps would have reached by now: green to yellow, then to red.
    const double razon = double(GBarraDeAvance->Progress()) / maximo;
    FColorRojo = std::min(510.0 * razon, 255.0);
    FColorVerde = razon > 0.5 ? std::max(510.0 * (1 - razon), 0.0) : 255.0;
    GBarraDeAvance->SetForeColor(QColor(static_cast<int>(FColorRojo), static_cast<int>(FColorVerde), 0));
    Pintar();
}

void TFrmInfoP50::Finalizar()
{
    MostrarTiempoTranscurrido(Now());
    MensajeDelProceso(kProcesoTerminado);
    BSalir->setEnabled(true);
    BDetenerProceso->setEnabled(false);
    GBarraDeAvance->SetForeColor(QColor(0, 0, 255));
    // The end of the run is always shown, however recent the last paint was.
    RepaintNow(this);
    FUltimoPintado.start();
}

void TFrmInfoP50::BDetenerProcesoClick(QObject*)
{
    // The message first: once the flag is down every message is ignored.
    MensajeDelProceso(kDeteniendo);
    FContinuarProceso = false;
}

void TFrmInfoP50::BSalirClick(QObject*)
{
    Close();
}

void TFrmInfoP50::SBVerDetallesClick(QObject*)
{
    FVerDetalles = !FVerDetalles;
    PSuperior->setVisible(FVerDetalles);
    PSuperior1->setVisible(FVerDetalles);
    const int cambio = PSuperior->height() + PSuperior1->height();
    if (FVerDetalles) {
        FijarTamano(Height() + cambio);
        GBTiempos->resize(GBTiempos->width(), GBTiempos->height() + PSuperior1->height());
    } else {
        FijarTamano(Height() - cambio);
        GBTiempos->resize(GBTiempos->width(), GBTiempos->height() - PSuperior1->height());
    }
    AlinearBandas();
}
