// The library as the host drives it, through dlopen and its C exports: a hundred rounds of load,
// query, export and unload, and hostile texts at every export that takes text.
#include "FaultSupport.h"
#include "TestDatabases.h"
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixProcesos/Ugnproce.h>
#include <appserver/ZNmRpansServer.h>
#include <vcl/Application.h>
#include <vcl/Exceptions.h>
#include <vcl/SysString.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>
#include "LoadedPlugin.h"
#include <gtest/gtest.h>

namespace {

using namespace plugin;

// Drives the built library through its exported functions: a load returns a window handle,
// QueryAndExport finds that window and works its controls by object name, and an unload ends the
// round. The fixture sends exports to a temporary folder and collects errors and messages from
// Application in lists. It also compares the database with a snapshot taken before the test. Tests
// pair a load with ZOpUnLoadDll before loading again, and clear Errors after the load when they
// judge only the query.
class Exports : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before a test loads the library, and again for each test because each has its own
        // folder.
        qputenv("ZENTIX_EXPORT_DIR", FDir.path().toLocal8Bit());
        Application->Tag = 1; // the host's company, set before it loads the plug-in
        Application->OnException = [this](QObject*, const Exception& e) { Errors << e.Message(); };
        // Answers each message with IDOK at once and keeps its text for the failure output.
        Application->SetMessageHook([this](const QString& text, const QString&, int) {
            Messages << text;
            return IDOK;
        });
        FBefore = faults::Snapshot(testdb::SqliteFixturePath());
    }
    void TearDown() override
    {
        // Both handlers capture this fixture while Application outlives it, so they must be
        // removed before the fixture is destroyed.
        Application->OnException = nullptr;
        Application->SetMessageHook(nullptr);
        EXPECT_EQ(faults::Snapshot(testdb::SqliteFixturePath()), FBefore) << "the database changed";
    }

    // Fills the found window's boxes by name, queries January with these conditions and accepts.
    // Returns the number of files the export wrote (removed again).
    int QueryAndExport(uint32_t handle, std::vector<TCondicionQbe> conditions = {})
    {
        QWidget* form = QWidget::find(static_cast<WId>(handle));
        if (!form) {
            // ASSERT macros need a void function, so the failure is added by hand. It also keeps a
            // test that expects 0 files from passing when the window is missing.
            ADD_FAILURE() << "no window for the handle";
            return 0;
        }
        // The controls are looked up by type and object name; renaming one in the form makes the
        // lookup return null and ends in the failure below.
        auto* from = form->findChild<QLineEdit*>(QStringLiteral("EdtFecInic"));
        auto* to = form->findChild<QLineEdit*>(QStringLiteral("EdtFecFina"));
        auto* query = form->findChild<TZXDBQbe*>(QStringLiteral("ZXDBQbe1"));
        auto* accept = form->findChild<QAbstractButton*>(QStringLiteral("BitBtnAcepta"));
        if (!from || !to || !query || !accept) {
            ADD_FAILURE() << "a control of the window is missing";
            return 0;
        }
        from->setText(QStringLiteral("01/01/2024"));
        to->setText(QStringLiteral("31/01/2024"));
        // The control keeps this handler after the function returns, so the conditions are copied
        // into it.
        query->OnPedirCondiciones = [conditions](std::vector<TCondicionQbe>& out) {
            out = conditions;
            return true;
        };
        query->click();
        accept->click();
        // Counted straight after the click, so the export has to be finished by then. Entries
        // includes hidden files, so a temporary file left behind would raise the count to 2.
        const QStringList files = faults::Entries(FDir.path());
        // Emptied so that the next call counts only its own files.
        for (const QString& f : files)
            QFile::remove(FDir.path() + "/" + f);
        return int(files.size());
    }

    QTemporaryDir FDir;
    // Texts of the exceptions that reached Application, in order; the connection test relies on
    // that order.
    QStringList Errors;
    QStringList Messages;
    faults::TDbState FBefore;
};

// The pointer is valid only while the string lives unchanged. A callee that reads up to the
// terminator would see nothing after a NUL inside the text.
const char16_t* U(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

TEST_F(Exports, AHundredLoadQueryExportUnloadRoundsInOneProcess)
{
    const QString fixture = testdb::SqliteFixturePath();
    // Repetition brings out what survives an unload: a component, a window or a file left by one
    // round shows up in that round's checks or the next one's.
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        TLoadedPlugin lib(PLUGIN_PATH); // opened and closed each round, as a host that unloads its plug-ins does
        ASSERT_TRUE(lib.Ok()) << dlerror();
        const uint32_t handle = lib.Get<LoadWFn>("ZOpLoadDllW")(round + 1, u"SQLITE", u"", U(fixture), u"", u"", u"1", u"", u"1.0;01/01/2024");
        Errors.clear();
        Messages.clear();
        ASSERT_EQ(QueryAndExport(handle), 1) << Errors.join('|').toStdString() << Messages.join('|').toStdString();
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
        // Unloaded before lib goes out of scope, while the code that destroys the window is still
        // mapped.
        lib.Get<VoidFn>("ZOpUnLoadDll")();
        // A component left here would point into code that is gone once the library is closed.
        ASSERT_TRUE(Application->Components().empty());
        ASSERT_EQ(QWidget::find(static_cast<WId>(handle)), nullptr);
    }
}

// No entry contains a NUL, since the wide exports receive bare pointers. None is a valid integer
// either, as the resize test requires; the 100000 nines are far beyond 32 bits.
QStringList HostileTexts()
{
    return {
        QStringLiteral("'"), QStringLiteral("1' OR '1'='1"), QStringLiteral("1; DELETE FROM NM_ACUMU"),
        QStringLiteral("-- comentario"), QStringLiteral("/* x */ 1"), QStringLiteral("\"a b\" --hpv=1; DROP TABLE NM_ACUMU"),
        QStringLiteral("\x01\x1b[2J\r\n\t"), QString(100000, QLatin1Char('x')), QString(100000, QLatin1Char('9')),
        QString(QChar(0xD800)) + QStringLiteral("abc"), QStringLiteral("abc") + QChar(0xDC00),
    };
}

TEST_F(Exports, HostileParameterLinesLoadAndTheReportStillWorks)
{
    TLoadedPlugin lib(PLUGIN_PATH);
    ASSERT_TRUE(lib.Ok()) << dlerror();
    const QString fixture = testdb::SqliteFixturePath();
    QStringList lines = HostileTexts();
    // Two more shapes for the parameter lines: a quoted part between plain words, and 20000 blanks
    // before a single character.
    lines << QStringLiteral("AND X=1 \"a b\" c") << QString(20000, QLatin1Char(' ')) + QStringLiteral("x");
    for (const QString& line : lines) {
        SCOPED_TRACE(line.left(30).toStdString());
        // The line goes in as both of the last two arguments, so each is tried with the same text.
        const uint32_t wide = lib.Get<LoadWFn>("ZOpLoadDllW")(1, u"SQLITE", u"", U(fixture), u"", u"", u"1", U(line), U(line));
        Errors.clear();
        EXPECT_EQ(QueryAndExport(wide), 1) << Errors.join('|').toStdString();
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
        lib.Get<VoidFn>("ZOpUnLoadDll")();
    }
    // The system-string form carries a NUL inside the text.
    const char16_t withNul[] = u"AND\0; DELETE FROM NM_ACUMU";
    // The explicit length keeps what follows the NUL: 27 units with the terminator, less one,
    // gives 26. SysAllocString would stop after the 3 letters of AND.
    BSTR line = SysAllocStringLen(withNul, sizeof withNul / 2 - 1);
    BSTR protocol = SysAllocString(u"SQLITE");
    BSTR server = SysAllocString(U(fixture));
    // A null BSTR stands for an empty string by convention.
    const uint32_t handle = lib.Get<LoadFn>("ZOpLoadDll")(1, protocol, nullptr, server, nullptr, nullptr, nullptr, line, line);
    EXPECT_EQ(QueryAndExport(handle), 1) << Errors.join('|').toStdString();
    lib.Get<VoidFn>("ZOpUnLoadDll")();
    // The caller owns the strings and frees them after the unload. line was passed twice but
    // allocated once, so it is freed once.
    for (BSTR b : {line, protocol, server})
        SysFreeString(b);
}

TEST_F(Exports, HostileConnectionTextsGiveOneSpanishMessageAtTheQuery)
{
    TLoadedPlugin lib(PLUGIN_PATH);
    ASSERT_TRUE(lib.Ok()) << dlerror();
    const QString fixture = testdb::SqliteFixturePath();
    for (const QString& text : HostileTexts()) {
        SCOPED_TRACE(text.left(30).toStdString());
        struct Case { const char* what; QString protocol, server; };
        // Each case leads the text to a different place: the choice of protocol, the path of the
        // SQLite file, or the server name. The remaining connection arguments carry it in all
        // three.
        const Case cases[] = {
            {"protocol", text, fixture},
            {"SQLite file", QStringLiteral("SQLITE"), text},
            {"PostgreSQL server", QStringLiteral("POSTGRESQL"), text},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // The load has to succeed even with these texts, because the failure is expected only
            // when the query connects.
            const uint32_t handle = lib.Get<LoadWFn>("ZOpLoadDllW")(1, U(c.protocol), U(text), U(c.server), U(text), U(text), U(text), u"", u"");
            Errors.clear();
            EXPECT_EQ(QueryAndExport(handle), 0);
            // The query fails with one message; Accept then finds nothing to export.
            ASSERT_EQ(Errors.size(), 2) << Errors.join('|').toStdString().substr(0, 500);
            EXPECT_EQ(Errors[1], "No ha seleccionado ningún registro para procesar...");
            lib.Get<VoidFn>("ZOpUnLoadDll")();
        }
    }
}

// A company code wider than COD_EMPR would be bound as another company's: the load refuses it,
// whether it comes in the company text or in the application's Tag, and builds nothing.
TEST_F(Exports, ACompanyCodeOutsideSixteenBitsIsRefusedAtTheLoad)
{
    TLoadedPlugin lib(PLUGIN_PATH);
    ASSERT_TRUE(lib.Ok()) << dlerror();
    const QString fixture = testdb::SqliteFixturePath();
    struct Case { int tag; const char16_t* company; const char* message; };
    // Cut to 16 bits, 65537 would become 1 and -32769 would become 32767, both plausible
    // companies. The second case has a valid company text, so it shows that the Tag is checked as
    // well.
    const Case cases[] = {
        {1, u"65537", "El código de empresa 65537 no es válido: debe ser un número entero entre -32768 y 32767."},
        {65537, u"1", "El código de empresa 65537 no es válido: debe ser un número entero entre -32768 y 32767."},
        {1, u"-32769", "El código de empresa -32769 no es válido: debe ser un número entero entre -32768 y 32767."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        Application->Tag = c.tag;
        QString message;
        // Without an exception the message stays empty and the comparison below fails, so a load
        // that is wrongly accepted is noticed.
        try {
            lib.Get<LoadWFn>("ZOpLoadDllW")(1, u"SQLITE", u"", U(fixture), u"", u"", c.company, u"", u"");
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_EQ(message.toStdString(), c.message);
        EXPECT_TRUE(Application->Components().empty()) << "a refused load builds nothing";
        // Also called after a refused load, so it has to cope with nothing having been built.
        lib.Get<VoidFn>("ZOpUnLoadDll")();
    }
    Application->Tag = 1;
}

TEST_F(Exports, HostileResizeTextsRaiseAConversionErrorAndResizeNothing)
{
    TLoadedPlugin lib(PLUGIN_PATH);
    ASSERT_TRUE(lib.Ok()) << dlerror();
    // No connection is given because this test never queries; it only needs a window with a size.
    const uint32_t handle = lib.Get<LoadWFn>("ZOpLoadDllW")(1, u"", u"", u"", u"", u"", u"1", u"", u";");
    QWidget* form = QWidget::find(static_cast<WId>(handle));
    ASSERT_NE(form, nullptr);
    const QSize size = form->size();
    QStringList texts = HostileTexts();
    // 99999999999 exceeds the 32-bit maximum of 2147483647. The text with a NUL between 12 and 34
    // must be refused, not read as 12.
    texts << QString() << QStringLiteral("99999999999") << QStringLiteral("12") + QChar(0) + QStringLiteral("34");
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(30).toStdString());
        RTLSTR bad = RtlStrNew(U(text), int32_t(text.size()));
        RTLSTR good = RtlStrNew(u"300", 3);
        // The bad text takes each position in turn. With a good width and a bad height, the width
        // must not be applied before the height is converted.
        for (const auto& [w, h] : {std::pair{bad, good}, std::pair{good, bad}}) {
            try {
                lib.Get<SizeWFn>("CambiarTamanoW")(w, h);
                ADD_FAILURE() << "no conversion error";
            } catch (const EConvertError& e) {
                EXPECT_TRUE(e.Message().contains("no es un valor entero válido")) << e.Message().left(200).toStdString();
                EXPECT_LE(e.Message().size(), 200) << "the message stays readable";
            }
        }
        EXPECT_EQ(form->size(), size);
        // The export must leave the caller's reference count at 1 even when it ends by an
        // exception; otherwise the release below would not free the string.
        EXPECT_EQ(RtlStrRefCount(bad), 1);
        RtlStrRelease(bad);
        RtlStrRelease(good);
    }
    lib.Get<VoidFn>("ZOpUnLoadDll")();
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before any widget is created, and it must outlive the tests.
    QApplication app(argc, argv);
    RegisterZNmRpansServer();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
