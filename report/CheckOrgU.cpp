/*
 * A modal dialog lists every organization with a check box and lets the user search the list and
 * check or uncheck all of them; Выбрать then passes the choice to ComboEdit when one is set.
 * LoadOrg must run first to fill the list from the database. Each list item carries its
 * organization ID in Qt::UserRole, which ItemID reads back so that GetOrgID can turn the current
 * check marks into a condition on a given field. Cancel only rejects, so ComboEdit's filter stays
 * as it was.
 */
#include "report/CheckOrgU.h"

#include "common/DBConnection.h"
#include "report/ComboEditU.h"
#include "report/NettoSql.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }
} // namespace

TfrmCheckOrg::TfrmCheckOrg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // The WB_UI_PRESS steps and the trace find these controls by their object names.
    setObjectName(QStringLiteral("frmCheckOrg"));
    resize(572, 400);
    auto* l = new QVBoxLayout(this);
    auto* find = new QHBoxLayout;
    auto* lb = new QLabel(QStringLiteral("Поиск организации :"), this);
    find->addWidget(lb);
    edFind = new QLineEdit(this);
    edFind->setObjectName(QStringLiteral("edFind"));
    lb->setBuddy(edFind);
    find->addWidget(edFind, 1);
    l->addLayout(find);
    CheckListBox = new QListWidget(this);
    CheckListBox->setObjectName(QStringLiteral("CheckListBox"));
    // With ActionsContextMenu, a right click on the list shows its two actions, Выбрать все and
    // Снять все, as its menu.
    CheckListBox->setContextMenuPolicy(Qt::ActionsContextMenu);
    mSelectAll = new QAction(QStringLiteral("Выбрать все"), CheckListBox);
    mSelectAll->setObjectName(QStringLiteral("mSelectAll"));
    mDeselectAll = new QAction(QStringLiteral("Снять все"), CheckListBox);
    mDeselectAll->setObjectName(QStringLiteral("mDeselectAll"));
    CheckListBox->addAction(mSelectAll);
    CheckListBox->addAction(mDeselectAll);
    l->addWidget(CheckListBox, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk = new QPushButton(QStringLiteral("Выбрать"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    l->addLayout(buttons);

    connect(edFind, &QLineEdit::textChanged, this, [this](const QString& t) { edFindChange(t); });
    connect(mSelectAll, &QAction::triggered, this, [this] { mSelectAllClick(); });
    connect(mDeselectAll, &QAction::triggered, this, [this] { mDeselectAllClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmCheckOrg::LoadOrg(QSqlDatabase& db)
{
    CheckListBox->clear();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The rows come ordered by name, so the list is in name order and edFindChange lands on the
    // first match by name.
    PrepareOrThrow(q, QStringLiteral("SELECT ID, NAME, ADDRESS FROM ORGANIZATION ORDER BY NAME"));
    ExecOrThrow(q);
    while (q.next()) {
        Organization.ID = q.value(0).toInt();
        // Each item shows "NAME (ADDRESS)" and starts checked, so right after a load every
        // organization is chosen.
        auto* item = new QListWidgetItem(q.value(1).toString() + QStringLiteral(" (") + q.value(2).toString() +
                                             QLatin1Char(')'),
                                         CheckListBox);
        item->setData(Qt::UserRole, Organization.ID);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    q.finish();
    // Every loaded item is checked, so the count is zero only when the query returned no rows; the
    // filter then becomes 0 with the no-organization text.
    if (checkedCount() == 0 && ComboEdit)
        ComboEdit->setFilter(0, u(kNoOrganization));
}

int TfrmCheckOrg::ItemID(const QListWidgetItem* item)
{
    return item->data(Qt::UserRole).toInt();
}

int TfrmCheckOrg::checkedCount() const
{
    int n = 0;
    for (int i = 0; i < CheckListBox->count(); ++i)
        if (CheckListBox->item(i)->checkState() == Qt::Checked)
            ++n;
    return n;
}

QString TfrmCheckOrg::GetOrgID(const QString& Field) const
{
    QList<int> checked, unchecked;
    for (int i = 0; i < CheckListBox->count(); ++i) {
        const QListWidgetItem* item = CheckListBox->item(i);
        (item->checkState() == Qt::Checked ? checked : unchecked) << ItemID(item);
    }
    // Both ID lists keep the list's name order, and OrgCondition receives the field with the
    // checked and unchecked IDs.
    return OrgCondition(Field, checked, unchecked);
}

void TfrmCheckOrg::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // This runs after the base show, so the keyboard goes to the list and not to the search field.
    CheckListBox->setFocus();
}

void TfrmCheckOrg::edFindChange(const QString& text)
{
    // Both sides are upper-cased, so the match ignores case: "ooo" finds the first item whose text
    // contains "OOO".
    const QString wanted = text.toUpper();
    if (!wanted.isEmpty()) {
        for (int i = 0; i < CheckListBox->count(); ++i) {
            if (CheckListBox->item(i)->text().toUpper().contains(wanted)) {
                CheckListBox->setCurrentRow(i);
                return;
            }
        }
    }
    // When the text is empty or nothing matches, no row is current and nothing is selected.
    CheckListBox->setCurrentRow(-1);
    CheckListBox->clearSelection();
}

void TfrmCheckOrg::btnOkClick()
{
    const int checked = checkedCount();
    if (ComboEdit) {
        // For example, with 5 items, 5 checked gives -1, 2 checked gives 1 and none gives 0; an
        // empty list (0 of 0) counts as all checked and gives -1.
        if (checked == CheckListBox->count())
            ComboEdit->setFilter(-1, u(kAnyOrganization));
        else if (checked > 0)
            ComboEdit->setFilter(1, u(kSomeOrganizations));
        else
            ComboEdit->setFilter(0, u(kNoOrganization));
    }
    accept();
}

void TfrmCheckOrg::mSelectAllClick()
{
    // Only check states change here; the current row and the selection stay as they were.
    for (int i = 0; i < CheckListBox->count(); ++i)
        CheckListBox->item(i)->setCheckState(Qt::Checked);
}

void TfrmCheckOrg::mDeselectAllClick()
{
    for (int i = 0; i < CheckListBox->count(); ++i)
        CheckListBox->item(i)->setCheckState(Qt::Unchecked);
}
