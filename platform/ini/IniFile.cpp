/*
 * Reads and edits a Windows-style profile file at path_. Each public call loads the whole file
 * into a list of lines, finds the section with findSection and the key with findKey, and each
 * write changes that list and saves all of it back. Nothing is cached between calls, so every call
 * sees the file as it is at that moment. Section and key names are matched without regard to case,
 * and the first match is used. save writes Windows-1251 text with CRLF endings into a locked
 * temporary file beside the target, then renames it into place with safefiles::PutInPlace, after
 * removing temporaries left by interrupted writes.
 */
#include "platform/ini/IniFile.h"

#include "platform/files/SafeFiles.h"
#include "platform/text/Win1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isSectionLine(const QString& line, QString* name)
{
    // Example: "  [ Main ]  " yields the name "Main", and "[]" is a section line with an empty
    // name.
    const QString t = line.trimmed();
    if (t.size() < 2 || !t.startsWith(u'[') || !t.endsWith(u']'))
        return false;
    if (name)
        *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

bool splitKey(const QString& line, QString* key, QString* value)
{
    const QString t = line.trimmed();
    // After trimming, a blank line or a line starting with ';' is never a key.
    if (t.isEmpty() || t.startsWith(u';'))
        return false;
    // The '=' is found in the untrimmed line. The key is trimmed, but the value keeps its spaces,
    // which profileValue trims on reading.
    const int eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    if (key)
        *key = line.left(eq).trimmed();
    if (value)
        *value = line.mid(eq + 1);
    return true;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index range [begin, end) of the body of a section; begin == -1 when absent.
void findSection(const QStringList& lines, const QString& section, int* header, int* end)
{
    *header = -1;
    *end = -1;
    // A section ends at the next header of any name, so a later header with the same name also
    // ends it and its body is never searched. Example: for "a", ["[a]", "x=1", "[b]"] gives header
    // 0 and end 2.
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (!isSectionLine(lines[i], &name))
            continue;
        if (*header >= 0) {
            *end = i;
            return;
        }
        if (sameName(name, section))
            *header = i;
    }
    // The found section is the last one in the file, so its body runs to the end.
    if (*header >= 0)
        *end = lines.size();
}

// A value as the Windows profile functions return it: spaces around it
// trimmed, then one pair of matching surrounding quotes removed.
QString profileValue(const QString& raw)
{
    QString v = raw.trimmed();
    // Only a pair of the same quote is removed: "abc" in double quotes gives abc, while a double
    // quote paired with a single one stays as it is.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

bool hasLineBreak(const QString& s)
{
    return s.contains(u'\r') || s.contains(u'\n');
}

// The file a write lands in: a symbolic link is written through to its target.
QString writeTarget(const QString& path)
{
    QString p = QFileInfo(path).absoluteFilePath();
    // At most 40 links are followed, so a cycle of links ends and the last path reached is
    // returned.
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo fi(p);
        if (!fi.isSymLink())
            return p;
        const QString target = QFile::symLinkTarget(p);
        if (target.isEmpty())
            return p;
        p = target;
    }
    return p;
}

// Temporary files of writes that were interrupted: nobody holds their lock.
void removeAbandonedTemporaries(const QString& dir, const QString& fileName)
{
    // These are the names save's mkstemp template makes: a dot, the file name, a dot and six
    // characters.
    const QString prefix = QLatin1String(".") + fileName + QLatin1String(".");
    const QStringList found = QDir(dir).entryList({prefix + QLatin1String("??????")},
                                                  QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : found) {
        const QByteArray p = QFile::encodeName(dir + u'/' + name);
        const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // Every running save holds LOCK_EX on its temporary file, so getting the lock here means
        // no writer holds it and the file is deleted. With LOCK_NB, a held lock fails at once
        // instead of waiting.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(p.constData());
        ::close(fd);
    }
}

int findKey(const QStringList& lines, int header, int end, const QString& key)
{
    // Only the body between header and end is searched. Comment lines never match, and the first
    // of duplicate keys wins.
    for (int i = header + 1; i < end; ++i) {
        QString k;
        if (splitKey(lines[i], &k, nullptr) && sameName(k, key))
            return i;
    }
    return -1;
}

} // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

QStringList IniFile::load() const
{
    QFile f(path_);
    // A missing or unreadable file reads as empty, so a write then creates the file from scratch.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    // an editor's UTF-8 byte-order mark: the file is UTF-8 then
    QString text;
    // Without the UTF-8 mark, the bytes are taken as Windows-1251.
    if (data.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(data.mid(3));
    else
        text = win1251::toUnicode(data);
    // CRLF is replaced first and a lone CR after, so "a\r\nb\rc" becomes three lines with no empty
    // ones between.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // A final line break would leave an empty last element: "a\r\nb\r\n" gives ["a", "b"].
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool IniFile::save(const QStringList& lines) const
{
    QByteArray data;
    // Every line, the last included, ends with CRLF.
    for (const QString& l : lines) {
        data += win1251::fromUnicode(l);
        data += "\r\n";
    }
    // When path is a link, its target is replaced in the target's folder, so the link itself
    // stays.
    const QFileInfo fi(writeTarget(path_));
    removeAbandonedTemporaries(fi.absolutePath(), fi.fileName());
    QByteArray tmpl = QFile::encodeName(fi.absolutePath() + QLatin1String("/.") + fi.fileName() +
                                        QLatin1String(".XXXXXX"));
    // mkstemp creates the file with mode 0600 and fills in the six X characters of tmpl, which
    // then names the file.
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    // held while writing, so that another writer never takes it for abandoned
    ::flock(fd, LOCK_EX);
    // an existing file keeps its owner, group and mode; a new one is private
    struct stat st;
    // Owner and mode are copied only from a regular file being replaced. The 07777 mask keeps the
    // setuid, setgid and sticky bits as well.
    if (::stat(QFile::encodeName(fi.absoluteFilePath()).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // not ours to give away: the file stays ours, with its mode
        }
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        ::fchmod(fd, 0600);
    }
    bool ok = safefiles::WriteAll(fd, data.constData(), data.size());
    ::close(fd);
    // The temporary file is renamed over the target only after all bytes were written. On any
    // failure it is deleted and the old file stays as it was.
    ok = ok && safefiles::PutInPlace(QFile::decodeName(tmpl), fi.absoluteFilePath());
    if (!ok)
        ::unlink(tmpl.constData());
    return ok;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const QStringList lines = load();
    int header, end;
    findSection(lines, section, &header, &end);
    // A missing section or key gives def exactly as passed, without profileValue's trimming.
    if (header < 0)
        return def;
    const int i = findKey(lines, header, end, key);
    if (i < 0)
        return def;
    QString value;
    splitKey(lines[i], nullptr, &value);
    return profileValue(value);
}

bool IniFile::parseInteger(const QString& text, int* value)
{
    // After an optional sign, "$1F" and "0x1F" are hexadecimal and leading digits are decimal;
    // "-0x10" gives -16. Anything else, trailing text as in "12abc" included, fails.
    QString t = text.trimmed();
    bool ok = false;
    qlonglong v = 0;
    bool neg = false;
    if (t.startsWith(u'-')) {
        neg = true;
        t = t.mid(1);
    } else if (t.startsWith(u'+')) {
        t = t.mid(1);
    }
    if (t.startsWith(u'$'))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else if (!t.isEmpty() && t[0].isDigit())
        v = t.toLongLong(&ok, 10);
    if (!ok)
        return false;
    if (neg)
        v = -v;
    // The range is checked in 64 bits after the sign is applied, so "2147483648" fails while
    // "-2147483648" fits.
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = int(v);
    return true;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    int v;
    // An absent key reads as an empty string, which fails to parse, so def is returned.
    return parseInteger(readString(section, key), &v) ? v : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    // Any nonzero integer is true, "-1" included. Text that is no integer gives def.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // a line break would make sections and keys of its own
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        return false;
    QStringList lines = load();
    int header, end;
    findSection(lines, section, &header, &end);
    const QString line = key + u'=' + value;
    // A new section goes at the end of the file, after an empty line when the last line has text.
    if (header < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << u'[' + section + u']' << line;
        return save(lines);
    }
    const int i = findKey(lines, header, end, key);
    if (i >= 0) {
        // the key keeps the spelling it has in the file
        lines[i] = lines[i].left(lines[i].indexOf(u'=')).trimmed() + u'=' + value;
    } else {
        // after the section's last non-empty line
        int at = end;
        // Example: with ["[a]", "x=1", "", "[b]"] and end 3, at moves from 3 to 2. The new key
        // lands after x=1, and the empty line stays before [b].
        while (at > header + 1 && lines[at - 1].trimmed().isEmpty())
            --at;
        lines.insert(at, line);
    }
    return save(lines);
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::deleteKey(const QString& section, const QString& key)
{
    QStringList lines = load();
    int header, end;
    findSection(lines, section, &header, &end);
    // When there is nothing to remove, the call succeeds and the file is not written.
    if (header < 0)
        return true;
    const int i = findKey(lines, header, end, key);
    if (i < 0)
        return true;
    // Only the first matching line is removed, so a duplicate key further down becomes the one
    // found next time.
    lines.removeAt(i);
    return save(lines);
}

bool IniFile::eraseSection(const QString& section)
{
    QStringList lines = load();
    int header, end;
    findSection(lines, section, &header, &end);
    if (header < 0)
        return true;
    // Removes the header and its body up to the next header, empty lines included. A later section
    // with the same name stays.
    lines.erase(lines.begin() + header, lines.begin() + end);
    return save(lines);
}

bool IniFile::sectionExists(const QString& section) const
{
    int header, end;
    findSection(load(), section, &header, &end);
    return header >= 0;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    const QStringList lines = load();
    int header, end;
    findSection(lines, section, &header, &end);
    return header >= 0 && findKey(lines, header, end, key) >= 0;
}

QStringList IniFile::readSection(const QString& section) const
{
    QStringList keys;
    // Keys come out trimmed and in file order, duplicates included.
    for (const QString& l : readSectionValues(section))
        keys << l.left(l.indexOf(u'='));
    return keys;
}

QStringList IniFile::readSectionValues(const QString& section) const
{
    const QStringList lines = load();
    int header, end;
    findSection(lines, section, &header, &end);
    QStringList out;
    if (header < 0)
        return out;
    for (int i = header + 1; i < end; ++i) {
        QString k, v;
        // The value is raw, as in the file, with its spaces and quotes, unlike readString.
        if (splitKey(lines[i], &k, &v))
            out << k + u'=' + v;
    }
    return out;
}

QStringList IniFile::readSections() const
{
    QStringList out;
    // Every header is listed in file order, duplicates included.
    for (const QString& l : load()) {
        QString name;
        if (isSectionLine(l, &name))
            out << name;
    }
    return out;
}
