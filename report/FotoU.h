#pragma once
// The tab "Фото": the period, vehicle and cargo of the weighings whose
// photos the browser shows.
#include <QDateTime>
#include <QWidget>

#include <functional>

class QCheckBox;
class QDateEdit;
class QPushButton;
class QTimeEdit;
class QToolButton;
class TComboEdit;
class TfrmViewFoto;

class TfrFoto : public QWidget {
    Q_OBJECT
public:
    explicit TfrFoto(QWidget* owner);
    ~TfrFoto() override;

    QString caption() const { return caption_; }

    QCheckBox* cbDTBegin;
    QDateEdit* dtpDateBegin;
    QTimeEdit* dtpTimeBegin;
    QCheckBox* cbDTEnd;
    QDateEdit* dtpDateEnd;
    QTimeEdit* dtpTimeEnd;
    TComboEdit* edTransport;
    QToolButton* btnTransport;
    TComboEdit* edCargo;
    QToolButton* btnCargo;
    QPushButton* sbStartReport;

    QDateTime DTBegin, DTEnd;
    bool CheckPeriod();
    void sbStartReportClick();

    // Runs the open browser (modal); tests replace it to look at it.
    std::function<void(TfrmViewFoto& browser)> ShowBrowser;

private:
    void SaveSettings();
    void RestoreSettings();
    QString caption_;
};

extern TfrFoto* frFoto;
