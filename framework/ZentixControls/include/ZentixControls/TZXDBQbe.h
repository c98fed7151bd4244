#pragma once
// The query-by-example button: each run starts from the statement its dataset held when bound,
// adds that run's conditions and opens the dataset.
#include "ZentixControls/ZentixControlsExport.h"
#include <vcl/Classes.h>
#include <vcl/Controls.h>
#include <vcl/Params.h>
#include "ZentixControls/TZXDBQbeCondiciones.h"
#include <functional>
#include <vector>

class TDataSet;
class NClientDataSet;

class ZENTIXCONTROLS_EXPORT TZXDBQbe : public TSpeedButton {
    Q_OBJECT
public:
    TZXDBQbe(QWidget* parent, const QString& name);

    // Binds the dataset and keeps its current statement as the start of every run.
    void SetDataset(TDataSet* dataset);
    TDataSet* Dataset() const { return FDataset; }
    const QString& SentenciaBase() const { return FSentenciaBase; }

    // Forgets the conditions of earlier runs; with true the dataset is closed as well.
    void Inicializar(bool cerrar);
    // Runs the bound statement with `condicion` appended (empty: no restriction) and opens it.
    void Zquery(const QString& condicion);
    // A click started by the program: OnClick, the criteria, then the open.
    ZENTIXCONTROLS_NO_EXPORT void Click() override;

    TStringList ExcluirCampos;
    bool PermiteFiltro = true;
    bool Refrescar = false;
    bool SQLUpperCase = false;
    // The date format of the criteria values (empty: the process's short date format).
    QString FormatoFecha;
    // Whether dates travel as date-time parameters. Every typed value is a parameter here, so this
    // only records the caller's wish; the lookup dialog sets it.
    bool FechaComoParametro = false;

    std::function<void()> OnSetupParametros;
    // Gives the conditions instead of the criteria dialog (batch runs, automation); false cancels.
    std::function<bool(std::vector<TCondicionQbe>& condiciones)> OnPedirCondiciones;
    // The conditions of the last accepted criteria, offered again at the next click.
    const std::vector<TCondicionQbe>& UltimasCondiciones() const { return FUltimas; }

    // Values typed in the criteria travel as parameters with this prefix, never inside the text.
    static constexpr const char* kPrefijoParametro = "QBE_";

protected:
    // Asks the user for conditions; false when the user cancels. `condiciones` receives the text
    // to append and `valores` the parameters it names.
    ZENTIXCONTROLS_NO_EXPORT virtual bool PedirCondiciones(QString& condiciones, TParams& valores);
    // Fires OnSetupParametros, sets the statement with the conditions and their values, and opens.
    ZENTIXCONTROLS_NO_EXPORT void Ejecutar(const QString& condiciones, const TParams& valores);

private:
    ZENTIXCONTROLS_NO_EXPORT NClientDataSet* ProviderDataset() const;

    TDataSet* FDataset = nullptr;
    QString FSentenciaBase;
    std::vector<TCondicionQbe> FUltimas;
};
