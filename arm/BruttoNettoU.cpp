/*
 * Weighing dialog for a vehicle that works in one of three modes held in NettoAction: a gross
 * weighing alone (naBrutto), a gross weighing against a stored tare (naBruttoNetto), or a tare
 * weighing against a stored gross (naTaraNetto). The operator picks a vehicle through
 * btnTransportClick; FillTransport then fills the panels either from the picked row and the
 * vehicle's default organisations or, in the tare mode, from the stored gross row via
 * TakeBruttoData. Chosen organisations, cargo and danger class live as tags on their labels and
 * buttons, with -1 for none, while vehicle, trailer, owner and driver ids live in Transport.
 * btOkClick checks the entries and the weight and asks for confirmation, then Save runs one of the
 * three procedures built in the constructor and the camera photos are stored under the new row.
 */
#include "arm/BruttoNettoU.h"

#include "arm/ConfirmBruttoU.h"
#include "arm/ConfirmNettoU.h"
#include "arm/DMU.h"
#include "arm/WeighingForms.h"
#include "arm/WeighingSave.h"
#include "arm/frVesU.h"
#include "common/DBConnection.h"
#include "common/SharedRecords.h"
#include "devices/CameraManager.h"
#include "dictionaries/Pickers.h"
#include "platform/text/Formats.h"
#include "platform/ui/MessageBox.h"

#include <QDoubleSpinBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QToolButton>
#include <QVBoxLayout>

#include <initializer_list>

// Points at the live dialog while one exists; set by the constructor and cleared by the destructor
// only when it still points at that instance.
TfrmBruttoNetto* frmBruttoNetto = nullptr;

namespace {

// Two forms of the none text; kNoneF goes with lblMarka, lblMassa, lblTrailerMarka and lblCargo,
// kNone with the rest.
const QString kNone = QStringLiteral("Не указан");
const QString kNoneF = QStringLiteral("Не указана");

// The stored gross with the names of everything it refers to.
const char* kBruttoDataSql =
    "SELECT B.BRUTTO, B.DIRECTION, B.CARGO_ID, B.CARGO_PRICE_TONNA, B.CARGO_LOSS, B.CARGO_VALUME, "
    "C.NAME CARGO_NAME, B.CARGO_DANGER_ID, CD.NAME CARGO_DANGER_NAME, B.DRIVER_ID, D.FIO DRIVER_FIO, "
    "B.TRAILER_ID, TL.MARKA_ID TRAILER_MARKA_ID, TL.NUMBER TRAILER_NUMBER, TM.NAME TRAILER_MARKA_NAME, "
    "B.ORGANIZATION_POLUCHATEL_ID, OPO.NAME ORGANIZATION_POLUCHATEL_NAME, "
    "B.ORGANIZATION_OTPRAVITEL_ID, OOT.NAME ORGANIZATION_OTPRAVITEL_NAME, "
    "B.ORGANIZATION_PLATELSHIK_ID, OPL.NAME ORGANIZATION_PLATELSHIK_NAME, "
    "B.ORGANIZATION_TRANSPORT_ID, OTR.NAME ORGANIZATION_TRANSPORT_NAME "
    "FROM EVENT_BRUTTO B "
    "LEFT JOIN CARGO C ON C.ID = B.CARGO_ID "
    "LEFT JOIN CARGO_DANGER CD ON CD.ID = B.CARGO_DANGER_ID "
    "LEFT JOIN DRIVER D ON D.ID = B.DRIVER_ID "
    "LEFT JOIN TRAILER TL ON TL.ID = B.TRAILER_ID "
    "LEFT JOIN MARKA TM ON TM.ID = TL.MARKA_ID "
    "LEFT JOIN ORGANIZATION OPO ON OPO.ID = B.ORGANIZATION_POLUCHATEL_ID "
    "LEFT JOIN ORGANIZATION OOT ON OOT.ID = B.ORGANIZATION_OTPRAVITEL_ID "
    "LEFT JOIN ORGANIZATION OPL ON OPL.ID = B.ORGANIZATION_PLATELSHIK_ID "
    "LEFT JOIN ORGANIZATION OTR ON OTR.ID = B.ORGANIZATION_TRANSPORT_ID "
    "WHERE B.ID = :EVENT_BRUTTO_ID";

// The default organisations of a vehicle.
const char* kTransOrgsSql =
    "SELECT T.ORGANIZATION_POLUCHATEL_ID, OPO.NAME ORGANIZATION_POLUCHATEL, "
    "T.ORGANIZATION_OTPRAVITEL_ID, OOT.NAME ORGANIZATION_OTPRAVITEL, "
    "T.ORGANIZATION_PLATELSHIK_ID, OPL.NAME ORGANIZATION_PLATELSHIK "
    "FROM TRANSPORT T "
    "LEFT JOIN ORGANIZATION OPO ON OPO.ID = T.ORGANIZATION_POLUCHATEL_ID "
    "LEFT JOIN ORGANIZATION OOT ON OOT.ID = T.ORGANIZATION_OTPRAVITEL_ID "
    "LEFT JOIN ORGANIZATION OPL ON OPL.ID = T.ORGANIZATION_PLATELSHIK_ID "
    "WHERE T.ID = :TRANSPORT_ID";

// The organisations of the latest gross weighing, whatever its vehicle.
const char* kEventBruttoOrgSql =
    "SELECT FIRST 1 B.ORGANIZATION_POLUCHATEL_ID, OPO.NAME ORGANIZATION_POLUCHATEL, "
    "B.ORGANIZATION_OTPRAVITEL_ID, OOT.NAME ORGANIZATION_OTPRAVITEL, "
    "B.ORGANIZATION_PLATELSHIK_ID, OPL.NAME ORGANIZATION_PLATELSHIK "
    "FROM EVENT_BRUTTO B "
    "LEFT JOIN ORGANIZATION OPO ON OPO.ID = B.ORGANIZATION_POLUCHATEL_ID "
    "LEFT JOIN ORGANIZATION OOT ON OOT.ID = B.ORGANIZATION_OTPRAVITEL_ID "
    "LEFT JOIN ORGANIZATION OPL ON OPL.ID = B.ORGANIZATION_PLATELSHIK_ID "
    "ORDER BY B.ID DESC";

// One row of a query, or an empty record.
QSqlRecord selectOne(const char* sql, const char* param, const QVariant& value)
{
    // Forward-only suits a single read, since the query is walked at most once.
    QSqlQuery q(DM->QZWDataBase);
    q.setForwardOnly(true);
    PrepareOrThrow(q, QString::fromLatin1(sql));
    // A null param skips binding, for statements without a placeholder such as kEventBruttoOrgSql.
    if (param)
        q.bindValue(QLatin1Char(':') + QLatin1String(param), value);
    ExecOrThrow(q);
    QSqlRecord r;
    // Only the first row is read; with no row r stays a record with no fields, which callers
    // detect with isEmpty.
    if (q.next())
        r = q.record();
    // finish releases the statement's result set before the record is handed back.
    q.finish();
    return r;
}

int idOf(const QSqlRecord& r, const char* field)
{
    // A NULL or missing column reads as 0 here, which the callers' id < 1 tests then show as none.
    return r.value(QLatin1String(field)).toInt();
}

QString textOf(const QSqlRecord& r, const char* field)
{
    return r.value(QLatin1String(field)).toString();
}

// Values from the database go in through RoundTo2: the box's own rounding
// would lift an exact half (0.125 to 0.13).
QDoubleSpinBox* numberEdit(const char* name, const QString& hint, double maximum, QWidget* parent)
{
    auto* e = new QDoubleSpinBox(parent);
    e->setObjectName(QLatin1String(name));
    e->setToolTip(hint);
    // Two decimals, and setValue clamps into 0..maximum: a stored loss of 120 shows as 99.99 in
    // ceCargoLoss.
    e->setDecimals(2);
    e->setRange(0, maximum);
    e->setGroupSeparatorShown(true);
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    e->setAlignment(Qt::AlignRight);
    e->setMinimumWidth(160);
    return e;
}

QToolButton* arrowButton(const char* name, const QString& text, int number, QMenu* menu, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    // MenuButtonPopup splits the button: its face emits clicked for the picker, and its arrow
    // opens the shared pmClear menu.
    b->setPopupMode(QToolButton::MenuButtonPopup);
    b->setMenu(menu);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumWidth(170);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The number tells pmmClearClick which field the menu clears: 1 owner, 2 driver, 3
    // lblPlatelshik, 4 lblGruzopoluchatel, 5 lblGruzootpravitel, 6 trailer, 7 danger class.
    SetTag(b, number);
    return b;
}

QPushButton* chooseButton(const char* name, QWidget* parent)
{
    auto* b = new QPushButton(QStringLiteral("Выбрать"), parent);
    b->setObjectName(QLatin1String(name));
    // Not auto-default, so gaining focus never makes it the button that Enter presses in the
    // dialog.
    b->setAutoDefault(false);
    return b;
}

// A panel with its grey header and a grid of rows: caption (or arrow button),
// value, and at the end a choose button where there is one.
QGridLayout* panelGrid(QFrame* panel, const char* header, const QString& text)
{
    panel->setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(1, 1, 1, 6);
    v->addWidget(HeaderBar(header, text, Qt::AlignLeft, panel));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(10, 4, 10, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    // Column 0 is at least as wide as the 170-pixel arrow buttons placed there; column 1, holding
    // the values, takes the spare width.
    grid->setColumnMinimumWidth(0, 170);
    grid->setColumnStretch(1, 1);
    // The grid goes under the header inside the panel's own layout, which takes ownership of it.
    v->addLayout(grid);
    return grid;
}

QLabel* rightCaption(const char* name, const QString& text, QWidget* parent)
{
    QLabel* l = CaptionLabel(name, text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

// Each TWeighingSave gets a procedure name, the parameters it reads from Save's values, then a
// field and a table name. The lists differ by mode: only the gross-with-net one takes
// EVENT_TARA_ID, only the tare-with-net one takes EVENT_BRUTTO_ID and lacks DIRECTION and
// PAYMENT_ID, and only the plain gross one lacks TARA, PASS_BACK and WEIGH_TWICE.
TfrmBruttoNetto::TfrmBruttoNetto(QWidget* owner)
    : TWeighingDialog("frmBruttoNetto", QStringLiteral("Замер веса автомобиля"), owner),
      saveBrutto_(std::make_unique<TWeighingSave>(
          "SAVE_BRUTTO",
          std::vector<const char*>{"PROGRAM_ID", "OPERATOR_ID", "CARGO_ID", "TRANSPORT_ID", "TRAILER_ID", "BRUTTO",
                                   "DIRECTION", "COUNT_WEIGHT", "ORGANIZATION_POLUCHATEL_ID",
                                   "ORGANIZATION_OTPRAVITEL_ID", "ORGANIZATION_PLATELSHIK_ID",
                                   "ORGANIZATION_TRANSPORT_ID", "DRIVER_ID", "PAYMENT_ID", "CARGO_PRICE_TONNA",
                                   "CARGO_LOSS", "CARGO_VALUME", "CARGO_DANGER_ID"},
          "EVENT_BRUTTO_ID", "EVENT_BRUTTO")),
      saveBruttoNetto_(std::make_unique<TWeighingSave>(
          "SAVE_BRUTTO_NETTO",
          std::vector<const char*>{"PROGRAM_ID", "OPERATOR_ID", "TRANSPORT_ID", "TRAILER_ID",
                                   "ORGANIZATION_POLUCHATEL_ID", "ORGANIZATION_OTPRAVITEL_ID",
                                   "ORGANIZATION_PLATELSHIK_ID", "ORGANIZATION_TRANSPORT_ID", "DRIVER_ID",
                                   "EVENT_TARA_ID", "CARGO_ID", "TARA", "BRUTTO", "DIRECTION", "COUNT_WEIGHT",
                                   "PAYMENT_ID", "CARGO_PRICE_TONNA", "CARGO_LOSS", "PASS_BACK", "WEIGH_TWICE",
                                   "CARGO_VALUME", "CARGO_DANGER_ID"},
          "EVENT_NETTO_ID", "EVENT_NETTO")),
      saveTaraNetto_(std::make_unique<TWeighingSave>(
          "SAVE_TARA_NETTO",
          std::vector<const char*>{"PROGRAM_ID", "OPERATOR_ID", "TRANSPORT_ID", "TRAILER_ID",
                                   "ORGANIZATION_POLUCHATEL_ID", "ORGANIZATION_OTPRAVITEL_ID",
                                   "ORGANIZATION_PLATELSHIK_ID", "ORGANIZATION_TRANSPORT_ID", "DRIVER_ID",
                                   "EVENT_BRUTTO_ID", "CARGO_ID", "TARA", "BRUTTO", "COUNT_WEIGHT",
                                   "CARGO_PRICE_TONNA", "CARGO_LOSS", "PASS_BACK", "WEIGH_TWICE", "CARGO_VALUME",
                                   "CARGO_DANGER_ID"},
          "EVENT_NETTO_ID", "EVENT_NETTO"))
{
    frmBruttoNetto = this;
    setMinimumWidth(992);

    // One menu with one action serves every arrow button; which field it clears is decided when it
    // fires, from PopupComponent.
    pmClear = new QMenu(this);
    pmClear->setObjectName(QStringLiteral("pmClear"));
    pmmClear = pmClear->addAction(QStringLiteral("Обнулить значение"));
    pmmClear->setObjectName(QStringLiteral("pmmClear"));

    QFrame* weight = WeightPanel();

    // the vehicle, its trailer, owner and driver
    Panel_Auto = new QFrame(this);
    Panel_Auto->setObjectName(QStringLiteral("Panel_Auto"));
    QGridLayout* auto_ =
        panelGrid(Panel_Auto, "Panel_AutoTop", QStringLiteral("  Транспортное средство, его прицеп, владелец и водитель"));
    // Label_RecMainNumber and lblRecMainNumber are handed to StartWeighing at the end of the
    // constructor.
    Label_RecMainNumber = rightCaption("Label_RecMainNumber", QStringLiteral("Распознан номер :"), Panel_Auto);
    lblRecMainNumber = ValueLabel("lblRecMainNumber", QStringLiteral("Не распозан"), Panel_Auto);
    btnTransport = chooseButton("btnTransport", Panel_Auto);
    btnTransport->setToolTip(QStringLiteral("Выбрать автомобиль..."));
    lblMainNumber = ValueLabel("lblMainNumber", kNone, Panel_Auto);
    lblMarka = ValueLabel("lblMarka", kNoneF, Panel_Auto);
    // FillTransport and TakeBruttoData rewrite this caption to name the stored tare or gross that
    // lblMassa then shows.
    Label_Massa = rightCaption("Label_Massa", QStringLiteral("Масса :"), Panel_Auto);
    lblMassa = ValueLabel("lblMassa", kNoneF, Panel_Auto);
    btnTrailer = arrowButton("btnTrailer", QStringLiteral("Номер прицепа :"), 6, pmClear, Panel_Auto);
    lblTrailerNumber = ValueLabel("lblTrailerNumber", kNone, Panel_Auto);
    lblTrailerMarka = ValueLabel("lblTrailerMarka", kNoneF, Panel_Auto);
    btnAvtoOwner = arrowButton("btnAvtoOwner", QStringLiteral("Владелец ТС :"), 1, pmClear, Panel_Auto);
    lblAvtoOwner = ValueLabel("lblAvtoOwner", kNone, Panel_Auto);
    btnDriver = arrowButton("btnDriver", QStringLiteral("Водитель :"), 2, pmClear, Panel_Auto);
    lblDriver = ValueLabel("lblDriver", kNone, Panel_Auto);
    auto_->addWidget(Label_RecMainNumber, 0, 0);
    auto_->addWidget(lblRecMainNumber, 0, 1);
    auto_->addWidget(rightCaption("Label_MainNumber", QStringLiteral("Номер ТС :"), Panel_Auto), 1, 0);
    auto_->addWidget(lblMainNumber, 1, 1);
    auto_->addWidget(btnTransport, 1, 2);
    auto_->addWidget(rightCaption("Label_Marka", QStringLiteral("Марка ТС :"), Panel_Auto), 2, 0);
    auto_->addWidget(lblMarka, 2, 1);
    auto_->addWidget(Label_Massa, 3, 0);
    auto_->addWidget(lblMassa, 3, 1);
    auto_->addWidget(btnTrailer, 4, 0);
    auto_->addWidget(lblTrailerNumber, 4, 1);
    auto_->addWidget(rightCaption("Label_TrailerMarka", QStringLiteral("Марка прицепа :"), Panel_Auto), 5, 0);
    auto_->addWidget(lblTrailerMarka, 5, 1);
    auto_->addWidget(btnAvtoOwner, 6, 0);
    // Owner and driver values span columns 1 and 2, since those rows have no choose button.
    auto_->addWidget(lblAvtoOwner, 6, 1, 1, 2);
    auto_->addWidget(btnDriver, 7, 0);
    auto_->addWidget(lblDriver, 7, 1, 1, 2);

    // the organisations of the documents
    Panel_Other = new QFrame(this);
    Panel_Other->setObjectName(QStringLiteral("Panel_Other"));
    QGridLayout* other = panelGrid(Panel_Other, "Panel_OtherTop", QStringLiteral("  Информация для документов"));
    btnPlatelshik = arrowButton("btnPlatelshik", QStringLiteral("Плательщик :"), 3, pmClear, Panel_Other);
    lblPlatelshik = ValueLabel("lblPlatelshik", kNone, Panel_Other);
    btnGruzopoluchatel = arrowButton("btnGruzopoluchatel", QStringLiteral("Грузополучатель :"), 4, pmClear, Panel_Other);
    lblGruzopoluchatel = ValueLabel("lblGruzopoluchatel", kNone, Panel_Other);
    btnGruzootpravitel = arrowButton("btnGruzootpravitel", QStringLiteral("Грузоотправитель :"), 5, pmClear, Panel_Other);
    lblGruzootpravitel = ValueLabel("lblGruzootpravitel", kNone, Panel_Other);
    other->addWidget(btnPlatelshik, 0, 0);
    other->addWidget(lblPlatelshik, 0, 1);
    other->addWidget(btnGruzopoluchatel, 1, 0);
    other->addWidget(lblGruzopoluchatel, 1, 1);
    other->addWidget(btnGruzootpravitel, 2, 0);
    other->addWidget(lblGruzootpravitel, 2, 1);

    // the cargo
    Panel_Production = new QFrame(this);
    Panel_Production->setObjectName(QStringLiteral("Panel_Production"));
    QGridLayout* cargo = panelGrid(Panel_Production, "Panel_ProductionTop", QStringLiteral("  Продукция в автомобиле"));
    btnCargo = chooseButton("btnCargo", Panel_Production);
    lblCargo = ValueLabel("lblCargo", kNoneF, Panel_Production);
    ceCargoPrice = numberEdit("ceCargoPrice", QStringLiteral("Цена одной тонны"), 100000000000.0, Panel_Production);
    ceCargoLoss = numberEdit("ceCargoLoss", QStringLiteral("Процент засора"), 99.99, Panel_Production);
    ceCargoValume = numberEdit("ceCargoValume", QStringLiteral("Объём м3"), 100000000000.0, Panel_Production);
    // The danger class uses an arrow button in the choose column so it can also be cleared from
    // the menu; minimum width 0 drops the 170 meant for caption buttons.
    btnCargoDanger = arrowButton("btnCargoDanger", QStringLiteral("Выбрать"), 7, pmClear, Panel_Production);
    btnCargoDanger->setMinimumWidth(0);
    lblCargoDanger = ValueLabel("lblCargoDanger", kNone, Panel_Production);
    cargo->addWidget(rightCaption("Label_Cargo", QStringLiteral("Продукция :"), Panel_Production), 0, 0);
    cargo->addWidget(lblCargo, 0, 1);
    cargo->addWidget(btnCargo, 0, 2);
    cargo->addWidget(rightCaption("Label_CargoPrice", QStringLiteral("Цена тонны (руб.) :"), Panel_Production), 1, 0);
    cargo->addWidget(ceCargoPrice, 1, 1, Qt::AlignLeft);
    cargo->addWidget(rightCaption("Label_CargoLoss", QStringLiteral("Засор (%) :"), Panel_Production), 2, 0);
    cargo->addWidget(ceCargoLoss, 2, 1, Qt::AlignLeft);
    cargo->addWidget(rightCaption("Label_CargoValume", QStringLiteral("Объём ( м3 ) :"), Panel_Production), 3, 0);
    cargo->addWidget(ceCargoValume, 3, 1, Qt::AlignLeft);
    cargo->addWidget(rightCaption("Label_CargoDanger", QStringLiteral("Класс опасности :"), Panel_Production), 4, 0);
    cargo->addWidget(lblCargoDanger, 4, 1);
    cargo->addWidget(btnCargoDanger, 4, 2);

    // Weight panel on the left; on the right the three panels stacked, with a stretch pushing the
    // dialog buttons to the bottom and the right column taking the spare width.
    auto* right = new QVBoxLayout;
    right->addWidget(Panel_Auto);
    right->addWidget(Panel_Other);
    right->addWidget(Panel_Production);
    right->addStretch();
    right->addLayout(Buttons());
    auto* top = new QHBoxLayout(this);
    top->addWidget(weight);
    top->addLayout(right, 1);
    resize(986, 643);

    // Tooltips start as the label text and are refreshed wherever SetDriver, SetOwner, SetTrailer
    // or FillOrgs rewrites a label, so long names stay readable.
    for (QLabel* l : {lblAvtoOwner, lblDriver, lblPlatelshik, lblGruzopoluchatel, lblGruzootpravitel})
        l->setToolTip(l->text());
    // -1 marks none for cargo, danger class and the three document organisations; btOkClick,
    // SetOrgDefault and ChooseOrganization compare against it.
    SetTag(btnCargo, -1);
    for (QLabel* l : {lblCargoDanger, lblGruzopoluchatel, lblGruzootpravitel, lblPlatelshik})
        SetTag(l, -1);
    // The filter notes which arrow button was pressed last, so the shared menu knows its target.
    for (QToolButton* b : {btnAvtoOwner, btnDriver, btnPlatelshik, btnGruzopoluchatel, btnGruzootpravitel, btnTrailer,
                           btnCargoDanger})
        b->installEventFilter(this);

    connect(btnTransport, &QPushButton::clicked, this, &TfrmBruttoNetto::btnTransportClick);
    connect(btnCargo, &QPushButton::clicked, this, &TfrmBruttoNetto::btnCargoClick);
    connect(btnCargoDanger, &QToolButton::clicked, this, &TfrmBruttoNetto::btnCargoDangerClick);
    connect(btnTrailer, &QToolButton::clicked, this, &TfrmBruttoNetto::btnTrailerClick);
    connect(btnAvtoOwner, &QToolButton::clicked, this, &TfrmBruttoNetto::btnAvtoOwnerClick);
    connect(btnDriver, &QToolButton::clicked, this, &TfrmBruttoNetto::btnDriverClick);
    connect(btnGruzopoluchatel, &QToolButton::clicked, this, &TfrmBruttoNetto::btnGruzopoluchatelClick);
    connect(btnGruzootpravitel, &QToolButton::clicked, this, &TfrmBruttoNetto::btnGruzootpravitelClick);
    connect(btnPlatelshik, &QToolButton::clicked, this, &TfrmBruttoNetto::btnPlatelshikClick);
    connect(pmmClear, &QAction::triggered, this, &TfrmBruttoNetto::pmmClearClick);
    connect(btOk, &QPushButton::clicked, this, &TfrmBruttoNetto::btOkClick);

    StartWeighing(Label_RecMainNumber, lblRecMainNumber);
    // Transport starts as an empty RTransport, after StartWeighing has been given the recognition
    // labels.
    Transport = RTransport();
}

TfrmBruttoNetto::~TfrmBruttoNetto()
{
    // Clears the global only if no later dialog has replaced it.
    if (frmBruttoNetto == this)
        frmBruttoNetto = nullptr;
}

// Records the watched button on mouse or key press, before its menu can open, and passes the event
// on to the base filter so the button still behaves normally.
bool TfrmBruttoNetto::eventFilter(QObject* watched, QEvent* event)
{
    // the drop-down of pmClear acts on the button that opened it
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)
        PopupComponent = watched;
    return QDialog::eventFilter(watched, event);
}

// ----------------------------------------------------------------- modes

void TfrmBruttoNetto::EnabledButtons(bool BEnabled)
{
    // btnTransport is not in the list, so choosing a vehicle stays possible in every state.
    for (QWidget* w : std::initializer_list<QWidget*>{btnAvtoOwner, btnDriver, btnTrailer, btnCargo, btnCargoDanger,
                                                      ceCargoPrice, ceCargoLoss, ceCargoValume, btnGruzopoluchatel,
                                                      btnPlatelshik, btnGruzootpravitel})
        w->setEnabled(BEnabled);
}

void TfrmBruttoNetto::LoadOnBrutto()
{
    // Gross mode keeps organisations, owner, driver and trailer closed until a vehicle is chosen,
    // but opens the cargo fields at once and resets cargo and danger class to none.
    EnabledButtons(false);
    for (QWidget* w : std::initializer_list<QWidget*>{btnCargo, btnCargoDanger, ceCargoPrice, ceCargoLoss, ceCargoValume})
        w->setEnabled(true);
    SetTag(btnCargo, -1);
    lblCargo->setText(kNoneF);
    SetTag(lblCargoDanger, -1);
    lblCargoDanger->setText(kNone);
}

void TfrmBruttoNetto::LoadOnTara()
{
    // The tare mode opens its fields only when FillTransport runs, since its values come from the
    // stored gross.
    EnabledButtons(false);
}

// --------------------------------------------------------------- vehicle

void TfrmBruttoNetto::btnTransportClick()
{
    // The picker's mode filters the list: vehicles with a stored tare for gross-with-net, with a
    // stored gross for tare-with-net, all vehicles otherwise; the current vehicle is preselected.
    QString caption = QStringLiteral("Выбрать ТС для замера БРУТТО");
    TTransportAction mode = taAll;
    if (NettoAction == naBruttoNetto) {
        caption = QStringLiteral("Выбрать ТС c замеренной ТАРОЙ");
        mode = taTara;
    } else if (NettoAction == naTaraNetto) {
        caption = QStringLiteral("Выбрать ТС c замеренным БРУТТО");
        mode = taBrutto;
    }
    const auto chosen = Pickers().Transport(this, caption, Transport.ID, mode);
    if (!chosen)
        return;
    // FillTransport reads the database; a database error is shown, and whatever was filled before
    // it stays on screen.
    try {
        FillTransport(*chosen, chosen->PassBack);
    } catch (const EDatabaseError& e) {
        ShowDefaultError(e.text(), this);
    }
}

void TfrmBruttoNetto::SetDriver(int id, const QString& fio)
{
    Transport.DriverID = id;
    // Any id below 1, including the 0 a NULL column gives, shows the none text whatever fio holds.
    lblDriver->setText(id < 1 ? kNone : fio);
    lblDriver->setToolTip(lblDriver->text());
}

void TfrmBruttoNetto::SetOwner(int id, const QString& name)
{
    Transport.OrganizationID = id;
    lblAvtoOwner->setText(id < 1 ? kNone : name);
    lblAvtoOwner->setToolTip(lblAvtoOwner->text());
}

void TfrmBruttoNetto::SetTrailer(int id, const QString& number, const QString& marka)
{
    // The trailer's two labels use kNone and kNoneF respectively when the id is below 1.
    Transport.TrailerID = id;
    lblTrailerNumber->setText(id < 1 ? kNone : number);
    lblTrailerMarka->setText(id < 1 ? kNoneF : marka);
    lblTrailerNumber->setToolTip(lblTrailerNumber->text());
    lblTrailerMarka->setToolTip(lblTrailerMarka->text());
}

void TfrmBruttoNetto::FillTransport(const TTransportRow& row, bool passBack)
{
    EnabledButtons(true);
    Transport.ID = row.ID;
    Transport.PassBack = passBack;
    lblMainNumber->setText(row.MainNumber);
    lblMarka->setText(row.MarkaName);
    // Tare with net: the stored gross row supplies driver, owner, trailer, cargo, direction and
    // organisations, so the vehicle defaults below are skipped. A vehicle without EventBruttoID
    // passes 0; if that lookup returns no row, the fields stay as they were.
    if (NettoAction == naTaraNetto) {
        Brutto.ID = row.EventBruttoID.value_or(0);
        TakeBruttoData(Brutto.ID);
        return;
    }
    // Organisations are reset and filled first; the vehicle's driver, owner and trailer follow.
    SetOrgDefault(Transport.ID);
    SetDriver(row.DriverID, row.DriverFIO);
    SetOwner(row.OrganizationID, row.OrganizationName);
    SetTrailer(row.TrailerID, row.TrailerNumber, row.TrailerMarkaName);
    // Gross with net: the stored tare is kept in Tara for the net and shown under a tare caption;
    // in plain gross mode lblMassa is left alone.
    if (NettoAction == naBruttoNetto) {
        Tara.ID = row.EventTaraID.value_or(0);
        Tara.Value = row.Tara;
        Label_Massa->setText(QStringLiteral("Тара :"));
        lblMassa->setText(FormatFloat(QStringLiteral("0.00 т"), Tara.Value));
    }
}

void TfrmBruttoNetto::TakeBruttoData(int eventBruttoId)
{
    const QSqlRecord r = selectOne(kBruttoDataSql, "EVENT_BRUTTO_ID", eventBruttoId);
    if (r.isEmpty())
        return;
    // Brutto.Value set here is what Save writes and what NettoOf subtracts from in the tare mode.
    Brutto.Value = r.value(QStringLiteral("BRUTTO")).toDouble();
    Direction = idOf(r, "DIRECTION");
    // Directions 0 and 1 pick the caption; any other value leaves the previous caption, while
    // Direction still holds it for Save and the confirmation.
    if (Direction == 0)
        Label_Massa->setText(QStringLiteral("Брутто на въеде :"));
    else if (Direction == 1)
        Label_Massa->setText(QStringLiteral("Брутто на выезде:"));
    lblMassa->setText(FormatFloat(QStringLiteral("0.00 т"), Brutto.Value));
    SetDriver(idOf(r, "DRIVER_ID"), textOf(r, "DRIVER_FIO"));
    SetOwner(idOf(r, "ORGANIZATION_TRANSPORT_ID"), textOf(r, "ORGANIZATION_TRANSPORT_NAME"));
    SetTrailer(idOf(r, "TRAILER_ID"), textOf(r, "TRAILER_NUMBER"), textOf(r, "TRAILER_MARKA_NAME"));
    const int cargo = idOf(r, "CARGO_ID");
    SetTag(btnCargo, cargo);
    lblCargo->setText(cargo < 1 ? kNoneF : textOf(r, "CARGO_NAME"));
    ceCargoLoss->setValue(RoundTo2(r.value(QStringLiteral("CARGO_LOSS")).toDouble()));
    ceCargoPrice->setValue(RoundTo2(r.value(QStringLiteral("CARGO_PRICE_TONNA")).toDouble()));
    const int danger = idOf(r, "CARGO_DANGER_ID");
    SetTag(lblCargoDanger, danger);
    lblCargoDanger->setText(danger < 1 ? kNone : textOf(r, "CARGO_DANGER_NAME"));
    ceCargoValume->setValue(RoundTo2(r.value(QStringLiteral("CARGO_VALUME")).toDouble()));
    const struct {
        QLabel* label;
        const char* id;
        const char* name;
    } orgs[] = {{lblGruzopoluchatel, "ORGANIZATION_POLUCHATEL_ID", "ORGANIZATION_POLUCHATEL_NAME"},
                {lblGruzootpravitel, "ORGANIZATION_OTPRAVITEL_ID", "ORGANIZATION_OTPRAVITEL_NAME"},
                {lblPlatelshik, "ORGANIZATION_PLATELSHIK_ID", "ORGANIZATION_PLATELSHIK_NAME"}};
    // Unlike FillOrgs, every tag is overwritten, so an organisation missing from the stored gross
    // becomes 0 and shows the none text.
    for (const auto& o : orgs) {
        const int id = idOf(r, o.id);
        SetTag(o.label, id);
        o.label->setText(id < 1 ? kNone : textOf(r, o.name));
    }
}

// The three organisations from a query's row, those above 0 only; true
// when it gave a row.
bool TfrmBruttoNetto::FillOrgs(const char* sql, const QVariant& param)
{
    // The parameter is bound only when param holds a value; kEventBruttoOrgSql has no placeholder
    // and is run with an invalid QVariant.
    const QSqlRecord r = selectOne(sql, param.isValid() ? "TRANSPORT_ID" : nullptr, param);
    if (r.isEmpty())
        return false;
    const struct {
        QLabel* label;
        const char* id;
        const char* name;
    } orgs[] = {{lblGruzopoluchatel, "ORGANIZATION_POLUCHATEL_ID", "ORGANIZATION_POLUCHATEL"},
                {lblGruzootpravitel, "ORGANIZATION_OTPRAVITEL_ID", "ORGANIZATION_OTPRAVITEL"},
                {lblPlatelshik, "ORGANIZATION_PLATELSHIK_ID", "ORGANIZATION_PLATELSHIK"}};
    for (const auto& o : orgs) {
        const int id = idOf(r, o.id);
        // Only ids above 0 overwrite, so a label already set keeps its value where the row has
        // none.
        if (id > 0) {
            SetTag(o.label, id);
            o.label->setText(textOf(r, o.name));
        }
    }
    for (const auto& o : orgs)
        o.label->setToolTip(o.label->text());
    return true;
}

void TfrmBruttoNetto::SetOrgDefault(int TransporID)
{
    // All three start as none, so the Tag tests below see only what the queries set.
    for (QLabel* l : {lblGruzopoluchatel, lblGruzootpravitel, lblPlatelshik}) {
        SetTag(l, -1);
        l->setText(kNone);
    }
    FillOrgs(kTransOrgsSql, TransporID);
    // The latest gross weighing is consulted only when the vehicle gave none of the three; a
    // vehicle with only a payer keeps the other two as none.
    if (Tag(lblGruzopoluchatel) == -1 && Tag(lblGruzootpravitel) == -1 && Tag(lblPlatelshik) == -1)
        FillOrgs(kEventBruttoOrgSql, QVariant());
}

// ---------------------------------------------------------------- pickers

void TfrmBruttoNetto::btnCargoClick()
{
    // The picker preselects the current cargo tag, -1 when none is chosen.
    const auto c = Pickers().Cargo(this, QStringLiteral("Выбрать продукцию"), Tag(btnCargo));
    if (!c)
        return;
    SetTag(btnCargo, c->ID);
    lblCargo->setText(c->CargoName);
    // The cargo's own loss and price replace whatever was typed; the volume is left as it is.
    ceCargoLoss->setValue(RoundTo2(c->Loss));
    ceCargoPrice->setValue(RoundTo2(c->Price));
}

void TfrmBruttoNetto::btnCargoDangerClick()
{
    const auto c =
        Pickers().CargoDanger(this, QStringLiteral("Выбрать класс опасности продукции"), Tag(lblCargoDanger));
    if (!c)
        return;
    SetTag(lblCargoDanger, c->ID);
    lblCargoDanger->setText(c->CargoDangerName);
}

void TfrmBruttoNetto::btnTrailerClick()
{
    const auto t = Pickers().Trailer(this, QStringLiteral("Выбрать прицеп ТС"), Transport.TrailerID);
    if (!t)
        return;
    // Only the id and the two labels change; the picked trailer replaces any previous one.
    Transport.TrailerID = t->ID;
    lblTrailerMarka->setText(t->MarkaName);
    lblTrailerNumber->setText(t->TrailerNumber);
}

void TfrmBruttoNetto::btnAvtoOwnerClick()
{
    // The owner picker needs a vehicle; Transport.ID below 1 stops with a warning.
    if (Transport.ID < 1) {
        ui::showMessage(QStringLiteral("Выберите транспортное средства"), windowTitle(), ui::Icon::Warning, ui::Ok,
                        ui::NoButton, this);
        return;
    }
    const auto o = Pickers().Org(this, QStringLiteral("Выбор организации - Владелец ТС"), Transport.OrganizationID);
    if (!o)
        return;
    Transport.OrganizationID = o->ID;
    lblAvtoOwner->setText(o->OrgName);
    lblAvtoOwner->setToolTip(o->OrgName);
    // a driver belongs to the owner he drives for
    SetDriver(-1, QString());
}

void TfrmBruttoNetto::btnDriverClick()
{
    if (Transport.OrganizationID < 1) {
        ui::showMessage(QStringLiteral("Выберите сначала владелеца транспортного средства."), windowTitle(),
                        ui::Icon::Warning, ui::Ok, ui::NoButton, this);
        return;
    }
    // Drivers are listed for the current owner only, hence the owner check above.
    const auto d =
        Pickers().Driver(this, QStringLiteral("Выбрать водителя"), Transport.DriverID, Transport.OrganizationID);
    if (!d)
        return;
    Transport.DriverID = d->ID;
    lblDriver->setText(d->FIO);
    lblDriver->setToolTip(d->FIO);
}

// Picks an organisation for label, preselecting its current tag; cancelling or picking the same
// one changes nothing. A copyWhenNone still at -1 takes the same organisation: with lblPlatelshik
// at -1, choosing organisation 12 for lblGruzopoluchatel sets both to 12.
void TfrmBruttoNetto::ChooseOrganization(QLabel* label, const QString& caption, QLabel* copyWhenNone)
{
    const auto o = Pickers().Org(this, caption, Tag(label));
    if (!o || o->ID == Tag(label))
        return;
    SetTag(label, o->ID);
    label->setText(o->OrgName);
    if (copyWhenNone && Tag(copyWhenNone) == -1) {
        SetTag(copyWhenNone, o->ID);
        copyWhenNone->setText(o->OrgName);
    }
}

void TfrmBruttoNetto::btnGruzopoluchatelClick()
{
    // lblGruzopoluchatel and lblPlatelshik fill each other when the other is none;
    // lblGruzootpravitel copies to nothing.
    ChooseOrganization(lblGruzopoluchatel, QStringLiteral("Выбор организации - Грузополучатель"), lblPlatelshik);
}

void TfrmBruttoNetto::btnPlatelshikClick()
{
    ChooseOrganization(lblPlatelshik, QStringLiteral("Выбор организации - Плательщик"), lblGruzopoluchatel);
}

void TfrmBruttoNetto::btnGruzootpravitelClick()
{
    ChooseOrganization(lblGruzootpravitel, QStringLiteral("Выбор организации - Грузоотправитель"), nullptr);
}

void TfrmBruttoNetto::pmmClearClick()
{
    // No recorded button means 0, which clears nothing.
    switch (PopupComponent ? Tag(PopupComponent) : 0) {
    case 1:
        Transport.OrganizationID = -1;
        lblAvtoOwner->setText(kNone);
        // Clearing the owner also clears the driver, who is picked from that owner's drivers.
        [[fallthrough]];
    case 2:
        Transport.DriverID = -1;
        lblDriver->setText(kNone);
        break;
    case 3:
        SetTag(lblPlatelshik, -1);
        lblPlatelshik->setText(kNone);
        break;
    case 4:
        SetTag(lblGruzopoluchatel, -1);
        lblGruzopoluchatel->setText(kNone);
        break;
    case 5:
        SetTag(lblGruzootpravitel, -1);
        lblGruzootpravitel->setText(kNone);
        break;
    case 6:
        Transport.TrailerID = -1;
        lblTrailerNumber->setText(kNone);
        lblTrailerMarka->setText(kNoneF);
        break;
    case 7:
        SetTag(lblCargoDanger, -1);
        lblCargoDanger->setText(kNone);
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------------- save

double TfrmBruttoNetto::NettoOf(double brutto, double tara, double loss)
{
    // Net is the difference less loss percent of it, with loss rounded to two places like the
    // value Save stores: brutto 30, tara 10, loss 2.5 give d 20 and 20 - 2.5 * 0.2 = 19.5. The
    // product is formed in long double and the result narrowed back to double.
    const double d = brutto - tara;
    const long double net = static_cast<long double>(d) -
                            static_cast<long double>(RoundTo2(loss)) * (static_cast<long double>(d) / 100.0L);
    return static_cast<double>(net);
}

void TfrmBruttoNetto::FillConfirmation(TConfirmLoadForm& form, double brutto, const QString& inbound,
                                       const QString& outbound)
{
    // Copies the dialog's current texts into either confirmation form; both forms share the
    // TConfirmLoadForm labels.
    form.lbTransNumber->setText(lblMainNumber->text());
    form.lbCargoName->setText(lblCargo->text());
    form.lbCargoDangerName->setText(lblCargoDanger->text());
    form.lbPoluchatel->setText(lblGruzopoluchatel->text());
    form.lbPlatelshik->setText(lblPlatelshik->text());
    form.lbOtpravitel->setText(lblGruzootpravitel->text());
    form.lbButto->setText(MassaText(brutto) + QStringLiteral(" т"));
    form.lbValume->setText(FormatFloat(QStringLiteral("0.00"), ceCargoValume->value()) + QStringLiteral(" м3"));
    // Only directions 0 and 1 set a direction text, taken from the captions each caller passes.
    if (Direction == 0)
        form.lbDirection->setText(inbound);
    else if (Direction == 1)
        form.lbDirection->setText(outbound);
}

bool TfrmBruttoNetto::ConfirmBrutto(double w)
{
    TfrmConfirmBrutto form(this);
    // The global points at the stack form while it runs; the form is destroyed when this function
    // returns.
    frmConfirmBrutto = &form;
    FillConfirmation(form, w, QStringLiteral("Ввоз"), QStringLiteral("Вывоз"));
    return ui::execDialog(form) == QDialog::Accepted;
}

bool TfrmBruttoNetto::ConfirmNetto(double net)
{
    TfrmConfirmNetto form(this);
    frmConfirmNetto = &form;
    // The net form shows the gross held in Brutto.Value, which btOkClick or TakeBruttoData set
    // before this call.
    FillConfirmation(form, Brutto.Value, QStringLiteral("Ввоз продукции"), QStringLiteral("Вывоз продукции"));
    form.lbTara->setText(MassaText(Tara.Value) + QStringLiteral(" т"));
    // The loss percent appears in the caption only when it is above zero.
    if (ceCargoLoss->value() > 0)
        form.lbNetto_Cap->setText(QStringLiteral("Вес \"Нетто\" - ") +
                                  FormatFloat(QStringLiteral("0.00"), ceCargoLoss->value()) + QStringLiteral("% :"));
    else
        form.lbNetto_Cap->setText(QStringLiteral("Вес \"Нетто\" :"));
    // the net to the kilogram, as it is shown
    const double n = StrToFloat(FormatFloat(QStringLiteral("0.000"), net));
    form.lbNetto->setText(FormatFloat(QStringLiteral("0.000 т"), n));
    // The price uses the rounded net, so it matches the net shown: 19.5004 becomes 19.5, and at a
    // price of 1000 gives 19500.00.
    form.lbPrice->setText(FormatFloat(QStringLiteral("0.00 р"), n * ceCargoPrice->value()));
    return ui::execDialog(form) == QDialog::Accepted;
}

// Writes the weighing of the mode; returns the new gross row (gross modes)
// or the new tare row (tare with net).
int TfrmBruttoNetto::Save(double w)
{
    // every value a procedure of this dialog may take; each takes its own
    const TWeighingSave::Values values{
        {"PROGRAM_ID", ProgramInfo.ID},
        {"OPERATOR_ID", UserInfo.ID},
        {"TRANSPORT_ID", Transport.ID},
        {"TRAILER_ID", Transport.TrailerID},
        {"ORGANIZATION_POLUCHATEL_ID", Tag(lblGruzopoluchatel)},
        {"ORGANIZATION_OTPRAVITEL_ID", Tag(lblGruzootpravitel)},
        {"ORGANIZATION_PLATELSHIK_ID", Tag(lblPlatelshik)},
        {"ORGANIZATION_TRANSPORT_ID", Transport.OrganizationID},
        {"DRIVER_ID", Transport.DriverID},
        {"CARGO_ID", Tag(btnCargo)},
        {"EVENT_TARA_ID", Tara.ID},
        {"EVENT_BRUTTO_ID", Brutto.ID},
        {"BRUTTO", NettoAction == naBrutto ? w : Brutto.Value},
        {"TARA", Tara.Value},
        {"DIRECTION", Direction},
        {"COUNT_WEIGHT", frVes->Count()},
        {"PAYMENT_ID", -1},
        {"CARGO_PRICE_TONNA", RoundTo2(ceCargoPrice->value())},
        {"CARGO_LOSS", RoundTo2(ceCargoLoss->value())},
        {"CARGO_VALUME", RoundTo2(ceCargoValume->value())},
        {"CARGO_DANGER_ID", Tag(lblCargoDanger)},
        {"PASS_BACK", Transport.PassBack ? 1 : 0},
        {"WEIGH_TWICE", ProgramInfo.WeighTwice ? 1 : 0},
    };
    // Plain gross: only the new gross row id is read from the procedure's result.
    if (NettoAction == naBrutto)
        return saveBrutto_->Run(values).value(QStringLiteral("EVENT_BRUTTO_ID")).toInt();
    // Both net modes set NettoID from the result and return the row this weighing created: the
    // gross row for gross-with-net, the tare row for tare-with-net.
    const bool grossNow = NettoAction == naBruttoNetto;
    const QSqlRecord out = (grossNow ? saveBruttoNetto_ : saveTaraNetto_)->Run(values);
    NettoID = out.value(QStringLiteral("EVENT_NETTO_ID")).toInt();
    return out.value(grossNow ? QStringLiteral("EVENT_BRUTTO_ID") : QStringLiteral("EVENT_TARA_ID")).toInt();
}

void TfrmBruttoNetto::btOkClick()
{
    // w and row are filled inside the nested lambdas and read afterwards by the photo step.
    double w = 0;
    int row = 0;
    // A false from the lambda, whether from a failed check or a declined confirmation, makes saved
    // false, and btOkClick returns before Saved.
    const bool saved = RunSave([&] {
        const auto error = [this](const QString& text) {
            ui::showMessage(text, windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
            return false;
        };
        // Checks run in the order vehicle, cargo, weight; the first failure focuses its button
        // where there is one, shows the message and stops.
        if (Transport.ID == -1) {
            btnTransport->setFocus();
            return error(QStringLiteral("Не выбран автомобиль."));
        }
        if (Tag(btnCargo) == -1) {
            btnCargo->setFocus();
            return error(QStringLiteral("Не выбрана продукция."));
        }
        // The weight is the sum from frVes; anything below BlockControl.MinWeight is refused.
        w = frVes->Sum();
        const double minimum = BlockControl.MinWeight.load();
        if (w < minimum)
            return error(QStringLiteral("Масса автомобиля меньше допустимого значения: ") + MassaText(minimum) +
                         QStringLiteral(" т."));
        if (NettoAction == naBrutto) {
            if (!ConfirmBrutto(w))
                return false;
        } else if (NettoAction == naBruttoNetto) {
            // Brutto.Value takes the new weight before the comparison, which must be strictly
            // above the stored tare: a tare of 10 and a weight of 10 are refused.
            Brutto.Value = w;
            if (Brutto.Value <= Tara.Value)
                return error(QStringLiteral(
                    "Вес \"Брутто\" меньше или равен ранее взвешенному весу \"Тара\", что является ошибкой."));
            if (!ConfirmNetto(NettoOf(Brutto.Value, Tara.Value, ceCargoLoss->value())))
                return false;
        } else {
            // Tare mode: the new weight becomes the tare and must be strictly below the stored
            // gross.
            Tara.Value = w;
            if (Tara.Value >= Brutto.Value)
                return error(QStringLiteral(
                    "Вес \"Тара\" больше или равен ранее взвешенному весу \"Брутто\", что является ошибкой."));
            if (!ConfirmNetto(NettoOf(Brutto.Value, Tara.Value, ceCargoLoss->value())))
                return false;
        }
        // Save runs inside Write; its returned row goes to EventTaraID in the tare mode and to
        // EventBruttoID otherwise.
        return Write([&] {
            row = Save(w);
            (NettoAction == naTaraNetto ? EventTaraID : EventBruttoID) = row;
        });
    });
    if (!saved)
        return;
    // After a successful save the photos are stored under row: as a tare photo in the tare mode,
    // as a gross photo in the other two.
    Saved(w, [&] {
        if (NettoAction == naTaraNetto)
            IPCamers->SaveTaraFoto(row);
        else
            IPCamers->SaveBruttoFoto(row);
    });
}
