#include <appserver/ZNmRpansServer.h>
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // A short wait for a locked SQLite file, as the ctest environment sets it.
    if (qEnvironmentVariableIsEmpty("ZENTIX_SQLITE_BUSY_TIMEOUT_MS"))
        qputenv("ZENTIX_SQLITE_BUSY_TIMEOUT_MS", "200");
    if (qEnvironmentVariableIsEmpty("ZENTIX_OPEN_COMMAND"))
        qputenv("ZENTIX_OPEN_COMMAND", "none");
    QApplication app(argc, argv);
    RegisterZNmRpansServer();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
