#pragma once
// The host's defaults below its command line: its own ZENTIX_* variables, then the user's settings
// file, then the system's. The files are QSettings' for the organization "zentix" and the program
// "zentix-host": $XDG_CONFIG_HOME/zentix/zentix-host.conf (~/.config when the variable is unset)
// and zentix/zentix-host.conf in the first folder of $XDG_CONFIG_DIRS (/etc/xdg). What none of them
// gives stays empty, for libpq's own variables to fill. Each value keeps where it came from, so
// that a message about it names the variable, or the file and the key. Reading only: the values
// are checked where the options are read (HostOptions), as the command line's are.
#include "HostOptionChecks.h"
#include <QProcessEnvironment>
#include <QString>
#include <array>
#include <optional>

enum class HostSetting { Protocol, Server, Alias, User, Company, SslMode, ExportFolder };
inline constexpr std::size_t kHostSettingCount = 7;

// The key of a setting in the files, and the variable that overrides them.
QString SettingKey(HostSetting setting);
QString SettingVariable(HostSetting setting);

// The settings files, the user's first: it overrides the system's.
struct HostSettingsFiles {
    QString User;
    QString System;
};
// This process's files, as QSettings names them.
HostSettingsFiles StandardSettingsFiles();

struct SettingValue {
    QString Value;
    ValueOrigin Origin;
};

// Each setting's value from the highest level that gives one; an empty value gives none.
struct HostSettings {
    std::array<std::optional<SettingValue>, kHostSettingCount> Values;

    const std::optional<SettingValue>& Of(HostSetting setting) const { return Values[std::size_t(setting)]; }
};

// Reads the variables of `environment` and the two files (a file that does not exist gives
// nothing). Refused, naming the file: a file that cannot be read or is not one of key=value lines,
// a key that looks like a password (its value never shown), a key the host does not know, a value
// that is no plain text.
OptionCheck ReadHostSettings(const QProcessEnvironment& environment, const HostSettingsFiles& files, HostSettings& settings);
