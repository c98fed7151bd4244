#pragma once
// The zip container of the workbook, from minizip, written through a descriptor the caller
// opened. Sheets arrive already deflated, piece by piece (raw entries); the small parts are
// deflated by minizip itself. Every failed write raises std::system_error with the system's
// error, so a full disk or the size limit never leaves a silently cut file; a failed allocation
// raises std::bad_alloc.
#include "ParallelDeflate.h"
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace xlsx {

class TZipSink {
public:
    // `fd` is open for writing at offset 0 and stays the caller's to close.
    explicit TZipSink(int fd);
    ~TZipSink();
    TZipSink(const TZipSink&) = delete;
    TZipSink& operator=(const TZipSink&) = delete;

    void AddPart(const std::string& name, std::string_view xml);

    // A raw entry: pieces of one deflate stream, then the uncompressed size and CRC. `zip64`
    // gives the entry the large-file fields, needed once it may pass 4 GiB.
    void BeginRawEntry(const std::string& name, bool zip64);
    void WriteRaw(std::string_view compressed);
    void EndRawEntry(std::uint64_t uncompressedSize, std::uint32_t crc);

    // Writes the central directory; the file is complete when this returns.
    void Close();

    struct TState;

private:
    void Check(int result, const char* what);

    std::unique_ptr<TState> FState;
    void* FZip = nullptr;
    bool FZip64 = false;
};

} // namespace xlsx
