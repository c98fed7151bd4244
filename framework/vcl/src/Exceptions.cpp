#include "vcl/Exceptions.h"

void Abort()
{
    throw EAbort();
}
