/*
 * Implements the base edit dialog behind every dictionary editor, plus the single-name dialog
 * built on it. A list creates the dialog through its spec's editor and calls RunAdd or RunEdit. OK
 * trims the key, collects the subclass's FillFields (and InsertOnlyFields for an add), builds an
 * INSERT or UPDATE on the spec's table inside RunCommitted, and reloads the owning list whether
 * the save succeeded or not. Subclasses place their widgets in Body() and supply the key edit and
 * the add/edit state. Helper functions build labelled edit rows and picker buttons.
 */
#include "dictionaries/DictEditU.h"

#include "common/DBConnection.h"
#include "common/FormHelpers.h"
#include "dictionaries/DictListU.h"
#include "dictionaries/DictSql.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

TDictEditDialog::TDictEditDialog(const TEditSpec& spec, TDictList& list)
    : QDialog(&list), list_(list), spec_(spec)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    auto* outer = new QVBoxLayout(this);
    // SetFixedSize sizes the dialog to its layout and stops the operator from resizing it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    body_ = new QVBoxLayout;
    outer->addLayout(body_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btOk = new QPushButton(QStringLiteral("ОК"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    outer->addLayout(buttons);
    connect(btOk, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

int TDictEditDialog::RunAdd(const QString& caption, bool takeSearchText)
{
    setWindowTitle(caption);
    SetAdding(true);
    if (takeSearchText) {
        const QString t = list_.edFind->text();
        // AddTextRow sets the upperCase property on upper-case edits, so the copied search text is
        // upper-cased to match them.
        KeyEdit()->setText(KeyEdit()->property("upperCase").toBool() ? t.toUpper() : t);
    }
    // The search text is cleared even when it was not copied.
    list_.edFind->clear();
    return ui::execDialog(*this);
}

int TDictEditDialog::RunEdit(const QString& caption)
{
    setWindowTitle(caption);
    SetAdding(false);
    // RowID is read before FillEdits, so a subclass can use it while filling.
    RowID = list_.CurrentID();
    FillEdits();
    return ui::execDialog(*this);
}

int TDictEditDialog::Message(const QString& text, ui::Icon icon, int buttons, int defaultButton)
{
    return ui::showMessage(text, windowTitle(), icon, buttons, defaultButton, this);
}

void TDictEditDialog::Save(const TFieldValues& fields)
{
    RunCommitted([&](QSqlDatabase& db) {
        QStringList names;
        QVariantList values;
        for (const auto& [name, value] : fields) {
            names << QLatin1String(name);
            values << value;
        }
        if (Adding()) {
            // The new key comes from the generator inside the same transaction as the insert.
            const int id = NextId(db, spec_.generator);
            for (const auto& [name, value] : InsertOnlyFields()) {
                names << QLatin1String(name);
                values << value;
            }
            // The ID goes first to match the leading ID column. The last "?" in marks is the extra
            // placeholder it needs: for two names, marks is "?, ?, ?".
            values.prepend(id);
            const QString marks = QStringLiteral("?, ").repeated(names.size()) + QStringLiteral("?");
            ExecSql(db, QStringLiteral("INSERT INTO %1 (ID, %2) VALUES (%3)")
                            .arg(QLatin1String(spec_.table), names.join(QStringLiteral(", ")), marks),
                    values);
            RowID = id;
        } else {
            QStringList sets;
            for (const QString& n : names)
                sets << n + QStringLiteral(" = ?");
            // RowID goes last, binding the WHERE ID = ? placeholder.
            values << RowID;
            ExecSql(db, QStringLiteral("UPDATE %1 SET %2 WHERE ID = ?")
                            .arg(QLatin1String(spec_.table), sets.join(QStringLiteral(", "))),
                    values);
        }
    });
}

void TDictEditDialog::OkClick()
{
    QLineEdit* key = KeyEdit();
    const QString text = key->text().trimmed();
    key->setText(text);
    if (text.isEmpty()) {
        Message(DictText(spec_.emptyMessage), ui::Icon::Warning);
        key->setFocus();
        return;
    }
    // An add sets RowID to the new key inside Save, and a failure can come after that assignment.
    // Restoring the old value keeps RowID from naming a key that was rolled back.
    const int before = RowID;
    try {
        Save(FillFields());
    } catch (const EDatabaseError&) {
        RowID = before;
        if (!spec_.failQuestion) {
            Message(DictText(spec_.failWarning), ui::Icon::Warning);
            key->setFocus();
            AfterSave();
            list_.Reload();
            return;
        }
        // Yes reloads the list, moves to the row whose keyField equals the entered text, and
        // closes the dialog as rejected. No keeps the dialog open on the key edit.
        if (Message(DictText(spec_.failQuestion), ui::Icon::Warning, ui::Yes | ui::No, ui::Yes) == ui::Yes) {
            AfterSave();
            list_.Reload();
            list_.LocateText(QLatin1String(spec_.keyField), text);
            reject();
            return;
        }
        key->setFocus();
        AfterSave();
        list_.Reload();
        return;
    }
    AfterSave();
    list_.Reload();
    // For an add, RowID is now the generated key, so the list lands on the new row.
    list_.LocateID(RowID);
    accept();
}

// Puts the label in column 0 and the edit in column 1 of the given grid row.
QLineEdit* AddTextRow(QGridLayout* grid, int row, const char* label, const char* name, int maxLength,
                      QWidget* parent, bool upper)
{
    grid->addWidget(new QLabel(DictText(label), parent), row, 0);
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMaxLength(maxLength);
    e->setToolTip(QStringLiteral("Максимум %1 символа").arg(maxLength));
    e->setMinimumWidth(260);
    if (upper) {
        MakeUpperCaseEdit(e);
        e->setProperty("upperCase", true);
    }
    grid->addWidget(e, row, 1);
    return e;
}

QToolButton* AddPickerButton(const char* name, QWidget* parent, std::function<void()> pick,
                             std::function<void()> clear)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(QStringLiteral("Выбрать"));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(b);
    menu->setObjectName(QStringLiteral("pmClear"));
    QAction* item = menu->addAction(QStringLiteral("Обнулить значение"));
    item->setObjectName(QStringLiteral("pmmClear"));
    b->setMenu(menu);
    // The menu item runs clear, and a click on the button's main part runs pick. MenuButtonPopup
    // puts the menu on a separate arrow.
    QObject::connect(item, &QAction::triggered, b, [clear = std::move(clear)] { clear(); });
    QObject::connect(b, &QToolButton::clicked, b, [pick = std::move(pick)] { pick(); });
    return b;
}

QString NoneText()
{
    return QStringLiteral("Не указан");
}

QString NoneTextF()
{
    return QStringLiteral("Не указана");
}

TDictNameDialog::TDictNameDialog(const TNameDialogSpec& spec, TDictList& list) : TDictEditDialog(spec.edit, list)
{
    auto* grid = new QGridLayout;
    edName = AddTextRow(grid, 0, spec.label, "edName", spec.maxLength, this, spec.upper);
    Body()->addLayout(grid);
}

void TDictNameDialog::FillEdits()
{
    edName->setText(list_.FieldValue(QStringLiteral("NAME")).toString());
}

TFieldValues TDictNameDialog::FillFields()
{
    return {{"NAME", TextOrNull(edName->text())}};
}
