#pragma once
// The organisations (ORGANIZATION with its person responsible for the cargo).
// The list is sorted and searched by the column whose title was clicked last
// (the name at first), on the rows in memory.
#include "dictionaries/DictListU.h"

class TfrmOrg : public TDictList {
    Q_OBJECT
public:
    explicit TfrmOrg(QWidget* owner);

    // The field the list is sorted and searched by.
    QString SortName = QStringLiteral("NAME");
    // The chosen organisation.
    QString OrgName;
    QString Adr;

    QAction*& tbAddOrg{tbAdd};
    QAction*& tbEditOrg{tbEdit};
    QAction*& tbDelOrg{tbDel};
    QLineEdit*& edFindOrg{edFind};
    QAction* tbtPersonal;

    // Opens the list (it stays closed until then) and makes ID current when
    // it is above 0.
    void OpenOrganization();
    // A click on a column title: sort and search by that column.
    void TitleClick(int column);
    // The staff of the current organisation.
    void PersonalClick();

protected:
    void FillResult() override;
    void ListShow() override;
    QString SearchField() const override { return SortName; }
};
