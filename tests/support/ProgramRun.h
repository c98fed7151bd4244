#pragma once
// A program the tests run as a user would: its own environment and folder, no terminal on its
// standard input, its exit status and both outputs collected.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

struct ProgramResult {
    bool finished = false; // ended by itself within the time given
    int status = -1;       // -1: it did not end by itself
    QString out;
    QString err;
};

// `inChild` runs in the child before the program starts; a program still running after
// `timeoutMs` is killed.
ProgramResult RunProgram(const QString& program, const QStringList& arguments, const QString& folder,
                         const QProcessEnvironment& environment, const std::function<void()>& inChild = {},
                         int timeoutMs = 120000);
