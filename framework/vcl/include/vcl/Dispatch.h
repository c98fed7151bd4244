#pragma once
// The single door through which Qt reaches a handler. Qt forbids exceptions unwinding through its
// event loop, so every signal or event that fires a handler runs it through Dispatch, which catches
// everything: EAbort ends the action silently, anything else goes to Application->HandleException.
#include "vcl/VclExport.h"
#include <QObject>
#include <utility>

namespace vcl::detail {
VCL_EXPORT void ReportException(QObject* sender, std::exception_ptr error);
// Counts the handlers on the stack, so that a close or an unload waits for them.
VCL_EXPORT void EnterHandler() noexcept;
VCL_EXPORT void LeaveHandler() noexcept;
int HandlerDepth() noexcept;
struct THandlerScope {
    THandlerScope() noexcept { EnterHandler(); }
    ~THandlerScope() { LeaveHandler(); }
    THandlerScope(const THandlerScope&) = delete;
    THandlerScope& operator=(const THandlerScope&) = delete;
};
}

// Runs the handler; true when it ended normally, false when it raised (the error was reported).
template <class Handler>
bool Dispatch(QObject* sender, Handler&& handler) noexcept
{
    const vcl::detail::THandlerScope scope;
    try {
        std::forward<Handler>(handler)();
        return true;
    } catch (...) {
        vcl::detail::ReportException(sender, std::current_exception());
        return false;
    }
}
