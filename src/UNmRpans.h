#pragma once
// The report's parameter screen: date range, payment prototype, payroll types, the detail grid,
// the query and Accept.
#include "DNmRpans.h"
#include "ReportRun.h"
#include <ZentixProcesos/UFormaProcesos.h>
#include <vcl/DBCtrls.h>
#include <array>
#include <optional>

class TZxFecha;
class TZentixDBgrid;
class TZPField;

class TFrmNmRpans : public TFrmFormaProcesos, private TVistaDelModulo {
    Q_OBJECT
public:
    explicit TFrmNmRpans(QObject* owner);
    ~TFrmNmRpans() override;

    void FormCreate(QObject* Sender);
    void EdtFecInicKeyPress(QObject* Sender, char16_t& Key);
    void EdtFecInicExit(QObject* Sender);
    void ZxFecInicMouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void ZxFecFinaMouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void ZxFecInicClick(QObject* Sender);
    void ZxFecFinaClick(QObject* Sender);
    void ChkNomNormClick(QObject* Sender);
    void ZXDBQbe1Click(QObject* Sender);
    void ZXDBQbe1SetupParametros();
    void BitBtnAceptaClick(QObject* Sender);
    void EdtCodProtExit(QObject* Sender);
    void ZPFieldCodProtClick(QObject* Sender);

    TLabel* Label1;
    TLabel* Label2;
    TLabel* LblCodProt;
    TEdit* EdtFecInic;
    TZxFecha* ZxFecInic;
    TEdit* EdtFecFina;
    TZxFecha* ZxFecFina;
    TEdit* EdtCodProt;
    TEdit* EdtNomProt;
    TDBEdit* DBEdtCodProt;
    TZPField* ZPFieldCodProt;
    TGroupBox* GroupBox1;
    TCheckBox* ChkNomNorm;
    TCheckBox* ChkNomVaca;
    TCheckBox* ChkNomDefi;
    TCheckBox* ChkNomAdic;
    TCheckBox* ChkNomCesa;
    TCheckBox* ChkNomPrix;
    TCheckBox* ChkNomExtr;
    TCheckBox* ChkNomPrim;

    // The payroll-type boxes in ReportRun::kPayrollTypes' order.
    std::array<TCheckBox*, 8> CasillasDeTipos() const
    {
        return {ChkNomNorm, ChkNomVaca, ChkNomDefi, ChkNomAdic, ChkNomCesa, ChkNomPrix, ChkNomExtr, ChkNomPrim};
    }
    TLabel* LblNroRegistros;
    TZentixDBgrid* ZentixDBgrid1;

private:
    void MostrarRegistrosAgrupados(int registros) override;
    void ValidarTiposDeNomina();
    void ValidarRegistros();
    // The prototype dataset holds that code already, or is re-queried for it.
    void ConsultarPrototipo(int codigo);
    // The prototype the next query run uses: the prototype dataset's row, or 0 when it holds none.
    int PrototipoElegido() const;
    // The code box as a prototype code, 0 when it is empty; none when it holds no whole number.
    std::optional<int> CodigoEnPantalla() const;
    // Brings the prototype dataset and the name box in line with the code box; a box that is
    // empty or holds no whole number chooses no prototype.
    void LeerPrototipoDeLaCaja();
    // Closes the detail query once the dates or the prototype code on the screen are no longer the
    // ones it ran with, so Accept never exports a period or a prototype other than the one shown.
    void CerrarConsultaSiCambioLaPantalla();
    // The status band after a query run and after an export.
    void MostrarRegistrosEncontrados();
    void MostrarArchivoGenerado(const ReportRun::TTotals& totales, const QStringList& avisos);
    // The payroll changed between the query and Accept: offers to run the query again.
    void OfrecerConsultarDeNuevo();
    void ConfigurarGrilla();
    // Builds the lookup button of the prototype row with its settings.
    void CrearBotonPrototipo(QWidget* area);

    bool FExportando = false;   // an export runs: a second Accept or a query does nothing
    std::optional<int> FCodigoConsultado = 0; // the prototype code on the screen when the open query ran
    QString FAvisoPrototipo;    // the notice of a prototype code that does not exist, while it is on the screen
    bool FMoviendoFoco = false; // the query run moves the focus: the boxes' exit checks keep still
};
