#pragma once
// The trailers (TRAILER with its make).
#include "dictionaries/DictListU.h"

class TfrmTrailer : public TDictList {
    Q_OBJECT
public:
    explicit TfrmTrailer(QWidget* owner);

    // The chosen trailer.
    int MarkaID = -1;
    QString TrailerNumber;
    QString MarkaName;

    QAction*& tbAddTrailer{tbAdd};
    QAction*& tbEditTrailer{tbEdit};
    QAction*& tbDelTrailer{tbDel};

protected:
    void FillResult() override;
};
