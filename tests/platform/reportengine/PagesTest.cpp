// How prepared pages are kept: packed, in memory up to a budget and past it
// in a temporary file of the user's. Whatever the budget, a report reads,
// shows, prints and exports the same; the file has no name, belongs to the
// user and goes with the report, also when the program is killed; a disk
// that fills up stops the preparation with a message.
#include "Helpers.h"

#include "platform/reportengine/Export.h"
#include "platform/reportengine/PreviewDialog.h"
#include "platform/reportengine/Render.h"
#include "support/MessageRecorder.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace reportengine;
using rtest::page;
using rtest::templateXml;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// While it lives, temporary files go to a folder of their own.
class TempFolder {
public:
    TempFolder() : saved_(qgetenv("TMPDIR")), had_(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(dir_.path()));
    }
    ~TempFolder()
    {
        if (had_)
            qputenv("TMPDIR", saved_);
        else
            qunsetenv("TMPDIR");
    }
    QString path() const { return dir_.path(); }
    QStringList entries() const
    {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
    bool had_;
};

// This process's descriptors open on files in `folder`: what they point at.
QStringList openFilesIn(const QString& folder)
{
    QStringList out;
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        const QString target = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + fd);
        if (target.startsWith(folder + QLatin1Char('/')))
            out << QStringLiteral("/proc/self/fd/") + fd;
    }
    return out;
}

// The register's picture.
QImage picture() { return rtest::checker(8, qRgb(0, 0, 160)); }

// A register of `rows` rows in groups of 40 (about 50 rows a page), with
// totals above their rows in the title and the group headers, the page count
// in the footer, numbers that are no whole thousandths, dates, times, a
// ticked box, a picture, a line and a box on every row, a lone surrogate
// half in the title and a text in the middle long enough to break over pages.
void makeRegister(Report& r, int rows)
{
    rtest::load(r, templateXml(page(R"(
<band type="ReportTitle" name="Title" height="14">
 <memo name="Heading" left="0" top="0" width="190" height="6" bold="1">Реестр [Odd]</memo>
 <memo name="Grand" left="0" top="7" width="60" height="6" halign="right">[SUM(DS."V", Rows)|0.000]</memo>
 <memo name="Both" left="60" top="7" width="100" height="6">Всего [COUNT(Rows)] строк на [TotalPages#] стр.</memo>
</band>
<band type="GroupHeader" name="G" link="Rows" condition="[DS.&quot;G&quot;]" height="6">
 <memo name="GroupName" left="0" top="0" width="100" height="6" font-size="11" italic="1">Группа [DS."G"]</memo>
 <memo name="GroupCount" left="100" top="0" width="40" height="6">[COUNT(Rows)]</memo>
</band>
<band type="MasterData" name="Rows" height="5" dataset="DS">
 <memo name="Line" left="0" top="0" width="12" height="5" frame="ltrb">[Line#]</memo>
 <memo name="Name" left="12" top="0" width="60" height="5" autoheight="1" frame="ltrb">[DS."NAME"]</memo>
 <memo name="Third" left="72" top="0" width="22" height="5" halign="right" frame="ltrb">[DS."V"|0.000]</memo>
 <memo name="Whole" left="94" top="0" width="14" height="5" halign="right">[DS."N"]</memo>
 <memo name="When" left="108" top="0" width="30" height="5">[DS."AT"]</memo>
 <memo name="Day" left="138" top="0" width="18" height="5">[DS."DAY"]</memo>
 <memo name="Clock" left="156" top="0" width="12" height="5">[DS."T"]</memo>
 <memo name="Tick" left="168" top="0" width="5" height="5" view="checkbox">[DS."N"]</memo>
 <picture name="Pic" left="174" top="0" width="5" height="5"/>
 <line name="Rule" left="180" top="0" width="10" height="5"/>
 <rect name="Box" left="180" top="1" width="9" height="3" frame="ltrb" fill="#ffeeaa"/>
</band>
<band type="PageFooter" name="Foot" height="6">
 <memo name="PageNo" left="0" top="0" width="190" height="6" halign="right">Страница [Page#] из [TotalPages#]</memo>
</band>)")));
    r.setVariable("Odd", QString(u("а")) + QChar(0xD800) + u("б"));
    ASSERT_TRUE(r.setPicture("Pic", picture()));
    auto ds = std::make_shared<TableDataSource>(QStringList{"G", "NAME", "V", "N", "AT", "DAY", "T"});
    const QDateTime start(QDate(2024, 3, 1), QTime(6, 0));
    for (int i = 1; i <= rows; ++i) {
        QString name = u("ООО «Организация ") + QString::number(i % 17) + u("»");
        if (i == rows / 2)
            for (int w = 0; w < 900; ++w)
                name += u(" слово") + QString::number(w);
        ds->addRow({i / 40, name, i / 3.0, i % 5 == 0 ? -i : i, start.addSecs(i * 97).addMSecs(i % 1000),
                    start.date().addDays(i / 50), QTime(0, 0).addSecs(i * 61)});
    }
    r.bindDataSource("DS", ds);
}

struct Prepared {
    Report report;
    explicit Prepared(size_t budget, int rows = 400)
    {
        makeRegister(report, rows);
        Limits limits;
        limits.pagesInMemory = budget;
        report.setLimits(limits);
        EXPECT_TRUE(report.prepare()) << report.errorText().toStdString();
    }
    const PreparedReport& prepared() const { return report.prepared(); }
};

void expectSameItems(const PreparedPage& a, const PreparedPage& b, const std::string& where)
{
    ASSERT_EQ(a.count(), b.count()) << where;
    EXPECT_EQ(a.paperWidth, b.paperWidth) << where;
    EXPECT_EQ(a.paperHeight, b.paperHeight) << where;
    EXPECT_EQ(a.orientation, b.orientation) << where;
    for (int i = 0; i < a.count(); ++i) {
        const PreparedItem x = a.item(i), y = b.item(i);
        const std::string at = where + " item " + std::to_string(i) + " " + x.name.toStdString();
        EXPECT_EQ(&a.style(i) - a.shared()->styles.data(), &b.style(i) - b.shared()->styles.data()) << at;
        EXPECT_EQ(x.name, y.name) << at;
        EXPECT_EQ(x.rect, y.rect) << at;
        EXPECT_EQ(x.text, y.text) << at;
        EXPECT_EQ(int(x.value.kind), int(y.value.kind)) << at;
        EXPECT_EQ(std::memcmp(&x.value.number, &y.value.number, sizeof(double)), 0)
            << at << ": " << x.value.number << " against " << y.value.number;
        EXPECT_EQ(x.value.late, y.value.late) << at;
    }
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// A workbook's parts but the one that holds the time it was made.
QString workbookParts(const QString& path)
{
    return rtest::python("import zipfile,sys,hashlib\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "for n in sorted(z.namelist()):\n"
                         "    if n != 'docProps/core.xml': print(n, hashlib.sha1(z.read(n)).hexdigest())\n",
                         {path});
}

// A PDF without the time it was made (and the identifier made of it).
QByteArray pdfWithoutTime(const QString& path)
{
    QByteArray b = fileBytes(path);
    for (const char* key : {"/CreationDate", "/ModDate", "/ID"}) {
        for (qsizetype at = b.indexOf(key); at >= 0; at = b.indexOf(key, at + 1)) {
            const qsizetype end = b.indexOf('\n', at);
            if (end > at)
                b.remove(at, end - at);
        }
    }
    return b;
}

} // namespace

TEST(Pages, ItemsComeBackAsTheyWentInWithLateValuesKnownLater)
{
    TempFolder tmp;
    auto shared = std::make_shared<PreparedShared>();
    shared->late = {QString(), QString()};
    shared->lateValues = {CellValue(), CellValue()};
    ItemStyle text;
    text.name = "T";
    ItemStyle image;
    image.kind = ItemStyle::Kind::Image;
    image.name = "I";
    image.image = picture();
    shared->styles = {text, image};
    for (int s = 2; s < 300; ++s) // an item of a style far down the table
        shared->styles.push_back(text);
    auto value = [](CellValue::Kind k, double n, int late = -1) {
        CellValue v;
        v.kind = k;
        v.number = n;
        v.late = late;
        return v;
    };
    const QDateTime noon(QDate(2024, 2, 29), QTime(12, 0, 0, 1));
    struct Case {
        int style;
        QRectF rect;
        QString text;
        std::vector<LateValue> late;
        CellValue value;
    };
    const std::vector<Case> cases = {
        {0, {10, 10, 50, 5}, u("Сумма: 1 234,500 т"), {}, value(CellValue::Kind::Number, 1234.5)},
        {0, {10, 15, 50, 5}, "0.333", {}, value(CellValue::Kind::Number, 1 / 3.0)},
        {0, {10, 20, 50, 5}, "-0", {}, value(CellValue::Kind::Number, -0.0)},
        {0, {10, 25, 50, 5}, "1e300", {}, value(CellValue::Kind::Number, 1e300)},
        {0, {10, 30, 50, 5}, "-7", {}, value(CellValue::Kind::Number, -7)},
        {0, {12.345, 35.001, 49.999, 5.5}, "", {}, {}},
        {0, {10, 40, 50, 5}, "29.02.2024 12:00", {}, CellValue::of(noon)},
        {0, {10, 45, 50, 5}, "29.02.2024", {}, CellValue::of(noon.date())},
        {0, {10, 50, 50, 5}, "23:59:59", {}, CellValue::of(QTime(23, 59, 59, 999))},
        {0, {10, 55, 50, 5}, "1850", {}, CellValue::of(QDate(1850, 1, 1))},
        // late values: inserted where they stand, a value that is one of them
        {0, {10, 60, 50, 5}, u("Страница 3 из "), {{14, 0}}, {}},
        {0, {10, 65, 50, 5}, "", {{0, 1}}, value(CellValue::Kind::None, 0, 1)},
        {0, {10, 70, 50, 5}, u("из  по "), {{3, 0}, {7, 1}}, {}},
        {1, {0, 0, 5000, 5000}, "", {}, {}},
        {299, {-3, -4, 0.001, 0.001}, QString(u("а")) + QChar(0xDC00) + QString(1000, QChar(u'ж')) + "\n\t", {}, {}},
        {1, {190, 280, 10, 10}, "", {}, {}},
        {0, {10, 15, 50, 5}, QString::fromUcs4(U"\U0001F600 смайл"), {}, {}},
    };
    PreparedPage original;
    original.paperWidth = 297.5;
    original.paperHeight = 210.25;
    original.orientation = Orientation::Landscape;
    original.setShared(shared);
    for (const Case& c : cases)
        original.add(c.style, c.rect, c.text, c.late, c.value);

    for (const size_t budget : {kPagesInMemory, size_t(0)}) {
        PreparedPages pages;
        pages.setMemoryBudget(budget);
        for (int n = 0; n < 3; ++n) {
            pages.append(original);
            QString error;
            ASSERT_TRUE(pages.close(&error)) << error.toStdString();
        }
        EXPECT_EQ(pages.bytesInFile() > 0, budget == 0);
        EXPECT_EQ(pages.bytesInMemory() > 0, budget != 0);
        // known once the pages are put away
        shared->late = {"12", u("1 000")};
        shared->lateValues = {value(CellValue::Kind::Number, 12), value(CellValue::Kind::Number, 1000)};
        ASSERT_EQ(pages.size(), 3u);
        EXPECT_DOUBLE_EQ(pages.width(1), 210.25);
        EXPECT_DOUBLE_EQ(pages.height(1), 297.5);
        for (size_t p = 0; p < pages.size(); ++p)
            expectSameItems(pages[p], original, "budget " + std::to_string(budget) + " page " + std::to_string(p));
        const PreparedPage back = pages.back();
        EXPECT_EQ(back.text(10), u("Страница 3 из 12"));
        EXPECT_EQ(back.text(11), u("1 000"));
        EXPECT_EQ(back.value(11).number, 1000);
        EXPECT_EQ(back.text(12), u("из 12 по 1 000"));
        EXPECT_EQ(back.style(13).image, picture());
        shared->late = {QString(), QString()};
        shared->lateValues = {CellValue(), CellValue()};
    }
    EXPECT_TRUE(tmp.entries().isEmpty());
}

TEST(Pages, AReportPastTheBudgetReadsShowsPrintsAndExportsAsOneKeptInMemory)
{
    TempFolder tmp;
    Prepared memory(kPagesInMemory);
    Prepared file(0);
    Prepared both(30000); // the first pages in memory, the others in the file
    const PreparedPages& want = memory.prepared().pages;
    ASSERT_GE(want.size(), 9u);
    EXPECT_EQ(memory.prepared().pages.bytesInFile(), 0u);
    EXPECT_EQ(file.prepared().pages.bytesInMemory(), 0u);
    EXPECT_GT(both.prepared().pages.bytesInMemory(), 0u);
    EXPECT_GT(both.prepared().pages.bytesInFile(), 0u);
    // the late values are there on pages that went to the file before they were known
    EXPECT_EQ(rtest::textsOf(file.prepared(), "Grand"), rtest::textsOf(memory.prepared(), "Grand"));
    EXPECT_EQ(rtest::textsOf(file.prepared(), "PageNo").last(),
              u("Страница %1 из %1").arg(want.size()));
    EXPECT_EQ(rtest::textsOf(file.prepared(), "Both").first(),
              u("Всего 400 строк на %1 стр.").arg(want.size()));
    EXPECT_EQ(rtest::textsOf(file.prepared(), "GroupCount").first(), "39");
    EXPECT_GT(rtest::textsOf(file.prepared(), "Name").filter(u("слово899")).size(), 0);
    for (const Prepared* r : {&file, &both}) {
        const PreparedPages& got = r->prepared().pages;
        ASSERT_EQ(got.size(), want.size());
        for (size_t p = 0; p < want.size(); ++p) {
            expectSameItems(got[p], want[p], "page " + std::to_string(p + 1));
            EXPECT_EQ(renderPage(got[p], 40), renderPage(want[p], 40)) << "page " << p + 1;
        }
    }

    // into folders of their own: the name of a file goes into some exports
    QTemporaryDir out;
    auto exportAll = [&](Prepared& r, const QString& folder) {
        QDir(out.path()).mkdir(folder);
        const QString stem = out.filePath(folder + "/register");
        QStringList files;
        for (const ExportFormatInfo& f : exportFormats()) {
            QString error;
            QStringList made;
            const QString path = stem + "." + f.suffix;
            EXPECT_TRUE(exportReport(r.prepared(), f.format, path, &error, &made)) << f.suffix << ": " << error.toStdString();
            files << (made.isEmpty() ? QStringList{path} : made);
        }
        QString error;
        QStringList made;
        EXPECT_TRUE(exportPng(r.prepared(), stem + ".png", 50, &made, &error)) << error.toStdString();
        files << made;
        rtest::PdfPrinter printer(stem + "-printed.pdf");
        r.report.setPrintDialogEnabled(false);
        EXPECT_TRUE(r.report.print()) << r.report.errorText().toStdString();
        return files << stem + "-printed.pdf";
    };
    const QStringList wantFiles = exportAll(memory, "memory");
    const QStringList gotFiles = exportAll(file, "file");
    ASSERT_EQ(wantFiles.size(), gotFiles.size());
    EXPECT_GT(wantFiles.size(), 2 * int(want.size()));
    for (int i = 0; i < wantFiles.size(); ++i) {
        const QString& a = wantFiles[i];
        const QString& b = gotFiles[i];
        if (a.endsWith(".xlsx"))
            EXPECT_EQ(workbookParts(a), workbookParts(b));
        else if (a.endsWith(".pdf"))
            EXPECT_EQ(pdfWithoutTime(a), pdfWithoutTime(b)) << a.toStdString();
        else
            EXPECT_EQ(fileBytes(a), fileBytes(b)) << a.toStdString();
    }
    EXPECT_EQ(rtest::pdfPages(gotFiles.last()), int(want.size()));
}

TEST(Pages, ThePreviewJumpsToAndFindsTextOnPagesInTheFile)
{
    TempFolder tmp;
    MessageRecorder messages;
    DialogDriver dialogs;
    Report r;
    makeRegister(r, 400);
    Limits limits;
    limits.pagesInMemory = 0;
    r.setLimits(limits);
    int pages = 0;
    QStringList open;
    dialogs.then([&](QDialog& d) {
        auto* pv = qobject_cast<PreviewDialog*>(&d);
        EXPECT_NE(pv, nullptr);
        if (!pv)
            return 0;
        pv->resize(900, 700);
        QCoreApplication::processEvents();
        pages = pv->pageCount();
        open = openFilesIn(tmp.path());
        pv->goToPage(pages);
        EXPECT_EQ(pv->currentPage(), pages);
        EXPECT_TRUE(pv->findNext(u("ООО «Организация 16»")));
        EXPECT_EQ(pv->currentPage(), 1);
        EXPECT_TRUE(pv->findNext(u("Страница %1 из %1").arg(pages)));
        EXPECT_EQ(pv->currentPage(), pages);
        const QImage shown = d.grab().toImage();
        EXPECT_FALSE(shown.isNull());
        if (const char* keep = std::getenv("REPORT_SHOTS"))
            shown.save(QString::fromLocal8Bit(keep) + "/pages-from-the-file.png");
        return 0;
    });
    ASSERT_TRUE(r.showPreview());
    EXPECT_EQ(dialogs.shown(), 1);
    EXPECT_GE(pages, 9);
    EXPECT_EQ(open.size(), 1) << open.join(' ').toStdString();
    EXPECT_TRUE(messages.calls().empty());
    // the preview's pages are gone with it
    EXPECT_TRUE(openFilesIn(tmp.path()).isEmpty());
    EXPECT_TRUE(tmp.entries().isEmpty());
}

TEST(Pages, TheFileIsTheUsersHasNoNameAndGoesWithTheReportOrTheKilledProgram)
{
    TempFolder tmp;
    {
        Prepared r(0);
        const QStringList open = openFilesIn(tmp.path());
        ASSERT_EQ(open.size(), 1);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(open[0]).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_nlink, 0u); // no name in the folder
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(qint64(st.st_size), qint64(r.prepared().pages.bytesInFile()));
        EXPECT_TRUE(tmp.entries().isEmpty());
        // preparing again leaves the old pages' file
        EXPECT_TRUE(r.report.prepare());
        EXPECT_EQ(openFilesIn(tmp.path()).size(), 1);
    }
    EXPECT_TRUE(openFilesIn(tmp.path()).isEmpty());

    // killed while its pages are in the file: nothing stays behind
    const rtest::ChildResult killed = rtest::runInChild([] { return true; }, [&] {
        Prepared r(0);
        if (openFilesIn(tmp.path()).size() == 1)
            ::raise(SIGKILL);
        return QStringLiteral("no file of pages");
    });
    EXPECT_EQ(killed.signal, SIGKILL) << killed.output.toStdString();
    EXPECT_TRUE(tmp.entries().isEmpty()) << tmp.entries().join(' ').toStdString();
}

// While it lives, files this process writes may not grow past `bytes`: a
// write past it fails (instead of a signal ending the process).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        saved_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        const rlimit limit{bytes, old_.rlim_max};
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, saved_);
    }

private:
    rlimit old_{};
    void (*saved_)(int) = nullptr;
};

// In a mount namespace of its own (a user namespace too where it takes one to
// mount), a file system of 64 KB over `dir`.
bool tinyFileSystemOver(const QString& dir)
{
    const QByteArray uid = QByteArray::number(::geteuid()), gid = QByteArray::number(::getegid());
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        auto put = [](const char* file, const QByteArray& text) {
            QFile f(QString::fromLatin1(file));
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        put("/proc/self/setgroups", "deny");
        if (!put("/proc/self/uid_map", uid + " " + uid + " 1") || !put("/proc/self/gid_map", gid + " " + gid + " 1"))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
}

TEST(Pages, ADiskThatFillsUpStopsThePreparationWithAMessageAndLeavesNothing)
{
    TempFolder tmp;
    struct Case {
        const char* what;
        std::function<bool()> limit;
        QString message;
    };
    const std::vector<Case> cases = {
        {"a file system of 64 KB", [&] { return tinyFileSystemOver(tmp.path()); },
         u("Отчёт прерван: на диске не хватает места для его страниц (временная папка %1). Освободите место на "
           "диске или сузьте условия отбора.")
             .arg(tmp.path())},
        {"files of at most 64 KB",
         [] {
             new FileSizeLimit(64 * 1024); // for the child's life
             return true;
         },
         u("Отчёт прерван: не удалось записать его страницы во временную папку %1: %2")
             .arg(tmp.path(), QString::fromLocal8Bit(std::strerror(EFBIG)))},
    };
    for (const Case& c : cases) {
        const rtest::ChildResult child = rtest::runInChild(c.limit, [&] {
            Report r;
            makeRegister(r, 2000);
            Limits limits;
            limits.pagesInMemory = 0;
            r.setLimits(limits);
            const bool ok = r.prepare();
            return QStringLiteral("%1|%2|%3|%4")
                .arg(ok)
                .arg(r.errorText())
                .arg(openFilesIn(tmp.path()).size())
                .arg(r.prepared().pages.size());
        });
        ASSERT_TRUE(child.exited) << c.what << ": " << child.signal;
        if (child.output == "skip") {
            std::printf("[ SKIPPED  ] %s: no mount namespace here\n", c.what);
            continue;
        }
        const QStringList parts = child.output.split('|');
        ASSERT_EQ(parts.size(), 4) << c.what << ": " << child.output.toStdString();
        EXPECT_EQ(parts[0], "0") << c.what;
        EXPECT_EQ(parts[1], c.message) << c.what;
        EXPECT_EQ(parts[2], "0") << c.what << ": the file is closed";
        EXPECT_EQ(parts[3], "0") << c.what << ": no pages are kept";
        EXPECT_TRUE(tmp.entries().isEmpty()) << c.what << ": " << tmp.entries().join(' ').toStdString();
    }

    // The preview tells it and shows the pages done; their file goes with it.
    // Here in this process: a child that paints may wait for drawing threads
    // that a fork does not copy.
    MessageRecorder messages;
    DialogDriver dialogs;
    int shown = 0;
    dialogs.then([&](QDialog& d) {
        shown = qobject_cast<PreviewDialog*>(&d)->pageCount();
        return 0;
    });
    Report r;
    makeRegister(r, 2000);
    Limits limits;
    limits.pagesInMemory = 0;
    r.setLimits(limits);
    {
        const FileSizeLimit limit(64 * 1024);
        EXPECT_TRUE(r.showPreview());
    }
    EXPECT_GT(shown, 0);
    ASSERT_EQ(messages.calls().size(), 1u);
    EXPECT_EQ(messages.last().text, cases[1].message);
    EXPECT_TRUE(openFilesIn(tmp.path()).isEmpty());
    EXPECT_TRUE(tmp.entries().isEmpty());
}

// An export that cannot be written stops with the reason and leaves nothing
// beside it: neither half a file nor its temporary ones. A full disk is said
// in Russian (here the exports that paint nothing, as a forked child may not
// paint); a file size limit stops every export, those that paint too.
TEST(Pages, AnExportThatCannotBeWrittenSaysWhyAndLeavesNothing)
{
    QTemporaryDir out;
    const QString folder = out.filePath("out");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString stem = folder + "/register.";
    auto entries = [&] {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).join(' ');
    };
    const std::vector<ExportFormat> streamed = {ExportFormat::Csv,  ExportFormat::Dbf,  ExportFormat::Xlsx,
                                                ExportFormat::Text, ExportFormat::Html, ExportFormat::Rtf};
    const rtest::ChildResult full = rtest::runInChild([&] { return tinyFileSystemOver(folder); }, [&] {
        Report r;
        makeRegister(r, 2000);
        if (!r.prepare())
            return r.errorText();
        QStringList got;
        for (const ExportFormatInfo& f : exportFormats())
            if (std::find(streamed.begin(), streamed.end(), f.format) != streamed.end()) {
                QString error;
                const bool ok = exportReport(r.prepared(), f.format, stem + f.suffix, &error);
                got << QStringLiteral("%1|%2|%3|%4").arg(f.suffix).arg(ok).arg(error, entries());
            }
        return got.join('\n');
    });
    ASSERT_TRUE(full.exited) << full.signal;
    if (full.output == "skip") {
        std::printf("[ SKIPPED  ] a full disk: no mount namespace here\n");
    } else {
        const QStringList lines = full.output.split('\n');
        ASSERT_EQ(lines.size(), int(streamed.size())) << full.output.toStdString();
        for (const QString& line : lines) {
            const QStringList parts = line.split('|');
            ASSERT_EQ(parts.size(), 4) << line.toStdString();
            EXPECT_EQ(parts[1], "0") << parts[0].toStdString();
            EXPECT_EQ(parts[2], u("Не удалось записать файл %1: на диске не хватает места. Освободите место на диске "
                                  "или сохраните файл в другую папку.")
                                    .arg(stem + parts[0]));
            EXPECT_EQ(parts[3], "") << parts[0].toStdString();
        }
    }

    Report r;
    makeRegister(r, 2000);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    const FileSizeLimit limit(64 * 1024);
    for (const ExportFormatInfo& f : exportFormats()) {
        QString error;
        EXPECT_FALSE(exportReport(r.prepared(), f.format, stem + f.suffix, &error)) << f.suffix;
        EXPECT_FALSE(error.isEmpty()) << f.suffix;
        EXPECT_EQ(entries(), "") << f.suffix;
    }
}

namespace {

// While it lives, a file system of `bytes` (tmpfs) on a folder of its own,
// mounted in this process's namespace: that takes root (CI runs as root).
// A process that paints cannot move into a namespace of its own (it has
// threads), so the full disk of the exports that paint is tested here.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes)
    {
        if (::geteuid() != 0) {
            why_ = "a small file system is mounted as root only (CI runs as root)";
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData())
            != 0)
            why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (why_.empty())
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    const std::string& why() const { return why_; }
    QString path() const { return dir_.path(); }
    QStringList entries() const
    {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir dir_;
    std::string why_;
};

} // namespace

// On a disk that fills up, every export stops at its first write that
// fails, long before its last page, says that the disk is full, and keeps
// nothing: no file, no temporary one, and no descriptor open on either. The
// preview's PDF button says so too.
TEST(Pages, AnExportStopsAtItsFirstFailedWriteOnAFullDiskAndKeepsNothingOpen)
{
    const SmallDisk disk(96 * 1024);
    if (!disk.why().empty())
        GTEST_SKIP() << disk.why();
    // long enough for every export to fill the disk early (they write in
    // blocks of 256 KB)
    Report r;
    makeRegister(r, 8000);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    const qint64 pages = qint64(r.prepared().pages.size());
    ASSERT_GT(pages, 100);
    auto full = [&](const QString& path) {
        return u("Не удалось записать файл %1: на диске не хватает места. Освободите место на диске или сохраните "
                 "файл в другую папку.")
            .arg(path);
    };
    for (const ExportFormatInfo& f : exportFormats()) {
        SCOPED_TRACE(f.suffix);
        const QString path = disk.path() + QStringLiteral("/register.") + f.suffix;
        qint64 lastPage = 0;
        ExportOptions options;
        options.progress = [&](const WorkStep& s) {
            if (!s.text.startsWith(u("Подготовка")))
                lastPage = s.text.section(' ', 1, 1).remove(QChar(0xA0)).toLongLong();
            return true;
        };
        QString error;
        EXPECT_FALSE(exportReport(r.prepared(), f.format, path, &error, nullptr, options));
        // JPEG: a file a page, named after the page
        if (f.format != ExportFormat::Jpeg)
            EXPECT_EQ(error, full(path));
        else
            EXPECT_TRUE(error.contains(u("на диске не хватает места"))) << error.toStdString();
        EXPECT_LT(lastPage, pages / 2);
        EXPECT_EQ(disk.entries(), QStringList());
        EXPECT_EQ(openFilesIn(disk.path()), QStringList());
    }

    MessageRecorder messages;
    DialogDriver dialogs;
    const QString pdf = disk.path() + QStringLiteral("/register.pdf");
    dialogs.then([&](QDialog& preview) {
        dialogs.then([&](QDialog& f) {
            if (auto* name = f.findChild<QLineEdit*>("fileNameEdit"))
                name->setText(pdf);
            return int(QDialog::Accepted);
        });
        preview.findChild<QAction*>("actExportPdf")->trigger();
        return 0;
    });
    ASSERT_TRUE(r.showPreview());
    ASSERT_EQ(messages.calls().size(), 1u);
    EXPECT_EQ(messages.last().text, full(pdf));
    EXPECT_EQ(disk.entries(), QStringList());
    EXPECT_EQ(openFilesIn(disk.path()), QStringList());
}

// The pages' file goes to TMPDIR; a TMPDIR that is missing, is no folder or
// is not set gives the system's temporary folder the file. Where neither
// takes it, the message names both folders with their causes.
TEST(Pages, PagesGoToTheSystemsTemporaryFolderWhereTmpdirCannotTakeThem)
{
    QTemporaryDir good;
    QTemporaryDir base;
    QFile plain(base.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QByteArray saved = qgetenv("TMPDIR");
    const bool had = qEnvironmentVariableIsSet("TMPDIR");
    struct Case {
        const char* what;
        std::optional<QString> tmpdir; // nullopt: not set
        QString folder;
    };
    const std::vector<Case> cases = {
        {"a folder", good.path(), good.path()},
        {"a missing folder", base.filePath("missing"), "/tmp"},
        {"a file", base.filePath("plain"), "/tmp"},
        {"empty", QString(), "/tmp"},
        {"not set", std::nullopt, "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tmpdir)
            qputenv("TMPDIR", QFile::encodeName(*c.tmpdir));
        else
            qunsetenv("TMPDIR");
        Report r;
        makeRegister(r, 400);
        Limits limits;
        limits.pagesInMemory = 0;
        r.setLimits(limits);
        EXPECT_TRUE(r.prepare()) << r.errorText().toStdString();
        EXPECT_EQ(r.prepared().pages.fileFolder(), c.folder);
        // the file is open there, without a name
        int there = 0;
        for (const QString& fd : openFilesIn(c.folder))
            there += QFile::symLinkTarget(fd).endsWith(" (deleted)");
        EXPECT_GE(there, 1);
    }

    // neither: in a namespace of its own, /tmp is a file system that takes no file
    qputenv("TMPDIR", QFile::encodeName(base.filePath("missing")));
    const rtest::ChildResult child = rtest::runInChild(
        [&] {
            return tinyFileSystemOver(QStringLiteral("/tmp"))
                && ::mount(nullptr, "/tmp", nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
        },
        [&] {
            Report r;
            makeRegister(r, 400);
            Limits limits;
            limits.pagesInMemory = 0;
            r.setLimits(limits);
            return r.prepare() ? QStringLiteral("prepared") : r.errorText();
        });
    if (had)
        qputenv("TMPDIR", saved);
    else
        qunsetenv("TMPDIR");
    ASSERT_TRUE(child.exited) << child.signal;
    if (child.output == "skip")
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(child.output,
              u("Отчёт прерван: не удалось создать временный файл для его страниц ни в папке %1 (%2), ни в папке "
                "/tmp (%3)")
                  .arg(base.filePath("missing"), QString::fromLocal8Bit(std::strerror(ENOENT)),
                       QString::fromLocal8Bit(std::strerror(EROFS))));
}
