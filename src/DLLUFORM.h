#pragma once
// The lookup dialog: a generic pick list over a statement run by the application server's generic
// provider. A lookup button carries the settings; CapturarCampo runs them and hands back the
// values of the row taken.
#include <vcl/Classes.h>
#include <vcl/DB.h>
#include <vcl/Forms.h>

class NClientDataSet;
class NDCOMConnection;
class TZPField;
class TZXDBQbe;
class TZentixDBgrid;
class TZNavegador;
class TZxCmbCodigo;

class TCaptura : public TForm {
    Q_OBJECT
public:
    explicit TCaptura(QObject* owner);
    ~TCaptura() override;

    void FormShow(QObject* Sender);
    void CdsTmpAfterOpen(TDataSet* DataSet);
    void Datos1DataChange(QObject* Sender, TField* Field);
    void CmbCamposClick(QObject* Sender);
    void edtBusquedaKeyPress(QObject* Sender, char16_t& Key);
    void edtBusquedaChange(QObject* Sender);
    void SpeedButton1Click(QObject* Sender);
    void DBGrid1DblClick(QObject* Sender);
    void BitBtnAceptarClick(QObject* Sender);

    TLabel* Label3;
    TLabel* Label4;
    TLabel* Label5;
    TSpeedButton* SpeedButton1;
    TPanel* Panel2;
    TZXDBQbe* ZXDBQbe1;
    TBitBtn* BitBtnAceptar;
    TBitBtn* BitBtn2;
    TBitBtn* BitBtn3;
    TPanel* sistemas;
    TLabel* Label1;
    TLabel* LblVersion;
    TLabel* LblNmVersion;
    TImage* ImgZentix;
    TZxCmbCodigo* CmbCampos;
    TEdit* edtBusqueda;
    TEdit* edtValor;
    TZNavegador* ZNavegador1;
    TZentixDBgrid* DBGrid1;
    TDataSource* Datos1;
    NClientDataSet* CdsTmp;

private:
    friend bool CapturarValores(NDCOMConnection* conexion, const TStringList& sentencia, const TStringList& variables,
                                QString titulo, const TStringList& titulos, TStringList& valores);
    friend bool CapturarCampo(TZPField* campo);

    bool FBoAbrir = false;
    TStringList FValores;
    TStringList FVariables;
    // The titles of the current lookup, read when the dataset opens and when the dialog shows.
    const TStringList* FTitulos = nullptr;
    // A double click takes the row but ends the modal show with Cancel; this tells the runner.
    bool FTomadoPorDobleClic = false;
    // The search box's text before the latest key stroke or search by value, put back when a text
    // does not convert to the search field's type.
    QString FUltimaBusqueda;
    // Set while that text is being put back, so a text that fails again cannot loop.
    bool FRestaurandoBusqueda = false;
};

// Runs one lookup on Captura: lists the statement's rows and, when a row is taken (Accept or a
// double click), returns true with the values of `variables` in `valores`. `valores` is replaced
// only when a value was gathered; `titulos` stays referenced while the dialog's dataset opens.
bool CapturarValores(NDCOMConnection* conexion, const TStringList& sentencia, const TStringList& variables,
                     QString titulo, const TStringList& titulos, TStringList& valores);

// The lookup of a lookup button: Tag 0 lists all rows at once, any other Tag asks for criteria
// first.
bool CapturarCampo(TZPField* campo);
