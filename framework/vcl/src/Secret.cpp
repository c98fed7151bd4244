#include "vcl/Secret.h"
#include <cstring>

namespace {

// explicit_bzero: a plain memset before a free may be dropped by the optimiser.
template <class DataPointer>
void WipeShared(DataPointer& data)
{
    // Static data (a literal) is read-only and never held a typed password.
    if (data.isMutable() && data.data())
        explicit_bzero(data.data(), std::size_t(data.size) * sizeof(*data.data()));
}

} // namespace

void WipeText(QString& text)
{
    WipeShared(text.data_ptr());
    text.clear();
}

void WipeBytes(QByteArray& bytes)
{
    WipeShared(bytes.data_ptr());
    bytes.clear();
}

void WipeBytes(std::string& bytes)
{
    explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
    bytes.shrink_to_fit();
}
