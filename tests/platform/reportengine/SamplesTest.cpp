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
#include <QRegularExpression>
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
        "NETTO", "PRICE", "OPERATOR_FIO", "DIRECTION", "ORGANIZATION_TRANSPORT", "ORGANIZATION_PLATELSHIK",
        "CARGO_LOSS"});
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

namespace {

const QString kLongCargo = QStringLiteral("Щебень из плотных горных пород гранитный фракции 20-40 мм марки 1200 для строительных работ");
const QString kLongSender = QStringLiteral("Общество с ограниченной ответственностью «Северо-Западная горнодобывающая компания Карьер Север»");
const QString kLongReceiver = QStringLiteral("Акционерное общество «Завод железобетонных изделий и товарного бетона Бетон-Строй Подольск»");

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
    return text.split(QRegularExpression(QStringLiteral("[\\s\\-]+")), Qt::SkipEmptyParts);
}

} // namespace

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
                ASSERT_EQ(column.size(), cells[0].size());
                EXPECT_DOUBLE_EQ(column[k].rect.top(), first.top());
                EXPECT_DOUBLE_EQ(column[k].rect.height(), first.height());
            }
            if (k > 0) {
                EXPECT_DOUBLE_EQ(first.top(), cells[0][k - 1].rect.bottom());
            }
            EXPECT_LE(first.bottom(), page.height() - 10 - 7 + 1e-9); // above the page footer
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
    EXPECT_TRUE(text.contains("Итого взвешиваний: 60"));
    rtest::run("pdftoppm", {"-r", "70", "-png", "-f", "1", "-l", "1", "-singlefile", pdf, dir.filePath("long")});
    keep(dir.filePath("long.png"), "sample-register-long-names.png");
}

TEST(Samples, WaybillLikeFormGrowsRowByRowWithLongAddresses)
{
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
        double bottom = rect("Caption").bottom() + 2;
        for (const auto& pair : pairs) {
            const QRectF label = rect(pair[0]), value = rect(pair[1]);
            EXPECT_EQ(label.top(), value.top()) << pair[1];
            EXPECT_EQ(label.height(), value.height()) << pair[1];
            EXPECT_GT(value.height(), 6.0) << pair[1];
            EXPECT_DOUBLE_EQ(value.top(), bottom) << pair[1];
            bottom = value.bottom();
        }
        EXPECT_DOUBLE_EQ(rect("GoodsHead").top(), bottom + 4);
        for (const char* cell : {"Mass", "Sum"}) {
            EXPECT_EQ(rect(cell).top(), rect("Goods").top()) << cell;
            EXPECT_EQ(rect(cell).height(), rect("Goods").height()) << cell;
        }
        EXPECT_EQ(p.find("Note").size(), withNote ? 1u : 0u);
        if (withNote) {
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
        EXPECT_TRUE(text.contains("12345.00"));
        rtest::run("pdftoppm", {"-r", "80", "-png", "-singlefile", pdf, dir.filePath("waybill")});
        keep(dir.filePath("waybill.png"), withNote ? "waybill-like-note.png" : "waybill-like.png");
    }
}
