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
    // Room for the worst case: the bound plus the flush markers.
    piece.Bytes.resize(deflateBound(&stream, uLong(data.size())) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(piece.Bytes.data());
    stream.avail_out = uInt(piece.Bytes.size());
    const int result = deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
    if ((last && result != Z_STREAM_END) || (!last && (result != Z_OK || stream.avail_in != 0)))
        throw std::runtime_error("deflate failed");
    piece.Bytes.resize(piece.Bytes.size() - stream.avail_out);
    return piece;
}

std::uint32_t CombineCrc(std::uint32_t before, const TDeflatedPiece& piece)
{
    return std::uint32_t(crc32_combine64(before, piece.Crc, z_off64_t(piece.Size)));
}

} // namespace xlsx
