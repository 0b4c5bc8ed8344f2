#include "platform/reportengine/Render.h"

#include "platform/reportengine/ExportFile.h"
#include "platform/reportengine/PrintJob.h"
#include "platform/reportengine/PrintQueue.h"
#include "platform/reportengine/Symbols.h"
#include "platform/reportengine/TextLayout.h"

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>

namespace reportengine {
namespace {

// Drawing happens in units of 1/720 inch (a tenth of a point), so font sizes
// are whole pixel sizes and text wraps the same on every device.
constexpr double kUnitsPerInch = 720.0;

double u(double mm) { return mm * kUnitsPerMm; }

PrinterFactory& factory()
{
    static PrinterFactory f;
    return f;
}

// The lines of a text item that are drawn, where the first one starts, and
// in which font.
struct Placed {
    std::vector<TextLine> lines;
    double top = 0; // units
    const FontInfo* font = nullptr;
    bool whole = true; // every line shows, none wider than the box
};

Placed placeIn(const QString& text, const FontInfo& fi, VAlign valign, bool wordWrap, const QRectF& inner)
{
    Placed out;
    out.font = &fi;
    // only as many lines as can show are laid out; the first always shows
    const int fit = std::max(1, int(std::floor((inner.height() + 0.5) / fi.lineHeight())));
    out.lines = breakLines(text, fi, inner.width(), wordWrap, fit + 1);
    const bool all = int(out.lines.size()) <= fit;
    if (!all)
        out.lines.resize(size_t(fit));
    out.whole = all;
    for (const TextLine& line : out.lines)
        out.whole = out.whole && line.width <= inner.width() + 0.5;
    const double h = double(out.lines.size()) * fi.lineHeight();
    out.top = inner.top();
    // text that does not fit shows its first lines, whatever the alignment
    if (all && valign == VAlign::Center)
        out.top += (inner.height() - h) / 2;
    else if (all && valign == VAlign::Bottom)
        out.top += inner.height() - h;
    return out;
}

bool hasDigit(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// A text that would lose part of it to its box (cut at the side, lines left
// out below) is drawn in the largest smaller font, in half points down to
// one point, that shows it whole, when it holds a digit: a number never
// loses digits. Other texts, and those that fit nowhere, show what fits.
Placed placeText(const QString& text, const ItemStyle& style, const QRectF& inner)
{
    Placed placed = placeIn(text, fontInfo(style.font), style.vAlign, style.wordWrap, inner);
    if (placed.whole || !hasDigit(text))
        return placed;
    FontSpec font = style.font;
    auto whole = [&](int halfPoints) {
        font.size = halfPoints / 2.0;
        return placeIn(text, fontInfo(font), style.vAlign, style.wordWrap, inner).whole;
    };
    int lo = 2, hi = int(std::ceil(style.font.size * 2)) - 1;
    if (hi < lo || !whole(lo))
        return placed;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (whole(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    font.size = lo / 2.0;
    return placeIn(text, fontInfo(font), style.vAlign, style.wordWrap, inner);
}

QRectF innerRect(const QRectF& r, double padding)
{
    return r.adjusted(u(padding), u(kTextGapY), -u(padding), -u(kTextGapY));
}

void drawText(QPainter& p, const QRectF& r, const QString& text, const ItemStyle& s)
{
    const QRectF inner = innerRect(r, s.padding);
    const Placed placed = placeText(text, s, inner);
    const FontInfo& fi = *placed.font;
    // text that stays inside its box needs no clipping (which costs printers and PDF dearly)
    bool inside = placed.top >= r.top() && placed.top + placed.lines.size() * fi.lineHeight() <= r.bottom();
    for (const TextLine& line : placed.lines)
        inside = inside && line.width <= inner.width() + 0.5;
    p.save();
    if (!inside)
        p.setClipRect(r, Qt::IntersectClip);
    p.setFont(fi.font());
    p.setPen(s.font.color);
    double y = placed.top + fi.ascent();
    for (const TextLine& line : placed.lines) {
        const QStringView t = QStringView(text).mid(line.start, line.length);
        double x = inner.left();
        if (s.hAlign == HAlign::Center)
            x += (inner.width() - line.width) / 2;
        else if (s.hAlign == HAlign::Right)
            x += inner.width() - line.width;
        const int blanks = int(t.count(QLatin1Char(' ')));
        if (s.hAlign == HAlign::Justify && !line.lastOfParagraph && blanks > 0 && line.width < inner.width()) {
            // the room left goes into the blanks between words
            const double extra = (inner.width() - line.width) / blanks;
            qsizetype from = 0;
            while (from < t.size()) {
                qsizetype to = t.indexOf(QLatin1Char(' '), from);
                if (to < 0)
                    to = t.size();
                if (to > from)
                    p.drawText(QPointF(x, y), t.mid(from, to - from).toString());
                x += fi.width(t.mid(from, to - from));
                while (to < t.size() && t[to] == QLatin1Char(' ')) {
                    x += fi.advance(u' ') + extra;
                    ++to;
                }
                from = to;
            }
        } else if (!t.isEmpty()) {
            p.drawText(QPointF(x, y), t.toString());
        }
        y += fi.lineHeight();
    }
    p.restore();
}

QPen framePen(const FrameSpec& f)
{
    QPen pen(f.color);
    pen.setWidthF(std::max(0.0, u(f.width)));
    pen.setCapStyle(Qt::FlatCap);
    switch (f.style) {
    case LineStyle::Solid: pen.setStyle(Qt::SolidLine); break;
    case LineStyle::Dash: pen.setStyle(Qt::DashLine); break;
    case LineStyle::Dot: pen.setStyle(Qt::DotLine); break;
    }
    return pen;
}

QRectF unitsRect(const QRectF& mm) { return QRectF(u(mm.x()), u(mm.y()), u(mm.width()), u(mm.height())); }

void drawFrame(QPainter& p, const QRectF& r, const FrameSpec& f)
{
    if (!f.any() || f.width <= 0)
        return;
    p.setPen(framePen(f));
    p.setBrush(Qt::NoBrush);
    // one call for the sides: printers and PDF get one path, not four
    QLineF sides[4];
    int n = 0;
    if (f.left)
        sides[n++] = QLineF(r.topLeft(), r.bottomLeft());
    if (f.top)
        sides[n++] = QLineF(r.topLeft(), r.topRight());
    if (f.right)
        sides[n++] = QLineF(r.topRight(), r.bottomRight());
    if (f.bottom)
        sides[n++] = QLineF(r.bottomLeft(), r.bottomRight());
    p.drawLines(sides, n);
}

// An image of few colours drawn unsmoothed (a QR code) becomes filled
// rectangles, one path per colour: PDF and printers then keep its edges
// sharp instead of getting a JPEG copy that a viewer smooths.
bool drawAsRectangles(QPainter& p, const QImage& source, const QRectF& target)
{
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);
    std::vector<QRgb> colours;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (std::find(colours.begin(), colours.end(), line[x]) == colours.end()) {
                if (colours.size() >= 8)
                    return false;
                colours.push_back(line[x]);
            }
    }
    const double sx = target.width() / img.width();
    const double sy = target.height() / img.height();
    for (QRgb colour : colours) {
        if (qAlpha(colour) == 0)
            continue;
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        for (int y = 0; y < img.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width();) {
                if (line[x] != colour) {
                    ++x;
                    continue;
                }
                int end = x;
                while (end < img.width() && line[end] == colour)
                    ++end;
                path.addRect(QRectF(target.left() + x * sx, target.top() + y * sy, (end - x) * sx, sy));
                x = end;
            }
        }
        p.fillPath(path, QColor::fromRgba(colour));
    }
    return true;
}

QPageLayout pageLayout(const PreparedPage& page)
{
    QPageLayout layout(QPageSize(QSizeF(page.paperWidth, page.paperHeight), QPageSize::Millimeter),
                       page.orientation == Orientation::Portrait ? QPageLayout::Portrait : QPageLayout::Landscape,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0));
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

// Gives the device the page's paper and orientation. A CUPS printer whose
// driver declares unprintable margins refuses a whole layout without margins
// (and would go on with its own portrait paper, cutting a landscape page's
// right-hand side), so the orientation and the size go separately: those it
// takes, keeping its own margins, which do not move a full page's drawing.
bool setPaper(QPagedPaintDevice& device, const PreparedPage& page, int number, QString* error)
{
    const QPageLayout wanted = pageLayout(page);
    auto taken = [&] {
        const QPageLayout now = device.pageLayout();
        const QSizeF a = now.fullRectPoints().size(), b = wanted.fullRectPoints().size();
        return now.orientation() == wanted.orientation() && std::abs(a.width() - b.width()) < 1
               && std::abs(a.height() - b.height()) < 1;
    };
    if (device.setPageLayout(wanted) && taken())
        return true;
    device.setPageOrientation(wanted.orientation());
    device.setPageSize(wanted.pageSize());
    if (taken())
        return true;
    *error = QStringLiteral("Принтер не принял бумагу страницы %1: %2 x %3 мм, %4")
                 .arg(number)
                 .arg(page.paperWidth)
                 .arg(page.paperHeight)
                 .arg(page.orientation == Orientation::Portrait ? QStringLiteral("книжная") : QStringLiteral("альбомная"));
    return false;
}

} // namespace

QFont makeFont(const FontSpec& spec)
{
    QFont f(spec.family);
    f.setPixelSize(std::max(1, int(std::lround(spec.size * 10))));
    f.setBold(spec.bold);
    f.setItalic(spec.italic);
    f.setUnderline(spec.underline);
    f.setHintingPreference(QFont::PreferNoHinting);
    // measuring adds advances one by one; drawing must not pull pairs closer
    f.setKerning(false);
    return f;
}

double textHeight(const QString& text, const FontSpec& font, bool wordWrap, double widthMm, double padding)
{
    const FontInfo& fi = fontInfo(font);
    const auto lines = breakLines(text, fi, u(widthMm - 2 * padding), wordWrap);
    return double(lines.size()) * fi.lineHeight() / kUnitsPerMm + 2 * kTextGapY;
}

bool textFits(const QString& text, const FontSpec& font, bool wordWrap, const QSizeF& sizeMm, double padding)
{
    const FontInfo& fi = fontInfo(font);
    const double width = u(sizeMm.width() - 2 * padding);
    const double height = u(sizeMm.height() - 2 * kTextGapY);
    const int fit = std::max(0, int(std::floor((height + 0.5) / fi.lineHeight())));
    const auto lines = breakLines(text, fi, width, wordWrap, fit + 1);
    if (int(lines.size()) > fit)
        return false;
    for (const TextLine& l : lines)
        if (l.width > width + 0.5)
            return false;
    return true;
}

int visibleLength(const ItemStyle& style, const QRectF& rectMm, const QString& text)
{
    if (style.kind != ItemStyle::Kind::Text)
        return 0;
    if (style.view != MemoView::Text)
        return int(text.size()); // a symbol is drawn from its whole text
    const Placed placed = placeText(text, style, innerRect(unitsRect(rectMm), style.padding));
    if (placed.lines.empty())
        return 0;
    const TextLine& last = placed.lines.back();
    return last.start + last.length;
}

void paintItem(QPainter& p, const PreparedItem& it) { paintItem(p, it, it.rect, it.text); }

void paintItem(QPainter& p, const ItemStyle& it, const QRectF& rectMm, const QString& text)
{
    const QRectF r = unitsRect(rectMm);
    switch (it.kind) {
    case ItemStyle::Kind::Text: {
        if (it.fill.isValid())
            p.fillRect(r, it.fill);
        if (it.view != MemoView::Text)
            paintSymbol(p, innerRect(r, it.padding), text, it.view, it.font);
        else if (!text.isEmpty())
            drawText(p, r, text, it);
        drawFrame(p, r, it.frame);
        break;
    }
    case ItemStyle::Kind::Image: {
        if (!it.image.isNull() && r.width() > 0 && r.height() > 0) {
            // natural size: the image's pixels at 96 per inch
            QSizeF size(it.image.width() * kUnitsPerInch / 96.0, it.image.height() * kUnitsPerInch / 96.0);
            if (it.stretch)
                size = it.keepAspect ? size.scaled(r.size(), Qt::KeepAspectRatio) : r.size();
            QPointF at = r.topLeft();
            if (it.center)
                at += QPointF((r.width() - size.width()) / 2, (r.height() - size.height()) / 2);
            p.save();
            p.setClipRect(r, Qt::IntersectClip);
            p.setRenderHint(QPainter::SmoothPixmapTransform, it.smooth);
            const bool raster = p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster;
            if (it.smooth || raster || !drawAsRectangles(p, it.image, QRectF(at, size)))
                p.drawImage(QRectF(at, size), it.image);
            p.restore();
        }
        drawFrame(p, r, it.frame);
        break;
    }
    case ItemStyle::Kind::Line:
        if (it.frame.width > 0) {
            p.setPen(framePen(it.frame));
            p.drawLine(QLineF(r.topLeft(), r.bottomRight()));
        }
        break;
    case ItemStyle::Kind::Rect:
        if (it.fill.isValid())
            p.fillRect(r, it.fill);
        drawFrame(p, r, it.frame);
        break;
    }
}

void paintPage(QPainter& p, const PreparedPage& page, double dpiX, double dpiY)
{
    p.save();
    p.scale(dpiX / kUnitsPerInch, dpiY / kUnitsPerInch);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (int i = 0; i < page.count(); ++i)
        paintItem(p, page.style(i), page.rect(i), page.text(i));
    p.restore();
}

QImage renderPage(const PreparedPage& page, double dpi)
{
    const int w = std::max(1, int(std::lround(page.width() / 25.4 * dpi)));
    const int h = std::max(1, int(std::lround(page.height() / 25.4 * dpi)));
    QImage img(w, h, QImage::Format_RGB32);
    img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    img.fill(Qt::white);
    QPainter p(&img);
    paintPage(p, page, dpi, dpi);
    return img;
}

bool paintPages(const PreparedReport& report, QPagedPaintDevice& device, int from, int to, QString* error, int rounds,
                const WorkProgress& progress)
{
    const int count = int(report.pages.size());
    if (count == 0) {
        *error = QStringLiteral("В отчёте нет страниц");
        return false;
    }
    if (from <= 0)
        from = 1;
    if (to <= 0 || to > count)
        to = count;
    if (from > to) {
        *error = QStringLiteral("Неверный диапазон страниц");
        return false;
    }
    if (!setPaper(device, report.pages[from - 1], from, error))
        return false;
    QPainter p;
    PrintJob job(device);
    if (!job.ready(error))
        return false;
    if (!p.begin(&device)) {
        *error = QStringLiteral("Не удалось начать печать");
        return false;
    }
    job.begun();
    bool firstPage = true;
    rounds = std::max(1, rounds);
    PageSteps steps(progress, qint64(to - from + 1) * rounds);
    qint64 step = 0;
    for (int round = 0; round < rounds; ++round)
        for (int i = from; i <= to; ++i) {
            const PreparedPage& page = report.pages[i - 1];
            if (!firstPage) {
                if (!setPaper(device, page, i, error)) {
                    // nothing goes to the printer: the pages before would come out alone
                    job.abandon(p);
                    return false;
                }
                if (!device.newPage()) {
                    p.end();
                    *error = QStringLiteral("Не удалось начать страницу %1").arg(i);
                    return false;
                }
            }
            firstPage = false;
            paintPage(p, page, device.logicalDpiX(), device.logicalDpiY());
            if (!steps.page(0, step++)) {
                // a printer's job goes nowhere (an export's file is its caller's to drop)
                job.abandon(p);
                *error = kPrintStopped;
                return false;
            }
        }
    return job.finish(p, error);
}

bool exportPdf(const PreparedReport& report, const QString& path, QString* error, const WorkProgress& progress)
{
    ExportFile file(path);
    if (!file.open(error))
        return false;
    {
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("Weighbridge"));
        writer.setTitle(QFileInfo(path).completeBaseName());
        // the writer hands each page to the file as the next one starts: a
        // write that failed ends the export there, not after all the pages
        bool stopped = false;
        const bool ok = paintPages(report, writer, 0, 0, error, 1, [&](const WorkStep& s) {
            if (!file.failure().isEmpty())
                return false;
            stopped = progress && !progress(s);
            return !stopped;
        });
        if (!ok) {
            if (!file.failure().isEmpty())
                *error = file.failure();
            else if (stopped)
                *error = kExportStopped;
            return false;
        }
    }
    return file.commit(error);
}

QStringList pngPageFiles(const QString& path, int pageCount)
{
    if (pageCount == 1)
        return {path};
    QStringList names;
    const QFileInfo fi(path);
    const QString stem = fi.path() + QLatin1Char('/') + fi.completeBaseName();
    for (int i = 1; i <= pageCount; ++i)
        names << QStringLiteral("%1_%2.png").arg(stem).arg(i);
    return names;
}

bool exportPng(const PreparedReport& report, const QString& path, double dpi, QStringList* files, QString* error,
               const WorkProgress& progress)
{
    if (report.pages.empty()) {
        *error = QStringLiteral("В отчёте нет страниц");
        return false;
    }
    const QStringList names = pngPageFiles(path, int(report.pages.size()));
    PageSteps steps(progress, qint64(report.pages.size()));
    int written = 0;
    // a file a page: what did not end leaves none of them
    auto undo = [&] {
        for (int k = 0; k < written; ++k)
            QFile::remove(names[k]);
        return false;
    };
    for (size_t i = 0; i < report.pages.size(); ++i) {
        ExportFile f(names[int(i)]);
        if (!f.open(error))
            return undo();
        if (!renderPage(report.pages[i], dpi).save(&f, "PNG")) {
            *error = f.failure().isEmpty() ? QStringLiteral("Не удалось записать файл %1").arg(names[int(i)]) : f.failure();
            return undo();
        }
        if (!f.commit(error))
            return undo();
        ++written;
        if (!steps.page(0, qint64(i))) {
            *error = kExportStopped;
            return undo();
        }
    }
    if (files)
        *files = names;
    return true;
}

void setPrinterFactory(PrinterFactory f) { factory() = std::move(f); }

namespace {

// The user reads this under the failure message: which printer is missing and
// how to set it for the whole computer.
QString noDefaultPrinterText(QStringList printers)
{
    QString text = kNoDefaultPrinter + QStringLiteral(", а без окна печати документ печатается только на него. ");
    // the command on a line of its own: a line break in it would hide its spaces
    const QString how = QStringLiteral("в настройках принтеров или от имени root командой:\nlpadmin -d ИМЯ_ПРИНТЕРА");
    if (printers.isEmpty())
        return text + QStringLiteral("В системе печати нет ни одного принтера: установите принтер и задайте его "
                                     "принтером по умолчанию ") + how;
    constexpr int kNamed = 10;
    const bool more = printers.size() > kNamed;
    printers = printers.mid(0, kNamed);
    return text + QStringLiteral("Принтеры этого компьютера: ") + printers.join(QStringLiteral(", "))
           + (more ? QStringLiteral(" и другие. ") : QStringLiteral(". "))
           + QStringLiteral("Задайте принтер по умолчанию ") + how;
}

} // namespace

std::unique_ptr<QPrinter> createPrinter(QString* error, const QString& withoutService)
{
    if (factory()) {
        auto printer = factory()();
        if (!printer)
            *error = QStringLiteral("Принтер не найден");
        return printer;
    }
    // Qt's lookups wait on a scheduler that does not answer for minutes:
    // made only once it answered just now (and a scheduler that is down
    // lists no printer either: that is not a computer without printers)
    if (!printServiceAnswers(error, withoutService))
        return nullptr;
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        *error = noDefaultPrinterText(QPrinterInfo::availablePrinterNames());
        return nullptr;
    }
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

} // namespace reportengine
