#pragma once
// What the host settles in its environment before the QApplication exists, where Qt reads it: the
// platform plug-in to use and a private runtime folder.
#include <QString>

// Before anything opens a file: a standard descriptor (0, 1, 2) the process was started without
// is opened on /dev/null, so that no file the run creates (the export's temporary) takes its number
// and receives what is meant for standard output. Whether standard output was one of them: the
// batch's result line then has nowhere to go.
void GuardStandardDescriptors();
bool StandardOutputWasClosed();
// A reader that closed the pipe of standard output ends the writing with EPIPE, which the batch
// tells, instead of SIGPIPE ending the process without a word.
void IgnoreBrokenPipes();

// Chooses the platform. Without any display named, the batch run works offscreen and the window
// cannot start: false with the message to print. With a display named, Qt tries it first and
// falls back to offscreen when it cannot be opened (a stale DISPLAY): the batch run goes on
// there, and the window stops when DisplayUnavailable() says so.
bool ChoosePlatform(bool batch, QString& message);
// After the QApplication: takes the host's list out of the environment again, so that programs the
// host starts (the file's opener) choose their own platform; true, with the message to print, when
// the display named could not be opened and Qt fell back to offscreen.
bool DisplayUnavailable(QString& message);

// Qt warns at every start when XDG_RUNTIME_DIR is unset. When it is, it is set to
// <temp>/runtime-<uid>, created private (0700); when that name is not ours or is open to others,
// to a fresh private folder beside it. An existing XDG_RUNTIME_DIR is left alone.
void ProvideRuntimeFolder();

// The system account the host runs as, by its user id in the user database (USER and the like can
// say anything): the file's author when the database login is empty. Empty when it has no name.
QString SystemAccount();

// Keeps the platform plug-ins' notes (those of a display that cannot be opened among them) off
// standard error while it lives: the host says in its own words what they mean. Other messages
// go where they went.
class QuietPlatformNotes {
public:
    QuietPlatformNotes();
    ~QuietPlatformNotes();
    QuietPlatformNotes(const QuietPlatformNotes&) = delete;
    QuietPlatformNotes& operator=(const QuietPlatformNotes&) = delete;
};
