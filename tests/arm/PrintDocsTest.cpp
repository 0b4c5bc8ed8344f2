// Coupons and the waybill printed through the real report engine and the
// real templates of Makets/: text read back with pdftotext, the QR code
// decoded from the rendered page with zbarimg.
#include "DocFixture.h"

#include "arm/PrintDocs.h"
#include "platform/reportengine/DesignerDialog.h"
#include "platform/reportengine/Helpers.h"
#include "platform/reportengine/PreviewDialog.h"
#include "platform/reportengine/Render.h"
#include "platform/reportengine/ReportXml.h"
#include "support/CupsServer.h"

#include <QSqlError>
#include <QSqlQuery>

#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFileDialog>
#include <QMenu>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>

using namespace doctest;
using rtest::PdfPrinter;

namespace {

// WB_SOURCE_DIR must expand to a string literal, since it is joined to the folder name at compile
// time.
QString sample(const char* name) { return QStringLiteral(WB_SOURCE_DIR "/Makets/") + QString::fromUtf8(name); }

// Pages kept for a look when DOC_SHOTS names a folder.
void keep(const QString& file, const QString& name)
{
    // Nothing is kept without DOC_SHOTS. An older file of the same name is removed first because
    // QFile::copy does not overwrite.
    if (const char* dir = std::getenv("DOC_SHOTS")) {
        QFile::remove(QString::fromLocal8Bit(dir) + "/" + name);
        QFile::copy(file, QString::fromLocal8Bit(dir) + "/" + name);
    }
}

// The QR codes of a PNG page, as their raw bytes.
QByteArray decodeQr(const QString& png)
{
    QProcess p;
    // --raw drops the symbol-type prefix and -Sbinary leaves the bytes as encoded, so the output
    // compares directly with the payload text.
    p.start("zbarimg", {"--quiet", "--raw", "-Sbinary", png});
    // If zbarimg takes more than a minute, the test records a failure and goes on with an empty
    // result.
    if (!p.waitForFinished(60000)) {
        ADD_FAILURE() << "zbarimg did not finish";
        return {};
    }
    return p.readAllStandardOutput();
}

// The reference payload, written out by hand.
QString payload(const QString& inn, const QString& ttn, const QString& sum)
{
    // The payload is built independently of QRPayload, with CRLF line ends and the three values
    // filled in order by arg. Callers pass values already escaped, as they must appear in the
    // output.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                          "<bar2 xmlns=\"urn:weighbridge:barcode2\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xsi:noNamespaceSchemaLocation=\"Barcode2_01.xsd\">\r\n"
                          "  <findlist>\r\n"
                          "    <find  oofind=\"inn\">%1</find>\r\n"
                          "  </findlist>\r\n"
                          "  <parlist>\r\n"
                          "    <par fld_code=\"TTN\">%2</par>\r\n"
                          "    <par fld_code=\"SUM\">%3</par>\r\n"
                          "  </parlist>\r\n"
                          "</bar2>\r\n")
        .arg(inn, ttn, sum);
}

class PrintDocsTest : public DocFixture {
protected:
    // Each test gets fresh copies of the coupon template and the waybill template in the program's
    // Makets folder, the paths that MaketsDir and TTNTemplatePath give.
    void SetUp() override
    {
        DocFixture::SetUp();
        QDir(programDir()).mkdir("Makets");
        ASSERT_TRUE(QFile::copy(sample("Талон взвешивания.frc"), MaketsDir() + u("Талон взвешивания.frc")));
        ASSERT_TRUE(QFile::copy(sample("TTN.fr3"), TTNTemplatePath()));
    }
    // The printer factory is reset before the base teardown so that a factory one test sets does
    // not reach the next test.
    void TearDown() override
    {
        reportengine::setPrinterFactory({});
        DocFixture::TearDown();
    }

    // A weighing with parties, people and a waybill, as a site fills it.
    int weighingWithWaybill()
    {
        person(1, u("Петров Пётр Петрович"), -1, u("водитель"));
        org(5, u("ООО «Карьер Север»"), u("Московская обл., г. Подольск, ул. Карьерная, 1"));
        org(6, u("АО «Бетон-Строй»"), u("г. Москва, ул. Строителей, 12"));
        org(7, u("ИП Сидоров С. С."), u("г. Климовск, ул. Заводская, 3"));
        person(2, u("Кузнецова Ольга Игоревна"), 5, u("кладовщик"));
        person(3, u("Орлова Мария Петровна"), 5, u("главный бухгалтер"));
        person(4, u("Смирнов Андрей Юрьевич"), 6, u("прораб"));
        // Cargo 10 is the one the weighing below refers to; its price, code, article, unit and
        // packing appear on the waybill.
        db_.exec("INSERT INTO CARGO (ID, NAME, PRICE, LOSS, CODE, ARTIKUL, ED, PACKING) VALUES "
                 "(10, ?, 100, 0, '0812', 'ЩГ-2040', 'т', 'навалом')",
                 {u("Щебень гранитный 20-40")});
        // The net is 25.5 − 13.155 = 12.345 t. The coupon prints it as is, and the waybill's words
        // round it to двенадцать ,35.
        const int id = netto({.poluchatel = 6, .otpravitel = 5, .platelshik = 6, .transportOrg = 7, .driver = 1,
                              .cargo = 10, .tara = 13.155, .brutto = 25.5, .direction = 1, .price = 100});
        // The row's price is set afterwards to a fixed 1234.56, which the coupon, the waybill and
        // the QR sum all show.
        db_.exec("UPDATE EVENT_NETTO SET PRICE = 1234.56 WHERE ID = ?", {id});
        // The people are linked by id: 4 received the cargo, 2 released it and 3 is the
        // accountant. 150 per tonne gives a transport cost of 12.345 × 150 = 1851.75.
        db_.exec("INSERT INTO TTN (ID, EVENT_NETTO_ID, NUMBER, DT_TTN, DT_DOSTAVKI, PRICE_TRANS_TONNA, "
                 "PUNKT_POGRUZKI_ID, PUNKT_RASGRUSKI_ID, PEREADRESOVKA_ID, VID_PEREVOZKI, DOVER_NUM, DOVER_DATE, "
                 "DOVER_ORGANIZATION_ID, GRUZ_POLUCHIL_ID, GRUZ_OTPUSTIL_ID, BUXGALTER_ID, GRUZ_PROIZVEL_ID) VALUES "
                 "(1, ?, ?, '2024-03-05 07:15:00', '2024-03-06 00:00:00', 150, 5, 6, -1, ?, 'Д-17', '2024-03-01', 6, "
                 "4, 2, 3, 0)",
                 {id, u("ЖТ / 000187"), u("сдельная")});
        return id;
    }

    // -singlefile makes pdftoppm write stem.png without a page suffix, and the returned path
    // relies on that. -f and -l pick the one page.
    QString pdfToPng(const QString& pdf, const QString& stem, int page = 1, int dpi = 150)
    {
        rtest::run("pdftoppm", {"-r", QString::number(dpi), "-png", "-f", QString::number(page), "-l",
                                QString::number(page), "-singlefile", pdf, QDir(out_.path()).filePath(stem)});
        return QDir(out_.path()).filePath(stem + ".png");
    }

    // The preview as the operator sees it, saved as PDF through its own export.
    int exportFromPreview(QDialog& d, const QString& pdf, const char* shot)
    {
        // If the dialog is not a preview, the test records a failure and returns Rejected so that
        // it can go on.
        auto* preview = qobject_cast<reportengine::PreviewDialog*>(&d);
        EXPECT_NE(preview, nullptr);
        if (!preview)
            return int(QDialog::Rejected);
        // The report is prepared through the event loop. Polling in 50 ms slices, for at most a
        // minute, lets it finish before the export.
        const QDeadlineTimer deadline(60000);
        while (preview->isPreparing() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(preview->exportPdfTo(pdf));
        // The dialog gets a fixed size before the optional screenshot so that every grab has the
        // same size.
        d.resize(900, 1000);
        QCoreApplication::processEvents();
        if (const char* shots = std::getenv("DOC_SHOTS"))
            d.grab().save(QString::fromLocal8Bit(shots) + "/" + shot);
        // Accepted tells the driver the preview was closed normally.
        return int(QDialog::Accepted);
    }

    // The PDFs and PNGs of one test live here and go away with the fixture.
    QTemporaryDir out_;
};

} // namespace

TEST_F(PrintDocsTest, QrPayloadEscapesItsValuesInOnePass)
{
    // 1234.5 is written with two decimals, as 1234.50.
    EXPECT_EQ(QRPayload("7701234567", u("ЖТ / 000187"), 1234.5), payload("7701234567", u("ЖТ / 000187"), "1234.50"));
    // a value that holds markup or a placeholder cannot change the text around it
    EXPECT_EQ(QRPayload("[TTN]", "</par><par fld_code=\"SUM\">1", 12.345),
              payload("[TTN]", "&lt;/par&gt;&lt;par fld_code=&quot;SUM&quot;&gt;1", "12.35"));
    // & becomes &amp;, while [SUM] given as the waybill number stays plain text. A zero sum is
    // written 0.00, and above, 12.345 became 12.35.
    EXPECT_EQ(QRPayload("1&2", "[SUM]", 0), payload("1&amp;2", "[SUM]", "0.00"));
    // the sum always has a point, whatever the system's separator
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(QRPayload("1", "", 1234.5), payload("1", "", "1234.50"));
    // The default locale is process-wide, so it is set back to C for the tests that follow.
    QLocale::setDefault(QLocale::c());
}

TEST_F(PrintDocsTest, CouponMenuListsTheTemplatesWithTheirKeys)
{
    // Twelve numbered copies, R&D and the fixture's own template make fourteen templates. The
    // folder named sub.frc must not count.
    QDir makets(MaketsDir());
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(QFile::copy(sample("Талон взвешивания.frc"), makets.filePath(QStringLiteral("Талон %1.frc").arg(i, 2, 10, QChar('0')))));
    ASSERT_TRUE(QFile::copy(sample("Талон взвешивания.frc"), makets.filePath("R&D.frc")));
    makets.mkdir("sub.frc"); // a folder is no template

    const struct {
        const char* grants;
        bool editItem;
    } cases[] = {{"ARM=YES\r\nADM=YES", true}, {"ARM=YES\r\nADM=yes", false}};
    start("DISCRETE=2", cases[0].grants);
    for (const auto& c : cases) {
        UserInfo.Grants = SplitSettingsText(c.grants);
        LoadCouponMenu(*w_);
        const QList<QAction*> items = w_->PM_ReportDoc->actions();
        ASSERT_EQ(items.size(), c.editItem ? 16 : 14) << c.grants;
        // R&D comes first. Its & is doubled in the text because Qt reads a single & in an action's
        // text as a mnemonic marker.
        EXPECT_EQ(items[0]->text(), "R&&D"); // the "&" stays a character of the name
        EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::Key_F1));
        EXPECT_EQ(items[1]->text(), u("Талон 01"));
        // Only the first twelve entries get keys, F1 to F12.
        EXPECT_EQ(items[11]->shortcut(), QKeySequence(Qt::Key_F12));
        EXPECT_EQ(items[12]->text(), u("Талон 12"));
        EXPECT_TRUE(items[12]->shortcut().isEmpty()); // the thirteenth has none
        EXPECT_EQ(items[13]->text(), u("Талон взвешивания"));
        // The fourteenth entry carries 14 as its data, while the editing item carries −1.
        EXPECT_EQ(items[13]->data().toInt(), 14);
        if (c.editItem) {
            EXPECT_TRUE(items[14]->isSeparator());
            EXPECT_EQ(items[15]->text(), u("Редактирование макета"));
            EXPECT_EQ(items[15]->data().toInt(), -1);
        }
    }

    // no template at all: no editing item either, even for ADM
    for (const QString& f : makets.entryList({"*.frc"}, QDir::Files))
        makets.remove(f);
    // With every template removed, not even an ADM user gets the editing item.
    UserInfo.Grants = SplitSettingsText(cases[0].grants);
    LoadCouponMenu(*w_);
    EXPECT_TRUE(w_->PM_ReportDoc->actions().isEmpty());
}

TEST_F(PrintDocsTest, CouponPrintsItsWordsAndAQrCodeThatDecodes)
{
    // NO_VIEW_CUPON=YES prints without a preview. INN_POLUCHATELIA gives the INN that the QR
    // payload carries.
    start("DISCRETE=2\r\nINN_POLUCHATELIA=7701234567", "ARM=YES\r\nNO_VIEW_CUPON=YES");
    const int id = weighingWithWaybill();
    standOn(id);
    // The grid must show the net of 12.345 before printing, because the words below are derived
    // from it.
    ASSERT_NEAR(DM->qNetto->fieldValue("NETTO").toDouble(), 12.345, 1e-9);
    LoadCouponMenu(*w_);
    ASSERT_FALSE(w_->PM_ReportDoc->actions().isEmpty());

    const QString pdf = QDir(out_.path()).filePath("coupon.pdf");
    // PdfPrinter sends the report's printing to this file, and its text is then read back.
    PdfPrinter printer(pdf);
    DialogDriver noDialogs; // printed straight away: no print dialog, no preview
    w_->PM_ReportDoc->actions()[0]->trigger();
    EXPECT_EQ(noDialogs.shown(), 0);
    EXPECT_TRUE(boxes_->empty());

    const QString text = rtest::pdfText(pdf);
    // The net in words is in kilograms: 12.345 t reads as twelve thousand three hundred
    // forty-five. The price in words gives roubles, with the 56 kopecks as digits.
    for (const char* s : {"ТАЛОН ВЗВЕШИВАНИЯ №", "А123ВС750 КамАЗ", "Вывоз", "ООО «Карьер Север»", "АО «Бетон-Строй»",
                          "ИП Сидоров С. С.", "Петров Пётр Петрович", "Щебень гранитный 20-40", "25.500 т", "13.155 т",
                          "12.345 т", "1234.56 р", "( двенадцать тысяч триста сорок пять кг.",
                          "( одна тысяча двести тридцать четыре руб. 56 коп.", "Сидорова Анна Викторовна"})
        EXPECT_TRUE(text.contains(u(s))) << s << "\n" << text.toStdString();
    // The page is rendered at 200 dpi for decoding; the waybill pages kept for viewing use the
    // default 150.
    const QString png = pdfToPng(pdf, "coupon", 1, 200);
    keep(png, "coupon.png");
    // Both sides are trimmed so that trailing line ends do not decide the comparison.
    EXPECT_EQ(QString::fromUtf8(decodeQr(png)).trimmed(),
              payload("7701234567", u("ЖТ / 000187"), "1234.56").trimmed());
}

TEST_F(PrintDocsTest, CouponPreviewAndItsRefusals)
{
    // With no weighing in the grid, the first menu entry refuses with a warning and prints
    // nothing.
    start("DISCRETE=2", "ARM=YES");
    LoadCouponMenu(*w_);
    QAction* coupon = w_->PM_ReportDoc->actions().value(0);
    ASSERT_NE(coupon, nullptr);
    coupon->trigger();
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u("Сначала необходимо полностью взвесить хотя бы один автомобиль, либо вывести "
                                     "список предыдущих взвешиваний (кнопка \"Выбор времени начала отчета\")."));
    EXPECT_EQ(boxes_->last().icon, ui::Icon::Warning);

    // a net of 0 has no words; the preview shows the coupon
    const int id = netto({.tara = 10, .brutto = 10});
    standOn(id);
    boxes_->clear();
    DialogDriver driver;
    const QString previewPdf = QDir(out_.path()).filePath("preview.pdf");
    // The driver answers the preview by exporting it to a PDF. That PDF must show the empty words
    // before the kg and a net of 0.000 t.
    driver.then([&](QDialog& d) { return exportFromPreview(d, previewPdf, "coupon-preview.png"); });
    coupon->trigger();
    EXPECT_EQ(driver.shown(), 1);
    EXPECT_TRUE(boxes_->empty());
    const QString previewText = rtest::pdfText(previewPdf);
    EXPECT_TRUE(previewText.contains(u("( кг."))) << previewText.toStdString();
    EXPECT_TRUE(previewText.contains(u("0.000 т")));

    // a template without the QR picture and the word memos prints as it is;
    // a file that is not a template of ours is the one failure message
    QFile plain(MaketsDir() + "plain.frc");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write(rtest::templateXml(rtest::page(
        "<band type=\"ReportTitle\" name=\"T\" height=\"10\"><memo name=\"M\" left=\"0\" top=\"0\" width=\"50\" "
        "height=\"6\">[DBDataset_Netto.\"MAIN_NUMBER\"]</memo></band>")));
    plain.close();
    QFile broken(MaketsDir() + "broken.frc");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("FastReport binary");
    broken.close();
    const QString pdf = QDir(out_.path()).filePath("plain.pdf");
    PdfPrinter printer(pdf);
    // The plain template prints through the same PDF printer, and the vehicle number shows that
    // its field was filled.
    EXPECT_TRUE(PrintCoupon(*w_, MaketsDir() + "plain.frc"));
    EXPECT_TRUE(rtest::pdfText(pdf).contains(u("А123ВС750")));
    EXPECT_FALSE(PrintCoupon(*w_, MaketsDir() + "broken.frc"));
    EXPECT_FALSE(PrintCoupon(*w_, MaketsDir() + "missing.frc"));
    // broken.frc and missing.frc give one message each; plain.frc gives none.
    ASSERT_EQ(boxes_->calls().size(), 2u);
    for (const auto& c : boxes_->calls()) {
        EXPECT_EQ(c.text, u("Непредвиденная ошибка при работе с FastReport."));
        EXPECT_EQ(c.caption, u("Весовая №1"));
        EXPECT_EQ(c.icon, ui::Icon::Error);
    }
}

TEST_F(PrintDocsTest, NoPrinterIsReportedNeverASilentSuccess)
{
    start("DISCRETE=2", "ARM=YES\r\nNO_VIEW_CUPON=YES");
    standOn(weighingWithWaybill());
    // The factory yields no printer, so both the coupon and the waybill must report a failure
    // instead of returning success.
    reportengine::setPrinterFactory([] { return std::unique_ptr<QPrinter>(); });
    LoadCouponMenu(*w_);
    w_->PM_ReportDoc->actions()[0]->trigger();
    EXPECT_FALSE(PrintTTN(*w_, false));
    ASSERT_EQ(boxes_->calls().size(), 2u);
    for (const auto& c : boxes_->calls())
        EXPECT_EQ(c.text, u("Непредвиденная ошибка при работе с FastReport."));
}

// A print without preview on a computer whose printing system has no default
// printer: after the one failure message the operator reads which printer is
// missing and how to set it; nothing reaches a queue.
TEST_F(PrintDocsTest, ADirectPrintWithoutADefaultPrinterSaysHowToSetOne)
{
    using testsupport::CupsServer;
    using testsupport::pdfPrinterPpd;
    // The message is the general failure line, then why a print without the dialog needs a default
    // printer, then the cause that differs per case.
    const QString lead = u("Непредвиденная ошибка при работе с FastReport.\n\n"
                           "Не задан принтер по умолчанию, а без окна печати документ печатается только на него. ");
    // The printers are listed in name order, labels before office, although the queues are created
    // office first.
    const struct {
        const char* what;
        std::vector<CupsServer::Queue> queues;
        QString cause;
    } cases[] = {
        {"printers, none of them the default",
         {{"office", pdfPrinterPpd("office", 12, false)}, {"labels", pdfPrinterPpd("labels", 0, false)}},
         u("Принтеры этого компьютера: labels, office. Задайте принтер по умолчанию в настройках принтеров или от "
           "имени root командой:\nlpadmin -d ИМЯ_ПРИНТЕРА")},
        {"no printer at all",
         {},
         u("В системе печати нет ни одного принтера: установите принтер и задайте его принтером по умолчанию в "
           "настройках принтеров или от имени root командой:\nlpadmin -d ИМЯ_ПРИНТЕРА")},
    };
    start("DISCRETE=2", "ARM=YES\r\nNO_VIEW_CUPON=YES");
    standOn(weighingWithWaybill());
    LoadCouponMenu(*w_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts its own print scheduler with the given queues and then clears its
        // default.
        CupsServer cups(c.queues);
        ASSERT_TRUE(cups.running()) << cups.error().toStdString();
        cups.setDefault({});
        // The assertion makes sure no default printer comes from outside the test scheduler, since
        // one would let the print succeed.
        ASSERT_TRUE(QPrinterInfo::defaultPrinter().isNull())
            << "a default printer comes from elsewhere: " << QPrinterInfo::defaultPrinter().printerName().toStdString();
        boxes_->clear();
        // The coupon and the waybill each raise one box, which makes two boxes with the same text.
        w_->PM_ReportDoc->actions()[0]->trigger(); // the coupon, F1
        EXPECT_FALSE(PrintTTN(*w_, false));
        ASSERT_EQ(boxes_->calls().size(), 2u);
        for (const auto& box : boxes_->calls()) {
            EXPECT_EQ(box.text.toStdString(), (lead + c.cause).toStdString());
            EXPECT_EQ(box.caption, u("Весовая №1"));
            EXPECT_EQ(box.icon, ui::Icon::Error);
        }
        QString error;
        // The test waits until the scheduler is idle before listing documents, so a late job would
        // still be seen.
        ASSERT_TRUE(cups.waitUntilIdle(&error)) << error.toStdString();
        EXPECT_TRUE(cups.documents().isEmpty());
    }
}

// A coupon that the printing system does not take is told, never passed as
// printed: a queue that refuses jobs, a scheduler that is down or takes
// connections and never answers, a printer that is stopped; printed straight
// away and from the preview (through its print dialog) alike. A printing
// system that does not answer leaves the preview's print dialog to print to
// a file, and the dialog says why it lists no printer. The scheduler is then
// asked what it holds: no job at all, or the one that waits for the stopped
// printer and prints once it is started.
TEST_F(PrintDocsTest, ACouponThePrintingSystemDoesNotTakeIsToldWithWhatToDo)
{
    using testsupport::CupsServer;
    const QString lead = u("Непредвиденная ошибка при работе с FastReport.\n\n");
    // Tool runs a command on the queue, Stopped stops the scheduler, and Silent uses a server that
    // takes connections and never answers.
    enum class Trouble { Tool, Stopped, Silent };
    const struct {
        const char* what;
        Trouble trouble;
        const char* tool; // run on the queue
        bool held;        // the job waits in the queue
        // the cause; for a printing system that does not answer, the lead
        // before what it means here
        std::function<QString(const QString& server)> cause;
    } troubles[] = {
        {"a queue that refuses jobs", Trouble::Tool, "cupsreject", false,
         [](const QString&) {
             return u("Печать отклонена: принтер «office» не принимает задания (приём заданий для него выключен в "
                      "системе печати), документ не напечатан. Включите приём от имени root командой:\n"
                      "cupsaccept office");
         }},
        {"a scheduler that is stopped", Trouble::Stopped, nullptr, false,
         [](const QString& server) { return u("Служба печати не отвечает (") + server + u("): "); }},
        {"a scheduler that takes connections and never answers", Trouble::Silent, nullptr, false,
         [](const QString& server) { return u("Служба печати не отвечает (") + server + u("): "); }},
        {"a printer that is stopped", Trouble::Tool, "cupsdisable", true,
         [](const QString&) {
             return u("Документ не напечатан: принтер «office» остановлен в системе печати. Задание ждёт в его "
                      "очереди и будет напечатано, когда принтер запустят от имени root командой:\n"
                      "cupsenable office");
         }},
    };
    start("DISCRETE=2", "ARM=YES");
    standOn(weighingWithWaybill());
    const QString coupon = MaketsDir() + u("Талон взвешивания.frc");
    // Every trouble is tried twice, printing straight away and from the preview: eight runs, each
    // on a fresh scheduler whose default is office.
    for (const bool preview : {false, true})
        for (const auto& t : troubles) {
            SCOPED_TRACE(std::string(preview ? "the preview's print, " : "the direct print, ") + t.what);
            CupsServer cups({{"office", testsupport::pdfPrinterPpd("office", 12, false)}});
            ASSERT_TRUE(cups.running()) << cups.error().toStdString();
            cups.setDefault("office");
            std::unique_ptr<testsupport::SilentCupsServer> silent;
            // server is the socket the message quotes. For Silent it is the silent server's
            // socket, and the advice becomes a restart instead of a start.
            QString server = cups.socket();
            QString how = u(". Запустите её от имени root командой:\nsystemctl start cups\n"
                            "(где нет systemd: service cups start)");
            if (t.trouble == Trouble::Tool) {
                QString out;
                ASSERT_TRUE(cups.run(t.tool, {"office"}, &out)) << out.toStdString();
            } else if (t.trouble == Trouble::Stopped) {
                ASSERT_TRUE(cups.stop());
            } else {
                silent = std::make_unique<testsupport::SilentCupsServer>();
                ASSERT_TRUE(silent->listening());
                server = silent->socket();
                how = u(". Перезапустите её от имени root командой:\nsystemctl restart cups\n"
                        "(где нет systemd: service cups restart)");
            }
            // Only the Tool troubles leave a scheduler that answers, and that decides which texts
            // are expected.
            const bool answers = t.trouble == Trouble::Tool;
            boxes_->clear();
            // caption starts as the main window's title. On the preview path it takes the
            // preview's title, the caption the box then carries.
            QString caption = u("Весовая №1");
            QString note;
            if (!preview) {
                EXPECT_FALSE(PrintCoupon(*w_, coupon));
            } else {
                DialogDriver dialogs;
                // The first dialog is the preview. Once prepared, it queues the handler for the
                // print dialog and calls printReport itself.
                dialogs.then([&](QDialog& d) {
                    auto* shown = qobject_cast<reportengine::PreviewDialog*>(&d);
                    EXPECT_NE(shown, nullptr);
                    if (!shown)
                        return int(QDialog::Rejected);
                    const QDeadlineTimer prepared(60000);
                    while (shown->isPreparing() && !prepared.hasExpired())
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                    caption = shown->windowTitle();
                    // When the scheduler answers, OK is pressed, the refused print makes
                    // printReport return false, and a box follows. When it does not answer, the
                    // dialog is rejected after its printServiceDown label is read, and printReport
                    // returns true without a box.
                    dialogs.then([&](QDialog& p) {
                        // without a printing system only a file can be printed: the operator reads why
                        if (!answers) {
                            if (auto* label = p.findChild<QLabel*>("printServiceDown"))
                                note = label->text();
                            return int(QDialog::Rejected);
                        }
                        auto* buttons = p.findChild<QDialogButtonBox*>();
                        EXPECT_NE(buttons, nullptr);
                        if (buttons && buttons->button(QDialogButtonBox::Ok))
                            buttons->button(QDialogButtonBox::Ok)->click();
                        return p.result();
                    });
                    EXPECT_EQ(shown->printReport(), !answers);
                    return int(QDialog::Accepted);
                });
                // With the print dialog enabled, the preview's print goes through it, so two
                // dialogs are shown.
                Report_Netto().setPrintDialogEnabled(true);
                EXPECT_TRUE(PreviewCoupon(*w_, coupon));
                EXPECT_EQ(dialogs.shown(), 2);
            }
            // On the preview path without a scheduler there is no box: the explanation is in the
            // print dialog's label instead.
            if (preview && !answers) {
                EXPECT_TRUE(boxes_->calls().empty()) << boxes_->last().text.toStdString();
                EXPECT_EQ(note.toStdString(),
                          (t.cause(server) + u("принтеры недоступны, документ можно только напечатать в файл (PDF)")
                           + how)
                              .toStdString());
            } else {
                ASSERT_EQ(boxes_->calls().size(), 1u);
                // For a direct print without a scheduler, the box reads the cause, then that the
                // document was not printed, then the advice.
                const QString cause = answers ? t.cause(server) : t.cause(server) + u("документ не напечатан") + how;
                EXPECT_EQ(boxes_->last().text.toStdString(), (lead + cause).toStdString());
                EXPECT_EQ(boxes_->last().caption, caption);
                EXPECT_EQ(boxes_->last().icon, ui::Icon::Error);
            }

            // The silent server is dropped and a stopped scheduler started again so that its jobs
            // can be listed.
            silent.reset();
            if (t.trouble == Trouble::Stopped) {
                ASSERT_TRUE(cups.start()) << cups.error().toStdString();
            }
            // Only the stopped printer keeps a job. Enabling the printer must complete it and
            // yield exactly one document.
            EXPECT_EQ(cups.jobs().size(), t.held ? 1 : 0) << cups.jobs().join('\n').toStdString();
            if (t.held) {
                EXPECT_EQ(cups.jobs("not-completed").size(), 1);
                ASSERT_TRUE(cups.run("cupsenable", {"office"}));
                QString error;
                ASSERT_TRUE(cups.waitUntilIdle(&error)) << error.toStdString();
                EXPECT_EQ(cups.jobs("completed").size(), 1) << cups.log().toStdString();
                EXPECT_EQ(cups.documents().size(), 1) << cups.log().toStdString();
            } else {
                EXPECT_TRUE(cups.documents().isEmpty()) << cups.log().toStdString();
            }
        }
}

TEST_F(PrintDocsTest, WaybillPrintsEveryFieldWithWordsAndItsQrCode)
{
    start("DISCRETE=2", "ARM=YES\r\nTTN=YES");
    const int id = weighingWithWaybill();
    standOn(id);
    // changed on another workstation after this grid read it: what is
    // printed is what is saved now
    QSqlDatabase other = TempDatabase::openConnection(db_.path());
    {
        QSqlQuery q(other);
        ASSERT_TRUE(q.prepare("UPDATE TTN SET NUMBER = ?, DOVER_NUM = ? WHERE ID = 1"));
        q.addBindValue(u("ЖТ / 000188"));
        q.addBindValue(u("Д-18"));
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    other.close();

    const QString pdf = QDir(out_.path()).filePath("ttn.pdf");
    PdfPrinter printer(pdf);
    DialogDriver noDialogs;
    // The waybill is printed through the window's Dialogs, without a preview.
    ASSERT_TRUE(w_->Dialogs->PrintTTN(*w_, false));
    EXPECT_EQ(noDialogs.shown(), 0);
    EXPECT_TRUE(boxes_->empty()) << boxes_->last().text.toStdString();
    // The waybill takes two pages, and both are kept as images when DOC_SHOTS is set.
    EXPECT_EQ(rtest::pdfPages(pdf), 2);
    const QString text = rtest::pdfText(pdf);
    // total: 12.345 t x 150 + 1234.56 = 3086.31
    for (const char* s :
         {"ТОВАРНО-ТРАНСПОРТНАЯ НАКЛАДНАЯ № ЖТ / 000188", "05.03.2024", "07:15", "ООО «Карьер Север»",
          "Московская обл., г. Подольск, ул. Карьерная, 1", "ИНН 7700000005", "АО «Бетон-Строй»",
          "ИП Сидоров С. С.", "А123ВС750 (КамАЗ)", "Петров Пётр Петрович", "Щебень гранитный 20-40", "0812",
          "ЩГ-2040", "навалом", "12.345", "1234.56", "двенадцать ,35", "двадцать пять ,50",
          "три тысячи восемьдесят шесть", "31", "Кузнецова Ольга Игоревна", "кладовщик", "Орлова Мария Петровна",
          "Сидорова Анна Викторовна", "Смирнов Андрей Юрьевич", "Д-18", "01.03.2024", "сдельная", "06.03.2024",
          "150.00", "1851.75", "ТРАНСПОРТНЫЙ РАЗДЕЛ", "Погрузка", "Разгрузка"})
        EXPECT_TRUE(text.contains(u(s))) << s;
    // The gross in words appears three times; a count guards against one of them being left out.
    EXPECT_EQ(text.count(u("двадцать пять ,50")), 3); // the gross in words three times
    for (int page : {1, 2})
        keep(pdfToPng(pdf, QStringLiteral("ttn-%1").arg(page), page), QStringLiteral("ttn-page%1.png").arg(page));
    const QString png = pdfToPng(pdf, "ttn-qr", 1, 200);
    // The settings here have no INN_POLUCHATELIA, so the payload carries kDefaultINN together with
    // the number saved through the other connection.
    EXPECT_EQ(QString::fromUtf8(decodeQr(png)).trimmed(), payload(kDefaultINN, u("ЖТ / 000188"), "1234.56").trimmed());
}

// A vehicle or a trailer without a make (no make row: the make reads NULL)
// is printed as its number alone, without empty brackets, on both sides.
TEST_F(PrintDocsTest, WaybillNamesAMakeOnlyWhereThereIsOne)
{
    start("DISCRETE=2", "ARM=YES\r\nTTN=YES");
    // Make 2 exists. Trailer 2 and transport 2 point at make −1, which has no row.
    db_.exec("INSERT INTO MARKA (ID, NAME) VALUES (2, 'МАЗ')");
    db_.exec("INSERT INTO TRAILER (ID, MARKA_ID, NUMBER) VALUES (1, 2, 'АВ 1234 50')");
    db_.exec("INSERT INTO TRAILER (ID, MARKA_ID, NUMBER) VALUES (2, -1, 'АК 5678 50')");
    db_.exec("INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) "
             "VALUES (2, -1, -1, 'Х999ХХ799', -1, -1)");
    // Transport 1 and its make come from the fixture. Trailer −1 means no trailer, and the trailer
    // line then ends with its label alone.
    const struct {
        int transport, trailer;
        const char* vehicle;      // what the vehicle's line ends with
        const char* trailerLine;  // what the trailer's line ends with
    } cases[] = {
        {2, -1, "Х999ХХ799", "Прицеп"},
        {2, 2, "Х999ХХ799", "АК 5678 50"},
        {1, 1, "А123ВС750 (КамАЗ)", "АВ 1234 50 (МАЗ)"},
        {2, 1, "Х999ХХ799", "АВ 1234 50 (МАЗ)"},
    };
    // the line of a page's text that starts with a label (as laid out by pdftotext)
    auto line = [](const QString& page, const QString& label) {
        for (const QString& l : page.split('\n'))
            if (l.trimmed().startsWith(label))
                return l.trimmed();
        return QString();
    };
    // Each case gets its own waybill id, from 10 upward, and its own PDF named after the next id.
    int ttn = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vehicle);
        const int id = netto({.transport = c.transport, .trailer = c.trailer});
        db_.exec("INSERT INTO TTN (ID, EVENT_NETTO_ID, NUMBER, PRICE_TRANS_TONNA) VALUES (?, ?, ?, 0)",
                 {ttn, id, QString::number(ttn)});
        ++ttn;
        standOn(id);
        const QString pdf = QDir(out_.path()).filePath(QStringLiteral("ttn-%1.pdf").arg(ttn));
        PdfPrinter printer(pdf);
        ASSERT_TRUE(w_->Dialogs->PrintTTN(*w_, false));
        ASSERT_TRUE(boxes_->empty()) << boxes_->last().text.toStdString();
        ASSERT_EQ(rtest::pdfPages(pdf), 2);
        for (const QString& page : {QStringLiteral("1"), QStringLiteral("2")}) {
            SCOPED_TRACE(page.toStdString());
            // -layout keeps each printed line on one text line, so a label and its value are found
            // together.
            const QString text = rtest::run("pdftotext", {"-layout", "-f", page, "-l", page, pdf, "-"});
            // Neither page may show an empty pair of brackets anywhere.
            EXPECT_FALSE(text.contains("()"));
            const QString vehicle = line(text, u("Автомобиль"));
            EXPECT_TRUE(vehicle.endsWith(u(" ") + u(c.vehicle))) << vehicle.toStdString();
            EXPECT_TRUE(line(text, u("Прицеп")).endsWith(u(c.trailerLine))) << line(text, u("Прицеп")).toStdString();
            // Only the second case, a trailer without a make, is kept as images.
            if (&c == &cases[1])
                keep(pdfToPng(pdf, "ttn-nomake-" + page, page.toInt()), "ttn-nomake-page" + page + ".png");
        }
    }
}

TEST_F(PrintDocsTest, WaybillRefusalsAndTheTemplateTextsOfNoMoney)
{
    start("DISCRETE=2", "ARM=YES\r\nTTN=YES");
    // Neither a missing weighing nor a weighing without a waybill row prints, and both give the
    // same warning.
    EXPECT_FALSE(PrintTTN(*w_, true)); // no weighing at all
    const int without = netto();
    standOn(without);
    EXPECT_FALSE(PrintTTN(*w_, true)); // a weighing without a waybill
    ASSERT_EQ(boxes_->calls().size(), 2u);
    for (const auto& c : boxes_->calls()) {
        EXPECT_EQ(c.text, u("Отсутствует ТТН для её печати."));
        EXPECT_EQ(c.icon, ui::Icon::Warning);
    }

    // no price and no transport price: the sum in words keeps the template's text
    db_.exec("INSERT INTO TTN (ID, EVENT_NETTO_ID, NUMBER, PRICE_TRANS_TONNA) VALUES (2, ?, '5', 0)", {without});
    boxes_->clear();
    DialogDriver driver;
    const QString pdf = QDir(out_.path()).filePath("preview.pdf");
    driver.then([&](QDialog& d) { return exportFromPreview(d, pdf, "ttn-preview.png"); });
    EXPECT_TRUE(PrintTTN(*w_, true));
    EXPECT_EQ(driver.shown(), 1);
    EXPECT_TRUE(boxes_->empty());
    const QString text = rtest::pdfText(pdf).simplified();
    // simplified collapses the layout's whitespace so that the whole phrase can be matched.
    EXPECT_TRUE(text.contains(u("Всего отпущено на сумму: ноль руб. 00 коп."))) << text.toStdString();
    // The default weighing's net reads двадцать ,00 т.
    EXPECT_TRUE(text.contains(u("двадцать ,00 т"))) << text.toStdString();
}

TEST_F(PrintDocsTest, TemplatesOpenInTheDesignerForAdministratorsOnly)
{
    start("DISCRETE=2", "ARM=YES");
    // Without ADM, the waybill template item refuses with an error.
    PM_Report_TTNMaketClick(*w_);
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u("У вас нет полномочий администратора комплекса для редактирования макета."));
    EXPECT_EQ(boxes_->last().icon, ui::Icon::Error);

    UserInfo.Grants = SplitSettingsText("ARM=YES\r\nADM=YES");
    QStringList designed;
    DialogDriver driver;
    // Each designer shown records its model's name and is closed with Rejected.
    const auto designer = [&designed](QDialog& d) {
        auto* dd = qobject_cast<reportengine::DesignerDialog*>(&d);
        EXPECT_NE(dd, nullptr);
        if (dd)
            designed << dd->model().name;
        return int(QDialog::Rejected);
    };
    // The queued handlers are used in order: the waybill's designer, the file dialog, then the
    // coupon's designer.
    driver.then(designer);
    w_->PM_Report_TTNMaket->setEnabled(true);
    w_->PM_Report_TTNMaket->trigger();
    // the coupon's editing item asks for the file first, in the templates' folder
    driver.then([this](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        EXPECT_NE(fd, nullptr);
        if (!fd)
            return int(QDialog::Rejected);
        EXPECT_EQ(QDir(fd->directory()).canonicalPath(), QDir(MaketsDir()).canonicalPath());
        // typed into the name field, as the operator would
        auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
        EXPECT_NE(name, nullptr);
        if (name)
            name->setText(u("Талон взвешивания.frc"));
        static_cast<QDialog*>(fd)->accept();
        return fd->result();
    });
    driver.then(designer);
    LoadCouponMenu(*w_);
    // The last entry of the coupon menu is the editing item.
    w_->PM_ReportDoc->actions().last()->trigger();
    EXPECT_EQ(driver.shown(), 3);
    EXPECT_EQ(designed, (QStringList{u("Товарно-транспортная накладная"), u("Талон взвешивания")}));
    // The only box is still the refusal given before ADM was granted.
    EXPECT_EQ(boxes_->calls().size(), 1u);
}

TEST(PrintTemplates, TheyAreWrittenInTheEnginesOwnForm)
{
    // Each shipped template, loaded and written back, must give the same bytes. This shows the
    // files in Makets are already in the form the engine writes.
    for (const char* name : {"TTN.fr3", "Талон взвешивания.frc"}) {
        reportengine::ReportModel m;
        QString error;
        ASSERT_TRUE(reportengine::loadReportFile(sample(name), &m, &error)) << error.toStdString();
        QFile f(sample(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(reportengine::writeReport(m), f.readAll()) << name;
    }
}
