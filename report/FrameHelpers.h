#pragma once
// Pieces the report tabs share.
#include <QDateTime>
#include <QString>

class QLabel;
class QWidget;
class QCheckBox;
class QDateEdit;
class QTimeEdit;
class QGridLayout;
class IniFile;

// The caption of the tab a frame fills (the title of its message boxes).
QString TabCaptionOf(QWidget* page);
// The grey header panel at the top of a tab.
QLabel* HeaderPanel(const QString& text, QWidget* parent);

// One period row: a check box that enables its date and time pickers.
struct TPeriodRow {
    QCheckBox* check;
    QDateEdit* date;
    QTimeEdit* time;
    // The date's whole day plus the time of day.
    QDateTime value() const;
    void Save(IniFile& ini, const QString& section) const;
    void Restore(const IniFile& ini, const QString& section);
};
TPeriodRow MakePeriodRow(const QString& prefix, const QString& caption, const QString& dateName,
                         const QString& timeName, bool end, QGridLayout* grid, int row, QWidget* parent);
