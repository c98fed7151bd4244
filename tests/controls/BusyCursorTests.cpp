// A provider's statement runs on the UI thread: the pointer shows the wait while it runs, and
// comes back whether the statement answers or fails.
#include "ZentixControls/NClientDataSet.h"
#include <vcl/Application.h>
#include <vcl/Exceptions.h>
#include <QCursor>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

struct Probe {
    std::vector<int> Shapes; // the override cursor's shape at each statement, -1 for none
    bool Fail = false;
};
Probe* gProbe = nullptr;

int OverrideShape()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : -1;
}

class ProbeServer : public IAppServer {
public:
    TDataPacketPtr AS_GetRecords(const QString&, const QString&, const TParams&) override
    {
        gProbe->Shapes.push_back(OverrideShape());
        if (gProbe->Fail)
            throw EDatabaseError(QStringLiteral("No se pudo leer la base de datos"));
        auto packet = std::make_shared<TDataPacket>();
        TColumnData column(QStringLiteral("COD"), TFieldType::ftInteger);
        column.AppendInt(1);
        packet->Columns.push_back(std::move(column));
        return packet;
    }
};

} // namespace

TEST(BusyCursorTest, ShownWhileTheStatementRunsAndRestoredAfterAnswersAndFailures)
{
    Probe probe;
    gProbe = &probe;
    RegisterAppServer(QStringLiteral("CursorProbe"),
                      [](const TConnectionSettings&) -> std::unique_ptr<IAppServer> { return std::make_unique<ProbeServer>(); });
    NDCOMConnection connection(nullptr, QStringLiteral("DCOMConnection"));
    connection.ServerName = QStringLiteral("CursorProbe");
    NClientDataSet ds(nullptr, QStringLiteral("QryProbe"));
    ds.RemoteServer = &connection;
    ds.ProviderName = QStringLiteral("DspProbe");
    ds.CommandText = QStringLiteral("SELECT 1 AS COD");

    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 1);
    ds.Close();
    EXPECT_EQ(OverrideShape(), -1);

    probe.Fail = true;
    EXPECT_THROW(ds.Open(), EDatabaseError);
    EXPECT_EQ(OverrideShape(), -1);

    // Inside a caller's own wait, the caller's wait stays after the statement.
    {
        TBusyCursor outer;
        probe.Fail = false;
        ds.Open();
        ds.Close();
        EXPECT_EQ(OverrideShape(), int(Qt::WaitCursor));
    }
    EXPECT_EQ(OverrideShape(), -1);
    EXPECT_EQ(probe.Shapes, (std::vector<int>{Qt::WaitCursor, Qt::WaitCursor, Qt::WaitCursor}));
    gProbe = nullptr;
}
