#pragma once
// The period dialog: the moment from which the grids list the operator's weighings.
#include <QDateTime>
#include <QDialog>

class QDateEdit;
class QPushButton;
class QTimeEdit;

class TfrmStartTime : public QDialog {
    Q_OBJECT
public:
    // Shows the date and time of start.
    explicit TfrmStartTime(const QDateTime& start, QWidget* owner = nullptr);

    QDateEdit* dtpDate;
    QTimeEdit* dtpTime;
    QPushButton* btOk;
    QPushButton* btCancel;

    // The whole days of the date plus the time of day.
    QDateTime Chosen() const;
};
