// Opens the report's detail query through the real dataset and application server, and prints the
// time and the peak resident memory. Usage:
//   detail_open_bench SQLITE file.db FROM TO
//   ZENTIX_PASSWORD=... detail_open_bench POSTGRESQL host:port database user FROM TO
// FROM and TO are dd/MM/yyyy.
#include "DNmRpans.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/NDCOMConnection.h>
#include <appserver/ZNmRpansServer.h>
#include <vcl/SysUtils.h>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

static long PeakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool pg = args.size() >= 2 && args[1].compare("POSTGRESQL", Qt::CaseInsensitive) == 0;
    if ((!pg && args.size() != 5) || (pg && args.size() != 7)) {
        std::fprintf(stderr, "uso: detail_open_bench SQLITE archivo DESDE HASTA | POSTGRESQL servidor base usuario DESDE HASTA\n");
        return 2;
    }
    RegisterZNmRpansServer();
    NDCOMConnection connection(nullptr, "DCOMCnction");
    connection.ServerName = "ZNmRpans.ZNmRpansDmr";
    connection.ConnectionSettings.Protocol = args[1];
    connection.ConnectionSettings.Server = args[2];
    if (pg) {
        connection.ConnectionSettings.Alias = args[3];
        connection.ConnectionSettings.User = args[4];
        connection.ConnectionSettings.Password = qEnvironmentVariable("ZENTIX_PASSWORD");
    }
    TDtmNmRpans module(nullptr);
    module.EnlazarServidor(&connection);
    NClientDataSet* query = module.QryNmRpans;
    // Without a main form no payroll-type clause is appended: add the one of all eight types.
    query->CommandText += " AND (A.TIP_NOMI IN ('N','V','D','A','C','X','E','P'))";
    query->Params.ParamByName("PSM_COD_PROT").SetAsSmallInt(0);
    query->Params.ParamByName("PDT_FEC_INIC").SetAsDateTime(StrToDate(args[args.size() - 2]));
    query->Params.ParamByName("PDT_FEC_FINA").SetAsDateTime(StrToDate(args[args.size() - 1]));
    query->Params.ParamByName("PDT_FEC_SIGU").SetAsDateTime(StrToDate(args[args.size() - 1]) + 1);
    query->Params.ParamByName("PSM_COD_EMPR").SetAsSmallInt(1);
    try {
        const auto start = std::chrono::steady_clock::now();
        query->Open();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::size_t bytes = 0;
        for (const TColumnData& column : query->Packet()->Columns)
            bytes += column.ValueBytes();
        std::printf("rows %d  open %.3f s  values %.1f MB  peak RSS %.1f MB\n", query->RecordCount(), seconds,
                    bytes / 1048576.0, PeakRssKb() / 1024.0);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
