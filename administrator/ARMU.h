#pragma once
// The workstations tab: the registered workstations above, the devices of
// the selected one below.
#include <QTimer>
#include <QWidget>

class QAction;
class QFrame;
class TPaneSplitter;
class QToolBar;
class TDBGrid;
class TDataset;

class TfrARM : public QWidget {
    Q_OBJECT
public:
    explicit TfrARM(QWidget* owner);
    ~TfrARM() override;

    TPaneSplitter* Splitter;
    QFrame* plARM;
    QToolBar* tbARM;
    QAction* tbAddARM;
    QAction* tbEditARM;
    QAction* tbDelARM;
    QAction* tbRefreshARM;
    TDBGrid* DBGridARM;
    TDataset* qSelARM;

    QFrame* plCOM;
    QToolBar* tbCOM;
    QAction* tbAddCOM;
    QAction* tbEditCOM;
    QAction* tbDelCOM;
    QAction* tbRefreshCOM;
    TDBGrid* DBGridCOM;
    TDataset* qSelCOM;

    void tbAddARMClick();
    void tbEditARMClick();
    void tbDelARMClick();
    void tbRefreshARMClick();
    void tbAddCOMClick();
    void tbEditCOMClick();
    void tbDelCOMClick();
    void tbRefreshCOMClick();

    // How long the devices list waits after the workstation list stops moving.
    static int FollowDelayMs;

private:
    QTimer follow_;
};

extern TfrARM* frARM;
