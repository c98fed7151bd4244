#include "HostWindow.h"
#include "HostEnvironment.h"
#include "LoginDialog.h"
#include "ReportService.h"
#include <vcl/AppServer.h>
#include <vcl/Application.h>
#include <vcl/Dispatch.h>
#include <vcl/Exceptions.h>
#include <vcl/Secret.h>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QResizeEvent>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

HostWindow::HostWindow(HostOptions options)
    : FOptions(std::move(options)), FTaskArea(new QWidget(this)), FGuidePlaces(UserGuidePlaces())
{
    setObjectName(QStringLiteral("HostWindow"));
    setWindowTitle(QStringLiteral("GESTIÓN Y ADMÓN. DE REC. HUMANOS"));
    FTaskArea->setObjectName(QStringLiteral("TaskArea"));
    FTaskArea->installEventFilter(this);
    setCentralWidget(FTaskArea);
    statusBar()->showMessage(QStringLiteral("Empresa %1 · %2").arg(FOptions.Company, FOptions.Protocol.toUpper()));
    resize(720, 560);
    // On the host's window, so that it answers wherever the focus is in the embedded report.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setObjectName(QStringLiteral("HelpShortcut"));
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] { Dispatch(this, [this] { ShowGuide(); }); });
    // Someone sits at the window: the database password can be asked for when the server wants it.
    if (!FOptions.Batch)
        SetPasswordPrompt(AskDatabasePassword);
    // A close that had to wait for the plug-in's running handler goes on once it has ended.
    connect(Application, &TApplication::Idle, this, [this] {
        if (FCloseWanted)
            close();
    });
}

HostWindow::~HostWindow()
{
    UnloadPlugin();
    if (!FOptions.Batch)
        SetPasswordPrompt(nullptr);
}

void HostWindow::ShowError(const QString& text)
{
    if (OnError) {
        OnError(text);
        return;
    }
    Application->MessageBox(text, QStringLiteral("Reporte DANE Minavel"), MB_OK | MB_ICONERROR);
}

void HostWindow::ShowGuide()
{
    QString guide;
    for (const QString& place : FGuidePlaces)
        if (QFileInfo(place).isFile()) {
            guide = place;
            break;
        }
    if (guide.isEmpty())
        throw Exception(QStringLiteral("No se encontró la guía de uso del reporte. Se buscó en:\n%1\n\nLa guía se instala "
                                       "con el paquete zentix-reporte-dane; consulte al administrador del sistema.")
                            .arg(FGuidePlaces.join(QLatin1Char('\n'))));
    if (!QFileInfo(guide).isReadable())
        throw Exception(QStringLiteral("No se puede leer la guía de uso %1: no tiene permiso de lectura. Consulte al "
                                       "administrador del sistema.").arg(guide));
    if (FHelp && FHelp->Guide() != guide)
        delete FHelp.data();
    if (!FHelp)
        FHelp = new HelpWindow(guide, this);
    FHelp->show();
    FHelp->raise();
    FHelp->activateWindow();
}

bool HostWindow::LoadPlugin()
{
    QString error;
    const QString path = FOptions.PluginPath.isEmpty() ? PluginLibrary::DefaultPath() : FOptions.PluginPath;
    if (!FPlugin.Open(path, error)) {
        ShowError(error);
        return false;
    }
    // A plug-in of another version is never called: not even its load export.
    FService = Application->Service<ReportService::TService>(&error);
    if (!FService) {
        ShowError(error);
        FPlugin.Close();
        return false;
    }
    // Before the load export: the window takes them as it is built.
    FService->SetHostChoices({FOptions.SslMode, FOptions.MaxConnections, FOptions.ExportFolder, SystemAccount()});
    Application->Tag = FOptions.Company.trimmed().toInt();
    Application->Title = QStringLiteral("Reporte DANE Minavel");

    auto text = [](const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); };
    // The plug-in keeps its own copy for the connections it opens and reopens; the host's is
    // blanked as soon as the call returns, however it returns.
    struct PasswordWipe {
        QString& Password;
        ~PasswordWipe() { WipeText(Password); }
    } wipe{FOptions.Password};
    uint32_t handle = 0;
    try {
        handle = FPlugin.ZOpLoadDllW(static_cast<uint32_t>(FTaskArea->winId()), text(FOptions.Protocol),
                                     text(FOptions.Alias), text(FOptions.Server), text(FOptions.User),
                                     text(FOptions.Password), text(FOptions.Company), text(FOptions.Hpv),
                                     text(FOptions.VersionDate));
    } catch (...) {
        ShowError(QStringLiteral("No se pudo abrir el reporte: %1").arg(FailureMessage(std::current_exception())));
        FPlugin.ZOpUnLoadDll();
        FService = nullptr;
        FPlugin.Close();
        return false;
    }
    FLoaded = true;
    FForm = QWidget::find(static_cast<WId>(handle));
    if (!FForm) {
        ShowError(QStringLiteral("El módulo del reporte no devolvió una ventana válida."));
        UnloadPlugin();
        return false;
    }
    // Embedding keeps the native window: the plug-in's handle stays valid.
    FForm->setParent(FTaskArea, Qt::Widget);
    FForm->move(0, 0);
    FForm->show();
    FPlugin.CambiarTamano(FTaskArea->width(), FTaskArea->height());
    // Once the window is on the screen: a problem with the database is told before any work.
    if (!FOptions.Batch)
        QTimer::singleShot(0, this, &HostWindow::OpenDatabase);
    return true;
}

void HostWindow::OpenDatabase()
{
    if (!FLoaded || !FForm || !FService)
        return;
    // Its failure is the message the first query would give; a cancelled login ends it silently.
    ReportService::TService* service = FService;
    Dispatch(FForm, [service] { service->OpenDatabase(); });
}

bool HostWindow::UnloadPlugin()
{
    if (!FLoaded)
        return true;
    if (Application->HandlerRunning()) {
        Application->RequestStop();
        return false;
    }
    FLoaded = false;
    try {
        FPlugin.ZOpUnLoadDll();
    } catch (...) {
    }
    FForm = nullptr;
    FService = nullptr;
    FPlugin.Close();
    return true;
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    if (!UnloadPlugin()) {
        FCloseWanted = true;
        // A login dialog open in the running handler is the user's to answer: a close cancels it.
        if (auto* login = qobject_cast<LoginDialog*>(QApplication::activeModalWidget()))
            login->reject();
        statusBar()->showMessage(QStringLiteral("Deteniendo el proceso en curso para cerrar..."));
        event->ignore();
        return;
    }
    event->accept();
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FTaskArea && event->type() == QEvent::Resize && FLoaded && FForm) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        FPlugin.CambiarTamano(size.width(), size.height());
    }
    return QMainWindow::eventFilter(watched, event);
}
