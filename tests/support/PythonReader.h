#pragma once
// Runs one of the independent readers (a script for Debian's own /usr/bin/python3) on a file and
// parses the JSON it prints; fails the test on error.
#include <QJsonDocument>
#include <QString>

namespace testpython {

QJsonDocument Read(const char* script, const QString& path);

} // namespace testpython
