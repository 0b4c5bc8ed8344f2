#pragma once
// The users tab: the list of operators with add, edit, delete and refresh.
#include <QWidget>

class QAction;
class QToolBar;
class TDBGrid;
class TDataset;

class TfrUser : public QWidget {
    Q_OBJECT
public:
    explicit TfrUser(QWidget* owner);
    ~TfrUser() override;

    QToolBar* tbUser;
    QAction* tbAddUser;
    QAction* tbEditUser;
    QAction* tbDelUser;
    QAction* tbRefresh;
    TDBGrid* DBGrid;
    TDataset* qSelUser;

    void tbAddUserClick();
    void tbEditUserClick();
    void tbDelUserClick();
    void tbRefreshClick();
};

extern TfrUser* frUser;
