#pragma once
// The one application object of the process, shared by the host and the plug-in through this
// library: window handle, company Tag, title, exception handling, message boxes, event pumping,
// the services a plug-in offers its host.
#include "vcl/VclExport.h"
#include "vcl/Exceptions.h"
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

// Message box flags, with the values the host framework's callers use.
enum : int {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

class VCL_EXPORT TApplication : public QObject {
    Q_OBJECT
public:
    using TExceptionEvent = std::function<void(QObject* sender, const Exception& error)>;
    // A test or batch hook: receives every message box and gives its answer instead of showing it.
    using TMessageHook = std::function<int(const QString& text, const QString& caption, int flags)>;

    TApplication();
    ~TApplication() override;

    quintptr Handle = 0;
    int Tag = 0;
    QString Title;
    TExceptionEvent OnException;

    // Sends the error to OnException when set, otherwise shows its message in a message box.
    VCL_NO_EXPORT void HandleException(QObject* sender, const Exception& error);
    VCL_NO_EXPORT void ShowException(const Exception& error);

    // Pumps the event queue once (posted events and pending input), as the loops on the UI thread need.
    void ProcessMessages();

    // Shown over DialogParent(), so the box opens over the window it speaks of.
    int MessageBox(const QString& text, const QString& caption, int flags = MB_OK);
    void SetMessageHook(TMessageHook hook) { FMessageHook = std::move(hook); }
    bool HasMessageHook() const { return static_cast<bool>(FMessageHook); }

    // What a plug-in offers its host beyond its C exports: an object of an abstract class both
    // sides include, T, which names its interface and its version (T::kServiceName,
    // T::kServiceVersion). It is found only as the same interface of the same version, so a plug-in
    // built against another version is refused with a message rather than called. The registry
    // does not own the object.
    template <class T>
    void RegisterService(T* service)
    {
        RegisterService(QLatin1String(T::kServiceName), T::kServiceVersion, service);
    }
    // Takes the name back, only while it still names that object.
    template <class T>
    void UnregisterService(const T* service)
    {
        UnregisterService(QLatin1String(T::kServiceName), service);
    }
    // The service, or null with the reason in Spanish when none is registered or of another version.
    template <class T>
    T* Service(QString* refusal = nullptr) const
    {
        return static_cast<T*>(Service(QLatin1String(T::kServiceName), T::kServiceVersion, refusal));
    }

    // Whether a handler is running (a query, an export pumping events, a modal dialog): a close
    // or an unload must not tear the plug-in down under it.
    bool HandlerRunning() const;
    // Asks the running handler to end as its Stop button would; cleared when no handler runs.
    void RequestStop() { FStopRequested = true; }
    bool StopRequested() const { return FStopRequested; }
    // Called by the dispatch helper when the last running handler has returned.
    VCL_NO_EXPORT void HandlersEnded();

    // The window the application's main form lives in; the host sets its own, the plug-in its form
    // when the host set none. Dialogs and message boxes belong to it when no window is active.
    QPointer<QWidget> MainForm;
    // The window a message box or modal dialog opens over: the active modal dialog, else the
    // active window, else the main form's top-level window; nullptr only when there is none.
    QWidget* DialogParent() const;

    // Components owned by the application, freed in reverse order of creation when it goes.
    VCL_NO_EXPORT void InsertComponent(QObject* component);
    VCL_NO_EXPORT void RemoveComponent(QObject* component);
    const std::vector<QObject*>& Components() const { return FComponents; }
    // Frees every owned component, last created first; the application's destructor calls it.
    VCL_NO_EXPORT void DestroyComponents();

signals:
    // Queued after the last running handler returned, once its frames are gone.
    void Idle();

private:
    void RegisterService(const QString& name, int version, void* service);
    void UnregisterService(const QString& name, const void* service);
    void* Service(const QString& name, int version, QString* refusal) const;

    struct TService {
        int Version = 0;
        void* Object = nullptr;
    };
    TMessageHook FMessageHook;
    QHash<QString, TService> FServices;
    bool FStopRequested = false;
    std::vector<QObject*> FComponents;
};

extern VCL_EXPORT TApplication* Application;

// Company codes are the 16-bit COD_EMPR of every table: a wider code would wrap onto another
// company when it is bound.
VCL_EXPORT bool IsCompanyCode(int64_t code);
// The refusal of a company code given as text, said the same way by the host and the plug-in.
VCL_EXPORT QString CompanyCodeOutOfRangeMessage(const QString& code);

// The locale of every text the widgets write for the user: Spanish of Colombia, where the payroll
// is kept, and which groups every number of four digits or more ("1.234", "762.447").
VCL_EXPORT QLocale SpanishLocale();
// Makes SpanishLocale() the default and installs Qt's own Spanish translations (dialog buttons,
// context menus, the calendar), whatever the system's locale. Needs the application object; false
// when the translations are not installed (the widgets then keep Qt's English texts).
// FormatSettings stays as it is: dates and numbers the product writes do not follow the locale.
VCL_EXPORT bool InstallSpanishLocale();

// A plain message box with the application's title and an OK button.
VCL_EXPORT void ShowMessage(const QString& text);

// While a statement runs on the UI thread the windows cannot repaint: the pointer shows the wait
// until the scope ends, however it ends. Nested scopes keep the outer wait; nothing without a
// graphical application object.
class VCL_EXPORT TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    bool FSet = false;
};
