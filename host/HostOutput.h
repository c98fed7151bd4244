#pragma once
// The lines a run without a window writes: the messages and progress on standard error, what was
// written (or the check's report) on standard output.
#include <QString>
#include <cstdio>

// Writes the text and a line end to `to`, the framework's CR line breaks as line ends (a terminal
// would write the next line over them). False, with errno set, when the line could not be written whole.
bool PrintLine(const QString& text, std::FILE* to = stderr);
