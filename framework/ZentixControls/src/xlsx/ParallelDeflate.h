#pragma once
// One piece of a deflate stream that several threads compress at once, as parallel gzip does:
// each piece is raw deflate of its own bytes, ended by a full flush (byte-aligned, no reference
// to earlier data) or, for the last piece, by the final block; the pieces concatenated in order
// are one valid stream. Their CRC-32s join with crc32_combine.
#include <cstdint>
#include <string>
#include <string_view>

namespace xlsx {

struct TDeflatedPiece {
    std::string Bytes;          // compressed
    std::uint64_t Size = 0;     // uncompressed bytes
    std::uint32_t Crc = 0;      // CRC-32 of the uncompressed bytes
};

// Compresses `data` at the reference writer's level (6); `last` ends the stream.
TDeflatedPiece DeflatePiece(std::string_view data, bool last);

// The CRC-32 of a stream that continues `before` (of the bytes so far) with `piece`.
std::uint32_t CombineCrc(std::uint32_t before, const TDeflatedPiece& piece);

} // namespace xlsx
