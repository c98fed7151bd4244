/*
 * A button that queries by example: a click collects conditions on the dataset's fields, from a
 * handler or a modal dialog, turns them into condition text with parameters, and opens the dataset
 * with them. SetDataset must come first, with CommandText already set, because it stores that text
 * as the base statement for later runs. The conditions last accepted stay in FUltimas and fill in
 * the next dialog.
 */
#include "ZentixControls/TZXDBQbe.h"
#include "ZentixControls/NClientDataSet.h"
#include <vcl/Application.h>
#include <vcl/DB.h>
#include <vcl/Dispatch.h>
#include <vcl/Exceptions.h>
#include <vcl/Forms.h>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The criteria dialog: one row per offered field with an operator and a value.
class TFrmCriteriosQbe : public TForm {
public:
    TFrmCriteriosQbe(const std::vector<TField*>& campos, const std::vector<TCondicionQbe>& previas,
                     std::function<bool(const std::vector<TCondicionQbe>&)> validar)
        : TForm(nullptr, QStringLiteral("FrmCriteriosQbe")), FCampos(campos), FValidar(std::move(validar))
    {
        SetCaption(QStringLiteral("Consulta por ejemplo"));
        SetBorderStyle(TBorderStyle::bsDialog);
        SetPosition(TPosition::poMainFormCenter);
        auto* layout = new QVBoxLayout(this);
        FTabla = new QTableWidget(static_cast<int>(campos.size()), 3, this);
        FTabla->setObjectName(QStringLiteral("Criterios"));
        FTabla->setHorizontalHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Operador"), QStringLiteral("Valor")});
        FTabla->verticalHeader()->hide();
        FTabla->horizontalHeader()->setStretchLastSection(true);
        FTabla->setSelectionMode(QAbstractItemView::NoSelection);
        for (int fila = 0; fila < static_cast<int>(campos.size()); ++fila) {
            auto* nombre = new QTableWidgetItem(campos[fila]->DisplayLabel());
            nombre->setFlags(Qt::ItemIsEnabled);
            FTabla->setItem(fila, 0, nombre);
            auto* operador = new QComboBox(FTabla);
            operador->setObjectName(QStringLiteral("Operador_") + campos[fila]->FieldName());
            // The chosen position is later used as an index into OperadoresQbe(), so both lists
            // must keep the same order.
            operador->addItems(TextosOperadoresQbe());
            FTabla->setCellWidget(fila, 1, operador);
            auto* valor = new QLineEdit(FTabla);
            valor->setObjectName(QStringLiteral("Valor_") + campos[fila]->FieldName());
            FTabla->setCellWidget(fila, 2, valor);
            // A field has a single row, so when the earlier list names it twice the last condition
            // is the one shown.
            for (const TCondicionQbe& previa : previas) {
                if (previa.Campo.compare(campos[fila]->FieldName(), Qt::CaseInsensitive) == 0) {
                    // An operator that is not in the list gives -1, which max turns into 0, the
                    // first entry.
                    operador->setCurrentIndex(std::max<int>(OperadoresQbe().indexOf(previa.Operador), 0));
                    valor->setText(previa.Valor);
                }
            }
        }
        FTabla->resizeColumnsToContents();
        FTabla->setColumnWidth(2, 220);
        layout->addWidget(FTabla);
        auto* botones = new QHBoxLayout;
        botones->addStretch();
        auto* aceptar = new TBitBtn(this, QStringLiteral("BitBtnAceptar"), QStringLiteral("Aceptar"));
        aceptar->SetDefault(true);
        aceptar->OnClick = [this](QObject*) { Aceptar(); };
        auto* cancelar = new TBitBtn(this, QStringLiteral("BitBtnCancelar"), QStringLiteral("Cancelar"));
        cancelar->SetModalResult(mrCancel);
        cancelar->SetCancel(true);
        botones->addWidget(aceptar);
        botones->addWidget(cancelar);
        layout->addLayout(botones);
        resize(560, 420);
    }

    const std::vector<TCondicionQbe>& Condiciones() const { return FCondiciones; }

private:
    // Rebuilds the list at each attempt, since the dialog stays open after a refused one. Table
    // row and FCampos index match: with three fields and only the second filled in, the result is
    // one condition on FCampos[1]. Text is not trimmed, so a single space counts as a value. With
    // no values at all the empty list is still validated and can be accepted.
    void Aceptar()
    {
        FCondiciones.clear();
        for (int fila = 0; fila < FTabla->rowCount(); ++fila) {
            auto* valor = static_cast<QLineEdit*>(FTabla->cellWidget(fila, 2));
            auto* operador = static_cast<QComboBox*>(FTabla->cellWidget(fila, 1));
            if (valor->text().isEmpty())
                continue;
            FCondiciones.push_back({FCampos[fila]->FieldName(), OperadoresQbe().at(operador->currentIndex()), valor->text()});
        }
        // A value that does not read stays in the dialog with its message.
        if (FValidar(FCondiciones))
            SetModalResult(mrOk);
    }

    std::vector<TField*> FCampos;
    std::function<bool(const std::vector<TCondicionQbe>&)> FValidar;
    QTableWidget* FTabla;
    std::vector<TCondicionQbe> FCondiciones;
};

} // namespace

TZXDBQbe::TZXDBQbe(QWidget* parent, const QString& name) : TSpeedButton(parent, name)
{
}

// The cast gives null both for no dataset and for one of another class, so either case raises the
// same error.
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
    // This is a snapshot: a CommandText changed later is not picked up until SetDataset is called
    // again.
    FSentenciaBase = provider ? provider->CommandText : QString();
}

// Forgets the remembered conditions, so the next dialog starts blank; the base statement stays.
void TZXDBQbe::Inicializar(bool cerrar)
{
    FUltimas.clear();
    if (cerrar && FDataset)
        FDataset->Close();
}

// Runs the given condition text as it stands, without parameters or dialog. FUltimas is not
// touched, so the next dialog still shows the conditions accepted before.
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
    NClientDataSet* dataset = ProviderDataset();
    TOpcionesQbe opciones;
    // Only a Tag of exactly 1 sets HayWhere; 0 or 2 leaves it false.
    opciones.HayWhere = Tag == 1;
    opciones.SQLUpperCase = SQLUpperCase;
    opciones.FormatoFecha = FormatoFecha;
    auto construir = [&](const std::vector<TCondicionQbe>& lista) {
        // The dialog may call this several times, and parameters from a refused attempt must not
        // mix with those of the next.
        valores.Clear();
        condiciones = ConstruirCondiciones(lista, *dataset, FSentenciaBase, opciones, valores);
    };

    std::vector<TCondicionQbe> lista;
    if (OnPedirCondiciones) {
        if (!OnPedirCondiciones(lista))
            return false;
        construir(lista);
        // Reached only when the conditions could be built, so a list that raises leaves the
        // earlier one remembered.
        FUltimas = lista;
        return true;
    }

    std::vector<TField*> campos;
    for (TField* campo : dataset->Fields())
        if (campo->Visible && ExcluirCampos.IndexOf(campo->FieldName()) < 0)
            campos.push_back(campo);
    // The conditions are built while the dialog is still open. By the time ShowModal returns mrOk,
    // condiciones and valores already hold the accepted result and need no second build.
    TFrmCriteriosQbe dialogo(campos, FUltimas, [&](const std::vector<TCondicionQbe>& elegidas) {
        return Dispatch(this, [&] { construir(elegidas); });
    });
    if (dialogo.ShowModal() != mrOk)
        return false;
    FUltimas = dialogo.Condiciones();
    return true;
}

void TZXDBQbe::Ejecutar(const QString& condiciones, const TParams& valores)
{
    // Each run passes the stored base statement, not the current CommandText, so conditions from
    // an earlier run are not carried over.
    AbrirConCondiciones(*ProviderDataset(), FSentenciaBase, condiciones, valores, OnSetupParametros);
}
