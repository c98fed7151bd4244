#include "ZipSink.h"
#include <zip.h>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <unistd.h>

namespace xlsx {

// The descriptor and the first error a write met, which minizip itself does not keep.
struct TZipSink::TState {
    int Fd = -1;
    int Error = 0;
};

namespace {

using TState = TZipSink::TState;

voidpf ZCALLBACK OpenFd(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK ReadFd(voidpf, voidpf, void*, uLong) { return 0; }

// After the first failure nothing more is written, but minizip is told the write went through:
// its own failure paths leak what it allocated for the entry, and the sink raises the recorded
// error right after the call anyway (TZipSink::Check), so the file is never taken as complete.
uLong ZCALLBACK WriteFd(voidpf, voidpf stream, const void* buffer, uLong size)
{
    auto* state = static_cast<TState*>(stream);
    const char* at = static_cast<const char*>(buffer);
    uLong left = size;
    while (left > 0 && !state->Error) {
        const ssize_t n = ::write(state->Fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A short write without an error is the disk or the size limit running out.
            state->Error = n < 0 ? errno : ENOSPC;
            break;
        }
        at += n;
        left -= uLong(n);
    }
    return size;
}

ZPOS64_T ZCALLBACK TellFd(voidpf, voidpf stream)
{
    auto* state = static_cast<TState*>(stream);
    const off_t at = ::lseek(state->Fd, 0, SEEK_CUR);
    if (at < 0 && !state->Error)
        state->Error = errno;
    return at < 0 ? ZPOS64_T(-1) : ZPOS64_T(at);
}

long ZCALLBACK SeekFd(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* state = static_cast<TState*>(stream);
    const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END : SEEK_SET;
    if (::lseek(state->Fd, off_t(offset), whence) < 0) {
        if (!state->Error)
            state->Error = errno;
        return -1;
    }
    return 0;
}

int ZCALLBACK CloseFd(voidpf, voidpf) { return 0; } // the descriptor is the caller's

int ZCALLBACK ErrorFd(voidpf, voidpf stream) { return static_cast<TState*>(stream)->Error; }

zip_fileinfo EntryInfo()
{
    zip_fileinfo info{};
    // 1 January 1980, as the reference writer dates its entries.
    info.dosDate = (1u << 5 | 1u) << 16;
    return info;
}

} // namespace

TZipSink::TZipSink(int fd) : FState(std::make_unique<TState>())
{
    FState->Fd = fd;
    zlib_filefunc64_def io{};
    io.zopen64_file = OpenFd;
    io.zread_file = ReadFd;
    io.zwrite_file = WriteFd;
    io.ztell64_file = TellFd;
    io.zseek64_file = SeekFd;
    io.zclose_file = CloseFd;
    io.zerror_file = ErrorFd;
    io.opaque = FState.get();
    FZip = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &io);
    // Opening writes nothing yet: without a write error, only its allocation can have failed.
    if (!FZip && FState->Error)
        throw std::system_error(FState->Error, std::generic_category(), "zip open");
    if (!FZip)
        throw std::bad_alloc();
}

TZipSink::~TZipSink()
{
    // An unfinished container is abandoned: its file is the caller's to discard.
    if (FZip)
        zipClose(FZip, nullptr);
}

void TZipSink::Check(int result, const char* what)
{
    if (FState->Error)
        throw std::system_error(FState->Error, std::generic_category(), what);
    // minizip's own allocations and zlib's state report these.
    if (result == ZIP_INTERNALERROR || result == Z_MEM_ERROR)
        throw std::bad_alloc();
    if (result != ZIP_OK)
        throw std::system_error(result == ZIP_ERRNO ? EIO : EINVAL, std::generic_category(), what);
}

void TZipSink::AddPart(const std::string& name, std::string_view xml)
{
    const zip_fileinfo info = EntryInfo();
    Check(zipOpenNewFileInZip4_64(FZip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0,
                                  -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, 0),
          "zip entry");
    Check(zipWriteInFileInZip(FZip, xml.data(), unsigned(xml.size())), "zip write");
    Check(zipCloseFileInZip(FZip), "zip entry close");
}

void TZipSink::BeginRawEntry(const std::string& name, bool zip64)
{
    const zip_fileinfo info = EntryInfo();
    FZip64 = zip64;
    Check(zipOpenNewFileInZip4_64(FZip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1,
                                  -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, zip64 ? 1 : 0),
          "zip entry");
}

void TZipSink::WriteRaw(std::string_view compressed)
{
    constexpr std::size_t kChunk = 1u << 30;
    while (!compressed.empty()) {
        const std::size_t n = std::min(compressed.size(), kChunk);
        Check(zipWriteInFileInZip(FZip, compressed.data(), unsigned(n)), "zip write");
        compressed.remove_prefix(n);
    }
}

void TZipSink::EndRawEntry(std::uint64_t uncompressedSize, std::uint32_t crc)
{
    // Without the large-file fields the local header cannot tell a size past 4 GiB.
    if (!FZip64 && uncompressedSize >= 0xFFFFFFFFu)
        throw std::system_error(EFBIG, std::generic_category(), "zip64 needed");
    Check(zipCloseFileInZipRaw64(FZip, uncompressedSize, crc), "zip entry close");
}

void TZipSink::Close()
{
    void* zip = FZip;
    FZip = nullptr;
    Check(zipClose(zip, nullptr), "zip close");
}

} // namespace xlsx
