#pragma once
// Runs one of the independent readers (a script for Debian's own /usr/bin/python3) on a file and
// parses the JSON it prints; fails the test on error.
#include <QJsonDocument>
#include <QString>
#include <QStringList>

namespace testpython {

// arguments: what the script takes after the path.
QJsonDocument Read(const char* script, const QString& path, const QStringList& arguments = {});

} // namespace testpython
