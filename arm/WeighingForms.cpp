/*
 * Builds the widgets that the weighing forms share and the base classes of the confirmation and
 * weighing dialogs. The free helpers make styled labels, keep a control's dictionary row in a
 * dynamic "Tag" property, and turn masses into text and back. TConfirmForm stacks header panels,
 * each holding a caption and value grid, in one vertical layout; a subclass adds its panels and
 * pairs in its constructor and then calls Finish, so the buttons land below them. TWeighingDialog
 * creates the global frVes frame in StartWeighing and guards saving with saving_ and saved_:
 * RunSave locks the controls, Saved closes with OK, and done refuses to close while a save runs or
 * after one, unless the result is Accepted.
 */
#include "arm/WeighingForms.h"

#include "arm/DMU.h"
#include "arm/frVesU.h"
#include "common/DBConnection.h"
#include "devices/Boards.h"
#include "devices/CameraManager.h"
#include "common/SharedRecords.h"
#include "platform/text/Formats.h"
#include "platform/ui/AppTitle.h"
#include "platform/ui/MessageBox.h"

#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QLabel>
#include <QVariant>

namespace {
// The dynamic property name that Tag and SetTag share.
const char* kTag = "Tag";
}

// Vertical centring is always added to the caller's horizontal alignment. setAutoFillBackground is
// needed, or the grey Window colour of the palette would not be painted behind the text.
QLabel* HeaderBar(const char* name, const QString& text, Qt::Alignment align, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(align | Qt::AlignVCenter);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, QColor(128, 128, 128));
    p.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(p);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setMinimumHeight(22);
    l->setMargin(2);
    return l;
}

// NoTextInteraction means the shown value cannot be selected or edited.
QLabel* ValueLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

QLabel* CaptionLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QFrame* Bevel(QWidget* parent)
{
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

// An invalid QVariant means SetTag never ran on this control, which gives -1. A property that
// holds something non-numeric gives 0 from toInt, not -1.
int Tag(const QObject* control)
{
    const QVariant v = control->property(kTag);
    return v.isValid() ? v.toInt() : -1;
}

void SetTag(QObject* control, int tag)
{
    control->setProperty(kTag, tag);
}

// Uses the data module's own formatting once DM exists, and the configured pattern before that.
QString MassaText(double massa)
{
    return DM ? DM->MassaToStr(massa) : FormatFloat(MassaPattern(ProgramInfo.Config), massa);
}

// def is what callers get for text that does not parse. frVes passes -1 for the live reading, so
// an unreadable display is below any non-negative minimum, and 0 for sums.
double MassaValue(const QString& text, double def)
{
    return StrToFloatDef(text, def);
}

void ShowDefaultError(const QString& text, QWidget* parent)
{
    ui::showMessage(text, ui::applicationTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, parent);
}

// ------------------------------------------------------------ confirmations

TConfirmForm::TConfirmForm(const char* name, const QString& caption, int clientWidth, QWidget* owner) : QDialog(owner)
{
    // btSave accepts and btCancel rejects. Both buttons are created here but placed only by
    // Finish, which a subclass calls after its last panel.
    setObjectName(QLatin1String(name));
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setMinimumWidth(clientWidth);
    body_ = new QVBoxLayout(this);
    body_->setSpacing(6);
    btSave = new QPushButton(QStringLiteral("Запись"), this);
    btSave->setObjectName(QStringLiteral("btSave"));
    btSave->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    connect(btSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Panels are appended to body_ in the order of the calls. Column 0 of the grid keeps at least 200
// px for the captions and column 1 stretches to take the values. headerLabel, when given, receives
// the header so the caller can change its text later.
QGridLayout* TConfirmForm::AddPanel(const char* name, const char* header, const QString& headerText,
                                    QLabel** headerLabel)
{
    auto* panel = new QFrame(this);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(1, 1, 1, 6);
    QLabel* top = HeaderBar(header, headerText, Qt::AlignRight, panel);
    if (headerLabel)
        *headerLabel = top;
    v->addWidget(top);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(12, 4, 12, 0);
    grid->setHorizontalSpacing(12);
    grid->setColumnMinimumWidth(0, 200);
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);
    body_->addWidget(panel);
    return grid;
}

// The row is taken from rowCount at the time of the call, so the pairs stack in the order they are
// added. Value labels wrap, so long organisation names grow downward instead of widening the form.
QLabel* TConfirmForm::AddPair(QGridLayout* panel, const char* captionName, const QString& caption,
                              const char* valueName, QLabel** captionLabel)
{
    const int row = panel->rowCount();
    QLabel* c = CaptionLabel(captionName, caption, this);
    c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QLabel* v = ValueLabel(valueName, QString(), this);
    v->setWordWrap(true);
    panel->addWidget(c, row, 0);
    panel->addWidget(v, row, 1);
    if (captionLabel)
        *captionLabel = c;
    return v;
}

// The stretch before the buttons keeps the panels at the top and the buttons at the bottom when
// the dialog is made taller.
void TConfirmForm::Finish()
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btSave->setMinimumWidth(100);
    btCancel->setMinimumWidth(100);
    buttons->addWidget(btSave);
    buttons->addWidget(btCancel);
    body_->addStretch();
    body_->addLayout(buttons);
}

// TimeLabel is set only by subclasses. Because it is filled on every show, a form that is shown
// again displays the time of its latest showing.
void TConfirmForm::showEvent(QShowEvent* e)
{
    // the moment by the clock that will stamp the row
    if (TimeLabel)
        TimeLabel->setText(FormatDateTime(QStringLiteral("dd.mm.yyyy HH:NN"), DM->ServerClock()));
    QDialog::showEvent(e);
}

// The panels appear as main, cargo, organisations and weights, and the width is 648. Weights is
// kept so the gross and net subclasses can add their own rows after the volume and gross rows.
TConfirmLoadForm::TConfirmLoadForm(const char* name, const QString& caption, const char* timeName,
                                   const QString& weighHeader, QWidget* owner)
    : TConfirmForm(name, caption, 648, owner)
{
    QGridLayout* main = AddPanel("Panel_Main", "Panel_MainTop", QStringLiteral("Общая информация   "), nullptr);
    lbDirection = AddPair(main, "lbDirection_Cap", QStringLiteral("Направление :"), "lbDirection");
    lbTransNumber = AddPair(main, "lbTransNumber_Cap", QStringLiteral("Номер автомобиля :"), "lbTransNumber");
    TimeLabel = AddPair(main, "lbDT_Cap", QStringLiteral("Дата взвешивания :"), timeName);
    QGridLayout* cargo = AddPanel("Panel_Cargo", "Panel_CargoTop", QStringLiteral("Продукция   "), nullptr);
    lbCargoName = AddPair(cargo, "lbCargoName_Cap", QStringLiteral("Продукция :"), "lbCargoName");
    lbCargoDangerName = AddPair(cargo, "lbCargoDangerName_Cap", QStringLiteral("Класс опасности :"), "lbCargoDangerName");
    QGridLayout* orgs = AddPanel("Panel_Org", "Panel_OrgTop", QStringLiteral("Организации   "), nullptr);
    lbPoluchatel = AddPair(orgs, "lbPoluchatel_Cap", QStringLiteral("Грузополучатель :"), "lbPoluchatel");
    lbPlatelshik = AddPair(orgs, "lbPlatelshik_Cap", QStringLiteral("Плательщик :"), "lbPlatelshik");
    lbOtpravitel = AddPair(orgs, "lbOtpravitel_Cap", QStringLiteral("Грузоотправитель :"), "lbOtpravitel");
    Weights = AddPanel("Panel_Weigh", "Panel_WeighTop", weighHeader, nullptr);
    lbValume = AddPair(Weights, "lbValume_Cap", QStringLiteral("Объём :"), "lbValume");
    lbButto = AddPair(Weights, "lbButto_Cap", QStringLiteral("Вес \"Брутто\" :"), "lbButto");
}

// --------------------------------------------------------- weighing dialogs

TWeighingDialog::TWeighingDialog(const char* name, const QString& caption, QWidget* owner) : QDialog(owner)
{
    // btOk is the default button but is not connected here; each subclass connects it to its own
    // handler.
    setObjectName(QLatin1String(name));
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    btOk = new QPushButton(QStringLiteral("Сохранить"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btOk->setMinimumSize(110, 30);
    btCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    // Without autoDefault, Enter goes to btOk and not to Cancel. Cancel goes through reject and so
    // through done.
    btCancel->setAutoDefault(false);
    btCancel->setMinimumSize(110, 30);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Runs before the frame's own destructor, which clears the global when it is this object; deleting
// a null frVes is harmless when StartWeighing never ran. The cameras are waited for and then
// cleared, so the snapshots of a weighing are dropped here; after a save, Saved has already stored
// them.
TWeighingDialog::~TWeighingDialog()
{
    delete frVes;
    if (IPCamers) {
        IPCamers->WaitWork();
        IPCamers->ClearIPCamera();
    }
}

// Panel_Weight is fixed at 230x290, the same as the minimum size of TfrVes. It is created without
// a layout, so the frame makes one when it is added.
QFrame* TWeighingDialog::WeightPanel()
{
    auto* weight = new QFrame(this);
    weight->setObjectName(QStringLiteral("Panel_WeightHost"));
    weight->setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(weight);
    v->setContentsMargins(1, 1, 1, 1);
    // one line: the panel is as wide as its header needs, the frame centred in it
    QLabel* top = HeaderBar("Panel_WeightTop", QStringLiteral("  Нажмите на кнопку 'Взвесить' для фиксации веса"),
                            Qt::AlignLeft, weight);
    v->addWidget(top);
    Panel_Weight = new QFrame(weight);
    Panel_Weight->setObjectName(QStringLiteral("Panel_Weight"));
    Panel_Weight->setFixedSize(230, 290);
    v->addWidget(Panel_Weight, 0, Qt::AlignHCenter);
    v->addStretch();
    return weight;
}

QHBoxLayout* TWeighingDialog::Buttons()
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    return buttons;
}

// Must follow WeightPanel, because Panel_Weight has to exist. With cameras, the plate labels keep
// their text, and the cameras finish their work and are cleared before the frame appears.
void TWeighingDialog::StartWeighing(QLabel* plateCaption, QLabel* plate)
{
    if (!IPCamers) {
        plateCaption->clear();
        plate->clear();
    } else {
        IPCamers->WaitWork();
        IPCamers->ClearIPCamera();
    }
    frVes = new TfrVes(Panel_Weight);
}

// TfrVes::SetLocked counts its locks, so every true must be matched by a false. RunSave sends the
// false only when the save fails, so after a success the frame stays locked until the dialog
// closes.
void TWeighingDialog::SetSaving(bool saving)
{
    btOk->setEnabled(!saving);
    btCancel->setEnabled(!saving);
    if (frVes)
        frVes->SetLocked(saving);
}

// For example, a first press sets saving_ and save() returns true, so saved_ becomes true, saving_
// stays true and the controls stay locked; a second press that was queued returns false at once.
// If save() returns false, both flags are cleared and the controls are unlocked for another try.
// If it throws, the controls are unlocked and the exception is passed on.
bool TWeighingDialog::RunSave(const std::function<bool()>& save)
{
    // presses queued behind a save find it under way or done
    if (saving_ || saved_)
        return false;
    saving_ = true;
    SetSaving(true);
    try {
        saved_ = save();
    } catch (...) {
        saving_ = false;
        SetSaving(false);
        throw;
    }
    if (!saved_) {
        saving_ = false;
        SetSaving(false);
    }
    return saved_;
}

// Only EDatabaseError is caught here. Any other exception reaches RunSave, which unlocks the
// controls and passes it on.
bool TWeighingDialog::Write(const std::function<void()>& call)
{
    try {
        call();
        return true;
    } catch (const EDatabaseError& e) {
        ShowDefaultError(e.text(), this);
        return false;
    }
}

// The caller must call this only after RunSave has returned true. Inside save(), saving_ is still
// set and saved_ is not, so done would ignore the accept. The snapshots are stored only when
// cameras exist, after their pending work.
void TWeighingDialog::Saved(double w, const std::function<void()>& store)
{
    if (IPCamers) {
        IPCamers->WaitWork();
        store();
    }
    accept();
    HandWeightToBoards(w);
}

// Cases: while a save runs and has not finished, every close is ignored; after a save, only
// Accepted passes. A rejection, whether from Cancel, Esc or the close box, asks a question whose
// default is No; answering No keeps the dialog open.
void TWeighingDialog::done(int r)
{
    if ((saving_ && !saved_) || (saved_ && r != QDialog::Accepted))
        return;
    if (r == QDialog::Rejected &&
        ui::showMessage(QStringLiteral("Закрыть окно взвешивания?"), windowTitle(), ui::Icon::Question,
                        ui::Yes | ui::No, ui::No, this) != ui::Yes)
        return;
    QDialog::done(r);
}
