#pragma once
// Ini files by the Windows rules: section and key names without regard to
// case, the value is everything after the first "=", no escapes, CR LF,
// windows-1251 on disk. Every read opens the file afresh and every write goes
// through at once (atomically, mode 0600), keeping other sections, keys and
// comment lines in their order.
#include <QString>
#include <QStringList>

class IniFile {
public:
    explicit IniFile(QString path);

    const QString& fileName() const { return path_; }

    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    // Decimal (or $hex / 0x hex, as the original reader accepted); def otherwise.
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;

    // Return false when the file could not be written.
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
