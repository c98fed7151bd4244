#include "ZentixControls/TZXDBQbe.h"
#include "ZentixControls/NClientDataSet.h"
#include <vcl/Exceptions.h>

TZXDBQbe::TZXDBQbe(QWidget* parent, const QString& name) : TSpeedButton(parent, name)
{
}

NClientDataSet* TZXDBQbe::ProviderDataset() const
{
    auto* dataset = qobject_cast<NClientDataSet*>(FDataset);
    if (!dataset)
        throw EDatabaseError(QStringLiteral("El botón de consulta %1 no tiene un conjunto de datos asignado...").arg(objectName()));
    return dataset;
}

void TZXDBQbe::SetDataset(TDataSet* dataset)
{
    FDataset = dataset;
    auto* provider = qobject_cast<NClientDataSet*>(dataset);
    FSentenciaBase = provider ? provider->CommandText : QString();
}

void TZXDBQbe::Inicializar(bool cerrar)
{
    FCondiciones.clear();
    if (cerrar && FDataset)
        FDataset->Close();
}

void TZXDBQbe::Zquery(const QString& condicion)
{
    Ejecutar(condicion, TParams());
}

void TZXDBQbe::Click()
{
    TSpeedButton::Click(); // OnClick first: raising there ends the run before anything is asked
    QString condiciones;
    TParams valores;
    if (!PedirCondiciones(condiciones, valores))
        return;
    Ejecutar(condiciones, valores);
}

bool TZXDBQbe::PedirCondiciones(QString& condiciones, TParams& valores)
{
    condiciones.clear();
    valores.Clear();
    return true;
}

void TZXDBQbe::Ejecutar(const QString& condiciones, const TParams& valores)
{
    NClientDataSet* dataset = ProviderDataset();
    dataset->Close();
    // Parameters of earlier runs' conditions go; the dataset's own stay.
    for (int i = dataset->Params.Count() - 1; i >= 0; --i)
        if (dataset->Params[i].Name().startsWith(QLatin1String(kPrefijoParametro), Qt::CaseInsensitive))
            dataset->Params.Delete(i);
    if (OnSetupParametros)
        OnSetupParametros();
    for (const TParam& valor : valores)
        dataset->Params.CreateParam(valor.DataType(), valor.Name()).AssignValue(valor);
    dataset->CommandText = FSentenciaBase + condiciones;
    dataset->Open();
}
