#pragma once
// Text and number conversions under the process's format settings.
#include "vcl/VclExport.h"
#include "vcl/DateTime.h"
#include <QChar>
#include <QLocale>
#include <QString>
#include <cstdint>

struct VCL_EXPORT TFormatSettings {
    QString ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    QChar DateSeparator = QLatin1Char('/');
    QChar DecimalSeparator = QLatin1Char('.');
};

// The process-wide settings; the host may change them, the lookup dialog repairs a blank format.
extern VCL_EXPORT TFormatSettings FormatSettings;

// Removes every leading and trailing character with code 0 to 32.
VCL_EXPORT QString Trim(const QString& text);
QString TrimLeft(const QString& text);
QString TrimRight(const QString& text);

// Decimal integer text (optional sign, surrounding blanks allowed); EConvertError otherwise.
VCL_EXPORT int StrToInt(const QString& text);
VCL_EXPORT bool TryStrToInt(const QString& text, int& value);
int64_t StrToInt64(const QString& text);
VCL_EXPORT bool TryStrToInt64(const QString& text, int64_t& value);
QString IntToStr(int64_t value);
double StrToFloat(const QString& text);
bool TryStrToFloat(const QString& text, double& value);

// Date text in the short date format; the empty text is no date.
VCL_EXPORT TDateTime StrToDate(const QString& text);
VCL_EXPORT bool TryStrToDate(const QString& text, TDateTime& value);
// A date, optionally followed by a time (hh:mm[:ss]).
VCL_EXPORT TDateTime StrToDateTime(const QString& text);
VCL_EXPORT bool TryStrToDateTime(const QString& text, TDateTime& value);
VCL_EXPORT QString DateToStr(TDateTime value);
VCL_EXPORT QString DateTimeToStr(TDateTime value);

// Formats with the tokens d, dd, m, mm, M, MM, yy, yyyy, YY, YYYY, h, hh, n, nn, s, ss, z, zzz and
// "/" (the date separator) and ":"; other characters are copied.
VCL_EXPORT QString FormatDateTime(const QString& format, TDateTime value);

// A number by a display format of the class library: "0" a digit always written, "#" a digit
// written only when significant, a "," among the integer digits groups thousands, "." starts the
// decimals. The separators written are the locale's, so "#,##0.00" reads "1.234.567,89" in
// Spanish of Colombia. The value is rounded to the decimals the format allows.
VCL_EXPORT QString FormatFloat(const QString& format, double value, const QLocale& locale);

VCL_EXPORT QString UpperCase(const QString& text);
// Turns only the letters a to z into capitals: every character keeps its position (a full upper
// case may change the length, as "ß" becoming "SS" does).
VCL_EXPORT QString AsciiUpperCase(const QString& text);
