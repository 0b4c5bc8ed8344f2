/*
 * Builds the trailer dialog: a number row and a make row whose picker button chooses from the make
 * list or clears back to none. FillEdits and FillFields move NUMBER and MARKA_ID between the list
 * row and the widgets.
 */
#include "dictionaries/AddEdtTrailerU.h"

#include "dictionaries/DictListU.h"
#include "dictionaries/DictSql.h"
#include "dictionaries/Pickers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

const TEditSpec kSpec = {
    .table = "TRAILER",
    .generator = "GEN_TRAILER_ID",
    .keyField = "NUMBER",
    .emptyMessage = "Не указан гос. номер прицепа.",
    .failQuestion = "Прицеп с таким гос. номером уже существует в базе данных. Показать этот прицеп в списке?",
};

} // namespace

TfrmAddEditTrailer::TfrmAddEditTrailer(TDictList& list) : TDictEditDialog(kSpec, list)
{
    setObjectName(QStringLiteral("frmAddEditTrailer"));
    auto* grid = new QGridLayout;
    edNumber = AddTextRow(grid, 0, "Гос. номер :", "edNumber", 32, this, true);
    grid->addWidget(new QLabel(DictText("Марка прицепа :"), this), 1, 0);
    btnMarka = AddPickerButton("btnMarka", this, [this] { ChooseMarka(); }, [this] { ClearMarka(); });
    lblMarka = new QLabel(NoneText(), this);
    lblMarka->setObjectName(QStringLiteral("lblMarka"));
    auto* row = new QHBoxLayout;
    row->addWidget(btnMarka);
    row->addWidget(lblMarka, 1);
    // The button and the make's name share column 1, with the label taking the spare width.
    grid->addLayout(row, 1, 1);
    Body()->addLayout(grid);
}

void TfrmAddEditTrailer::FillEdits()
{
    edNumber->setText(list_.FieldValue(QStringLiteral("NUMBER")).toString());
    // Any ID below 1, including the 0 of a null column, becomes -1, the same value ClearMarka
    // sets.
    MarkaID = list_.FieldValue(QStringLiteral("MARKA_ID")).toInt();
    if (MarkaID < 1) {
        MarkaID = -1;
        lblMarka->setText(NoneText());
    } else {
        lblMarka->setText(list_.FieldValue(QStringLiteral("MARKA_NAME")).toString());
    }
}

void TfrmAddEditTrailer::ChooseMarka()
{
    // A cancelled picker changes nothing.
    if (const auto m = Pickers().Marka(this, DictText("Выбрать марку прицепа"), MarkaID)) {
        MarkaID = m->ID;
        lblMarka->setText(m->MarkaName);
    }
}

void TfrmAddEditTrailer::ClearMarka()
{
    MarkaID = -1;
    lblMarka->setText(NoneText());
}

TFieldValues TfrmAddEditTrailer::FillFields()
{
    // A trailer without a make is saved with MARKA_ID -1.
    return {{"NUMBER", TextOrNull(edNumber->text())}, {"MARKA_ID", MarkaID}};
}
