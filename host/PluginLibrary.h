#pragma once
// The plug-in library as the host sees it: loaded at run time, driven only through its C exports.
#include <QLibrary>
#include <QString>
#include <cstdint>

namespace ReportService {
class TService;
}

class PluginLibrary {
public:
    using LoadW = uint32_t (*)(uint32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                               const char16_t*, const char16_t*, const char16_t*, const char16_t*);
    using Unload = void (*)();
    using Resize = void (*)(int32_t, int32_t);

    // The plug-in beside the program (the build tree), or in the package's library folder relative
    // to it (an installed tree); that folder's path when neither holds one.
    static QString DefaultPath();

    // The report's service of the library at `path` (empty: DefaultPath()), loaded for it alone: no
    // export is called, so nothing of the window is built; the library stays loaded. Null, with a
    // Spanish message, when the library cannot be loaded or offers another version of the service.
    static ReportService::TService* FindService(const QString& path, QString& error);

    // False with a Spanish message when the library or one of its exports is missing.
    bool Open(const QString& path, QString& error);
    void Close();

    LoadW ZOpLoadDllW = nullptr;
    Unload ZOpUnLoadDll = nullptr;
    Resize CambiarTamano = nullptr;

private:
    QLibrary FLibrary;
};
