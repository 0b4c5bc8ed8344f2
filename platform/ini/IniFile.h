#pragma once
// Ini files by the Windows rules: section and key names without regard to
// case, the value is everything after the first "=" (read with the spaces
// around it trimmed and one pair of matching quotes removed), no escapes,
// CR LF, windows-1251 on disk (a file that starts with a UTF-8 byte-order
// mark is read as UTF-8). Every read opens the file afresh and every write
// goes through at once, atomically, keeping other sections, keys and comment
// lines in their order: a symbolic link is written through to its target, an
// existing file keeps its owner, group and mode, a new one is made 0600.
#include <QString>
#include <QStringList>

class IniFile {
public:
    explicit IniFile(QString path);

    const QString& fileName() const { return path_; }

    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    // Decimal (or $hex / 0x hex, which files written by hand may hold); def otherwise.
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;

    // Return false when the file could not be written, or when a name or
    // value holds a line break (it would make keys of its own).
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value);
    bool deleteKey(const QString& section, const QString& key);
    bool eraseSection(const QString& section);

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList readSection(const QString& section) const;        // key names in order
    QStringList readSectionValues(const QString& section) const;  // KEY=VALUE lines
    QStringList readSections() const;

    // Strict integer parse by the same rules as readInteger.
    static bool parseInteger(const QString& text, int* value);

private:
    QStringList load() const;
    bool save(const QStringList& lines) const;

    QString path_;
};
