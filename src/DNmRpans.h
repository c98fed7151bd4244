#pragma once
#include <ZentixControls/TncExcelExport.h>
// The report's data module: the detail query, the grouped query of the export, the prototype
// query, the local export table and the spreadsheet exporter.
#include <vcl/DBClient.h>
#include <vcl/Forms.h>

class NClientDataSet;
class NDataSource;
class NDCOMConnection;
class TncExcelExport;
class TFrmInfoP50;

// How an export ended.
enum class TResultadoExportacion {
    Escrito,        // the exporter wrote the file
    SinArchivo,     // no grouped rows, stopped by the user, or the exporter's failure was shown
    NominaCambiada, // the grouped rows do not add up to the grid's: the payroll changed, nothing written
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

    // The grouped export of the detail query's rows to a spreadsheet.
    TResultadoExportacion ExportarExcel();

    void QryNmRpansBeforeOpen(TDataSet* DataSet);
    void QryAgrNmRpansAfterOpen(TDataSet* DataSet);
    void QryAgrNmRpansAfterClose(TDataSet* DataSet);
    void QryAgrNmRpansReconcileError(TDataSet* DataSet, const EReconcileError& E, TUpdateKind UpdateKind,
                                     TReconcileAction& Action);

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

private:
    // The steps of ExportarExcel, in its order.
    // The grouped statement from the detail statement's condition, on the closed grouped query.
    void ReescribirSentencia();
    // The period, the prototype and the values of the user's conditions.
    void CopiarParametros();
    // The grouped rows into the local table, the window following each; false when stopped.
    bool CopiarFilas(TFrmInfoP50& ventana);
    // Closes the grouped query without its close's handler, so the label keeps the count.
    void LiberarAgrupado();
    // The local table to the file; true when it was written.
    bool EscribirArchivo(TFrmInfoP50& ventana, std::size_t total);

    // Whether the grouped rows add up, in value and quantity, to the detail rows the grid holds.
    bool AgrupadoCoincideConDetalle() const;
    static void CopiarValor(const TField* origen, TField* destino);
    // The ticked payroll types as the quoted, comma-separated letters of the filter.
    QString TiposDeNominaSeleccionados();
    // How the file was made, for its document properties: period, prototype, payroll types,
    // conditions, company, user and moment, as the open query holds them.
    TDocumentProperties PropiedadesDelArchivo() const;
};
