// The host window loads the plug-in through its exports, embeds the form and resizes it.
#include "HostWindow.h"
#include <appserver/ZNmRpansServer.h>
#include <vcl/Application.h>
#include <QApplication>
#include <QPointer>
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

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Registered once, before any test opens a window.
    RegisterZNmRpansServer();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
