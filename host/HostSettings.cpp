#include "HostSettings.h"
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace {

struct Definition {
    HostSetting Setting;
    const char* Key;
    const char* Variable;
};

// The one list of the settings, in the order the help lists them. ZENTIX_PG_SSLMODE and
// ZENTIX_EXPORT_DIR keep the names the backend and the exporter have always read.
constexpr Definition kDefinitions[kHostSettingCount] = {
    {HostSetting::Protocol, "protocol", "ZENTIX_PROTOCOL"},
    {HostSetting::Server, "server", "ZENTIX_SERVER"},
    {HostSetting::Alias, "alias", "ZENTIX_ALIAS"},
    {HostSetting::User, "user", "ZENTIX_USER"},
    {HostSetting::Company, "company", "ZENTIX_COMPANY"},
    {HostSetting::SslMode, "sslmode", "ZENTIX_PG_SSLMODE"},
    {HostSetting::ExportFolder, "export-dir", "ZENTIX_EXPORT_DIR"},
};

const Definition* FindKey(const QString& key)
{
    for (const Definition& definition : kDefinitions)
        if (key.compare(QLatin1String(definition.Key), Qt::CaseInsensitive) == 0)
            return &definition;
    return nullptr;
}

QString KnownKeys()
{
    QStringList keys;
    for (const Definition& definition : kDefinitions)
        keys << QLatin1String(definition.Key);
    return keys.join(QStringLiteral(", "));
}

// A key that names a password in any of the ways people write one, in a section or not, whatever
// its case and accents.
bool LooksLikePassword(const QString& key)
{
    QString plain;
    for (const QChar c : key.section(QLatin1Char('/'), -1).normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            plain += c.toLower();
    for (const char* word : {"pass", "pwd", "contrasen", "clave", "secret"})
        if (plain.contains(QLatin1String(word)))
            return true;
    return false;
}

OptionCheck Refused(const QString& text)
{
    return OptionError{OptionFault::Refusal, text};
}

// One file's values by setting; nothing when it does not exist.
OptionCheck ReadFile(const QString& path, HostSettings& settings)
{
    const QFileInfo file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.isFile())
        return Refused(QStringLiteral("El archivo de configuración %1 no es un archivo.").arg(path));
    if (!file.isReadable())
        return Refused(QStringLiteral("El archivo de configuración %1 no se puede leer: no tiene permiso de lectura.").arg(path));
    const QSettings read(path, QSettings::NativeFormat);
    if (read.status() != QSettings::NoError)
        return Refused(QStringLiteral("El archivo de configuración %1 no se pudo leer: debe tener líneas clave=valor (por ejemplo "
                                      "server=nomina.example.com:5432); revise los corchetes de las secciones.").arg(path));
    const QStringList keys = read.allKeys();
    // Before anything else: a password in the file is what must not be there, whatever else is wrong.
    for (const QString& key : keys)
        if (LooksLikePassword(key))
            return Refused(QStringLiteral("El archivo de configuración %1 tiene la clave \"%2\", que parece una contraseña: las "
                                          "contraseñas no van en ese archivo. %3 Quite esa clave del archivo.")
                               .arg(path, key, WherePasswordsGo()));
    for (const QString& key : keys) {
        const Definition* definition = FindKey(key);
        if (!definition)
            return Refused(QStringLiteral("El archivo de configuración %1 tiene la clave \"%2\", que el programa no conoce; las "
                                          "claves son %3, al principio del archivo y fuera de toda sección.")
                               .arg(path, key, KnownKeys()));
        const QVariant value = read.value(key);
        QString text;
        // A value with commas (a list of PostgreSQL servers) is read as a list.
        if (value.typeId() == QMetaType::QStringList)
            text = value.toStringList().join(QLatin1Char(','));
        else if (value.typeId() == QMetaType::QString)
            text = value.toString();
        else
            return Refused(QStringLiteral("%1, clave %2: el valor no es un texto; escriba el valor tal cual, sin @Variant ni "
                                          "@ByteArray.").arg(path, key));
        if (!text.trimmed().isEmpty())
            settings.Values[std::size_t(definition->Setting)] = SettingValue{
                text, {QStringLiteral("%1, clave %2").arg(path, QLatin1String(definition->Key)), ValueOrigin::Source::SettingsFile}};
    }
    return std::nullopt;
}

} // namespace

QString SettingKey(HostSetting setting)
{
    return QLatin1String(kDefinitions[std::size_t(setting)].Key);
}

QString SettingVariable(HostSetting setting)
{
    return QLatin1String(kDefinitions[std::size_t(setting)].Variable);
}

HostSettingsFiles StandardSettingsFiles()
{
    const QString organization = QStringLiteral("zentix");
    const QString program = QStringLiteral("zentix-host");
    // On Linux the native form is the INI text, in files named .conf.
    return {QSettings(QSettings::NativeFormat, QSettings::UserScope, organization, program).fileName(),
            QSettings(QSettings::NativeFormat, QSettings::SystemScope, organization, program).fileName()};
}

OptionCheck ReadHostSettings(const QProcessEnvironment& environment, const HostSettingsFiles& files, HostSettings& settings)
{
    // The user's file is read first so that its errors are told first; the system's values are
    // taken only where it gives none.
    HostSettings user, system;
    if (OptionCheck error = ReadFile(files.User, user))
        return error;
    if (OptionCheck error = ReadFile(files.System, system))
        return error;
    for (const Definition& definition : kDefinitions) {
        const std::size_t i = std::size_t(definition.Setting);
        const QString variable = QLatin1String(definition.Variable);
        const QString value = environment.value(variable);
        if (!value.trimmed().isEmpty())
            settings.Values[i] = SettingValue{value, {variable, ValueOrigin::Source::Environment}};
        else
            settings.Values[i] = user.Values[i] ? user.Values[i] : system.Values[i];
    }
    return std::nullopt;
}
