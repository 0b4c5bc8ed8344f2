#pragma once
// The hazard classes (CARGO_DANGER).
#include "dictionaries/DictListU.h"

class TfrmCargoDanger : public TDictList {
    Q_OBJECT
public:
    explicit TfrmCargoDanger(QWidget* owner);

    QString CargoDangerName; // the chosen hazard class

    QAction*& tbAddCargoDanger{tbAdd};
    QAction*& tbEditCargoDanger{tbEdit};
    QAction*& tbDelCargoDanger{tbDel};

protected:
    void FillResult() override;
};
