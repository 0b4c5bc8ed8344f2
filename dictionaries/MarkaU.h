#pragma once
// The vehicle and trailer makes (MARKA).
#include "dictionaries/DictListU.h"

class TfrmMarka : public TDictList {
    Q_OBJECT
public:
    explicit TfrmMarka(QWidget* owner);

    QString MarkaName; // the chosen make

    QAction*& tbAddMarka{tbAdd};
    QAction*& tbEditMarka{tbEdit};
    QAction*& tbDelMarka{tbDel};

protected:
    void FillResult() override;
};
