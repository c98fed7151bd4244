/*
 * Starts a child process, waits for it within a time limit and gathers its outcome and output.
 */
#include "ProgramRun.h"
#include <QProcess>

ProgramResult RunProgram(const QString& program, const QStringList& arguments, const QString& folder,
                         const QProcessEnvironment& environment, const std::function<void()>& inChild, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice()); // no terminal
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(program, arguments);
    ProgramResult result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        // kill() does not wait, so this second wait lets the process end before its remaining
        // output is read.
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        // After a crash `finished` is true but `status` stays -1.
        result.status = process.exitCode();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}
