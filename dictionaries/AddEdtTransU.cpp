/*
 * Builds the vehicle dialog: a number edit, four picker rows for make, owner, driver and trailer,
 * the trailer number shown beneath them, and a comments box. Each picker keeps its choice as an ID
 * field plus a label, and ClearValue resets one by code. Owner and driver are linked, so changing
 * or clearing the owner drops the driver. FillEdits loads IDs and names from the list row and the
 * comments by a separate query, and FillFields writes the IDs and texts back.
 */
#include "dictionaries/AddEdtTransU.h"

#include "common/DBConnection.h"
#include "common/FormHelpers.h"
#include "dictionaries/DictListU.h"
#include "dictionaries/DictSql.h"
#include "dictionaries/Pickers.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

namespace {

const TEditSpec kSpec = {
    .table = "TRANSPORT",
    .generator = "GEN_TRANSPORT_ID",
    .keyField = "MAIN_NUMBER",
    .emptyMessage = "Не указан основной номер автомобиля.",
    .failQuestion = "Автомобиль с таким номером уже существует в базе данных. Показать этот автомобиль в списке "
                    "транспорта?",
};

// Value labels start with the none text and a minimum width so the rows stay aligned.
QLabel* valueLabel(const char* name, QWidget* parent)
{
    auto* l = new QLabel(NoneText(), parent);
    l->setObjectName(QLatin1String(name));
    l->setMinimumWidth(240);
    return l;
}

// An ID of 0 or less, such as the 0 of a null column, shows as none whatever the name holds.
void showName(QLabel* label, int id, const QVariant& name)
{
    label->setText(id > 0 ? name.toString() : NoneText());
}

} // namespace

TfrmAddEditTrans::TfrmAddEditTrans(TDictList& list) : TDictEditDialog(kSpec, list)
{
    setObjectName(QStringLiteral("frmAddEditTrans"));
    auto* grid = new QGridLayout;
    // Column 2 holds the value labels and takes the extra width.
    grid->setColumnStretch(2, 1);
    grid->addWidget(new QLabel(DictText("Гос. номер :"), this), 0, 0);
    edMainNum = new QLineEdit(this);
    edMainNum->setObjectName(QStringLiteral("edMainNum"));
    edMainNum->setMaxLength(32);
    edMainNum->setToolTip(QStringLiteral("Максимум 32 символа"));
    MakeUpperCaseEdit(edMainNum);
    edMainNum->setProperty("upperCase", true);
    grid->addWidget(edMainNum, 0, 1, 1, 2);
    // Shared with the picker lambda by reference, so the call order below fixes the rows: make 1,
    // owner 2, driver 3, trailer 4, trailer number 5, then the comment label and box.
    int row = 1;
    // label, arrow button, and the chosen value beside it
    const auto picker = [&](const char* label, const char* name, void (TfrmAddEditTrans::*pick)(), int which,
                            const char* value, QLabel** valueLabelOut) {
        grid->addWidget(new QLabel(DictText(label), this), row, 0);
        QToolButton* b = AddPickerButton(name, this, [this, pick] { (this->*pick)(); },
                                         [this, which] { ClearValue(which); });
        grid->addWidget(b, row, 1);
        *valueLabelOut = valueLabel(value, this);
        grid->addWidget(*valueLabelOut, row, 2);
        ++row;
        return b;
    };
    // The codes 3, 1, 2 and 4 must match the cases in ClearValue.
    btnMarka = picker("Марка  автомобиля  :", "btnMarka", &TfrmAddEditTrans::ChooseMarka, 3, "lblMarka", &lblMarka);
    btnOrganization = picker("Организация - Владелец ТС :", "btnOrganization", &TfrmAddEditTrans::ChooseOrganization,
                             1, "lblOrganization", &lblOrganization);
    btnDriver = picker("Водитель :", "btnDriver", &TfrmAddEditTrans::ChooseDriver, 2, "lblDriver", &lblDriver);
    btnTrailer = picker("Марка прицепа :", "btnTrailer", &TfrmAddEditTrans::ChooseTrailer, 4, "lblTrailerMarka",
                        &lblTrailerMarka);
    grid->addWidget(new QLabel(DictText("Гос. номер прицепа :"), this), row, 0);
    lblTrailerNumber = valueLabel("lblTrailerNumber", this);
    // The trailer number has no button of its own; only ChooseTrailer or clearing the trailer
    // changes it.
    grid->addWidget(lblTrailerNumber, row++, 2);
    grid->addWidget(new QLabel(DictText("Дополнительная информация :"), this), row++, 0, 1, 3);
    mmComments = new QPlainTextEdit(this);
    mmComments->setObjectName(QStringLiteral("mmComments"));
    mmComments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmComments->setFixedHeight(80);
    grid->addWidget(mmComments, row++, 0, 1, 3);
    Body()->addLayout(grid);
}

void TfrmAddEditTrans::FillEdits()
{
    const auto id = [&](const char* f) { return list_.FieldValue(QLatin1String(f)).toInt(); };
    edMainNum->setText(list_.FieldValue(QStringLiteral("MAIN_NUMBER")).toString());
    // IDs are kept as read, so a null column stays 0, which every check in this dialog treats as
    // none.
    OrgID = id("ORGANIZATION_ID");
    showName(lblOrganization, OrgID, list_.FieldValue(QStringLiteral("ORGANIZATION_NAME")));
    DriverID = id("DRIVER_ID");
    showName(lblDriver, DriverID, list_.FieldValue(QStringLiteral("DRIVER_FIO")));
    MarkaID = id("MARKA_ID");
    showName(lblMarka, MarkaID, list_.FieldValue(QStringLiteral("MARKA_NAME")));
    TrailerID = id("TRAILER_ID");
    showName(lblTrailerMarka, TrailerID, list_.FieldValue(QStringLiteral("TRAILER_MARKA_NAME")));
    // Both trailer labels follow TrailerID.
    showName(lblTrailerNumber, TrailerID, list_.FieldValue(QStringLiteral("TRAILER_NUMBER")));
    try {
        QSqlDatabase db = DictDatabase();
        mmComments->setPlainText(
            ExecSql(db, QStringLiteral("SELECT COMMENTS FROM TRANSPORT WHERE ID = ?"), {RowID}).toString());
    } catch (const EDatabaseError& e) {
        ShowDBError(e.text(), this);
    }
}

void TfrmAddEditTrans::ChooseOrganization()
{
    const auto o = Pickers().Org(this, DictText("Выбор организации - Владелец ТС"), OrgID);
    // A cancel, or choosing the same owner again, returns early, so the chosen driver survives.
    if (!o || o->ID == OrgID)
        return;
    OrgID = o->ID;
    lblOrganization->setText(o->OrgName);
    // a driver belongs to the organisation that owns the vehicle
    DriverID = -1;
    lblDriver->setText(NoneText());
}

void TfrmAddEditTrans::ChooseDriver()
{
    // Drivers are picked within the owner, so none can be chosen until an owner is set.
    if (OrgID <= 0) {
        Message(DictText("Выберите организацию владелеца автомобиля."), ui::Icon::Warning);
        return;
    }
    if (const auto d = Pickers().Driver(this, DictText("Выбрать водителя"), DriverID, OrgID)) {
        DriverID = d->ID;
        lblDriver->setText(d->FIO);
    }
}

void TfrmAddEditTrans::ChooseMarka()
{
    if (const auto m = Pickers().Marka(this, DictText("Выбрать марку ТС"), MarkaID)) {
        MarkaID = m->ID;
        lblMarka->setText(m->MarkaName);
    }
}

void TfrmAddEditTrans::ChooseTrailer()
{
    // The trailer picker supplies both the make and the number.
    if (const auto t = Pickers().Trailer(this, DictText("Выбрать прицеп ТС"), TrailerID)) {
        TrailerID = t->ID;
        lblTrailerMarka->setText(t->MarkaName);
        lblTrailerNumber->setText(t->TrailerNumber);
    }
}

void TfrmAddEditTrans::ClearValue(int which)
{
    // The codes match the picker rows; an unknown code does nothing.
    switch (which) {
    case 1:
        OrgID = -1;
        lblOrganization->setText(NoneText());
        [[fallthrough]]; // the driver goes with the owner
    case 2:
        DriverID = -1;
        lblDriver->setText(NoneText());
        break;
    case 3:
        MarkaID = -1;
        lblMarka->setText(NoneText());
        break;
    case 4:
        TrailerID = -1;
        lblTrailerMarka->setText(NoneText());
        lblTrailerNumber->setText(NoneText());
        break;
    default:
        break;
    }
}

// The stored tare and gross (EVENT_TARA_ID, EVENT_BRUTTO_ID) are not among
// the columns: another workstation may store a weighing while this dialog is
// open, and saving the vehicle must not undo it.
TFieldValues TfrmAddEditTrans::FillFields()
{
    // IDs go out as they stand: a chosen ID, -1 after a clear, or 0 kept from a null column.
    return {{"ORGANIZATION_ID", OrgID},
            {"MARKA_ID", MarkaID},
            {"MAIN_NUMBER", TextOrNull(edMainNum->text())},
            {"COMMENTS", TextOrNull(mmComments->toPlainText())},
            {"DRIVER_ID", DriverID},
            {"TRAILER_ID", TrailerID}};
}
