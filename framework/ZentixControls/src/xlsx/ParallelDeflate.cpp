#include "ParallelDeflate.h"
#include <zlib.h>
#include <new>
#include <stdexcept>

namespace xlsx {

TDeflatedPiece DeflatePiece(std::string_view data, bool last)
{
    TDeflatedPiece piece;
    piece.Size = data.size();
    piece.Crc = std::uint32_t(crc32_z(crc32_z(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));

    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    struct TEnd {
        z_stream& s;
        ~TEnd() { deflateEnd(&s); }
    } end{stream};
    // Sheet XML shrinks to well under a quarter; the buffer grows if a piece does not.
    piece.Bytes.resize(data.size() / 4 + 1024);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
    std::size_t used = 0;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(piece.Bytes.data() + used);
        stream.avail_out = uInt(piece.Bytes.size() - used);
        const int result = deflate(&stream, flush);
        used = piece.Bytes.size() - stream.avail_out;
        if (result == Z_STREAM_ERROR)
            throw std::runtime_error("deflate failed");
        // Done once the input is used up and zlib had room left for the flush or the end.
        if (last ? result == Z_STREAM_END : (stream.avail_in == 0 && stream.avail_out != 0))
            break;
        piece.Bytes.resize(piece.Bytes.size() * 2);
    }
    piece.Bytes.resize(used);
    // Pieces wait in memory until their turn: they keep only what they use.
    piece.Bytes.shrink_to_fit();
    return piece;
}

std::uint32_t CombineCrc(std::uint32_t before, const TDeflatedPiece& piece)
{
    return std::uint32_t(crc32_combine64(before, piece.Crc, z_off64_t(piece.Size)));
}

} // namespace xlsx
