/*
 * Gives the process its Application object and the services around it: owned components, a table
 * of versioned interfaces, message boxes and the Spanish locale. An unhandled failure goes from
 * HandleException to ShowException and on to MessageBox, which asks the hook first and otherwise
 * opens a box over DialogParent. Much of the code tests for a Qt application object first, because
 * Application is built during static initialisation and can exist without one.
 */
#include "vcl/Application.h"
#include "vcl/Dispatch.h"
#include <QApplication>
#include <QCursor>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTranslator>
#include <algorithm>

TApplication* Application = new TApplication;

namespace {

// What a window frame puts beside the title: icon, buttons and padding.
constexpr int kTitleDecoration = 160;

// A message box sizes itself to its text alone, and the window manager then cuts a longer title
// ("Reporte D... E Minavel"). A spacer as wide as the title and its frame keeps it whole, up to
// the width of the screen.
void FitTitle(QMessageBox* box, const QString& title)
{
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!grid)
        return;
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    // A title 500 pixels wide asks for 660; on a screen with 640 available the next step cuts that
    // to 600.
    int width = QFontMetrics(titleFont).horizontalAdvance(title) + kTitleDecoration;
    if (const QScreen* screen = box->screen())
        width = std::min(width, screen->availableGeometry().width() - 40);
    // The spacer takes a new last row across all columns with no height, so it widens the box
    // without moving the text or the buttons.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

} // namespace

TApplication::TApplication()
{
    setObjectName(QStringLiteral("Application"));
}

TApplication::~TApplication()
{
    DestroyComponents();
}

void TApplication::DestroyComponents()
{
    // Components go in reverse order of insertion. Each leaves the list before its delete, so a
    // destructor that calls RemoveComponent finds nothing to erase, and one that inserts or
    // deletes other components does not upset the loop, which looks at the list afresh each time.
    while (!FComponents.empty()) {
        QObject* last = FComponents.back();
        FComponents.pop_back();
        delete last;
    }
}

// OnException replaces the message box rather than preceding it: if it throws, the failure is
// swallowed and no box follows.
void TApplication::HandleException(QObject* sender, const Exception& error)
{
    // Called from inside catch blocks of the dispatcher: nothing may escape from here.
    try {
        if (OnException)
            OnException(sender, error);
        else
            ShowException(error);
    } catch (...) {
    }
}

void TApplication::ShowException(const Exception& error)
{
    MessageBox(error.Message(), Title, MB_OK | MB_ICONERROR);
}

void TApplication::RegisterService(const QString& name, int version, void* service)
{
    FServices.insert(name, TService{version, service});
}

void TApplication::UnregisterService(const QString& name, const void* service)
{
    // Removes the entry only while it still holds this object, so a late call from a replaced
    // provider leaves its successor registered.
    if (FServices.value(name).Object == service)
        FServices.remove(name);
}

void* TApplication::Service(const QString& name, int version, QString* refusal) const
{
    const auto found = FServices.constFind(name);
    if (found == FServices.constEnd()) {
        if (refusal)
            *refusal = QStringLiteral("El módulo cargado no ofrece la interfaz «%1» que este programa necesita: instale el "
                                      "programa y el módulo del reporte de una misma versión.").arg(name);
        return nullptr;
    }
    // Versions must be equal, not merely sufficient: version 2 on offer is refused to a caller
    // asking for 1. The refusal text is written only on failure, and callers may pass nullptr for
    // it.
    if (found->Version != version) {
        if (refusal)
            *refusal = QStringLiteral("El módulo cargado ofrece la versión %1 de la interfaz «%2» y este programa necesita la "
                                      "versión %3: instale el programa y el módulo del reporte de una misma versión.")
                           .arg(found->Version).arg(name).arg(version);
        return nullptr;
    }
    return found->Object;
}

bool TApplication::HandlerRunning() const { return vcl::detail::HandlerDepth() > 0; }

void TApplication::HandlersEnded()
{
    FStopRequested = false;
    // Queued, so Idle runs from the event loop after the current calls have returned, not inside
    // this one.
    QMetaObject::invokeMethod(this, &TApplication::Idle, Qt::QueuedConnection);
}

void TApplication::ProcessMessages()
{
    // Events handled here can fire other handlers before the call returns, so callers must expect
    // state to have changed.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int TApplication::MessageBox(const QString& text, const QString& caption, int flags)
{
    if (FMessageHook)
        return FMessageHook(text, caption, flags);
    // With no widgets there is nobody to ask: a yes/no question counts as yes and every other box
    // as OK, including one that offers Cancel.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return (flags & 0xF) == MB_YESNO ? IDYES : IDOK;

    // On the heap and watched: the window it belongs to may go while it is open, and takes it along.
    QPointer<QMessageBox> box = new QMessageBox(DialogParent());
    box->setObjectName(QStringLiteral("MessageBox"));
    const QString title = caption.isEmpty() ? Title : caption;
    box->setWindowTitle(title);
    box->setText(text);
    // The flags pack two choices: bits 4 to 7 select the icon, bits 0 to 3 the buttons.
    switch (flags & 0xF0) {
    case MB_ICONERROR: box->setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box->setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box->setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box->setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (flags & 0xF) {
    case MB_OKCANCEL: box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNO: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box->setStandardButtons(QMessageBox::Ok); break;
    }
    FitTitle(box, title);
    const int answer = box->exec();
    // If the parent took the box along during exec, the QPointer is null by now and the delete
    // does nothing.
    delete box.data();
    switch (answer) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDOK;
    }
}

QWidget* TApplication::DialogParent() const
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    // The modal window comes first, so a message raised from a dialog belongs to that dialog. A
    // hidden candidate is passed over for the next one.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    // Without a window manager no window ever becomes active: the main form's window stands in.
    if (MainForm && MainForm->window()->isVisible())
        return MainForm->window();
    return nullptr;
}

void TApplication::InsertComponent(QObject* component)
{
    // Kept once however often it is inserted, since DestroyComponents deletes each entry.
    if (std::find(FComponents.begin(), FComponents.end(), component) == FComponents.end())
        FComponents.push_back(component);
}

void TApplication::RemoveComponent(QObject* component)
{
    // Only forgets the component, without deleting it; one that is not listed changes nothing.
    FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), component), FComponents.end());
}

void ShowMessage(const QString& text)
{
    Application->MessageBox(text, Application->Title, MB_OK);
}

bool IsCompanyCode(int64_t code)
{
    // The code must fit a signed 16-bit integer: 32767 passes, 32768 does not.
    return code >= INT16_MIN && code <= INT16_MAX;
}

QString CompanyCodeOutOfRangeMessage(const QString& code)
{
    return QStringLiteral("El código de empresa %1 no es válido: debe ser un número entero entre %2 y %3.")
        .arg(code.trimmed()).arg(INT16_MIN).arg(INT16_MAX);
}

QLocale SpanishLocale()
{
    return QLocale(QLocale::Spanish, QLocale::Colombia);
}

bool InstallSpanishLocale()
{
    // Set before the application test, so number and date formats change even when the result is
    // false; the result speaks only of the translator.
    QLocale::setDefault(SpanishLocale());
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    // One translator per application object, however often this runs.
    if (app->findChild<QTranslator*>(QStringLiteral("SpanishQtTranslator"), Qt::FindDirectChildrenOnly))
        return true;
    auto* translator = new QTranslator(app);
    translator->setObjectName(QStringLiteral("SpanishQtTranslator"));
    if (!translator->load(SpanishLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Deleted at once, because the named child would otherwise make the next call report
        // success without a translation loaded.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

TBusyCursor::TBusyCursor()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Qt stacks override cursors, so nested holders each push one and pop one. FSet records
        // that this holder pushed, and the destructor tests the application again because it may
        // have gone meanwhile.
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        FSet = true;
    }
}

TBusyCursor::~TBusyCursor()
{
    if (FSet && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}
