#pragma once
// The base form of process screens: a title band, a scroll box for the screen's own controls with
// the query and Accept buttons, a progress band and a status band; the connection to the
// application server and the data source of the screen's grid.
#include "ZentixProcesos/ZentixProcesosExport.h"
#include <vcl/Forms.h>

class NDCOMConnection;
class NDataSource;
class TZNotas;
class TZXDBQbe;

class ZENTIXPROCESOS_EXPORT TFrmFormaProcesos : public TForm {
    Q_OBJECT
public:
    TFrmFormaProcesos(QObject* owner, const QString& name);
    ~TFrmFormaProcesos() override;

    // The base creation step: shows the title, hands the host parameters to the connection.
    // A derived form's own creation handler runs it last.
    void FormCreate(QObject* Sender);

    // Resizing from the host: the height alone, or width and height.
    void CambiarAltura(int pAltura);
    void CambiarTamano(int pAncho, int pAlto);

    // The status band: what the screen's last action did, or, with MostrarEstadoBase, the
    // company, user and version line it shows when there is nothing to tell.
    void MostrarEstado(const QString& texto);
    void MostrarEstadoBase();

    TPanel* GridPanel1;
    TPanel* PnlMenu;
    TLabel* LblTitulo;
    TPanel* PnlZentiX;
    TImage* ImgZentiX;
    TPanel* PnlFrmPrncpal;
    TPanel* Panel2;
    TScrollBox* ScBFrm;
    TPanel* PnlOkCancel;
    TZXDBQbe* ZXDBQbe1;
    TBitBtn* BitBtnAcepta;
    TPanel* Panel3;
    TProgressBar* ProgressBar1;
    TPanel* PnlStatus;
    TLabel* LblStatus;
    TZNotas* NotasZentix;
    NDCOMConnection* DCOMCnction;
    NDataSource* DtsFrm;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ZENTIXPROCESOS_NO_EXPORT void Layout();

    QString FEstadoBase;
};
