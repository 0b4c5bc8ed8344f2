// Bounded work whatever the template and the data: absurd templates are
// refused when they load, long texts lay out in linear time, pictures are
// read only from regular files and within a time limit, and a preparation
// stops at its row and page limits. Each bad template is loaded in a child
// process whose memory and processor time are limited, so a fault shows as
// a killed child rather than a stuck or swapping test machine.
#include "Helpers.h"

#include "platform/reportengine/Pictures.h"
#include "platform/reportengine/ReportXml.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace reportengine;
using rtest::ChildResult;
using rtest::page;
using rtest::templateXml;

namespace {

qint64 addressSpace()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// Runs `work` in a child process allowed `memory` bytes beyond what this one
// already maps and `cpuSeconds` of processor time; what it returns comes back.
ChildResult runBounded(const std::function<QString()>& work, qint64 memory = 768LL << 20, int cpuSeconds = 20)
{
    const qint64 limit = addressSpace() + memory;
    return rtest::runInChild(
        [&] {
            const rlimit as{rlim_t(limit), rlim_t(limit)};
            const rlimit cpu{rlim_t(cpuSeconds), rlim_t(cpuSeconds + 1)};
            setrlimit(RLIMIT_AS, &as);
            setrlimit(RLIMIT_CPU, &cpu);
            return true;
        },
        work);
}

quint32 crc32(const QByteArray& data)
{
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) {
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

QByteArray be32(quint32 v)
{
    return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
}

QByteArray chunk(const char* type, const QByteArray& data, qint64 declared = -1)
{
    const QByteArray body = QByteArray(type) + data;
    return be32(quint32(declared < 0 ? data.size() : declared)) + body + be32(crc32(body));
}

QByteArray ihdr(quint32 w, quint32 h)
{
    return chunk("IHDR", be32(w) + be32(h) + QByteArray("\x08\x00\x00\x00\x00", 5));
}

QByteArray pngSignature() { return QByteArray("\x89PNG\r\n\x1a\n", 8); }

QString pictureXml(const QByteArray& png)
{
    return page(QStringLiteral(R"(<band type="ReportTitle" name="T" height="20"><picture name="Bomb" left="0" top="0" width="20" height="20">%1</picture></band>)")
                    .arg(QString::fromLatin1(png.toBase64())));
}

QString loadMessage(const QByteArray& xml)
{
    ReportModel m;
    QString error;
    return readReport(xml, &m, &error) ? QStringLiteral("loaded") : error;
}

} // namespace

TEST(Bounds, AbsurdTemplatesAreRefusedWhenTheyLoadNamingTheObject)
{
    QString manyObjects;
    for (int i = 0; i <= bounds::kMaxObjects; ++i)
        manyObjects += QStringLiteral(R"(<rect name="R%1" left="0" top="0" width="1" height="1"/>)").arg(i);
    // a PNG of 66 bytes whose text chunk claims 2 GB
    const QByteArray textBomb = pngSignature() + ihdr(1, 1) + chunk("tEXt", "Comment", 0x7FFFFFF0);
    const QByteArray huge = pngSignature() + ihdr(30000, 30000) + chunk("IDAT", "x") + chunk("IEND", "");
    const QByteArray cut = pngSignature() + ihdr(2, 2) + chunk("IDAT", "xxxxxxxx").left(10);
    const QString bigPage = QStringLiteral(
        R"(<page name="Huge" width="1e300" height="297"><band type="ReportTitle" name="T" height="5"/></page>)");
    struct Case {
        const char* what;
        QByteArray xml;
        const char* says;
    };
    const Case cases[] = {
        {"a band repeated 2^31 times",
         templateXml(page(R"(<band type="MasterData" name="Many" height="5" rows="2147483647"/>)")),
         "бэнд «Many»: атрибут «rows» = 2147483647"},
        {"a count past int", templateXml(page(R"(<band type="MasterData" name="Many" height="5" rows="99999999999"/>)")),
         "rows"},
        {"a page of 1e300 mm", templateXml(bigPage), "страница «Huge»: атрибут «width»"},
        {"a negative width",
         templateXml(page(R"(<band type="ReportTitle" name="T" height="5"><memo name="Minus" left="0" top="0" width="-5" height="5"/></band>)")),
         "объект «Minus»: атрибут «width» = -5"},
        {"a negative band", templateXml(page(R"(<band type="ReportTitle" name="Low" height="-1"/>)")), "бэнд «Low»"},
        {"a font of a billion points",
         templateXml(page(R"(<band type="ReportTitle" name="T" height="5"><memo name="Loud" left="0" top="0" width="5" height="5" font-size="1e9"/></band>)")),
         "объект «Loud»: атрибут «font-size»"},
        {"a text a kilometre off its frame",
         templateXml(page(R"(<band type="ReportTitle" name="T" height="5"><memo name="Lonely" left="0" top="0" width="5" height="5" padding="1e6"/></band>)")),
         "объект «Lonely»: атрибут «padding»"},
        {"margins wider than the paper", templateXml(page({}).replace("margin-left=\"10\"", "margin-left=\"300\"")),
         "поля"},
        {"five thousand and one objects",
         templateXml(page(QStringLiteral(R"(<band type="ReportTitle" name="Crowd" height="5">%1</band>)").arg(manyObjects))),
         "бэнд «Crowd»: больше 5000 объектов"},
        {"a PNG text chunk of 2 GB", templateXml(pictureXml(textBomb)), "картинка «Bomb»: слишком большая"},
        {"a PNG of 30000 x 30000 pixels", templateXml(pictureXml(huge)), "картинка «Bomb»: слишком большая"},
        {"a cut PNG", templateXml(pictureXml(cut)), "картинка «Bomb»: повреждённые данные"},
    };
    for (const Case& c : cases) {
        const QByteArray xml = c.xml;
        const ChildResult r = runBounded([xml] { return loadMessage(xml); });
        EXPECT_TRUE(r.exited) << c.what << ": killed by signal " << r.signal;
        EXPECT_TRUE(r.output.contains(QString::fromUtf8(c.says))) << c.what << ": " << r.output.toStdString();
    }
}

TEST(Bounds, AMegabyteOfTextWithoutBlanksLaysOutAndPrintsInLinearTime)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("long.pdf");
    const ChildResult r = runBounded(
        [pdf] {
            Report report;
            if (!report.loadFromData(templateXml(page(R"(
<band type="MasterData" name="Row" height="5" rows="1"><memo name="Long" left="0" top="0" width="190" height="5" frame="ltrb" autoheight="1">[Text]</memo></band>)"))))
                return report.errorText();
            QString text(1 << 20, QChar(u'ж'));
            for (int i = 0; i < text.size(); i += 1000)
                text[i] = QChar(u'0' + (i / 1000) % 10);
            report.setVariable("Text", text);
            if (!report.exportPdf(pdf))
                return report.errorText();
            QString joined;
            for (const auto& p : report.prepared().pages)
                for (const auto& part : p.find("Long"))
                    joined += part.text;
            return QStringLiteral("%1 pages, %2").arg(report.prepared().pages.size()).arg(joined == text ? "whole" : "cut");
        },
        1LL << 30, 30);
    ASSERT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_TRUE(r.output.endsWith("pages, whole")) << r.output.toStdString();
    EXPECT_GT(r.output.section(' ', 0, 0).toInt(), 100);
    EXPECT_GT(rtest::pdfPages(pdf), 100);
}

TEST(Bounds, PicturesComeOnlyFromRegularFiles)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("photo.jpg");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // a writer that waits until someone opens the FIFO for reading
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        opened = true;
        if (fd >= 0)
            ::close(fd);
    });
    QImage good(8, 6, QImage::Format_RGB32);
    good.fill(Qt::red);
    ASSERT_TRUE(good.save(dir.filePath("good.png")));
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="MasterData" name="Row" height="20" dataset="DS"><picture name="Photo" left="0" top="0" width="20" height="20" file="[DS.&quot;PATH&quot;]"/></band>)")));
    auto ds = std::make_shared<TableDataSource>(QStringList{"PATH"});
    for (const QString& path : {fifo, dir.path(), QStringLiteral("/dev/zero"), dir.filePath("missing.png"),
                                dir.filePath("good.png")})
        ds->addRow({path});
    r.bindDataSource("DS", ds);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    const auto photos = r.prepared().pages[0].find("Photo");
    ASSERT_EQ(photos.size(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(photos[size_t(i)].image.isNull()) << i;
    EXPECT_EQ(photos[4].image.size(), QSize(8, 6));
    EXPECT_FALSE(opened); // the FIFO was never opened for reading
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY);
    writer.join();
    ::close(fd);
}

TEST(Bounds, APhotoFolderThatStallsCostsOneWait)
{
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    int reads = 0, running = 0;
    PictureLoader loader(100, [&](const QString& path) {
        std::unique_lock<std::mutex> lock(m);
        ++reads;
        if (path.startsWith("/stalled/")) {
            ++running;
            cv.wait(lock, [&] { return released; });
            --running;
            cv.notify_all();
        }
        QImage img(2, 2, QImage::Format_RGB32);
        img.fill(Qt::blue);
        return img;
    });
    EXPECT_TRUE(loader.load("/stalled/1.jpg").isNull());
    EXPECT_TRUE(loader.load("/stalled/2.jpg").isNull()); // given up: not read again
    EXPECT_FALSE(loader.load("/other/3.jpg").isNull());
    {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_EQ(reads, 2);
        released = true;
        cv.notify_all();
        cv.wait(lock, [&] { return running == 0; });
    }
}

TEST(Bounds, APreparationStopsAtItsRowAndPageLimitsWithAMessage)
{
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="MasterData" name="Row" height="5" dataset="DS"><memo name="N" left="0" top="0" width="20" height="5">[DS.N]</memo></band>)")));
    auto ds = std::make_shared<TableDataSource>(QStringList{"N"});
    for (int i = 0; i < 50; ++i)
        ds->addRow({i});
    r.bindDataSource("DS", ds);
    Limits limits;
    limits.maxRows = 20;
    r.setLimits(limits);
    EXPECT_FALSE(r.prepare());
    EXPECT_TRUE(r.errorText().contains("больше 20 строк")) << r.errorText().toStdString();

    limits.maxRows = 1000;
    limits.maxPages = 3;
    r.setLimits(limits);
    r.model().pages[0].bands[0].startNewPage = true;
    EXPECT_FALSE(r.prepare());
    EXPECT_TRUE(r.errorText().contains("больше 3 страниц")) << r.errorText().toStdString();
}

// What a site keeps is bounded by its disk and the preview's stop button, not
// by the preparation: with the default bounds a report goes on past a
// million rows and a hundred thousand pages, its memory no more than a
// short one's (the pages go to their file).
TEST(Bounds, AReportGoesOnPastAMillionRowsAndAHundredThousandPages)
{
    const ChildResult r = runBounded(
        [] {
            Report report;
            rtest::load(report, templateXml(page(R"(
<band type="MasterData" name="A" rows="2" height="0"/>
<band type="DetailData" name="P" link="A" rows="60000" height="1" new-page="1"/>
<band type="DetailData" name="R" link="P" rows="8" height="0"/>)")));
            if (!report.prepare())
                return report.errorText();
            return QStringLiteral("%1 pages").arg(report.prepared().pages.size());
        },
        512LL << 20, 120);
    ASSERT_TRUE(r.exited) << "killed by signal " << r.signal;
    EXPECT_EQ(r.output, "120001 pages"); // the first after the empty one of band A
}

// A template that runs away (bands repeated without end, a page for every
// row, a total above its rows for every row) meets the default bounds in
// seconds and in bounded memory, and says which.
TEST(Bounds, TemplatesThatRunAwayStopAtTheDefaultBounds)
{
    const struct {
        const char* what;
        const char* bands;
        const char* message;
    } cases[] = {
        {"rows", R"(<band type="MasterData" name="A" rows="100000" height="0"/>
<band type="DetailData" name="B" link="A" rows="100000" height="0"/>)",
         "Отчёт прерван: в нём больше 30000000 строк данных. Сузьте условия отбора."},
        {"pages", R"(<band type="MasterData" name="A" rows="100000" height="1"/>
<band type="DetailData" name="B" link="A" rows="100000" height="1" new-page="1"/>)",
         "Отчёт прерван: в нём больше 1000000 страниц. Сузьте условия отбора."},
        {"totals above their rows", R"(<band type="MasterData" name="A" rows="100000" height="0"/>
<band type="GroupHeader" name="G" link="B" condition="[Line#]" height="1">
 <memo name="M" left="0" top="0" width="10" height="1">[COUNT()]</memo></band>
<band type="DetailData" name="B" link="A" rows="100000" height="0"/>)",
         "Отчёт прерван: в нём больше 1000000 итогов над их строками. Сузьте условия отбора."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildResult r = runBounded(
            [&] {
                Report report;
                rtest::load(report, templateXml(page(QString::fromUtf8(c.bands))));
                return report.prepare() ? QStringLiteral("prepared") : report.errorText();
            },
            512LL << 20, 60);
        ASSERT_TRUE(r.exited) << "killed by signal " << r.signal;
        EXPECT_EQ(r.output, QString::fromUtf8(c.message));
    }
}

// A total of the whole report in a page header is one value on every page
// (it does not grow with the pages); totals above the rows of each group are
// one each, up to the bound.
TEST(Bounds, TotalsAboveTheirRowsAreOneValueForTheReportAndBoundedForGroups)
{
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="PageHeader" name="H" height="6"><memo name="All" left="0" top="0" width="40" height="6">[SUM(DS."N", Rows)]</memo></band>
<band type="GroupHeader" name="G" link="Rows" condition="[DS.&quot;G&quot;]" height="6">
 <memo name="GroupCount" left="0" top="0" width="40" height="6">[COUNT(Rows)]</memo></band>
<band type="MasterData" name="Rows" height="6" dataset="DS"><memo name="N" left="0" top="0" width="20" height="6">[DS."N"]</memo></band>)")));
    auto ds = std::make_shared<TableDataSource>(QStringList{"G", "N"});
    for (int i = 0; i < 2000; ++i)
        ds->addRow({i / 100, 1});
    r.bindDataSource("DS", ds);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    ASSERT_GT(r.prepared().pages.size(), 40u);
    // the page count, the report's total, a count for each of 20 groups
    EXPECT_EQ(r.prepared().shared->late.size(), 22u);
    EXPECT_EQ(rtest::textsOf(r.prepared(), "All").last(), "2000");
    EXPECT_EQ(rtest::textsOf(r.prepared(), "GroupCount").last(), "100");

    Limits limits;
    limits.maxLateValues = 10;
    r.setLimits(limits);
    EXPECT_FALSE(r.prepare());
    EXPECT_EQ(r.errorText(), QString::fromUtf8("Отчёт прерван: в нём больше 10 итогов над их строками. Сузьте условия отбора."));
}
