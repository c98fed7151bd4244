// Shows the prototype lookup of the loaded parameter screen and saves a picture of the dialog:
//   lookup_screenshot FILE.png
// Run it on a real display (or a virtual one); it is no test.
#include "DLLUFORM.h"
#include "LookupFixture.h"
#include "UCrearProceso.h"
#include "UNmRpans.h"
#include <ZentixControls/TZPField.h>
#include <ZentixProcesos/Ugnproce.h>
#include <appserver/ZNmRpansServer.h>
#include <vcl/Application.h>
#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s ARCHIVO.png\n", argv[0]);
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    InstallSpanishLocale();
    RegisterZNmRpansServer();
    const TConnectionSettings settings = lookuptest::Settings();
    gStProtocolo = settings.Protocol;
    gStParSrv = settings.Server;
    Application->Tag = 1;
    CrearProceso();
    FrmNmRpans->show();

    bool saved = false;
    QTimer::singleShot(300, Captura, [&] {
        saved = Captura->grab().save(target);
        Captura->BitBtn2->Click();
    });
    FrmNmRpans->ZPFieldCodProt->click();
    LiberarProceso();
    std::fprintf(saved ? stdout : stderr, saved ? "guardada: %s\n" : "no se pudo guardar %s\n", argv[1]);
    return saved ? 0 : 1;
}
