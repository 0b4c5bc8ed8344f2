#pragma once
// Small helpers shared by the report engine tests: templates are written
// here as XML text, prepared pages are read back as texts.
#include "platform/reportengine/DataSource.h"
#include "platform/reportengine/PreparedReport.h"
#include "platform/reportengine/Render.h"
#include "platform/reportengine/Report.h"

#include <QPrinter>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace rtest {

// A template around the given pages; `head` holds script, variables, queries.
inline QByteArray templateXml(const QString& pages, const QString& head = {})
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<report format=\"wbreport\" version=\"1\">\n")
            + head + pages + QStringLiteral("</report>\n"))
        .toUtf8();
}

// One A4 page (10 mm margins unless given) with the given bands.
inline QString page(const QString& bands, const QString& attrs = {})
{
    return QStringLiteral("<page name=\"Page1\" width=\"210\" height=\"297\" margin-left=\"10\" margin-top=\"10\" "
                          "margin-right=\"10\" margin-bottom=\"10\" %1>%2</page>\n")
        .arg(attrs, bands);
}

// A chequered picture of size x size pixels, white and `dark`.
inline QImage checker(int size = 4, QRgb dark = qRgb(0, 0, 0))
{
    QImage img(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            img.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : dark);
    return img;
}

inline void load(reportengine::Report& r, const QByteArray& xml)
{
    ASSERT_TRUE(r.loadFromData(xml)) << r.errorText().toStdString();
}

// `count` rows "Строка N" of 5 mm from the dataset DS: 55 on each full A4
// page (10 + 55 * 5 = 285 of 287 mm).
inline void makeRows(reportengine::Report& r, int count = 120)
{
    load(r, templateXml(page(R"(
<band type="MasterData" name="MD" height="5" dataset="DS"><memo name="Row" left="0" top="0" width="100" height="5">Строка [DS."N"]</memo></band>)")));
    auto ds = std::make_shared<reportengine::TableDataSource>(QStringList{"N"});
    for (int i = 1; i <= count; ++i)
        ds->addRow({i});
    r.bindDataSource("DS", ds);
}

// Texts of a page's text items, top to bottom, then left to right.
inline QStringList texts(const reportengine::PreparedPage& p)
{
    std::vector<reportengine::PreparedItem> items;
    for (const auto& i : p.items())
        if (i.kind == reportengine::PreparedItem::Kind::Text)
            items.push_back(i);
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        if (std::abs(a.rect.top() - b.rect.top()) > 1e-6)
            return a.rect.top() < b.rect.top();
        return a.rect.left() < b.rect.left();
    });
    QStringList out;
    for (const auto& i : items)
        out << i.text;
    return out;
}

// Texts of one template object on every page, in page order.
inline QStringList textsOf(const reportengine::PreparedReport& r, const QString& name)
{
    QStringList out;
    for (const auto& p : r.pages)
        for (const auto& i : p.find(name))
            out << i.text;
    return out;
}

inline QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Debian's own Python, whose packages read the exports back.
inline QString python(const QString& script, const QStringList& args)
{
    return run("/usr/bin/python3", QStringList{"-c", script} + args);
}

// The rows of a CSV file: its non-empty fields joined by "|".
inline const char* const kCsvRows =
    "import csv,sys\n"
    "for row in csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), delimiter=';'):\n"
    "    print('|'.join(c for c in row if c))\n";

// The rows of a workbook's sheet as openpyxl reads them: each non-empty
// cell's value (Python's repr), with " @ " and its number format unless
// that is General, joined by "|".
inline const char* const kXlsxCells =
    "import openpyxl,sys\n"
    "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
    "for row in ws.iter_rows():\n"
    "    print('|'.join(repr(c.value) + ('' if c.number_format == 'General' else ' @ ' + c.number_format)\n"
    "                   for c in row if c.value is not None))\n";

// The text layer of a PDF, as a reader would extract it.
inline QString pdfText(const QString& path) { return run("pdftotext", {"-layout", path, "-"}); }

struct PdfWord {
    QString text;
    QRectF box; // points, from the page's top left corner
};
struct PdfPage {
    QSizeF size; // points, as shown (a landscape page is wider than high)
    std::vector<PdfWord> words;
};

// Pages and words of a PDF as poppler reads them.
inline std::vector<PdfPage> pdfLayout(const QString& path)
{
    std::vector<PdfPage> pages;
    const QString html = run("pdftotext", {"-bbox", path, "-"});
    static const QRegularExpression tag(QStringLiteral(
        R"re(<page width="([\d.]+)" height="([\d.]+)">|<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]*)</word>)re"));
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) {
            pages.push_back({QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()), {}});
        } else if (!pages.empty()) {
            QString word = m.captured(7);
            word.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
            pages.back().words.push_back(
                {word, QRectF(QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()),
                              QPointF(m.captured(5).toDouble(), m.captured(6).toDouble()))});
        }
    }
    return pages;
}

inline int pdfPages(const QString& path)
{
    const QString info = run("pdfinfo", {path});
    for (const QString& line : info.split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// The room (mm) between the right end of a framed memo's text and its
// frame's right line, on a page image of `dpi`; `rect` is the memo on the
// paper (mm), and the text is looked for between its top and bottom lines.
inline double roomRightOfText(const QImage& img, const QRectF& rect, double dpi)
{
    const double k = dpi / 25.4;
    auto dark = [&](int x) {
        for (int y = int((rect.top() + 1) * k); y < int((rect.bottom() - 1) * k); ++y)
            if (qGray(img.pixel(x, y)) < 128)
                return true;
        return false;
    };
    int x = int((rect.right() + 1) * k);
    while (x > 0 && !dark(x)) // to the frame's right line
        --x;
    while (x > 0 && dark(x)) // across it
        --x;
    const int lineLeft = x + 1;
    while (x > 0 && !dark(x)) // across the room beside the text
        --x;
    return (lineLeft - x - 1) / k;
}

// While it lives, printing goes to a PDF file instead of the default printer.
class PdfPrinter {
public:
    explicit PdfPrinter(const QString& path)
    {
        reportengine::setPrinterFactory([path] {
            auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(path);
            return p;
        });
    }
    ~PdfPrinter() { reportengine::setPrinterFactory({}); }
};

// How a child process of runInChild ended, and what its work returned.
struct ChildResult {
    bool exited = false; // ended by itself, not killed
    int signal = 0;
    QString output;
};

// Runs `work` in a forked child and brings back what it returns ("exception"
// when it throws); `setup` runs in the child first, and false skips the work
// ("skip"). The child must not paint: Qt's drawing waits for helper threads
// that a fork does not copy.
inline ChildResult runInChild(const std::function<bool()>& setup, const std::function<QString()>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        QByteArray out;
        try {
            out = setup() ? work().toUtf8() : QByteArray("skip");
        } catch (...) {
            out = "exception";
        }
        for (qsizetype done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.constData() + done, size_t(out.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        _exit(0);
    }
    ::close(fds[1]);
    QByteArray out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ChildResult r;
    r.exited = WIFEXITED(status);
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.output = QString::fromUtf8(out);
    return r;
}

} // namespace rtest
