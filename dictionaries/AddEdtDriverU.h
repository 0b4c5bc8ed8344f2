#pragma once
// The staff member's edit dialog, with the job titles kept in the list file
// "WorkStatus.txt" beside the program: a title typed once is offered in every
// later dialog.
#include "dictionaries/DictEditU.h"
#include "dictionaries/ListFile.h"

#include <QDateEdit>

class QComboBox;

// A date edit that may stay empty: it shows nothing at its minimum date, and
// Delete or Backspace over the whole text empties it.
class TEmptyDateEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit TEmptyDateEdit(QWidget* parent = nullptr);
    bool isEmpty() const { return date() == minimumDate(); }
    void clear() override { setDate(minimumDate()); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

class TfrmAddEditDriver : public TDictEditDialog {
    Q_OBJECT
public:
    explicit TfrmAddEditDriver(TDictList& list);

    enum TDriverAction { daAdd, daEdit };
    TDriverAction DriverAction = daAdd;

    QLineEdit* edFIO;
    QComboBox* edWorkStatus;
    QLineEdit* edTabNum;
    QLineEdit* edAddress;
    QComboBox* cbDocument;
    QLineEdit* edDocSeria;
    QLineEdit* edDocNum;
    QLineEdit* edDocVydan;
    TEmptyDateEdit* dtpDocDate;

    void FillEdits() override;

    // Where the job-title list lives: beside the program unless a test
    // points elsewhere (an empty path restores that).
    static QString WorkStatusPath();
    static void SetWorkStatusPath(const QString& path);

protected:
    bool Adding() const override { return DriverAction == daAdd; }
    void SetAdding(bool adding) override { DriverAction = adding ? daAdd : daEdit; }
    QLineEdit* KeyEdit() const override { return edFIO; }
    TFieldValues FillFields() override;
    TFieldValues InsertOnlyFields() override;
    void AfterSave() override { SaveWorkStatusList(); }

private:
    void LoadWorkStatusList();
    void SaveWorkStatusList();

    TListFile workStatusFile_;
};

// DOCUMENT_DATE holds a date as text: written dd.MM.yyyy, read from that or
// from a few other common forms; anything else reads as no date.
QDate ReadDocumentDate(const QString& text);
