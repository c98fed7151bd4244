#pragma once
// Runs a clean-up when the scope ends, however it ends:
//   auto restore = vcl::OnScopeExit([&] { FormatSettings = saved; });
#include <utility>

namespace vcl {

template <class F>
class TScopeGuard {
public:
    explicit TScopeGuard(F action) : FAction(std::move(action)) {}
    TScopeGuard(TScopeGuard&& other) noexcept : FAction(std::move(other.FAction)), FActive(other.FActive)
    {
        other.FActive = false;
    }
    TScopeGuard(const TScopeGuard&) = delete;
    TScopeGuard& operator=(const TScopeGuard&) = delete;
    ~TScopeGuard()
    {
        if (FActive)
            FAction();
    }
    // The clean-up will not run.
    void Dismiss() { FActive = false; }

private:
    F FAction;
    bool FActive = true;
};

template <class F>
[[nodiscard]] TScopeGuard<F> OnScopeExit(F action)
{
    return TScopeGuard<F>(std::move(action));
}

} // namespace vcl
