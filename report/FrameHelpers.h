#pragma once
// Pieces the report tabs share.
#include <QDateTime>
#include <QString>
#include <QVariant>

class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;
class TComboEdit;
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

// A filter row of the grid: label, read-only edit showing `any` with tag -1,
// and, when reset is given, a flat button that puts the edit back to any.
TComboEdit* AddFilterRow(QGridLayout* grid, int row, const char* name, const QString& label, const QString& any,
                         QToolButton** reset, const char* resetName, QWidget* parent);
// The template list in its group and the buttons to run and design a template.
void AddMaketPanel(QVBoxLayout* layout, QWidget* parent, QListWidget** list, QPushButton** start,
                   QPushButton** edit);
// The vehicle and product pickers of a filter edit: a choice sets the edit,
// leaving the list changes nothing.
void PickTransportInto(QWidget* owner, TComboEdit* edit);
void PickCargoInto(QWidget* owner, TComboEdit* edit);
// A gross weighing's DIRECTION as the reports and grids show it: "Ввоз" for
// 0, "Вывоз" for 1, nothing otherwise.
QString ShortDirectionText(const QVariant& v);
