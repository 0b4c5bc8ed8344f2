#pragma once
// The edit dialogs of the dictionaries: one add or edit of the list's current
// row. OK trims and checks the key text, writes the row in one committed
// transaction (a new row takes its key from the table's generator), and on a
// refusal (a duplicate name, a lost connection, anything) rolls back and asks
// whether to show the existing row.
#include "platform/ui/MessageBox.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QVariant>

#include <functional>

class QGridLayout;
class QToolButton;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TDictList;

struct TEditSpec {
    const char* table = nullptr;
    const char* generator = nullptr;
    const char* keyField = nullptr; // the column of the key edit, for "show the existing row"
    const char* emptyMessage = nullptr;
    // The question after a refused save; nullptr: failWarning and the dialog stays open.
    const char* failQuestion = nullptr;
    const char* failWarning = nullptr;
};

using TFieldValues = QList<QPair<const char*, QVariant>>;

class TDictEditDialog : public QDialog {
    Q_OBJECT
public:
    TDictEditDialog(const TEditSpec& spec, TDictList& list);

    QPushButton* btOk;
    QPushButton* btCancel;

    // Fills the edits from the list's current row.
    virtual void FillEdits() = 0;
    // The row's ID: the edited row, or a new row's key once it is saved.
    int RowID = -1;

    // Shows the dialog for an add (the key edit starting with the list's
    // search text when takeSearchText) or an edit; the list's search text is
    // cleared for an add. Returns the dialog's result.
    int RunAdd(const QString& caption, bool takeSearchText);
    int RunEdit(const QString& caption);

    void OkClick();
    int Message(const QString& text, ui::Icon icon, int buttons = ui::Ok, int defaultButton = ui::NoButton);

protected:
    virtual bool Adding() const = 0;
    virtual void SetAdding(bool adding) = 0;
    // The edit that must not be empty.
    virtual QLineEdit* KeyEdit() const = 0;
    // The columns the dialog writes and their values (both insert and update).
    virtual TFieldValues FillFields() = 0;
    // Columns that only a new row gets.
    virtual TFieldValues InsertOnlyFields() { return {}; }
    // After OK, saved or refused.
    virtual void AfterSave() {}
    // The form: fields go into Body(); OK and Cancel are added below it.
    QVBoxLayout* Body() const { return body_; }

    TDictList& list_;
    const TEditSpec& spec_;

private:
    void Save(const TFieldValues& fields);
    QVBoxLayout* body_;
};

// A label and an edit of at most maxLength characters, the hint naming the
// limit ("Максимум 64 символа").
QLineEdit* AddTextRow(QGridLayout* grid, int row, const char* label, const char* name, int maxLength,
                      QWidget* parent, bool upper = false);

// An arrow button "Выбрать" that opens a picker, its drop-down menu pmClear
// holding "Обнулить значение".
QToolButton* AddPickerButton(const char* name, QWidget* parent, std::function<void()> pick,
                             std::function<void()> clear);
// "Не указан" / "Не указана": a reference that holds none.
QString NoneText();
QString NoneTextF();

// The dialogs of a single name (makes, payment methods, hazard classes).
struct TNameDialogSpec {
    TEditSpec edit;
    const char* label;
    int maxLength = 64;
    bool upper = false;
};

class TDictNameDialog : public TDictEditDialog {
    Q_OBJECT
public:
    TDictNameDialog(const TNameDialogSpec& spec, TDictList& list);
    QLineEdit* edName;
    void FillEdits() override;

protected:
    QLineEdit* KeyEdit() const override { return edName; }
    TFieldValues FillFields() override;
};
