#pragma once
// The list window that every dictionary stands on. One window serves two
// uses: browsing and editing (the caller hides btOk) and choosing (btOk
// shown; the chosen row's fields land in the list's public result fields).
// What differs between the dictionaries is a TDictSpec: statement, columns,
// captions, rights, messages.
//
// The report generator links these lists built to select only (the target
// dictionaries_select): a fixed dialog with an information panel, a toolbar
// holding only the refresh button, and no edit dialogs at all.
#include "dictionaries/DictModel.h"
#include "platform/ui/MessageBox.h"

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolBar;
class QVBoxLayout;
class TDictEditDialog;
class TDictGrid;
class TDictList;

// A toolbar button: objectName and hint.
struct TDictTool {
    const char* name = nullptr;
    const char* hint = nullptr;
};

// What the report generator's select-only build of a list changes.
struct TSelectOnlySpec {
    const char* info = nullptr;      // the information panel's caption
    const char* selectSql = nullptr; // nullptr: the workstation's statement
    QList<TDictColumn> columns;      // empty: the workstation's columns
    const char* searchLabel = nullptr;
    const char* cancelText = "Отмена";
    const char* selectEmpty = nullptr; // nullptr: the workstation's warning
};

struct TDictSpec {
    const char* section = nullptr; // placement section of the settings file
    bool placeSize = true;         // size and position (else position only)
    int minWidth = 300;
    int minHeight = 350;
    const char* selectSql = nullptr;
    QList<TDictColumn> columns;

    const char* searchLabel = nullptr;
    const char* searchEdit = nullptr; // objectName of the search edit
    const char* searchField = "NAME";
    const char* searchHint = nullptr;
    bool searchUpper = false; // the search edit upper-cases what is typed

    TDictTool add, edit, del;
    bool columnChooser = false;
    const char* rightAdd = nullptr;
    const char* rightEdit = nullptr;
    const char* rightDel = nullptr;

    int idAtCreation = -1;
    // A preset ID is made current when it is at least this.
    int presetFrom = 0;
    bool silverZero = false; // the row with ID 0 is drawn silver

    // The edit dialog of the workstation's build (none in the select-only
    // build) and its captions; a new row may start with the search text.
    TDictEditDialog* (*editor)(TDictList& list) = nullptr;
    const char* addCaption = nullptr;
    const char* editCaption = nullptr;
    bool addTakesSearch = false;
    // The list reloads after its dialog whatever the result (the dialog
    // itself reloads after a save or a refused one).
    bool reloadAfterDialog = false;

    const char* table = nullptr; // deletions: DELETE FROM table WHERE ID = ?
    const char* deleteZeroRefused = nullptr; // the row with ID 0 is not deleted
    const char* selectEmpty = nullptr;
    const char* editEmpty = nullptr;
    const char* deleteEmpty = nullptr;
    const char* deleteQuestion = nullptr;
    ui::Icon deleteQuestionIcon = ui::Icon::Question;
    const char* deleteFailed = nullptr;
    ui::Icon deleteFailedIcon = ui::Icon::Warning;

    TSelectOnlySpec selectOnly;
};

class TDictList : public QDialog {
    Q_OBJECT
public:
    // The data set opens at creation unless openNow is false (the lists
    // that open when shown, or when their caller asks).
    TDictList(const TDictSpec& spec, QWidget* owner, bool openNow = true);
    ~TDictList() override;

    // True in the report generator's build: the lists only choose.
    static bool SelectOnly();

    // In: the row made current when the window is shown; out: the chosen row.
    int ID = -1;

    QToolBar* TB_Main;
    QAction* tbAdd = nullptr;
    QAction* tbEdit = nullptr;
    QAction* tbDel = nullptr;
    QAction* tbRefresh;
    QAction* tbColumns = nullptr;
    QFrame* Panel_Search;
    QLabel* lbSearch;
    QLineEdit* edFind;
    TDictGrid* DBGrid;
    QPushButton* btOk;
    QPushButton* btCancel;

    TDictModel* Data() const { return data_; }
    // No shown row (an empty table, or a search that matches nothing).
    bool IsEmpty() const { return data_->isEmpty(); }
    // The current row's field and whole row.
    QVariant FieldValue(const QString& field) const { return data_->fieldValue(field); }
    QSqlRecord CurrentRecord() const { return data_->currentRecord(); }
    int CurrentID() const { return FieldValue(QStringLiteral("ID")).toInt(); }

    // Runs the statement again and stays on the current row by its key (on
    // the row at the same place when that one is gone).
    void Reload();
    // Makes the row with that ID current; false leaves the current row.
    bool LocateID(int id);
    // Makes current the first row whose field equals text exactly.
    bool LocateText(const QString& field, const QString& text);

    // The buttons of the window, as the operator presses them.
    void SelectClick();
    void AddClick();
    void EditClick();
    void DeleteClick();
    void RefreshClick();
    void ColumnsClick();
    // A double click on the grid, or Enter in the search edit.
    void GridDoubleClick();

    // A message box captioned with this window's caption.
    int Message(const QString& text, ui::Icon icon, int buttons = ui::Ok, int defaultButton = ui::NoButton);
    int Warning(const char* text) { return Message(QString::fromUtf8(text), ui::Icon::Warning); }

    void done(int r) override;

protected:
    // Opens (or reopens) the data set.
    void OpenList();
    // Copies the current row into the public result fields.
    virtual void FillResult() = 0;
    // After FillResult: may ask and refuse the chosen row.
    virtual bool ConfirmSelect() { return true; }
    // Open the list's edit dialog for a new row or the current one.
    virtual void AddRecord();
    virtual void EditRecord();
    // When the window is first shown: rights, then the preset row.
    virtual void ListShow();
    // The rights of the add, edit and delete buttons.
    void ApplyRights();
    // The parameters of the statement before it runs.
    virtual void BindParams(TDictModel&) {}
    // The field the search works on.
    virtual QString SearchField() const;
    // A place under the grid for a subclass's own panel.
    void AddBottomWidget(QWidget* w);
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

    const TDictSpec& spec_;

private:
    void BuildWindow();
    void SavePlacement();
    // Grows the window, within the screen, until every column and the
    // caption show whole.
    void WidenToColumns();

    TDictModel* data_;
    QVBoxLayout* body_;
    int bottomIndex_ = 0;
    bool shown_ = false;
    bool sizeRestored_ = false;
    bool placeRestored_ = false;
};

// Shared by the lists and their dialogs.
QString DictText(const char* utf8);
