#pragma once
// The staff of one organisation (DRIVER): drivers, forwarders and the other
// persons an organisation sends or receives cargo with.
#include "dictionaries/DictListU.h"

class TfrmDriver : public TDictList {
    Q_OBJECT
public:
    explicit TfrmDriver(QWidget* owner);

    // In: the organisation whose staff is listed; a member added here
    // belongs to it.
    int OrganizationID = -1;
    QString FIO; // the chosen member

    QAction*& tbAddDriver{tbAdd};
    QAction*& tbEditDriver{tbEdit};
    QAction*& tbDelDriver{tbDel};
    QLineEdit*& edFindDrever{edFind};

protected:
    void FillResult() override;
    void ListShow() override;
    void BindParams(TDictModel& data) override;
};
