/*
 * Tracks how deep the UI thread is in handlers and reports what they throw to Application.
 */
#include "vcl/Dispatch.h"
#include "vcl/Application.h"
#include <new>

namespace vcl::detail {

namespace {
int gHandlerDepth = 0; // UI thread only
}

void EnterHandler() noexcept { ++gHandlerDepth; }

void LeaveHandler() noexcept
{
    // Nested handlers give one notice, when the outermost leaves; each EnterHandler needs its
    // LeaveHandler.
    if (--gHandlerDepth == 0 && Application)
        Application->HandlersEnded();
}

int HandlerDepth() noexcept { return gHandlerDepth; }

// `error` must hold an exception: rethrowing a null one is undefined.
void ReportException(QObject* sender, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        // The silent end of an action.
    } catch (const Exception& e) {
        Application->HandleException(sender, e);
    } catch (...) {
        Application->HandleException(sender, Exception(FailureMessage(std::current_exception())));
    }
}

} // namespace vcl::detail
