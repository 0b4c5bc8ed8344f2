/*
 * Declares a QWidget tab with a toolbar of four actions, a grid and a dataset, one click handler
 * per action, and a global instance pointer frReport.
 */
#pragma once
// The report generators tab: the registered report generators.
#include <QWidget>

class QAction;
class QToolBar;
class TDBGrid;
class TDataset;

class TfrReport : public QWidget {
    Q_OBJECT
public:
    explicit TfrReport(QWidget* owner);
    ~TfrReport() override;

    QToolBar* tbReport;
    QAction* tbAddReport;
    QAction* tbEditReport;
    QAction* tbDelReport;
    QAction* tbRefresh;
    TDBGrid* DBGrid;
    TDataset* qSelReport;

    void tbAddReportClick();
    void tbEditReportClick();
    void tbDelReportClick();
    void tbRefreshClick();
};

extern TfrReport* frReport;
