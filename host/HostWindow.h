#pragma once
// The host's main window: a task area in which the plug-in's form is embedded.
#include "HelpWindow.h"
#include "HostOptions.h"
#include "PluginLibrary.h"
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace ReportService {
class TService;
}

class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HostWindow(HostOptions options);
    ~HostWindow() override;

    // Loads the plug-in and embeds its form; false (after telling the user) when it fails.
    bool LoadPlugin();
    // Unloads the plug-in; while one of its handlers runs (a query, an export), asks it to stop
    // instead and returns false: the plug-in must not go from under its own stack.
    bool UnloadPlugin();
    QWidget* TaskArea() const { return FTaskArea; }
    // Where the window's failures go instead of a message box (a batch run prints them).
    std::function<void(const QString&)> OnError;
    QWidget* PluginForm() const { return FForm; }

    // F1: the clerk's guide in a window of its own, the first of these places that holds it;
    // when none does, a message names them all.
    void ShowGuide();
    void SetGuidePlaces(QStringList places) { FGuidePlaces = std::move(places); }
    HelpWindow* Help() const { return FHelp; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowError(const QString& text);
    // Has the plug-in's connection open its database now (the window, not a batch run).
    void OpenDatabase();

    HostOptions FOptions;
    PluginLibrary FPlugin;
    ReportService::TService* FService = nullptr; // the loaded plug-in's
    QWidget* FTaskArea;
    QPointer<QWidget> FForm;
    bool FLoaded = false;
    bool FCloseWanted = false; // a close waits for the running handler to end
    QStringList FGuidePlaces;
    QPointer<HelpWindow> FHelp;
};
