/*
 * Builds the product dialog on the shared dictionary edit base. Its spec names the CARGO table,
 * its ID generator, and NAME as the field that must be filled and unique. The constructor stacks
 * into Body() an explanatory note, a grid of name, loss percentage and price per tonne, a group of
 * four waybill text rows, and a zero-price warning. FillEdits copies the list's current row into
 * these widgets and FillFields turns them back into column values; both cover the same seven
 * columns, so a column added to one must be added to the other.
 */
#include "dictionaries/AddEdtCargoU.h"

#include "common/FormHelpers.h"
#include "dictionaries/DictListU.h"
#include "dictionaries/DictSql.h"
#include "platform/text/Formats.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The key field NAME pairs with edName, which KeyEdit returns, and the question is offered when
// that name is already taken.
const TEditSpec kSpec = {
    .table = "CARGO",
    .generator = "GEN_CARGO_ID",
    .keyField = "NAME",
    .emptyMessage = "Не указано наименование продукции.",
    .failQuestion = "Продукция с таким именем уже существует в базе данных. Показать эту продукцию в списке?",
};

// Values from the database go in through RoundTo2: the box's own rounding
// would lift an exact half (0.125 to 0.13).
QDoubleSpinBox* money(const char* name, const char* hint, double max, QWidget* parent)
{
    auto* e = new QDoubleSpinBox(parent);
    e->setObjectName(QLatin1String(name));
    e->setToolTip(DictText(hint));
    e->setDecimals(2);
    // A negative max means no practical limit either way: the price box (max -1) gets -1e12 to
    // 1e12 and so accepts negative prices, while the loss box (max 99.99) gets 0 to 99.99.
    e->setRange(max < 0 ? -1e12 : 0, max < 0 ? 1e12 : max);
    e->setGroupSeparatorShown(true);
    // Without arrow buttons the value can only be typed.
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    e->setAlignment(Qt::AlignRight);
    e->setMinimumWidth(120);
    return e;
}

// Only the required name's label is drawn in navy, setting it apart from the plain labels of the
// other rows.
QLabel* navy(const char* text, QWidget* parent)
{
    auto* l = new QLabel(DictText(text), parent);
    l->setStyleSheet(QStringLiteral("color: #000080;"));
    return l;
}

} // namespace

TfrmAddEditCargo::TfrmAddEditCargo(TDictList& list) : TDictEditDialog(kSpec, list)
{
    setObjectName(QStringLiteral("frmAddEditCargo"));
    auto* info = new QLabel(DictText("В \"DEZ Eviridera\" от реального Нетто с БУ весов, будет вычтен процент засора и "
                                     "полученное значение (Нетто - % засора) будет сохранено в базу данных. Цена за "
                                     "всю продукцию рассчитывается как ((Нетто - % засора) * Цена за 1 тонну)."),
                            this);
    info->setWordWrap(true);
    info->setMargin(6);
    info->setStyleSheet(QStringLiteral("QLabel { background: white; color: #000080; }"));
    // The note and the warning frame below share the fixed width of 440, so the dialog keeps one
    // column width.
    info->setFixedWidth(440);
    Body()->addWidget(info);

    auto* grid = new QGridLayout;
    grid->addWidget(navy("Наименование продукции :", this), 0, 0);
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    // 32 matches the tooltip; longer names cannot be typed.
    edName->setMaxLength(32);
    edName->setToolTip(QStringLiteral("Максимум 32 символа"));
    grid->addWidget(edName, 0, 1, 1, 2);
    grid->addWidget(new QLabel(DictText("Засор продукции :"), this), 1, 0);
    ceLoss = money("ceLoss", "Процент засора", 99.99, this);
    grid->addWidget(ceLoss, 1, 1);
    grid->addWidget(new QLabel(DictText("( % )"), this), 1, 2);
    grid->addWidget(new QLabel(DictText("Цена (за 1 тонну) :"), this), 2, 0);
    cePrice = money("cePrice", "Цена одной тонны", -1, this);
    grid->addWidget(cePrice, 2, 1);
    grid->addWidget(new QLabel(DictText("( руб., коп. )"), this), 2, 2);
    Body()->addLayout(grid);

    auto* group = new QGroupBox(DictText(" Для накладной "), this);
    auto* g = new QGridLayout(group);
    edCode = AddTextRow(g, 0, "Код продукции :", "edCode", 32, group);
    edArtikul = AddTextRow(g, 1, "Артикул :", "edArtikul", 32, group);
    edED = AddTextRow(g, 2, "Единица измерения :", "edED", 32, group);
    edPacking = AddTextRow(g, 3, "Вид упаковки :", "edPacking", 32, group);
    Body()->addWidget(group);

    auto* warning = new QFrame(this);
    warning->setStyleSheet(QStringLiteral("QFrame { background: #FFFFC0; }"));
    auto* wl = new QHBoxLayout(warning);
    auto* picture = new QLabel(warning);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    wl->addWidget(picture);
    auto* text = new QLabel(DictText("Если указать цену продукции как 0.00 рублей, то в программе \"DEZ Eviridera\" "
                                     "расчет стоимости груза проводиться не будет."),
                            warning);
    text->setWordWrap(true);
    wl->addWidget(text, 1);
    warning->setFixedWidth(440);
    Body()->addWidget(warning);
}

void TfrmAddEditCargo::FillEdits()
{
    edName->setText(list_.FieldValue(QStringLiteral("NAME")).toString());
    // setValue clamps to the box's range, so a stored loss above 99.99 shows, and is saved again,
    // as 99.99.
    ceLoss->setValue(RoundTo2(list_.FieldValue(QStringLiteral("LOSS")).toDouble()));
    cePrice->setValue(RoundTo2(list_.FieldValue(QStringLiteral("PRICE")).toDouble()));
    edCode->setText(list_.FieldValue(QStringLiteral("CODE")).toString());
    edArtikul->setText(list_.FieldValue(QStringLiteral("ARTIKUL")).toString());
    edED->setText(list_.FieldValue(QStringLiteral("ED")).toString());
    edPacking->setText(list_.FieldValue(QStringLiteral("PACKING")).toString());
}

TFieldValues TfrmAddEditCargo::FillFields()
{
    // LOSS and PRICE are always numbers taken straight from the boxes, so an untouched box saves
    // 0.00 and never an empty value; only the text columns go through TextOrNull.
    return {{"NAME", TextOrNull(edName->text())},
            {"LOSS", ceLoss->value()},
            {"PRICE", cePrice->value()},
            {"CODE", TextOrNull(edCode->text())},
            {"ARTIKUL", TextOrNull(edArtikul->text())},
            {"ED", TextOrNull(edED->text())},
            {"PACKING", TextOrNull(edPacking->text())}};
}
