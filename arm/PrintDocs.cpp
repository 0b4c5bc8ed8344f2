/*
 * Produces the printed documents of the current net row and rebuilds the coupon menu. Two report
 * objects live for the program's life: Report_Netto for coupons and Report_TTN for the waybill,
 * and each load replaces the template held before. After loading, BindDatasets attaches the data
 * module's datasets, FillQRCode draws the payment QR code into an object named QRcode, and the
 * Fill…WordMemos routines write masses and amounts in words. The coupon menu lists the .frc files
 * of Makets, and each item remembers its file. The waybill path first refreshes qNetto and rereads
 * qTTN.
 */
#include "arm/PrintDocs.h"

#include "arm/ArmIcons.h"
#include "arm/DMU.h"
#include "arm/KvArmU.h"
#include "arm/NumToWords.h"
#include "common/DBConnection.h"
#include "common/Dataset.h"
#include "common/ProgramSettings.h"
#include "common/SettingsText.h"
#include "common/SharedRecords.h"
#include "platform/reportengine/Report.h"
#include "platform/text/Formats.h"
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include <qrencode.h>

#include <cmath>
#include <memory>

using reportengine::ModelDataSource;
using reportengine::Report;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// The one failure message, with the cause after it where the user can mend it.
void ShowFailure(TKvArm& w, const Report& r)
{
    ui::showMessage(r.failureMessage(), w.windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, &w);
}

void Warn(TKvArm& w, const QString& text)
{
    ui::showMessage(text, w.windowTitle(), ui::Icon::Warning, ui::Ok, ui::NoButton, &w);
}

std::shared_ptr<ModelDataSource> SourceOf(TDataset* ds)
{
    // The current row is asked for through the lambda each time the engine calls it, not fixed at
    // binding.
    auto s = std::make_shared<ModelDataSource>(ds, ds->fieldNames());
    s->setCurrentRowProvider([ds] { return ds->currentRow(); });
    return s;
}

// The data module's datasets under the names every template sees.
void BindDatasets(Report& r)
{
    r.bindDataSource(QStringLiteral("DBDataset_Netto"), SourceOf(DM->qNetto));
    r.bindDataSource(QStringLiteral("DBDataset_Brutto"), SourceOf(DM->qBrutto));
    r.bindDataSource(QStringLiteral("DBDataset_Tara"), SourceOf(DM->qTara));
    r.bindDataSource(QStringLiteral("DBDataset_TTN"), SourceOf(DM->qTTN));
}

} // namespace

void ReadWaybillOfCurrentNetRow()
{
    // The query is closed first, so the new database and parameter take effect on open. Without a
    // valid current ID, -1 is bound.
    DM->qTTN->close();
    DM->qTTN->setDatabase(DM->QZWDataBase);
    const QVariant id = DM->qNetto->fieldValue(QStringLiteral("ID"));
    DM->qTTN->setParam(QStringLiteral("EVENT_NETTO_ID"), id.isValid() ? id : QVariant(-1));
    DM->qTTN->open();
}

namespace {

double NettoValue(const char* field) { return DM->qNetto->fieldValue(QLatin1String(field)).toDouble(); }

QString RublesInWords(const TMoneyParts& p)
{
    // Rubles is scaled by 10000 because MoneyToString takes value × 10000. For example, 1234
    // roubles becomes 12340000, spelt as one thousand two hundred thirty-four.
    return MoneyToString((p.Negative ? -p.Rubles : p.Rubles) * 10000);
}

// "&" in a file name is a character of the name, not a mnemonic.
QString MenuText(const QString& caption)
{
    QString t = caption;
    // For example, "A&B" becomes "A&&B", which the menu shows as A&B.
    return t.replace(u'&', QStringLiteral("&&"));
}

const char* const kCouponFile = "couponFile";

// The steps run in order: load, bind, QR code, words. Any failure stops the rest and leaves the
// cause in Report_Netto for ShowFailure.
bool LoadCoupon(const QString& file)
{
    Report& r = Report_Netto();
    if (!r.loadFromFile(file))
        return false;
    BindDatasets(r);
    if (!FillQRCode(r))
        return false;
    FillNettoWordMemos(r, NettoValue("NETTO"), NettoValue("PRICE"));
    return true;
}

const char* kBarcodeNamespace = "urn:weighbridge:barcode2";

} // namespace

QString MaketsDir()
{
    // The trailing '/' lets file names be appended directly.
    return QDir(programDir()).filePath(QStringLiteral("Makets")) + u'/';
}

QString TTNTemplatePath()
{
    return MaketsDir() + QStringLiteral("TTN.fr3");
}

Report& Report_Netto()
{
    // Created on first call and kept until exit.
    static Report report;
    return report;
}

Report& Report_TTN()
{
    static Report report;
    return report;
}

// --------------------------------------------------------------- coupons

void LoadCouponMenu(TKvArm& w)
{
    QMenu* menu = w.PM_ReportDoc;
    menu->clear();
    // Only readable files are listed, sorted by name ignoring case, so the item order and F-key
    // shortcuts follow the names.
    const QStringList files = QDir(MaketsDir())
                                  .entryList({QStringLiteral("*.frc")}, QDir::Files | QDir::Readable,
                                             QDir::Name | QDir::IgnoreCase);
    int count = 0;
    for (const QString& file : files) {
        ++count;
        // The caption drops the 4 characters of ".frc"; the file name is rebuilt from it below.
        const QString caption = file.left(file.size() - 4);
        QAction* item = menu->addAction(MenuText(caption));
        item->setObjectName(QStringLiteral("PM_ReportDoc%1").arg(count));
        // Data is the 1-based position; the editing item uses -1.
        item->setData(count);
        item->setProperty(kCouponFile, caption + QStringLiteral(".frc"));
        // The first twelve templates get F1 to F12: count 1 gives F1, count 12 gives F12. Later
        // ones get no shortcut.
        if (count <= 12)
            item->setShortcut(QKeySequence(Qt::Key_F1 + (count - 1)));
        QObject::connect(item, &QAction::triggered, &w, [&w, item] { CouponItemClick(w, item); });
    }
    // DM may still be null. The editing item appears only for ADM and only when there is at least
    // one template.
    if (DM && DM->CheckAccess(QStringLiteral("ADM")) && !menu->isEmpty()) {
        menu->addSeparator();
        QAction* edit = menu->addAction(ArmIcon(icPrintDoc), u("Редактирование макета"));
        edit->setObjectName(QStringLiteral("EditCouponTemplate"));
        edit->setData(-1);
        QObject::connect(edit, &QAction::triggered, &w, [&w] { EditCouponTemplateClick(w); });
    }
}

void CouponItemClick(TKvArm& w, QAction* item)
{
    if (DM->qNetto->isEmpty()) {
        Warn(w, u("Сначала необходимо полностью взвесить хотя бы один автомобиль, либо вывести список предыдущих "
                  "взвешиваний (кнопка \"Выбор времени начала отчета\")."));
        return;
    }
    const QString file = MaketsDir() + item->property(kCouponFile).toString();
    // With NO_VIEW_CUPON the coupon is printed straight away with no preview.
    if (DM->CheckAccess(QStringLiteral("NO_VIEW_CUPON")))
        PrintCoupon(w, file);
    else
        PreviewCoupon(w, file);
}

bool PrintCoupon(TKvArm& w, const QString& file)
{
    Report& r = Report_Netto();
    // The report is prepared before printing, and the print dialog is switched off.
    if (!LoadCoupon(file) || !r.prepare()) {
        ShowFailure(w, r);
        return false;
    }
    r.setPrintDialogEnabled(false);
    if (!r.print(&w)) {
        ShowFailure(w, r);
        return false;
    }
    return true;
}

bool PreviewCoupon(TKvArm& w, const QString& file)
{
    if (!LoadCoupon(file) || !Report_Netto().showPreview(&w)) {
        ShowFailure(w, Report_Netto());
        return false;
    }
    return true;
}

void EditCouponTemplateClick(TKvArm& w)
{
    // The non-native dialog opens in Makets with the .frc filter. Cancelling, or choosing nothing,
    // returns silently.
    QFileDialog dialog(&w);
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setDirectory(MaketsDir());
    dialog.setNameFilter(u("Макеты (*.frc)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setSizeGripEnabled(true);
    if (ui::execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    Report& r = Report_Netto();
    // The template is loaded into Report_Netto, replacing whatever coupon was held, and its
    // datasets are bound so the designer shows data.
    if (!r.loadFromFile(dialog.selectedFiles().first())) {
        ShowFailure(w, r);
        return;
    }
    BindDatasets(r);
    r.design(&w);
}

// --------------------------------------------------------------- waybill

bool PrintTTN(TKvArm& w, bool preview)
{
    const QString noWaybill = u("Отсутствует ТТН для её печати.");
    if (DM->qNetto->isEmpty()) {
        Warn(w, noWaybill);
        return false;
    }
    // what is printed is what is saved now, also when another workstation
    // changed the row since the grid read it
    try {
        // qTTN is reread only while a net row remains after the refresh.
        DM->qNetto->refresh();
        if (!DM->qNetto->isEmpty())
            ReadWaybillOfCurrentNetRow();
    } catch (const EDatabaseError& e) {
        ui::showMessage(e.text(), w.windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, &w);
        return false;
    }
    // No waybill means no net row left, a row without TTN_ID, or an empty qTTN.
    if (DM->qNetto->isEmpty() || DM->qNetto->fieldValue(QStringLiteral("TTN_ID")).isNull() || DM->qTTN->isEmpty()) {
        Warn(w, noWaybill);
        return false;
    }

    Report& r = Report_TTN();
    if (!r.loadFromFile(TTNTemplatePath())) {
        ShowFailure(w, r);
        return false;
    }
    BindDatasets(r);
    if (!FillQRCode(r)) {
        ShowFailure(w, r);
        return false;
    }
    const double netto = NettoValue("NETTO");
    // Net times the transport rate plus the row's price. For example, 25.48 × 100 + 5000 gives
    // 7548.
    const double total = netto * DM->qTTN->fieldValue(QStringLiteral("PRICE_TRANS_TONNA")).toDouble() + NettoValue("PRICE");
    FillTTNWordMemos(r, netto, NettoValue("BRUTTO"), total);

    bool ok = false;
    // The print path prepares and then prints without a dialog. If prepare fails, ok stays false
    // and the failure is shown.
    if (preview) {
        ok = r.showPreview(&w);
    } else if (r.prepare()) {
        r.setPrintDialogEnabled(false);
        ok = r.print(&w);
    }
    if (!ok)
        ShowFailure(w, r);
    return ok;
}

void PM_Report_TTNMaketClick(TKvArm& w)
{
    if (!DM->CheckAccess(QStringLiteral("ADM"))) {
        ui::showMessage(u("У вас нет полномочий администратора комплекса для редактирования макета."),
                        w.windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, &w);
        return;
    }
    Report& r = Report_TTN();
    // a missing template opens blank, and the designer saves it as a new one
    if (!r.loadFromFile(TTNTemplatePath()) && !r.isLoaded()) {
        ShowFailure(w, r);
        return;
    }
    BindDatasets(r);
    r.design(&w);
}

// --------------------------------------------------------------- filling

QString QRPayload(const QString& inn, const QString& ttnNumber, double price)
{
    const QStringList lines{
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"),
        QStringLiteral("<bar2 xmlns=\"%1\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xsi:noNamespaceSchemaLocation=\"Barcode2_01.xsd\">")
            .arg(QLatin1String(kBarcodeNamespace)),
        QStringLiteral("  <findlist>"),
        QStringLiteral("    <find  oofind=\"inn\">[INN]</find>"),
        QStringLiteral("  </findlist>"),
        QStringLiteral("  <parlist>"),
        QStringLiteral("    <par fld_code=\"TTN\">[TTN]</par>"),
        QStringLiteral("    <par fld_code=\"SUM\">[SUM]</par>"),
        QStringLiteral("  </parlist>"),
        QStringLiteral("</bar2>"),
    };
    // The C locale always gives a point: 7548 becomes "7548.00". The INN and the waybill number
    // are escaped for XML; the sum needs no escaping.
    const QString sum = FormatFloat(QStringLiteral("0.00"), price, QLocale::c());
    const std::pair<QString, QString> values[] = {
        {QStringLiteral("[INN]"), inn.toHtmlEscaped()},
        {QStringLiteral("[TTN]"), ttnNumber.toHtmlEscaped()},
        {QStringLiteral("[SUM]"), sum},
    };
    // one pass: a value is never searched again, whatever it holds
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    QString out;
    out.reserve(text.size() + 64);
    // At each index the three placeholders are tried. A match copies the value and jumps past the
    // placeholder; otherwise one character is copied.
    for (int i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [placeholder, value] : values) {
            if (QStringView(text).mid(i).startsWith(placeholder)) {
                out += value;
                i += placeholder.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

QImage QRCodeImage(const QString& text)
{
    const QByteArray data = text.toUtf8();
    // QRcode_free runs on every path. Version 0 lets libqrencode pick the smallest version that
    // fits; a null result means the text did not fit.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), 0, QR_ECLEVEL_L),
        QRcode_free);
    if (!code)
        return QImage();
    const int margin = 4, pixel = 3;
    // For example, a width of 25 modules gives (25 + 8) × 3 = 99 pixels a side.
    const int side = (code->width + 2 * margin) * pixel;
    QImage image(side, side, QImage::Format_Mono);
    // Index 0 is white and index 1 black; fill(0) gives the white background and quiet zone.
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    image.fill(0);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                for (int dy = 0; dy < pixel; ++dy)
                    for (int dx = 0; dx < pixel; ++dx)
                        image.setPixel((x + margin) * pixel + dx, (y + margin) * pixel + dy, 1);
    return image;
}

bool FillQRCode(Report& report)
{
    // A template without a QRcode object needs nothing, which counts as success.
    if (!report.findObject(QStringLiteral("QRcode")))
        return true;
    QString inn = SettingsValue(ProgramInfo.Config, QStringLiteral("INN_POLUCHATELIA"));
    // An empty INN_POLUCHATELIA falls back to kDefaultINN.
    if (inn.isEmpty())
        inn = QLatin1String(kDefaultINN);
    const QString payload =
        QRPayload(inn, DM->qNetto->fieldText(QStringLiteral("TTN_NUMBER")), NettoValue("PRICE"));
    const QImage image = QRCodeImage(payload);
    // Fails when encoding gave no image or setPicture refused it.
    return !image.isNull() && report.setPicture(QStringLiteral("QRcode"), image);
}

void FillNettoWordMemos(Report& report, double netto, double price)
{
    // whole kilograms, as the net's figures show them
    const double kg = std::isfinite(netto) ? RoundHalfAway(netto * 1000.0, 0) : 0.0;
    const QString kgText = QStringLiteral("( ") + MoneyToString(MoneyScaled(kg)) + u("кг.");
    for (const char* memo : {"Memo_NettoKg1", "Memo_NettoKg2"})
        report.setMemoFirstLine(QLatin1String(memo), kgText);

    const TMoneyParts cost = SplitMoney(price);
    // Roubles in words, then the kopeck digits. For example, 1234.56 gives words for 1234, then
    // "руб. 56 коп.".
    const QString costText = QStringLiteral("( ") + RublesInWords(cost) + u("руб. ") + KopecksText(price) + u(" коп.");
    for (const char* memo : {"Memo_NettoKgPrice1", "Memo_NettoKgPrice2"})
        report.setMemoFirstLine(QLatin1String(memo), costText);
}

void FillTTNWordMemos(Report& report, double netto, double brutto, double total)
{
    // One net memo; the same gross words go to all three gross memos.
    report.setMemoFirstLine(QStringLiteral("NettoWrite"), TonnToString(netto));
    const QString bruttoWords = TonnToString(brutto);
    for (const char* memo : {"BruttoWrite", "BruttoWrite2", "BruttoWrite3"})
        report.setMemoFirstLine(QLatin1String(memo), bruttoWords);
    // nothing to say of no money: the template's own texts stay
    if (!(total > 0))
        return;
    report.setMemoFirstLine(QStringLiteral("RubWrite"), RublesInWords(SplitMoney(total)));
    report.setMemoFirstLine(QStringLiteral("KopWrite"), KopecksText(total));
}
