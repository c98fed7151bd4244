#pragma once
// Exception types of the class-library layer. Every failure the user can cause is one of these,
// carrying a Spanish message that the application's handler shows.
#include "vcl/VclExport.h"
#include <QString>
#include <exception>
#include <string>

class VCL_EXPORT Exception : public std::exception {
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toStdString()) {}
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    QString FMessage;
    std::string FUtf8;
};

// Ends the action that raised it without any message.
class VCL_EXPORT EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operación abortada")) {}
};

// A text that is no number or no date under the current format settings.
class VCL_EXPORT EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Dataset, field and provider failures.
class VCL_EXPORT EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// The one text for an allocation that failed, wherever the failure is reported.
VCL_EXPORT QString OutOfMemoryMessage();

// The one translation of a failure into what the user reads, for every place that reports one
// (Qt's edge, the report's core, the host): an Exception's own Spanish message; an allocation
// that failed as OutOfMemoryMessage(); any other, never in its own words alone. Not for EAbort,
// the silent end, which callers tell apart first.
VCL_EXPORT QString FailureMessage(std::exception_ptr error);

// Raises EAbort: the silent end of the current action.
[[noreturn]] VCL_EXPORT void Abort();
