#include "platform/ini/IniFile.h"

#include "platform/text/Win1251.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isSectionLine(const QString& line, QString* name)
{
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
    if (t.isEmpty() || t.startsWith(u';'))
        return false;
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
    if (*header >= 0)
        *end = lines.size();
}

int findKey(const QStringList& lines, int header, int end, const QString& key)
{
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
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = win1251::toUnicode(f.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool IniFile::save(const QStringList& lines) const
{
    QByteArray data;
    for (const QString& l : lines) {
        data += win1251::fromUnicode(l);
        data += "\r\n";
    }
    const QFileInfo fi(path_);
    QByteArray tmpl = QFile::encodeName(fi.absolutePath() + QLatin1String("/.") + fi.fileName() +
                                        QLatin1String(".XXXXXX"));
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    const char* p = data.constData();
    qsizetype left = data.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    ::close(fd);
    if (ok && ::rename(tmpl.constData(), QFile::encodeName(fi.absoluteFilePath()).constData()) != 0)
        ok = false;
    if (!ok)
        ::unlink(tmpl.constData());
    return ok;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const QStringList lines = load();
    int header, end;
    findSection(lines, section, &header, &end);
    if (header < 0)
        return def;
    const int i = findKey(lines, header, end, key);
    if (i < 0)
        return def;
    QString value;
    splitKey(lines[i], nullptr, &value);
    return value;
}

bool IniFile::parseInteger(const QString& text, int* value)
{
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
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = int(v);
    return true;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    int v;
    return parseInteger(readString(section, key), &v) ? v : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    QStringList lines = load();
    int header, end;
    findSection(lines, section, &header, &end);
    const QString line = key + u'=' + value;
    if (header < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << u'[' + section + u']' << line;
        return save(lines);
    }
    const int i = findKey(lines, header, end, key);
    if (i >= 0) {
        lines[i] = line;
    } else {
        // after the section's last non-empty line
        int at = end;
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
    if (header < 0)
        return true;
    const int i = findKey(lines, header, end, key);
    if (i < 0)
        return true;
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
        if (splitKey(lines[i], &k, &v))
            out << k + u'=' + v;
    }
    return out;
}

QStringList IniFile::readSections() const
{
    QStringList out;
    for (const QString& l : load()) {
        QString name;
        if (isSectionLine(l, &name))
            out << name;
    }
    return out;
}
