/*
 * Lists the photos stored for a tare or gross weighing event from the database and shows them one
 * at a time from a folder of JPEG files. The constructor builds two identical tab pages through
 * BuildPage and hides both. LoadTaraList or LoadBruttoList then fills one list from the event's
 * rows, shows its page and displays the first photo. The Prev and Next buttons move a 1-based
 * index that LoadFoto checks before reading the list, and each file name is derived from the
 * photo's stored time. Window placement is restored on construction and saved in done.
 */
#include "devices/ShowFotoU.h"

#include "common/FormPlacement.h"
#include "platform/text/Formats.h"
#include "platform/ui/MessageBox.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QSqlQuery>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

// yy two-digit year, MM month, dd day, HH hours, mm minutes, ss seconds, zzz milliseconds: always
// 15 digits.
QString TFoto::FN() const { return DT.toString(QStringLiteral("yyMMddHHmmsszzz")); }

TShowFotoForm::TShowFotoForm(QSqlDatabase db, QString folder, QWidget* owner)
    : QDialog(owner), db_(std::move(db)), folder_(std::move(folder))
{
    setObjectName(QStringLiteral("ShowFotoForm"));
    setWindowTitle(QStringLiteral("Фотографии взвешивания"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setMinimumSize(425, 360);
    resize(900, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PC_Main = new QTabWidget(this);
    PC_Main->setObjectName(QStringLiteral("PC_Main"));
    layout->addWidget(PC_Main);
    // BuildPage fills the member pointers through its reference parameters, so the connects below
    // rely on it having run first.
    TS_Tara = BuildPage("Tara", SBtn_TaraPrev, SBtn_TaraNext, SBtn_TaraExit, Image_Tara, StatBar_Tara, TaraPanels);
    TS_Brutto = BuildPage("Brutto", SBtn_BruttoPrev, SBtn_BruttoNext, SBtn_BruttoExit, Image_Brutto, StatBar_Brutto,
                          BruttoPanels);
    PC_Main->addTab(TS_Tara, QStringLiteral("Взвешивание Тара"));
    PC_Main->addTab(TS_Brutto, QStringLiteral("Взвешивание Брутто"));
    // both pages hidden until their photos are loaded
    PC_Main->setTabVisible(0, false);
    PC_Main->setTabVisible(1, false);

    connect(SBtn_TaraPrev, &QToolButton::clicked, this, &TShowFotoForm::SBtn_TaraPrevClick);
    connect(SBtn_TaraNext, &QToolButton::clicked, this, &TShowFotoForm::SBtn_TaraNextClick);
    connect(SBtn_BruttoPrev, &QToolButton::clicked, this, &TShowFotoForm::SBtn_BruttoPrevClick);
    connect(SBtn_BruttoNext, &QToolButton::clicked, this, &TShowFotoForm::SBtn_BruttoNextClick);
    connect(SBtn_TaraExit, &QToolButton::clicked, this, &QDialog::reject);
    connect(SBtn_BruttoExit, &QToolButton::clicked, this, &QDialog::reject);

    // Centring on the owner is only a starting point; RestoreFormPlacement runs afterwards under
    // the same key that done() saves with.
    if (owner) {
        QRect r = geometry();
        r.moveCenter(owner->frameGeometry().center());
        setGeometry(r);
    }
    RestoreFormPlacement(this, QStringLiteral("ShowFoto"));
}

TShowFotoForm::~TShowFotoForm() = default;

QWidget* TShowFotoForm::BuildPage(const char* prefix, QToolButton*& prev, QToolButton*& next, QToolButton*& exit,
                                  QLabel*& image, QStatusBar*& bar, QLabel* (&panels)[3])
{
    const QString p = QString::fromLatin1(prefix);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TS_") + p);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* tools = new QWidget(page);
    auto* h = new QHBoxLayout(tools);
    h->setContentsMargins(2, 2, 2, 2);
    // Each button is named SBtn_ plus the page prefix and its own name, e.g. SBtn_TaraPrev,
    // matching the member it is stored in.
    auto button = [&](const char* name, QStyle::StandardPixmap icon, const QString& hint) {
        auto* b = new QToolButton(tools);
        b->setObjectName(QStringLiteral("SBtn_") + p + QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setFixedSize(32, 32);
        b->setIconSize(QSize(24, 24));
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(hint);
        return b;
    };
    prev = button("Prev", QStyle::SP_ArrowBack, QStringLiteral("Предыдущая фотография"));
    next = button("Next", QStyle::SP_ArrowForward, QStringLiteral("Следующая фотография"));
    exit = button("Exit", QStyle::SP_DialogCloseButton, QStringLiteral("Закрыть окно"));
    h->addWidget(prev);
    h->addWidget(next);
    h->addStretch(1);
    h->addWidget(exit);
    v->addWidget(tools);
    auto* scroll = new QScrollArea(page);
    image = new QLabel;
    image->setObjectName(QStringLiteral("Image_") + p);
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(image);
    // The label keeps its pixmap's size instead of being stretched to the view, so a large photo
    // is shown at full size with scroll bars.
    scroll->setWidgetResizable(false);
    v->addWidget(scroll, 1);
    bar = new QStatusBar(page);
    bar->setObjectName(QStringLiteral("StatBar_") + p);
    bar->setSizeGripEnabled(false);
    // These are the photo counter, date and weight panels. The last one gets stretch 1 and takes
    // the rest of the bar.
    const int widths[3] = {110, 210, 50};
    for (int i = 0; i < 3; ++i) {
        panels[i] = new QLabel(bar);
        panels[i]->setMinimumWidth(widths[i]);
        bar->addWidget(panels[i], i == 2 ? 1 : 0);
    }
    v->addWidget(bar);
    return page;
}

bool TShowFotoForm::LoadTaraList(int EventTaraID) { return LoadList(true, EventTaraID); }
bool TShowFotoForm::LoadBruttoList(int EventBruttoID) { return LoadList(false, EventBruttoID); }

bool TShowFotoForm::LoadList(bool tara, int eventId)
{
    auto& list = tara ? TaraList : BruttoList;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    // in the order they were taken
    q.prepare(tara ? QStringLiteral("SELECT DT_FOTO, AUTO_NUMBER, MASSA FROM TARA_FOTO "
                                    "WHERE EVENT_TARA_ID = :EVENT_TARA_ID ORDER BY DT_FOTO")
                   : QStringLiteral("SELECT DT_FOTO, AUTO_NUMBER, MASSA FROM BRUTTO_FOTO "
                                    "WHERE EVENT_BRUTTO_ID = :EVENT_BRUTTO_ID ORDER BY DT_FOTO"));
    // Binds by position: the only placeholder in either query is index 0.
    q.bindValue(0, eventId);
    // A failed query adds no rows. On a first load the list stays empty and the method returns
    // false, just as for an event with no photos.
    if (q.exec())
        while (q.next()) {
            auto f = std::make_unique<TFoto>();
            f->DT = q.value(0).toDateTime();
            f->Massa = q.value(2).toDouble();
            list.push_back(std::move(f));
        }
    q.finish();
    if (list.empty())
        return false;
    // Tab 0 is the tare page and tab 1 the gross page, as added in the constructor. When both
    // lists load, the page of the later call is current.
    PC_Main->setTabVisible(tara ? 0 : 1, true);
    PC_Main->setCurrentWidget(tara ? TS_Tara : TS_Brutto);
    LoadFoto(tara);
    return true;
}

void TShowFotoForm::LoadTaraFoto() { LoadFoto(true); }
void TShowFotoForm::LoadBruttoFoto() { LoadFoto(false); }

void TShowFotoForm::LoadFoto(bool tara)
{
    const auto& list = tara ? TaraList : BruttoList;
    const int i = tara ? iTara : iBrutto;
    QLabel* const* panels = tara ? TaraPanels : BruttoPanels;
    QLabel* image = tara ? Image_Tara : Image_Brutto;
    // The index is 1-based. When it is out of range, e.g. 0 after Next on an empty list, nothing
    // is shown or changed.
    if (i < 1 || i > int(list.size()))
        return;
    const TFoto& e = *list[size_t(i - 1)];
    panels[0]->setText(QStringLiteral(" Снимок : ") + QString::number(i) + QStringLiteral(" из ") +
                       QString::number(list.size()));
    panels[1]->setText(QStringLiteral(" Дата снимка : ") + FormatDateTime(QStringLiteral("dd mmm yyyy hh:nn:ss"), e.DT));
    panels[2]->setText(QStringLiteral(" Масса : ") + FormatFloat(QStringLiteral("0.00 т"), e.Massa));
    // the name is made from the photo's time, as the photo was stored
    const QString file = folder_ + e.FN() + QStringLiteral(".jpg");
    QImageReader reader(file);
    const QImage picture = reader.read();
    // A missing or unreadable file clears the label and shrinks it to nothing, so no earlier photo
    // stays visible. The panels already show this photo's details.
    if (picture.isNull()) {
        image->clear();
        image->resize(0, 0);
        ui::showMessage(QStringLiteral("Фото отсутствует: ") + file, windowTitle(), ui::Icon::Error, ui::Ok,
                        ui::NoButton, this);
        return;
    }
    image->setPixmap(QPixmap::fromImage(picture));
    // Sizes the label to the pixmap, which sets the scroll area's range.
    image->adjustSize();
}

void TShowFotoForm::SBtn_TaraPrevClick()
{
    // Clamped at the first photo: Prev on photo 1 reloads photo 1.
    iTara = std::max(1, iTara - 1);
    LoadTaraFoto();
}

void TShowFotoForm::SBtn_TaraNextClick()
{
    // Clamped at the last photo: with 3 photos, Next on photo 3 gives min(3, 4) = 3 and reloads
    // it.
    iTara = std::min(int(TaraList.size()), iTara + 1);
    LoadTaraFoto();
}

void TShowFotoForm::SBtn_BruttoPrevClick()
{
    iBrutto = std::max(1, iBrutto - 1);
    LoadBruttoFoto();
}

void TShowFotoForm::SBtn_BruttoNextClick()
{
    iBrutto = std::min(int(BruttoList.size()), iBrutto + 1);
    LoadBruttoFoto();
}

void TShowFotoForm::done(int r)
{
    // Both Exit buttons call reject, which also ends here, so the placement is saved however the
    // dialog closes.
    SaveFormPlacement(this, QStringLiteral("ShowFoto"));
    QDialog::done(r);
}
