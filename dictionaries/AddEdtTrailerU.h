#pragma once
// The trailer's edit dialog: its number and its make, chosen in the make list.
#include "dictionaries/DictEditU.h"

class QLabel;
class QToolButton;

class TfrmAddEditTrailer : public TDictEditDialog {
    Q_OBJECT
public:
    explicit TfrmAddEditTrailer(TDictList& list);

    enum TTrailerAction { taAdd, taEdit };
    TTrailerAction TrailerAction = taAdd;

    QLineEdit* edNumber;
    QToolButton* btnMarka;
    QLabel* lblMarka;
    int MarkaID = -1; // the chosen make, -1 for none

    void FillEdits() override;

protected:
    bool Adding() const override { return TrailerAction == taAdd; }
    void SetAdding(bool adding) override { TrailerAction = adding ? taAdd : taEdit; }
    QLineEdit* KeyEdit() const override { return edNumber; }
    TFieldValues FillFields() override;

private:
    void ChooseMarka();
    void ClearMarka();
};
