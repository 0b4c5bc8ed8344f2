#pragma once
// The archiver's settings dialog: the automatic backup's period and time and
// the days of weighings kept. "ОК" stores them and plans the next backup.
#include <QDateTime>
#include <QDialog>

class QPushButton;
class QSpinBox;
class QTimeEdit;

class TfrmSetting : public QDialog {
    Q_OBJECT
public:
    // now: the moment from which the next backup is planned.
    explicit TfrmSetting(QWidget* owner, QDateTime now);

    QSpinBox* sePeriodArchive;
    QTimeEdit* dtpTimeArchive;
    QSpinBox* seDayStored;
    QPushButton* btOk;
    QPushButton* btCancel;

    void btOkClick();

private:
    QDateTime now_;
};

// Reads section "Setting" of "Stowbase.ini" into DayStored, PeriodArchive and
// TimeArchive; values out of range are brought into it.
void ReadArchiveSettings();
// The first moment at TimeArchive that is not before now.
QDateTime FirstArchiveAfter(const QDateTime& now);
