/*
 * Builds the organisation dialog from a grid and a group. The grid holds the two names, the picker
 * for the person responsible for the cargo and a comments box; the group holds eight requisite
 * rows for waybills. FillEdits fills the widgets from the list row and FillFields returns them
 * with the chosen person's ID. The person is chosen through Pickers, or cleared back to none
 * through the picker button's second callback.
 */
#include "dictionaries/AddEdtOrgU.h"

#include "common/DBConnection.h"
#include "dictionaries/DictListU.h"
#include "dictionaries/DictSql.h"
#include "dictionaries/Pickers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

namespace {

const TEditSpec kSpec = {
    .table = "ORGANIZATION",
    .generator = "GEN_ORGANIZATION_ID",
    .keyField = "NAME",
    .emptyMessage = "Не указано наименование организации для документов.",
    .failQuestion = "Организация с таким именем уже существует в базе данных. Показать эту организацию в списке "
                    "организаций?",
};

} // namespace

TfrmAddEditOrg::TfrmAddEditOrg(TDictList& list) : TDictEditDialog(kSpec, list)
{
    setObjectName(QStringLiteral("frmAddEditOrg"));
    setMinimumWidth(448);
    auto* grid = new QGridLayout;
    edName = AddTextRow(grid, 0, "Название организации :", "edName", 128, this);
    edNameDoc = AddTextRow(grid, 1, "Наименование организации для документов :", "edNameDoc", 128, this);
    // Both edits allow 128 characters, matching the tooltip.
    for (QLineEdit* e : {edName, edNameDoc})
        e->setToolTip(QStringLiteral("Максимум 128 символа"));
    grid->addWidget(new QLabel(DictText("Ф.И.О. ответственного за груз в организации :"), this), 2, 0);
    // The first callback opens the chooser and the second clears the choice.
    btnLico = AddPickerButton("btnLico", this, [this] { ChooseLico(); }, [this] { ClearLico(); });
    lblLico = new QLabel(NoneText(), this);
    lblLico->setObjectName(QStringLiteral("lblLico"));
    auto* lico = new QHBoxLayout;
    lico->addWidget(btnLico);
    lico->addWidget(lblLico, 1);
    grid->addLayout(lico, 2, 1);
    grid->addWidget(new QLabel(DictText("Дополнительная информация :"), this), 3, 0, 1, 2);
    mmComments = new QPlainTextEdit(this);
    mmComments->setObjectName(QStringLiteral("mmComments"));
    mmComments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmComments->setFixedHeight(70);
    grid->addWidget(mmComments, 4, 0, 1, 2);
    Body()->addLayout(grid);

    auto* group = new QGroupBox(DictText(" Для накладной "), this);
    auto* g = new QGridLayout(group);
    edINN = AddTextRow(g, 0, "ИНН :", "edINN", 16, group);
    edKPP = AddTextRow(g, 1, "КПП :", "edKPP", 16, group);
    edOKPO = AddTextRow(g, 2, "ОКПО :", "edOKPO", 16, group);
    edBIK = AddTextRow(g, 3, "БИК :", "edBIK", 16, group);
    edKChet = AddTextRow(g, 4, "Корр. счет :", "edKChet", 32, group);
    edBank = AddTextRow(g, 5, "Банк :", "edBank", 128, group);
    edRChet = AddTextRow(g, 6, "Расч. счет :", "edRChet", 32, group);
    edAddress = AddTextRow(g, 7, "Адрес :", "edAddress", 256, group);
    Body()->addWidget(group);
}

void TfrmAddEditOrg::SetAdding(bool adding)
{
    OrgAction = adding ? oaAdd : oaEdit;
    // a new organisation has no staff to choose from yet
    btnLico->setEnabled(!adding);
}

void TfrmAddEditOrg::FillEdits()
{
    const auto text = [&](const char* f) { return list_.FieldValue(QLatin1String(f)).toString(); };
    edNameDoc->setText(text("NAME_DOC"));
    edName->setText(text("NAME"));
    edINN->setText(text("INN"));
    edKPP->setText(text("KPP"));
    edOKPO->setText(text("OKPO"));
    edBIK->setText(text("BIK"));
    edKChet->setText(text("KCHET"));
    edBank->setText(text("BANK"));
    edRChet->setText(text("RCHET"));
    edAddress->setText(text("ADDRESS"));
    // A null LICO_ID reads as 0, so the label shows the none text and LICO_FIO is ignored.
    LicoID = list_.FieldValue(QStringLiteral("LICO_ID")).toInt();
    lblLico->setText(LicoID > 0 ? text("LICO_FIO") : NoneText());
    // COMMENTS comes from its own query by RowID rather than from the list row; on a database
    // error the message is shown and the other fields stay filled.
    try {
        QSqlDatabase db = DictDatabase();
        mmComments->setPlainText(
            ExecSql(db, QStringLiteral("SELECT COMMENTS FROM ORGANIZATION WHERE ID = ?"), {RowID}).toString());
    } catch (const EDatabaseError& e) {
        ShowDBError(e.text(), this);
    }
}

void TfrmAddEditOrg::ChooseLico()
{
    // RowID goes where the vehicle dialog passes the owner's ID; a cancelled picker leaves LicoID
    // and the label as they were.
    if (const auto d = Pickers().Driver(this, DictText("Выбрать ответственного за груз"), LicoID, RowID)) {
        LicoID = d->ID;
        lblLico->setText(d->FIO);
    }
}

void TfrmAddEditOrg::ClearLico()
{
    // -1 marks no person, like a LicoID of 0 read from an empty column.
    LicoID = -1;
    lblLico->setText(NoneText());
}

TFieldValues TfrmAddEditOrg::FillFields()
{
    // LicoID goes out as DRIVER_ID as it stands, whether it is a chosen ID, 0 or -1.
    return {{"NAME_DOC", TextOrNull(edNameDoc->text())},
            {"NAME", TextOrNull(edName->text())},
            {"COMMENTS", TextOrNull(mmComments->toPlainText())},
            {"INN", TextOrNull(edINN->text())},
            {"KPP", TextOrNull(edKPP->text())},
            {"OKPO", TextOrNull(edOKPO->text())},
            {"BIK", TextOrNull(edBIK->text())},
            {"KCHET", TextOrNull(edKChet->text())},
            {"BANK", TextOrNull(edBank->text())},
            {"RCHET", TextOrNull(edRChet->text())},
            {"ADDRESS", TextOrNull(edAddress->text())},
            {"DRIVER_ID", LicoID}};
}
