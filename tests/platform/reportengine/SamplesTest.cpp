// The sample templates under Makets/: a coupon for the workstation's net
// dataset and a weighings report with its SQL tail, rendered end to end.
#include "Helpers.h"

#include "platform/reportengine/DesignerDialog.h"
#include "platform/reportengine/PreviewDialog.h"
#include "platform/reportengine/Render.h"
#include "platform/reportengine/ReportXml.h"
#include "support/MessageRecorder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>

using namespace reportengine;
using rtest::textsOf;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString sample(const char* name) { return QStringLiteral(WB_SOURCE_DIR "/Makets/") + QString::fromUtf8(name); }

void keep(const QString& file, const char* name)
{
    if (const char* dir = std::getenv("REPORT_SHOTS"))
        QFile::copy(file, QString::fromLocal8Bit(dir) + "/" + name);
}

// Rows as the workstation's net grid shows them (display texts carry its formats).
std::shared_ptr<TableDataSource> netGrid()
{
    auto ds = std::make_shared<TableDataSource>(QStringList{
        "ID", "DT_EVENT", "MAIN_NUMBER", "MARKA_NAME", "TRAILER_NUMBER", "TRAILER_MARKA", "DRIVER_FIO",
        "ORGANIZATION_OTPRAVITEL", "ORGANIZATION_POLUCHATEL", "CARGO_NAME", "BRUTTO", "DT_BRUTTO", "TARA", "DT_TARA",
        "NETTO", "PRICE", "OPERATOR_FIO"});
    ds->addRow({1042, QDateTime(), "А001АА77", "КамАЗ", "", "", "", "", "", "Песок", 20.0, QDateTime(), 10.0,
                QDateTime(), 10.0, 0.0, ""});
    const QStringList shown{"1043", "05.03.2024 07:09", "А123ВС750", "КамАЗ 6520", "ВХ4567 50", "НефАЗ 9509",
                            "Петров Пётр Петрович", "ООО «Карьер Север»", "АО «Бетон-Строй»",
                            "Щебень гранитный 20-40", "25.500", "05.03.2024 07:05", "13.000", "04.03.2024 18:40",
                            "12.500 т", "1234.56 р", "Сидорова А. В."};
    QVariantList values;
    for (const QString& s : shown)
        values << s;
    ds->addRow(values, shown);
    ds->setCurrentRow(1);
    return ds;
}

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

std::shared_ptr<TableDataSource> weighings(int count)
{
    auto ds = std::make_shared<TableDataSource>(QStringList{
        "ID", "DT_EVENT", "MAIN_NUMBER", "CARGO_NAME", "ORGANIZATION_OTPRAVITEL", "ORGANIZATION_POLUCHATEL", "BRUTTO",
        "TARA", "NETTO", "PRICE"});
    ds->setFieldFormat("DT_EVENT", "dd.mm.yyyy hh:nn");
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    for (int i = 1; i <= count; ++i)
        ds->addRow({i, start.addSecs(i * 1800), QStringLiteral("А%1ВС750").arg(i, 3, 10, QChar('0')),
                    i % 3 ? QStringLiteral("Щебень гранитный 20-40") : QStringLiteral("Песок строительный"),
                    QStringLiteral("ООО «Карьер Север»"), QStringLiteral("АО «Бетон-Строй»"), 13.0 + i * 0.5, 13.0,
                    i * 0.5, i * 100.0});
    return ds;
}

void designUnchanged(const QString& source)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QFileInfo(source).fileName());
    ASSERT_TRUE(QFile::copy(source, copy));
    Report r;
    ASSERT_TRUE(r.loadFromFile(copy)) << r.errorText().toStdString();
    DialogDriver dialogs;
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

TEST(Samples, TheyAreWrittenInTheEnginesOwnForm)
{
    for (const char* name : {"Талон взвешивания.frc", "Реестр взвешиваний.frn"}) {
        ReportModel m;
        QString error;
        ASSERT_TRUE(loadReportFile(sample(name), &m, &error)) << error.toStdString();
        EXPECT_EQ(writeReport(m), readAll(sample(name))) << name;
    }
}

TEST(Samples, CouponPrintsWithoutADialogPreviewsAndRoundTripsThroughTheDesigner)
{
    QTemporaryDir dir;
    Report r;
    ASSERT_TRUE(r.loadFromFile(sample("Талон взвешивания.frc"))) << r.errorText().toStdString();
    r.bindDataSource("DBDataset_Netto", netGrid());
    for (const char* memo : {"Memo_NettoKg1", "Memo_NettoKg2"})
        EXPECT_TRUE(r.setMemoFirstLine(memo, "( двенадцать тысяч пятьсот кг."));
    for (const char* memo : {"Memo_NettoKgPrice1", "Memo_NettoKgPrice2"})
        EXPECT_TRUE(r.setMemoFirstLine(memo, "( одна тысяча двести тридцать четыре руб. 56 коп."));
    EXPECT_TRUE(r.setPicture("QRcode", qrLike()));
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    ASSERT_EQ(r.prepared().pages.size(), 1u);
    EXPECT_EQ(textsOf(r.prepared(), "Caption1"), QStringList{"ТАЛОН ВЗВЕШИВАНИЯ № 1043"});
    EXPECT_EQ(textsOf(r.prepared(), "Caption2"), QStringList{"ТАЛОН ВЗВЕШИВАНИЯ № 1043"});
    EXPECT_EQ(textsOf(r.prepared(), "Memo_NettoKg2"), QStringList{"( двенадцать тысяч пятьсот кг."});

    const QString out = dir.filePath("coupon.pdf");
    PdfPrinter printer(out);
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
    rtest::run("pdftoppm", {"-r", "90", "-png", "-singlefile", out, dir.filePath("coupon")});
    keep(dir.filePath("coupon.png"), "sample-coupon.png");

    DialogDriver dialogs;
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
    EXPECT_EQ(r.sqlTail(), "ORDER BY EVENT_NETTO.DT_EVENT");
    r.bindDataSource("DBDataset", weighings(70));
    EXPECT_TRUE(r.setMemoText("Memo_DTBEGIN", "01.03.2024"));
    EXPECT_TRUE(r.setMemoText("Memo_DTEND", "До конца работы комплекса"));
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    // landscape A4 less margins is 190 mm high; the page footer takes 7 mm.
    // Page 1: title 17 and column header 10, then rows from 37 to 192: 31.
    // Pages 2, 3: column header from 10, rows from 20 to 190: 34, then 5.
    const PreparedReport& p = r.prepared();
    ASSERT_EQ(p.pages.size(), 3u);
    EXPECT_EQ(p.pages[0].find("Cell1").size(), 31u);
    EXPECT_EQ(p.pages[1].find("Cell1").size(), 34u);
    EXPECT_EQ(p.pages[2].find("Cell1").size(), 5u);
    EXPECT_EQ(textsOf(p, "Head1").size(), 3);
    EXPECT_EQ(textsOf(p, "PageNumber"),
              (QStringList{"Страница 1 из 3", "Страница 2 из 3", "Страница 3 из 3"}));
    EXPECT_EQ(p.pages[2].find("Cell2").back().text, "02.03.2024 19:00");
    // 0.5 * (1 + ... + 70) = 1242.5; 100 * (1 + ... + 70) = 248500
    EXPECT_EQ(textsOf(p, "TotalLabel"), QStringList{"Итого взвешиваний: 70"});
    EXPECT_EQ(textsOf(p, "TotalNetto"), QStringList{"1242.500 т"});
    EXPECT_EQ(textsOf(p, "TotalPrice"), QStringList{"248500.00"});

    const QString pdf = dir.filePath("report.pdf");
    ASSERT_TRUE(r.exportPdf(pdf)) << r.errorText().toStdString();
    EXPECT_EQ(rtest::pdfPages(pdf), 3);
    const QString text = rtest::pdfText(pdf);
    for (const char* s : {"РЕЕСТР ВЗВЕШИВАНИЙ", "Период: с", "01.03.2024", "До конца работы комплекса",
                          "Грузоотправитель", "ООО «Карьер Север»", "Итого взвешиваний: 70", "Страница 3 из 3"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    rtest::run("pdftoppm", {"-r", "70", "-png", "-f", "1", "-l", "1", "-singlefile", pdf, dir.filePath("page1")});
    keep(dir.filePath("page1.png"), "sample-weighings-page1.png");
    rtest::run("pdftoppm", {"-r", "70", "-png", "-f", "3", "-l", "3", "-singlefile", pdf, dir.filePath("page3")});
    keep(dir.filePath("page3.png"), "sample-weighings-page3.png");

    designUnchanged(sample("Реестр взвешиваний.frn"));
}
