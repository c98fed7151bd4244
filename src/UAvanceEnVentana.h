#pragma once
#include "ReportRun.h"
#include <QStringList>
#include <memory>

class TFrmInfoP50;

// The progress window as the listener of an Accept: it opens when the copy starts, follows every
// row and the writing of the file, tells the user the file will open, that the run was stopped or
// that the exporter failed, and goes with the listener. Its Stop is the run's "continue?".
class TAvanceEnVentana final : public ReportRun::TSink {
public:
    TAvanceEnVentana();
    ~TAvanceEnVentana() override;

    void PhaseStarted(ReportRun::TPhase phase, std::size_t total) override;
    void ItemStarted(ReportRun::TPhase phase, double identification, const QString& name) override;
    void Progress(ReportRun::TPhase phase, std::size_t done, std::size_t total) override;
    bool Continue() override;
    void Ended(const ReportRun::TOutcome& outcome) override;
    // Kept for the status band, which shows them with the file written.
    void Notice(const QString& text) override { FAvisos << text; }
    const QStringList& Avisos() const { return FAvisos; }

private:
    std::unique_ptr<TFrmInfoP50> FVentana;
    QStringList FAvisos;
};
