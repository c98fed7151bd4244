/*
 * Runs a script on the file, waits up to a minute and parses its standard output as JSON. Failures
 * are recorded with EXPECT, which does not stop the test, so the caller still gets a document, a
 * null one when parsing failed.
 */
#include "PythonReader.h"
#include <QProcess>
#include <gtest/gtest.h>

namespace testpython {

QJsonDocument Read(const char* script, const QString& path, const QStringList& arguments)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QString::fromUtf8(script), path} + arguments);
    python.waitForFinished(60000);
    const QByteArray out = python.readAllStandardOutput();
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc;
}

} // namespace testpython
