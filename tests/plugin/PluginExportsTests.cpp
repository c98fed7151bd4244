// The plug-in's exports, reached as the host reaches them: dlopen of the built library.
#include <ZentixProcesos/Ugnproce.h>
#include <vcl/Application.h>
#include <vcl/Exceptions.h>
#include <vcl/SysString.h>
#include <QApplication>
#include <QWidget>
#include "LoadedPlugin.h"
#include <gtest/gtest.h>

namespace {

using namespace plugin;

// Loads the built plug-in once and calls its exports by name, checking what they return, which
// globals they store and which windows they create and destroy. Lib opens the library on first use
// and hands the same instance to the tests, so globals set by one test are still there in the
// next. The exports come in a system-string form, whose texts the caller frees, and a wide form
// that lends constant text. A test that loads must unload before it ends, because a load while
// loaded keeps the existing window.
TLoadedPlugin& Lib()
{
    static TLoadedPlugin loaded(PLUGIN_PATH);
    return loaded;
}

// Returns the names in the order Application holds its components; the load test relies on that
// order as the creation order.
std::vector<QString> OwnedNames()
{
    std::vector<QString> names;
    for (QObject* c : Application->Components())
        names.push_back(c->objectName());
    return names;
}

class Exports : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no export is looked up in a library
    // that did not open.
    void SetUp() override { ASSERT_TRUE(Lib().Ok()) << dlerror(); }
};

TEST_F(Exports, ServerIdentityBeforeAnyLoadInBothForms)
{
    BSTR name = SysAllocString(u"previous value");
    Lib().Get<GetFn>("getServerNameNet")(&name); // releases what the variable held
    EXPECT_EQ(FromSysString(name), QStringLiteral("ZNmRpansBD.ZNmRpans"));
    // The byte length leaves out the terminator: 19 UTF-16 units of 2 bytes make 38.
    EXPECT_EQ(SysStringByteLen(name), 19u * 2);
    SysFreeString(name);

    const char16_t* wide = nullptr;
    const char16_t** returned = Lib().Get<GetWFn>("getServerNameNetW")(&wide);
    EXPECT_EQ(returned, &wide);
    EXPECT_EQ(FromWideText(wide), QStringLiteral("ZNmRpansBD.ZNmRpans"));
    const char16_t* again = nullptr;
    Lib().Get<GetWFn>("getServerNameNetW")(&again);
    // Compares pointers, not texts: two calls give the same address, which is why the wide results
    // are not freed here.
    EXPECT_EQ(again, wide) << "the wide form hands out the library's own constant copy";

    BSTR guid = nullptr;
    Lib().Get<GetFn>("getServerGuidNet")(&guid);
    const QString g = FromSysString(guid);
    // 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(g.size(), 38);
    EXPECT_TRUE(g.startsWith('{') && g.endsWith('}'));
    SysFreeString(guid);

    BSTR token = nullptr;
    Lib().Get<GetFn>("getServerPublicT")(&token);
    const QString t = FromSysString(token);
    EXPECT_EQ(t.size(), 16);
    EXPECT_EQ(t, t.toLower());
    SysFreeString(token);
    const char16_t* tokenW = nullptr;
    Lib().Get<GetWFn>("getServerPublicTW")(&tokenW);
    EXPECT_EQ(FromWideText(tokenW), t);
    const char16_t* guidW = nullptr;
    Lib().Get<GetWFn>("getServerGuidNetW")(&guidW);
    EXPECT_EQ(FromWideText(guidW), g);
}

TEST_F(Exports, SystemStringLoadStoresEveryGlobalAndUnloadsInOrder)
{
    Application->Tag = 3;
    // The seventh text splits at blanks outside quotes: AND, X=1, the quoted a b, and c give the 4
    // entries counted below, where a plain split would give 5. The eighth is cut at its semicolon
    // into version and date.
    std::vector<BSTR> args = {SysAllocString(u"SQLITE"), SysAllocString(u"alias1"), SysAllocString(u"srv.db"),
                              SysAllocString(u"usuario"), SysAllocString(u"secreto"), SysAllocString(u"3"),
                              SysAllocString(u"AND X=1 \"a b\" c"), SysAllocString(u"7.3.2;20/02/2018")};
    const uint32_t handle = Lib().Get<LoadFn>("ZOpLoadDll")(4242, args[0], args[1], args[2], args[3], args[4],
                                                           args[5], args[6], args[7]);
    EXPECT_EQ(gHandleTareas, 4242u);
    EXPECT_EQ(Application->Handle, 4242u);
    EXPECT_EQ(gStProtocolo, "SQLITE");
    EXPECT_EQ(gStAliasCnx, "alias1");
    EXPECT_EQ(gStParSrv, "srv.db");
    EXPECT_EQ(gStParUsu, "usuario");
    EXPECT_EQ(gStParPas, "secreto");
    EXPECT_EQ(gStParEmp, "3");
    EXPECT_EQ(gStParHpv, "AND");
    ASSERT_NE(gSlParams, nullptr);
    EXPECT_EQ(gSlParams->Count(), 4);
    EXPECT_EQ(gStVersionCliente, "7.3.2");
    EXPECT_EQ(gStFechaCliente, "20/02/2018");
    EXPECT_EQ(gStServerName, "ZNmRpans.ZNmRpansDmr");
    EXPECT_EQ(gStServerGUID.size(), 38);
    EXPECT_EQ(gStServerNameNet, "ZNmRpansBD.ZNmRpans");
    EXPECT_EQ(gStPublicKeyToken.size(), 16);
    EXPECT_EQ(gStNombProg, "ZNmRpans");
    // The texts handed over are the caller's: still intact.
    EXPECT_EQ(FromSysString(args[4]), "secreto");
    for (BSTR b : args)
        SysFreeString(b);

    // The returned number is the form's window id, so Qt can find the widget within this process.
    QWidget* form = QWidget::find(static_cast<WId>(handle));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), "FrmNmRpans");
    EXPECT_EQ(OwnedNames(), (std::vector<QString>{"DtmNmRpans", "FrmNmRpans", "Captura"}));

    // A second load while loaded is harmless: same window, no second set of forms.
    std::vector<BSTR> again(8, nullptr);
    // The null texts also show that a repeated load stores nothing: gStParHpv still holds AND when
    // it is checked after the unload.
    EXPECT_EQ(Lib().Get<LoadFn>("ZOpLoadDll")(1, again[0], again[1], again[2], again[3], again[4], again[5],
                                              again[6], again[7]), handle);
    EXPECT_EQ(OwnedNames().size(), 3u);

    std::vector<QString> order;
    // The name is copied while the object is alive, so the handler asks nothing of an object under
    // destruction. The list is captured by reference and must outlive the unload below.
    for (QObject* c : Application->Components())
        QObject::connect(c, &QObject::destroyed, [&order, name = c->objectName()] { order.push_back(name); });
    Lib().Get<VoidFn>("ZOpUnLoadDll")();
    // The exact reverse of the creation order checked above.
    EXPECT_EQ(order, (std::vector<QString>{"Captura", "FrmNmRpans", "DtmNmRpans"}));
    EXPECT_TRUE(Application->Components().empty());
    EXPECT_EQ(gStParHpv, "AND") << "globals stay after unload";

    Lib().Get<VoidFn>("ZOpUnLoadDll")(); // an unload without a load is harmless
}

TEST_F(Exports, WideLoadKeepsABlankParameterLineAndSplitsTheVersion)
{
    struct VersionCase { const char16_t* text; const char* version; const char* date; };
    // The cut is made at the first semicolon: 1;2;3 gives version 1 and date 2;3. Without a
    // semicolon the whole text is the version and the date is empty.
    const VersionCase cases[] = {
        {u";20/02/2018", "", "20/02/2018"},
        {u"7.3.2", "7.3.2", ""},
        {u"1;2;3", "1", "2;3"},
    };
    for (const VersionCase& c : cases) {
        // An earlier load may have left its list behind, since unloading keeps the globals.
        // Without this reset the null check below could not show that this load created none.
        delete gSlParams;
        gSlParams = nullptr;
        Lib().Get<LoadWFn>("ZOpLoadDllW")(7, u"POSTGRESQL", u"nomina", u"localhost:5432", u"u", u"p", u"1",
                                          u"   ", c.text);
        EXPECT_EQ(gStParHpv, "   ") << "a blank line stays as handed over";
        EXPECT_EQ(gSlParams, nullptr) << "and the list is not created";
        EXPECT_EQ(gStVersionCliente, c.version);
        EXPECT_EQ(gStFechaCliente, c.date);
        EXPECT_EQ(gStProtocolo, "POSTGRESQL");
        // Needed before the next case: a load while loaded would leave the previous case's globals
        // in place.
        Lib().Get<VoidFn>("ZOpUnLoadDll")();
    }
}

TEST_F(Exports, ResizeThroughEveryForm)
{
    const uint32_t handle = Lib().Get<LoadWFn>("ZOpLoadDllW")(1, u"", u"", u"", u"", u"", u"1", u"", u";");
    QWidget* form = QWidget::find(static_cast<WId>(handle));
    ASSERT_NE(form, nullptr);

    Lib().Get<SizeFn>("CambiarTamano")(640, 480);
    EXPECT_EQ(form->size(), QSize(640, 480));
    // Changes the height alone; the width stays at the 640 set just before.
    Lib().Get<HeightFn>("CambiarAltura")(300);
    EXPECT_EQ(form->size(), QSize(640, 300));

    // A new string starts with one reference, held by this test until the release loop at the end.
    RTLSTR w = RtlStrNew(u"800", 3);
    RTLSTR h = RtlStrNew(u"600", 3);
    Lib().Get<SizeWFn>("CambiarTamanoW")(w, h);
    EXPECT_EQ(form->size(), QSize(800, 600));
    EXPECT_EQ(RtlStrRefCount(w), 1) << "the reference held for the call is given back";
    EXPECT_EQ(RtlStrRefCount(h), 1);

    // A text that is no integer fails before anything is resized; the second is then not read.
    RTLSTR bad = RtlStrNew(u"abc", 3);
    RTLSTR alsoBad = RtlStrNew(u"xyz", 3);
    // Caught by hand because the message must be inspected: it names the first text and not the
    // second.
    try {
        Lib().Get<SizeWFn>("CambiarTamanoW")(bad, alsoBad);
        ADD_FAILURE() << "no conversion error";
    } catch (const EConvertError& e) {
        EXPECT_TRUE(e.Message().contains("abc"));
        EXPECT_FALSE(e.Message().contains("xyz"));
    }
    RTLSTR good = RtlStrNew(u"100", 3);
    // Here the width is valid and the height is not. The size stays at 800 by 600, so both texts
    // are converted before the resize, and the references are given back even when the call
    // throws.
    EXPECT_THROW(Lib().Get<SizeWFn>("CambiarTamanoW")(good, bad), EConvertError);
    EXPECT_EQ(form->size(), QSize(800, 600));
    EXPECT_EQ(RtlStrRefCount(bad), 1);
    EXPECT_EQ(RtlStrRefCount(good), 1);
    for (RTLSTR s : {w, h, bad, alsoBad, good})
        RtlStrRelease(s);

    Lib().Get<VoidFn>("ZOpUnLoadDll")();
    // The form went with the unload, so the check is simply that the call returns.
    Lib().Get<SizeFn>("CambiarTamano")(10, 10); // resizing while unloaded does nothing
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the tests run, because loading the plug-in creates widgets.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
