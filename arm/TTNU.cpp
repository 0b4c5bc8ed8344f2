/*
 * Edits the consignment note (waybill) of the current net weighing row: the form is filled from
 * the data module's net row and, when one exists, its waybill row, and is written back in one
 * step. Choosers are read-only fields whose button or click opens a picker from Pickers and stores
 * the picked ID with its display text. Several choices cascade, so a new consignor also moves the
 * loading point, the power-of-attorney organisation and the consignor's staff. Saving inserts or
 * updates the TTN row and passes the weighing's fields to the CHANGE_EVENT_NETTO procedure.
 * Closing, by any path, also stores the typed kind of transport and the window's placement.
 */
#include "arm/TTNU.h"

#include "arm/DMU.h"
#include "common/DBConnection.h"
#include "common/Dataset.h"
#include "common/ProgramSettings.h"
#include "common/SharedRecords.h"
#include "dictionaries/Pickers.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Formats.h"
#include "platform/text/Win1251.h"
#include "platform/ui/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringConverter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Turns this file's UTF-8 literals into QString, as the Cyrillic captions need.
QString u(const char* s) { return QString::fromUtf8(s); }

// "Name (address)" of an organisation, "number (make)" of a vehicle or a
// trailer; the name alone when the other is blank, as the printed waybill
// has it.
QString NameWith(const QString& name, const QString& detail)
{
    // Whitespace-only detail counts as blank, so an empty pair of brackets never appears; e.g.
    // NameWith("AB", "CD") gives "AB (CD)".
    if (detail.trimmed().isEmpty())
        return name;
    return name + QStringLiteral(" (") + detail + QStringLiteral(")");
}

// The first day the date fields know: shown empty and stored as NULL.
const QDate kNoDate(1899, 12, 30);

// With canBeEmpty the minimum is kNoDate and the special-value text a single space, so a field set
// to kNoDate shows blank. Without it, as for the waybill's own date, the editor keeps QDateEdit's
// default minimum and always shows a date.
QDateEdit* DateEdit(const QString& name, bool canBeEmpty)
{
    auto* e = new QDateEdit;
    e->setObjectName(name);
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    if (canBeEmpty) {
        e->setMinimumDate(kNoDate);
        e->setSpecialValueText(QStringLiteral(" "));
    }
    return e;
}

QDate DateOf(const QVariant& v)
{
    // A NULL or unparsable column gives an invalid QDate, which maps to kNoDate so the editor
    // shows blank.
    const QDate d = v.toDate();
    return d.isValid() ? d : kNoDate;
}

QVariant DateValue(const QDateEdit* e)
{
    // The reverse of DateOf: a field at or below kNoDate goes out as a typed NULL date, so the
    // bound parameter keeps its type while carrying no value.
    return e->date() <= kNoDate ? QVariant(QMetaType(QMetaType::QDate)) : QVariant(e->date());
}

QVariant TextOrNull(const QString& s)
{
    // Empty text goes out as a typed NULL string, so a blank number or kind is stored as NULL
    // rather than as an empty string.
    return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s);
}

// Two-decimal values from the database go in through RoundTo2: the box's own
// rounding would lift an exact half (0.125 to 0.13).
QDoubleSpinBox* Number(const QString& name, double min, double max, int decimals)
{
    // No spin buttons and no group separator: the box acts as a plain right-aligned number field
    // whose range and decimals the caller sets.
    auto* e = new QDoubleSpinBox;
    e->setObjectName(name);
    e->setRange(min, max);
    e->setDecimals(decimals);
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    e->setGroupSeparatorShown(false);
    e->setAlignment(Qt::AlignRight);
    return e;
}

// A column the chooser's row holds as not NULL; a row given without columns
// (a chooser answering by its fields alone) counts a non-zero ID.
bool Present(const QSqlRecord& row, const QString& column, int id)
{
    // E.g. a row whose LICO_ID is NULL gives false whatever id holds; a row without that column
    // and id 7 gives true.
    if (row.contains(column))
        return !row.value(column).isNull();
    return id != 0;
}

// Both read the named field of the dataset's current row, so they follow wherever the data
// module's cursors stand.
QVariant NettoValue(const QString& field) { return DM->qNetto->fieldValue(field); }
QVariant TTNValue(const QString& field) { return DM->qTTN->fieldValue(field); }
// NULL or invalid counts as ID 0; some callers then store an empty field as -1 with empty text.
int IdOf(const QVariant& v) { return v.isNull() || !v.isValid() ? 0 : v.toInt(); }

} // namespace

// ---------------------------------------------------------------------------

TChooserEdit::TChooserEdit(const QString& name, const QString& hint, QWidget* parent) : QWidget(parent)
{
    // A read-only line edit beside a tool button: the text is never typed, only set through Set
    // from a picker's answer.
    setObjectName(name);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(name + QStringLiteral("Text"));
    edit_->setReadOnly(true);
    // The filter lets a press or double-click on the text act as the button (see eventFilter).
    edit_->installEventFilter(this);
    button_ = new QToolButton(this);
    button_->setObjectName(name + QStringLiteral("Button"));
    button_->setText(QStringLiteral("…"));
    button_->setToolTip(hint);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(edit_, 1);
    l->addWidget(button_);
    // With a menu attached the button shows the menu instead, so Choose is emitted only by buttons
    // without one; edDovOrg's has one.
    connect(button_, &QToolButton::clicked, this, [this] {
        if (!button_->menu())
            emit Choose();
    });
}

QString TChooserEdit::Text() const { return edit_->text(); }

void TChooserEdit::Set(int id, const QString& text)
{
    id_ = id;
    edit_->setText(text);
    // Cursor at 0 shows the start of a long name rather than its tail.
    edit_->setCursorPosition(0);
}

bool TChooserEdit::eventFilter(QObject* watched, QEvent* event)
{
    // Clicks on the text open the chooser only when FieldClicks is on and the button is enabled,
    // so a field whose button ApplyRights disabled cannot be changed by clicking its text either.
    // Returning true keeps the press from reaching the line edit.
    if (watched == edit_ && FieldClicks &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        button_->isEnabled()) {
        emit Choose();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

QString FormatTTNNumber(const QString& format, const QString& id)
{
    // Each '#' of the format marks a digit of the number, placed where the first '#' stands; with
    // none, the ID is appended, e.g. "N" and "42" give "N42".
    const int first = format.indexOf(u'#');
    if (first < 0)
        return format + id;
    // n counts the '#' characters from the first onward, and all of them are removed below; e.g.
    // "AB-####" and "42": first 3, n 4, plain "AB-", padded "0042", result "AB-0042".
    const int n = format.mid(first).count(u'#');
    // the number travels in the 8-bit code page, as the lists and ini files do
    QString plain = win1251::toUnicode(win1251::fromUnicode(format));
    plain.remove(u'#');
    QString padded = id;
    // A single '#' means no padding, and an ID longer than n is kept whole: "AB-##" with "1234"
    // gives "AB-1234".
    if (n >= 2 && padded.size() < n)
        padded = QString(n - padded.size(), u'0') + padded;
    return plain.insert(first, padded);
}

// ---------------------------------------------------------------------------

TfrmTTN::TfrmTTN(QWidget* owner) : QDialog(owner)
{
    // The order matters: BuildForm creates every widget the later steps use, ApplyRights finds
    // reset buttons by object name, LoadTransportKinds replaces the list BuildForm seeded, and
    // RestorePlacement sets the print boxes once they exist.
    setObjectName(QStringLiteral("frmTTN"));
    setWindowTitle(u("Товарно-транспортная накладная"));
    BuildForm();
    ApplyRights();
    ApplyRealNettoFormat();
    LoadTransportKinds();
    RestorePlacement();
    // the waybill detail follows the grid after a pause: read it for this row now
    DM->qTTN->setDatabase(DM->QZWDataBase);
    // The waybill query is bound to the ID of the current net row, so FillFromNetto sees either
    // that weighing's waybill or an empty dataset.
    DM->qTTN->setParam(QStringLiteral("EVENT_NETTO_ID"), NettoValue(QStringLiteral("ID")));
    try {
        DM->qTTN->open();
    } catch (const EDatabaseError& e) {
        // A failed open is reported and construction goes on, so the form still fills from the net
        // row.
        ui::showMessage(e.text(), windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
    }
    FillFromNetto();
}

TfrmTTN::~TfrmTTN() = default;

bool TfrmTTN::PrintAfterSave() const { return cbPrint->isChecked(); }
// No-preview counts only while it is enabled, that is while printing after save is checked.
bool TfrmTTN::NoPreview() const { return cbNoPreview->isEnabled() && cbNoPreview->isChecked(); }

// The list of transport kinds is the file VidPerevozki.txt in the program's directory.
QString TfrmTTN::TransportKindsFile() { return QDir(programDir()).filePath(QStringLiteral("VidPerevozki.txt")); }

void TfrmTTN::BuildForm()
{
    auto chooser = [this](const char* name, const QString& hint) {
        return new TChooserEdit(QString::fromLatin1(name), hint, this);
    };
    // A reset button given a field empties it on click; the two made with nullptr are wired below
    // to their confirming handlers instead. Each button is a child of the dialog, which lets
    // ApplyRights find it by name.
    auto reset = [this](const char* name, const QString& hint, TChooserEdit* field) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QStringLiteral("✕"));
        b->setToolTip(hint);
        if (field)
            connect(b, &QToolButton::clicked, this, [field] { field->Clear(); });
        return b;
    };
    const QString clearHint = u("Очистить");
    // a grid of label, field and, where it has one, its reset button
    auto row = [](QGridLayout* g, const QString& label, QWidget* field, QWidget* extra = nullptr) {
        // Each call appends a row below the grid's existing rows: the label right-aligned in
        // column 0, the stretching field in column 1, the reset button in column 2.
        const int r = g->rowCount();
        g->addWidget(new QLabel(label), r, 0, Qt::AlignRight);
        g->addWidget(field, r, 1);
        if (extra)
            g->addWidget(extra, r, 2);
    };
    // Returns a new group box and hands its grid out through g, which the section then fills with
    // row.
    auto group = [](const QString& title, QGridLayout*& g) {
        auto* box = new QGroupBox(title);
        g = new QGridLayout(box);
        g->setColumnStretch(1, 1);
        return box;
    };

    edGruzootpravitel = chooser("edGruzootpravitel", u("Выбор организации - грузоотправителя"));
    edGruzopoluchatel = chooser("edGruzopoluchatel", u("Выбор организации - грузополучателя"));
    edPlatelshik = chooser("edPlatelshik", u("Выбор организации - плательщика"));
    edTransportOrg = chooser("edTransportOrg", u("Выбор организации - Владельца ТС"));
    edDovOrg = chooser("edDovOrg", u("Организация, выдавшая доверенность"));
    // The power-of-attorney organisation is not picked from the directory: clicks on its text do
    // nothing and its button opens pmDovOrg.
    edDovOrg->FieldClicks = false;
    edGruzPoluchil = chooser("edGruzPoluchil", u("Груз получил (грузополучатель)"));
    edDriver = chooser("edDriver", u("Водители владельца ТС"));
    edGruzOtpustil = chooser("edGruzOtpustil", u("Отпуск разрешил (грузоотправитель)"));
    edBuxgalter = chooser("edBuxgalter", u("Бухгалтер (грузоотправитель)"));
    edGruzProizvel = chooser("edGruzProizvel", u("Отпуск груза произвёл (грузоотправитель)"));
    edCargo = chooser("edCargo", u("Выбрать продукцию."));
    edPayment = chooser("edPayment", u("Выбрать способ оплаты"));
    edCargoDanger = chooser("edCargoDanger", u("Выберите класс опасности"));
    edTransport = chooser("edTransport", u("Выбрать автомобиль"));
    edTrailer = chooser("edTrailer", u("Выбрать прицеп"));
    edPunktPogruzki = chooser("edPunktPogruzki", u("Выбор пункта погрузки"));
    edPunktRazgruzki = chooser("edPunktRazgruzki", u("Выбор пункта разгрузки"));
    edPereadresovka = chooser("edPereadresovka", u("Выбор переадресовки"));

    edDovNum = new QLineEdit;
    edDovNum->setObjectName(QStringLiteral("edDovNum"));
    edDovNum->setMaxLength(16);
    deDovDate = DateEdit(QStringLiteral("deDovDate"), true);
    dtpDostavki = DateEdit(QStringLiteral("dtpDostavki"), true);
    dtpTTNDate = DateEdit(QStringLiteral("dtpTTNDate"), false);
    dtpTTNTime = new QTimeEdit;
    dtpTTNTime->setObjectName(QStringLiteral("dtpTTNTime"));
    dtpTTNTime->setDisplayFormat(QStringLiteral("HH:mm"));
    edTTNNum = new QLineEdit(QStringLiteral("-"));
    edTTNNum->setObjectName(QStringLiteral("edTTNNum"));
    // Wide enough for kTTNNumberLength plus two broad letters, so the longest allowed number fits
    // in view.
    edTTNNum->setMinimumWidth(edTTNNum->fontMetrics().horizontalAdvance(QString(kTTNNumberLength + 2, u'Ж')));

    edVidPerevozki = new QComboBox;
    edVidPerevozki->setObjectName(QStringLiteral("edVidPerevozki"));
    edVidPerevozki->setEditable(true);
    // Enter does not add typed kinds to the list; SaveTransportKind adds them when the dialog
    // closes.
    edVidPerevozki->setInsertPolicy(QComboBox::NoInsert);
    edVidPerevozki->lineEdit()->setMaxLength(64);
    // Lowercases as the user types and puts the cursor back where it was; the list and the
    // database hold the same lowercase form.
    connect(edVidPerevozki->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) {
        const QString lower = t.toLower();
        if (lower != t) {
            const int pos = edVidPerevozki->lineEdit()->cursorPosition();
            edVidPerevozki->lineEdit()->setText(lower);
            edVidPerevozki->lineEdit()->setCursorPosition(pos);
        }
    });
    // The list that stays when VidPerevozki.txt cannot be read.
    transportKinds_ = QStringList{u("сдельная")};
    edVidPerevozki->addItems(transportKinds_);

    cePriceTransTonna = Number(QStringLiteral("cePriceTransTonna"), 0, 100000000000.0, 2);
    cbDirection = new QComboBox;
    cbDirection->setObjectName(QStringLiteral("cbDirection"));
    cbDirection->addItems({u("Ввоз продукции"), u("Вывоз продукци")});
    ceCargoPrice = Number(QStringLiteral("ceCargoPrice"), 0, 100000000000.0, 2);
    ceCargoLoss = Number(QStringLiteral("ceCargoLoss"), 0, 99.99, 2);
    ceCargoValume = Number(QStringLiteral("ceCargoValume"), 0, 100000000000.0, 2);
    // a net row may hold a negative net; the editor keeps it as it is
    ceRealNetto = Number(QStringLiteral("ceRealNetto"), -1000000, 1000000, 2);
    lblNetto = new QLabel(QStringLiteral("0.000"));
    lblNetto->setObjectName(QStringLiteral("lblNetto"));
    QFont bold = lblNetto->font();
    bold.setBold(true);
    lblNetto->setFont(bold);
    // A change of either value redraws the net-minus-loss label.
    connect(ceRealNetto, &QDoubleSpinBox::valueChanged, this, [this] { RecalcNetto(); });
    connect(ceCargoLoss, &QDoubleSpinBox::valueChanged, this, [this] { RecalcNetto(); });

    // the number and the print options
    QGridLayout* g = nullptr;
    QGroupBox* gbNumber = group(u(" Номер накладной "), g);
    g->addWidget(new QLabel(u("Номер :")), 0, 0);
    g->addWidget(edTTNNum, 0, 1);
    g->setColumnStretch(1, 1);
    g->addWidget(new QLabel(u("Дата выдачи :")), 0, 2);
    g->addWidget(dtpTTNDate, 0, 3);
    g->addWidget(dtpTTNTime, 0, 4);
    cbPrint = new QCheckBox(u("Напечатать товарно-транспортную накладную после сохранения"));
    cbPrint->setObjectName(QStringLiteral("cbPrint"));
    cbNoPreview = new QCheckBox(u("Печать накладной без предварительного просмотра"));
    cbNoPreview->setObjectName(QStringLiteral("cbNoPreview"));
    cbNoPreview->setEnabled(false);
    // No-preview can be ticked only while printing after save is checked.
    connect(cbPrint, &QCheckBox::toggled, cbNoPreview, &QWidget::setEnabled);
    auto* gbPrint = new QGroupBox(u(" Опции печати "));
    auto* pl = new QVBoxLayout(gbPrint);
    pl->addWidget(cbPrint);
    pl->addWidget(cbNoPreview);
    auto* top = new QHBoxLayout;
    top->addWidget(gbNumber, 1);
    top->addWidget(gbPrint, 1);

    // These two reset buttons clear several fields after asking, so they get no single field of
    // their own.
    auto* btResetGrusootpravitel = reset("btResetGrusootpravitel", u("Очистить ряд параметров"), nullptr);
    connect(btResetGrusootpravitel, &QToolButton::clicked, this, [this] { btResetGrusootpravitelClick(); });
    auto* btResetTransportOrg = reset("btResetTransportOrg", u("Очистить ряд параметров"), nullptr);
    connect(btResetTransportOrg, &QToolButton::clicked, this, [this] { btResetTransportOrgClick(); });

    // page 1: parties, power of attorney, release, cargo, weight
    auto* page1 = new QWidget;
    auto* v1 = new QVBoxLayout(page1);
    auto* head1 = new QLabel(u(" Первая страница товарно-транспортной накладной"));
    head1->setFont(bold);
    v1->addWidget(head1);
    QGridLayout* parties = new QGridLayout;
    parties->setColumnStretch(1, 1);
    row(parties, u("Грузоотправитель :"), edGruzootpravitel, btResetGrusootpravitel);
    row(parties, u("Грузополучатель :"), edGruzopoluchatel);
    row(parties, u("Плательщик :"), edPlatelshik);
    row(parties, u("Организация - владелец автомобиля :"), edTransportOrg, btResetTransportOrg);
    v1->addLayout(parties);

    QGroupBox* gbDover = group(u(" Доверенность на получение товара "), g);
    row(g, u("Организация, выдавшая доверенность :"), edDovOrg);
    auto* dovLine = new QHBoxLayout;
    dovLine->addWidget(edDovNum, 1);
    dovLine->addWidget(new QLabel(u("От :")));
    dovLine->addWidget(deDovDate);
    auto* dovWidget = new QWidget;
    dovWidget->setLayout(dovLine);
    dovLine->setContentsMargins(0, 0, 0, 0);
    row(g, u("Номер доверенности :"), dovWidget);
    row(g, u("Груз получил грузополучатель :"), edGruzPoluchil, reset("btResetGruzPoluchil", clearHint, edGruzPoluchil));
    row(g, u("Водитель груз к первозке принял :"), edDriver, reset("btResetDriver", clearHint, edDriver));
    v1->addWidget(gbDover);

    QGroupBox* gbOtpusk = group(u(" Отпуск товара "), g);
    row(g, u("Отпуск разрешил :"), edGruzOtpustil, reset("btResetGruzOtpustil", clearHint, edGruzOtpustil));
    row(g, u("Главный (старший) бухгалтер :"), edBuxgalter, reset("btResetBuxgalter", clearHint, edBuxgalter));
    row(g, u("Отпуск груза произвёл :"), edGruzProizvel, reset("btnResetGrusProizvel", clearHint, edGruzProizvel));
    v1->addWidget(gbOtpusk);

    QGroupBox* gbCargo = group(u(" Продукция "), g);
    row(g, u("Название :"), edCargo);
    auto* cargoLine = new QGridLayout;
    cargoLine->setContentsMargins(0, 0, 0, 0);
    cargoLine->addWidget(new QLabel(u("Направление :")), 0, 0, Qt::AlignRight);
    cargoLine->addWidget(cbDirection, 0, 1);
    cargoLine->addWidget(new QLabel(u("% засора :")), 0, 2, Qt::AlignRight);
    cargoLine->addWidget(ceCargoLoss, 0, 3);
    cargoLine->addWidget(new QLabel(u("Цена за тонну :")), 1, 0, Qt::AlignRight);
    cargoLine->addWidget(ceCargoPrice, 1, 1);
    cargoLine->addWidget(new QLabel(u("Объём ( м3 ) :")), 1, 2, Qt::AlignRight);
    cargoLine->addWidget(ceCargoValume, 1, 3);
    cargoLine->setColumnStretch(1, 1);
    cargoLine->setColumnStretch(3, 1);
    g->addLayout(cargoLine, g->rowCount(), 0, 1, 3);
    row(g, u("Способ оплаты :"), edPayment, reset("btResetPayment", u("Очистить способ оплаты"), edPayment));
    row(g, u("Класс опасности :"), edCargoDanger, reset("sbResetCargoDanger", clearHint, edCargoDanger));
    v1->addWidget(gbCargo);

    QGroupBox* gbWeight = group(u(" Вес продукции "), g);
    row(g, u("Автомобиль :"), edTransport);
    row(g, u("Прицеп :"), edTrailer, reset("btResetTrailer", clearHint, edTrailer));
    auto* nettoLine = new QHBoxLayout;
    nettoLine->setContentsMargins(0, 0, 0, 0);
    nettoLine->addWidget(ceRealNetto, 1);
    nettoLine->addWidget(new QLabel(u("Нетто минус % засора  ( тонн ) :")));
    nettoLine->addWidget(lblNetto, 1);
    auto* nettoWidget = new QWidget;
    nettoWidget->setLayout(nettoLine);
    row(g, u("Нетто без засора ( тонн ) :"), nettoWidget);
    v1->addWidget(gbWeight);
    v1->addStretch(1);

    // page 2: the transport section
    auto* page2 = new QWidget;
    auto* v2 = new QVBoxLayout(page2);
    auto* head2 = new QLabel(u(" Транспортный раздел накладной"));
    head2->setFont(bold);
    v2->addWidget(head2);
    QGridLayout* points = new QGridLayout;
    points->setColumnStretch(1, 1);
    row(points, u("Пункт погрузки :"), edPunktPogruzki, reset("btResetPunktPogruzki", clearHint, edPunktPogruzki));
    row(points, u("Пункт разгрузки :"), edPunktRazgruzki, reset("btResetPunktRazgruzki", clearHint, edPunktRazgruzki));
    row(points, u("Переадресовка :"), edPereadresovka, reset("btResetPereadresovka", clearHint, edPereadresovka));
    v2->addLayout(points);
    QGroupBox* gbSrok = group(u(" Срок доставки и вид перевозки "), g);
    row(g, u("Срок доставки груза :"), dtpDostavki);
    row(g, u("Вид перевозки :"), edVidPerevozki);
    v2->addWidget(gbSrok);
    QGridLayout* price = new QGridLayout;
    price->setColumnStretch(1, 1);
    row(price, u("Стоимость перевозки одной тонны продукции (руб.) :"), cePriceTransTonna);
    v2->addLayout(price);
    v2->addStretch(1);

    pcTTN = new QTabWidget;
    pcTTN->setObjectName(QStringLiteral("pcTTN"));
    // Each page sits in a scroll area with no horizontal bar; its minimum starts at the page's
    // full size, so nothing scrolls unless FitToScreen shrinks it.
    for (QWidget* page : {page1, page2}) {
        auto* area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidget(page);
        // in full wherever the screen allows (FitToScreen)
        area->setMinimumSize(page->sizeHint());
        pages_ << area;
    }
    pcTTN->addTab(pages_[0], u("Лицевая часть"));
    pcTTN->addTab(pages_[1], u("Оборотная часть"));

    auto* buttons = new QDialogButtonBox;
    btOk = buttons->addButton(u("Сохранить"), QDialogButtonBox::AcceptRole);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btCancel = buttons->addButton(u("Отмена"), QDialogButtonBox::RejectRole);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    // Save runs btOkClick, which validates and writes before accepting; Cancel rejects with
    // nothing written to the database.
    connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(pcTTN, 1);
    main->addWidget(buttons);

    // the power-of-attorney organisation is copied from a party
    pmDovOrg = new QMenu(this);
    pmDovOrg->setObjectName(QStringLiteral("pmDovOrg"));
    const struct {
        const char* name;
        const char* caption;
        TChooserEdit* from;
    } copies[] = {{"miDovOtpravitel", "Грузоотправитель", edGruzootpravitel},
                  {"miDovPoluchatel", "Грузополучатель", edGruzopoluchatel},
                  {"miDovPlatelshik", "Плательщик", edPlatelshik},
                  {"miDovTransportOrg", "Владелец автомобиля", edTransportOrg}};
    // Each entry copies a party's current ID and text into the power-of-attorney field, an empty
    // party included.
    for (const auto& c : copies) {
        QAction* a = pmDovOrg->addAction(u(c.caption));
        a->setObjectName(QString::fromLatin1(c.name));
        TChooserEdit* from = c.from;
        connect(a, &QAction::triggered, this, [this, from] { edDovOrg->Set(from->ID(), from->Text()); });
    }
    pmDovOrg->addSeparator();
    QAction* clear = pmDovOrg->addAction(u("Очистить"));
    clear->setObjectName(QStringLiteral("miDovClear"));
    // Clearing the organisation also empties the attorney's number and sets its date back to
    // blank.
    connect(clear, &QAction::triggered, this, [this] {
        edDovOrg->Clear();
        edDovNum->clear();
        deDovDate->setDate(kNoDate);
    });

    connect(edGruzootpravitel, &TChooserEdit::Choose, this, [this] { ChooseConsignor(); });
    connect(edGruzopoluchatel, &TChooserEdit::Choose, this, [this] { ChooseConsignee(); });
    connect(edPlatelshik, &TChooserEdit::Choose, this,
            [this] { ChooseOrg(edPlatelshik, u("Выбор организации - плательщика")); });
    connect(edTransportOrg, &TChooserEdit::Choose, this,
            [this] { ChooseOrg(edTransportOrg, u("Выбор организации - Владельца ТС")); });
    connect(edPunktPogruzki, &TChooserEdit::Choose, this,
            [this] { ChoosePoint(edPunktPogruzki, u("Выбор пункта погрузки")); });
    connect(edPunktRazgruzki, &TChooserEdit::Choose, this,
            [this] { ChoosePoint(edPunktRazgruzki, u("Выбор пункта разгрузки")); });
    connect(edPereadresovka, &TChooserEdit::Choose, this,
            [this] { ChoosePoint(edPereadresovka, u("Выбор переадресовки")); });
    // Staff choosers list the people of their party's organisation, so each names the party it
    // needs and the warning shown while that party is empty.
    const QString noConsignor = u("Не выбрана организация-грузоотправитель.");
    connect(edGruzOtpustil, &TChooserEdit::Choose, this, [=, this] {
        ChooseStaff(edGruzOtpustil, u("Отпуск разрешил (грузоотправитель)"), edGruzootpravitel, noConsignor);
    });
    connect(edBuxgalter, &TChooserEdit::Choose, this, [=, this] {
        ChooseStaff(edBuxgalter, u("Бухгалтер (грузоотправитель)"), edGruzootpravitel, noConsignor);
    });
    connect(edGruzProizvel, &TChooserEdit::Choose, this, [=, this] {
        ChooseStaff(edGruzProizvel, u("Отпуск груза произвёл (грузоотправитель)"), edGruzootpravitel, noConsignor);
    });
    connect(edGruzPoluchil, &TChooserEdit::Choose, this, [this] {
        ChooseStaff(edGruzPoluchil, u("Груз получил (грузополучатель)"), edGruzopoluchatel,
                    u("Не выбрана организация-грузополучатель."));
    });
    connect(edDriver, &TChooserEdit::Choose, this, [this] {
        ChooseStaff(edDriver, u("Водители владельца ТС"), edTransportOrg,
                    u("Не выбрана организация-владелец транспортного средства."));
    });
    connect(edCargo, &TChooserEdit::Choose, this, [this] {
        if (auto c = Pickers().Cargo(this, u("Выбрать продукцию."), edCargo->ID()))
            edCargo->Set(c->ID, c->CargoName);
    });
    connect(edPayment, &TChooserEdit::Choose, this, [this] {
        if (auto c = Pickers().Payment(this, u("Выбрать способ оплаты"), edPayment->ID()))
            edPayment->Set(c->ID, c->PaymentName);
    });
    connect(edCargoDanger, &TChooserEdit::Choose, this, [this] {
        if (auto c = Pickers().CargoDanger(this, u("Выберите класс опасности"), edCargoDanger->ID()))
            edCargoDanger->Set(c->ID, c->CargoDangerName);
    });
    connect(edTransport, &TChooserEdit::Choose, this, [this] { ChooseTransport(); });
    connect(edTrailer, &TChooserEdit::Choose, this, [this] { ChooseTrailer(); });
    // InstantPopup opens the menu on any press of the button; with a menu set, TChooserEdit's
    // click handler emits nothing.
    edDovOrg->Button()->setMenu(pmDovOrg);
    edDovOrg->Button()->setPopupMode(QToolButton::InstantPopup);
}

void TfrmTTN::ApplyRights()
{
    // Without CHANGE_TS the vehicle and trailer cannot be picked or the trailer cleared, by button
    // or by clicking the text; the owner organisation and driver stay editable.
    const bool ts = DM->CheckAccess(QStringLiteral("CHANGE_TS"));
    edTransport->Button()->setEnabled(ts);
    edTrailer->Button()->setEnabled(ts);
    findChild<QToolButton*>(QStringLiteral("btResetTrailer"))->setEnabled(ts);
    // Read-only boxes still show and save their loaded values; only editing is blocked.
    ceRealNetto->setReadOnly(!DM->CheckAccess(QStringLiteral("CHANGE_REAL_NETTO")));
    const bool cargo = DM->CheckAccess(QStringLiteral("CHANGE_CARGO"));
    ceCargoPrice->setReadOnly(!cargo);
    ceCargoLoss->setReadOnly(!cargo);
    edCargo->Button()->setEnabled(cargo);
    ceCargoValume->setReadOnly(!DM->CheckAccess(QStringLiteral("CHANGE_VALUME")));
    const bool danger = DM->CheckAccess(QStringLiteral("CHANGE_DANGER"));
    edCargoDanger->Button()->setEnabled(danger);
    findChild<QToolButton*>(QStringLiteral("sbResetCargoDanger"))->setEnabled(danger);
}

// The decimals are the pattern's length less two for the leading "0.": "0.000" has five characters
// and gives three.
void TfrmTTN::ApplyRealNettoFormat()
{
    // "0.0", "0.00" or "0.000" by the workstation's display step
    ceRealNetto->setDecimals(MassaPattern(ProgramInfo.Config).size() - 2);
}

void TfrmTTN::LoadTransportKinds()
{
    // A missing or unreadable file leaves the default list from BuildForm.
    QFile f(TransportKindsFile());
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    QString text;
    // A byte-order mark decides the encoding, which is remembered so SaveTransportKind writes the
    // file back the same way with a mark; a file without one is read, and later written, as
    // Windows-1251, marked by -1.
    if (const auto enc = QStringConverter::encodingForData(bytes)) {
        transportKindsEncoding_ = int(*enc);
        text = QStringDecoder(*enc).decode(bytes);
    } else {
        transportKindsEncoding_ = -1;
        text = win1251::toUnicode(bytes);
    }
    // Any of the three line endings splits; trailing empty lines are dropped, inner ones kept.
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    transportKinds_ = lines;
    edVidPerevozki->clear();
    edVidPerevozki->addItems(transportKinds_);
    // No kind is preselected, so a new waybill starts with an empty field.
    edVidPerevozki->setCurrentIndex(-1);
}

void TfrmTTN::SaveTransportKind()
{
    // The same trimmed lowercase text the database gets, written back to the field so the two
    // match.
    const QString kind = edVidPerevozki->currentText().trimmed().toLower();
    edVidPerevozki->setEditText(kind);
    // Nothing is written for an empty or already listed kind, so a close without a new kind leaves
    // the file untouched.
    if (kind.isEmpty() || transportKinds_.contains(kind))
        return;
    transportKinds_ << kind;
    // The list is kept sorted case-insensitively and rewritten in full with CRLF endings, the last
    // line ending too.
    transportKinds_.sort(Qt::CaseInsensitive);
    const QString text = transportKinds_.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    QByteArray bytes;
    if (transportKindsEncoding_ >= 0)
        bytes = QStringEncoder(QStringConverter::Encoding(transportKindsEncoding_), QStringConverter::Flag::WriteBom)
                    .encode(text);
    else
        bytes = win1251::fromUnicode(text);
    QFile f(TransportKindsFile());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes); // a list that cannot be written keeps what it held
}

// Fills the weighing's own fields from the net row first, then the waybill part from the waybill
// row or, without one, from defaults.
void TfrmTTN::FillFromNetto()
{
    const struct {
        TChooserEdit* field;
        const char* party;
    } parties[] = {{edGruzootpravitel, "ORGANIZATION_OTPRAVITEL"},
                   {edGruzopoluchatel, "ORGANIZATION_POLUCHATEL"},
                   {edPlatelshik, "ORGANIZATION_PLATELSHIK"},
                   {edTransportOrg, "ORGANIZATION_TRANSPORT"}};
    for (const auto& p : parties) {
        const QString party = QString::fromLatin1(p.party);
        // A party with no positive ID gets -1 and empty text; a set one shows its name with the
        // address in brackets.
        const int id = IdOf(NettoValue(party + QStringLiteral("_ID")));
        p.field->Set(id > 0 ? id : -1, id > 0 ? NameWith(NettoValue(party).toString(),
                                                         NettoValue(party + QStringLiteral("_ADR")).toString())
                                              : QString());
    }
    // The vehicle keeps its raw ID, 0 when NULL, which btOkClick refuses as no vehicle chosen.
    const int transport = IdOf(NettoValue(QStringLiteral("TRANSPORT_ID")));
    edTransport->Set(transport, NameWith(NettoValue(QStringLiteral("MAIN_NUMBER")).toString(),
                                         NettoValue(QStringLiteral("MARKA_NAME")).toString()));
    const int trailer = IdOf(NettoValue(QStringLiteral("TRAILER_ID")));
    edTrailer->Set(trailer > 0 ? trailer : -1,
                   trailer > 0 ? NameWith(NettoValue(QStringLiteral("TRAILER_NUMBER")).toString(),
                                          NettoValue(QStringLiteral("TRAILER_MARKA")).toString())
                               : QString());
    ceRealNetto->setValue(NettoValue(QStringLiteral("REAL_NETTO")).toDouble());
    // The transport price per tonne belongs to the waybill row, so a new waybill starts at 0.
    cePriceTransTonna->setValue(
        DM->qTTN->isEmpty() ? 0.0 : RoundTo2(TTNValue(QStringLiteral("PRICE_TRANS_TONNA")).toDouble()));
    edCargo->Set(IdOf(NettoValue(QStringLiteral("CARGO_ID"))), NettoValue(QStringLiteral("CARGO_NAME")).toString());
    ceCargoLoss->setValue(RoundTo2(NettoValue(QStringLiteral("CARGO_LOSS")).toDouble()));
    edCargoDanger->Set(IdOf(NettoValue(QStringLiteral("CARGO_DANGER_ID"))),
                       NettoValue(QStringLiteral("CARGO_DANGER_NAME")).toString());
    edDriver->Set(IdOf(NettoValue(QStringLiteral("DRIVER_ID"))), NettoValue(QStringLiteral("DRIVER_FIO")).toString());
    ceCargoPrice->setValue(RoundTo2(NettoValue(QStringLiteral("CARGO_PRICE_TONNA")).toDouble()));
    ceCargoValume->setValue(RoundTo2(NettoValue(QStringLiteral("CARGO_VALUME")).toDouble()));
    const QVariant direction = NettoValue(QStringLiteral("DIRECTION"));
    // A NULL direction leaves the combo with nothing selected, and btOkClick then asks for one.
    cbDirection->setCurrentIndex(direction.isNull() ? -1 : direction.toInt());
    // the weighing's own payment method, so that saving the waybill keeps it
    const int payment = IdOf(NettoValue(QStringLiteral("PAYMENT_ID")));
    edPayment->Set(payment > 0 ? payment : -1,
                   payment > 0 ? NettoValue(QStringLiteral("PAYMENT_NAME")).toString() : QString());
    RecalcNetto();
    // An empty waybill dataset means this weighing has no waybill yet.
    if (DM->qTTN->isEmpty())
        FillNewWaybill();
    else
        FillFromWaybill();
}

void TfrmTTN::FillNewWaybill()
{
    // the server's clock, which stamped the weighing
    const QDateTime now = DM->ServerClock();
    dtpTTNDate->setDate(now.date());
    dtpTTNTime->setTime(now.time());
    dtpDostavki->setDate(now.date());
    deDovDate->setDate(kNoDate);
    // The number comes from the net row's TTN_FORMAT and its ID through FormatTTNNumber; e.g.
    // "####" with ID 7 gives "0007".
    edTTNNum->setText(FormatTTNNumber(NettoValue(QStringLiteral("TTN_FORMAT")).toString(),
                                      QString::number(IdOf(NettoValue(QStringLiteral("ID"))))));
    // By default the operator who weighed is the one who released the goods, with ID 0 and only
    // the name.
    edGruzProizvel->Set(0, NettoValue(QStringLiteral("OPERATOR_FIO")).toString());
    // The contact persons come from ORGANIZATION.DRIVER_ID of the consignor and consignee just
    // filled.
    FillContactPerson(edGruzootpravitel->ID(), edGruzOtpustil);
    FillContactPerson(edGruzopoluchatel->ID(), edGruzPoluchil);
}

void TfrmTTN::FillFromWaybill()
{
    edTTNNum->setText(TTNValue(QStringLiteral("NUMBER")).toString());
    const QDateTime stored = TTNValue(QStringLiteral("DT_TTN")).toDateTime();
    // A NULL or invalid stored time falls back to the server clock.
    const QDateTime dt = stored.isValid() ? stored : DM->ServerClock();
    dtpTTNDate->setDate(dt.date());
    dtpTTNTime->setTime(dt.time());
    edDovNum->setText(TTNValue(QStringLiteral("DOVER_NUM")).toString());
    deDovDate->setDate(DateOf(TTNValue(QStringLiteral("DOVER_DATE"))));
    const int dovOrg = IdOf(TTNValue(QStringLiteral("DOVER_ORGANIZATION_ID")));
    edDovOrg->Set(dovOrg > 0 ? dovOrg : -1, dovOrg > 0 ? TTNValue(QStringLiteral("DOVER_ORGANIZATION")).toString() : QString());
    const struct {
        TChooserEdit* field;
        const char* column;
    } people[] = {{edGruzOtpustil, "GRUZ_OTPUSTIL"}, {edGruzPoluchil, "GRUZ_POLUCHIL"}, {edBuxgalter, "BUXGALTER"}};
    for (const auto& p : people) {
        const QString c = QString::fromLatin1(p.column);
        p.field->Set(IdOf(TTNValue(c + QStringLiteral("_ID"))), TTNValue(c + QStringLiteral("_FIO")).toString());
    }
    const int proizvel = IdOf(TTNValue(QStringLiteral("GRUZ_PROIZVEL_ID")));
    // With no releasing person stored (ID below 1), the field shows the operator's name while
    // keeping that ID.
    edGruzProizvel->Set(proizvel, proizvel >= 1 ? TTNValue(QStringLiteral("GRUZ_PROIZVEL_FIO")).toString()
                                                : NettoValue(QStringLiteral("OPERATOR_FIO")).toString());
    const struct {
        TChooserEdit* field;
        const char* column;
    } points[] = {{edPunktPogruzki, "PUNKT_POGRUZKI"}, {edPunktRazgruzki, "PUNKT_RASGRUSKI"}, {edPereadresovka, "PEREADRESOVKA"}};
    for (const auto& p : points) {
        const QString c = QString::fromLatin1(p.column);
        const int id = IdOf(TTNValue(c + QStringLiteral("_ID")));
        // Points follow the parties' rule: no positive ID gives -1 and empty text.
        p.field->Set(id > 0 ? id : -1, id > 0 ? NameWith(TTNValue(c).toString(), TTNValue(c + QStringLiteral("_ADR")).toString())
                                              : QString());
    }
    edVidPerevozki->setEditText(TTNValue(QStringLiteral("VID_PEREVOZKI")).toString());
    dtpDostavki->setDate(DateOf(TTNValue(QStringLiteral("DT_DOSTAVKI"))));
}

void TfrmTTN::FillContactPerson(int orgId, TChooserEdit* target)
{
    // An organisation without a row, e.g. ID -1 for an empty party, leaves target as it was; a row
    // with no contact person gives ID 0 and empty text through the LEFT JOIN.
    try {
        QSqlQuery q(DM->QZWDataBase);
        PrepareOrThrow(q, QStringLiteral("SELECT ORGANIZATION.DRIVER_ID, DRIVER.FIO, DRIVER.WORKSTATUS FROM ORGANIZATION "
                                         "LEFT JOIN DRIVER ON DRIVER.ID = ORGANIZATION.DRIVER_ID "
                                         "WHERE ORGANIZATION.ID = :ID"));
        q.bindValue(QStringLiteral(":ID"), orgId);
        ExecOrThrow(q);
        if (q.next())
            target->Set(IdOf(q.value(0)), q.value(1).toString());
    } catch (const EDatabaseError& e) {
        // The error is shown and the form goes on with target unchanged.
        ui::showMessage(e.text(), windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
    }
}

void TfrmTTN::RecalcNetto()
{
    const double r = ceRealNetto->value();
    const double p = ceCargoLoss->value();
    // Net minus the loss percentage, e.g. 10 t with 2 % gives 10 - 2 * 0.1 = 9.800; a negative net
    // shows 0.000. The label is display only; ceRealNetto's value is what gets saved.
    lblNetto->setText(FormatFloat(QStringLiteral("0.000"), r < 0 ? 0.0 : r - p * (r / 100)));
}

void TfrmTTN::FollowDovOrg(int oldPartyId, int newId, const QString& newText)
{
    // The power-of-attorney organisation follows a party only when it was the same positive ID, as
    // after a copy from pmDovOrg; an empty one (0 or -1) never matches.
    if (edDovOrg->ID() > 0 && edDovOrg->ID() == oldPartyId)
        edDovOrg->Set(newId, newText);
}

void TfrmTTN::ChooseConsignor()
{
    const auto c = Pickers().Org(this, u("Выбор организации - грузоотправителя"), edGruzootpravitel->ID());
    if (!c)
        return;
    const QString text = NameWith(c->OrgName, c->Adr);
    // old is read before the field is set, since FollowDovOrg and the loading point compare
    // against it.
    const int old = edGruzootpravitel->ID();
    FollowDovOrg(old, c->ID, text);
    // The loading point takes the new consignor when empty or still equal to the old one, so a
    // point the user chose apart is kept.
    if (edPunktPogruzki->ID() <= 0 || edPunktPogruzki->ID() == old)
        edPunktPogruzki->Set(c->ID, text);
    edGruzootpravitel->Set(c->ID, text);
    // When the picker supplies a contact person, that person becomes the one who allowed release;
    // otherwise the field is left as it was.
    if (Present(c->Row, QStringLiteral("LICO_ID"), c->LicoID))
        edGruzOtpustil->Set(c->LicoID, c->LicoFIO);
    // The accountant and the releasing person were the old consignor's people, so both are
    // emptied.
    edBuxgalter->Clear();
    edGruzProizvel->Clear();
}

void TfrmTTN::ChooseConsignee()
{
    const auto c = Pickers().Org(this, u("Выбор организации - грузополучателя"), edGruzopoluchatel->ID());
    if (!c)
        return;
    const QString text = NameWith(c->OrgName, c->Adr);
    const int old = edGruzopoluchatel->ID();
    FollowDovOrg(old, c->ID, text);
    // The unloading point follows the consignee by the same rule as the loading point follows the
    // consignor.
    if (edPunktRazgruzki->ID() <= 0 || edPunktRazgruzki->ID() == old)
        edPunktRazgruzki->Set(c->ID, text);
    edGruzopoluchatel->Set(c->ID, text);
    // Unlike the consignor's case, a consignee without a contact person empties the receiver
    // field.
    if (Present(c->Row, QStringLiteral("LICO_ID"), c->LicoID))
        edGruzPoluchil->Set(c->LicoID, c->LicoFIO);
    else
        edGruzPoluchil->Set(0, QString());
}

void TfrmTTN::ChooseOrg(TChooserEdit* field, const QString& caption)
{
    const auto c = Pickers().Org(this, caption, field->ID());
    if (!c)
        return;
    const QString text = NameWith(c->OrgName, c->Adr);
    // FollowDovOrg runs before Set, while field still holds the old ID.
    FollowDovOrg(field->ID(), c->ID, text);
    field->Set(c->ID, text);
}

void TfrmTTN::ChoosePoint(TChooserEdit* field, const QString& caption)
{
    if (const auto c = Pickers().Org(this, caption, field->ID()))
        field->Set(c->ID, NameWith(c->OrgName, c->Adr));
}

void TfrmTTN::ChooseStaff(TChooserEdit* field, const QString& caption, TChooserEdit* org, const QString& noOrg)
{
    // IDs below 1 (0 or -1) mean no organisation, and the picker needs one to list its people.
    if (org->ID() < 1) {
        ui::showMessage(noOrg, windowTitle(), ui::Icon::Warning, ui::Ok, ui::NoButton, this);
        return;
    }
    // The Driver picker lists only people of org's organisation.
    if (const auto c = Pickers().Driver(this, caption, field->ID(), org->ID()))
        field->Set(c->ID, c->FIO);
}

void TfrmTTN::ChooseTransport()
{
    const auto c = Pickers().Transport(this, u("Выбрать автомобиль"), edTransport->ID(), taAll);
    if (!c)
        return;
    edTransport->Set(c->ID, NameWith(c->MainNumber, c->MarkaName));
    // Trailer and driver follow the vehicle only when its row carries those columns: a NULL column
    // leaves the field as it was, while a zero or negative ID is stored with empty text.
    if (Present(c->Row, QStringLiteral("TRAILER_ID"), c->TrailerID))
        edTrailer->Set(c->TrailerID, c->TrailerID > 0 ? NameWith(c->TrailerNumber, c->TrailerMarkaName) : QString());
    if (Present(c->Row, QStringLiteral("DRIVER_ID"), c->DriverID))
        edDriver->Set(c->DriverID, c->DriverID > 0 ? c->DriverFIO : QString());
}

void TfrmTTN::ChooseTrailer()
{
    if (const auto c = Pickers().Trailer(this, u("Выбрать прицеп"), edTrailer->ID()))
        edTrailer->Set(c->ID, NameWith(c->TrailerNumber, c->MarkaName));
}

void TfrmTTN::btResetGrusootpravitelClick()
{
    const QString text = u("Вы действительно хотите очистить следующие параметры :") + QStringLiteral("\n") +
                         QStringList{u(" "), u("1.) Грузоотправитель"), u("2.) Отпуск разрешил"),
                                     u("3.) Главынй (старший) бухгалтер"), u("4.) Отпуск груза произвёл"),
                                     u("5.) Организация, выдавшая доверенность"), u(" ")}
                             .join(u'\n');
    // Nothing is cleared unless the user answers Yes.
    if (ui::showMessage(text, u("Очистить ряд параметров"), ui::Icon::Warning, ui::Yes | ui::No, ui::NoButton, this) !=
        ui::Yes)
        return;
    // The power-of-attorney organisation goes only when it equals the consignor being cleared.
    if (edDovOrg->ID() == edGruzootpravitel->ID())
        edDovOrg->Clear();
    for (TChooserEdit* f : {edGruzootpravitel, edGruzOtpustil, edBuxgalter, edGruzProizvel})
        f->Clear();
}

void TfrmTTN::btResetTransportOrgClick()
{
    const QString text = u("Вы действительно хотите очистить следующие параметры :") + QStringLiteral("\n") +
                         QStringList{u(" "), u("1.) Организация - владелец автомобиля"),
                                     u("2.) Организация, выдавшая доверенность"), u(" ")}
                             .join(u'\n');
    if (ui::showMessage(text, u("Очистить ряд параметров"), ui::Icon::Warning, ui::Yes | ui::No, ui::NoButton, this) !=
        ui::Yes)
        return;
    if (edDovOrg->ID() == edTransportOrg->ID())
        edDovOrg->Clear();
    edTransportOrg->Clear();
}

void TfrmTTN::btOkClick()
{
    // The typed texts are normalised before the checks and binding, so the saved kind and attorney
    // number carry no stray spaces.
    edVidPerevozki->setEditText(edVidPerevozki->currentText().trimmed().toLower());
    edDovNum->setText(edDovNum->text().trimmed());
    auto refuse = [this](const QString& text) {
        ui::showMessage(text, windowTitle(), ui::Icon::Warning, ui::Ok, ui::NoButton, this);
    };
    // Checks run in this order and stop at the first failure with the dialog left open; e.g. a
    // form with neither direction nor vehicle asks for the direction first.
    if (cbDirection->currentIndex() < 0)
        return refuse(u("Укажите направление."));
    if (edTransport->ID() < 1)
        return refuse(u("Укажите автомобиль."));
    // Only an exact 0 is refused; a negative net passes.
    if (ceRealNetto->value() == 0)
        return refuse(u("Укажите Нетто без засора."));
    // the column holds 16 characters: a longer number is never cut
    if (edTTNNum->text().size() > kTTNNumberLength)
        return refuse(u("Номер накладной длиннее %1 знаков. Сократите номер.").arg(kTTNNumberLength));

    const int nettoId = IdOf(NettoValue(QStringLiteral("ID")));
    // A waybill row present means an update by its ID; none means an insert.
    const QVariant ttnId = DM->qTTN->isEmpty() ? QVariant() : TTNValue(QStringLiteral("ID"));
    try {
        InTransaction(DM->QZWDataBase, [&] {
            QSqlQuery q(DM->QZWDataBase);
            const QString columns = QStringLiteral(
                "EVENT_NETTO_ID, NUMBER, DT_TTN, DT_DOSTAVKI, DOVER_NUM, DOVER_DATE, DOVER_ORGANIZATION_ID, "
                "PUNKT_POGRUZKI_ID, PUNKT_RASGRUSKI_ID, PEREADRESOVKA_ID, VID_PEREVOZKI, GRUZ_OTPUSTIL_ID, "
                "GRUZ_POLUCHIL_ID, BUXGALTER_ID, PRICE_TRANS_TONNA, GRUZ_PROIZVEL_ID");
            // Both statements share the one columns list: the UPDATE turns it into "col = ?"
            // pairs, the INSERT takes a fresh ID from GEN_TTN_ID and sixteen placeholders.
            if (ttnId.isValid()) {
                QStringList sets;
                for (const QString& c : columns.split(QStringLiteral(", ")))
                    sets << c + QStringLiteral(" = ?");
                PrepareOrThrow(q, QStringLiteral("UPDATE TTN SET ") + sets.join(QStringLiteral(", ")) +
                                      QStringLiteral(" WHERE ID = ?"));
            } else {
                PrepareOrThrow(q, QStringLiteral("INSERT INTO TTN (ID, ") + columns +
                                      QStringLiteral(") VALUES (GEN_ID(GEN_TTN_ID, 1), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                                     "?, ?, ?, ?, ?, ?)"));
            }
            // Bound by position, so the values must stay in the order of columns; a blank delivery
            // date becomes a typed NULL timestamp, any other the start of that day.
            for (const QVariant& v :
                 {QVariant(nettoId), TextOrNull(edTTNNum->text()),
                  QVariant(QDateTime(dtpTTNDate->date(), dtpTTNTime->time())),
                  dtpDostavki->date() <= kNoDate ? QVariant(QMetaType(QMetaType::QDateTime))
                                                  : QVariant(dtpDostavki->date().startOfDay()),
                  TextOrNull(edDovNum->text()), DateValue(deDovDate), QVariant(edDovOrg->ID()),
                  QVariant(edPunktPogruzki->ID()), QVariant(edPunktRazgruzki->ID()), QVariant(edPereadresovka->ID()),
                  TextOrNull(edVidPerevozki->currentText()), QVariant(edGruzOtpustil->ID()),
                  QVariant(edGruzPoluchil->ID()), QVariant(edBuxgalter->ID()), QVariant(cePriceTransTonna->value()),
                  QVariant(edGruzProizvel->ID())})
                q.addBindValue(v);
            // The waybill's ID fills the UPDATE's WHERE, after the sixteen values.
            if (ttnId.isValid())
                q.addBindValue(ttnId);
            ExecOrThrow(q);

            QSqlQuery p(DM->QZWDataBase);
            PrepareOrThrow(p, QStringLiteral("EXECUTE PROCEDURE CHANGE_EVENT_NETTO (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                             "?, ?, ?, ?, ?, ?, ?)"));
            // Eighteen values by position, one for each placeholder: the weighing, workstation and
            // user, then the parties, vehicle, cargo and weight the form edits.
            for (const QVariant& v :
                 {QVariant(nettoId), QVariant(ProgramInfo.ID), QVariant(UserInfo.ID), QVariant(edCargo->ID()),
                  QVariant(edGruzopoluchatel->ID()), QVariant(edPlatelshik->ID()), QVariant(edGruzootpravitel->ID()),
                  QVariant(edDriver->ID()), QVariant(edTransportOrg->ID()), QVariant(edPayment->ID()),
                  QVariant(cbDirection->currentIndex()), QVariant(ceCargoPrice->value()), QVariant(edTransport->ID()),
                  QVariant(edTrailer->ID()), QVariant(ceRealNetto->value()), QVariant(ceCargoLoss->value()),
                  QVariant(ceCargoValume->value()), QVariant(edCargoDanger->ID())})
                p.addBindValue(v);
            ExecOrThrow(p);
        });
    } catch (const EDatabaseError& e) {
        // On a database error the dialog stays open with its values, and saved_ stays false.
        ui::showMessage(e.text(), windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
        return;
    }
    // saved_ is set only here, after both statements ran without error.
    saved_ = true;
    accept();
}

// Every way of closing, Save, Cancel or the window's close, passes through done, so both steps run
// each time.
void TfrmTTN::done(int result)
{
    // the kind of transport typed is kept in the list also when cancelled
    SaveTransportKind();
    SavePlacement();
    QDialog::done(result);
}

void TfrmTTN::RestorePlacement()
{
    const IniFile ini = programIni();
    const QString s = QStringLiteral("TTN");
    // Without a stored Left the window keeps its default position; with one, a missing Top keeps
    // the current y.
    if (ini.valueExists(s, QStringLiteral("Left")))
        move(ini.readInteger(s, QStringLiteral("Left"), x()), ini.readInteger(s, QStringLiteral("Top"), y()));
    cbPrint->setChecked(ini.readBool(s, QStringLiteral("PrintChecked"), false));
    cbNoPreview->setChecked(ini.readBool(s, QStringLiteral("NoPreviewChecked"), false));
    // Sets the enabled state from the restored print box, as the toggled link acts only on a
    // change.
    cbNoPreview->setEnabled(cbPrint->isChecked());
}

void TfrmTTN::SavePlacement()
{
    IniFile ini = programIni();
    const QString s = QStringLiteral("TTN");
    ini.writeInteger(s, QStringLiteral("Left"), x());
    ini.writeInteger(s, QStringLiteral("Top"), y());
    ini.writeBool(s, QStringLiteral("PrintChecked"), cbPrint->isChecked());
    ini.writeBool(s, QStringLiteral("PrintEnabled"), cbPrint->isEnabled());
    ini.writeBool(s, QStringLiteral("NoPreviewChecked"), cbNoPreview->isChecked());
    ini.writeBool(s, QStringLiteral("NoPreviewEnabled"), cbNoPreview->isEnabled());
}

void TfrmTTN::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show the program asks for, not one the window system reports, refits the form.
    if (!event->spontaneous())
        FitToScreen();
}

void TfrmTTN::FitToScreen()
{
    const QScreen* s = screen();
    if (!s)
        return;
    const QRect room = s->availableGeometry();
    const QSize frame = frameGeometry().size() - size(); // the window manager's title and borders
    // over is how many pixels the whole window is taller than the screen's free area; e.g. a hint
    // of 900, a frame of 30 and a room of 800 give 130.
    const int over = sizeHint().height() + frame.height() - room.height();
    if (over <= 0)
        return;
    for (QScrollArea* area : std::as_const(pages_)) {
        const int bar = area->verticalScrollBar()->sizeHint().width();
        // Each page's minimum height drops by over, never below 150, and its width grows by a
        // scroll bar's width so the page keeps its width beside the bar; with over 130 a 700-pixel
        // page goes to 570.
        area->setMinimumSize(area->minimumWidth() + bar, qMax(area->minimumHeight() - over, 150));
    }
    // the dialog's own minimum follows the pages' at once, not after the
    // layout requests have gone round
    pcTTN->updateGeometry();
    layout()->activate();
    // The height is the smaller of the new hint and the room left under the frame.
    resize(width(), qMin(sizeHint().height(), room.height() - frame.height()));
    QRect g = frameGeometry();
    // Pulls the frame up until its bottom fits the free area, then no higher than the area's top.
    g.moveTop(qMax(room.top(), qMin(g.top(), room.bottom() - g.height() + 1)));
    move(g.topLeft());
}
