// Provider datasets against a fake application server.
#include "Packets.h"
#include "ZentixControls/NClientDataSet.h"
#include "ZentixControls/NDataSource.h"
#include "vcl/Application.h"
#include <gtest/gtest.h>

namespace {

struct Call {
    QString Provider, CommandText;
    TParams Params;
};

// What the fake server saw and what it answers; shared with the test.
struct ServerScript {
    std::vector<Call> Calls;
    int Created = 0;
    int FailCreations = 0; // the next creations that fail
    TConnectionSettings Settings;
    // While this is null, the fake server answers with its own packet of two rows, cod_empr 1 and
    // 2.
    TDataPacketPtr Answer;
};

// Holds only a reference to the script, so the script must outlive every server the connection
// creates.
class FakeAppServer : public IAppServer {
public:
    explicit FakeAppServer(ServerScript& script) : FScript(script) {}
    TDataPacketPtr AS_GetRecords(const QString& provider, const QString& commandText, const TParams& params) override
    {
        FScript.Calls.push_back({provider, commandText, params});
        return FScript.Answer ? FScript.Answer : MakePacket({IntColumn("cod_empr", TFieldType::ftLargeint, {1, 2})});
    }

private:
    ServerScript& FScript;
};

class ProviderTest : public ::testing::Test {
protected:
    // Static so that the factory below can reach it without a capture. SetUp points it at the
    // running test's script, and the factory reads it at each call, so a registration never keeps
    // the script of a finished test.
    static inline ServerScript* Script = nullptr;
    // Declared before the connection and the dataset. Members are destroyed in reverse order, so
    // the script is still there while those two, and a server they may hold, go away.
    ServerScript script;
    NDCOMConnection connection{nullptr, QStringLiteral("DCOMConnection")};
    NClientDataSet ds{nullptr, QStringLiteral("cdsEmpresas")};

    void SetUp() override
    {
        Script = &script;
        RegisterAppServer(u"FakeServer"_qs, [](const TConnectionSettings& settings) -> std::unique_ptr<IAppServer> {
            // Counted before the possible throw, so a failed creation counts as well.
            ++Script->Created;
            Script->Settings = settings;
            if (Script->FailCreations > 0) {
                --Script->FailCreations;
                throw EDatabaseError(u"No se pudo conectar con la base de datos"_qs);
            }
            return std::make_unique<FakeAppServer>(*Script);
        });
        connection.ServerName = u"FakeServer"_qs;
        connection.ConnectionSettings.Server = u"nomina.db"_qs;
        ds.RemoteServer = &connection;
        ds.ProviderName = u"dspEmpresas"_qs;
    }
};

TEST_F(ProviderTest, SendsExactlyCommandTextAndParams)
{
    // SQL gets a text of its own to show that it is not what travels: the server must see
    // CommandText.
    ds.SQL.SetText(u"SELECT * FROM EMPRESAS"_qs);
    ds.CommandText = u"SELECT COD_EMPR FROM EMPRESAS WHERE COD_EMPR = :COD AND FEC_ALTA <= :FEC"_qs;
    ds.Params.CreateParam(TFieldType::ftSmallint, u"COD"_qs).SetAsSmallInt(3);
    ds.Params.CreateParam(TFieldType::ftDateTime, u"FEC"_qs).SetAsDateTime(EncodeDate(2024, 5, 31));
    // The company equals the COD parameter but must not become a parameter itself; exactly two
    // arrive below.
    ds.Company = 3;
    ds.Open();

    ASSERT_EQ(script.Calls.size(), 1u);
    const Call& call = script.Calls[0];
    EXPECT_EQ(call.Provider, u"dspEmpresas"_qs);
    EXPECT_EQ(call.CommandText, ds.CommandText);
    ASSERT_EQ(call.Params.Count(), 2);
    EXPECT_EQ(call.Params[0].Name(), u"COD"_qs);
    EXPECT_EQ(call.Params[0].DataType(), TFieldType::ftSmallint);
    EXPECT_EQ(call.Params[0].AsInteger(), 3);
    EXPECT_EQ(call.Params[1].DataType(), TFieldType::ftDateTime);
    EXPECT_EQ(call.Params[1].AsDateTime(), EncodeDate(2024, 5, 31));
    EXPECT_EQ(script.Settings.Server, u"nomina.db"_qs);

    EXPECT_EQ(ds.RecordCount(), 2);
    // The packet's column is called cod_empr, so this also checks that the field lookup ignores
    // case.
    EXPECT_EQ(ds.FieldByName(u"COD_EMPR"_qs)->AsInteger(), 1);
}

TEST_F(ProviderTest, BeforeOpenMayChangeCommandTextOrAbort)
{
    QStringList log;
    ds.CommandText = u"SELECT 1"_qs;
    ds.BeforeOpen = [&](TDataSet* d) {
        log << u"BeforeOpen"_qs;
        // The server must receive this text and not "SELECT 1", which holds only if the dataset
        // reads CommandText after BeforeOpen has run.
        static_cast<NClientDataSet*>(d)->CommandText = u"SELECT COD_EMPR FROM EMPRESAS"_qs;
    };
    // The count is logged from inside the handler, so "AfterOpen 2" proves that the rows are
    // already loaded when AfterOpen fires.
    ds.AfterOpen = [&](TDataSet* d) { log << u"AfterOpen %1"_qs.arg(d->RecordCount()); };
    ds.AfterClose = [&](TDataSet*) { log << u"AfterClose"_qs; };
    ds.Open();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].CommandText, u"SELECT COD_EMPR FROM EMPRESAS"_qs);
    ds.Close();
    ds.Close(); // already closed: nothing fires
    EXPECT_EQ(log, (QStringList{u"BeforeOpen"_qs, u"AfterOpen 2"_qs, u"AfterClose"_qs}));

    ds.BeforeOpen = [](TDataSet*) { Abort(); };
    EXPECT_THROW(ds.Open(), EAbort);
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(script.Calls.size(), 1u) << "the provider ran after an aborted BeforeOpen";
}

TEST_F(ProviderTest, MissingServerOrProvider)
{
    ds.RemoteServer = nullptr;
    try {
        ds.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        // The message has to name the property that is not set, so that the user of the component
        // knows what to fill in.
        EXPECT_TRUE(e.Message().contains(u"RemoteServer"_qs)) << e.what();
    }
    ds.RemoteServer = &connection;
    ds.ProviderName.clear();
    try {
        ds.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(u"ProviderName"_qs)) << e.what();
    }
    EXPECT_FALSE(ds.Active());
    EXPECT_TRUE(script.Calls.empty());
}

TEST_F(ProviderTest, ConnectionIsLazyAndRetriesAfterAFailure)
{
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(script.Created, 0);
    script.FailCreations = 1;
    EXPECT_THROW(ds.Open(), EDatabaseError);
    EXPECT_FALSE(connection.Connected());
    ds.Open();
    EXPECT_TRUE(connection.Connected());
    ds.Close();
    ds.Open();
    // Two creations: the one that failed and the one that worked. Closing and reopening the
    // dataset used the same server again, while each successful Open made its own call, hence two
    // calls.
    EXPECT_EQ(script.Created, 2);
    EXPECT_EQ(script.Calls.size(), 2u);
    connection.SetConnected(false);
    EXPECT_FALSE(connection.Connected());
    connection.SetConnected(true);
    // Connecting explicitly creates the server at once, without waiting for a dataset to open;
    // after the disconnection this is the third creation.
    EXPECT_EQ(script.Created, 3);

    NDCOMConnection unknown(nullptr, u"otra"_qs);
    unknown.ServerName = u"NoRegistrado"_qs;
    unknown.ConnectionSettings.Password = u"secreto"_qs;
    try {
        unknown.AppServer();
        FAIL();
    } catch (const EDatabaseError& e) {
        // The settings hold a password, and an error text may end up on a screen or in a log, so
        // it must not repeat it.
        EXPECT_FALSE(e.Message().contains(u"secreto"_qs));
    }
}

TEST_F(ProviderTest, CreateDataSetWorksWithoutProvider)
{
    NClientDataSet local;
    local.AddField({"COD", TFieldType::ftInteger});
    // Opens the dataset empty from its field definitions; no RemoteServer or ProviderName is set
    // on this one.
    local.CreateDataSet();
    local.Append();
    local.Fields()[0]->SetAsInteger(5);
    local.Post();
    EXPECT_EQ(local.RecordCount(), 1);
}

TEST_F(ProviderTest, StandardReconcileAnswerShowsTheMessageAndAborts)
{
    QStringList shown;
    // The hook answers in place of a message box and captures a local list by reference, so it has
    // to be removed before the test returns.
    Application->SetMessageHook([&](const QString& text, const QString&, int) { shown << text; return IDOK; });
    const EReconcileError error(u"Registro modificado por otro usuario"_qs);
    EXPECT_EQ(ds.ReconcileError(error, TUpdateKind::ukModify), TReconcileAction::raAbort);
    EXPECT_EQ(shown, QStringList{error.Message()});

    ds.OnReconcileError = [](TDataSet*, const EReconcileError&, TUpdateKind kind, TReconcileAction& action) {
        action = kind == TUpdateKind::ukDelete ? TReconcileAction::raSkip : TReconcileAction::raCancel;
    };
    EXPECT_EQ(ds.ReconcileError(error, TUpdateKind::ukDelete), TReconcileAction::raSkip);
    // Still the one message from before: with a handler assigned, its action is the answer and
    // nothing is shown.
    EXPECT_EQ(shown.size(), 1);
    Application->SetMessageHook(nullptr);
}

TEST_F(ProviderTest, HostDataSourceFollowsTheDataSet)
{
    NDataSource source(nullptr, u"dsEmpresas"_qs);
    source.SetDataSet(&ds);
    int changes = 0;
    source.OnDataChange = [&](QObject* sender, TField*) { changes += sender == &source; };
    ds.Open();
    ds.Next();
    // One change for opening on the first row and one for Next, which moves to the second of the
    // two rows. Events with another sender would add 0.
    EXPECT_EQ(changes, 2);
}

} // namespace
