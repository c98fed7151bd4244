// The window's side of the database: the password asked for in a dialog over the host's window,
// the database opened as the window opens, and the password kept out of what children inherit.
#include "HostOptions.h"
#include "HostPassword.h"
#include "HostWindow.h"
#include "LoginDialog.h"
#include "ReportNames.h"
#include "TestDatabases.h"
#include <ZentixControls/NDCOMConnection.h>
#include <ZentixControls/TZXDBQbe.h>
#include <vcl/AppServer.h>
#include <vcl/Application.h>
#include <vcl/DB.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/prctl.h>

namespace {

// Every message box of the test, answered OK.
struct MessageLog {
    QStringList Texts;
    MessageLog()
    {
        // The stored lambda writes through this object's pointer, so the log must outlive its time
        // as the hook, and only one may be live at once. The tests declare it before the window,
        // which is therefore destroyed first.
        Application->SetMessageHook([this](const QString& text, const QString&, int) {
            Texts << text;
            return IDOK;
        });
    }
    ~MessageLog() { Application->SetMessageHook(nullptr); }
};

// Answers each login dialog as it opens, one answer per dialog, and keeps what each one showed.
class LoginScript : public QObject {
public:
    // The password is typed even when Accept is false, so a dialog can be cancelled half filled
    // in.
    struct Answer {
        QString Password;
        bool Accept;
    };
    // Holds copies of the texts, since the dialog's widgets may be gone by the time the test looks
    // at them.
    struct Seen {
        QString Server, Alias, User, Refusal;
        // Kept apart from the text because a hidden label can still hold one.
        bool RefusalShown = false;
        bool Hidden = false; // the password box does not echo
    };

    // A filter on the application object sees the events of dialogs the test has no pointer to.
    // The script must exist before the window opens its database, or the first dialog would go
    // unanswered.
    explicit LoginScript(std::vector<Answer> answers) : FAnswers(std::move(answers)) { qApp->installEventFilter(this); }
    ~LoginScript() override { qApp->removeEventFilter(this); }
    // The list grows as dialogs open, so a reference to one of its elements must not be kept
    // across another login.
    const std::vector<Seen>& Dialogs() const { return FSeen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("LoginDialog")) {
            // The pointer turns null if the dialog is destroyed before the timer fires, which
            // Respond then reports as a failure.
            QPointer<QWidget> dialog = static_cast<QWidget*>(watched);
            // Answering inside the show event would end the dialog while it is still being shown.
            // The zero timer puts the answer off until the event loop turns again.
            QTimer::singleShot(0, this, [this, dialog] { Respond(dialog); });
        }
        // The filter only watches; returning true would swallow the event.
        return false;
    }

private:
    // Records what the dialog shows before typing, then picks the answer by the number of dialogs
    // seen so far: the first uses FAnswers[0], the second FAnswers[1].
    void Respond(QWidget* dialog)
    {
        ASSERT_TRUE(dialog);
        auto text = [&](const char* name) { return dialog->findChild<QLineEdit*>(QLatin1String(name))->text(); };
        auto* refusal = dialog->findChild<QLabel*>(QStringLiteral("LblRechazo"));
        auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("EdtContrasena"));
        // The values are matched to the fields of Seen by position, so a field added or moved
        // there has to be followed here.
        FSeen.push_back({text("EdtServidor"), text("EdtBaseDatos"), text("EdtUsuario"), refusal->text(),
                         refusal->isVisible(), password->echoMode() == QLineEdit::Password});
        // With two answers, a third dialog makes the count 3, and 3 <= 2 is false: the test fails,
        // but the dialog is still cancelled so that the run does not hang waiting for a person.
        const bool scripted = FSeen.size() <= FAnswers.size();
        EXPECT_TRUE(scripted) << "a login dialog more than the " << FAnswers.size() << " expected";
        const Answer answer = scripted ? FAnswers[FSeen.size() - 1] : Answer{QString(), false};
        QTest::keyClicks(password, answer.Password);
        dialog->findChild<QPushButton*>(answer.Accept ? QStringLiteral("BtnAceptar") : QStringLiteral("BtnCancelar"))->click();
    }

    std::vector<Answer> FAnswers;
    std::vector<Seen> FSeen;
};

// Aceptar with nothing typed: the dialog stays and says why, instead of the server's refusal
// bringing it back without a word.
TEST(LoginDialogAlone, AnEmptyPasswordIsNotSentAndTheDialogSaysWhy)
{
    LoginDialog dialog(TLoginRequest{QStringLiteral("db:5432"), QStringLiteral("nomina"), QStringLiteral("ana"), QString()}, nullptr);
    // show() returns at once, where exec() would hold the test in a loop of its own.
    dialog.show();
    auto* refusal = dialog.findChild<QLabel*>(QStringLiteral("LblRechazo"));
    auto* accept = dialog.findChild<QPushButton*>(QStringLiteral("BtnAceptar"));
    EXPECT_FALSE(refusal->isVisible());
    accept->click();
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays";
    // The result is 0 for an open dialog and for a rejected one alike, so the visibility check is
    // what tells the two apart.
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->text(), QStringLiteral("Escriba la contraseña: el servidor no deja entrar sin ella."));
    QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("EdtContrasena")), QStringLiteral("clave"));
    accept->click();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(dialog.TakePassword(), QStringLiteral("clave"));
}

// The password in the settings is deliberately not copied: its absence is what makes the
// PostgreSQL tests meet a login dialog.
HostOptions WindowOptions(const TConnectionSettings& settings)
{
    HostOptions options;
    options.Protocol = settings.Protocol;
    options.Server = settings.Server;
    options.Alias = settings.Alias;
    options.User = settings.User;
    options.PluginPath = QStringLiteral(PLUGIN_PATH);
    return options;
}

// Consultar as a person presses it, with no criteria.
void Consult(HostWindow& window)
{
    auto* query = window.PluginForm()->findChild<TZXDBQbe*>(QLatin1String(ReportNames::kQuery));
    ASSERT_TRUE(query);
    // Stands in for the criteria dialog: true accepts it, and the untouched vector means no
    // conditions.
    query->OnPedirCondiciones = [](std::vector<TCondicionQbe>&) { return true; };
    query->click();
    query->OnPedirCondiciones = nullptr;
}

// Finds the data module among the application's components and the detail dataset beneath it; null
// if either is absent. The dataset goes away with the plug-in, so the pointer must not be used
// after the window closes.
TDataSet* Detail()
{
    for (QObject* component : Application->Components())
        if (component->objectName() == QLatin1String(ReportNames::kDataModule))
            return component->findChild<TDataSet*>(QLatin1String(ReportNames::kDetail));
    return nullptr;
}

class PostgreSQLLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto settings = testdb::PostgresSettings();
        // A skip in SetUp also keeps the test body from running, so a body that runs has real
        // settings.
        if (!settings)
            GTEST_SKIP() << "sin servidor PostgreSQL de pruebas (se arranca con ctest)";
        FSettings = *settings;
    }
    TConnectionSettings FSettings;
};

// Follows one login through a refusal: the first answer is wrong, the second dialog must explain
// why it came back, and the session it opens must then serve statements. Both dialogs run inside a
// single processEvents call, which returns once the script has answered them.
TEST_F(PostgreSQLLogin, AWrongPasswordIsAskedAgainWithTheRefusalAndTheRightOneConnects)
{
    const MessageLog messages;
    const QString wrong = QStringLiteral("Clave-Equivocada-4410");
    LoginScript script({{wrong, true}, {FSettings.Password, true}});
    HostWindow window(WindowOptions(FSettings)); // no password given: the server asks for one
    window.show();
    ASSERT_TRUE(window.LoadPlugin());
    QApplication::processEvents(); // the window opens the database: the dialogs come and go here

    // Stops the test on any other count, because the checks below index the second dialog.
    ASSERT_EQ(script.Dialogs().size(), 2u);
    for (const auto& seen : script.Dialogs()) {
        EXPECT_EQ(seen.Server, FSettings.Server);
        EXPECT_EQ(seen.Alias, FSettings.Alias);
        EXPECT_EQ(seen.User, FSettings.User);
        EXPECT_TRUE(seen.Hidden);
    }
    EXPECT_FALSE(script.Dialogs()[0].RefusalShown) << "nothing was refused before the first ask";
    const QString refusal = script.Dialogs()[1].Refusal;
    EXPECT_TRUE(script.Dialogs()[1].RefusalShown);
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("El servidor PostgreSQL \"%1\" rechazó el usuario o la contraseña de \"%2\"")
                                       .arg(FSettings.Server, FSettings.User))) << refusal.toStdString();
    // The refusal may name the server and the user, but must not repeat what was typed.
    EXPECT_FALSE(refusal.contains(wrong));
    EXPECT_TRUE(messages.Texts.isEmpty()) << messages.Texts.join('\n').toStdString();
    // A value of 0 means that the kernel writes no core dump of this process, which would
    // otherwise carry the password held in memory.
    EXPECT_EQ(prctl(PR_GET_DUMPABLE), 0) << "the process held a typed password while it could be dumped";

    // The session the dialog opened serves the report's statements without asking again.
    auto* connection = window.PluginForm()->findChild<NDCOMConnection*>();
    ASSERT_TRUE(connection);
    // Asking the server for its current user shows which login the open session really belongs to;
    // the dialog count after it shows that no new login was needed.
    const auto packet = connection->AppServer().AS_GetRecords(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT current_user AS U"), {});
    ASSERT_EQ(packet->RowCount(), 1u);
    EXPECT_EQ(packet->Columns[0].StringAt(0), FSettings.User.toStdString());
    EXPECT_EQ(script.Dialogs().size(), 2u);
}

TEST_F(PostgreSQLLogin, CancelEndsTheReportQuietlyAndConsultarAsksAgain)
{
    const MessageLog messages;
    // The first dialog is cancelled empty and the second after some typing, so text left in the
    // box must not count as an attempt.
    LoginScript script({{QString(), false}, {QStringLiteral("a medias"), false}});
    HostWindow window(WindowOptions(FSettings));
    window.show();
    ASSERT_TRUE(window.LoadPlugin());
    QApplication::processEvents();
    ASSERT_EQ(script.Dialogs().size(), 1u);

    Consult(window);
    ASSERT_EQ(script.Dialogs().size(), 2u) << "Consultar asks once more";
    EXPECT_TRUE(messages.Texts.isEmpty()) << "a cancelled login says nothing more: " << messages.Texts.join('\n').toStdString();
    TDataSet* detail = Detail();
    ASSERT_TRUE(detail);
    EXPECT_FALSE(detail->Active()) << "the grid stays empty";
    EXPECT_FALSE(Application->HandlerRunning());
    EXPECT_TRUE(window.PluginForm()) << "the report stays in the window";

    window.close();
    // The form goes once the close has been processed; a cancelled login must not keep the plug-in
    // loaded.
    QApplication::processEvents();
    EXPECT_FALSE(window.PluginForm());
}

// The first Consultar's message, told as the window opens; a batch run is told at its query.
TEST(HostStart, AMissingSqliteFileIsToldOnceWhenTheWindowOpens)
{
    const QString missing = testdb::TempPath(QStringLiteral("no-existe.db"));
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batch" : "window");
        // Each pass has a log of its own, so the counts start again from zero.
        const MessageLog messages;
        TConnectionSettings settings;
        settings.Protocol = QStringLiteral("SQLITE");
        settings.Server = missing;
        HostOptions options = WindowOptions(settings);
        options.Batch = batch;
        HostWindow window(options);
        window.show();
        ASSERT_TRUE(window.LoadPlugin());
        QApplication::processEvents();
        // A second turn gives a repeated message the chance to appear, so that a count of 1 really
        // means once.
        QApplication::processEvents();
        ASSERT_EQ(messages.Texts.size(), batch ? 0 : 1) << messages.Texts.join('\n').toStdString();

        Consult(window);
        // The window pass goes from 1 message to 2, the batch pass from 0 to 1. With a single
        // message front() and back() are the same, so the comparison of words below has force only
        // in the window pass.
        ASSERT_EQ(messages.Texts.size(), batch ? 1 : 2);
        EXPECT_TRUE(messages.Texts.front().startsWith(QStringLiteral("No existe el archivo de base de datos SQLite")))
            << messages.Texts.front().toStdString();
        EXPECT_TRUE(messages.Texts.front().contains(missing));
        EXPECT_EQ(messages.Texts.front(), messages.Texts.back()) << "the same words at the start as at Consultar";
        window.close();
        QApplication::processEvents();
    }
}

TEST(HostPassword, EitherVariableIsTakenOutOfTheEnvironmentBeforeAChildStarts)
{
    // A null pointer leaves that variable unset. In the third case both are set: ZENTIX_PASSWORD
    // wins, yet PGPASSWORD must be removed as well.
    const struct {
        const char* zentix;
        const char* libpq;
        const char* taken;
    } cases[] = {
        {"clave-z-81", nullptr, "clave-z-81"},
        {nullptr, "clave-pg-82", "clave-pg-82"},
        {"clave-z-83", "clave-pg-84", "clave-z-83"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taken);
        if (c.zentix)
            qputenv("ZENTIX_PASSWORD", c.zentix);
        if (c.libpq)
            qputenv("PGPASSWORD", c.libpq);
        const std::optional<QString> taken = TakeEnvironmentPassword();
        ASSERT_TRUE(taken);
        EXPECT_EQ(*taken, QString::fromLatin1(c.taken));
        EXPECT_FALSE(qEnvironmentVariableIsSet("ZENTIX_PASSWORD"));
        EXPECT_FALSE(qEnvironmentVariableIsSet("PGPASSWORD"));

        QProcess child; // as the file's opener is started
        // No environment is set on the process, so it inherits this one's, and env prints what it
        // received.
        child.start(QStringLiteral("env"), {});
        ASSERT_TRUE(child.waitForFinished(30000));
        const QByteArray environment = child.readAllStandardOutput();
        EXPECT_TRUE(environment.contains("PATH=")) << "the child's environment was read";
        // Looks for the values as well as the names, including the one that lost in the third
        // case, in case a password was left under another name. Null entries are variables that
        // the case did not set.
        for (const char* text : {"ZENTIX_PASSWORD", "PGPASSWORD", c.zentix, c.libpq}) {
            if (text) {
                EXPECT_FALSE(environment.contains(text)) << text;
            }
        }
    }
    EXPECT_FALSE(TakeEnvironmentPassword()) << "nothing set, nothing taken";
}

// Upper case is accepted but stored in lower case: "VERIFY-FULL" becomes "verify-full". An empty
// mode is refused like an unknown one, without falling back to a default.
TEST(HostOptionsSsl, TheModeIsOneOfLibpqsAndAnyOtherIsAUsageError)
{
    const struct {
        const char* given;
        bool ok;
        const char* mode;
    } cases[] = {
        {"require", true, "require"}, {"VERIFY-FULL", true, "verify-full"}, {"disable", true, "disable"},
        {"tls", false, ""}, {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        HostOptions options;
        QString message;
        // Starts at a value that the test does not expect, so the 2 checked on refusal must have
        // been set by the parser.
        int exitCode = -1;
        const bool ok = ParseHostOptions({"zentix-host", "--sslmode", QString::fromLatin1(c.given)}, options, message, exitCode);
        EXPECT_EQ(ok, c.ok) << message.toStdString();
        if (ok) {
            EXPECT_EQ(options.SslMode, QLatin1String(c.mode));
        } else {
            EXPECT_EQ(exitCode, 2);
            EXPECT_TRUE(message.startsWith(QStringLiteral("--sslmode: \"%1\" no es un modo válido").arg(QLatin1String(c.given))))
                << message.toStdString();
        }
    }
}

} // namespace
