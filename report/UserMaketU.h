#pragma once
// The tab "Пользовательские отчёты": templates that carry their own queries,
// run as they are on the program's connection.
#include "platform/reportengine/Report.h"

#include <QWidget>

#include <functional>

class QListWidget;
class QPushButton;

class TfrUserMaket : public QWidget {
    Q_OBJECT
public:
    explicit TfrUserMaket(QWidget* owner);
    ~TfrUserMaket() override;

    QString caption() const { return caption_; }

    QListWidget* lbxMakets;
    QPushButton* sbStartReport;
    QPushButton* sbtnEditMaket;
    reportengine::Report frReport;

    void LoadMakets();
    void sbStartReportClick();
    void sbtnEditMaketClick();

    // Shows the prepared report; tests replace it.
    std::function<bool(reportengine::Report& report, QWidget* parent)> ShowReport;

private:
    void Error(const QString& text);
    QString caption_;
};

extern TfrUserMaket* frUserMaket;
