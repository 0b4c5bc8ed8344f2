/*
 * Records a vehicle's tare weight. The dialog puts the weight panel beside a vehicle panel, the
 * operator picks a vehicle, and OK checks the choice and the weight, asks for confirmation and
 * writes the tare through SAVE_TARA. The vehicle button's tag holds the chosen vehicle's ID and is
 * -1 until one is taken. That tag is both the picker's starting selection and the TRANSPORT_ID
 * that gets saved. After a successful save, the camera photo is stored under the event ID the
 * procedure returns.
 */
#include "arm/TaraU.h"

#include "arm/ConfirmTaraU.h"
#include "arm/WeighingForms.h"
#include "arm/WeighingSave.h"
#include "arm/frVesU.h"
#include "common/DBConnection.h"
#include "common/SharedRecords.h"
#include "devices/CameraManager.h"
#include "dictionaries/Pickers.h"
#include "platform/ui/MessageBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Points at the open tare dialog. The constructor sets it, and the destructor clears it only while
// it still points at that dialog, so a newer dialog's pointer survives an older one's destruction.
TfrmTara* frmTara = nullptr;

TfrmTara::TfrmTara(QWidget* owner)
    : TWeighingDialog("frmTara", QStringLiteral("Замер ТАРЫ"), owner),
      save_(std::make_unique<TWeighingSave>(
          "SAVE_TARA", std::vector<const char*>{"PROGRAM_ID", "OPERATOR_ID", "TRANSPORT_ID", "TARA", "COUNT_WEIGHT"},
          "EVENT_TARA_ID", "EVENT_TARA"))
{
    frmTara = this;
    QFrame* weight = WeightPanel();

    // the vehicle on the right
    Panel_Auto = new QFrame(this);
    Panel_Auto->setObjectName(QStringLiteral("Panel_Auto"));
    Panel_Auto->setFrameShape(QFrame::StyledPanel);
    auto* av = new QVBoxLayout(Panel_Auto);
    av->setContentsMargins(1, 1, 1, 8);
    Panel_AutoTop = HeaderBar("Panel_AutoTop", QStringLiteral(" Транспортное средства"), Qt::AlignLeft, Panel_Auto);
    av->addWidget(Panel_AutoTop);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(12, 8, 12, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    // Puts a right-aligned caption in column 0 and its value in column 1 of the given row. Column
    // 1 stretches, so the values take the spare width.
    const auto pair = [&](int row, QLabel** caption, const char* captionName, const QString& captionText,
                          QLabel** value, const char* valueName, const QString& valueText) {
        *caption = CaptionLabel(captionName, captionText, Panel_Auto);
        (*caption)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        *value = ValueLabel(valueName, valueText, Panel_Auto);
        grid->addWidget(*caption, row, 0);
        grid->addWidget(*value, row, 1);
    };
    pair(0, &Label_RecMainNumber, "Label_RecMainNumber", QStringLiteral("Распознан номер :"), &lblRecMainNumber,
         "lblRecMainNumber", QStringLiteral("Не распозан"));
    btnTransport = new QPushButton(QStringLiteral("Выбрать транспортное средства"), Panel_Auto);
    btnTransport->setObjectName(QStringLiteral("btnTransport"));
    btnTransport->setAutoDefault(false);
    btnTransport->setMinimumHeight(30);
    // -1 means no vehicle is chosen, and btOkClick refuses to save while the tag stays so.
    SetTag(btnTransport, -1);
    grid->addWidget(btnTransport, 1, 0, 1, 2);
    pair(2, &Label_MainNumber, "Label_MainNumber", QStringLiteral("Номер ТС :"), &lblMainNumber, "lblMainNumber",
         QStringLiteral("Не указан"));
    pair(3, &Label_Marka, "Label_Marka", QStringLiteral("Марка ТС :"), &lblMarka, "lblMarka",
         QStringLiteral("Не указана"));
    pair(4, &Label_Trail1, "Label_Trail1", QStringLiteral("Номер прицепа :"), &lblTrailerNumber, "lblTrailerNumber",
         QStringLiteral("Не указан"));
    pair(5, &Label_Trail2, "Label_Trail2", QStringLiteral("Марка прицепа  :"), &lblTrailerMarka, "lblTrailerMarka",
         QStringLiteral("Не указан"));
    av->addLayout(grid);
    av->addStretch();

    auto* right = new QVBoxLayout;
    right->addWidget(Panel_Auto, 1);
    right->addLayout(Buttons());
    auto* top = new QHBoxLayout(this);
    top->addWidget(weight);
    top->addLayout(right, 1);
    resize(776, 348);

    connect(btnTransport, &QPushButton::clicked, this, &TfrmTara::btnTransportClick);
    connect(btOk, &QPushButton::clicked, this, &TfrmTara::btOkClick);

    StartWeighing(Label_RecMainNumber, lblRecMainNumber);
    frVes->ZavesAction = 0;
}

TfrmTara::~TfrmTara()
{
    if (frmTara == this)
        frmTara = nullptr;
}

void TfrmTara::btnTransportClick()
{
    // Passes the current tag, -1 when none is chosen. A cancelled pick yields nothing and leaves
    // the current vehicle and labels as they were.
    const auto chosen = Pickers().Transport(this, QStringLiteral("Выбрать автомобиль для замера ТАРЫ"),
                                            Tag(btnTransport), taAll);
    if (chosen)
        TakeTransport(*chosen);
}

void TfrmTara::TakeTransport(const TTransportRow& row)
{
    // Only the tag reaches the database; the labels below are for display alone.
    SetTag(btnTransport, row.ID);
    lblMainNumber->setText(row.MainNumber);
    lblMarka->setText(row.MarkaName);
    lblTrailerNumber->setText(row.TrailerNumber);
    lblTrailerMarka->setText(row.TrailerMarkaName);
}

bool TfrmTara::ConfirmTara(double w)
{
    TfrmConfirmTara form(this);
    // frmConfirmTara points at this stack dialog, so it is valid only until ConfirmTara returns.
    frmConfirmTara = &form;
    form.lbTransNumber->setText(lblMainNumber->text());
    form.lbTara->setText(MassaText(w) + QStringLiteral(" т"));
    return ui::execDialog(form) == QDialog::Accepted;
}

void TfrmTara::SetSaving(bool saving)
{
    TWeighingDialog::SetSaving(saving);
    // Also locks the vehicle button, so the choice cannot change while a save runs.
    btnTransport->setEnabled(!saving);
}

void TfrmTara::btOkClick()
{
    double w = 0;
    // Each check that returns false ends the save before Write, so nothing is written. For
    // example, with a minimum of 0.5 t and a sum of 0.48 t, the error is shown and the dialog
    // stays open.
    const bool saved = RunSave([&] {
        if (Tag(btnTransport) == -1) {
            ui::showMessage(QStringLiteral("Не выбран автомобиль."), windowTitle(), ui::Icon::Error, ui::Ok,
                            ui::NoButton, this);
            return false;
        }
        // w is captured by reference, so the same sum is confirmed, saved and later passed to
        // Saved.
        w = frVes->Sum();
        const double minimum = BlockControl.MinWeight.load();
        if (w < minimum) {
            ui::showMessage(QStringLiteral("Тара автомобиля меньше допустимого значения: ") + MassaText(minimum) +
                                QStringLiteral(" т."),
                            windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
            return false;
        }
        if (!ConfirmTara(w))
            return false;
        return Write([&] {
            const QSqlRecord out = save_->Run({{"PROGRAM_ID", ProgramInfo.ID},
                                               {"OPERATOR_ID", UserInfo.ID},
                                               {"TRANSPORT_ID", Tag(btnTransport)},
                                               {"TARA", w},
                                               {"COUNT_WEIGHT", frVes->Count()}});
            // Kept so the photo callback after the save can store the picture under this event.
            EventTaraID = out.value(QStringLiteral("EVENT_TARA_ID")).toInt();
        });
    });
    // The photo step runs only when the whole save succeeded.
    if (saved)
        Saved(w, [this] { IPCamers->SaveTaraFoto(EventTaraID); });
}
