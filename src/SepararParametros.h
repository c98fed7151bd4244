#pragma once
#include <QString>

// Splits the extra parameter line into gSlParams and leaves in `line` its last entry that begins
// with "AND" (in any case), or the empty text.
void SepararParametros(QString& line);
