/*
 * The main window of the weighing workstation. It builds the menus, the main tool bar, three grid
 * pages (tare, gross, net) and a wizard page of four weighing variants. FormCreate must run before
 * any command: it creates the data module DM, connects, reads the workstation and operator, starts
 * the devices, the indicator thread and the cameras, and opens the grids. Commands go through
 * Dialogs, then re-read or locate rows in DM's grids, and Weigh reads SavedID and NettoID after
 * the weighing dialog returns. Shutdown runs FormClose at most once, guarded by closed_, while
 * Terminate only ends the event loops.
 */
#include "arm/KvArmU.h"

#include "common/AppSetup.h"

#include "arm/ArmCameras.h"
#include "arm/ArmIcons.h"
#include "arm/DMU.h"
#include "arm/PrintDocs.h"
#include "arm/StartTimeU.h"
#include "common/AboutU.h"
#include "common/DBConnection.h"
#include "common/DBGrid.h"
#include "common/Dataset.h"
#include "common/FormHelpers.h"
#include "common/KeysetDataset.h"
#include "common/IntroU.h"
#include "common/PasswordFormU.h"
#include "common/ProgramSettings.h"
#include "common/SettingsText.h"
#include "common/SharedRecords.h"
#include "devices/CameraManager.h"
#include "devices/Device.h"
#include "devices/DeviceFactory.h"
#include "devices/ShowDataT.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/AppTitle.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The one main window. The constructor sets it, and the destructor clears it only while it still
// points at this window.
TKvArm* KvArm = nullptr;

namespace {

// Dynamic property name under which each action keeps its icon number, so that ImageIndex can read
// back what SetImageIndex stored.
const char* kImageIndex = "imageIndex";
// Section key under which the window placement and the three grid layouts are saved to and
// restored from the program's ini file.
const QString kPlacement = QStringLiteral("MF");

// Turns a UTF-8 literal into a QString; used for the non-ASCII texts that are passed around as
// char pointers.
QString u(const char* s) { return QString::fromUtf8(s); }

// The text colour goes into the palette's WindowText role, which is the role QLabel paints its
// text with.
QLabel* boldLabel(const QString& text, const QColor& colour, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

// A coloured bar with a caption on the left and a note on the right.
QFrame* titleBar(const char* name, const QString& text, const QColor& background, const QColor& textColour,
                 QLabel* right, QWidget* parent)
{
    // Callers pass an empty name and set the bar's own name afterwards; the caption's name then
    // ends up as just the "_Caption" suffix.
    auto* bar = new QFrame(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setAutoFillBackground(true);
    QPalette p = bar->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, textColour);
    bar->setPalette(p);
    bar->setFrameShape(QFrame::StyledPanel);
    bar->setMinimumHeight(26);
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(2, 2, 2, 2);
    auto* caption = boldLabel(text, textColour, bar);
    caption->setObjectName(QLatin1String(name) + QStringLiteral("_Caption"));
    l->addWidget(caption, 1);
    // The note label is moved into the bar. The caption takes stretch 1, so the note is pushed
    // against the right edge.
    right->setParent(bar);
    right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->addWidget(right);
    return bar;
}

// A large wizard button: a 32 px icon beside the text, at least 44 px high, widening with the
// panel but fixed in height.
QToolButton* speedButton(const char* name, const QString& text, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIconSize(QSize(32, 32));
    b->setMinimumHeight(44);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setAutoRaise(false);
    return b;
}

// Colour of one net-grid row. Grey when NETTO is zero; pale red when the row is a pass back or its
// gross and tare counts disagree; otherwise an invalid QColor, leaving the row to the grid's
// default.
QColor nettoRowColour(const TDataset& ds, int row)
{
    // The zero test comes first, so a zeroed result stays grey even when it is also a pass back or
    // has unequal counts.
    if (ds.value(row, QStringLiteral("NETTO")).toDouble() == 0.0)
        return QColor(192, 192, 192);
    const bool passBack = ds.value(row, QStringLiteral("PASS_BACK")).toInt() != 0;
    const QVariant bc = ds.value(row, QStringLiteral("BRUTTO_COUNT"));
    const QVariant tc = ds.value(row, QStringLiteral("TARA_COUNT"));
    // toInt turns null into 0, so the null test is separate. With BRUTTO_COUNT null and TARA_COUNT
    // 0 the numbers match, but the null states differ, so the row is pale red. With 2 against 1
    // the numbers differ and the row is pale red too.
    if (passBack || bc.toInt() != tc.toInt() || bc.isNull() != tc.isNull())
        return QColor(243, 193, 177);
    return {};
}

} // namespace

// Only widgets are built here; nothing touches the database until FormCreate runs.
TKvArm::TKvArm(QWidget* parent) : QMainWindow(parent), Dialogs(std::make_unique<TArmDialogFactory>())
{
    KvArm = this;
    setObjectName(QStringLiteral("KvArm"));
    setWindowTitle(QStringLiteral("DEZ Eviridera"));
    setMinimumSize(800, 450);
    resize(1000, 650);
    // Starts a new instance of this executable with no arguments. mmReconnectClick tests it before
    // calling it, so it may be left empty.
    StartOwnCopy = [] { return QProcess::startDetached(QCoreApplication::applicationFilePath(), {}); };

    // These builders create every action, page and wizard button that FormCreate, ApplyRights and
    // the command handlers use later.
    BuildMenu();
    BuildMainToolBar();
    BuildPages();

    SB_Main = new QStatusBar(this);
    SB_Main->setObjectName(QStringLiteral("SB_Main"));
    setStatusBar(SB_Main);
    // Three panels, indexed the way DM's SetStatusPanel callback passes them: 0 report start, 1
    // operator, 2 database. The widths are minimums, kept in panelWidths_ for SetStatusPanel.
    const struct {
        int width;
        const char* text;
    } panels[3] = {{220, "Начало отчета :"}, {180, "Пользователь:"}, {600, "База данных:"}};
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new QLabel(u(panels[i].text), SB_Main);
        panels_[i]->setObjectName(QStringLiteral("SB_Main_Panel%1").arg(i));
        panelWidths_[i] = panels[i].width;
        panels_[i]->setMinimumWidth(panels[i].width);
        panels_[i]->setFrameShape(QFrame::Panel);
        panels_[i]->setFrameShadow(QFrame::Sunken);
        // Only the database panel gets stretch, so it takes whatever width the bar has left.
        SB_Main->addWidget(panels_[i], i == 2 ? 1 : 0);
    }

    // Centres the window on the primary screen's free area; RestorePlacement may move it again at
    // the end of a successful start-up.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

// Frees the devices, the indicator thread and the cameras even when FormClose never ran, as after
// a start-up that failed.
TKvArm::~TKvArm()
{
    // a start-up that failed never showed the window: end without the shutdown texts
    if (!closed_) {
        // The same resources FormClose frees, in the same order: the indicator thread first, then
        // the device list, then the cameras, then the database.
        delete ShowDataThread;
        ComThreadList.reset();
        StopCameras();
        if (DM)
            DM->QZWDataBase.close();
    }
    // Clears the global only if it still points at this window.
    if (KvArm == this)
        KvArm = nullptr;
}

// The action belongs to the bar, and its text doubles as its tooltip. The icon goes through
// SetImageIndex, so ApplyIconView can swap it and ImageIndex can still read its number.
QAction* TKvArm::AddTool(QToolBar* bar, const char* name, int image, const QString& hint)
{
    auto* a = new QAction(bar);
    a->setObjectName(QLatin1String(name));
    a->setToolTip(hint);
    a->setText(hint);
    SetImageIndex(a, image);
    bar->addAction(a);
    return a;
}

// Stores the number and sets the matching icon together, so the property and the icon always
// agree.
void TKvArm::SetImageIndex(QAction* action, int image)
{
    action->setProperty(kImageIndex, image);
    action->setIcon(ArmIcon(image));
}

// Returns 0 for an action whose icon number was never set by SetImageIndex.
int TKvArm::ImageIndex(const QAction* action)
{
    return action->property(kImageIndex).toInt();
}

// Every action gets an object name, so code elsewhere can find it by that name.
void TKvArm::BuildMenu()
{
    const auto item = [this](QMenu* menu, const char* name, const char* text) {
        QAction* a = menu->addAction(u(text));
        a->setObjectName(QLatin1String(name));
        return a;
    };
    // Three menus: the main one (reconnect and exit), the reference books, and help.
    MM_Main = menuBar()->addMenu(QStringLiteral("Главное"));
    MM_Main->setObjectName(QStringLiteral("MM_Main"));
    mmReconnect = item(MM_Main, "mmReconnect", "Подключиться к другой базе данных");
    MM_Main->addSeparator();
    MM_Exit = item(MM_Main, "MM_Exit", "Выход из программы");

    N1 = menuBar()->addMenu(QStringLiteral("Справочники"));
    N1->setObjectName(QStringLiteral("N1"));
    mmOrg = item(N1, "mmOrg", "Организации");
    N1->addSeparator();
    mmCargo = item(N1, "mmCargo", "Продукция");
    mmCargoDanger = item(N1, "mmCargoDanger", "Классы опасности");
    N1->addSeparator();
    mmCar = item(N1, "mmCar", "Транспортные средства");
    mmTrailer = item(N1, "mmTrailer", "Прицепы");
    mmMarka = item(N1, "mmMarka", "Марки транспортных средств");
    N1->addSeparator();
    mmPayment = item(N1, "mmPayment", "Способы оплаты");

    MM_Help = menuBar()->addMenu(QStringLiteral("Справка"));
    MM_Help->setObjectName(QStringLiteral("MM_Help"));
    MM_About = item(MM_Help, "MM_About", "О программе...");

    // Exit goes through close(), so closeEvent asks its question before anything is freed.
    connect(mmReconnect, &QAction::triggered, this, [this] { mmReconnectClick(); });
    connect(MM_Exit, &QAction::triggered, this, [this] { close(); });
    connect(MM_About, &QAction::triggered, this, [this] { MM_AboutClick(); });
    // The seven reference-book items share DictionaryClick; each lambda captures its TDictionary
    // by value.
    const struct {
        QAction* action;
        TDictionary which;
    } dictionaries[] = {{mmOrg, TDictionary::Org},         {mmCargo, TDictionary::Cargo},
                        {mmCargoDanger, TDictionary::CargoDanger}, {mmCar, TDictionary::Transport},
                        {mmTrailer, TDictionary::Trailer}, {mmMarka, TDictionary::Marka},
                        {mmPayment, TDictionary::Payment}};
    for (const auto& d : dictionaries)
        connect(d.action, &QAction::triggered, this, [this, w = d.which] { DictionaryClick(w); });
}

// Builds the operator, report-start and camera buttons, the board controls, the weight indicator
// and the zero button.
void TKvArm::BuildMainToolBar()
{
    TB_Main = addToolBar(QStringLiteral("TB_Main"));
    TB_Main->setObjectName(QStringLiteral("TB_Main"));
    TB_Main->setIconSize(QSize(32, 32));
    TB_Main->setMovable(false);
    tbChangeUser = AddTool(TB_Main, "tbChangeUser", icChangeUser, u("Смена оператора"));
    TB_Main->addSeparator();
    tbStartTime = AddTool(TB_Main, "tbStartTime", icStartTime,
                          u("Выбор времени начала отчета (события только текущего пользователя)"));
    TB_Main->addSeparator();
    tbCamera = AddTool(TB_Main, "tbCamera", icCamera, u("Просмотр видеопотока с IP-камер"));
    // With InstantPopup a click on the camera button opens its menu instead of triggering the
    // action.
    pmCamera = new QMenu(this);
    pmCamera->setObjectName(QStringLiteral("pmCamera"));
    tbCamera->setMenu(pmCamera);
    if (auto* b = qobject_cast<QToolButton*>(TB_Main->widgetForAction(tbCamera)))
        b->setPopupMode(QToolButton::InstantPopup);
    // This separator and the three board actions are handed to LoadCOM in FormCreate inside
    // TDeviceButtons.
    tbsTablo = TB_Main->addSeparator();
    tbsTablo->setObjectName(QStringLiteral("tbsTablo"));
    tbTabloAllwaysRed = AddTool(TB_Main, "tbTabloAllwaysRed", icTabloRed, u("На табло всегда горит красный свет"));
    tbTabloAllwaysGreen =
        AddTool(TB_Main, "tbTabloAllwaysGreen", icTabloGreen, u("На табло всегда горит зелёный свет"));
    tbTabloAutomaticMode =
        AddTool(TB_Main, "tbTabloAutomaticMode", icTabloAuto, u("Табло работает в автономном режиме"));
    // A QActionGroup is exclusive by default, so exactly one of the three board modes stays
    // checked; the automatic mode is checked at start.
    auto* group = new QActionGroup(this);
    for (QAction* a : {tbTabloAllwaysRed, tbTabloAllwaysGreen, tbTabloAutomaticMode}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    tbTabloAutomaticMode->setChecked(true);
    tbsIndicator = TB_Main->addSeparator();
    tbsIndicator->setObjectName(QStringLiteral("tbsIndicator"));
    // The weight display. FormCreate registers it with TShowDataThread, which writes the formatted
    // mass into it; "0,000" is shown until then.
    pnlIndicator = new QLabel(QStringLiteral("0,000"), TB_Main);
    pnlIndicator->setObjectName(QStringLiteral("pnlIndicator"));
    pnlIndicator->setFixedSize(103, 38);
    pnlIndicator->setAlignment(Qt::AlignCenter);
    pnlIndicator->setFrameShape(QFrame::Panel);
    pnlIndicator->setFrameShadow(QFrame::Sunken);
    QFont f = pnlIndicator->font();
    f.setBold(true);
    f.setPixelSize(19);
    pnlIndicator->setFont(f);
    TB_Main->addWidget(pnlIndicator);
    tbZerro = AddTool(TB_Main, "tbZerro", icZero, u("Обнулить показания на весовом индикаторе"));

    connect(tbChangeUser, &QAction::triggered, this, [this] { tbChangeUserClick(); });
    connect(tbStartTime, &QAction::triggered, this, [this] { tbStartTimeClick(); });
    // The board modes go to Dialogs as numbers: 0 always red, 1 always green, 2 automatic.
    connect(tbTabloAllwaysRed, &QAction::triggered, this, [this] { Dialogs->SetBoardMode(*this, 0); });
    connect(tbTabloAllwaysGreen, &QAction::triggered, this, [this] { Dialogs->SetBoardMode(*this, 1); });
    connect(tbTabloAutomaticMode, &QAction::triggered, this, [this] { Dialogs->SetBoardMode(*this, 2); });
    connect(tbZerro, &QAction::triggered, this, [this] { Dialogs->ZeroIndicator(*this); });
}

// Returns the page, which has no parent until addTab takes it. The title bar, the tool bar and the
// grid are handed back through the three out-pointers.
QWidget* TKvArm::BuildGridPage(const QString& title, const QString& right, QFrame** top, QToolBar** bar,
                               TDBGrid** grid)
{
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    // The note label has no parent until titleBar moves it into the bar.
    auto* rightLabel = boldLabel(right, QColor(233, 249, 91), nullptr);
    *top = titleBar("", title, QColor(128, 128, 128), Qt::white, rightLabel, page);
    l->addWidget(*top);
    *bar = new QToolBar(page);
    (*bar)->setIconSize(QSize(32, 32));
    l->addWidget(*bar);
    *grid = new TDBGrid(page);
    l->addWidget(*grid, 1);
    return page;
}

// Builds the tab widget with the three grid pages, each page's commands, and the wizard as the
// fourth tab.
void TKvArm::BuildPages()
{
    pgMain = new QTabWidget(this);
    pgMain->setObjectName(QStringLiteral("pgMain"));
    setCentralWidget(pgMain);

    tsTara = BuildGridPage(u("  Порожний - Первое взвешивание автомобиля  ( замер Тары )"), u("замер ТАРЫ  "),
                           &Panel_TaraTop, &TB_Tara, &dbgTara);
    tsBrutto = BuildGridPage(u("  Гружёный - Первое взвешивание автомобиля  ( замер Брутто )"), u("замер БРУТТО  "),
                             &Panel_BruttoTop, &TB_Brutto, &dbgBrutto);
    tsNetto = BuildGridPage(
        u("  Второе взвешивание автомобиля - Замер Брутто или Тары и расчёт веса груза  ( вычисление Нетто )"),
        u("вес НЕТТО  "), &Panel_NettoTop, &TB_Netto, &dbgNetto);
    // Names are given after creation, because BuildGridPage leaves its widgets unnamed; this keeps
    // every page widget findable by a fixed name.
    const struct {
        QObject* object;
        const char* name;
    } names[] = {{tsTara, "tsTara"},         {tsBrutto, "tsBrutto"},     {tsNetto, "tsNetto"},
                 {Panel_TaraTop, "Panel_TaraTop"}, {Panel_BruttoTop, "Panel_BruttoTop"}, {Panel_NettoTop, "Panel_NettoTop"},
                 {TB_Tara, "TB_Tara"},       {TB_Brutto, "TB_Brutto"},   {TB_Netto, "TB_Netto"},
                 {dbgTara, "dbgTara"},       {dbgBrutto, "dbgBrutto"},   {dbgNetto, "dbgNetto"}};
    for (const auto& n : names)
        n.object->setObjectName(QLatin1String(n.name));

    pgMain->addTab(tsTara, QStringLiteral("Первое взвешивание - Порожний"));
    pgMain->addTab(tsBrutto, QStringLiteral("Первое взвешивание - Гружёный"));
    pgMain->addTab(tsNetto, QStringLiteral("Второе взвешивание - Нетто груза"));

    // Each page has its own photo and column-chooser buttons, sharing these two hint texts.
    const QString foto = u("Посмотреть фотографии взвешивания");
    const QString columns = u("Выбрать колонки для отображения");
    TBtn_Tara = AddTool(TB_Tara, "TBtn_Tara", icTara, u("Замер ТАРЫ автомобиля"));
    TB_Tara->addSeparator();
    tbtnFotoTara = AddTool(TB_Tara, "tbtnFotoTara", icFoto, foto);
    TB_Tara->addSeparator();
    tbColumnsTara = AddTool(TB_Tara, "tbColumnsTara", icColumns, columns);

    TBtn_Brutto_In = AddTool(TB_Brutto, "TBtn_Brutto_In", icTruckIn, u("Замер БРУТТО (Ввоз продукции)"));
    TBtn_Brutto_Out = AddTool(TB_Brutto, "TBtn_Brutto_Out", icTruckOut, u("Замер БРУТТО (Вывоз продукции)"));
    TB_Brutto->addSeparator();
    tbtnFotoBrutto = AddTool(TB_Brutto, "tbtnFotoBrutto", icFoto, foto);
    TB_Brutto->addSeparator();
    tbColumnsBrutto = AddTool(TB_Brutto, "tbColumnsBrutto", icColumns, columns);

    TBtn_BruttoNetto_In =
        AddTool(TB_Netto, "TBtn_BruttoNetto_In", icTruckIn, u("Замер БРУТТО и расчет НЕТТО (Ввоз продукци)"));
    TBtn_BruttoNetto_Out =
        AddTool(TB_Netto, "TBtn_BruttoNetto_Out", icTruckOut, u("Замер БРУТТО и расчет НЕТТО (Вывоз продукци)"));
    TBtn_TaraNetto = AddTool(TB_Netto, "TBtn_TaraNetto", icTaraNetto, u("Замер ТАРЫ и расчет НЕТТО"));
    TB_Netto->addSeparator();
    TBtn_ZeroNetto = AddTool(TB_Netto, "TBtn_ZeroNetto", icZeroNetto, u("Обнулить значение \"нетто\""));
    TBtn_BackNetto = AddTool(TB_Netto, "TBtn_BackNetto", icBackNetto, u("Восстановить значение \"нетто\""));
    TB_Netto->addSeparator();
    TBtn_TTN = AddTool(TB_Netto, "TBtn_TTN", icTTN,
                       u("Редактировать взвешивание (Заполнить товарно-транспортную часть)"));
    TBtn_PrintTTN = AddTool(TB_Netto, "TBtn_PrintTTN", icPrint, u("Распечатать товарно-транспортную накладную"));
    // MenuButtonPopup: the main part of the button prints the waybill, and the arrow opens the
    // menu with the template editor.
    PM_ReportTTN = new QMenu(this);
    PM_ReportTTN->setObjectName(QStringLiteral("PM_ReportTTN"));
    PM_Report_TTNMaket = PM_ReportTTN->addAction(u("Редактирование макета ТТН"));
    PM_Report_TTNMaket->setObjectName(QStringLiteral("PM_Report_TTNMaket"));
    TBtn_PrintTTN->setMenu(PM_ReportTTN);
    if (auto* b = qobject_cast<QToolButton*>(TB_Netto->widgetForAction(TBtn_PrintTTN)))
        b->setPopupMode(QToolButton::MenuButtonPopup);
    TB_Netto->addSeparator();
    TBtn_PrintDoc = AddTool(TB_Netto, "TBtn_PrintDoc", icPrintDoc, u("Распечатать документ о взвешивании"));
    // The document-print button only opens its menu; this code adds no items to it.
    PM_ReportDoc = new QMenu(this);
    PM_ReportDoc->setObjectName(QStringLiteral("PM_ReportDoc"));
    TBtn_PrintDoc->setMenu(PM_ReportDoc);
    if (auto* b = qobject_cast<QToolButton*>(TB_Netto->widgetForAction(TBtn_PrintDoc)))
        b->setPopupMode(QToolButton::InstantPopup);
    TB_Netto->addSeparator();
    tbtnFotoNetto = AddTool(TB_Netto, "tbtnFotoNetto", icFoto, foto);
    TB_Netto->addSeparator();
    tbColumnsNetto = AddTool(TB_Netto, "tbColumnsNetto", icColumns, columns);

    // Each command maps to one handler. The weighing commands all end in Weigh, with its second
    // argument true only for the three that compute a net result.
    connect(TBtn_Tara, &QAction::triggered, this, [this] { TBtn_TaraClick(); });
    connect(TBtn_Brutto_In, &QAction::triggered, this, [this] { TBtn_Brutto_InClick(); });
    connect(TBtn_Brutto_Out, &QAction::triggered, this, [this] { TBtn_Brutto_OutClick(); });
    connect(TBtn_BruttoNetto_In, &QAction::triggered, this, [this] { TBtn_BruttoNetto_InClick(); });
    connect(TBtn_BruttoNetto_Out, &QAction::triggered, this, [this] { TBtn_BruttoNetto_OutClick(); });
    connect(TBtn_TaraNetto, &QAction::triggered, this, [this] { TBtn_TaraNettoClick(); });
    connect(TBtn_TTN, &QAction::triggered, this, [this] { TBtn_TTNClick(); });
    connect(TBtn_PrintTTN, &QAction::triggered, this, [this] { Dialogs->PrintTTN(*this, true); });
    connect(PM_Report_TTNMaket, &QAction::triggered, this, [this] { Dialogs->EditTTNTemplate(*this); });
    connect(TBtn_ZeroNetto, &QAction::triggered, this, [this] { Dialogs->ZeroNetto(*this); });
    connect(TBtn_BackNetto, &QAction::triggered, this, [this] { Dialogs->BackNetto(*this); });
    // The photo buttons pass the grid index FotoClick expects: 0 tare, 1 gross, 2 net.
    connect(tbtnFotoTara, &QAction::triggered, this, [this] { FotoClick(0); });
    connect(tbtnFotoBrutto, &QAction::triggered, this, [this] { FotoClick(1); });
    connect(tbtnFotoNetto, &QAction::triggered, this, [this] { FotoClick(2); });
    connect(tbColumnsTara, &QAction::triggered, this, [this] { dbgTara->ShowColumnChooser(); });
    connect(tbColumnsBrutto, &QAction::triggered, this, [this] { dbgBrutto->ShowColumnChooser(); });
    connect(tbColumnsNetto, &QAction::triggered, this, [this] { dbgNetto->ShowColumnChooser(); });

    // The wizard tab is added after the three grid tabs; the tare page is the one shown at start.
    BuildWizard();
    pgMain->setCurrentWidget(tsTara);
}

// One wizard variant: a coloured title bar with a note on the right, two buttons each with a
// wrapped help text, and an optional note kept hidden until ApplyRights shows it.
QFrame* TKvArm::BuildWizardPanel(int n, const QString& title, const QColor& colour, const QColor& text,
                                 const QString& right, const QColor& rightText, QToolButton* first,
                                 QToolButton* second, const QString& help1, const QString& help2,
                                 QLabel* disabledNote)
{
    // Has no parent until BuildWizard adds it to the scrolled box. The title bar and the right
    // caption are named after n, so BuildWizard can find them again.
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("Panel_Var%1").arg(n));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 6);
    QLabel* capRight = boldLabel(right, rightText, nullptr);
    capRight->setObjectName(QStringLiteral("Label_Var%1_CapRight").arg(n));
    QFrame* top = titleBar("", title, colour, text, capRight, panel);
    top->setObjectName(QStringLiteral("Panel_Var%1Top").arg(n));
    l->addWidget(top);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(8, 4, 8, 0);
    grid->setColumnStretch(1, 1);
    const auto help = [panel](const QString& t) {
        auto* h = new QLabel(t, panel);
        h->setWordWrap(true);
        return h;
    };
    // The buttons were created with the box as parent and move into the panel here; their 380 px
    // minimum width lines up the help column across all four panels.
    first->setParent(panel);
    second->setParent(panel);
    grid->addWidget(first, 0, 0);
    grid->addWidget(help(help1), 0, 1);
    grid->addWidget(second, 1, 0);
    grid->addWidget(help(help2), 1, 1);
    first->setMinimumWidth(380);
    second->setMinimumWidth(380);
    l->addLayout(grid);
    // Only variants 3 and 4 pass a note. Its grey text is set now but stays hidden until
    // ApplyRights makes it visible.
    if (disabledNote) {
        disabledNote->setParent(panel);
        disabledNote->setWordWrap(true);
        disabledNote->setVisible(false);
        QPalette p = disabledNote->palette();
        p.setColor(QPalette::WindowText, QColor(128, 128, 128));
        disabledNote->setPalette(p);
        l->addWidget(disabledNote);
    }
    return panel;
}

// Builds the scrolled helper page: four variant panels, stacked with a stretch below them, each
// button leading to a tab and a command.
void TKvArm::BuildWizard()
{
    TS_Wizard = new QWidget;
    TS_Wizard->setObjectName(QStringLiteral("TS_Wizard"));
    auto* outer = new QVBoxLayout(TS_Wizard);
    outer->setContentsMargins(0, 0, 0, 0);
    WizardScroll = new QScrollArea(TS_Wizard);
    WizardScroll->setObjectName(QStringLiteral("WizardScroll"));
    WizardScroll->setWidgetResizable(true);
    outer->addWidget(WizardScroll);
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);

    // Variants 1 and 2 are two-step weighings, gross then tare and tare then gross. Variants 3 and
    // 4 rely on a tare saved earlier, so only the net step repeats.
    SBtn_Var1_Brutto = speedButton("SBtn_Var1_Brutto", u("1.) Въезд автомобиля с грузом  ( БРУТТО )"), box);
    SBtn_Var1_Tara = speedButton("SBtn_Var1_Tara", u("2.) Замер порожнего автомобиля  ( ТАРА и НЕТТО )"), box);
    SBtn_Var2_Tara = speedButton("SBtn_Var2_Tara", u("1.) Замер порожнего автомобиля ( ТАРА )"), box);
    SBtn_Var2_Brutto = speedButton("SBtn_Var2_Brutto", u("2.) Выезд автомобиля с грузом  ( БРУТТО и НЕТТО )"), box);
    SBtn_Var3_Brutto = speedButton("SBtn_Var3_Brutto", u("Въезд автомобиля с грузом  ( БРУТТО и НЕТТО )"), box);
    SBtn_Var3_Tara = speedButton("SBtn_Var3_Tara", u("Замер порожнего автомобиля ( ТАРА )"), box);
    SBtn_Var4_Brutto = speedButton("SBtn_Var4_Brutto", u("Выезд автомобиля с грузом  ( БРУТТО и НЕТТО )"), box);
    SBtn_Var4_Tara = speedButton("SBtn_Var4_Tara", u("Замер порожнего автомобиля ( ТАРА )"), box);
    // design glyphs: a loaded truck in for variants 1 and 3, out for 2 and 4
    SBtn_Var1_Brutto->setIcon(WizardGlyph(true));
    // The tare buttons share the tare command's icon; ApplyIconView may later swap the four gross
    // glyphs.
    SBtn_Var3_Brutto->setIcon(WizardGlyph(true));
    SBtn_Var2_Brutto->setIcon(WizardGlyph(false));
    SBtn_Var4_Brutto->setIcon(WizardGlyph(false));
    for (QToolButton* b : {SBtn_Var1_Tara, SBtn_Var2_Tara, SBtn_Var3_Tara, SBtn_Var4_Tara})
        b->setIcon(ArmIcon(icTara));

    // One text serves both notes; they appear only when ProgramInfo.WeighTwice is set.
    const QString disabled = u("Этот режим отключен в программе \"Администратор Комплекса\" (закладка \"DEZ eviridera\" --> режим редактирования --> закладка \"Основные\")");
    Label_Var3_Disable = new QLabel(disabled);
    Label_Var3_Disable->setObjectName(QStringLiteral("Label_Var3_Disable"));
    Label_Var4_Disable = new QLabel(disabled);
    Label_Var4_Disable->setObjectName(QStringLiteral("Label_Var4_Disable"));

    const QString twoSteps = u("Расчет НЕТТО за 2 шага  ");
    const QString oneStep = u("Расчет НЕТТО за 1 шаг  ");
    // Each call passes the title colours, the step-count caption, the two buttons in the order
    // they are used, and their help texts.
    Panel_Var1 = BuildWizardPanel(
        1, u("  Ввоз продукции на объект  ( сначала Брутто на въезде - затем Тара )"), QColor(6, 152, 89), Qt::white,
        twoSteps, Qt::white, SBtn_Var1_Brutto, SBtn_Var1_Tara,
        u("Перейдите на закладку \"(1) Первое взвешивание - Гружёный\" и нажмите кнопку \"Замер БРУТТО автомобиля (Ввоз продукции)\"."),
        u("Перейдите на закладку \"(2) Второе взвешивание - Нетто груза\" и нажмите кнопку \"Замер ТАРЫ и расчет НЕТТО автомобиля\"."),
        nullptr);
    Panel_Var2 = BuildWizardPanel(
        2, u("  Вывоз продукции с объекта  ( сначала Тара - затем Брутто )"), QColor(251, 149, 67), Qt::white,
        twoSteps, Qt::white, SBtn_Var2_Tara, SBtn_Var2_Brutto,
        u("Перейдите на закладку \"(1) Первое взвешивание - Порожний\" и нажмите кнопку \"Замер ТАРЫ автомобиля\"."),
        u("Перейдите на закладку \"(2) Второе взвешивание - Нетто груза\" и нажмите кнопку \"Замер БРУТТО и расчет НЕТТО (Вывоз продукции)\"."),
        nullptr);
    Panel_Var3 = BuildWizardPanel(
        3, u("  Ввоз продукции на объект с заранее сохраненной тарой  ( свой автомобиль )"), QColor(4, 169, 178),
        Qt::white, oneStep, Qt::white, SBtn_Var3_Tara, SBtn_Var3_Brutto,
        u("Перейдите на закладку \"(1) Первое взвешивание - Порожний\" и нажмите кнопку \"Замер ТАРЫ автомобиля\" для первичного замера ТАРЫ."),
        u("После этого, достаточно переходить на закладку \"(2) Второе взвешивание - Нетто груза\" и нажимать кнопку \"Замер БРУТТО и расчет НЕТТО (Ввоз продукции)\"."),
        Label_Var3_Disable);
    Panel_Var4 = BuildWizardPanel(
        4, u("  Вывоз продукции с объекта с заранее сохраненной тарой  ( свой автомобиль )"), QColor(245, 238, 129),
        QColor(10, 68, 92), oneStep, QColor(10, 76, 104), SBtn_Var4_Tara, SBtn_Var4_Brutto,
        u("Перейдите на закладку \"(1) Первое взвешивание - Порожний\" и нажмите кнопку \"Замер ТАРЫ автомобиля\" для первичного замера ТАРЫ."),
        u("После этого, достаточно переходить на закладку \"(2) Второе взвешивание - Нетто груза\" и нажимать кнопку \"Замер БРУТТО и расчет НЕТТО (Вывоз продукции)\"."),
        Label_Var4_Disable);
    // The title bars and right captions are found back by the names BuildWizardPanel gave them;
    // ApplyRights greys the title bars of variants 3 and 4.
    Panel_Var1Top = Panel_Var1->findChild<QFrame*>(QStringLiteral("Panel_Var1Top"));
    Panel_Var2Top = Panel_Var2->findChild<QFrame*>(QStringLiteral("Panel_Var2Top"));
    Panel_Var3Top = Panel_Var3->findChild<QFrame*>(QStringLiteral("Panel_Var3Top"));
    Panel_Var4Top = Panel_Var4->findChild<QFrame*>(QStringLiteral("Panel_Var4Top"));
    Label_Var1_CapRight = Panel_Var1->findChild<QLabel*>(QStringLiteral("Label_Var1_CapRight"));
    Label_Var2_CapRight = Panel_Var2->findChild<QLabel*>(QStringLiteral("Label_Var2_CapRight"));
    Label_Var3_CapRight = Panel_Var3->findChild<QLabel*>(QStringLiteral("Label_Var3_CapRight"));
    Label_Var4_CapRight = Panel_Var4->findChild<QLabel*>(QStringLiteral("Label_Var4_CapRight"));
    for (QFrame* p : {Panel_Var1, Panel_Var2, Panel_Var3, Panel_Var4})
        l->addWidget(p);
    l->addStretch();
    WizardScroll->setWidget(box);
    pgMain->addTab(TS_Wizard, QStringLiteral("Помощник"));

    // Mapping: gross on entry to the gross page, tare and net to the net page, tare alone to the
    // tare page, and gross and net, in or out, to the net page.
    connect(SBtn_Var1_Brutto, &QToolButton::clicked, this, [this] { RunWizard(tsBrutto, TBtn_Brutto_In); });
    connect(SBtn_Var1_Tara, &QToolButton::clicked, this, [this] { RunWizard(tsNetto, TBtn_TaraNetto); });
    connect(SBtn_Var2_Tara, &QToolButton::clicked, this, [this] { RunWizard(tsTara, TBtn_Tara); });
    connect(SBtn_Var2_Brutto, &QToolButton::clicked, this, [this] { RunWizard(tsNetto, TBtn_BruttoNetto_Out); });
    connect(SBtn_Var3_Tara, &QToolButton::clicked, this, [this] { RunWizard(tsTara, TBtn_Tara); });
    connect(SBtn_Var3_Brutto, &QToolButton::clicked, this, [this] { RunWizard(tsNetto, TBtn_BruttoNetto_In); });
    connect(SBtn_Var4_Tara, &QToolButton::clicked, this, [this] { RunWizard(tsTara, TBtn_Tara); });
    connect(SBtn_Var4_Brutto, &QToolButton::clicked, this, [this] { RunWizard(tsNetto, TBtn_BruttoNetto_Out); });
}

// Switching the page always happens. The command runs only when its action is enabled, so a button
// whose right was withheld only changes the tab.
void TKvArm::RunWizard(QWidget* page, QAction* command)
{
    pgMain->setCurrentWidget(page);
    if (command->isEnabled())
        command->trigger();
}

// Indices outside 0..2 are ignored, so a bad index from DM's callback cannot touch a missing
// panel.
void TKvArm::SetStatusPanel(int i, const QString& text)
{
    if (i < 0 || i >= 3)
        return;
    panels_[i]->setText(text);
    // a locale with longer dates or times widens the panel rather than cut
    // it; the database panel takes the rest of the bar and may cut its path
    if (i < 2)
        panels_[i]->setMinimumWidth(std::max(panelWidths_[i], panels_[i]->sizeHint().width()));
}

// No parent window: start-up errors can appear before the main window has ever been shown.
void TKvArm::ShowStartupError(const QString& text)
{
    ui::showMessage(text, windowTitle(), ui::Icon::Error);
}

// Modal over the main window; used for database errors and empty-grid notices once the window is
// up.
void TKvArm::ShowError(const QString& text)
{
    ui::showMessage(text, windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
}

// --------------------------------------------------------------- start-up

TKvArm::StartResult TKvArm::FormCreate()
{
    // While starting_ is set, Terminate cancels the open dialog and returns, and main checks
    // Terminating afterwards. StartingEnds clears the flag on every exit from this method,
    // including a thrown exception.
    starting_ = true;
    struct StartingEnds {
        bool& flag;
        ~StartingEnds() { flag = false; }
    } startingEnds{starting_};
    try {
        // The module becomes a QObject child of this window. Its constructor throws when no
        // database driver is available.
        DM = new TDM(this);
    } catch (const std::exception&) {
        ShowStartupError(QStringLiteral("Ошибка инициализации (не удалось создать дата-модуль)."));
        return StartResult::Failed;
    }
    DM->DialogOwner = this;
    // From here on, DM's status texts go into this window's three panels.
    DM->SetStatusPanel = [this](int i, const QString& t) { SetStatusPanel(i, t); };

    // a database error in any step ends the program after the server's text
    try {
        ShowIntro(QStringLiteral("Подключение к базе данных..."));
        // A false result means the operator gave up connecting, so start-up ends quietly as Quit
        // rather than Failed.
        if (!DM->ConnectDB())
            return StartResult::Quit;

        ShowIntro(QStringLiteral("Проверка параметров для программы..."));
        // Without a workstation row for this computer there is nothing to configure, so the
        // message is shown and start-up fails.
        if (!DM->GetProgramInfo()) {
            ShowStartupError(QStringLiteral("Для программы данного типа, в базе данных нет настроенного компьютера с текущим именем."));
            return StartResult::Failed;
        }
        // The mass formats of the grids depend on the display step from the workstation row just
        // read.
        DM->ApplyDisplayFormats();

        ShowIntro(QStringLiteral("Проверка пользователя..."));
        // UserInfo.ID is still 0 when no operator is bound to this workstation, so the operator
        // must log in. The dialog checks each attempt with DM->GetUserInfo, and cancelling quits.
        if (UserInfo.ID == 0) {
            TPasswordForm form([](const QString& l, const QString& p) { return DM->GetUserInfo(l, p); }, this);
            if (ui::execDialog(form) != QDialog::Accepted)
                return StartResult::Quit;
        }

        ShowIntro(QStringLiteral("Инициализации COM-портов..."));
        // The device list is created before LoadCOM fills it. On failure it is reset at once, so
        // the destructor finds nothing to stop.
        ComThreadList = std::make_unique<TDeviceList>();
        TDeviceButtons buttons;
        buttons.tbsTablo = tbsTablo;
        buttons.tbTabloAllwaysRed = tbTabloAllwaysRed;
        buttons.tbTabloAllwaysGreen = tbTabloAllwaysGreen;
        buttons.tbTabloAutomaticMode = tbTabloAutomaticMode;
        buttons.tbZerro = tbZerro;
        // LoadCOM receives the board and zero actions so the devices can work them.
        if (!DM->LoadCOM(ProgramInfo.ID, *ComThreadList, buttons)) {
            ShowIntro(QStringLiteral("Завершение работы..."));
            ComThreadList.reset();
            return StartResult::Failed;
        }

        // The panel and the formatter are registered before the thread is created. The formatter
        // falls back to two decimals once DM is gone.
        TShowDataThread::setIndicatorPanel(pnlIndicator);
        TShowDataThread::setMassaFormatter([](double m) { return DM ? DM->MassaToStr(m) : QString::number(m, 'f', 2); });
        ShowDataThread = new TShowDataThread;

        // Panel 1 is the operator panel.
        SetStatusPanel(1, QStringLiteral("Пользователь: ") + UserInfo.Login);
        LoadCouponMenu(*this);

        // Both need the workstation config and the operator's rights loaded above; ApplyRights
        // also disables the wizard variants for a two-weighing workstation.
        ApplyIconView();
        ApplyRights();

        setWindowTitle(ProgramInfo.Discription);
        ui::setApplicationTitle(ProgramInfo.Discription);

        ShowIntro(QStringLiteral("Инициализация IP-камер видеонаблюдения..."));
        // Camera start-up reports its own failure; here it just ends start-up.
        if (!StartCameras(*this))
            return StartResult::Failed;

        ShowIntro(QStringLiteral("Открытие запросов..."));
        // OpenReport returns at once. WaitForGrids then blocks, while the window keeps painting,
        // until every grid has its rows, and throws EDatabaseError if one of them failed.
        DM->OpenReport();
        DM->WaitForGrids(); // the period starts now: a few rows at most
    } catch (const EDatabaseError& e) {
        // Any database error in the steps above shows the server's text and fails start-up; the
        // destructor then frees whatever was started.
        ShowStartupError(e.text());
        return StartResult::Failed;
    }

    // The grids are bound only after their datasets have rows.
    SetupGrids();

    CloseIntro();
    // Placement is restored last, once the grids have datasets, so their saved layouts apply too.
    RestorePlacement();
    return StartResult::Ready;
}

// Binds each grid to DM's dataset with its columns, given as field name, caption and width in
// pixels.
void TKvArm::SetupGrids()
{
    dbgTara->setDataset(DM->qTara, {{"ID", u("№ взв."), 60},
                                    {"DT_EVENT", u("Дата"), 120},
                                    {"MAIN_NUMBER", u("Гос. номер"), 100},
                                    {"MARKA_NAME", u("Марка"), 120},
                                    {"TRAILER_NUMBER", u("Гос. номер прицепа"), 120},
                                    {"TRAILER_MARKA", u("Марка прицепа"), 120},
                                    {"TARA", u("Тара"), 80}});
    dbgBrutto->setDataset(DM->qBrutto, {{"ID", u("№ взв."), 60},
                                        {"DT_EVENT", u("Дата"), 120},
                                        {"DIRECTION", u("Направление"), 90},
                                        {"MAIN_NUMBER", u("Гос. номер"), 100},
                                        {"MARKA_NAME", u("Марка"), 110},
                                        {"TRAILER_NUMBER", u("Гос. номер прицепа"), 120},
                                        {"TRAILER_MARKA", u("Марка прицепа"), 110},
                                        {"CARGO_NAME", u("Продукция"), 140},
                                        {"BRUTTO", u("Брутто"), 80},
                                        {"CARGO_VALUME", u("Объём"), 70}});
    dbgNetto->setDataset(DM->qNetto, {{"ID", u("№ взв."), 60},
                                      {"DT_EVENT", u("Дата взвешивания"), 120},
                                      {"DIRECTION", u("Направление"), 90},
                                      {"MAIN_NUMBER", u("Гос. номер"), 100},
                                      {"MARKA_NAME", u("Марка"), 110},
                                      {"TRAILER_NUMBER", u("Гос. номер прицепа"), 120},
                                      {"TRAILER_MARKA", u("Марка прицепа"), 110},
                                      {"CARGO_NAME", u("Продукция"), 140},
                                      {"BRUTTO", u("Брутто"), 80},
                                      {"TARA", u("Тара"), 80},
                                      {"CARGO_LOSS", u("% засора"), 70},
                                      {"NETTO", u("Нетто - %"), 90},
                                      {"PRICE", u("Стоимость"), 100},
                                      {"CARGO_VALUME", u("Объём"), 70},
                                      {"CARGO_DANGER_NAME", u("Класс опасности"), 120},
                                      {"ORGANIZATION_TRANSPORT", u("Владелец ТС"), 140},
                                      {"DRIVER_FIO", u("Водитель"), 160},
                                      {"ORGANIZATION_OTPRAVITEL", u("Грузоотправитель"), 140},
                                      {"ORGANIZATION_PLATELSHIK", u("Плательщик"), 140},
                                      {"ORGANIZATION_POLUCHATEL", u("Грузополучатель"), 140},
                                      {"TTN_NUMBER", u("№ ТТН"), 80}});
    // Only the net grid colours its rows, through nettoRowColour.
    dbgNetto->RowColor = nettoRowColour;
    // a grid that fails to load in the background says so once
    for (TDataset* d : {static_cast<TDataset*>(DM->qTara), static_cast<TDataset*>(DM->qBrutto),
                        static_cast<TDataset*>(DM->qNetto)})
        connect(d, &TDataset::loadFailed, this, [this](const QString& text) {
            // ShowError is modal, so failures from other grids that arrive while the box is open
            // are dropped. The flag is cleared afterwards, so a later failure is shown again.
            if (gridErrorShown_)
                return;
            gridErrorShown_ = true;
            ShowError(text);
            gridErrorShown_ = false;
        });
}

// An ICON_VIEW setting of "1" keeps the built-in truck icons. Any other value, an absent one
// included, swaps the in and out icons on the four gross commands and on the wizard's gross
// buttons.
void TKvArm::ApplyIconView()
{
    if (SettingsValue(ProgramInfo.Config, QStringLiteral("ICON_VIEW")) == QLatin1String("1"))
        return;
    SetImageIndex(TBtn_BruttoNetto_In, icTruckOut);
    SetImageIndex(TBtn_Brutto_In, icTruckOut);
    SetImageIndex(TBtn_BruttoNetto_Out, icTruckIn);
    SetImageIndex(TBtn_Brutto_Out, icTruckIn);
    // Both icons are copied before either is overwritten, so the swap loses neither.
    const QIcon var1 = SBtn_Var1_Brutto->icon();
    const QIcon var2 = SBtn_Var2_Brutto->icon();
    SBtn_Var1_Brutto->setIcon(var2);
    SBtn_Var3_Brutto->setIcon(var2);
    SBtn_Var2_Brutto->setIcon(var1);
    SBtn_Var4_Brutto->setIcon(var1);
}

// Each command is enabled by its named right. This also runs after an operator change, so the new
// operator's rights replace the old ones. The photo and camera buttons follow only the USE_CAMERA
// setting.
void TKvArm::ApplyRights()
{
    // With DM gone, every right reads as false.
    const auto right = [](const char* name) { return DM && DM->CheckAccess(QLatin1String(name)); };
    const bool camera = SettingsValue(ProgramInfo.Config, QStringLiteral("USE_CAMERA")) == QLatin1String("1");
    mmReconnect->setEnabled(right("ADM"));
    tbCamera->setEnabled(camera);
    tbtnFotoTara->setEnabled(camera);
    tbtnFotoBrutto->setEnabled(camera);
    tbtnFotoNetto->setEnabled(camera);
    PM_Report_TTNMaket->setEnabled(right("ADM"));
    TBtn_ZeroNetto->setEnabled(right("ZERO_NETTO"));
    TBtn_BackNetto->setEnabled(right("ARM_BACK_NETTO"));
    TBtn_Tara->setEnabled(right("BUTTON_TARA"));
    TBtn_TaraNetto->setEnabled(right("BUTTON_TARA_NETTO"));
    TBtn_Brutto_Out->setEnabled(right("BUTTON_BRUTTO_OUT"));
    TBtn_BruttoNetto_Out->setEnabled(right("BUTTON_BRUTTO_NETTO_OUT"));
    TBtn_Brutto_In->setEnabled(right("BUTTON_BRUTTO_IN"));
    TBtn_BruttoNetto_In->setEnabled(right("BUTTON_BRUTTO_NETTO_IN"));
    TBtn_TTN->setEnabled(right("TTN"));
    TBtn_PrintTTN->setEnabled(right("TTN"));

    // For a workstation set to weigh twice, the stored-tare variants 3 and 4 are greyed out and
    // their notes shown.
    if (!ProgramInfo.WeighTwice)
        return;
    Panel_Var3->setEnabled(false);
    Panel_Var4->setEnabled(false);
    Label_Var3_Disable->setVisible(true);
    Label_Var4_Disable->setVisible(true);
    for (QFrame* top : {Panel_Var3Top, Panel_Var4Top}) {
        QPalette p = top->palette();
        p.setColor(QPalette::Window, QColor(128, 128, 128));
        top->setPalette(p);
        for (QLabel* l : top->findChildren<QLabel*>()) {
            QPalette lp = l->palette();
            lp.setColor(QPalette::WindowText, QColor(192, 192, 192));
            // The panel is disabled, so its labels paint with the Disabled colour group; setting
            // both groups keeps the grey the same either way.
            lp.setColor(QPalette::Disabled, QPalette::WindowText, QColor(192, 192, 192));
            l->setPalette(lp);
        }
    }
    for (QToolButton* b : {SBtn_Var3_Brutto, SBtn_Var4_Brutto, SBtn_Var3_Tara, SBtn_Var4_Tara})
        b->setEnabled(false);
}

// --------------------------------------------------------------- grids

void TKvArm::RefreshTara()
{
    // Re-reads the period and stands on the last row, which is where a new weighing lands.
    DM->qTara->refresh();
    DM->qTara->last();
}

void TKvArm::RefreshBrutto()
{
    DM->qBrutto->refresh();
    DM->qBrutto->last();
}

// Re-reads the net grid and stands on the row with this ID. The result is false when the row lies
// outside the period shown.
bool TKvArm::LocateNettoRow(int id)
{
    DM->qNetto->refresh();
    return DM->qNetto->locate(QStringLiteral("ID"), id);
}

// Database errors are shown here and not passed on, so the command that called this finishes
// normally.
void TKvArm::RefreshNettoAndBrutto(bool netto, bool brutto)
{
    try {
        if (netto)
            DM->qNetto->refresh();
        if (brutto)
            DM->qBrutto->refresh();
    } catch (const EDatabaseError& e) {
        ShowError(e.text());
    }
}

// Returns true only when the EMAIL_SEND_MSG setting is "1", that is, when a mail dialog was
// opened. Weigh passes 0 when the net grid already stands on the new row, and the row's ID
// otherwise.
bool TKvArm::SendWeighingMail(int nettoId)
{
    if (SettingsValue(ProgramInfo.Config, QStringLiteral("EMAIL_SEND_MSG")) != QLatin1String("1"))
        return false;
    if (nettoId > 0)
        Dialogs->SendWeighingMailOf(*this, nettoId);
    else
        Dialogs->SendWeighingMail(*this);
    return true;
}

// Warns that a saved weighing exists although the period chosen with the report-start button hides
// it.
void TKvArm::TellNotShown(int id)
{
    ui::showMessage(u("Взвешивание № %1 сохранено, но не попадает в выбранный период отчета и поэтому не показано "
                      "в списке. Чтобы увидеть его, выберите более раннее время начала отчета.")
                        .arg(id),
                    windowTitle(), ui::Icon::Warning, ui::Ok, ui::NoButton, this);
}

// --------------------------------------------------------------- commands

void TKvArm::Weigh(const TWeighingRequest& request, bool netto)
{
    // SavedID is reset first. A dialog that saves nothing leaves it at 0, and 0 counts as shown
    // below.
    SavedID = 0;
    // The result is empty when there is no weighing dialog here, true when the weighing was saved,
    // and false otherwise.
    const std::optional<bool> ok = Dialogs->Weighing(*this, request);
    if (!ok)
        return; // no such dialog here
    // a grid re-read a moment ago, with no window shown since, is not read
    // again: each re-read of a long period costs the weigher a pause
    bool nettoFresh = false, bruttoFresh = false;
    try {
        if (*ok) {
            // Tare weighings, and tare weighings with a net result, land in the tare grid; every
            // gross kind lands in the gross grid.
            const bool taraGrid = request.tara || request.nettoAction == naTaraNetto;
            if (taraGrid) {
                RefreshTara();
            } else {
                RefreshBrutto();
                bruttoFresh = true;
            }
            // the new row is the newest; only a period that starts after it hides it
            const bool shown = SavedID <= 0 || (taraGrid ? DM->qTara : DM->qBrutto)->locate(QStringLiteral("ID"), SavedID);
            if (netto) {
                // A net weighing also re-reads the net grid and stands on its new result.
                const bool found = LocateNettoRow(NettoID);
                nettoFresh = true;
                // Either the net row or the first-weighing row being out of the period shows the
                // notice, using the net ID.
                if (!found || !shown)
                    TellNotShown(NettoID);
                // a result is mailed whether the grid shows it or not
                if (SendWeighingMail(found ? 0 : NettoID))
                    nettoFresh = bruttoFresh = false; // a window was open meanwhile
            } else if (!shown) {
                TellNotShown(SavedID);
            }
        }
    } catch (const EDatabaseError& e) {
        ShowError(e.text());
    }
    // the grids this command did not touch follow in the background: the
    // new row is in view meanwhile
    if (!nettoFresh)
        DM->qNetto->refreshInBackground();
    if (!bruttoFresh)
        DM->qBrutto->refreshInBackground();
}

// Only tare is marked here, with zavesAction 0; the other fields keep their defaults.
void TKvArm::TBtn_TaraClick()
{
    TWeighingRequest r;
    r.tara = true;
    r.zavesAction = 0;
    r.caption = u("Замер ТАРЫ");
    Weigh(r, false);
}

void TKvArm::TBtn_Brutto_InClick()
{
    // The gross and gross-and-net commands differ only in the third field, 0 for in and 1 for out.
    // The tare-and-net command passes -1 there and 0 in the fourth.
    Weigh({false, naBrutto, 0, 1, u("Замер БРУТТО (Ввоз продукции)")}, false);
}

void TKvArm::TBtn_Brutto_OutClick()
{
    Weigh({false, naBrutto, 1, 1, u("Замер БРУТТО (Вывоз продукции)")}, false);
}

void TKvArm::TBtn_BruttoNetto_InClick()
{
    Weigh({false, naBruttoNetto, 0, 1, u("Замер БРУТТО и расчёт НЕТТО (Ввоз продукции)")}, true);
}

void TKvArm::TBtn_BruttoNetto_OutClick()
{
    Weigh({false, naBruttoNetto, 1, 1, u("Замер БРУТТО и расчёт НЕТТО (Вывоз продукции)")}, true);
}

void TKvArm::TBtn_TaraNettoClick()
{
    Weigh({false, naTaraNetto, -1, 0, u("Замер ТАРЫ и расчёт НЕТТО")}, true);
}

void TKvArm::TBtn_TTNClick()
{
    // The waybill belongs to the net grid's current row, so an empty grid has nothing to fill in.
    if (DM->qNetto->isEmpty()) {
        ui::showMessage(u("Вы не можете заполнить товарно-транспортную часть, так как нет ни одного замера веса Нетто."),
                        windowTitle(), ui::Icon::Warning, ui::Ok, ui::NoButton, this);
        return;
    }
    // A zeroed result, shown grey in the grid, cannot carry a waybill.
    if (DM->qNetto->fieldValue(QStringLiteral("NETTO")).toDouble() == 0.0) {
        ui::showMessage(u("Вы не можете заполнить товарно-транспортную часть, так как Нетто равно нулю."),
                        windowTitle(), ui::Icon::Warning, ui::Ok, ui::NoButton, this);
        return;
    }
    // An empty result means there is no waybill dialog here.
    const std::optional<TWaybillResult> r = Dialogs->Waybill(*this);
    if (!r)
        return;
    // The grids are re-read before printing, so the print uses what was just saved.
    if (r->ok) {
        RefreshNettoAndBrutto();
        if (r->print)
            Dialogs->PrintTTN(*this, !r->noPreview);
    }
    RefreshNettoAndBrutto();
}

void TKvArm::tbStartTimeClick()
{
    // The dialog starts from the current report start. Accepting it reopens all three grids from
    // the new moment; the rows arrive in the background, and a failure there shows through
    // loadFailed.
    TfrmStartTime dlg(UserInfo.DT, this);
    if (ui::execDialog(dlg) != QDialog::Accepted)
        return;
    UserInfo.DT = dlg.Chosen();
    try {
        DM->OpenReport();
    } catch (const EDatabaseError& e) {
        ShowError(e.text());
    }
}

void TKvArm::tbChangeUserClick()
{
    // The dialog checks the login with DM->GetUserInfo; UserInfo changes only when the check
    // succeeds.
    TfrmChangeUser dlg([](const QString& l, const QString& p) { return DM->GetUserInfo(l, p); }, this);
    if (ui::execDialog(dlg) != QDialog::Accepted)
        return;
    // The new operator's rights are applied, and the grids reopen from UserInfo.DT.
    ApplyRights();
    try {
        DM->OpenReport();
    } catch (const EDatabaseError& e) {
        ShowError(e.text());
    }
}

void TKvArm::FotoClick(int grid)
{
    // The empty-grid messages are indexed by grid, like the grid argument itself.
    static const char* const empty[] = {"Нет замеров тары для просмотра фотоснимков.",
                                        "Нет замеров брутто для просмотра фотоснимков.",
                                        "Нет замеров нетто для просмотра фотоснимков."};
    // 0 picks the tare dataset, 1 the gross dataset, and any other value the net one.
    TDataset* ds = grid == 0 ? DM->qTara : grid == 1 ? DM->qBrutto : DM->qNetto;
    if (ds->isEmpty()) {
        ShowError(u(empty[grid]));
        return;
    }
    // An empty viewer means photos cannot be shown here.
    std::unique_ptr<TPhotoViewer> viewer = Dialogs->PhotoViewer(*this);
    if (!viewer)
        return;
    bool any = false;
    if (grid == 0) {
        any = viewer->LoadTaraList(ds->fieldValue(QStringLiteral("ID")).toInt());
    } else if (grid == 1) {
        any = viewer->LoadBruttoList(ds->fieldValue(QStringLiteral("ID")).toInt());
    } else {
        // A net row has photos of both its weighings. Gross and tare are both loaded, and either
        // one suffices to open the viewer.
        const bool brutto = viewer->LoadBruttoList(ds->fieldValue(QStringLiteral("EVENT_BRUTTO_ID")).toInt());
        const bool tara = viewer->LoadTaraList(ds->fieldValue(QStringLiteral("EVENT_TARA_ID")).toInt());
        any = brutto || tara;
    }
    if (any)
        viewer->ShowModal();
    else
        ShowError(u("Фото с IP-камер отсутствуют."));
}

void TKvArm::mmReconnectClick()
{
    // The default answer is No.
    if (ui::showMessage(u("Подключиться к другой базе данных?"), windowTitle(), ui::Icon::Question, ui::Yes | ui::No,
                        ui::No, this) != ui::Yes)
        return;
    // Placement is saved before the new copy starts, so that copy opens where this window was.
    SavePlacement();
    ForgetDatabaseFile();
    ui::setApplicationTitle(QStringLiteral("GO2"));
    if (StartOwnCopy)
        StartOwnCopy();
    // ends at once, without the closing question
    FormClose();
    // FormClose has already released the devices and the database, so the copy that was just
    // started can take them.
    QCoreApplication::quit();
}

// Finds the caption for the chosen reference book; an unlisted one gets an empty caption.
void TKvArm::DictionaryClick(TDictionary which)
{
    static const struct {
        TDictionary which;
        const char* caption;
    } captions[] = {
        {TDictionary::Org, "Справочник \"Организации\""},
        {TDictionary::Cargo, "Справочник \"Продукция\""},
        {TDictionary::CargoDanger, "Справочник \"Классы опасности\""},
        {TDictionary::Transport, "Справочник \"Транспортные средства\""},
        {TDictionary::Trailer, "Справочник \"Прицепы\""},
        {TDictionary::Marka, "Справочник \"Марки ТС\""},
        {TDictionary::Payment, "Справочник \"Способы оплаты\""},
    };
    QString caption;
    for (const auto& c : captions)
        if (c.which == which)
            caption = u(c.caption);
    // Grids are re-read only when the dialog reports a change, since names shown in the grids may
    // come from these books.
    if (!Dialogs->Dictionary(*this, which, caption))
        return;
    RefreshNettoAndBrutto();
}

void TKvArm::MM_AboutClick()
{
    TAboutForm about(this);
    ui::execDialog(about);
}

// --------------------------------------------------------------- placement

void TKvArm::SavePlacement()
{
    // Grids without a dataset, as after a failed start-up, have no layout to save.
    IniFile ini = programIni();
    SaveWindowPlacement(ini, kPlacement, this);
    for (TDBGrid* grid : {dbgTara, dbgBrutto, dbgNetto})
        if (grid->dataset())
            grid->SaveLayout(ini, kPlacement);
}

// Mirrors SavePlacement, using the same section key.
void TKvArm::RestorePlacement()
{
    const IniFile ini = programIni();
    RestoreWindowPlacement(ini, kPlacement, this);
    for (TDBGrid* grid : {dbgTara, dbgBrutto, dbgNetto})
        if (grid->dataset())
            grid->RestoreLayout(ini, kPlacement);
}

// --------------------------------------------------------------- shutdown

bool TKvArm::FormCloseQuery()
{
    // Answering No keeps the program running. Answering Yes shows the closing intro, which
    // FormClose updates and finally closes.
    if (ui::showMessage(QStringLiteral("Завершить программу?"), windowTitle(), ui::Icon::Question,
                        ui::Yes | ui::No, ui::No, this) != ui::Yes)
        return false;
    ShowIntro(QStringLiteral("Завершение работы..."));
    return true;
}

void TKvArm::FormClose()
{
    // The flag makes a second call, from closeEvent or EndAfterLoop after mmReconnectClick, do
    // nothing; it also tells the destructor that everything was freed.
    if (closed_)
        return;
    closed_ = true;
    SavePlacement();
    // The order is: indicator thread, devices, cameras, database, each announced in the intro.
    ShowIntro(QStringLiteral("Закрытие COM-портов..."));
    delete ShowDataThread; // clears the global
    ComThreadList.reset();
    // Cameras are stopped only when IPCamers is set.
    if (IPCamers) {
        ShowIntro(QStringLiteral("Закрытие IP-камер..."));
        StopCameras();
    }
    if (DM) {
        ShowIntro(QStringLiteral("Закрытие базы данных..."));
        DM->CloseDatabase();
    }
    CloseIntro();
}

void TKvArm::Terminate()
{
    // closeEvent reads terminating_ and skips its question once this flag is set.
    terminating_ = true;
    // a dialog of the start-up ends as if cancelled, and start-up stops there
    CancelActiveModal();
    if (starting_)
        return; // main sees Terminating() once start-up returns
    // Nothing is stopped or freed here: a weighing dialog's handler may be
    // waiting below this one with the weight frame and the database; the
    // loops end, the handlers unwind, and main closes the window after the
    // loop.
    EndEventLoops();
}

// Runs the shutdown after the event loop has ended, when no handler still uses the devices or the
// database.
void TKvArm::EndAfterLoop()
{
    FormClose();
}

void TKvArm::closeEvent(QCloseEvent* e)
{
    // After FormClose or Terminate the window closes without asking. Otherwise FormCloseQuery
    // decides, and FormClose runs on a yes.
    HandleMainWindowClose(e, closed_ || terminating_, [this] { return FormCloseQuery(); }, [this] { FormClose(); });
}
