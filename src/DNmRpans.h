#pragma once
#include <ZentixControls/TncExcelExport.h>
// The report's data module: the detail query, the grouped query of the export, the prototype
// query, the local export table and the spreadsheet exporter, with the handlers of their events.
// The run over them is TReportCore's.
#include <vcl/DBClient.h>
#include <vcl/Forms.h>
#include "PayrollTypes.h"
#include <memory>
#include <optional>

class NClientDataSet;
class NDataSource;
class NDCOMConnection;
class TncExcelExport;

// The window that shows what the data module learns, registered with it: the grouped query's count
// when it opens and, unless the module closes it for its memory only, 0 when it closes. The batch's
// module has none.
class TVistaDelModulo {
public:
    virtual void MostrarRegistrosAgrupados(int registros) = 0;

protected:
    ~TVistaDelModulo() = default;
};

class TDtmNmRpans : public TDataModule {
    Q_OBJECT
public:
    explicit TDtmNmRpans(QObject* owner);
    ~TDtmNmRpans() override;

    // The detail statement as the module is created (its command text adds a closing CR LF).
    static const QString& SentenciaDetalle();

    // The main form's connection becomes the remote server of every provider dataset.
    void EnlazarServidor(NDCOMConnection* servidor);
    // The window that shows the module's counts; nullptr: none. It unregisters before it goes.
    void RegistrarVista(TVistaDelModulo* vista) { FVista = vista; }

    // Closes the grouped query once its rows are copied, so that its packet goes before the file is
    // written; the main form's count stays until the export ends (QryAgrNmRpansAfterClose then).
    void LiberarAgrupada();

    void QryNmRpansBeforeOpen(TDataSet* DataSet);
    void QryAgrNmRpansAfterOpen(TDataSet* DataSet);
    void QryAgrNmRpansAfterClose(TDataSet* DataSet);
    void QryAgrNmRpansReconcileError(TDataSet* DataSet, const EReconcileError& E, TUpdateKind UpdateKind,
                                     TReconcileAction& Action);

    // An empty table of the local table's fields, open: the batch writes its rows block by block
    // into tables of these.
    static std::shared_ptr<TClientDataSet> NuevaTablaLocal();

    NClientDataSet* QryNmRpans;
    NClientDataSet* QryAgrNmRpans;
    NClientDataSet* QryNmTprot;
    NDataSource* DtsNmTprot;
    TClientDataSet* CdsAgrNmRpans;
    TncExcelExport* ncExcelExport;

    // The condition of a detail statement: from its WHERE up to its ordering clause, if any.
    static QString CondicionDeLaConsulta(const QString& sentencia);
    // The grouped statement for a condition.
    static QString SentenciaAgrupada(const QString& condicion);

    // The quoted, comma-separated letters of the filter for these payroll types, in the screen's
    // order.
    static QString ListaDeTipos(const ReportRun::TPayrollTypeSet& tipos);

    // The payroll types of the run that opens the detail query next (TReportCore sets them);
    // unset, the query opens without the payroll-type clause (the module used alone).
    std::optional<ReportRun::TPayrollTypeSet> TiposDeLaConsulta;

private:
    TVistaDelModulo* FVista = nullptr;
    bool FConservarConteo = false; // the grouped query closes for its memory only
};
