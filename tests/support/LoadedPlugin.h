/*
 * Owns one dlopen handle for the object's lifetime and casts looked-up symbols to the function
 * types declared here. Callers test Ok before Get, and keep the object alive while they use a
 * function taken from it.
 */
#pragma once
// The built plug-in opened as the host opens it, with dlopen, and the types of its C exports.
#include <vcl/SysString.h>
#include <dlfcn.h>
#include <cstdint>

namespace plugin {

using LoadFn = uint32_t (*)(uint32_t, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR);
using LoadWFn = uint32_t (*)(uint32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                             const char16_t*, const char16_t*, const char16_t*, const char16_t*);
using VoidFn = void (*)();
using GetFn = void (*)(BSTR*);
using GetWFn = const char16_t** (*)(const char16_t**);
using HeightFn = void (*)(int32_t);
using SizeFn = void (*)(int32_t, int32_t);
using SizeWFn = void (*)(RTLSTR, RTLSTR);

class TLoadedPlugin {
public:
    // RTLD_NOW resolves undefined functions here, so a missing one leaves Ok false instead of
    // failing at a later call.
    explicit TLoadedPlugin(const char* path) : FHandle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~TLoadedPlugin() { if (FHandle) dlclose(FHandle); }
    // A copy would close the same handle twice.
    TLoadedPlugin(const TLoadedPlugin&) = delete;
    TLoadedPlugin& operator=(const TLoadedPlugin&) = delete;

    // The cast is unchecked: F must match the real signature of the export, and a name not found
    // gives null.
    template <class F> F Get(const char* name) const { return reinterpret_cast<F>(dlsym(FHandle, name)); }
    bool Ok() const { return FHandle != nullptr; }

private:
    void* FHandle;
};

} // namespace plugin
