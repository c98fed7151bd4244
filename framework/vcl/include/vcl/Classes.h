#pragma once
// String lists and the common event types.
#include "vcl/VclExport.h"
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

using TNotifyEvent = std::function<void(QObject* Sender)>;

class VCL_EXPORT TStringList {
public:
    TStringList() = default;
    TStringList(std::initializer_list<QString> lines) : FLines(lines) {}

    int Count() const { return static_cast<int>(FLines.size()); }
    int Add(const QString& line) { FLines.append(line); return Count() - 1; }
    void Insert(int index, const QString& line) { FLines.insert(index, line); }
    void Delete(int index) { FLines.removeAt(index); }
    void Clear() { FLines.clear(); }
    void Assign(const TStringList& other) { FLines = other.FLines; }
    int IndexOf(const QString& line) const; // without regard to case, as the class library does

    const QString& operator[](int index) const { return FLines.at(index); }
    QString& operator[](int index) { return FLines[index]; }
    const QString& Strings(int index) const { return FLines.at(index); }
    void SetStrings(int index, const QString& line) { FLines[index] = line; }

    // Lines joined, each followed by a carriage return and a line feed.
    QString Text() const;
    // Splits at CR LF, LF or CR.
    void SetText(const QString& text);

    const QStringList& Lines() const { return FLines; }
    bool operator==(const TStringList& other) const { return FLines == other.FLines; }

private:
    QStringList FLines;
};
