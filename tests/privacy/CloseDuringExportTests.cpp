// Closing the host window while Accept copies the rows or writes the file: the plug-in is not torn
// down under its own stack. The host asks the work to stop, waits for it to end and clean up, and
// then closes, asking nothing on the way; nothing crashes (the sanitizer build runs this too) and no
// file is left.
#include "HostWindow.h"
#include "TestDatabases.h"
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixControls/TncExcelExport.h>
#include <appserver/ZNmRpansServer.h>
#include <vcl/Application.h>
#include <vcl/Controls.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QString DemoDatabase() { return testdb::DemoDatabase2024(20); }

void TypeAndLeave(TEdit* box, const QString& text)
{
    box->setFocus(Qt::TabFocusReason);
    box->SetText(text);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
}

enum class TMoment { Copy, Writing };

class CloseDuringExport : public ::testing::TestWithParam<TMoment> {};

TEST_P(CloseDuringExport, WaitsForTheStoppedExportAndLeavesNothing)
{
    QTemporaryDir folder;
    QStringList shown;
    Application->SetMessageHook([&](const QString& text, const QString&, int) {
        // A deep copy: a literal of the plug-in goes when the plug-in is unloaded.
        shown << QString(text.constData(), text.size());
        return IDOK;
    });

    HostOptions options;
    options.Server = DemoDatabase();
    options.Company = QStringLiteral("1");
    options.PluginPath = QStringLiteral(PLUGIN_PATH);
    auto* window = new HostWindow(options);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<HostWindow> alive(window);
    window->show();
    ASSERT_TRUE(window->LoadPlugin());
    QPointer<QWidget> form = window->PluginForm();
    ASSERT_TRUE(form);
    QObject* module = nullptr;
    for (QObject* component : Application->Components())
        if (component->objectName() == QLatin1String("DtmNmRpans"))
            module = component;
    ASSERT_TRUE(module);
    auto* exporter = module->findChild<TncExcelExport*>(QStringLiteral("ncExcelExport"));
    auto* query = form->findChild<TZXDBQbe*>(QStringLiteral("ZXDBQbe1"));
    auto* accept = form->findChild<QAbstractButton*>(QStringLiteral("BitBtnAcepta"));
    ASSERT_TRUE(exporter && query && accept);

    TypeAndLeave(form->findChild<TEdit*>(QStringLiteral("EdtFecFina")), QStringLiteral("31/12/2024"));
    TypeAndLeave(form->findChild<TEdit*>(QStringLiteral("EdtFecInic")), QStringLiteral("01/01/2024"));
    query->OnPedirCondiciones = [](std::vector<TCondicionQbe>&) { return true; };
    query->click();
    ASSERT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();

    exporter->OutputFile = folder.filePath(QStringLiteral("anual.xlsx"));
    bool closeAsked = false;
    auto closeOnce = [&] {
        if (!closeAsked && alive) {
            closeAsked = true;
            alive->close();
            EXPECT_TRUE(alive && alive->isVisible()) << "the close waits while the export runs";
        }
    };
    QTimer duringCopy;
    if (GetParam() == TMoment::Copy) {
        // The progress window pumps events while it copies: the first pump after it shows closes.
        QObject::connect(&duringCopy, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String("FrmInfoP50") && top->isVisible())
                    closeOnce();
        });
        duringCopy.start(0);
    } else {
        exporter->OnProgress = [&](std::size_t done, std::size_t) {
            if (done > 0)
                closeOnce();
        };
    }
    accept->click();
    duringCopy.stop();
    ASSERT_TRUE(closeAsked) << "the close came during the export";

    // Once the handler has returned, the waiting close goes on.
    for (int i = 0; i < 50 && alive; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(alive) << "the window closed once the export had stopped";
    EXPECT_FALSE(form) << "the plug-in was unloaded";
    // Nobody is there to answer: the stop asks nothing on its way out.
    EXPECT_TRUE(shown.filter(QStringLiteral("detenido")).isEmpty()) << shown.join('\n').toStdString();
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    Application->SetMessageHook(nullptr);
    delete alive.data();
}

INSTANTIATE_TEST_SUITE_P(Moments, CloseDuringExport, ::testing::Values(TMoment::Copy, TMoment::Writing),
                         [](const auto& test) { return test.param == TMoment::Copy ? "Copy" : "Writing"; });

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    RegisterZNmRpansServer();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
