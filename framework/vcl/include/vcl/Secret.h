#pragma once
// Overwriting the memory of a password once nothing needs it, so that it does not outlive its use
// in the heap (a core dump, a swapped page).
#include "vcl/VclExport.h"
#include <QByteArray>
#include <QString>
#include <string>

// Overwrites the text's characters in place and empties it. Copies of a QString share one buffer,
// so every copy that shares it is blanked too: call it when no holder needs the text any more.
VCL_EXPORT void WipeText(QString& text);
void WipeBytes(QByteArray& bytes);
VCL_EXPORT void WipeBytes(std::string& bytes);
