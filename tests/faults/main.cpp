#include <appserver/ZNmRpansServer.h>
#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

namespace faults {
int RunMemoryFaultJob(); // MemoryFaultTests.cpp
}

int main(int argc, char** argv)
{
    // A short wait for a locked SQLite file, as the ctest environment sets it.
    if (qEnvironmentVariableIsEmpty("ZENTIX_SQLITE_BUSY_TIMEOUT_MS"))
        qputenv("ZENTIX_SQLITE_BUSY_TIMEOUT_MS", "200");
    if (qEnvironmentVariableIsEmpty("ZENTIX_OPEN_COMMAND"))
        qputenv("ZENTIX_OPEN_COMMAND", "none");
    QApplication app(argc, argv);
    // A child of the memory cases does its one job and ends at once, under its limit.
    if (const int status = faults::RunMemoryFaultJob(); status >= 0)
        ::_exit(status);
    RegisterZNmRpansServer();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
