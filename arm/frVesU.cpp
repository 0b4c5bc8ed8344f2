/*
 * Shows the weight frame of a weighing dialog: the live reading, which the data thread paints, and
 * a running sum. "Взвесить" adds the reading to the sum, "Обнулить" zeros the sum, and the frame
 * counts the weighings against the limit in BlockControl. When cameras exist, a press also takes
 * snapshots, and with plate recognition it looks the plate up in TRANSPORT and hands the vehicle
 * to the tare dialog or the gross and net dialog, whichever is open. Locks from a dialog's save
 * and from camera waits are counted in locks_, and UpdateButtons combines that count with
 * plusAllowed_.
 */
#include "arm/frVesU.h"

#include "arm/BruttoNettoU.h"
#include "arm/DMU.h"
#include "arm/TaraU.h"
#include "arm/WeighingForms.h"
#include "common/DBConnection.h"
#include "common/SharedRecords.h"
#include "devices/CameraManager.h"
#include "devices/ShowDataT.h"
#include "dictionaries/Pickers.h"
#include "platform/ui/MessageBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

// Set by TWeighingDialog::StartWeighing; the destructor resets it when it points to the frame
// being destroyed.
TfrVes* frVes = nullptr;

namespace {

// The vehicle with a given plate, with the columns the vehicle list has.
const char* kSelTransSql =
    "SELECT TRANSPORT.ID, TRANSPORT.MAIN_NUMBER, TRANSPORT.COMMENTS, TRANSPORT.EVENT_TARA_ID, EVENT_TARA.TARA, "
    "EVENT_TARA.DT_EVENT TARA_DT_EVENT, TRANSPORT.EVENT_BRUTTO_ID, EVENT_BRUTTO.BRUTTO, "
    "EVENT_BRUTTO.DT_EVENT BRUTTO_DT_EVENT, EVENT_BRUTTO.DIRECTION BRUTTO_DIRECTION, TRANSPORT.ORGANIZATION_ID, "
    "ORGANIZATION.NAME ORGANIZATION_NAME, TRANSPORT.MARKA_ID, MARKA.NAME MARKA_NAME, TRANSPORT.DRIVER_ID, "
    "DRIVER.FIO DRIVER_FIO, TRANSPORT.TRAILER_ID, TRAILER.NUMBER TRAILER_NUMBER, TRAILER.MARKA_ID TRAILER_MARKA_ID, "
    "TRAILER_MARKA.NAME TRAILER_MARKA_NAME FROM TRANSPORT "
    "LEFT JOIN ORGANIZATION ON ORGANIZATION.ID = TRANSPORT.ORGANIZATION_ID "
    "LEFT JOIN MARKA ON MARKA.ID = TRANSPORT.MARKA_ID "
    "LEFT JOIN DRIVER ON DRIVER.ID = TRANSPORT.DRIVER_ID "
    "LEFT JOIN EVENT_TARA ON EVENT_TARA.ID = TRANSPORT.EVENT_TARA_ID "
    "LEFT JOIN EVENT_BRUTTO ON EVENT_BRUTTO.ID = TRANSPORT.EVENT_BRUTTO_ID "
    "LEFT JOIN TRAILER ON TRAILER.ID = TRANSPORT.TRAILER_ID "
    "LEFT JOIN MARKA TRAILER_MARKA ON TRAILER_MARKA.ID = TRAILER.MARKA_ID "
    "WHERE ((:ALL_TRANSPORT = 1) OR ((:TARA_TRANSPORT = 1) AND (TRANSPORT.EVENT_TARA_ID IS NOT NULL)) "
    "OR ((:BRUTTO_TRANSPORT = 1) AND (TRANSPORT.EVENT_BRUTTO_ID IS NOT NULL))) "
    "AND TRANSPORT.MAIN_NUMBER = :MAIN_NUMBER";

// qSelTrans: the row of the vehicle, or nothing.
std::optional<QSqlRecord> qSelTrans(int all, int tara, int brutto, const QString& plate)
{
    // all=1 matches any vehicle, tara=1 only vehicles with a tare event, and brutto=1 only
    // vehicles with a gross event. The plate is compared in upper case, and only the first row is
    // returned.
    QSqlQuery q(DM->QZWDataBase);
    q.setForwardOnly(true);
    PrepareOrThrow(q, QString::fromLatin1(kSelTransSql));
    q.bindValue(QStringLiteral(":ALL_TRANSPORT"), all);
    q.bindValue(QStringLiteral(":TARA_TRANSPORT"), tara);
    q.bindValue(QStringLiteral(":BRUTTO_TRANSPORT"), brutto);
    q.bindValue(QStringLiteral(":MAIN_NUMBER"), plate.toUpper());
    ExecOrThrow(q);
    std::optional<QSqlRecord> row;
    if (q.next())
        row = q.record();
    q.finish();
    return row;
}

// A plate that could name a vehicle: not empty, no character left unread.
bool usablePlate(const QString& plate)
{
    return !plate.isEmpty() && !plate.contains(QLatin1Char('#'));
}

// The plus form draws a green cross of two rounded bars; the other form draws a red ring.
QIcon glyph(bool plus)
{
    QPixmap pm(28, 28);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (plus) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 128, 0));
        p.drawRoundedRect(QRectF(11, 3, 6, 22), 2, 2);
        p.drawRoundedRect(QRectF(3, 11, 22, 6), 2, 2);
    } else {
        p.setPen(QPen(QColor(170, 0, 0), 4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(6, 3, 16, 22));
    }
    return QIcon(pm);
}

// Expanding width lets the two buttons share their row equally; the text sits under the icon.
QToolButton* glyphButton(const char* name, const QString& text, const QString& hint, bool plus, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setIcon(glyph(plus));
    b->setIconSize(QSize(28, 28));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setMinimumHeight(52);
    return b;
}

// Starts at "0"; ShowCountWeight overwrites it from the constructor on.
QLabel* counter(const char* name, const QString& hint, QWidget* parent)
{
    auto* l = new QLabel(QStringLiteral("0"), parent);
    l->setObjectName(QLatin1String(name));
    l->setToolTip(hint);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(48);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 128));
    l->setPalette(p);
    return l;
}

// A fixed pixel size keeps the reading the same size whatever the system font is.
QLabel* massLabel(const char* name, QWidget* parent)
{
    auto* l = new QLabel(QStringLiteral("0"), parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignCenter);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(37);
    f.setBold(true);
    l->setFont(f);
    return l;
}

// The frame keeps its fixed narrow width; the titles' bold text shrinks
// until it fits instead of being cut off.
void fitTitle(QLabel* l, int width)
{
    // The font shrinks in 0.5 pt steps and stops at 6 pt even if the text is still too wide. For
    // example, a title 230 px wide at 9 pt with a width of 200 steps to 8.5, then 8, and so on
    // until it fits.
    QFont f = l->font();
    while (f.pointSizeF() > 6 && QFontMetrics(f).horizontalAdvance(l->text()) > width)
        f.setPointSizeF(f.pointSizeF() - 0.5);
    l->setFont(f);
}

} // namespace

TfrVes::TfrVes(QWidget* AOwner) : QFrame(AOwner)
{
    setObjectName(QStringLiteral("frVes"));
    setMinimumSize(230, 290);

    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFrameShape(QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(Panel);

    Panel_Tekushee = HeaderBar("Panel_Tekushee", QStringLiteral("  Текущее показание весов (тонн) :"), Qt::AlignLeft, Panel);
    lbMassaNow = massLabel("lbMassaNow", Panel);
    Panel_Obshaya = HeaderBar("Panel_Obshaya", QStringLiteral("  Общая взвешенная масса (тонн) :"), Qt::AlignLeft, Panel);
    lbMassaSum = massLabel("lbMassaSum", Panel);
    for (QLabel* title : {Panel_Tekushee, Panel_Obshaya})
        fitTitle(title, 200);
    btPlus = glyphButton("btPlus", QStringLiteral("Взвесить"), QStringLiteral("Добавить текущее показание к общей сумме"),
                         true, Panel);
    btZero = glyphButton("btZero", QStringLiteral("Обнулить"), QStringLiteral("Обнулить общую взвешенную массу"), false,
                         Panel);
    Label_CWNow = CaptionLabel("Label_CWNow", QStringLiteral("Уже взвешено :"), Panel);
    ST_CWNow = counter("ST_CWNow", QStringLiteral("Уже выполнено взвешиваний"), Panel);
    Label_CWAll = CaptionLabel("Label_CWAll", QStringLiteral("Возможных взвешиваний :"), Panel);
    ST_CWAll = counter("ST_CWAll", QStringLiteral("Максимально возможное количество взвешиваний"), Panel);

    auto* v = new QVBoxLayout(Panel);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(3);
    v->addWidget(Panel_Tekushee);
    v->addWidget(lbMassaNow);
    v->addWidget(Panel_Obshaya);
    v->addWidget(lbMassaSum);
    v->addWidget(Bevel(Panel));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btPlus);
    buttons->addWidget(btZero);
    v->addLayout(buttons);
    v->addWidget(Bevel(Panel));
    auto* counters = new QGridLayout;
    counters->addWidget(Label_CWNow, 0, 0);
    counters->addWidget(ST_CWNow, 0, 1);
    counters->addWidget(Label_CWAll, 1, 0);
    counters->addWidget(ST_CWAll, 1, 1);
    counters->setColumnStretch(0, 1);
    v->addLayout(counters);
    v->addStretch();

    // Panel_Weight has no layout, so the first frame gives it a zero-margin one. An owner that
    // already has a layout just gets the frame appended.
    if (AOwner) {
        auto* host = AOwner->layout();
        if (!host) {
            host = new QVBoxLayout(AOwner);
            host->setContentsMargins(0, 0, 0, 0);
        }
        host->addWidget(this);
    }

    connect(btPlus, &QToolButton::clicked, this, &TfrVes::btPlusClick);
    connect(btZero, &QToolButton::clicked, this, &TfrVes::btZeroClick);

    RecMainNumber.clear();
    // ZavesAction starts at 255 and is passed unchanged to DoFixFoto.
    ZavesAction = 255;
    // dark red until the live weight paints it: not every scale is heard yet
    QPalette p = lbMassaNow->palette();
    p.setColor(QPalette::WindowText, clMaroon);
    lbMassaNow->setPalette(p);
    lbMassaNow->setText(MassaText(0));
    lbMassaSum->setText(MassaText(0));
    iWeight = 0;
    ShowCountWeight();
    // From now on the data thread writes the live reading into lbMassaNow. The destructor
    // unregisters it before the label is destroyed.
    TShowDataThread::setFrameLabel(lbMassaNow);
}

TfrVes::~TfrVes()
{
    TShowDataThread::setFrameLabel(nullptr);
    if (frVes == this)
        frVes = nullptr;
}

// ST_CWAll shows the configured limit and ST_CWNow shows iWeight, which Count later reads back.
void TfrVes::ShowCountWeight()
{
    ST_CWNow->setText(QString::number(iWeight));
    ST_CWAll->setText(QString::number(BlockControl.CountWeight.load()));
}

// Adding a weight needs both a limit not yet reached and no lock; zeroing needs only no lock.
void TfrVes::UpdateButtons()
{
    btPlus->setEnabled(plusAllowed_ && locks_ == 0);
    btZero->setEnabled(locks_ == 0);
}

// The locks nest. For example, a save lock makes 1, a camera wait makes 2, and the camera's unlock
// makes 1 again, so the buttons stay off until the save unlocks. An extra unlock is held at 0.
void TfrVes::SetLocked(bool locked)
{
    locks_ += locked ? 1 : -1;
    if (locks_ < 0)
        locks_ = 0;
    UpdateButtons();
}

// The sum is read back from the label, so it is the displayed value, already rounded to the
// display step by MassaText.
double TfrVes::Sum() const
{
    return MassaValue(lbMassaSum->text(), 0);
}

int TfrVes::Count() const
{
    return ST_CWNow->text().toInt();
}

// The checks run in order: the link to the indicators, then motion, then the minimum. An
// unparsable reading gives -1 and so always fails a non-negative minimum.
void TfrVes::btPlusClick()
{
    // a press queued while the cameras were being waited for
    if (locks_ > 0 || !btPlus->isEnabled())
        return;
    if (!BlockControl.ConnectStatus.load()) {
        ui::showMessage(QStringLiteral("Нет связи с одним из весовых индикаторов."), QString(), ui::Icon::Warning,
                        ui::Ok, ui::NoButton, this);
        return;
    }
    if (BlockControl.MotionStatus.load()) {
        ui::showMessage(QStringLiteral("Дождитесь фиксации веса."), QString(), ui::Icon::Warning, ui::Ok, ui::NoButton,
                        this);
        return;
    }
    const double reading = MassaValue(lbMassaNow->text(), -1);
    const double minimum = BlockControl.MinWeight.load();
    if (reading < minimum) {
        ui::showMessage(QStringLiteral("Масса должна превышать ") + MassaText(minimum) + QStringLiteral("т."), QString(),
                        ui::Icon::Warning, ui::Ok, ui::NoButton, this);
        return;
    }
    // The weight is added before the cameras are used, so it counts even when the camera step
    // later ends in a database error.
    AddWeight();
    if (!IPCamers)
        return;

    SetLocked(true);
    try {
        // Waits for earlier camera work before taking the snapshot for this reading. With plate
        // recognition, a second wait lets the plate be read before it is looked up.
        IPCamers->WaitWork();
        IPCamers->DoFixFoto(reading, ZavesAction);
        if (IPCamers->UseViinex()) {
            IPCamers->WaitWork();
            IPCamers->SetPlateParam();
            RecMainNumber = IPCamers->PlateText();
            // The tare dialog is checked first; the gross and net dialog is tried only when no
            // tare dialog is open.
            if (frmTara)
                FindTransportTara(RecMainNumber);
            else if (frmBruttoNetto)
                FindTransportBruttoNetto(RecMainNumber);
        }
    } catch (const EDatabaseError& e) {
        ShowDefaultError(e.text(), this);
    }
    SetLocked(false);
}

// For example, with a limit of 3, iWeight goes from 0 to 1 and from 1 to 2 with plus still
// allowed, and from 2 to 3 the plus button switches off. A reading of 12.34 added to a sum of 0
// shows as 12.34 in the display format.
void TfrVes::AddWeight()
{
    ++iWeight;
    plusAllowed_ = BlockControl.CountWeight.load() > iWeight;
    UpdateButtons();
    const double now = MassaValue(lbMassaNow->text(), 0);
    const double sum = MassaValue(lbMassaSum->text(), 0);
    lbMassaSum->setText(MassaText(now + sum));
    ShowCountWeight();
}

// Resets the counter and allows adding again, but leaves the sum label alone; btZeroClick zeros
// the sum itself.
void TfrVes::ClearWeight()
{
    iWeight = 0;
    plusAllowed_ = true;
    UpdateButtons();
    ShowCountWeight();
}

void TfrVes::btZeroClick()
{
    if (locks_ > 0)
        return;
    // The default answer is No. Zeroing also forgets the recognised plate and clears the camera
    // snapshots, keeping the buttons locked while the cameras finish.
    if (ui::showMessage(QStringLiteral("Обнулить общую массу?"), QStringLiteral("Обнулить"), ui::Icon::Question,
                        ui::Yes | ui::No, ui::No, this) != ui::Yes)
        return;
    ClearWeight();
    lbMassaSum->setText(MassaText(0));
    RecMainNumber.clear();
    if (IPCamers) {
        SetLocked(true);
        IPCamers->WaitWork();
        IPCamers->ClearIPCamera();
        SetLocked(false);
    }
}

void TfrVes::FindTransportTara(const QString& plate)
{
    // The recognised plate is always shown. The lookup runs only while no vehicle is chosen (Tag
    // -1), so a choice the user made is never replaced, and it searches all vehicles.
    frmTara->lblRecMainNumber->setText(plate);
    if (Tag(frmTara->btnTransport) != -1 || !usablePlate(plate))
        return;
    if (const auto row = qSelTrans(1, 0, 0, plate))
        frmTara->TakeTransport(TTransportRow::FromRecord(*row));
}

void TfrVes::FindTransportBruttoNetto(const QString& plate)
{
    frmBruttoNetto->lblRecMainNumber->setText(plate);
    if (frmBruttoNetto->Transport.ID != -1 || !usablePlate(plate))
        return;
    // naBruttoNetto searches vehicles that have a stored tare, naTaraNetto vehicles that have a
    // stored gross, and any other action searches all vehicles.
    int all = 1, tara = 0, brutto = 0;
    if (frmBruttoNetto->NettoAction == naBruttoNetto) {
        all = 0;
        tara = 1;
    } else if (frmBruttoNetto->NettoAction == naTaraNetto) {
        all = 0;
        brutto = 1;
    }
    if (const auto row = qSelTrans(all, tara, brutto, plate))
        frmBruttoNetto->FillTransport(TTransportRow::FromRecord(*row), false);
}
