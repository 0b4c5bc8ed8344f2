/*
 * Photo browser for net weighings. qFoto lists net weighings joined with their tare and gross
 * events, transport, trailer, cargo and operator, and feeds the grid. Two detail queries hold the
 * photos of the current row's tare and gross events. When the grid row changes, two single-shot
 * timers restart; when they fire, each side's query reopens with the new event id and shows its
 * first photo. Prior and next buttons step through that side's photos, and clicking a photo opens
 * the zoom dialog. The toolbar prints or edits a report template bound to the same data. Splitter
 * sizes and grid layout persist in the "ViewFoto" ini section.
 */
#include "report/ViewFotoU.h"

#include "report/FrameHelpers.h"

#include "common/DBConnection.h"
#include "common/DBGrid.h"
#include "common/Dataset.h"
#include "common/FormHelpers.h"
#include "common/PaneSplitter.h"
#include "common/ProgramSettings.h"
#include "common/SettingsText.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Formats.h"
#include "platform/ui/MessageBox.h"
#include "report/DMU.h"
#include "report/MaketsU.h"
#include "report/PhotoFiles.h"
#include "report/ViewFotoFullU.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

// These are the delays in milliseconds before the tare and gross photos follow a new grid row.
// They are static, so all instances share them.
int TfrmViewFoto::TaraRestMs = 200;
int TfrmViewFoto::BruttoRestMs = 50;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }
const QString kSection = QStringLiteral("ViewFoto");
const QString kReportCaption = QStringLiteral("Взвешивания с фото");

// Each filter is switched off by its companion value. A _USE parameter of 0 matches every date,
// and an id of -1 matches every transport or cargo. For example, TRANSPORT_ID = 5 keeps only
// transport 5. Left joins keep net rows whose tare, gross or reference rows are missing, with
// nulls in those columns.
QString fotoSql()
{
    return QStringLiteral(
        "SELECT EVENT_NETTO.ID, EVENT_NETTO.DT_EVENT DT_NETTO, EVENT_NETTO.REAL_NETTO, EVENT_NETTO.NETTO, "
        "EVENT_NETTO.PRICE, EVENT_NETTO.OPERATOR_ID, OPERATOR.FIO OPERATOR_FIO, EVENT_NETTO.EVENT_TARA_ID, "
        "EVENT_TARA.DT_EVENT DT_TARA, EVENT_TARA.COUNT_WEIGHT TARA_COUNT, EVENT_TARA.TARA, "
        "EVENT_NETTO.EVENT_BRUTTO_ID, EVENT_BRUTTO.DT_EVENT DT_BRUTTO, EVENT_BRUTTO.BRUTTO, EVENT_BRUTTO.DIRECTION, "
        "EVENT_BRUTTO.CARGO_PRICE_TONNA, EVENT_BRUTTO.CARGO_LOSS LOSS, EVENT_BRUTTO.TRANSPORT_ID, "
        "TRANSPORT.MAIN_NUMBER, MM.NAME MARKA_NAME, EVENT_BRUTTO.TRAILER_ID, TRAILER.NUMBER TRAILER_NUMBER, "
        "MT.NAME TRAILER_MARKA, EVENT_BRUTTO.CARGO_DANGER_ID, EVENT_BRUTTO.CARGO_VALUME, "
        "CARGO_DANGER.NAME CARGO_DANGER_NAME, EVENT_BRUTTO.CARGO_ID, EVENT_BRUTTO.COUNT_WEIGHT BRUTTO_COUNT, "
        "CARGO.NAME CARGO_NAME "
        "FROM EVENT_NETTO "
        "LEFT JOIN EVENT_TARA ON EVENT_TARA.ID = EVENT_NETTO.EVENT_TARA_ID "
        "LEFT JOIN OPERATOR ON OPERATOR.ID = EVENT_NETTO.OPERATOR_ID "
        "LEFT JOIN EVENT_BRUTTO ON EVENT_BRUTTO.ID = EVENT_NETTO.EVENT_BRUTTO_ID "
        "LEFT JOIN TRANSPORT ON TRANSPORT.ID = EVENT_BRUTTO.TRANSPORT_ID "
        "LEFT JOIN MARKA MM ON MM.ID = TRANSPORT.MARKA_ID "
        "LEFT JOIN TRAILER ON TRAILER.ID = EVENT_BRUTTO.TRAILER_ID "
        "LEFT JOIN MARKA MT ON MT.ID = TRAILER.MARKA_ID "
        "LEFT JOIN CARGO ON CARGO.ID = EVENT_BRUTTO.CARGO_ID "
        "LEFT JOIN CARGO_DANGER ON CARGO_DANGER.ID = EVENT_BRUTTO.CARGO_DANGER_ID "
        "WHERE ((:DT_BEGIN_USE = 0) or (EVENT_NETTO.DT_EVENT >=  :DT_BEGIN)) AND "
        "((:DT_END_USE = 0) or (EVENT_NETTO.DT_EVENT <=  :DT_END)) AND "
        "((:TRANSPORT_ID = -1) or (EVENT_BRUTTO.TRANSPORT_ID =  :TRANSPORT_ID)) AND "
        "((:CARGO_ID = -1) or (EVENT_BRUTTO.CARGO_ID =  :CARGO_ID)) "
        "ORDER BY EVENT_NETTO.ID");
}

// Only the 15 digits of a snapshot name a file; anything else shows as none.
QString photoNumberText(const QVariant& v)
{
    const QString s = v.toString();
    return IsPhotoNumber(s) ? s : QString();
}

// Builds a photo detail query keyed by one event id. For example, table TARA_FOTO with key
// EVENT_TARA_ID gives "SELECT EVENT_TARA_ID, DT_FOTO, AUTO_NUMBER, MASSA FROM TARA_FOTO WHERE
// EVENT_TARA_ID = :EVENT_TARA_ID". The dataset is created with the given parent.
TDataset* photoQuery(const char* name, const char* table, const char* key, QObject* parent)
{
    auto* q = new TDataset(QString::fromLatin1(name), parent);
    q->setSql(QStringLiteral("SELECT %1, DT_FOTO, AUTO_NUMBER, MASSA FROM %2 WHERE %1 = :%1")
                  .arg(QString::fromLatin1(key), QString::fromLatin1(table)));
    q->setDisplayFormat(QStringLiteral("DT_FOTO"), QStringLiteral("dd.mm.yyyy hh:nn"));
    // Malformed AUTO_NUMBER values show as blank, through the display function above.
    q->setDisplayFunction(QStringLiteral("AUTO_NUMBER"), photoNumberText);
    return q;
}

} // namespace

// ------------------------------------------------------------ TPhotoImage

TPhotoImage::TPhotoImage(const QString& name, QWidget* parent) : QLabel(parent)
{
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(40, 40);
    // The Ignored policy lets the layout size the widget regardless of its hint; in 1:1 mode
    // setImage fixes the size instead.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void TPhotoImage::setImage(const QImage& image)
{
    image_ = image;
    // In 1:1 mode the widget takes exactly the image size, so the scroll area can scroll it. A
    // null image collapses it to 40×40.
    if (!stretched_)
        setFixedSize(image_.isNull() ? QSize(40, 40) : image_.size());
    update();
}

void TPhotoImage::clear()
{
    setImage(QImage());
}

void TPhotoImage::setStretched(bool on)
{
    // Turning stretch on lifts the fixed size that 1:1 mode set. Turning it off applies the stored
    // image's size again through setImage.
    stretched_ = on;
    if (on) {
        setMinimumSize(40, 40);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    } else {
        setImage(image_);
    }
    update();
}

void TPhotoImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A null image paints nothing, which leaves the background showing.
    if (image_.isNull())
        return;
    if (!stretched_) {
        p.drawImage(0, 0, image_);
        return;
    }
    // Worked example: a 1600×1200 image in a 400×400 widget scales to 400×300 and is drawn at
    // (0,50) to centre it.
    const QSize s = image_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect r(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(r, image_);
}

void TPhotoImage::mouseReleaseEvent(QMouseEvent* e)
{
    // Only a left-button release emits clicked; the base handler still runs for every button.
    if (e->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mouseReleaseEvent(e);
}

// ----------------------------------------------------------- TfrmViewFoto

TfrmViewFoto::TfrmViewFoto(QWidget* owner) : QDialog(owner, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmViewFoto"));
    setWindowTitle(u("Фотографии взвешиваний"));
    setMinimumSize(680, 500);
    resize(900, 640);
    ShowReport = [](reportengine::Report& r, QWidget* parent) { return r.showPreview(parent); };

    qFoto = new TDataset(QStringLiteral("qFoto"), this);
    qFoto->setSql(fotoSql());
    for (const char* f : {"DT_TARA", "DT_BRUTTO", "DT_NETTO"})
        qFoto->setDisplayFormat(QString::fromLatin1(f), QStringLiteral("dd.mm.yyyy hh:nn"));
    for (const char* f : {"REAL_NETTO", "NETTO", "TARA", "BRUTTO"})
        qFoto->setDisplayFormat(QString::fromLatin1(f), QStringLiteral("0.000 т"));
    qFoto->setDisplayFormat(QStringLiteral("PRICE"), QStringLiteral("0.00 р"));
    qFoto->setDisplayFormat(QStringLiteral("CARGO_PRICE_TONNA"), QStringLiteral("0.00 руб"));
    qFoto->setDisplayFormat(QStringLiteral("LOSS"), QStringLiteral("0.00 %"));
    qFoto->setDisplayFormat(QStringLiteral("CARGO_VALUME"), QStringLiteral("0.00 м3"));
    qFoto->setDisplayFunction(QStringLiteral("DIRECTION"), ShortDirectionText);
    qTaraFoto = photoQuery("qTaraFoto", "TARA_FOTO", "EVENT_TARA_ID", this);
    qBruttoFoto = photoQuery("qBruttoFoto", "BRUTTO_FOTO", "EVENT_BRUTTO_ID", this);
    // Without a data module no database is assigned to the three queries.
    if (DM) {
        for (TDataset* d : {qFoto, qTaraFoto, qBruttoFoto})
            d->setDatabase(DM->QZWDataBase);
    }
    // Each side bundles its own query, image and status labels, so one set of navigation methods
    // serves both sides.
    Tara.query = qTaraFoto;
    Brutto.query = qBruttoFoto;

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setIconSize(QSize(24, 24));
    TBtn_Print = ToolBar->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QString());
    TBtn_Print->setObjectName(QStringLiteral("TBtn_Print"));
    TBtn_Print->setToolTip(u("Распечатать отчет"));
    TBtn_Edit = ToolBar->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QString());
    TBtn_Edit->setObjectName(QStringLiteral("TBtn_Edit"));
    TBtn_Edit->setToolTip(u("Отредактировать макет"));
    ToolBar->addSeparator();
    TBtn_Exit = ToolBar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), QString());
    TBtn_Exit->setObjectName(QStringLiteral("TBtn_Exit"));
    TBtn_Exit->setToolTip(u("Закрыть это окно"));
    l->addWidget(ToolBar);

    Splitter_Grid = new TPaneSplitter(Qt::Vertical, this);
    Splitter_Grid->setObjectName(QStringLiteral("Splitter_Grid"));
    Splitter_Grid->setChildrenCollapsible(false);
    DBG_Weights = new TDBGrid(Splitter_Grid);
    DBG_Weights->setObjectName(QStringLiteral("DBG_Weights"));
    DBG_Weights->setMinimumHeight(100);
    DBG_Weights->setDataset(qFoto, {{"ID", u("№ взвеш."), 60},
                                    {"DIRECTION", u("Направление"), 80},
                                    {"DT_TARA", u("Время Тары"), 110},
                                    {"TARA", u("Тара"), 70},
                                    {"DT_BRUTTO", u("Время Брутто"), 110},
                                    {"BRUTTO", u("Брутто"), 70},
                                    {"DT_NETTO", u("Время Нетто"), 110},
                                    {"REAL_NETTO", u("Нетто"), 70},
                                    {"LOSS", u("Засор"), 60},
                                    {"NETTO", u("Нетто - % засора"), 100},
                                    {"CARGO_NAME", u("Продукция"), 120},
                                    {"CARGO_PRICE_TONNA", u("Цена за тонну"), 90},
                                    {"PRICE", u("Стоимость"), 90},
                                    {"CARGO_VALUME", u("Объём"), 70},
                                    {"MAIN_NUMBER", u("Гос. номер"), 90},
                                    {"MARKA_NAME", u("Марка"), 100},
                                    {"TRAILER_NUMBER", u("Гос. номер прицепа"), 110},
                                    {"TRAILER_MARKA", u("Марка прицепа"), 100},
                                    {"OPERATOR_FIO", u("ФИО оператора"), 150}});
    // The header's context menu lists the header's actions; the column chooser is the only one.
    DBG_Weights->horizontalHeader()->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* chooser = new QAction(u("Выбрать колонки для отображения"), DBG_Weights->horizontalHeader());
    chooser->setObjectName(QStringLiteral("mColumns"));
    DBG_Weights->horizontalHeader()->addAction(chooser);
    connect(chooser, &QAction::triggered, this, [this] { DBG_Weights->ShowColumnChooser(); });

    Splitter_Photos = new TPaneSplitter(Qt::Horizontal, Splitter_Grid);
    Splitter_Photos->setObjectName(QStringLiteral("Splitter_Photos"));
    // MakePhotoPanel fills side.image and side.panels, which is why Image_Tara and Image_Brutto
    // are read only after these calls.
    Panel_Tara = MakePhotoPanel(QStringLiteral("Panel_Tara"), u("Фотографии взвешивания Тара"), Tara, &btnTaraPrior,
                                &btnTaraNext, "Image_Tara");
    Panel_Brutto = MakePhotoPanel(QStringLiteral("Panel_Brutto"), u("Фотографии взвешивания Брутто"), Brutto,
                                  &btnBruttoPrior, &btnBruttoNext, "Image_Brutto");
    Splitter_Photos->addWidget(Panel_Tara);
    Splitter_Photos->addWidget(Panel_Brutto);
    // The gross panel takes any extra width when the splitter grows.
    Splitter_Photos->setStretchFactor(1, 1);
    Image_Tara = Tara.image;
    Image_Brutto = Brutto.image;
    Splitter_Grid->addWidget(DBG_Weights);
    Splitter_Grid->addWidget(Splitter_Photos);
    // Initial split is 200 px for the grid and 400 px for the photos; RestoreSettings below may
    // replace the grid height.
    Splitter_Grid->setSizes({200, 400});
    l->addWidget(Splitter_Grid, 1);

    SB_Main = new QStatusBar(this);
    SB_Main->setObjectName(QStringLiteral("SB_Main"));
    SB_Main->setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        SB_Main_Panels[i] = new QLabel(SB_Main);
        SB_Main_Panels[i]->setObjectName(QStringLiteral("SB_Main_Panel%1").arg(i));
        SB_Main_Panels[i]->setMinimumWidth(200);
        // The stretch equals the index: panel 0 keeps its width and panel 1 takes the rest.
        SB_Main->addWidget(SB_Main_Panels[i], i);
    }
    l->addWidget(SB_Main);

    // Template editing is enabled only for users with the ADM grant.
    TBtn_Edit->setEnabled(IsRightYes(UserInfo.Grants, QStringLiteral("ADM")));
    connect(TBtn_Print, &QAction::triggered, this, [this] { TBtn_PrintClick(); });
    connect(TBtn_Edit, &QAction::triggered, this, [this] { TBtn_EditClick(); });
    connect(TBtn_Exit, &QAction::triggered, this, [this] { close(); });
    connect(btnTaraNext, &QPushButton::clicked, this, [this] { NextPhoto(Tara); });
    connect(btnTaraPrior, &QPushButton::clicked, this, [this] { PriorPhoto(Tara); });
    connect(btnBruttoNext, &QPushButton::clicked, this, [this] { NextPhoto(Brutto); });
    connect(btnBruttoPrior, &QPushButton::clicked, this, [this] { PriorPhoto(Brutto); });
    connect(Image_Tara, &TPhotoImage::clicked, this,
            [this] { ShowFullPhoto(Image_Tara, u("Фотография при взвешивании Тара"), true); });
    connect(Image_Brutto, &TPhotoImage::clicked, this,
            [this] { ShowFullPhoto(Image_Brutto, u("Фотография при взвешивании Брутто"), false); });

    // the photos follow the grid once its cursor rests
    taraTimer_.setSingleShot(true);
    bruttoTimer_.setSingleShot(true);
    // Every row change restarts both timers. With the default delays, stepping through ten rows 30
    // ms apart opens each photo query only once, 50 ms and 200 ms after the last step.
    connect(&taraTimer_, &QTimer::timeout, this, [this] { OpenPhotos(Tara, "EVENT_TARA_ID"); });
    connect(&bruttoTimer_, &QTimer::timeout, this, [this] { OpenPhotos(Brutto, "EVENT_BRUTTO_ID"); });
    connect(qFoto, &TDataset::currentRowChanged, this, [this] {
        taraTimer_.start(TaraRestMs);
        bruttoTimer_.start(BruttoRestMs);
    });
    // Both sides start empty, reading "0 из 0", until the first row has rested.
    ClearPhoto(Tara);
    ClearPhoto(Brutto);
    RestoreSettings();
    // The window is centred on the parent's window using the 900×640 size set above.
    if (parentWidget())
        move(parentWidget()->window()->geometry().center() - rect().center());
}

TfrmViewFoto::~TfrmViewFoto()
{
    // SaveSettings also runs from closeEvent and done; saved_ lets only the first call write.
    SaveSettings();
}

QWidget* TfrmViewFoto::MakePhotoPanel(const QString& name, const QString& title, TPhotoSide& side, QPushButton** prior,
                                      QPushButton** next, const char* imageName)
{
    auto* panel = new QWidget(this);
    panel->setObjectName(name);
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(2, 2, 2, 2);
    auto* caption = new QLabel(title, panel);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("QLabel { background: #A0A0A0; color: white; font-weight: bold; padding: 3px; }"));
    l->addWidget(caption);
    auto* buttons = new QHBoxLayout;
    *prior = new QPushButton(u("Предыдущая фотография"), panel);
    (*prior)->setFlat(true);
    *next = new QPushButton(u("Следующая фотография"), panel);
    (*next)->setFlat(true);
    (*prior)->setObjectName(name + QStringLiteral("_Prior"));
    (*next)->setObjectName(name + QStringLiteral("_Next"));
    buttons->addWidget(*prior);
    buttons->addWidget(*next);
    l->addLayout(buttons);
    auto* scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setAlignment(Qt::AlignCenter);
    side.image = new TPhotoImage(QString::fromLatin1(imageName), scroll);
    scroll->setWidget(side.image);
    l->addWidget(scroll, 1);
    side.status = new QStatusBar(panel);
    side.status->setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        side.panels[i] = new QLabel(side.status);
        side.panels[i]->setObjectName(name + QStringLiteral("_Panel%1").arg(i));
        // The middle panel, which holds the date, stretches.
        side.status->addWidget(side.panels[i], i == 1 ? 1 : 0);
    }
    l->addWidget(side.status);
    return panel;
}

void TfrmViewFoto::SetStatusPanel(int i, const QString& text)
{
    // Indices outside 0..1 are ignored.
    if (i >= 0 && i < 2)
        SB_Main_Panels[i]->setText(text);
}

void TfrmViewFoto::FollowNow()
{
    // Pending timers are stopped so they do not reopen the same queries a second time after this
    // immediate load.
    taraTimer_.stop();
    bruttoTimer_.stop();
    OpenPhotos(Tara, "EVENT_TARA_ID");
    OpenPhotos(Brutto, "EVENT_BRUTTO_ID");
}

void TfrmViewFoto::OpenPhotos(TPhotoSide& side, const char* masterField)
{
    const QVariant id = qFoto->fieldValue(QString::fromLatin1(masterField));
    // A missing or NULL id, such as a net row with no tare event, is passed as -1 rather than
    // NULL.
    side.query->setParam(QString::fromLatin1(masterField), id.isValid() && !id.isNull() ? id : QVariant(-1));
    try {
        side.query->open();
    } catch (const EDatabaseError&) {
        side.query->close();
    }
    FirstPhoto(side);
}

void TfrmViewFoto::FirstPhoto(TPhotoSide& side)
{
    // Only an active query with rows shows its first photo; otherwise the side is cleared.
    if (side.query->active() && side.query->recordCount() > 0) {
        side.query->first();
        ShowPhoto(side);
    } else {
        ClearPhoto(side);
    }
}

void TfrmViewFoto::NextPhoto(TPhotoSide& side)
{
    if (!side.query->active() || side.query->isEmpty())
        return;
    // At the last row the position stays put and the same photo is shown again. With 3 photos at
    // row 2 the label keeps reading "3 из 3".
    if (side.query->currentRow() < side.query->recordCount() - 1)
        side.query->setCurrentRow(side.query->currentRow() + 1);
    ShowPhoto(side);
}

void TfrmViewFoto::PriorPhoto(TPhotoSide& side)
{
    if (!side.query->active() || side.query->isEmpty())
        return;
    // At the first row the position stays at 0 and the first photo is shown again.
    if (side.query->currentRow() > 0)
        side.query->setCurrentRow(side.query->currentRow() - 1);
    ShowPhoto(side);
}

void TfrmViewFoto::ShowPhoto(TPhotoSide& side)
{
    TDataset& q = *side.query;
    // currentRow is zero-based and shown one-based: row 0 of 4 photos reads " Снимок : 1 из 4".
    side.panels[0]->setText(u(" Снимок : ") + QString::number(q.currentRow() + 1) + u(" из ") +
                            QString::number(q.recordCount()));
    side.panels[1]->setText(u(" Дата снимка : ") +
                            FormatDateTime(QStringLiteral("dd mmm yyyy hh:nn:ss"), q.fieldValue(QStringLiteral("DT_FOTO")).toDateTime()));
    side.panels[2]->setText(u(" Масса : ") + FormatFloat(QStringLiteral("0.00 т"), q.fieldValue(QStringLiteral("MASSA")).toDouble()));
    const QString number = q.fieldValue(QStringLiteral("AUTO_NUMBER")).toString();
    // An empty name from PhotoFileName means no file is read, and the image stays null.
    const QString file = PhotoFileName(ProgramInfo.DirFoto, number);
    QImage image;
    if (!file.isEmpty()) {
        QImageReader reader(file);
        // Auto-transform applies the orientation stored in the file, such as a JPEG's EXIF
        // rotation.
        reader.setAutoTransform(true);
        image = reader.read();
    }
    side.image->setImage(image);
    // A null image raises the error box whether the name was rejected or the file was missing or
    // unreadable.
    if (image.isNull())
        ui::showMessage(u("Не могу открыть снимок: ") + ProgramInfo.DirFoto + number + QStringLiteral(".jpg"),
                        windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
}

void TfrmViewFoto::ClearPhoto(TPhotoSide& side)
{
    side.image->clear();
    side.panels[0]->setText(u(" Снимок : 0 из 0"));
    side.panels[1]->setText(u(" Дата снимка : -"));
    side.panels[2]->setText(u(" Масса : -"));
}

void TfrmViewFoto::ShowFullPhoto(TPhotoImage* image, const QString& caption, bool left)
{
    // The zoom is modal and lives on the stack, so its destructor saves its placement once
    // execDialog returns.
    TViewFotoFullForm zoom(this);
    zoom.setWindowTitle(caption);
    zoom.ClickImage = left ? TClickImage::LeftImage : TClickImage::RightImage;
    // The image is looked up each time the zoom changes scale, not captured once.
    zoom.SourceImage = [this, left] { return (left ? Image_Tara : Image_Brutto)->image(); };
    zoom.SetPicture(image->image());
    ui::execDialog(zoom);
}

bool TfrmViewFoto::PreparePhotoReport()
{
    // A template that fails to load aborts before any data binding changes.
    if (!frReport_Photo.loadFromFile(MaketsPath() + u("Взвешивание_с_фото.fr3")))
        return false;
    // Detail queries from an earlier preparation are deleted, so repeated printing does not pile
    // them up under reportData_.
    qDeleteAll(reportData_.children());
    auto master = std::make_shared<reportengine::ModelDataSource>(qFoto, qFoto->fieldNames());
    master->setCurrentRowProvider([this] { return qFoto->currentRow(); });
    // masterRow is shared between the master's move handler and both detail reopen handlers. When
    // the report engine moves the master to a row, each detail reopens with that row's event id.
    // It starts at the grid's current row.
    auto masterRow = std::make_shared<int>(qFoto->currentRow());
    master->setMoveHandler([masterRow](int row) { *masterRow = row; });
    frReport_Photo.bindDataSource(QStringLiteral("DBDataset_Photo"), master);
    const struct {
        const char* name;
        const char* table;
        const char* key;
    } details[] = {{"DBDataset_Tara", "TARA_FOTO", "EVENT_TARA_ID"}, {"DBDataset_Brutto", "BRUTTO_FOTO", "EVENT_BRUTTO_ID"}};
    for (const auto& d : details) {
        TDataset* q = photoQuery(d.name, d.table, d.key, &reportData_);
        q->setDatabase(qFoto->database());
        auto source = std::make_shared<reportengine::ModelDataSource>(q, QStringList{QString::fromLatin1(d.key),
                                                                                     "DT_FOTO", "AUTO_NUMBER", "MASSA"});
        const QString key = QString::fromLatin1(d.key);
        source->setReopenHandler([this, q, key, masterRow](QString* error) {
            // A negative stored row falls back to the grid's current row.
            const int row = *masterRow >= 0 ? *masterRow : qFoto->currentRow();
            const QVariant id = qFoto->value(row, key);
            // As in OpenPhotos, a missing or NULL id becomes -1.
            q->setParam(key, id.isValid() && !id.isNull() ? id : QVariant(-1));
            try {
                q->open();
            } catch (const EDatabaseError& e) {
                *error = e.text();
                // The database error text reaches the report engine through the error pointer, and
                // false reports the failure.
                return false;
            }
            return true;
        });
        frReport_Photo.bindDataSource(QString::fromLatin1(d.name), source);
    }
    // DirPath resolves, case-insensitively, to the photo folder; returning nullopt leaves every
    // other name to the engine.
    frReport_Photo.setVariableResolver([](const QString& name) -> std::optional<QVariant> {
        if (name.compare(QLatin1String("DirPath"), Qt::CaseInsensitive) == 0)
            return QVariant(ProgramInfo.DirFoto);
        return std::nullopt;
    });
    frReport_Photo.setDatabase(qFoto->database());
    return true;
}

void TfrmViewFoto::TBtn_PrintClick()
{
    // Printing is refused with a warning when the query is closed or has no rows.
    if (!qFoto->active() || qFoto->isEmpty()) {
        ui::showMessage(u("Не могу напечатать отчет, так как нет данных."), kReportCaption, ui::Icon::Warning, ui::Ok,
                        ui::NoButton, this);
        return;
    }
    // ShowReport runs only after preparation succeeds; either failure shows the engine's failure
    // message.
    if (!PreparePhotoReport() || !ShowReport(frReport_Photo, this))
        ui::showMessage(reportengine::kFailureMessage, kReportCaption, ui::Icon::Error, ui::Ok, ui::NoButton, this);
}

void TfrmViewFoto::TBtn_EditClick()
{
    // Editing does not require rows: the template is prepared and opened in the designer.
    if (!PreparePhotoReport() || !frReport_Photo.design(this))
        ui::showMessage(reportengine::kFailureMessage, kReportCaption, ui::Icon::Error, ui::Ok, ui::NoButton, this);
}

void TfrmViewFoto::SaveSettings()
{
    if (saved_)
        return;
    saved_ = true;
    IniFile ini = programIni();
    // the sizes the panes keep, not the passing ones of a window being laid out
    if (const int h = Splitter_Grid->FirstPaneSize(); h > 0)
        ini.writeInteger(kSection, QStringLiteral("DBG_Weights.Height"), h);
    if (const int w = Splitter_Photos->FirstPaneSize(); w > 0)
        ini.writeInteger(kSection, QStringLiteral("Panel_Tara.Width"), w);
    DBG_Weights->SaveLayout(ini, kSection);
}

void TfrmViewFoto::RestoreSettings()
{
    const IniFile ini = programIni();
    const int h = ini.readInteger(kSection, QStringLiteral("DBG_Weights.Height"), 0);
    // Stored heights below 100 are ignored, which matches the grid's minimum height.
    if (h >= 100)
        Splitter_Grid->SetFirstPaneSize(h);
    const int w = ini.readInteger(kSection, QStringLiteral("Panel_Tara.Width"), 0);
    // Only a positive stored width is applied to the tare panel.
    if (w > 0)
        Splitter_Photos->SetFirstPaneSize(w);
    DBG_Weights->RestoreLayout(ini, kSection);
}

void TfrmViewFoto::closeEvent(QCloseEvent* e)
{
    // Closing through the window frame saves settings before the base handling.
    SaveSettings();
    QDialog::closeEvent(e);
}

void TfrmViewFoto::done(int r)
{
    // Ending through accept, reject or the exit action also saves, so the later call from the
    // destructor writes nothing.
    SaveSettings();
    QDialog::done(r);
}
