#pragma once
// The products (CARGO): the list and, in the workstation, its edit dialog.
#include "dictionaries/DictListU.h"

class TfrmCargo : public TDictList {
    Q_OBJECT
public:
    explicit TfrmCargo(QWidget* owner);

    // The chosen product.
    QString CargoName;
    double Loss = 0;
    double Price = 0;

    QAction*& tbAddCargo{tbAdd};
    QAction*& tbEditCargo{tbEdit};
    QAction*& tbDelCargo{tbDel};
    QLineEdit*& edFindCargo{edFind};

protected:
    void FillResult() override;
};
