#pragma once
// Settings texts: the columns GRANTS of OPERATOR and CONFIG of PROGRAM and
// COMM hold KEY=VALUE lines. One reader and one writer for every program.
//
// Reading: the text is split into lines at CR, LF or CR LF (a final line
// break adds no empty line). A key is found on the first line whose part
// before its first "=" equals the key without regard to letter case; the
// value is everything after that "=", spaces included. A missing key gives
// an empty value. Values are compared exactly: a flag is on only for "1", a
// right holds only for "YES".
#include <QString>
#include <QStringList>

#include <optional>

// The lines of a settings text.
QStringList SplitSettingsText(const QString& text);

// The value of key, or an empty text when no line holds it.
QString SettingsValue(const QStringList& lines, const QString& key);
// Whether the key is present at all (its value may be empty).
bool HasSetting(const QStringList& lines, const QString& key);

// The value is exactly "1".
bool IsFlagOn(const QStringList& lines, const QString& key);
// The value is exactly "YES".
bool IsRightYes(const QStringList& lines, const QString& key);

// A decimal whole number: an optional sign and digits only, within 32 bits.
// "300.5", "abc", " 30" and "" give nothing.
std::optional<int> StrToIntStrict(const QString& text);
// The key's value read strictly; nothing when it is missing or not a number.
std::optional<int> SettingsInt(const QStringList& lines, const QString& key);
// The key's value read strictly, or def.
int SettingsIntDef(const QStringList& lines, const QString& key, int def);

// Rebuilds a settings text from scratch, in the order of the calls. A key
// with an empty value is left out; every line is followed by CR LF. CR and LF
// inside a value are dropped, so no value can add a key of its own.
class TSettingsWriter {
public:
    TSettingsWriter& add(const QString& key, const QString& value);
    TSettingsWriter& add(const QString& key, int value);
    // "1" or "0".
    TSettingsWriter& addFlag(const QString& key, bool on);
    // A whole line kept from an earlier text (line breaks dropped; empty: nothing).
    TSettingsWriter& addLine(const QString& line);

    QStringList lines() const { return lines_; }
    QString text() const;

private:
    QStringList lines_;
};
