#pragma once
// The two string forms that cross the plug-in's C exports.
//
// System string: a 32-bit byte count, then UTF-16 characters, then a NUL; passed as the address
// of the first character. Allocated and freed only here, so host and plug-in share one allocator.
//
// Runtime string: reference-counted UTF-16 (count and length before the characters, NUL after);
// passed as the address of the first character. A callee that keeps it for a call holds a reference.
#include "vcl/VclExport.h"
#include <QString>
#include <cstdint>

extern "C" {
typedef char16_t* BSTR;
VCL_EXPORT BSTR SysAllocString(const char16_t* text);
VCL_EXPORT BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
VCL_EXPORT void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);
VCL_EXPORT uint32_t SysStringByteLen(BSTR text);

typedef char16_t* RTLSTR;
VCL_EXPORT RTLSTR RtlStrNew(const char16_t* text, int32_t length);
VCL_EXPORT void RtlStrAddRef(RTLSTR text);
VCL_EXPORT void RtlStrRelease(RTLSTR text);
VCL_EXPORT int32_t RtlStrRefCount(RTLSTR text);
int32_t RtlStrLength(RTLSTR text);
}

VCL_EXPORT QString FromSysString(BSTR text);   // nullptr is the empty text
VCL_EXPORT QString FromWideText(const char16_t* text);
VCL_EXPORT QString FromRuntimeString(RTLSTR text);
BSTR ToSysString(const QString& text);
RTLSTR ToRuntimeString(const QString& text);

// Holds one reference to a runtime string for the life of the holder.
class VCL_EXPORT TRuntimeStringRef {
public:
    explicit TRuntimeStringRef(RTLSTR text) : FText(text) { if (FText) RtlStrAddRef(FText); }
    ~TRuntimeStringRef() { if (FText) RtlStrRelease(FText); }
    TRuntimeStringRef(const TRuntimeStringRef&) = delete;
    TRuntimeStringRef& operator=(const TRuntimeStringRef&) = delete;
    QString Text() const { return FromRuntimeString(FText); }

private:
    RTLSTR FText;
};
