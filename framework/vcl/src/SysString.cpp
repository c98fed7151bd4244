/*
 * Allocates and converts two kinds of UTF-16 string whose pointer addresses the first character
 * while the bookkeeping sits just before it. A BSTR has a 32-bit byte count and a single owner; an
 * RTLSTR has a reference count and a length in characters. Each kind must be released by its own
 * function, since each steps back a different distance to find the block to free. The QString
 * conversions are built on these functions and turn a failed allocation into std::bad_alloc.
 */
#include "vcl/SysString.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Lies immediately before the characters, so HeaderOf reaches it by subtracting its size. Any
// change of layout must keep that distance the same in RtlStrNew.
struct RuntimeHeader {
    std::atomic<int32_t> RefCount;
    int32_t Length;
};

RuntimeHeader* HeaderOf(RTLSTR text)
{
    return reinterpret_cast<RuntimeHeader*>(reinterpret_cast<char*>(text) - sizeof(RuntimeHeader));
}

uint32_t WideLength(const char16_t* text)
{
    uint32_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

} // namespace

extern "C" {

BSTR SysAllocStringLen(const char16_t* text, uint32_t length)
{
    // Keeps the byte count, with prefix and terminator added, within 32 bits.
    if (length > (std::numeric_limits<uint32_t>::max() - 8) / 2)
        return nullptr;
    const uint32_t bytes = length * 2;
    auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
    if (!block)
        return nullptr;
    // The prefix counts bytes without the terminator: "abc" stores 6, and SysStringLen halves it
    // to 3.
    std::memcpy(block, &bytes, sizeof bytes);
    auto* chars = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const char16_t* text)
{
    // Null stays null, whereas an empty text gets a real block of length 0.
    if (!text)
        return nullptr;
    return SysAllocStringLen(text, WideLength(text));
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

uint32_t SysStringByteLen(BSTR text)
{
    if (!text)
        return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<char*>(text) - sizeof(uint32_t), sizeof bytes);
    return bytes;
}

uint32_t SysStringLen(BSTR text)
{
    return SysStringByteLen(text) / 2;
}

RTLSTR RtlStrNew(const char16_t* text, int32_t length)
{
    if (length < 0 || length > (std::numeric_limits<int32_t>::max() - 64) / 2)
        return nullptr;
    auto* block = static_cast<char*>(std::malloc(sizeof(RuntimeHeader) + (size_t(length) + 1) * sizeof(char16_t)));
    if (!block)
        return nullptr;
    auto* header = new (block) RuntimeHeader{};
    // The caller starts out holding the one reference and must give it up with RtlStrRelease.
    header->RefCount.store(1);
    header->Length = length;
    auto* chars = reinterpret_cast<char16_t*>(block + sizeof(RuntimeHeader));
    if (text && length)
        std::memcpy(chars, text, size_t(length) * sizeof(char16_t));
    chars[length] = 0;
    return chars;
}

void RtlStrAddRef(RTLSTR text)
{
    if (text)
        HeaderOf(text)->RefCount.fetch_add(1);
}

void RtlStrRelease(RTLSTR text)
{
    if (!text)
        return;
    RuntimeHeader* header = HeaderOf(text);
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // Deciding on that result lets only one of several threads free the block.
    if (header->RefCount.fetch_sub(1) == 1) {
        header->~RuntimeHeader();
        std::free(header);
    }
}

int32_t RtlStrRefCount(RTLSTR text)
{
    return text ? HeaderOf(text)->RefCount.load() : 0;
}

int32_t RtlStrLength(RTLSTR text)
{
    return text ? HeaderOf(text)->Length : 0;
}

} // extern "C"

QString FromSysString(BSTR text)
{
    if (!text)
        return QString();
    // The stored length is used, so zero characters inside the string survive; FromWideText stops
    // at the first one.
    return QString::fromUtf16(text, static_cast<qsizetype>(SysStringLen(text)));
}

QString FromWideText(const char16_t* text)
{
    if (!text)
        return QString();
    return QString::fromUtf16(text, static_cast<qsizetype>(WideLength(text)));
}

QString FromRuntimeString(RTLSTR text)
{
    if (!text)
        return QString();
    return QString::fromUtf16(text, RtlStrLength(text));
}

BSTR ToSysString(const QString& text)
{
    BSTR result = SysAllocStringLen(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<uint32_t>(text.size()));
    if (!result)
        throw std::bad_alloc();
    return result;
}

RTLSTR ToRuntimeString(const QString& text)
{
    RTLSTR result = RtlStrNew(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
    if (!result)
        throw std::bad_alloc();
    return result;
}
