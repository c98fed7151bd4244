#pragma once
// The one application object of the process, shared by the host and the plug-in through this
// library: window handle, company Tag, title, exception handling, message boxes, event pumping.
#include "vcl/Exceptions.h"
#include <QObject>
#include <QString>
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

class TApplication : public QObject {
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
    void HandleException(QObject* sender, const Exception& error);
    void ShowException(const Exception& error);

    // Pumps the event queue once (posted events and pending input), as the loops on the UI thread need.
    void ProcessMessages();

    int MessageBox(const QString& text, const QString& caption, int flags = MB_OK);
    void SetMessageHook(TMessageHook hook) { FMessageHook = std::move(hook); }
    bool HasMessageHook() const { return static_cast<bool>(FMessageHook); }

    // Whether a handler is running (a query, an export pumping events, a modal dialog): a close
    // or an unload must not tear the plug-in down under it.
    bool HandlerRunning() const;
    // Asks the running handler to end as its Stop button would; cleared when no handler runs.
    void RequestStop() { FStopRequested = true; }
    bool StopRequested() const { return FStopRequested; }
    // Called by the dispatch helper when the last running handler has returned.
    void HandlersEnded();

    // Components owned by the application, freed in reverse order of creation when it goes.
    void InsertComponent(QObject* component);
    void RemoveComponent(QObject* component);
    const std::vector<QObject*>& Components() const { return FComponents; }
    // Frees every owned component, last created first; the application's destructor calls it.
    void DestroyComponents();

signals:
    // Queued after the last running handler returned, once its frames are gone.
    void Idle();

private:
    TMessageHook FMessageHook;
    bool FStopRequested = false;
    std::vector<QObject*> FComponents;
};

extern TApplication* Application;

// Company codes are the 16-bit COD_EMPR of every table: a wider code would wrap onto another
// company when it is bound.
bool IsCompanyCode(int64_t code);
// The refusal of a company code given as text, said the same way by the host and the plug-in.
QString CompanyCodeOutOfRangeMessage(const QString& code);

// A plain message box with the application's title and an OK button.
void ShowMessage(const QString& text);
