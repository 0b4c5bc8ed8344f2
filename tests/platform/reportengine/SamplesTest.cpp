// The sample templates under Makets/: a coupon for the workstation's net
// dataset and a weighings report with its SQL tail, rendered end to end.
#include "Helpers.h"

#include "platform/reportengine/DesignerDialog.h"
#include "platform/reportengine/Export.h"
#include "platform/reportengine/Inserts.h"
#include "platform/reportengine/PreviewDialog.h"
#include "platform/reportengine/Render.h"
#include "platform/reportengine/ReportXml.h"
#include "support/MessageRecorder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QPrinter>
#include <QTemporaryDir>

#include <map>

using namespace reportengine;
using rtest::textsOf;

namespace {

// Returns an empty array when the file cannot be opened.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds the path of a template under Makets/ in the source tree; WB_SOURCE_DIR comes from the
// build as a string literal.
QString sample(const char* name) { return QStringLiteral(WB_SOURCE_DIR "/Makets/") + QString::fromUtf8(name); }

// Copies a produced file into the directory named by REPORT_SHOTS when that variable is set.
// Otherwise it does nothing, and the copy's result is not checked.
void keep(const QString& file, const char* name)
{
    if (const char* dir = std::getenv("REPORT_SHOTS"))
        QFile::copy(file, QString::fromLocal8Bit(dir) + "/" + name);
}

// Rows as the workstation's net grid shows them (display texts carry its formats).
std::shared_ptr<TableDataSource> netGrid()
{
    // 21 fields, in the order the grid lists them.
    auto ds = std::make_shared<TableDataSource>(QStringList{
        "ID", "DT_EVENT", "MAIN_NUMBER", "MARKA_NAME", "TRAILER_NUMBER", "TRAILER_MARKA", "DRIVER_FIO",
        "ORGANIZATION_OTPRAVITEL", "ORGANIZATION_POLUCHATEL", "CARGO_NAME", "BRUTTO", "DT_BRUTTO", "TARA", "DT_TARA",
        "NETTO", "PRICE", "OPERATOR_FIO", "DIRECTION", "ORGANIZATION_TRANSPORT", "ORGANIZATION_PLATELSHIK",
        "CARGO_LOSS"});
    // Row 0 holds raw values with no display texts; the coupon must not show it.
    ds->addRow({1042, QDateTime(), "А001АА77", "КамАЗ", "", "", "", "", "", "Песок", 20.0, QDateTime(), 10.0,
                QDateTime(), 10.0, 0.0, "", 0, "", "", 0.0});
    const QStringList shown{"1043", "05.03.2024 07:09", "А123ВС750", "КамАЗ 6520", "ВХ4567 50", "НефАЗ 9509",
                            "Петров Пётр Петрович", "ООО «Карьер Север»", "АО «Бетон-Строй»",
                            "Щебень гранитный 20-40", "25.500", "05.03.2024 07:05", "13.000", "04.03.2024 18:40",
                            "12.500 т", "1234.56 р", "Сидорова А. В.", "Вывоз", "ИП Петров П. П.",
                            "АО «Бетон-Строй»", "0.00 %"};
    QVariantList values;
    for (const QString& s : shown)
        values << s;
    // Row 1 passes the same strings as values and as display texts, so the printed text must match
    // these formatted strings exactly, for example "12.500 т".
    ds->addRow(values, shown);
    // Selecting row 1 is why the coupon's captions read № 1043 rather than 1042.
    ds->setCurrentRow(1);
    return ds;
}

// Builds a 29×29 one-bit image from an arithmetic pattern plus three 7×7 blocks in the top-left,
// top-right and bottom-left corners. For example, at (0,0) the pattern gives 0 % 5 = 0 < 2, so
// that pixel is set to 0.
QImage qrLike()
{
    QImage img(29, 29, QImage::Format_Mono);
    img.fill(1);
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 29; ++x)
            if ((x * 7 + y * 13 + x * y) % 5 < 2 || ((x < 7 || x > 21) && y < 7) || (x < 7 && y > 21))
                img.setPixel(x, y, 0);
    return img;
}

// Row i is dated 08:00 on 01.03.2024 plus i × 30 minutes. Its number is i padded to three digits;
// the cargo is "Песок строительный" when i is a multiple of 3 and the gravel otherwise; brutto is
// 13 + 0.5i, tara 13, netto 0.5i and price 100i.
std::shared_ptr<TableDataSource> weighings(int count)
{
    auto ds = std::make_shared<TableDataSource>(QStringList{
        "ID", "DT_EVENT", "MAIN_NUMBER", "CARGO_NAME", "ORGANIZATION_OTPRAVITEL", "ORGANIZATION_POLUCHATEL", "BRUTTO",
        "TARA", "NETTO", "PRICE"});
    // With this format the last of 70 rows (08:00 + 35 h) displays as "02.03.2024 19:00", which
    // the weighings test checks.
    ds->setFieldFormat("DT_EVENT", "dd.mm.yyyy hh:nn");
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    for (int i = 1; i <= count; ++i)
        ds->addRow({i, start.addSecs(i * 1800), QStringLiteral("А%1ВС750").arg(i, 3, 10, QChar('0')),
                    i % 3 ? QStringLiteral("Щебень гранитный 20-40") : QStringLiteral("Песок строительный"),
                    QStringLiteral("ООО «Карьер Север»"), QStringLiteral("АО «Бетон-Строй»"), 13.0 + i * 0.5, 13.0,
                    i * 0.5, i * 100.0});
    return ds;
}

// Copies a sample into a temporary directory, so the source tree is never written, then opens it
// in the designer. It has the designer save without edits and compares the saved bytes with the
// original sample.
void designUnchanged(const QString& source)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QFileInfo(source).fileName());
    ASSERT_TRUE(QFile::copy(source, copy));
    Report r;
    ASSERT_TRUE(r.loadFromFile(copy)) << r.errorText().toStdString();
    DialogDriver dialogs;
    // The handler gets the dialog that design() shows, requires it to be a DesignerDialog, saves
    // through it, then rejects it; the dialog's result is returned.
    dialogs.then([](QDialog& d) {
        auto* dd = qobject_cast<DesignerDialog*>(&d);
        EXPECT_NE(dd, nullptr);
        if (dd) {
            EXPECT_TRUE(dd->save());
            dd->reject();
        }
        return d.result();
    });
    r.design();
    EXPECT_EQ(readAll(copy), readAll(source));
}

using rtest::PdfPrinter;

} // namespace

// Loading each sample and writing it again must give its bytes exactly, so the files on disk are
// in the form the writer produces.
TEST(Samples, TheyAreWrittenInTheEnginesOwnForm)
{
    for (const char* name : {"Талон взвешивания.frc", "Реестр взвешиваний.frn"}) {
        ReportModel m;
        QString error;
        ASSERT_TRUE(loadReportFile(sample(name), &m, &error)) << error.toStdString();
        EXPECT_EQ(writeReport(m), readAll(sample(name))) << name;
    }
}

// The coupon is filled from the grid's current row, printed straight to PDF, previewed once, and
// finally round-tripped through the designer.
TEST(Samples, CouponPrintsWithoutADialogPreviewsAndRoundTripsThroughTheDesigner)
{
    QTemporaryDir dir;
    Report r;
    ASSERT_TRUE(r.loadFromFile(sample("Талон взвешивания.frc"))) << r.errorText().toStdString();
    r.bindDataSource("DBDataset_Netto", netGrid());
    // Each coupon text appears in two memos, suffixed 1 and 2, and both must accept a replacement
    // first line.
    for (const char* memo : {"Memo_NettoKg1", "Memo_NettoKg2"})
        EXPECT_TRUE(r.setMemoFirstLine(memo, "( двенадцать тысяч пятьсот кг."));
    for (const char* memo : {"Memo_NettoKgPrice1", "Memo_NettoKgPrice2"})
        EXPECT_TRUE(r.setMemoFirstLine(memo, "( одна тысяча двести тридцать четыре руб. 56 коп."));
    EXPECT_TRUE(r.setPicture("QRcode", qrLike()));
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    // Both copies of the coupon fit on one prepared page.
    ASSERT_EQ(r.prepared().pages.size(), 1u);
    EXPECT_EQ(textsOf(r.prepared(), "Caption1"), QStringList{"ТАЛОН ВЗВЕШИВАНИЯ № 1043"});
    EXPECT_EQ(textsOf(r.prepared(), "Caption2"), QStringList{"ТАЛОН ВЗВЕШИВАНИЯ № 1043"});
    EXPECT_EQ(textsOf(r.prepared(), "Memo_NettoKg2"), QStringList{"( двенадцать тысяч пятьсот кг."});

    const QString out = dir.filePath("coupon.pdf");
    PdfPrinter printer(out);
    // With the print dialog switched off, print() runs inside a driver given no handler, so
    // printing must not show a dialog; the output goes to the PdfPrinter's file and is read back
    // from it.
    r.setPrintDialogEnabled(false);
    {
        DialogDriver noDialogs;
        ASSERT_TRUE(r.print()) << r.errorText().toStdString();
    }
    const QString text = rtest::pdfText(out);
    for (const char* s : {"ТАЛОН ВЗВЕШИВАНИЯ № 1043", "от 05.03.2024 07:09", "А123ВС750 КамАЗ 6520",
                          "ООО «Карьер Север»", "Щебень гранитный 20-40", "12.500 т", "1234.56 р",
                          "( одна тысяча двести тридцать четыре руб. 56 коп.", "Сидорова А. В."})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    // pdftoppm with -singlefile writes coupon.png with no page-number suffix, which keep() then
    // copies.
    rtest::run("pdftoppm", {"-r", "90", "-png", "-singlefile", out, dir.filePath("coupon")});
    keep(dir.filePath("coupon.png"), "sample-coupon.png");

    DialogDriver dialogs;
    // The preview is resized and events are processed before grabbing, so the screenshot shows the
    // laid-out dialog; returning Accepted closes it, and exactly one dialog must have appeared.
    dialogs.then([](QDialog& d) {
        EXPECT_NE(qobject_cast<PreviewDialog*>(&d), nullptr);
        d.resize(900, 1000);
        QCoreApplication::processEvents();
        if (const char* shots = std::getenv("REPORT_SHOTS"))
            d.grab().save(QString::fromLocal8Bit(shots) + "/sample-coupon-preview.png");
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(r.showPreview());
    EXPECT_EQ(dialogs.shown(), 1);

    designUnchanged(sample("Талон взвешивания.frc"));
}

TEST(Samples, WeighingsReportTakesItsSqlTailAndSpansPagesWithTotals)
{
    QTemporaryDir dir;
    Report r;
    ASSERT_TRUE(r.loadFromFile(sample("Реестр взвешиваний.frn"))) << r.errorText().toStdString();
    // The template's script yields this ORDER BY clause as its SQL tail.
    EXPECT_EQ(r.sqlTail(), "ORDER BY EVENT_NETTO.DT_EVENT");
    r.bindDataSource("DBDataset", weighings(70));
    EXPECT_TRUE(r.setMemoText("Memo_DTBEGIN", "01.03.2024"));
    EXPECT_TRUE(r.setMemoText("Memo_DTEND", "До конца работы комплекса"));
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    // landscape A4 less margins is 190 mm high; the page footer takes 7 mm.
    // Page 1: title 17 and column header 10, then rows from 37 to 192: 31.
    // Pages 2, 3: column header from 10, rows from 20 to 190: 34, then 5.
    const PreparedReport& p = r.prepared();
    // The row counts in the comment above add up to 31 + 34 + 5 = 70, the number of rows bound.
    ASSERT_EQ(p.pages.size(), 3u);
    EXPECT_EQ(p.pages[0].find("Cell1").size(), 31u);
    EXPECT_EQ(p.pages[1].find("Cell1").size(), 34u);
    EXPECT_EQ(p.pages[2].find("Cell1").size(), 5u);
    // The column header appears once on each of the three pages.
    EXPECT_EQ(textsOf(p, "Head1").size(), 3);
    EXPECT_EQ(textsOf(p, "PageNumber"),
              (QStringList{"Страница 1 из 3", "Страница 2 из 3", "Страница 3 из 3"}));
    // The last row, i = 70, is 08:00 on 01.03.2024 plus 70 × 1800 s = 35 h, which gives 19:00 on
    // 02.03.2024.
    EXPECT_EQ(p.pages[2].find("Cell2").back().text, "02.03.2024 19:00");
    // 0.5 * (1 + ... + 70) = 1242.5; 100 * (1 + ... + 70) = 248500
    EXPECT_EQ(textsOf(p, "TotalLabel"), QStringList{"Итого взвешиваний:"});
    EXPECT_EQ(textsOf(p, "TotalCount"), QStringList{"70"});
    EXPECT_EQ(textsOf(p, "TotalNetto"), QStringList{"1242.500"});
    EXPECT_EQ(textsOf(p, "TotalPrice"), QStringList{"248500.00"});
    // each total stands in the column it sums
    const PreparedItem netto = p.pages[2].find("TotalNetto")[0];
    EXPECT_EQ(netto.rect.left(), p.pages[2].find("Cell9")[0].rect.left());
    EXPECT_EQ(netto.rect.width(), p.pages[2].find("Cell9")[0].rect.width());

    const QString pdf = dir.filePath("report.pdf");
    ASSERT_TRUE(r.exportPdf(pdf)) << r.errorText().toStdString();
    // The exported PDF must have the same three pages as the prepared report.
    EXPECT_EQ(rtest::pdfPages(pdf), 3);
    const QString text = rtest::pdfText(pdf);
    for (const char* s : {"РЕЕСТР ВЗВЕШИВАНИЙ", "Период: с", "01.03.2024", "До конца работы комплекса",
                          "Грузоотправитель", "ООО «Карьер Север»", "Итого взвешиваний:", "1242.500", "Страница 3 из 3"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    // Renders the first and last pages at 70 dpi for REPORT_SHOTS.
    rtest::run("pdftoppm", {"-r", "70", "-png", "-f", "1", "-l", "1", "-singlefile", pdf, dir.filePath("page1")});
    keep(dir.filePath("page1.png"), "sample-weighings-page1.png");
    rtest::run("pdftoppm", {"-r", "70", "-png", "-f", "3", "-l", "3", "-singlefile", pdf, dir.filePath("page3")});
    keep(dir.filePath("page3.png"), "sample-weighings-page3.png");

    designUnchanged(sample("Реестр взвешиваний.frn"));
}

// The cargo register over many pages: its chart, group footers and total
// agree with the sums of the rows, inbound weighings subtracted.
TEST(Samples, CargoRegisterChartAgreesWithItsRowsOverManyPages)
{
    // Builds 400 rows: rows 0–149 carry the first cargo, 150–209 the second and 210–399 the third.
    const QStringList cargos{"Песок строительный", "Пшеница 3 класса", "Щебень 20-40"};
    auto ds = std::make_shared<TableDataSource>(QStringList{"CARGO_NAME", "DT_EVENT", "MAIN_NUMBER",
                                                            "ORGANIZATION_POLUCHATEL", "DIRECTION", "NETTO", "PRICE"});
    // Sums are kept in whole grams, so the expected tonnes carry no accumulated floating-point
    // error.
    std::map<QString, long long> grams;
    long long total = 0;
    const QDateTime start(QDate(2023, 12, 1), QTime(8, 0));
    for (int i = 0; i < 400; ++i) {
        const QString cargo = cargos[i < 150 ? 0 : i < 210 ? 1 : 2];
        // Every fifth row, starting with row 0, is inbound and counts negative. Row 0 gives −8000
        // g, and row 1 gives +(8000 + 7919) = 15919 g, shown as 15.919 t.
        const bool inbound = i % 5 == 0;
        const long long g = (inbound ? -1 : 1) * (8000 + (i * 7919) % 30001);
        grams[cargo] += g;
        total += g;
        ds->addRow({cargo, start.addSecs(i * 600), QStringLiteral("А%1ВС750").arg(i, 3, 10, QChar('0')),
                    QStringLiteral("АО «Бетон-Строй»"), inbound ? QStringLiteral("Ввоз") : QStringLiteral("Вывоз"),
                    g / 1000.0, g / 10.0});
    }
    Report r;
    ASSERT_TRUE(r.loadFromFile(sample("Реестр по продукции.frn"))) << r.errorText().toStdString();
    r.bindDataSource("DBDataset", ds);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    const PreparedReport& p = r.prepared();
    EXPECT_GT(p.pages.size(), 5u);
    // Formats grams as tonnes with three decimals, as the template's totals show them.
    auto tonnes = [](long long g) { return QString::number(g / 1000.0, 'f', 3); };
    QStringList groups, bars;
    for (const QString& cargo : cargos) {
        groups << tonnes(grams[cargo]);
        bars << cargo + "\t" + tonnes(grams[cargo]);
    }
    // The group footers must appear in the order of the cargo list, each equal to its own sum.
    EXPECT_EQ(textsOf(p, "GroupTotalNetto").join(' ').toStdString(), groups.join(' ').toStdString());
    EXPECT_EQ(textsOf(p, "TotalNetto"), QStringList{tonnes(total)});
    // The chart renders as a single text item with one line per bar. Only the first two
    // tab-separated parts, the cargo and its net, are compared.
    const QStringList chart = textsOf(p, "ChartNetto");
    ASSERT_EQ(chart.size(), 1);
    QStringList shown;
    for (const QString& line : chart[0].split('\n', Qt::SkipEmptyParts))
        shown << line.section('\t', 0, 1);
    EXPECT_EQ(shown.join('\n').toStdString(), bars.join('\n').toStdString());

    // its DBF: the weights a number field, the headings beside them, the
    // weighing times a date field with their times (read by dbfread)
    QTemporaryDir dir;
    QString error;
    // The field listing prints each type letter with its decimal count, so "N3" is a number with
    // three decimals and "D0" a date.
    ASSERT_TRUE(exportReport(p, ExportFormat::Dbf, dir.filePath("r.dbf"), &error)) << error.toStdString();
    const QString fields = rtest::python("import dbfread,sys\n"
                                  "t = dbfread.DBF(sys.argv[1])\n"
                                  "print(' '.join(f.type + str(f.decimal_count) for f in t.fields))\n"
                                  "print(sum(v for r in t for v in r.values() if isinstance(v, float)))\n",
                                  {dir.filePath("r.dbf")});
    EXPECT_TRUE(fields.contains("N3")) << fields.toStdString();
    EXPECT_TRUE(fields.contains("D0")) << fields.toStdString();
}

namespace {

const QString kLongCargo = QStringLiteral("Щебень из плотных горных пород гранитный фракции 20-40 мм марки 1200 для строительных работ");
const QString kLongSender = QStringLiteral("Общество с ограниченной ответственностью «Северо-Западная горнодобывающая компания Карьер Север»");
const QString kLongReceiver = QStringLiteral("Акционерное общество «Завод железобетонных изделий и товарного бетона Бетон-Строй Подольск»");

// Copies the weighings rows and gives each row with row % 3 == 1 a long cargo, sender and receiver
// in fields 3 to 5. Of 60 rows, rows 1, 4, …, 58 are changed, which is 20 rows. The date format is
// set again because the copy is a new source.
std::shared_ptr<TableDataSource> longNames(int count)
{
    auto ds = weighings(count);
    auto out = std::make_shared<TableDataSource>(ds->fieldNames());
    out->setFieldFormat("DT_EVENT", "dd.mm.yyyy hh:nn");
    for (int row = 0; row < count; ++row) {
        QVariantList values;
        for (int f = 0; f < ds->fieldNames().size(); ++f)
            values << ds->value(row, f);
        if (row % 3 == 1) {
            values[3] = kLongCargo;
            values[4] = kLongSender;
            values[5] = kLongReceiver;
        }
        out->addRow(values);
    }
    return out;
}

// The words of a text as pdftotext gives them back: a word broken at its
// hyphen comes back in two pieces.
QStringList wordsOf(const QString& text)
{
    // Splits on runs of whitespace and hyphens and drops empty pieces, so a word split at a hyphen
    // still matches piece by piece.
    return text.split(QRegularExpression(QStringLiteral("[\\s\\-]+")), Qt::SkipEmptyParts);
}

} // namespace

// Every row's ten cells must share one top and one height, and each row must start at the previous
// row's bottom. No row may reach into the page footer, and only the long-named rows may grow.
TEST(Samples, RegisterWithLongNamesKeepsEveryWordAndOneHeightPerRow)
{
    QTemporaryDir dir;
    Report r;
    ASSERT_TRUE(r.loadFromFile(sample("Реестр взвешиваний.frn"))) << r.errorText().toStdString();
    r.bindDataSource("DBDataset", longNames(60));
    const QString pdf = dir.filePath("register.pdf");
    ASSERT_TRUE(r.exportPdf(pdf)) << r.errorText().toStdString();
    const PreparedReport& p = r.prepared();
    int rows = 0, tall = 0;
    for (const PreparedPage& page : p.pages) {
        std::vector<std::vector<PreparedItem>> cells;
        for (int c = 1; c <= 10; ++c)
            cells.push_back(page.find(QStringLiteral("Cell%1").arg(c)));
        for (size_t k = 0; k < cells[0].size(); ++k) {
            const QRectF first = cells[0][k].rect;
            for (const auto& column : cells) {
                // Every cell column on a page must have as many items as the first, or the index k
                // would run past a shorter one.
                ASSERT_EQ(column.size(), cells[0].size());
                EXPECT_DOUBLE_EQ(column[k].rect.top(), first.top());
                EXPECT_DOUBLE_EQ(column[k].rect.height(), first.height());
            }
            if (k > 0) {
                EXPECT_DOUBLE_EQ(first.top(), cells[0][k - 1].rect.bottom());
            }
            EXPECT_LE(first.bottom(), page.height() - 10 - 7 + 1e-9); // above the page footer
            // Rows taller than 5 mm are counted; with the long names on 20 of 60 rows, exactly 20
            // must be.
            tall += first.height() > 5;
            ++rows;
        }
    }
    EXPECT_EQ(rows, 60);
    EXPECT_EQ(tall, 20);
    const QString text = rtest::pdfText(pdf);
    for (const QString& value : {kLongCargo, kLongSender, kLongReceiver})
        for (const QString& w : wordsOf(value))
            EXPECT_TRUE(text.contains(w)) << w.toStdString();
    // The total count follows its label after one or more spaces in the extracted text.
    EXPECT_TRUE(text.contains(QRegularExpression("Итого взвешиваний: +60 ")));
    rtest::run("pdftoppm", {"-r", "70", "-png", "-f", "1", "-l", "1", "-singlefile", pdf, dir.filePath("long")});
    keep(dir.filePath("long.png"), "sample-register-long-names.png");
}

TEST(Samples, WaybillLikeFormGrowsRowByRowWithLongAddresses)
{
    // The form stacks label/value rows that start 6 mm apart, each 6 mm high, so each row begins
    // exactly where the one above ends until values grow.
    const QString form = rtest::page(R"(
<band type="ReportTitle" name="Form" height="90">
 <memo name="Caption" left="0" top="0" width="190" height="8" font-size="13" bold="1" halign="center">ТОВАРНО-ТРАНСПОРТНАЯ НАКЛАДНАЯ № [DS."TTN_NUMBER"]</memo>
 <memo name="SenderLabel" left="0" top="10" width="45" height="6" frame="ltrb" fill="#eeeeee">Грузоотправитель</memo>
 <memo name="Sender" left="45" top="10" width="145" height="6" frame="ltrb" autoheight="1">[DS."SENDER"], [DS."SENDER_ADR"]</memo>
 <memo name="ReceiverLabel" left="0" top="16" width="45" height="6" frame="ltrb" fill="#eeeeee">Грузополучатель</memo>
 <memo name="Receiver" left="45" top="16" width="145" height="6" frame="ltrb" autoheight="1">[DS."RECEIVER"], [DS."RECEIVER_ADR"]</memo>
 <memo name="LoadingLabel" left="0" top="22" width="45" height="6" frame="ltrb" fill="#eeeeee">Пункт погрузки</memo>
 <memo name="Loading" left="45" top="22" width="145" height="6" frame="ltrb" autoheight="1">[DS."LOADING"]</memo>
 <memo name="GoodsHead" left="0" top="32" width="100" height="6" frame="ltrb" bold="1" halign="center">Наименование груза</memo>
 <memo name="MassHead" left="100" top="32" width="30" height="6" frame="ltrb" bold="1" halign="center">Масса, т</memo>
 <memo name="SumHead" left="130" top="32" width="60" height="6" frame="ltrb" bold="1" halign="center">Сумма, руб.</memo>
 <memo name="Goods" left="0" top="38" width="100" height="6" frame="ltrb" autoheight="1">[DS."CARGO"]</memo>
 <memo name="Mass" left="100" top="38" width="30" height="6" frame="ltrb" halign="right">[DS."NETTO"|0.000]</memo>
 <memo name="Sum" left="130" top="38" width="60" height="6" frame="ltrb" halign="right">[DS."NETTO" * DS."PRICE_T"|0.00]</memo>
 <memo name="Note" left="0" top="46" width="190" height="6" autoheight="1" visible-if="DS.&quot;NOTE&quot; &lt;&gt; ''">Особые отметки: [DS."NOTE"]</memo>
 <memo name="Handed" left="0" top="56" width="95" height="6">Груз сдал ____________</memo>
 <memo name="Taken" left="95" top="56" width="95" height="6">Груз принял ____________</memo>
 <line name="Cut" left="0" top="64" width="190" height="0" frame-style="dash"/>
</band>)");
    const QString longAddress = QStringLiteral(
        "142100, Российская Федерация, Московская область, городской округ Подольск, микрорайон Климовск, "
        "Северо-Западная промышленная зона, улица Индустриальная, владение 17, строение 4, помещение 12, склад № 3");
    const QString otherAddress = QStringLiteral(
        "117342, город Москва, внутригородская территория муниципальный округ Коньково, улица Бутлерова, "
        "дом 17Б, этаж 4, помещение XI, комната 45, приёмка грузов с 8:00 до 17:00 по рабочим дням");
    QTemporaryDir dir;
    // Runs once without a note and once with a long one, to see the note hidden and then growing.
    for (const bool withNote : {false, true}) {
        Report r;
        rtest::load(r, rtest::templateXml(form));
        auto ds = std::make_shared<TableDataSource>(QStringList{"TTN_NUMBER", "SENDER", "SENDER_ADR", "RECEIVER",
                                                                "RECEIVER_ADR", "LOADING", "CARGO", "NETTO",
                                                                "PRICE_T", "NOTE"});
        ds->addRow({"000417", kLongSender, longAddress, kLongReceiver, otherAddress, longAddress, kLongCargo, 12.345,
                    1000.0, withNote ? otherAddress : QString()});
        ds->setCurrentRow(0);
        r.bindDataSource("DS", ds);
        const QString pdf = dir.filePath(withNote ? "waybill-note.pdf" : "waybill.pdf");
        ASSERT_TRUE(r.exportPdf(pdf)) << r.errorText().toStdString();
        ASSERT_EQ(r.prepared().pages.size(), 1u);
        const PreparedPage& p = r.prepared().pages[0];
        auto rect = [&](const char* name) {
            const auto found = p.find(QString::fromLatin1(name));
            return found.empty() ? QRectF() : found[0].rect;
        };
        // a label and its value are one row; each row starts where the one above ends
        const char* pairs[][2] = {{"SenderLabel", "Sender"}, {"ReceiverLabel", "Receiver"}, {"LoadingLabel", "Loading"}};
        // The first row starts 2 mm below the caption (caption 0–8, sender at 10). Each later row
        // must start at the grown bottom of the row above, keeping the template's zero gap.
        double bottom = rect("Caption").bottom() + 2;
        for (const auto& pair : pairs) {
            const QRectF label = rect(pair[0]), value = rect(pair[1]);
            EXPECT_EQ(label.top(), value.top()) << pair[1];
            EXPECT_EQ(label.height(), value.height()) << pair[1];
            // The long names and addresses must wrap, so every value row grows past its 6 mm.
            EXPECT_GT(value.height(), 6.0) << pair[1];
            EXPECT_DOUBLE_EQ(value.top(), bottom) << pair[1];
            bottom = value.bottom();
        }
        // In the template the goods header sits 4 mm below the loading row (28 to 32), and that
        // gap must survive the growth.
        EXPECT_DOUBLE_EQ(rect("GoodsHead").top(), bottom + 4);
        for (const char* cell : {"Mass", "Sum"}) {
            EXPECT_EQ(rect(cell).top(), rect("Goods").top()) << cell;
            EXPECT_EQ(rect(cell).height(), rect("Goods").height()) << cell;
        }
        EXPECT_EQ(p.find("Note").size(), withNote ? 1u : 0u);
        if (withNote) {
            // The note keeps its 2 mm gap below the goods row (44 to 46).
            EXPECT_DOUBLE_EQ(rect("Note").top(), rect("Goods").bottom() + 2);
        }
        // a note left out keeps its place; one that grows pushes the signatures down
        const double signatures = withNote ? rect("Note").bottom() + 4 : rect("Goods").bottom() + 12;
        EXPECT_DOUBLE_EQ(rect("Handed").top(), signatures);
        EXPECT_DOUBLE_EQ(rect("Cut").top(), rect("Handed").bottom() + 2);

        const QString text = rtest::pdfText(pdf);
        for (const QString& value : {kLongSender, kLongReceiver, kLongCargo, longAddress, otherAddress})
            for (const QString& w : wordsOf(value))
                EXPECT_TRUE(text.contains(w)) << w.toStdString();
        // The sum memo multiplies 12.345 by 1000 and formats it as 12345.00.
        EXPECT_TRUE(text.contains("12345.00"));
        rtest::run("pdftoppm", {"-r", "80", "-png", "-singlefile", pdf, dir.filePath("waybill")});
        keep(dir.filePath("waybill.png"), withNote ? "waybill-like-note.png" : "waybill-like.png");
    }
}

namespace {

// A template's datasets as one row each, with every field its objects name:
// empty texts, but for the values given by "DATASET.FIELD".
std::map<QString, std::shared_ptr<TableDataSource>> oneRowOf(const QString& file,
                                                             const std::map<QString, QVariant>& values)
{
    ReportModel m;
    QString error;
    EXPECT_TRUE(loadReportFile(file, &m, &error)) << error.toStdString();
    std::map<QString, QStringList> fields;
    for (const Page& page : m.pages)
        for (const Band& band : page.bands)
            for (const ReportObject& o : band.objects)
                for (const Reference& r : references(o.text))
                    if (r.kind == Reference::Kind::Field && !fields[r.dataset].contains(r.name))
                        fields[r.dataset] << r.name;
    std::map<QString, std::shared_ptr<TableDataSource>> out;
    for (const auto& [name, list] : fields) {
        auto ds = std::make_shared<TableDataSource>(list);
        QVariantList row;
        for (const QString& f : list) {
            const auto v = values.find(name + "." + f);
            row << (v == values.end() ? QVariant(QString()) : v->second);
        }
        ds->addRow(row);
        ds->setCurrentRow(0);
        out[name] = ds;
    }
    return out;
}

} // namespace

// The waybill's parties and places read "name, address", or the name alone
// without a stray comma where the address is empty, on both pages; the
// captions of the signature lines stand under their lines; figures set to
// the right keep off the lines of their cells.
TEST(Samples, WaybillSeparatesAddressesOnlyWhereThereAreAnyAndKeepsFiguresOffTheLines)
{
    // Each party names a field whose value and "_ADR" address feed the listed memos, on the front
    // page and, where given, the back page.
    const struct {
        const char* dataset;
        const char* field; // with _ADR: the address
        QStringList memos; // front page, back page
    } parties[] = {
        {"DBDataset_Netto", "ORGANIZATION_TRANSPORT", {"Carrier", "BackCarrier"}},
        {"DBDataset_Netto", "ORGANIZATION_OTPRAVITEL", {"Otpravitel"}},
        {"DBDataset_Netto", "ORGANIZATION_POLUCHATEL", {"Poluchatel"}},
        {"DBDataset_Netto", "ORGANIZATION_PLATELSHIK", {"Platelshik"}},
        {"DBDataset_TTN", "PUNKT_POGRUZKI", {"Loading", "BackLoading"}},
        {"DBDataset_TTN", "PUNKT_RASGRUSKI", {"Unloading", "BackUnloading"}},
        {"DBDataset_TTN", "PEREADRESOVKA", {"Readdress", "BackReaddress"}},
    };
    QTemporaryDir dir;
    for (const bool withAddress : {false, true}) {
        SCOPED_TRACE(withAddress ? "with addresses" : "without addresses");
        std::map<QString, QVariant> values{{"DBDataset_Netto.NETTO", 12.345},
                                           {"DBDataset_Netto.BRUTTO", 25.5},
                                           {"DBDataset_Netto.PRICE", 1234.56},
                                           {"DBDataset_Netto.CARGO_PRICE_TONNA", 100.0},
                                           {"DBDataset_Netto.CARGO_VALUME", 0.0},
                                           {"DBDataset_TTN.PRICE_TRANS_TONNA", 150.0}};
        for (const auto& p : parties) {
            const QString name = QString::fromLatin1(p.dataset) + "." + p.field;
            // The field name goes into the value, so each memo's expected text is distinct from
            // the others.
            values[name] = QStringLiteral("ИП Сидоров С. С. (%1)").arg(p.field);
            values[name + "_ADR"] = withAddress ? QStringLiteral("г. Климовск, ул. Заводская, 3") : QString();
        }
        Report r;
        ASSERT_TRUE(r.loadFromFile(sample("TTN.fr3"))) << r.errorText().toStdString();
        for (const auto& [name, ds] : oneRowOf(sample("TTN.fr3"), values))
            r.bindDataSource(name, ds);
        const QString pdf = dir.filePath(withAddress ? "ttn-address.pdf" : "ttn.pdf");
        ASSERT_TRUE(r.exportPdf(pdf)) << r.errorText().toStdString();
        keep(pdf, withAddress ? "sample-waybill-address.pdf" : "sample-waybill.pdf");
        for (int page : {1, 2}) {
            const QString stem = QStringLiteral("look-%1-%2").arg(withAddress).arg(page);
            rtest::run("pdftoppm", {"-r", "80", "-png", "-f", QString::number(page), "-l", QString::number(page),
                                    "-singlefile", pdf, dir.filePath(stem)});
            keep(dir.filePath(stem + ".png"), QStringLiteral("sample-waybill%1-page%2.png")
                                                  .arg(withAddress ? "-address" : "")
                                                  .arg(page)
                                                  .toUtf8()
                                                  .constData());
        }
        const PreparedReport& prepared = r.prepared();
        ASSERT_EQ(prepared.pages.size(), 2u);
        for (const auto& p : parties) {
            const QString name = QString::fromLatin1(p.dataset) + "." + p.field;
            // With an address the memo must read "name, address"; with an empty one it must read
            // just the name, with no comma.
            const QString expected = values[name].toString()
                + (withAddress ? ", " + values[name + "_ADR"].toString() : QString());
            for (const QString& memo : p.memos)
                EXPECT_EQ(textsOf(prepared, memo), QStringList{expected}) << memo.toStdString();
        }
        // The layout checks below run only in the run without addresses.
        if (withAddress)
            continue;

        // every caption of a signature line is centred under its line
        int captions = 0;
        // Each item named with the suffix "Hint" is a caption, and removing those four letters
        // gives its line's name, so "XHint" pairs with "X". That line must be unique, drawn by its
        // bottom frame, and have the caption centred beneath it. The front page holds 15 such
        // captions.
        for (const PreparedItem& hint : prepared.pages[0].items()) {
            if (!hint.name.endsWith("Hint"))
                continue;
            ++captions;
            const auto line = prepared.pages[0].find(hint.name.chopped(4));
            ASSERT_EQ(line.size(), 1u) << hint.name.toStdString();
            EXPECT_NEAR(hint.rect.center().x(), line[0].rect.center().x(), 1e-9) << hint.name.toStdString();
            EXPECT_NEAR(hint.rect.top(), line[0].rect.bottom(), 1e-9) << hint.name.toStdString();
            EXPECT_TRUE(line[0].frame.bottom) << hint.name.toStdString();
        }
        EXPECT_EQ(captions, 15);

        // a millimetre and more between a figure and its cell's right line
        for (int page : {1, 2}) {
            // Each page is rendered at 300 dpi so the gap between text and border can be measured
            // in millimetres.
            rtest::run("pdftoppm", {"-r", "300", "-png", "-f", QString::number(page), "-l", QString::number(page),
                                    "-singlefile", pdf, dir.filePath("fine")});
            const QImage img(dir.filePath("fine.png"));
            ASSERT_FALSE(img.isNull());
            for (const PreparedItem& cell : prepared.pages[size_t(page - 1)].items()) {
                // Only right-aligned, non-empty text items with a right border are checked; each
                // needs at least 1 mm clear to the left of that border.
                if (cell.kind == PreparedItem::Kind::Text && cell.hAlign == HAlign::Right && cell.frame.right
                    && !cell.text.isEmpty()) {
                    EXPECT_GE(rtest::roomRightOfText(img, cell.rect, 300), 1.0) << cell.name.toStdString();
                }
            }
        }
    }
}

// The coupon's weights, money and times reach a workbook as numbers and
// dates, each in a cell of its own.
TEST(Samples, CouponExportsWeightsAndTimesAsValues)
{
    // The coupon is filled with typed values, not strings, so the workbook can receive numbers and
    // dates.
    const QString coupon = sample("Талон взвешивания.frc");
    auto sets = oneRowOf(coupon, {{"DBDataset_Netto.ID", 1043},
                                  {"DBDataset_Netto.DT_EVENT", QDateTime(QDate(2024, 3, 5), QTime(7, 9))},
                                  {"DBDataset_Netto.BRUTTO", 25.5},
                                  {"DBDataset_Netto.DT_BRUTTO", QDateTime(QDate(2024, 3, 5), QTime(7, 5))},
                                  {"DBDataset_Netto.TARA", 13.0},
                                  {"DBDataset_Netto.DT_TARA", QDateTime(QDate(2024, 3, 4), QTime(18, 40))},
                                  {"DBDataset_Netto.NETTO", 12.5},
                                  {"DBDataset_Netto.PRICE", 1234.56}});
    auto& ds = sets.at("DBDataset_Netto");
    // as the workstation's grid shows them
    for (const char* f : {"DT_EVENT", "DT_BRUTTO", "DT_TARA"})
        ds->setFieldFormat(f, "dd.mm.yyyy hh:nn");
    for (const char* f : {"BRUTTO", "TARA", "NETTO"})
        ds->setFieldFormat(f, "0.000 т");
    ds->setFieldFormat("PRICE", "0.00 руб.");
    Report r;
    ASSERT_TRUE(r.loadFromFile(coupon)) << r.errorText().toStdString();
    r.bindDataSource("DBDataset_Netto", ds);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(exportReport(r.prepared(), ExportFormat::Xlsx, dir.filePath("c.xlsx"), &error)) << error.toStdString();
    // Each output line is one worksheet row, with cells joined by "|" and each value followed by
    // "@" and its number format.
    const QStringList rows = rtest::python(rtest::kXlsxCells, {dir.filePath("c.xlsx")}).split('\n');
    for (const QString& expected :
         {QStringLiteral("'от'|datetime.datetime(2024, 3, 5, 7, 9) @ dd.mm.yyyy hh:mm|'Экземпляр весовой'"),
          QStringLiteral("'от'|datetime.datetime(2024, 3, 5, 7, 9) @ dd.mm.yyyy hh:mm|'Экземпляр водителя'"),
          QStringLiteral("'Брутто'|25.5 @ 0.000\" т\"|datetime.datetime(2024, 3, 5, 7, 5) @ dd.mm.yyyy hh:mm"),
          QStringLiteral("'Тара'|13 @ 0.000\" т\"|datetime.datetime(2024, 3, 4, 18, 40) @ dd.mm.yyyy hh:mm"),
          QStringLiteral("'Нетто'|12.5 @ 0.000\" т\""), QStringLiteral("'Стоимость'|1234.56 @ 0.00\" руб.\"")})
        EXPECT_EQ(rows.count(expected), expected.startsWith("'от'") ? 1 : 2)
            << expected.toStdString() << "\n" << rows.join('\n').toStdString();
}
