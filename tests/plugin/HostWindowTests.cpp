// The host window loads the plug-in through its exports, embeds the form and resizes it, and hands
// it the host's choices through the service.
#include "HostWindow.h"
#include "ReportNames.h"
#include "TestDatabases.h"
#include <ZentixControls/TZXDBQbe.h>
#include <appserver/ZNmRpansServer.h>
#include <vcl/Application.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Host, EmbedsResizesAndUnloadsThePlugin)
{
    QStringList shown; // the window tells at once that the file is missing; that is not the case here
    // The hook refers to a local list, so it is removed before the test ends; a later message
    // would otherwise write to a dead object.
    Application->SetMessageHook([&](const QString& text, const QString&, int) { shown << text; return IDOK; });
    HostOptions options;
    options.Server = QStringLiteral("no-such-file.db");
    options.Company = QStringLiteral("3");
    options.PluginPath = QStringLiteral(PLUGIN_PATH);
    HostWindow window(options);
    window.resize(900, 640);
    window.show();
    ASSERT_TRUE(window.LoadPlugin());
    EXPECT_EQ(Application->Tag, 3);

    // QPointer turns null when the form is deleted, which is what makes the check after closing
    // possible; a plain pointer would dangle.
    QPointer<QWidget> form = window.PluginForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->objectName(), "FrmNmRpans");
    EXPECT_EQ(form->parentWidget(), window.TaskArea());
    EXPECT_EQ(form->size(), window.TaskArea()->size());

    window.resize(1000, 700);
    // Lets pending resize and layout events reach the form before the sizes are compared.
    QApplication::processEvents();
    EXPECT_EQ(form->size(), window.TaskArea()->size());

    window.close();
    QApplication::processEvents();
    EXPECT_FALSE(form) << "closing the host unloads the plug-in and frees its form";
    EXPECT_TRUE(Application->Components().empty());
    Application->SetMessageHook(nullptr);
}

// The plug-in path names no file, so LoadPlugin must return false and give its reason in a message
// box, of which only the fixed beginning is compared.
TEST(Host, AMissingPluginIsReportedAndTheHostStays)
{
    QString shown;
    Application->SetMessageHook([&](const QString& text, const QString&, int) { shown = text; return IDOK; });
    HostOptions options;
    options.PluginPath = QStringLiteral("no-such-plugin.so");
    HostWindow window(options);
    EXPECT_FALSE(window.LoadPlugin());
    EXPECT_TRUE(shown.startsWith("No se pudo cargar el módulo del reporte")) << shown.toStdString();
    Application->SetMessageHook(nullptr);
}

// A settings file's export folder travels to the window through the service, not the environment:
// Consultar and Aceptar as a person presses them write the file there, and the variable's folder
// (which users may still set themselves) stays empty.
TEST(Host, TheWindowsExportGoesToTheFolderTheHostWasGiven)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString hosts = dir.filePath(QStringLiteral("anfitrion"));
    const QString variables = dir.filePath(QStringLiteral("variable"));
    ASSERT_TRUE(QDir().mkpath(hosts) && QDir().mkpath(variables));
    qputenv("ZENTIX_EXPORT_DIR", QFile::encodeName(variables));
    qputenv("ZENTIX_OPEN_COMMAND", "none");
    QStringList shown;
    Application->SetMessageHook([&](const QString& text, const QString&, int) { shown << text; return IDOK; });
    HostOptions options;
    options.Server = testdb::SqliteFixturePath();
    options.PluginPath = QStringLiteral(PLUGIN_PATH);
    options.ExportFolder = hosts;
    {
        HostWindow window(options);
        window.show();
        ASSERT_TRUE(window.LoadPlugin());
        QApplication::processEvents(); // the window opens its database
        QWidget* form = window.PluginForm();
        form->findChild<QLineEdit*>(QLatin1String(ReportNames::kInitialDate))->setText(QStringLiteral("01/01/2024"));
        form->findChild<QLineEdit*>(QLatin1String(ReportNames::kFinalDate))->setText(QStringLiteral("31/01/2024"));
        auto* query = form->findChild<TZXDBQbe*>(QLatin1String(ReportNames::kQuery));
        ASSERT_TRUE(query);
        query->OnPedirCondiciones = [](std::vector<TCondicionQbe>&) { return true; };
        query->click();
        form->findChild<QAbstractButton*>(QLatin1String(ReportNames::kAccept))->click();
        window.close();
    }
    Application->SetMessageHook(nullptr);
    qunsetenv("ZENTIX_EXPORT_DIR");
    qunsetenv("ZENTIX_OPEN_COMMAND");
    const QStringList written = QDir(hosts).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(written.size(), 1) << shown.join('|').toStdString();
    EXPECT_TRUE(written[0].startsWith(QStringLiteral("Reporte DANE Minavel "))) << written[0].toStdString();
    EXPECT_TRUE(QDir(variables).isEmpty());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Registered once, before any test opens a window.
    RegisterZNmRpansServer();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
