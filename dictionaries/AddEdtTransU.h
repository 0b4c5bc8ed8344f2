#pragma once
// The vehicle's edit dialog: plate number, make, owner, driver, trailer and
// comments, each reference chosen in its own list. It never writes the
// vehicle's stored tare and gross.
#include "dictionaries/DictEditU.h"

class QLabel;
class QPlainTextEdit;
class QToolButton;

class TfrmAddEditTrans : public TDictEditDialog {
    Q_OBJECT
public:
    explicit TfrmAddEditTrans(TDictList& list);

    // Its own enumeration, not the list's mode.
    enum TTransportAction { taAdd, taEdit };
    TTransportAction TransportAction = taAdd;

    QLineEdit* edMainNum;
    QToolButton* btnMarka;
    QLabel* lblMarka;
    QToolButton* btnOrganization;
    QLabel* lblOrganization;
    QToolButton* btnDriver;
    QLabel* lblDriver;
    QToolButton* btnTrailer;
    QLabel* lblTrailerMarka;
    QLabel* lblTrailerNumber;
    QPlainTextEdit* mmComments;

    // The chosen references; 0 or less is none. A new vehicle starts with
    // owner 0, driver -1, make -1, trailer 0.
    int OrgID = 0;
    int DriverID = -1;
    int MarkaID = -1;
    int TrailerID = 0;

    void FillEdits() override;
    // "Обнулить значение" of a button: 1 owner (and driver), 2 driver, 3 make, 4 trailer.
    void ClearValue(int which);
    void ChooseOrganization();
    void ChooseDriver();
    void ChooseMarka();
    void ChooseTrailer();

protected:
    bool Adding() const override { return TransportAction == taAdd; }
    void SetAdding(bool adding) override { TransportAction = adding ? taAdd : taEdit; }
    QLineEdit* KeyEdit() const override { return edMainNum; }
    TFieldValues FillFields() override;
};
