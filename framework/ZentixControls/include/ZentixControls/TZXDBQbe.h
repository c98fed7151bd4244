#pragma once
// The query-by-example button: each run starts from the statement its dataset held when bound,
// adds that run's conditions and opens the dataset.
#include <vcl/Classes.h>
#include <vcl/Controls.h>
#include <functional>

class TDataSet;

class TZXDBQbe : public TSpeedButton {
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
    void Click() override;

    TStringList ExcluirCampos;
    bool PermiteFiltro = true;
    bool Refrescar = false;
    bool SQLUpperCase = false;
    // The date format of the criteria values, and whether dates are sent as date-times.
    QString FormatoFecha;
    bool FechaComoParametro = false;

    std::function<void()> OnSetupParametros;

protected:
    // Sets the statement with the conditions, fires OnSetupParametros and opens.
    void Ejecutar(const QString& condiciones);

private:
    TDataSet* FDataset = nullptr;
    QString FSentenciaBase;
};
