#pragma once
// The host's defaults below its command line: its own ZENTIX_* variables, then the user's settings
// file, then the system's: $XDG_CONFIG_HOME/zentix/zentix-host.conf (~/.config when the variable is
// unset), then zentix/zentix-host.conf in each folder of $XDG_CONFIG_DIRS in order (/etc/xdg). No
// other name is read. What none of them gives stays empty, for libpq's own variables to fill. Each
// value keeps where it came from, so that a message about it names the variable, or the file and
// the key. Reading only: the values are checked where the options are read (HostOptions), as the
// command line's are.
//
// Whoever can change a settings file chooses the server the program connects to, and with it where
// the password goes. So a file is read only when nobody else can change it: it, and every folder
// on its way from /, belong to the user who runs the program or to root and give no write
// permission to the group or to others (a folder of root's with the sticky bit, such as /tmp,
// aside: there nobody can replace what is someone else's). A symbolic link on the way is followed
// when it too is the user's or root's, and the folders it leads through are checked the same way.
// Only a regular file is opened: a FIFO, a device, a socket or a folder is refused without being
// opened, and nothing is ever waited for.
#include "HostOptionChecks.h"
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

enum class HostSetting { Protocol, Server, Alias, User, Company, SslMode, ExportFolder, MaxConnections, QueryTimeout };
inline constexpr std::size_t kHostSettingCount = 9;

// The key of a setting in the files, and the variable that overrides them.
QString SettingKey(HostSetting setting);
QString SettingVariable(HostSetting setting);

// The settings files, the user's first: it overrides the system's, which override each other in
// their order.
struct HostSettingsFiles {
    QString User;
    QStringList System;
};
// The files of `environment` (XDG_CONFIG_HOME, XDG_CONFIG_DIRS, HOME), by their names alone: none
// is opened.
HostSettingsFiles StandardSettingsFiles(const QProcessEnvironment& environment);

struct SettingValue {
    QString Value;
    ValueOrigin Origin;
};

// Each setting's value from the highest level that gives one (an empty value gives none), and the
// notices about what the files hold that is passed over (an unknown key, a line that is no
// key=value): the run goes on, and says them before it starts.
struct HostSettings {
    std::array<std::optional<SettingValue>, kHostSettingCount> Values;
    QStringList Notices;

    const std::optional<SettingValue>& Of(HostSetting setting) const { return Values[std::size_t(setting)]; }
};

// Reads the variables of `environment` and the files (a file that does not exist gives nothing).
// Refused, naming the file and why: a file that others can change or that is not a regular file,
// one that cannot be read or is no UTF-8 text, a section that does not close; a key that looks like
// a password (its value never shown); a known key's value that is no plain text (a @Variant, a
// control character).
OptionCheck ReadHostSettings(const QProcessEnvironment& environment, const HostSettingsFiles& files, HostSettings& settings);

struct HostOptions;
// The settings a run goes with, one line each as "clave = valor (origen)": the origin is the option,
// the variable, the settings file's path, "omisión" for the built-in default or "libpq" for what is
// left to libpq (with what libpq's variables give it); the password only as where it comes from,
// never its text; then the settings files' notices.
QStringList SettingsInForce(const HostOptions& options, const QProcessEnvironment& environment);
QStringList SettingsInForce(const HostOptions& options);
