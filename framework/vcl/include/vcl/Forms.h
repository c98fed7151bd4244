#pragma once
// Forms: top-level windows with an owner, creation and close handling, and modal runs.
#include "vcl/VclExport.h"
#include "vcl/Controls.h"
#include <QEventLoop>
#include <exception>
#include <QWidget>

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
// poMainFormCenter: centred over the window the form belongs to (Application->DialogParent()),
// and kept above it; on the screen when there is none.
enum class TPosition { poDesigned, poScreenCenter, poMainFormCenter };
enum class TBorderStyle { bsSizeable, bsSingle, bsDialog };

class VCL_EXPORT TForm : public QWidget {
    Q_OBJECT
public:
    // Application as owner frees the form when it goes (the plug-in's forms); with any other
    // owner, whoever creates the form frees it.
    TForm(QObject* owner, const QString& name);
    ~TForm() override;

    QObject* Owner() const { return FOwner; }
    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    void SetClientSize(int width, int height);
    int Height() const { return height(); }
    void SetHeight(int value);
    int Width() const { return width(); }
    VCL_NO_EXPORT void SetWidth(int value);
    void SetPosition(TPosition position) { FPosition = position; }
    void SetBorderStyle(TBorderStyle style);
    void SetColor(const QColor& color);
    int Tag = 0;

    // The native window id, creating the window when there is none yet.
    quintptr Handle();

    void Show();
    void Hide() { hide(); }
    // Runs the close handling: OnClose decides (hide by default).
    void Close();
    // Shows the form modally and returns its modal result when the run ends.
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int result);
    bool IsModal() const { return FModalLoop != nullptr; }

    std::function<void(QObject* Sender, TCloseAction& Action)> OnClose;
    TNotifyEvent OnShow;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Places a window about to show as its position says.
    VCL_NO_EXPORT void Place();

    QObject* FOwner;
    TPosition FPosition = TPosition::poDesigned;
    int FModalResult = mrNone;
    QEventLoop* FModalLoop = nullptr;
    bool FClosing = false;
    bool FStartingModal = false;
    std::exception_ptr FShowFailure;
};

// A non-visual container of datasets and their handlers.
class VCL_EXPORT TDataModule : public QObject {
    Q_OBJECT
public:
    // Application as owner keeps it among its components, freed with it unless freed before.
    TDataModule(QObject* owner, const QString& name);
    ~TDataModule() override;
    QObject* Owner() const { return FOwner; }

private:
    QObject* FOwner;
};
