#pragma once
// The process information window: a modeless window that a long loop on the user-interface thread
// keeps up to date with the current item, its counter, a message, the last error, the item and run
// times and a coloured progress bar. It offers Stop (a flag the caller reads), Details and Exit.
#include <vcl/Application.h>
#include <vcl/Clock.h>
#include <vcl/Controls.h>
#include <vcl/Forms.h>
#include <vcl/Gauges.h>
#include <QElapsedTimer>
#include <cstdint>

class TFrmInfoP50 : public TForm {
    Q_OBJECT
public:
    // Created owned by Application; the caller frees it when its operation ends.
    explicit TFrmInfoP50(QObject* owner);

    TPanel* PSuperior;
    TLabel* LNombreItemActual;
    TLabel* LItemActual;
    TLabel* LMensaje;
    TLabel* LMensajeDelProceso;
    TLabel* LUltimo;
    TLabel* LUltimoError;
    TLabel* LErrores;
    TLabel* LNumeroDeErroresProducidos;
    TGroupBox* GBTiempos;
    TPanel* PSuperior1;
    TLabel* LUltimoT;
    TLabel* LTmpTrn;
    TLabel* LUltimoTiempo;
    TLabel* LTiempoTranscurrido;
    TPanel* PInferior1;
    TGauge* GBarraDeAvance;
    TPanel* PInferior;
    TSpeedButton* SBVerDetalles;
    TSpeedButton* BDetenerProceso;
    TSpeedButton* BSalir;

    void FormCreate(QObject* Sender);
    void BDetenerProcesoClick(QObject* Sender);
    void BSalirClick(QObject* Sender);
    void SBVerDetallesClick(QObject* Sender);

    // Prepares a run (pResetAll) or a further phase of the same run, and shows the window.
    void Inicializar(int32_t pCantidadDeRegistros, bool pResetAll);
    // Ignored once Stop was pressed, until the next Inicializar with reset.
    void MensajeDelProceso(const QString& Value);
    // Item start: name, counter (advanced by one, or set to pInRegActu), item clock.
    void NombreItemActual(const QString& Value);
    void NombreItemActual(const QString& Value, int32_t pInRegActu);
    // Item start named "<identification rounded>   <name>".
    void EmpleadoActual(long double pIdentificacion, const QString& pNombre);
    void EmpleadoActual(long double pIdentificacion, const QString& pNombre, int32_t pInRegActu);
    // A failure of the current item (counted), or the empty text to clear the line.
    void UltimoError(const QString& Value);
    // Item end: times, bar advanced by one (or set to pInRegActu), colour step.
    void ItemActualTerminado();
    void EmpleadoActualTerminado();
    void EmpleadoActualTerminado(int32_t pInRegActu);
    // A phase counted in units rather than items (rows written): elapsed time, bar set to pHechos,
    // colour step.
    void AvanceDelProceso(int32_t pHechos);
    // Run end: elapsed time, "PROCESO TERMINADO", Exit enabled, Stop disabled, bar blue.
    void Finalizar();

    // False once Stop was pressed, or the host asked the running work to stop (a close).
    bool ContinuarProceso() const { return FContinuarProceso && !Application->StopRequested(); }
    void SetContinuarProceso(bool value) { FContinuarProceso = value; }

private:
    bool FContinuarProceso = false;
    int32_t FItemActual = 0;
    int32_t FItemsAProcesar = 0;
    bool FHoraDeInicioTransAsignada = false;
    TDateTime FHoraDeInicioTrans = 0;
    TDateTime FHoraDeInicioItem = 0;
    int32_t FNumeroDeErroresProducidos = 0;
    bool FVerDetalles = false;
    double FColorRojo = 0;
    double FColorVerde = 0;
    double FPasosDeColor = 0;

    // Wall-clock pacing of painting and pumping: a loop of a million items must not paint a
    // million times, so both happen at most once per frame (and always at the run's end).
    QElapsedTimer FUltimoBombeo;
    QElapsedTimer FUltimoPintado;

    void AsignarItemActual(int32_t value);
    void AsignarNumeroDeErrores(int32_t value);
    void MostrarUltimoTiempo(TDateTime ahora);
    void MostrarTiempoTranscurrido(TDateTime ahora);
    void PasoDeColor();
    void AlinearBandas();
    void FijarTamano(int height);
    void Bombear(bool siempre);
    void Pintar();
};

