#pragma once
// The organisation's edit dialog: names, requisites for documents, comments
// and the person responsible for the cargo, chosen among its staff.
#include "dictionaries/DictEditU.h"

class QLabel;
class QPlainTextEdit;
class QToolButton;

class TfrmAddEditOrg : public TDictEditDialog {
    Q_OBJECT
public:
    explicit TfrmAddEditOrg(TDictList& list);

    enum TOrgAction { oaAdd, oaEdit };
    TOrgAction OrgAction = oaAdd;

    QLineEdit* edName;
    QLineEdit* edNameDoc;
    QToolButton* btnLico;
    QLabel* lblLico;
    QPlainTextEdit* mmComments;
    QLineEdit* edINN;
    QLineEdit* edKPP;
    QLineEdit* edOKPO;
    QLineEdit* edBIK;
    QLineEdit* edKChet;
    QLineEdit* edBank;
    QLineEdit* edRChet;
    QLineEdit* edAddress;

    // The responsible person; 0 or less is none (a new organisation: 0).
    int LicoID = 0;

    void FillEdits() override;
    void ChooseLico();
    void ClearLico();

protected:
    bool Adding() const override { return OrgAction == oaAdd; }
    void SetAdding(bool adding) override;
    QLineEdit* KeyEdit() const override { return edName; }
    TFieldValues FillFields() override;
};
