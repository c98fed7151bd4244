#include "PluginLibrary.h"
#include "ReportService.h"
#include <vcl/Application.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString PluginLibrary::DefaultPath()
{
    // The build tree keeps it beside the program; an installed tree in the package's folder, at
    // the same place relative to the program whatever the prefix.
    const QDir here(QCoreApplication::applicationDirPath());
    const QString beside = here.filePath(QStringLiteral("libDAvEveri.so"));
    const QString installed = QDir::cleanPath(here.filePath(QStringLiteral(ZENTIX_PLUGIN_DIR "/libDAvEveri.so")));
    for (const QString& path : {beside, installed})
        if (QFileInfo::exists(path))
            return QFileInfo(path).canonicalFilePath();
    return installed;
}

ReportService::TService* PluginLibrary::FindService(const QString& path, QString& error)
{
    // The library offers its service as it loads. Unless unloaded on purpose, a library stays
    // loaded when its QLibrary goes.
    PluginLibrary library;
    if (!library.Open(path.isEmpty() ? DefaultPath() : path, error))
        return nullptr;
    return Application->Service<ReportService::TService>(&error);
}

bool PluginLibrary::Open(const QString& path, QString& error)
{
    FLibrary.setFileName(path);
    if (!FLibrary.load()) {
        error = QStringLiteral("No se pudo cargar el módulo del reporte (%1): %2").arg(path, FLibrary.errorString());
        return false;
    }
    // The casts are unchecked: the aliases in the header must match the plug-in's real signatures.
    ZOpLoadDllW = reinterpret_cast<LoadW>(FLibrary.resolve("ZOpLoadDllW"));
    ZOpUnLoadDll = reinterpret_cast<Unload>(FLibrary.resolve("ZOpUnLoadDll"));
    CambiarTamano = reinterpret_cast<Resize>(FLibrary.resolve("CambiarTamano"));
    if (!ZOpLoadDllW || !ZOpUnLoadDll || !CambiarTamano) {
        error = QStringLiteral("El módulo %1 no ofrece las funciones de carga esperadas.").arg(path);
        FLibrary.unload();
        return false;
    }
    return true;
}

void PluginLibrary::Close()
{
    ZOpLoadDllW = nullptr;
    ZOpUnLoadDll = nullptr;
    CambiarTamano = nullptr;
    if (FLibrary.isLoaded())
        FLibrary.unload();
}
