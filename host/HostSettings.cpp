/*
 * Gathers the host's settings from the environment and from key=value files, and describes the
 * ones in force. ReadHostSettings takes the paths StandardSettingsFiles gives, and ReadFile
 * handles each one: ReadSettingsFile walks the path and reads the bytes, ReadLines splits and
 * unescapes them, and the values land in HostSettings by setting, with their origin. A variable
 * wins over the files, and an earlier file over a later one. Problems that must stop the run come
 * back as an OptionCheck, the rest as notices. SettingsInForce works from the finished options and
 * repeats the defaults and libpq's own fallbacks for whatever was not given.
 */
#include "HostSettings.h"
#include "HostOptions.h"
#include "HostPassword.h"
#include <appserver/PostgresLogin.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Ties one setting to the key the files use and to its environment variable. Setting also gives
// the slot in HostSettings::Values, so the table serves both reading and reporting.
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
    {HostSetting::MaxConnections, "max-connections", "ZENTIX_MAX_CONNECTIONS"},
    {HostSetting::QueryTimeout, "query-timeout", "ZENTIX_QUERY_TIMEOUT"},
};

// Matches the whole key whatever its case, so "Server" is found but "db/server" is not: a key
// inside a named section stays unknown. Gives a pointer into the static table, or null.
const Definition* FindKey(const QString& key)
{
    for (const Definition& definition : kDefinitions)
        if (key.compare(QLatin1String(definition.Key), Qt::CaseInsensitive) == 0)
            return &definition;
    return nullptr;
}

// Levenshtein distance with a single row: before pass i, row[j] is the cost of turning the first
// i-1 characters of `a` into the first j of `b`. "sever" against "server" gives 1, one insertion.
qsizetype EditDistance(const QString& a, const QString& b)
{
    std::vector<qsizetype> row(std::size_t(b.size()) + 1);
    // From an empty `a`, reaching j characters of `b` takes j insertions.
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value at j-1, which the loop is about to overwrite; without it
        // a substitution could not be priced.
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[std::size_t(j)];
            // The cheapest of dropping a[i-1], inserting b[j-1], or pairing the two, which costs
            // nothing when they are equal.
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j) - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[std::size_t(b.size())];
}

// The known key that a mistyped one most likely meant: the nearest by edit distance, a section's
// name aside.
QString NearestKey(const QString& key)
{
    // Only the part after the last slash is compared, in lower case because the distance is
    // case-sensitive: "db/Sever" is measured as "sever".
    const QString name = key.section(QLatin1Char('/'), -1).toLower();
    const Definition* nearest = &kDefinitions[0];
    qsizetype best = EditDistance(name, QLatin1String(nearest->Key));
    for (const Definition& definition : kDefinitions) {
        const qsizetype distance = EditDistance(name, QLatin1String(definition.Key));
        // Strictly less, so on a tie the key listed first in the table stays. Some key is always
        // proposed, however far it is from what was typed.
        if (distance < best) {
            best = distance;
            nearest = &definition;
        }
    }
    return QLatin1String(nearest->Key);
}

// A key that names a password in any of the ways people write one, in a section or not, whatever
// its case and accents.
bool LooksLikePassword(const QString& key)
{
    // Decomposing splits an accented letter into its base and a combining mark, and the mark is
    // dropped: "Contraseña" becomes "contrasena", which contains "contrasen". That is why the word
    // list has no accents.
    QString plain;
    for (const QChar c : key.section(QLatin1Char('/'), -1).normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            plain += c.toLower();
    // Matches anywhere in the name, so "db_password" and "PGPASSWORD" are both caught.
    for (const char* word : {"pass", "pwd", "contrasen", "clave", "secret"})
        if (plain.contains(QLatin1String(word)))
            return true;
    return false;
}

// Wraps the text as a refusal; an empty OptionCheck means that the check passed.
OptionCheck Refused(const QString& text)
{
    return OptionError{OptionFault::Refusal, text};
}

// ---- The file itself: found without trusting anyone else's folder, opened only when regular.

const QString kWhyOthersMatter = QStringLiteral("quien puede cambiarlo elige el servidor al que se conecta el programa y, con él, a "
                                                "dónde va la contraseña");

// A path as a shell line takes it, for the command a message proposes.
QString ShellWord(const QString& path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:@%=,~-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    // Inside single quotes a shell takes everything literally except the quote itself, so each one
    // closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Falls back to the number when the user has no entry or the entry does not fit the buffer, so a
// message can still say whose the file is.
QString UserName(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("uid %1").arg(uid);
}

// Drops the file type bits and writes the rest as four octal digits, as chmod takes them: mode
// 0100664 gives "0664".
QString Permissions(mode_t mode)
{
    return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0'));
}

// Compares with the effective user, the one the system uses when it decides what this process may
// open.
bool OwnedByRunnerOrRoot(const struct stat& info)
{
    return info.st_uid == geteuid() || info.st_uid == 0;
}

// A folder on the way: only its owner, the user who runs the program or root, can change what it
// holds. A folder of root's with the sticky bit (/tmp) lets nobody replace what is someone else's.
OptionCheck CheckFolder(const QString& folder, const struct stat& info, const QString& file)
{
    if (!OwnedByRunnerOrRoot(info))
        return Refused(QStringLiteral("La carpeta %1, en el camino del archivo de configuración %2, es de otro usuario (%3), ni "
                                      "suya ni de root: quien puede cambiarla puede poner otro archivo en lugar de ese, y %4. "
                                      "Ponga el archivo en una carpeta suya o de root.")
                           .arg(folder, file, UserName(info.st_uid), kWhyOthersMatter));
    // Both conditions are needed: a /tmp of root's with 1777 passes, while the same mode on a
    // folder of the runner's is refused by the write test below.
    const bool stickyOfRoot = info.st_uid == 0 && (info.st_mode & S_ISVTX);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !stickyOfRoot)
        return Refused(QStringLiteral("La carpeta %1, en el camino del archivo de configuración %2, la pueden cambiar otros usuarios "
                                      "(permisos %3): quien puede cambiarla puede poner otro archivo en lugar de ese, y %4. "
                                      "Quíteles ese permiso con chmod go-w %5.")
                           .arg(folder, file, Permissions(info.st_mode), kWhyOthersMatter, ShellWord(folder)));
    return std::nullopt;
}

// Being readable by others is accepted, being writable is not: 0644 passes, 0664 is refused. The
// caller hands it the state of the opened descriptor, so it judges the very file whose bytes are
// read.
OptionCheck CheckFile(const QString& file, const struct stat& info)
{
    if (!OwnedByRunnerOrRoot(info))
        return Refused(QStringLiteral("El archivo de configuración %1 es de otro usuario (%2), ni suyo ni de root: %3. Póngalo a su "
                                      "nombre o al de root (chown), o bórrelo y escriba uno suyo.")
                           .arg(file, UserName(info.st_uid), kWhyOthersMatter));
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return Refused(QStringLiteral("El archivo de configuración %1 lo pueden cambiar otros usuarios (permisos %2): %3. Quíteles "
                                      "ese permiso con chmod go-w %4.")
                           .arg(file, Permissions(info.st_mode), kWhyOthersMatter, ShellWord(file)));
    return std::nullopt;
}

// Names what stands where a regular file was expected, for the refusal's text. Links are not
// listed because the walk has already followed them.
QString KindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("una tubería con nombre (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("un dispositivo");
    if (S_ISSOCK(mode))
        return QStringLiteral("un socket");
    if (S_ISDIR(mode))
        return QStringLiteral("una carpeta");
    return QStringLiteral("algo que no es un archivo");
}

// Puts the errors a user can act on into words; any other keeps its number.
QString SystemError(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("no tiene permiso de lectura");
    case ELOOP:
        return QStringLiteral("hay demasiados enlaces simbólicos en su camino");
    case ENAMETOOLONG:
        return QStringLiteral("su ruta es demasiado larga");
    case EIO:
        return QStringLiteral("el disco dio un error de lectura");
    default:
        return QStringLiteral("error %1 del sistema").arg(error);
    }
}

// Callers pass errno directly after the failing call, before another call can change it.
OptionCheck Unreadable(const QString& file, int error)
{
    return Refused(QStringLiteral("El archivo de configuración %1 no se puede leer: %2.").arg(file, SystemError(error)));
}

// One MiB, 1048576 bytes. It is checked against the reported size before reading and against the
// bytes gathered while reading, since a file can grow between the two.
constexpr qint64 kLargestFile = 1 << 20;

// Walks `path` from / one name at a time, as the system resolves it, checking every folder and
// link on the way; then reads the regular file at its end. Nothing there (or a name on the way that
// is no folder): `exists` is false.
OptionCheck ReadSettingsFile(const QString& path, bool& exists, QByteArray& text)
{
    // Set to true only once the whole file has been read, so every early return leaves it false.
    // `text` is appended to, and the caller has to pass it empty.
    exists = false;
    std::vector<QByteArray> pending; // the names still to walk, the next one last
    // Pushes the names in reverse so that the first one ends up last, where pop_back takes it:
    // "/etc/xdg/a" leaves a, xdg, etc. Empty names and "." are dropped, since they do not move the
    // walk.
    const auto push = [&pending](const QByteArray& names) {
        const QList<QByteArray> parts = names.split('/');
        for (auto name = parts.rbegin(); name != parts.rend(); ++name)
            if (!name->isEmpty() && *name != ".")
                pending.push_back(*name);
    };
    struct stat info{};
    // The root folder has no name in the list, so it is checked apart before the walk begins.
    if (lstat("/", &info) != 0)
        return Unreadable(path, errno);
    if (OptionCheck error = CheckFolder(QStringLiteral("/"), info, path))
        return error;
    // A relative path starts from the current folder, so that the folders leading to it are
    // checked too.
    push(QFile::encodeName(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path)));
    QByteArray folder = "/"; // where the walk is, every name before resolved
    int links = 0;
    while (!pending.empty()) {
        const QByteArray name = pending.back();
        pending.pop_back();
        // Going up by cutting the last name is right only because `folder` holds no unresolved
        // link. "/home/u" becomes "/home", and "/" stays "/". The parent was already checked on
        // the way down.
        if (name == "..") {
            const qsizetype slash = folder.lastIndexOf('/');
            folder = slash <= 0 ? QByteArray("/") : folder.left(slash);
            continue;
        }
        const QByteArray next = (folder == "/" ? folder : folder + '/') + name;
        // A folder on the way that this user may not enter hides whatever is beyond it: nothing
        // there can be read, as nothing is where there is no file.
        if (lstat(next.constData(), &info) != 0) {
            // ENOTDIR counts as absence like ENOENT; errors outside these three are reported
            // rather than taken for a file that is not there.
            if (errno == ENOENT || errno == ENOTDIR || errno == EACCES)
                return std::nullopt;
            return Unreadable(path, errno);
        }
        const QString shown = QFile::decodeName(next);
        if (S_ISLNK(info.st_mode)) {
            // A link's permission bits mean nothing on Linux, so only its owner is checked.
            if (!OwnedByRunnerOrRoot(info))
                return Refused(QStringLiteral("El enlace simbólico %1, en el camino del archivo de configuración %2, es de otro "
                                              "usuario (%3), ni suyo ni de root: %4. Quite el enlace o póngalo a su nombre.")
                                   .arg(shown, path, UserName(info.st_uid), kWhyOthersMatter));
            // Ends a cycle of links, which would otherwise keep refilling the list: forty are
            // followed and the next one is refused.
            if (++links > 40)
                return Unreadable(path, ELOOP);
            QByteArray target(PATH_MAX, '\0');
            const ssize_t length = readlink(next.constData(), target.data(), std::size_t(target.size()));
            if (length < 0)
                return Unreadable(path, errno);
            // readlink writes no terminating zero, so the length it gives is the only end of the
            // target.
            target.truncate(length);
            // An absolute target starts again from the root. A relative one goes on from `folder`,
            // the folder holding the link, which is why `folder` has not moved yet.
            if (target.startsWith('/'))
                folder = "/";
            // The target's names go on top of those still pending, so they are walked first and
            // the rest of the path continues from where the link leads.
            push(target);
            continue;
        }
        // Names are still left, so this one has to be a folder. Its checks come before the walk
        // enters it.
        if (!pending.empty()) {
            if (!S_ISDIR(info.st_mode))
                return std::nullopt; // a file where a folder would be: there is no such file
            if (OptionCheck error = CheckFolder(shown, info, path))
                return error;
            folder = next;
            continue;
        }
        // The file: anything but a regular one is refused before it is opened (a FIFO would wait
        // for a writer, a device may act on being opened).
        if (!S_ISREG(info.st_mode))
            return Refused(QStringLiteral("El archivo de configuración %1 no es un archivo común sino %2, y solo se leen archivos "
                                          "comunes. Quítelo, o ponga en su lugar un archivo de texto con líneas clave=valor.")
                               .arg(path, KindOf(info.st_mode)));
        // The name may have changed hands since lstat: O_NOFOLLOW refuses a link put there,
        // O_NONBLOCK keeps a FIFO from holding up the open, and O_NOCTTY keeps a terminal from
        // becoming the controlling one.
        const int descriptor = open(next.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        // A file that vanished between lstat and open counts as one that was never there.
        if (descriptor < 0)
            return errno == ENOENT ? std::nullopt : Unreadable(path, errno);
        struct stat opened{};
        // Problems are kept here instead of returned, so that the descriptor is closed on every
        // path. The comparison of device and inode below confirms that the opened file is the one
        // lstat saw.
        OptionCheck refusal;
        if (fstat(descriptor, &opened) != 0)
            refusal = Unreadable(path, errno);
        else if (!S_ISREG(opened.st_mode) || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
            refusal = Refused(QStringLiteral("El archivo de configuración %1 cambió mientras se abría; vuelva a intentarlo.").arg(path));
        else if (OptionCheck unsafe = CheckFile(path, opened))
            refusal = unsafe;
        else if (opened.st_size > kLargestFile)
            refusal = Refused(QStringLiteral("El archivo de configuración %1 es demasiado grande (%2 bytes) para ser uno de líneas "
                                             "clave=valor; revise que sea el archivo que quiso poner ahí.").arg(path).arg(opened.st_size));
        // Skipped when a check above already refused. It ends at the end of the file or at the
        // first refusal; an interrupted read is simply tried again.
        while (!refusal) {
            char buffer[16384];
            const ssize_t n = read(descriptor, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                refusal = Unreadable(path, errno);
            else if (n == 0)
                break;
            else if (text.size() + n > kLargestFile)
                refusal = Refused(QStringLiteral("El archivo de configuración %1 creció mientras se leía; vuelva a intentarlo.").arg(path));
            else
                text.append(buffer, n);
        }
        close(descriptor);
        if (refusal)
            return refusal;
        exists = true;
        return std::nullopt;
    }
    // Reached when the names run out without a last one to open, as with "/" itself, a path ending
    // in "..", or a link whose target is "/".
    return Refused(QStringLiteral("El archivo de configuración %1 no es un archivo común sino una carpeta, y solo se leen archivos "
                                  "comunes.").arg(path));
}

// ---- Its text: key=value lines as QSettings writes and reads them, read here byte by byte so
// that nothing in a value (a NUL among them) is cut or lost before it is checked.

struct Line {
    // Counted from 1 over all the file's lines, blank ones and comments included, so that it
    // matches what an editor shows.
    int Number = 0;
    bool KeyValue = false; // false: a line that is neither key=value, a comment nor a section
    QString Key;           // with its section, as "section/key"
    QString Value;         // a list's items joined by commas
    bool Text = true;      // false: a @ByteArray, @Variant... value
};

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// A key as QSettings writes it: "\" for "/", %XX and %UXXXX for other characters.
QString UnescapedKey(const QByteArray& bytes)
{
    QString key;
    // Start of the stretch not yet copied. A stretch is decoded as UTF-8 in one go, so a character
    // of several bytes is never split.
    qsizetype plainFrom = 0;
    const auto flush = [&](qsizetype to) {
        key += QString::fromUtf8(bytes.mid(plainFrom, to - plainFrom));
    };
    for (qsizetype i = 0; i < bytes.size();) {
        const char c = bytes[i];
        if (c == '\\') {
            flush(i);
            key += QLatin1Char('/');
            plainFrom = ++i;
            continue;
        }
        if (c == '%') {
            // "%U" takes four hexadecimal digits and a plain "%" two: "export%2Ddir" gives
            // "export-dir". A "%" without enough valid digits after it stays in the key as it is.
            const bool wide = i + 1 < bytes.size() && bytes[i + 1] == 'U';
            const qsizetype first = i + (wide ? 2 : 1);
            const qsizetype digits = wide ? 4 : 2;
            bool ok = false;
            const uint code = first + digits <= bytes.size() ? bytes.mid(first, digits).toUInt(&ok, 16) : 0;
            if (ok) {
                flush(i);
                key += QChar(char16_t(code));
                i = first + digits;
                plainFrom = i;
                continue;
            }
        }
        ++i;
    }
    flush(bytes.size());
    // Drops empty parts, so "/server" and "server" are the same key.
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// A value as QSettings reads it: blanks around it dropped, "..." quoting, C escapes, a comma
// between a list's items, ";" outside quotes starting a comment. False when a quote never closes.
bool UnescapedValue(const QByteArray& bytes, QStringList& items)
{
    QString current;
    // `inQuotes` says whether the current byte is between quotes; `quoted` says that the current
    // item had quotes at some point, and turns off the chopping of its trailing blanks. A comma
    // resets `quoted` for the next item.
    bool inQuotes = false;
    bool quoted = false;
    qsizetype keep = 0; // what escapes and quotes gave is never chopped as trailing blanks
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < bytes.size() && Blank(bytes[i]))
            ++i;
    };
    // Takes the trailing blanks off an unquoted item, down to `keep` at most: "db1  " gives "db1",
    // but a blank written as \x20 stays.
    const auto chop = [&] {
        if (!quoted)
            while (current.size() > keep && (current.endsWith(QLatin1Char(' ')) || current.endsWith(QLatin1Char('\t'))))
                current.chop(1);
    };
    skipBlanks();
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == '\\') {
            // A backslash that ends the line has nothing to escape and is dropped.
            if (++i >= bytes.size())
                break;
            const char escaped = bytes[i++];
            static const char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                                               {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            const auto simple = std::find_if(std::begin(kEscapes), std::end(kEscapes), [&](const char* e) { return e[0] == escaped; });
            if (simple != std::end(kEscapes)) {
                current += QLatin1Char((*simple)[1]);
            } else if (escaped == 'x' || (escaped >= '0' && escaped <= '7')) {
                const bool hex = escaped == 'x';
                const auto digit = [hex](char d) {
                    if (d >= '0' && d <= (hex ? '9' : '7'))
                        return d - '0';
                    if (hex && d >= 'a' && d <= 'f')
                        return d - 'a' + 10;
                    if (hex && d >= 'A' && d <= 'F')
                        return d - 'A' + 10;
                    return -1;
                };
                const qsizetype first = i;
                uint code = hex ? 0 : uint(escaped - '0');
                // Takes every digit that follows, not just two: \x41b is the one character U+041B.
                // In octal, \101 goes 1, 8, 65 and gives "A". The cap at 0xFFFF keeps a long run
                // of digits from overflowing, and the result is one UTF-16 unit.
                while (i < bytes.size() && digit(bytes[i]) >= 0)
                    code = std::min<uint>(code * (hex ? 16 : 8) + uint(digit(bytes[i++])), 0xFFFF);
                if (!hex || i > first) // "\x" without a digit gives nothing
                    current += QChar(char16_t(code));
            } // any other escaped character is dropped, as QSettings drops it
            keep = current.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            // Blanks after a closing quote are skipped, so "a" "b" joins into ab. Those inside the
            // quotes are kept.
            if (!inQuotes) {
                keep = current.size();
                skipBlanks();
            }
        } else if (c == ',' && !inQuotes) {
            // The item is finished and chopped before `quoted` and `keep` are reset, since
            // chopping depends on both.
            chop();
            items << current;
            current.clear();
            quoted = false;
            keep = 0;
            ++i;
            skipBlanks();
        } else if (c == ';' && !inQuotes) {
            break;
        } else {
            // The first byte is taken without looking at it, because a comma or semicolon inside
            // quotes arrives here too: in "a,b" the second stretch is ",b". It also makes every
            // round advance. The stops are ASCII, so no UTF-8 sequence is cut.
            qsizetype end = i + 1;
            while (end < bytes.size() && bytes[end] != '\\' && bytes[end] != '"' && bytes[end] != ',' && bytes[end] != ';')
                ++end;
            current += QString::fromUtf8(bytes.mid(i, end - i));
            i = end;
        }
    }
    chop();
    // The last item has no comma after it. An empty value therefore gives one empty item, never an
    // empty list.
    items << current;
    return !inQuotes;
}

// Whether a value is text: a @ByteArray, @Variant (and the other types QSettings writes with a @)
// is not; "@@" stands for a "@".
bool TextValue(QStringList& items)
{
    for (QString& item : items) {
        // Only the first "@" goes: "@@home" becomes "@home".
        if (item.startsWith(QLatin1String("@@"))) {
            item.remove(0, 1);
            continue;
        }
        if (!item.startsWith(QLatin1Char('@')))
            continue;
        // In a list, an item with a single leading "@" makes the whole value not text. Alone, it
        // is refused only when it has the form of one of the types below, so "@team" passes and
        // "@ByteArray(x)" does not.
        if (items.size() > 1)
            return false;
        for (const char* type : {"@ByteArray(", "@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point(", "@Invalid("})
            if (item.startsWith(QLatin1String(type)) && item.endsWith(QLatin1Char(')')))
                return false;
    }
    return true;
}

OptionCheck ReadLines(const QString& path, QByteArray text, std::vector<Line>& lines)
{
    // Some editors put a UTF-8 byte order mark first; left there, it would become part of the
    // first key.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    // The pairs go first: were the lone CRs replaced before them, each CRLF would count as two
    // lines and the line numbers in messages would be wrong.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    QString section;
    int number = 0;
    for (const QByteArray& raw : text.split('\n')) {
        ++number;
        // A decoder for each line, so that an error can be told with its number. Splitting at the
        // newline byte beforehand cannot cut a character, as UTF-8 never uses that byte inside
        // one.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8(raw);
        if (utf8.hasError())
            return Refused(QStringLiteral("El archivo de configuración %1 no es texto UTF-8 válido (línea %2); guárdelo en UTF-8.")
                               .arg(path).arg(number));
        qsizetype start = 0;
        while (start < raw.size() && Blank(raw[start]))
            ++start;
        if (start == raw.size() || raw[start] == ';' || raw[start] == '#')
            continue;
        if (raw[start] == '[') {
            const qsizetype close = raw.indexOf(']', start);
            if (close < 0)
                return Refused(QStringLiteral("El archivo de configuración %1 no se pudo leer: debe tener líneas clave=valor (por "
                                              "ejemplo server=nomina.example.com:5432); revise los corchetes de las secciones "
                                              "(línea %2).").arg(path).arg(number));
            // Whatever follows the closing bracket on the line is ignored.
            const QByteArray name = raw.mid(start + 1, close - start - 1).trimmed();
            // Keys under [General] are the same as those before any section, as in QSettings, so
            // "server" is known there. [%General] is a section really called General: its key
            // becomes "General/server", which the table does not have.
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QStringLiteral("General/");
            else
                section = UnescapedKey(name) + QLatin1Char('/');
            continue;
        }
        Line line;
        line.Number = number;
        // Finds the first "=" outside quotes; later ones belong to the value, so "a=b=c" has the
        // key "a" and the value "b=c". It stays -1 when there is none.
        qsizetype equals = -1;
        bool inQuotes = false;
        for (qsizetype i = start; i < raw.size() && equals < 0; ++i) {
            if (raw[i] == '"')
                inQuotes = !inQuotes;
            else if (raw[i] == '=' && !inQuotes)
                equals = i;
        }
        qsizetype keyEnd = equals;
        while (keyEnd > start && Blank(raw[keyEnd - 1]))
            --keyEnd;
        // False without an "=" or when the line begins with one, as in "=x". Such a line is still
        // added to the list, marked as not key=value, for the caller to give notice of.
        if (equals > start && keyEnd > start) {
            line.KeyValue = true;
            line.Key = (section + UnescapedKey(raw.mid(start, keyEnd - start)))
                           .split(QLatin1Char('/'), Qt::SkipEmptyParts)
                           .join(QLatin1Char('/'));
            QStringList items;
            if (!UnescapedValue(raw.mid(equals + 1), items))
                return Refused(QStringLiteral("%1, clave %2: falta la comilla (\") que cierra el valor (línea %3).")
                                   .arg(path, line.Key).arg(number));
            // Has to run before the join: it looks at each item on its own and turns "@@" into "@"
            // in place.
            line.Text = TextValue(items);
            // Puts an unquoted value with commas back together, without the blanks after them: "a,
            // b" comes back as "a,b".
            line.Value = items.join(QLatin1Char(','));
        }
        lines.push_back(line);
    }
    return std::nullopt;
}

// One file's values by setting, and its notices; nothing when it does not exist.
OptionCheck ReadFile(const QString& path, HostSettings& settings)
{
    bool exists = false;
    QByteArray text;
    if (OptionCheck error = ReadSettingsFile(path, exists, text))
        return error;
    // A file that is not there is no error: the settings keep no value from this level.
    if (!exists)
        return std::nullopt;
    std::vector<Line> lines;
    if (OptionCheck error = ReadLines(path, text, lines))
        return error;
    // Before anything else: a password in the file is what must not be there, whatever else is wrong.
    for (const Line& line : lines)
        if (line.KeyValue && LooksLikePassword(line.Key))
            return Refused(QStringLiteral("El archivo de configuración %1 tiene la clave \"%2\", que parece una contraseña: las "
                                          "contraseñas no van en ese archivo. %3 Quite esa clave del archivo.")
                               .arg(path, line.Key, WherePasswordsGo()));
    for (const Line& line : lines) {
        // Lines that are not understood, and unknown keys further down, only leave a notice and do
        // not stop the run.
        if (!line.KeyValue) {
            settings.Notices << QStringLiteral("Aviso: la línea %2 del archivo de configuración %1 no es una línea clave=valor; se "
                                               "pasa por alto.").arg(path).arg(line.Number);
            continue;
        }
        const Definition* definition = FindKey(line.Key);
        if (!definition) {
            settings.Notices << QStringLiteral("Aviso: el archivo de configuración %1 tiene en la línea %2 la clave \"%3\", que el "
                                               "programa no conoce; se pasa por alto. ¿Quiso decir \"%4\"?%5")
                                    .arg(path).arg(line.Number).arg(line.Key, NearestKey(line.Key),
                                         line.Key.contains(QLatin1Char('/')) ? QStringLiteral(" Las claves van al principio del "
                                                                                              "archivo, fuera de toda sección.")
                                                                             : QString());
            continue;
        }
        // The origin uses the table's spelling of the key, not the one typed, and keeps the path
        // apart so that the report can name the file alone.
        const ValueOrigin origin{QStringLiteral("%1, clave %2").arg(path, QLatin1String(definition->Key)),
                                 ValueOrigin::Source::SettingsFile, path};
        if (!line.Text)
            return Refused(QStringLiteral("%1: el valor no es un texto; escriba el valor tal cual, sin @Variant ni @ByteArray.")
                               .arg(origin.Name));
        if (OptionCheck error = CheckPlainText(origin, line.Value))
            return error;
        std::optional<SettingValue>& value = settings.Values[std::size_t(definition->Setting)];
        // A repeated key replaces the earlier one, even with a blank: "server=a" followed by
        // "server=" leaves the setting unset here, and a lower file may give it. The text is kept
        // as read; trimming only decides whether it is blank.
        value.reset();
        if (!line.Value.trimmed().isEmpty())
            value = SettingValue{line.Value, origin};
    }
    return std::nullopt;
}

// HOME wins when it has a value; otherwise the folder comes from the real user's entry in the
// password database. Empty when neither gives one, which callers have to allow for.
QString HomeFolder(const QProcessEnvironment& environment)
{
    const QString home = environment.value(QStringLiteral("HOME"));
    if (!home.isEmpty())
        return home;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return QFile::decodeName(found->pw_dir);
    return {};
}

} // namespace

// Uses the enumerator's value as the index, as SettingVariable does, so the rows of kDefinitions
// must stay in the order of HostSetting; a row out of place would give another setting's name.
QString SettingKey(HostSetting setting)
{
    return QLatin1String(kDefinitions[std::size_t(setting)].Key);
}

QString SettingVariable(HostSetting setting)
{
    return QLatin1String(kDefinitions[std::size_t(setting)].Variable);
}

HostSettingsFiles StandardSettingsFiles(const QProcessEnvironment& environment)
{
    const QString name = QStringLiteral("/zentix/zentix-host.conf");
    HostSettingsFiles files;
    // Relative folders in the XDG variables are not to be used.
    QString user = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    // An unset variable is an empty path and so not absolute either: both cases fall back to
    // .config in the home folder.
    if (!QDir::isAbsolutePath(user)) {
        const QString home = HomeFolder(environment);
        user = home.isEmpty() ? QString() : home + QStringLiteral("/.config");
    }
    // Without a home folder no user file is set, and the reading skips the empty path.
    if (!user.isEmpty())
        files.User = QDir::cleanPath(user + name);
    // The order of the folders is their precedence. Paths are cleaned before they are compared, so
    // "/etc/xdg" and "/etc/xdg/" count once, and a folder that leads to the user's file is not
    // read a second time.
    for (const QString& folder : environment.value(QStringLiteral("XDG_CONFIG_DIRS")).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString path = QDir::cleanPath(folder + name);
        if (QDir::isAbsolutePath(folder) && path != files.User && !files.System.contains(path))
            files.System << path;
    }
    // Covers an unset variable as well as one that left no usable folder, such as one with only
    // relative names.
    if (files.System.isEmpty())
        files.System << QStringLiteral("/etc/xdg") + name;
    return files;
}

OptionCheck ReadHostSettings(const QProcessEnvironment& environment, const HostSettingsFiles& files, HostSettings& settings)
{
    // The user's file is read first so that its errors are told first; each file below gives only
    // what those above it leave out.
    std::vector<HostSettings> levels;
    // Every file is read even when variables give all the settings, so a refused one stops the run
    // regardless. `settings` gets its values only after all the files have passed.
    for (const QString& path : QStringList{files.User} + files.System) {
        if (path.isEmpty())
            continue;
        levels.emplace_back();
        if (OptionCheck error = ReadFile(path, levels.back()))
            return error;
        settings.Notices << levels.back().Notices;
    }
    // Chooses the value of each setting on its own: with "server" in the user's file, and "server"
    // and "company" in the system's, the server comes from the first and the company from the
    // second.
    for (const Definition& definition : kDefinitions) {
        const std::size_t i = std::size_t(definition.Setting);
        const QString variable = QLatin1String(definition.Variable);
        const QString value = environment.value(variable);
        settings.Values[i].reset();
        // A variable that is empty or only blanks counts as not given and lets the files speak.
        if (!value.trimmed().isEmpty()) {
            settings.Values[i] = SettingValue{value, {variable, ValueOrigin::Source::Environment, {}}};
            continue;
        }
        for (const HostSettings& level : levels)
            if (level.Values[i]) {
                // The levels are in reading order, so the first that has the setting is the one
                // that wins; its origin comes along with it.
                settings.Values[i] = level.Values[i];
                break;
            }
    }
    return std::nullopt;
}

namespace {

// What libpq's own variables give a setting left to it, as "PGHOST=db1, PGPORT=5433"; empty: none.
QString LibpqGives(const QProcessEnvironment& environment, std::initializer_list<const char*> names)
{
    // An empty variable is left out, so the result is empty when none of the names has a value.
    QStringList given;
    for (const char* name : names)
        if (const QString value = environment.value(QLatin1String(name)); !value.isEmpty())
            given << QLatin1String(name) + QLatin1Char('=') + value;
    return given.join(QStringLiteral(", "));
}

QString OriginOf(const SettingValue& value)
{
    // For a file the path is enough, since the report's line already starts with the key; a
    // variable or option goes by its name.
    return value.Origin.From == ValueOrigin::Source::SettingsFile ? value.Origin.File : value.Origin.Name;
}

// The host of "host[:port]" or "[address]:port", split as the backend splits it.
QString HostOf(const QString& server)
{
    const QString text = server.trimmed();
    // Brackets mark off an IPv6 address from its port: "[::1]:5432" gives "::1". Without a closing
    // bracket the text is returned whole.
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        return close > 0 ? text.mid(1, close - 1) : text;
    }
    // A single colon separates the port, so "db1:5433" gives "db1". More than one means a bare
    // IPv6 address, which is kept entire.
    return text.count(QLatin1Char(':')) == 1 ? text.section(QLatin1Char(':'), 0, 0) : text;
}

// libpq's rule for a root certificate: PGSSLROOTCERT, else ~/.postgresql/root.crt.
bool RootCertificate(const QProcessEnvironment& environment)
{
    // Having the variable set is enough; whether its file exists is not looked at here.
    if (!environment.value(QStringLiteral("PGSSLROOTCERT")).isEmpty())
        return true;
    const QString home = HomeFolder(environment);
    return !home.isEmpty() && QFileInfo::exists(home + QStringLiteral("/.postgresql/root.crt"));
}

} // namespace

// Gives one line for each setting, in the table's order, then the password's line and the notices.
// The protocol is compared exactly, so it must already be in upper case.
QStringList SettingsInForce(const HostOptions& options, const QProcessEnvironment& environment)
{
    const bool postgres = options.Protocol == QLatin1String("POSTGRESQL");
    const QString builtIn = QStringLiteral("omisión");
    QStringList lines;
    const auto line = [&](HostSetting setting, const QString& value, const QString& origin) {
        lines << QStringLiteral("%1 = %2 (%3)").arg(SettingKey(setting), value, origin);
    };
    // The value a setting was given, as the run took it; false when none was.
    const auto given = [&](HostSetting setting, const QString& value) {
        // The origin comes from the setting as given, but the value shown is the caller's, the one
        // the run uses after parsing: a protocol typed in lower case appears in upper case.
        const std::optional<SettingValue>& from = options.Settings.Of(setting);
        if (from)
            line(setting, value, OriginOf(*from));
        return from.has_value();
    };
    const auto leftToLibpq = [&](HostSetting setting, std::initializer_list<const char*> variables, const QString& otherwise) {
        // Shows the libpq variables that will fill the gap, as in "(de libpq: PGHOST=db1)", or
        // `otherwise`, what libpq does when none of them is set.
        const QString gives = LibpqGives(environment, variables);
        line(setting, QStringLiteral("(de libpq: %1)").arg(gives.isEmpty() ? otherwise : gives), QStringLiteral("libpq"));
    };
    const QString none = QStringLiteral("(ninguno)");
    // The servers the connection may reach, for the defaults that depend on whether they are on
    // this machine.
    const QString hosts = options.Server.isEmpty() ? environment.value(QStringLiteral("PGHOST")) : HostOf(options.Server);
    const QString addresses = environment.value(QStringLiteral("PGHOSTADDR"));
    const bool remote = postgres && !appserver::IsLocalTarget(hosts, addresses);

    if (!given(HostSetting::Protocol, options.Protocol))
        line(HostSetting::Protocol, options.Protocol, builtIn);
    if (!given(HostSetting::Server, options.Server)) {
        if (postgres)
            leftToLibpq(HostSetting::Server, {"PGHOST", "PGHOSTADDR", "PGPORT", "PGSERVICE"}, QStringLiteral("el socket local de este equipo"));
        else
            line(HostSetting::Server, none, builtIn);
    }
    if (!given(HostSetting::Alias, options.Alias)) {
        if (postgres)
            leftToLibpq(HostSetting::Alias, {"PGDATABASE", "PGSERVICE"}, QStringLiteral("la del mismo nombre que el usuario"));
        else
            line(HostSetting::Alias, none, builtIn);
    }
    if (!given(HostSetting::User, options.User)) {
        if (postgres)
            leftToLibpq(HostSetting::User, {"PGUSER", "PGSERVICE"}, QStringLiteral("el usuario del sistema, %1").arg(UserName(geteuid())));
        else
            line(HostSetting::User, none, builtIn);
    }
    if (!given(HostSetting::Company, options.Company))
        line(HostSetting::Company, options.Company, builtIn);
    if (!given(HostSetting::SslMode, options.SslMode)) {
        // Reached only when no mode was given, hence the empty argument. The backend's own choice
        // is asked for, so that the report follows its rule. An empty answer leaves the mode to
        // libpq, whose default is "prefer".
        const QString chosen = postgres ? appserver::ChooseSslMode(hosts, addresses, {}, environment.value(QStringLiteral("PGSSLMODE")),
                                                                   RootCertificate(environment))
                                        : QString();
        if (!postgres)
            line(HostSetting::SslMode, none, builtIn);
        else if (!chosen.isEmpty())
            line(HostSetting::SslMode, chosen, builtIn);
        else
            leftToLibpq(HostSetting::SslMode, {"PGSSLMODE", "PGSERVICE"}, QStringLiteral("prefer"));
    }
    const std::optional<SettingValue>& folder = options.Settings.Of(HostSetting::ExportFolder);
    // ExportFolder is filled from a settings file only and is empty when the folder came from
    // ZENTIX_EXPORT_DIR; the value given is shown then, instead of nothing.
    if (!given(HostSetting::ExportFolder, options.ExportFolder.isEmpty() && folder ? folder->Value : options.ExportFolder))
        line(HostSetting::ExportFolder, QStringLiteral("(la carpeta Documentos, o la personal si no hay una)"), builtIn);
    // The default depends on the target: 3 connections for a PostgreSQL server on another machine,
    // no limit for a local one or SQLite.
    if (!given(HostSetting::MaxConnections, QString::number(options.MaxConnections)))
        line(HostSetting::MaxConnections, remote ? QStringLiteral("3") : QStringLiteral("sin límite"), builtIn);
    if (!given(HostSetting::QueryTimeout, QString::number(options.QueryTimeoutSeconds)))
        line(HostSetting::QueryTimeout, QStringLiteral("sin límite"), builtIn);

    // The password's text never: only where it comes from.
    QString password;
    // The order of the cases matters: an empty PasswordFrom can mean that the password is still to
    // be read, so PasswordRead is looked at before concluding that there is none.
    if (!postgres)
        password = QStringLiteral("(SQLite no usa contraseña)");
    else if (options.PasswordFrom == QLatin1String("la terminal"))
        password = QStringLiteral("(escrita en la terminal)");
    else if (!options.PasswordFrom.isEmpty())
        password = QStringLiteral("(dada por %1)").arg(options.PasswordFrom);
    else if (!options.PasswordRead)
        password = QStringLiteral("(se pedirá)");
    else if (options.PasswordMissing && NoPasswordNotice(environment))
        password = QStringLiteral("(ninguna: no se dio y no hay una terminal en la que pedirla)");
    else if (options.PasswordMissing)
        password = QStringLiteral("(la de libpq, si su archivo de contraseñas o su servicio tiene una) (libpq)");
    else
        password = QStringLiteral("(ninguna)");
    lines << QStringLiteral("password = ") + password;
    return lines + options.Settings.Notices;
}

QStringList SettingsInForce(const HostOptions& options)
{
    // Reads the environment as it is at the time of the call. The password variables may be gone
    // from it by then, which changes nothing here, because their origin is taken from `options`.
    return SettingsInForce(options, QProcessEnvironment::systemEnvironment());
}
