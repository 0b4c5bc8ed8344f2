/*
 * A visual editor for report templates. DesignView paints one page of stacked bands and their
 * objects at a zoom, and turns mouse, key and drop input into signals. FieldList offers dataset
 * fields as drag sources. DesignerDialog edits a working copy of the ReportModel through a
 * structure tree, a property table and a text editor. The selection is a Node (kind, page or query
 * index, band, object) plus extra objects in more_, and select() mirrors it into every panel. Each
 * edit calls changed(), which keeps undo snapshots; a mouse gesture edits live and commits one
 * step in finishGesture. The Report receives the model only in save().
 */
#include "platform/reportengine/DesignerDialog.h"

#include "platform/reportengine/Engine.h"
#include "platform/reportengine/Inserts.h"
#include "platform/reportengine/Pictures.h"
#include "platform/reportengine/PreviewDialog.h"
#include "platform/reportengine/Render.h"
#include "platform/reportengine/Report.h"
#include "platform/reportengine/ReportXml.h"
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFontDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalBlocker>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace reportengine {
namespace {

// Three decimals with trailing zeros and a bare point removed: 2.500 gives "2.5"; "100.000" chops
// down to "100." and then "100", and the dot test stops it there. -0.0004 gives "-0.000", then
// "-0", then "0".
QString num(double v)
{
    QString s = QString::number(v, 'f', 3);
    while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.'))))
        s.chop(1);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

// A decimal comma is taken as a point and the C locale is used, so "1,5" reads as 1.5 whatever the
// user's locale. NaN and infinity are refused, and *out is left as it was on any failure.
bool parseNumber(QString text, double* out)
{
    text = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// An invalid color gives an empty string, meaning none. Opaque colors are written as #rrggbb and
// translucent ones as #aarrggbb; both forms are read back by QColor::fromString in set().
QString colorText(const QColor& c)
{
    if (!c.isValid())
        return QString();
    return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}

// Paired band types share a caption color. The fallback covers values outside the listed types.
QColor bandColor(BandType t)
{
    switch (t) {
    case BandType::ReportTitle:
    case BandType::ReportSummary: return QColor(0xe6, 0xd8, 0xf0);
    case BandType::PageHeader:
    case BandType::PageFooter: return QColor(0xd8, 0xe4, 0xf0);
    case BandType::ColumnHeader: return QColor(0xd8, 0xf0, 0xf0);
    case BandType::MasterData:
    case BandType::DetailData: return QColor(0xf8, 0xe8, 0xc8);
    case BandType::GroupHeader:
    case BandType::GroupFooter: return QColor(0xd8, 0xf0, 0xd8);
    case BandType::Header:
    case BandType::Footer: return QColor(0xf0, 0xe0, 0xe0);
    }
    return Qt::lightGray;
}

// The letters the "frame" property accepts, in left, top, right, bottom order; used in its error
// text.
const char* const kSides = "ltrb";

// Russian captions for the user. The stored names come from bandTypeName, which also serves as the
// fallback.
QString bandTypeCaption(BandType t)
{
    switch (t) {
    case BandType::ReportTitle: return QStringLiteral("Заголовок отчёта");
    case BandType::PageHeader: return QStringLiteral("Заголовок страницы");
    case BandType::ColumnHeader: return QStringLiteral("Заголовок колонок");
    case BandType::Header: return QStringLiteral("Заголовок данных");
    case BandType::MasterData: return QStringLiteral("Данные");
    case BandType::DetailData: return QStringLiteral("Подчинённые данные");
    case BandType::GroupHeader: return QStringLiteral("Заголовок группы");
    case BandType::GroupFooter: return QStringLiteral("Подвал группы");
    case BandType::Footer: return QStringLiteral("Подвал данных");
    case BandType::ReportSummary: return QStringLiteral("Подвал отчёта");
    case BandType::PageFooter: return QStringLiteral("Подвал страницы");
    }
    return bandTypeName(t);
}

QString objectKindCaption(ObjectKind k)
{
    switch (k) {
    case ObjectKind::Memo: return QStringLiteral("Текст");
    case ObjectKind::Picture: return QStringLiteral("Рисунок");
    case ObjectKind::Line: return QStringLiteral("Линия");
    case ObjectKind::Rect: return QStringLiteral("Прямоугольник");
    }
    return objectKindName(k);
}

// Builds the item paintItem draws, with the object offset by (x, y). The view passes 0,0 after
// translating the painter to the band's corner.
PreparedItem designItem(const ReportObject& o, double x, double y)
{
    return itemOf(o, QRectF(x + o.left, y + o.top, o.width, o.height));
}

// A tree item keeps its Node as a four-int list. decode gives a default Node for anything that is
// not exactly four items long.
QVariant encode(const DesignerDialog::Node& n) { return QVariantList{int(n.kind), n.index, n.band, n.object}; }

DesignerDialog::Node decode(const QVariant& v)
{
    const QVariantList l = v.toList();
    DesignerDialog::Node n;
    if (l.size() == 4) {
        n.kind = DesignerDialog::Node::Kind(l[0].toInt());
        n.index = l[1].toInt();
        n.band = l[2].toInt();
        n.object = l[3].toInt();
    }
    return n;
}

} // namespace

// ---------- DesignView ----------

DesignView::DesignView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("designView"));
    setMouseTracking(true); // the cursor tells a handle from the body
    setFocusPolicy(Qt::StrongFocus);
    // Drops carry kFieldMime data from FieldList. Strong focus lets a click route arrows and edit
    // keys to keyPressEvent.
    setAcceptDrops(true);
}

// The page is not owned; it points into the dialog's model_. The dialog calls this again after
// each change, through refreshView or syncView, because its page vector may have moved.
void DesignView::setPage(const Page* page)
{
    page_ = page;
    resize(sizeHint());
    update();
}

void DesignView::setZoom(double zoom)
{
    // Zoom stays between 25% and 400%. Resizing to sizeHint lets the scroll area follow.
    zoom_ = std::clamp(zoom, 0.25, 4.0);
    resize(sizeHint());
    update();
}

void DesignView::setGrid(double mm)
{
    // In millimetres; zero or less hides the dots, since paintEvent only draws them when grid_ >
    // 0.
    grid_ = mm;
    update();
}

void DesignView::setSelection(const std::vector<std::pair<int, int>>& selection)
{
    sel_ = selection;
    update();
}

double DesignView::bandTopMm(int band) const
{
    // Bands stack from the top margin, each under a caption strip kCaption mm high. So band i's
    // content starts at marginTop + (i+1)·kCaption + the heights of the bands before it: with
    // heights 20 and 30 above it, band 2 starts at marginTop + 3·kCaption + 50. An index past the
    // end stops at the last band.
    double y = page_->marginTop;
    for (int i = 0; i < band && i < int(page_->bands.size()); ++i)
        y += kCaption + page_->bands[i].height;
    return y + kCaption;
}

double DesignView::canvasHeightMm() const
{
    // The canvas is at least the paper's height and grows when the stacked bands and the bottom
    // margin run past it; without a page it is 100 mm.
    if (!page_)
        return 100;
    const int n = int(page_->bands.size());
    const double bottom = n ? bandTopMm(n - 1) + page_->bands[n - 1].height : page_->marginTop;
    return std::max(page_->height(), bottom + page_->marginBottom);
}

QSize DesignView::sizeHint() const
{
    if (!page_)
        return QSize(400, 400);
    // Pixels are millimetres times pxPerMm, plus kPad on each side.
    return QSize(int(page_->width() * pxPerMm()) + 2 * kPad, int(canvasHeightMm() * pxPerMm()) + 2 * kPad);
}

QRectF DesignView::bandRect(int band) const
{
    // Content rectangle of a band in view pixels, spanning the page between its side margins; its
    // caption strip lies just above. A bad index gives a null rectangle.
    if (!page_ || band < 0 || band >= int(page_->bands.size()))
        return QRectF();
    const double k = pxPerMm();
    const double w = page_->width() - page_->marginLeft - page_->marginRight;
    return QRectF(kPad + page_->marginLeft * k, kPad + bandTopMm(band) * k, w * k, page_->bands[band].height * k);
}

QRectF DesignView::objectRect(int band, int object) const
{
    if (!page_ || band < 0 || band >= int(page_->bands.size()) || object < 0
        || object >= int(page_->bands[band].objects.size()))
        return QRectF();
    // Placed from the band's content corner. A line has zero height, so its rectangle can be empty
    // while still having a position.
    const double k = pxPerMm();
    const ReportObject& o = page_->bands[band].objects[object];
    const QRectF b = bandRect(band);
    return QRectF(b.left() + o.left * k, b.top() + o.top * k, o.width * k, o.height * k);
}

int DesignView::bandAt(const QPointF& pos) const
{
    if (!page_)
        return -1;
    // A band owns the points from the top of its caption to half a pixel past its bottom; the
    // first band in page order wins. Points in the side margins still match by height, but points
    // above the first caption or below the last band give -1.
    const double k = pxPerMm();
    for (int b = 0; b < int(page_->bands.size()); ++b) {
        const QRectF area = bandRect(b);
        if (pos.y() >= area.top() - kCaption * k && pos.y() < area.bottom() + 0.5)
            return b;
    }
    return -1;
}

QPointF DesignView::toBand(int band, const QPointF& pos) const
{
    // Pixels are converted to millimetres from the band's content corner; points above it, such as
    // over its caption, come out negative.
    return (pos - bandRect(band).topLeft()) / pxPerMm();
}

int DesignView::handleAt(const QPointF& pos) const
{
    // Only the first selected entry gets handles, and a band selection (object -1) has none. Hits
    // of eight handles are tested, at the corners and edge midpoints, each within 4 px; the centre
    // has no edges and is skipped. Example: a point near the bottom-right corner gives
    // Right|Bottom.
    if (sel_.empty() || sel_.front().second < 0)
        return 0;
    const QRectF r = objectRect(sel_.front().first, sel_.front().second);
    if (r.isNull() && r.topLeft().isNull())
        return 0;
    const double xs[] = {r.left(), r.center().x(), r.right()};
    const double ys[] = {r.top(), r.center().y(), r.bottom()};
    const int ex[] = {Left, 0, Right};
    const int ey[] = {Top, 0, Bottom};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int edges = ex[i] | ey[j];
            if (edges && std::abs(pos.x() - xs[i]) <= 4 && std::abs(pos.y() - ys[j]) <= 4)
                return edges;
        }
    return 0;
}

int DesignView::bandEdgeAt(const QPointF& pos) const
{
    if (!page_)
        return -1;
    // Within 3 px of a band's bottom and inside its width, the edge can be dragged to change the
    // band's height.
    for (int b = 0; b < int(page_->bands.size()); ++b) {
        const QRectF area = bandRect(b);
        if (std::abs(pos.y() - area.bottom()) <= 3 && pos.x() >= area.left() && pos.x() <= area.right())
            return b;
    }
    return -1;
}

void DesignView::updateCursor(const QPointF& pos)
{
    // Corners get diagonal cursors, side midpoints horizontal or vertical ones, and a band's
    // bottom edge the split cursor.
    const int h = handleAt(pos);
    if (h == (Left | Top) || h == (Right | Bottom))
        setCursor(Qt::SizeFDiagCursor);
    else if (h == (Right | Top) || h == (Left | Bottom))
        setCursor(Qt::SizeBDiagCursor);
    else if (h == Left || h == Right)
        setCursor(Qt::SizeHorCursor);
    else if (h)
        setCursor(Qt::SizeVerCursor);
    else if (bandEdgeAt(pos) >= 0)
        setCursor(Qt::SplitVCursor);
    else
        unsetCursor();
}

void DesignView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The grey background fills the whole widget; without a page nothing else is drawn.
    p.fillRect(rect(), QColor(0x90, 0x90, 0x90));
    if (!page_)
        return;
    const double k = pxPerMm();
    const QRectF paper(kPad, kPad, page_->width() * k, canvasHeightMm() * k);
    // A shadow offset by 3 px behind the paper.
    p.fillRect(paper.translated(3, 3), QColor(0x60, 0x60, 0x60));
    p.fillRect(paper, Qt::white);
    // the paper's real end, when the bands run past it
    if (canvasHeightMm() > page_->height() + 0.01) {
        // Bands taller than the paper: the dashed red line marks where the paper really ends.
        p.setPen(QPen(Qt::red, 1, Qt::DashLine));
        const double y = kPad + page_->height() * k;
        p.drawLine(QPointF(paper.left(), y), QPointF(paper.right(), y));
    }
    p.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1, Qt::DotLine));
    // The dotted margin box spans the canvas height, which can run past the paper.
    p.drawRect(QRectF(kPad + page_->marginLeft * k, kPad + page_->marginTop * k,
                      (page_->width() - page_->marginLeft - page_->marginRight) * k,
                      (canvasHeightMm() - page_->marginTop - page_->marginBottom) * k));

    auto isSelected = [this](int b, int o) {
        return std::find(sel_.begin(), sel_.end(), std::make_pair(b, o)) != sel_.end();
    };
    QFont captionFont = font();
    captionFont.setPixelSize(11);
    for (int b = 0; b < int(page_->bands.size()); ++b) {
        const Band& band = page_->bands[b];
        const QRectF area = bandRect(b);
        const QRectF caption(area.left(), area.top() - kCaption * k, area.width(), kCaption * k);
        p.fillRect(caption, bandColor(band.type));
        QColor tint = bandColor(band.type);
        tint.setAlpha(60);
        p.fillRect(area, tint);
        if (grid_ > 0) {
            // dots too close to see apart are thinned out
            double step = grid_;
            // Example: a 1 mm grid at 3 px per mm is drawn every 5 mm (15 px), since 1 × 3 is
            // under 8 and 5 × 3 is not.
            while (step * k < 8)
                step *= 5;
            p.setPen(QColor(0xa0, 0xa0, 0xa0));
            for (double y = 0; y * k <= area.height() + 0.01; y += step)
                for (double x = 0; x * k <= area.width() + 0.01; x += step)
                    p.drawPoint(QPointF(area.left() + x * k, area.top() + y * k));
        }
        p.setPen(QColor(0x40, 0x40, 0x40));
        p.setFont(captionFont);
        // The caption reads "name: type", then the dataset in brackets and an arrow to the linked
        // band when they are set.
        QString title = band.name + QStringLiteral(": ") + bandTypeCaption(band.type);
        if (!band.dataset.isEmpty())
            title += QStringLiteral(" [") + band.dataset + QLatin1Char(']');
        if (!band.link.isEmpty())
            title += QStringLiteral(" → ") + band.link;
        p.drawText(caption.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
        // A selected band is outlined around its caption and content together.
        if (isSelected(b, -1)) {
            p.setPen(QPen(QColor(0, 90, 200), 2));
            p.drawRect(caption.united(area));
        }

        // Objects are drawn with the report renderer itself: the painter moves to the band's
        // corner and scales by k / kUnitsPerMm, so paintItem's units map onto view pixels. The
        // clip keeps drawing inside the band, one pixel wider on each side, and on the paper.
        p.save();
        p.setClipRect(area.adjusted(-1, -1, 1, 1).intersected(paper));
        p.translate(area.topLeft());
        p.scale(k / kUnitsPerMm, k / kUnitsPerMm);
        p.setRenderHint(QPainter::Antialiasing);
        for (const ReportObject& o : band.objects) {
            PreparedItem it = designItem(o, 0, 0);
            paintItem(p, it);
        }
        p.restore();

        // outlines for what has no frame of its own, so it can be found
        for (int i = 0; i < int(band.objects.size()); ++i) {
            const ReportObject& o = band.objects[i];
            const QRectF r = objectRect(b, i);
            if ((o.kind == ObjectKind::Memo || o.kind == ObjectKind::Picture) && !o.frame.any()) {
                p.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1, Qt::DotLine));
                p.drawRect(r);
            }
            // A picture with no embedded image shows its file text, or its name when there is
            // none, so an empty frame can still be told apart.
            if (o.kind == ObjectKind::Picture && o.image.isNull()) {
                p.setPen(QColor(0x80, 0x80, 0x80));
                p.setFont(captionFont);
                p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, o.file.isEmpty() ? o.name : o.file);
            }
        }
    }
    // the selection above everything, handles on the first object only
    for (std::size_t s = 0; s < sel_.size(); ++s) {
        // A band selection is skipped here because it was outlined with its band above. The
        // primary object gets a solid 2 px outline, the others a dashed 1 px one.
        const QRectF r = objectRect(sel_[s].first, sel_[s].second);
        if (sel_[s].second < 0 || (r.isNull() && r.topLeft().isNull()))
            continue;
        p.setPen(QPen(QColor(0, 90, 200), s == 0 ? 2 : 1, s == 0 ? Qt::SolidLine : Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(-1, -1, 1, 1));
        if (s != 0)
            continue;
        p.setBrush(QColor(0, 90, 200));
        // Eight 6 px squares at the corners and edge midpoints, matching the hit test in handleAt.
        for (double x : {r.left(), r.center().x(), r.right()})
            for (double y : {r.top(), r.center().y(), r.bottom()})
                if (x != r.center().x() || y != r.center().y())
                    p.drawRect(QRectF(x - 3, y - 3, 6, 6));
        p.setBrush(Qt::NoBrush);
    }
}

void DesignView::mousePressEvent(QMouseEvent* event)
{
    // Only the left button is handled, and only with a page shown.
    if (!page_ || event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const QPointF pos = event->position();
    // With Ctrl or Shift a press changes the selection and never starts a drag or resize.
    const bool add = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    dragStart_ = pos;
    moved_ = false;
    // a handle of the selected object wins over whatever lies next to it
    if (!add) {
        if (const int h = handleAt(pos)) {
            mode_ = Mode::Resize;
            edges_ = h;
            return;
        }
    }
    // Hit tests run from the last band and the last object backwards, so what is painted on top is
    // picked first.
    for (int b = int(page_->bands.size()) - 1; b >= 0; --b) {
        for (int i = int(page_->bands[b].objects.size()) - 1; i >= 0; --i) {
            // a line has no area: grab it within a few pixels
            if (objectRect(b, i).adjusted(-3, -3, 3, 3).contains(pos)) {
                // A press on an object already selected leaves the selection alone so the whole
                // group can be dragged.
                const bool already = std::find(sel_.begin(), sel_.end(), std::make_pair(b, i)) != sel_.end();
                // pressing on a selected object keeps the group for the drag
                if (add || !already)
                    emit clicked(b, i, add);
                // pressed_ records a plain press on an already selected object; if the mouse is
                // released without moving, the release selects that object alone.
                mode_ = add ? Mode::None : Mode::Move;
                pressed_ = already && !add ? std::make_pair(b, i) : std::make_pair(-1, -1);
                return;
            }
        }
    }
    if (!add) {
        // Neither a handle nor an object: a band's bottom edge starts a height drag and selects
        // that band.
        const int edge = bandEdgeAt(pos);
        if (edge >= 0) {
            mode_ = Mode::BandHeight;
            band_ = edge;
            emit clicked(edge, -1, false);
            return;
        }
    }
    mode_ = Mode::None;
    // A press on empty band area selects the band; outside every band bandAt gives -1, which the
    // dialog reads as the page.
    const int b = bandAt(pos);
    if (!add)
        emit clicked(b, -1, false);
}

void DesignView::mouseMoveEvent(QMouseEvent* event)
{
    // Without a gesture in progress, movement only updates the cursor shape.
    if (mode_ == Mode::None || !(event->buttons() & Qt::LeftButton)) {
        updateCursor(event->position());
        return;
    }
    // The delta is the total since the press, in millimetres, so the dialog applies it to
    // positions saved when the gesture started instead of adding steps. Until the pointer has gone
    // 3 px, movement is ignored, so a click does not become a drag.
    const QPointF d = (event->position() - dragStart_) / pxPerMm();
    if (!moved_ && std::hypot(d.x(), d.y()) * pxPerMm() < 3)
        return;
    moved_ = true;
    switch (mode_) {
    case Mode::Move: emit dragMoved(d); break;
    case Mode::Resize: emit dragResized(edges_, d); break;
    case Mode::BandHeight: emit bandDragged(band_, d.y()); break;
    case Mode::None: break;
    }
}

void DesignView::mouseReleaseEvent(QMouseEvent*)
{
    // A drag ends in one commit. A press with no movement on a grouped object narrows the
    // selection to it.
    if (mode_ != Mode::None && moved_)
        emit dragFinished();
    else if (mode_ == Mode::Move && pressed_.first >= 0)
        emit clicked(pressed_.first, pressed_.second, false); // a click within a group picks one
    pressed_ = {-1, -1};
    mode_ = Mode::None;
    moved_ = false;
}

bool DesignView::event(QEvent* event)
{
    // the designer's keys reach the page even where the window has shortcuts for them
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver these keys to this widget as key presses instead
        // of firing the dialog's actions with the same shortcuts, so keyPressEvent handles them
        // while the view has focus.
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Delete:
            event->accept();
            return true;
        default:
            if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste)
                || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo)
                || key->matches(QKeySequence::Redo)) {
                event->accept();
                return true;
            }
        }
    }
    return QWidget::event(event);
}

void DesignView::keyPressEvent(QKeyEvent* event)
{
    // Platform key sequences for copy, paste, cut, undo and redo are mapped onto one Qt::Key code
    // each, so onKey gets one code per command whatever the platform's binding.
    int key = event->key();
    if (event->matches(QKeySequence::Copy))
        key = Qt::Key_Copy;
    else if (event->matches(QKeySequence::Paste))
        key = Qt::Key_Paste;
    else if (event->matches(QKeySequence::Cut))
        key = Qt::Key_Cut;
    else if (event->matches(QKeySequence::Undo))
        key = Qt::Key_Undo;
    else if (event->matches(QKeySequence::Redo))
        key = Qt::Key_Redo;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Delete:
    case Qt::Key_Copy:
    case Qt::Key_Paste:
    case Qt::Key_Cut:
    case Qt::Key_Undo:
    case Qt::Key_Redo:
        emit keyPressed(key, event->modifiers());
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void DesignView::dragEnterEvent(QDragEnterEvent* event)
{
    // Only field drags from FieldList are accepted.
    if (event->mimeData()->hasFormat(QLatin1String(kFieldMime)))
        event->acceptProposedAction();
}

void DesignView::dragMoveEvent(QDragMoveEvent* event)
{
    // Over the gaps outside any band the drop is refused, so the cursor shows where a field can
    // land.
    if (event->mimeData()->hasFormat(QLatin1String(kFieldMime)) && bandAt(event->position()) >= 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

void DesignView::dropEvent(QDropEvent* event)
{
    const int b = bandAt(event->position());
    if (b < 0 || !event->mimeData()->hasFormat(QLatin1String(kFieldMime)))
        return;
    // The payload is the insert text, such as [Dataset."Field"], which becomes the new memo's
    // text.
    const QString insert = QString::fromUtf8(event->mimeData()->data(QLatin1String(kFieldMime)));
    const QPointF at = toBand(b, event->position());
    event->acceptProposedAction();
    // Coordinates are clamped to zero, so a drop on a band's caption lands at the band's top edge.
    emit fieldDropped(b, QPointF(std::max(0.0, at.x()), std::max(0.0, at.y())), insert);
}

// ---------- FieldList ----------

FieldList::FieldList(QWidget* parent) : QTreeWidget(parent)
{
    // Drag only: the list is a source and never takes drops.
    setObjectName(QStringLiteral("fieldList"));
    setHeaderLabel(QStringLiteral("Поля данных"));
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
}

QString FieldList::insertOf(const QTreeWidgetItem* item)
{
    // Only child items (fields) give an insert; a top-level dataset item gives an empty string, so
    // it can be neither dragged nor double-clicked in. Example: field SUM under dataset Orders
    // gives [Orders."SUM"].
    if (!item || !item->parent())
        return QString();
    return QStringLiteral("[%1.\"%2\"]").arg(item->parent()->text(0), item->text(0));
}

QStringList FieldList::mimeTypes() const { return {QLatin1String(DesignView::kFieldMime)}; }

QMimeData* FieldList::mimeData(const QList<QTreeWidgetItem*>& items) const
{
    // A null result cancels the drag for a dataset item.
    if (items.isEmpty() || insertOf(items.front()).isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(QLatin1String(DesignView::kFieldMime), insertOf(items.front()).toUtf8());
    // The plain-text copy lets ordinary text widgets take the same drop.
    data->setText(insertOf(items.front()));
    return data;
}

// ---------- DesignerDialog ----------

DesignerDialog::DesignerDialog(Report& report, QWidget* parent)
    : QDialog(parent), report_(report), model_(report.model()), path_(report.fileName())
{
    // model_ is a working copy; the report itself changes only in save().
    setObjectName(QStringLiteral("DesignerDialog"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    resize(1280, 820);
    // A template without pages gets the blank template's first page, so the view always has a page
    // to show.
    if (model_.pages.empty())
        model_.pages.push_back(ReportModel::blank().pages.front());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    layout->addWidget(toolBar);
    // what is added to the page has a row of its own, so nothing falls off the edge
    auto* insertBar = new QToolBar(this);
    insertBar->setObjectName(QStringLiteral("insertBar"));
    layout->addWidget(insertBar);
    // The helper adds each action to whatever bar points to at that moment. It is switched to
    // insertBar further down, so the insert actions land on the second row. The lambda holds bar
    // by reference and is used only inside this constructor.
    QToolBar* bar = toolBar;
    auto action = [this, &bar](const char* name, const QString& text) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        bar->addAction(a);
        return a;
    };
    actSave = action("actSave", QStringLiteral("Сохранить"));
    actSave->setShortcut(QKeySequence::Save);
    actPreview = action("actPreview", QStringLiteral("Просмотр"));
    toolBar->addSeparator();
    actUndo = action("actUndo", QStringLiteral("Отменить"));
    actUndo->setShortcut(QKeySequence::Undo);
    actRedo = action("actRedo", QStringLiteral("Повторить"));
    actRedo->setShortcut(QKeySequence::Redo);
    toolBar->addSeparator();
    actCut = action("actCut", QStringLiteral("Вырезать"));
    actCut->setShortcut(QKeySequence::Cut);
    actCopy = action("actCopy", QStringLiteral("Копировать"));
    actCopy->setShortcut(QKeySequence::Copy);
    actPaste = action("actPaste", QStringLiteral("Вставить"));
    actPaste->setShortcut(QKeySequence::Paste);
    actDelete = action("actDelete", QStringLiteral("Удалить"));
    actDelete->setShortcut(QKeySequence::Delete);
    toolBar->addSeparator();
    actGrid = action("actGrid", QStringLiteral("Сетка"));
    actGrid->setCheckable(true);
    actGrid->setChecked(true);
    actGrid->setToolTip(QStringLiteral("Привязка к сетке 1 мм"));
    actAlignGrid = action("actAlignGrid", QStringLiteral("По сетке"));
    actAlignGrid->setToolTip(QStringLiteral("Выровнять выделенные объекты по сетке"));
    toolBar->addSeparator();
    actZoomOut = action("actZoomOut", QStringLiteral("−"));
    actZoomOut->setToolTip(QStringLiteral("Уменьшить"));
    actZoomIn = action("actZoomIn", QStringLiteral("+"));
    actZoomIn->setToolTip(QStringLiteral("Увеличить"));
    toolBar->addSeparator();
    actClose = action("actClose", QStringLiteral("Закрыть"));

    bar = insertBar;
    actAddMemo = action("actAddMemo", QStringLiteral("Текст"));
    actAddPicture = action("actAddPicture", QStringLiteral("Рисунок"));
    actAddLine = action("actAddLine", QStringLiteral("Линия"));
    actAddRect = action("actAddRect", QStringLiteral("Прямоугольник"));
    insertBar->addSeparator();
    actAddBand = action("actAddBand", QStringLiteral("Бэнд"));
    auto* bandMenu = new QMenu(this);
    bandMenu->setObjectName(QStringLiteral("bandMenu"));
    // The band menu lists the types in the order they usually stand on a page.
    for (BandType t : {BandType::ReportTitle, BandType::PageHeader, BandType::ColumnHeader, BandType::Header,
                       BandType::MasterData, BandType::DetailData, BandType::GroupHeader, BandType::GroupFooter,
                       BandType::Footer, BandType::ReportSummary, BandType::PageFooter}) {
        QAction* a = bandMenu->addAction(bandTypeCaption(t));
        a->setObjectName(QStringLiteral("actAddBand_") + bandTypeName(t));
        connect(a, &QAction::triggered, this, [this, t] { addBand(t); });
    }
    actAddBand->setMenu(bandMenu);
    // InstantPopup opens the menu on the first click; the button has no action of its own to run.
    if (auto* b = qobject_cast<QToolButton*>(insertBar->widgetForAction(actAddBand)))
        b->setPopupMode(QToolButton::InstantPopup);
    actBandUp = action("actBandUp", QStringLiteral("Бэнд выше"));
    actBandDown = action("actBandDown", QStringLiteral("Бэнд ниже"));
    insertBar->addSeparator();
    actAddPage = action("actAddPage", QStringLiteral("Страница"));
    actAddQuery = action("actAddQuery", QStringLiteral("Запрос"));
    actAddParam = action("actAddParam", QStringLiteral("Параметр"));
    actAddVariable = action("actAddVariable", QStringLiteral("Переменная"));

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("splitter"));
    layout->addWidget(split, 1);
    auto* left = new QSplitter(Qt::Vertical, split);
    tree = new QTreeWidget(left);
    tree->setObjectName(QStringLiteral("tree"));
    tree->setHeaderLabel(QStringLiteral("Структура отчёта"));
    fields_ = new FieldList(left);
    scrollArea = new QScrollArea(split);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setBackgroundRole(QPalette::Dark);
    view_ = new DesignView(scrollArea);
    scrollArea->setWidget(view_);
    auto* right = new QSplitter(Qt::Vertical, split);
    properties = new QTableWidget(0, 2, right);
    properties->setObjectName(QStringLiteral("properties"));
    properties->setHorizontalHeaderLabels({QStringLiteral("Свойство"), QStringLiteral("Значение")});
    properties->horizontalHeader()->setStretchLastSection(true);
    properties->verticalHeader()->hide();
    properties->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* editorBox = new QWidget(right);
    auto* editorLayout = new QVBoxLayout(editorBox);
    editorLayout->setContentsMargins(4, 4, 4, 4);
    lbEditor = new QLabel(editorBox);
    lbEditor->setObjectName(QStringLiteral("lbEditor"));
    textEdit = new QPlainTextEdit(editorBox);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    editorLayout->addWidget(lbEditor);
    editorLayout->addWidget(textEdit, 1);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 0);
    split->setSizes({240, 700, 340});
    left->setSizes({480, 300});

    connect(actSave, &QAction::triggered, this, [this] { save(); });
    connect(actPreview, &QAction::triggered, this, [this] { preview(); });
    connect(actAddMemo, &QAction::triggered, this, [this] { addObject(ObjectKind::Memo); });
    connect(actAddPicture, &QAction::triggered, this, [this] { addObject(ObjectKind::Picture); });
    connect(actAddLine, &QAction::triggered, this, [this] { addObject(ObjectKind::Line); });
    connect(actAddRect, &QAction::triggered, this, [this] { addObject(ObjectKind::Rect); });
    connect(actAddPage, &QAction::triggered, this, [this] { addPage(); });
    connect(actAddQuery, &QAction::triggered, this, [this] { addQuery(); });
    connect(actAddParam, &QAction::triggered, this, [this] { addParam(); });
    connect(actAddVariable, &QAction::triggered, this, [this] { addVariable(); });
    connect(actDelete, &QAction::triggered, this, [this] { deleteSelected(); });
    connect(actUndo, &QAction::triggered, this, [this] { undo(); });
    connect(actRedo, &QAction::triggered, this, [this] { redo(); });
    connect(actCut, &QAction::triggered, this, [this] { cutSelection(); });
    connect(actCopy, &QAction::triggered, this, [this] { copySelection(); });
    connect(actPaste, &QAction::triggered, this, [this] { paste(); });
    connect(actBandUp, &QAction::triggered, this, [this] { moveBand(-1); });
    connect(actBandDown, &QAction::triggered, this, [this] { moveBand(1); });
    // Toggling the grid switches between a 1 mm step and none.
    connect(actGrid, &QAction::toggled, this, [this](bool on) { setGrid(on ? 1.0 : 0.0); });
    connect(actAlignGrid, &QAction::triggered, this, [this] { alignToGrid(); });
    connect(actZoomIn, &QAction::triggered, this, [this] { view_->setZoom(view_->zoom() * 1.25); });
    connect(actZoomOut, &QAction::triggered, this, [this] { view_->setZoom(view_->zoom() / 1.25); });
    connect(actClose, &QAction::triggered, this, &DesignerDialog::reject);
    // filling_ is set while select and rebuildTree move the tree's current item, so those changes
    // do not call select again.
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!filling_ && item)
            select(decode(item->data(0, Qt::UserRole)));
    });
    connect(properties, &QTableWidget::itemChanged, this, &DesignerDialog::onPropertyEdited);
    // One editor serves a memo's text, a query's SQL or the script, depending on the selection. It
    // calls changed(true) so that a run of typing into one text becomes a single undo step.
    connect(textEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (filling_)
            return;
        const QString text = textEdit->toPlainText();
        if (ReportObject* o = object(sel_); o && o->kind == ObjectKind::Memo)
            o->text = text;
        else if (sel_.kind == Node::Query && sel_.index >= 0 && sel_.index < int(model_.queries.size()))
            model_.queries[sel_.index].sql = text;
        else if (sel_.kind == Node::Root)
            model_.script = text;
        else
            return;
        changed(true);
        refreshView();
    });
    connect(view_, &DesignView::clicked, this, [this](int b, int o, bool add) {
        // The view only knows band and object indexes; the page is always the one being shown.
        Node n;
        n.index = currentPageIndex();
        if (b < 0) {
            n.kind = Node::Page;
        } else if (o < 0) {
            n.kind = Node::Band;
            n.band = b;
        } else {
            n.kind = Node::Object;
            n.band = b;
            n.object = o;
        }
        // A Ctrl or Shift click on a band or on the page selects it like a plain click.
        if (add && n.kind == Node::Object)
            toggleSelected(n);
        else
            select(n);
    });
    // Moves and resizes share one handler; edges 0 means a move.
    connect(view_, &DesignView::dragMoved, this, [this](QPointF d) { onDragMoved(d, 0); });
    connect(view_, &DesignView::dragResized, this, [this](int edges, QPointF d) { onDragMoved(d, edges); });
    connect(view_, &DesignView::bandDragged, this, &DesignerDialog::onBandDragged);
    connect(view_, &DesignView::dragFinished, this, &DesignerDialog::finishGesture);
    connect(view_, &DesignView::keyPressed, this, &DesignerDialog::onKey);
    connect(view_, &DesignView::fieldDropped, this, &DesignerDialog::dropField);
    connect(fields_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // a double click puts the field into the memo being edited
        const QString insert = FieldList::insertOf(item);
        // The editor is also enabled for query SQL and the script, so a field can be inserted
        // there as well.
        if (!insert.isEmpty() && textEdit->isEnabled())
            textEdit->insertPlainText(insert);
    });

    // committed_ and saved_ start equal to the loaded model: no undo step yet, and the title has
    // no change mark.
    view_->setGrid(grid_);
    committed_ = saved_ = model_;
    fillFieldList();
    rebuildTree();
    // The first page is selected; the property table then shows that page.
    select(Node{Node::Page, 0, -1, -1});
    updateTitle();
}

void DesignerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Fitting happens only on the first show, so a later re-show keeps the user's zoom.
    if (fitted_)
        return;
    // the page's width fills the view when the designer opens
    fitted_ = true;
    const Page* p = currentPage();
    if (p && p->width() > 0) {
        // The fit assumes 96 dpi at zoom 1 and never zooms in past 1.0. A 210 mm page is about 794
        // px: a viewport 860 px wide (820 usable) stays at 1.0, while one 600 px wide gives 560 /
        // 794 ≈ 0.71.
        const double avail = scrollArea->viewport()->width() - 40;
        view_->setZoom(std::min(1.0, avail / (p->width() * 96.0 / 25.4)));
    }
}

// ----- selection and lookup -----

int DesignerDialog::currentPageIndex() const
{
    // Page, band and object nodes carry their page in index. Any other selection (root, query,
    // parameter, variable) shows the first page; -1 only when there are no pages at all.
    if ((sel_.kind == Node::Page || sel_.kind == Node::Band || sel_.kind == Node::Object) && sel_.index >= 0
        && sel_.index < int(model_.pages.size()))
        return sel_.index;
    return model_.pages.empty() ? -1 : 0;
}

Page* DesignerDialog::currentPage()
{
    const int i = currentPageIndex();
    return i < 0 ? nullptr : &model_.pages[i];
}

Band* DesignerDialog::band(const Node& n)
{
    // The non-const overload reuses the const lookup and casts the constness away.
    return const_cast<Band*>(static_cast<const DesignerDialog*>(this)->band(n));
}

const Band* DesignerDialog::band(const Node& n) const
{
    // Null unless the node is a band or object whose page and band indexes are in range.
    if ((n.kind != Node::Band && n.kind != Node::Object) || n.index < 0 || n.index >= int(model_.pages.size()))
        return nullptr;
    const Page& p = model_.pages[n.index];
    if (n.band < 0 || n.band >= int(p.bands.size()))
        return nullptr;
    return &p.bands[n.band];
}

ReportObject* DesignerDialog::object(const Node& n)
{
    return const_cast<ReportObject*>(static_cast<const DesignerDialog*>(this)->object(n));
}

const ReportObject* DesignerDialog::object(const Node& n) const
{
    // Null unless the node is an object whose page, band and object indexes all hold.
    if (n.kind != Node::Object)
        return nullptr;
    const Band* b = band(n);
    if (!b || n.object < 0 || n.object >= int(b->objects.size()))
        return nullptr;
    return &b->objects[n.object];
}

void DesignerDialog::select(const Node& node)
{
    // select sets the primary selection, mirrors it into the tree, drops any extra objects, and
    // refreshes the view, table and editor. Callers that want a group (toggleSelected,
    // selectNames) refill more_ after it.
    sel_ = node;
    {
        // mirror the selection in the tree without coming back here
        filling_ = true;
        // A depth-first search for the item whose encoded node equals the new selection; the
        // std::function lets the lambda call itself.
        std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* item) -> QTreeWidgetItem* {
            if (decode(item->data(0, Qt::UserRole)) == node)
                return item;
            for (int i = 0; i < item->childCount(); ++i)
                if (auto* f = find(item->child(i)))
                    return f;
            return nullptr;
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (auto* f = find(tree->topLevelItem(i))) {
                tree->setCurrentItem(f);
                break;
            }
        filling_ = false;
    }
    more_.clear();
    syncView();
    // For an object, the view is scrolled so its centre shows.
    if (node.kind == Node::Object)
        scrollArea->ensureVisible(int(view_->objectRect(node.band, node.object).center().x()),
                                  int(view_->objectRect(node.band, node.object).center().y()));
    // A parameter is added to the selected query, so the action is on only while a query or one of
    // its parameters is selected.
    actAddParam->setEnabled(node.kind == Node::Query || node.kind == Node::Param);
    fillProperties();
    fillEditor();
}

void DesignerDialog::syncView()
{
    // The view is given the current page again, because the page vector may have moved since the
    // last call.
    const int page = currentPageIndex();
    view_->setPage(page < 0 ? nullptr : &model_.pages[page]);
    std::vector<std::pair<int, int>> shown;
    // A band selection is shown as (band, -1), which the view outlines around the band and its
    // caption.
    if (sel_.kind == Node::Band || sel_.kind == Node::Object)
        shown.emplace_back(sel_.band, sel_.kind == Node::Object ? sel_.object : -1);
    for (const Node& n : more_)
        shown.emplace_back(n.band, n.object);
    view_->setSelection(shown);
    // Cut and copy work only on objects, counting the extras as well as the primary.
    const bool objects = !selectedObjects().empty();
    actCut->setEnabled(objects);
    actCopy->setEnabled(objects);
    actBandUp->setEnabled(sel_.kind == Node::Band);
    actBandDown->setEnabled(sel_.kind == Node::Band);
    actUndo->setEnabled(canUndo());
    actRedo->setEnabled(canRedo());
}

void DesignerDialog::toggleSelected(const Node& node)
{
    // Only existing objects on the page being shown can join a group.
    if (node.kind != Node::Object || !object(node) || node.index != currentPageIndex())
        return;
    // A band, page or other non-object primary is simply replaced.
    if (sel_.kind != Node::Object) {
        select(node);
        return;
    }
    if (node == sel_) {
        // the next one takes over the property table
        if (more_.empty())
            return;
        // Example: primary A with extras B and C; clicking A again selects B, with C as its only
        // extra.
        const Node next = more_.front();
        std::vector<Node> rest(more_.begin() + 1, more_.end());
        select(next);
        more_ = rest;
        syncView();
        return;
    }
    // Any other object toggles in or out of the extras.
    auto it = std::find(more_.begin(), more_.end(), node);
    if (it != more_.end())
        more_.erase(it);
    else
        more_.push_back(node);
    syncView();
}

std::vector<DesignerDialog::Node> DesignerDialog::selectedObjects() const
{
    // The primary comes first. Nodes whose objects no longer exist are left out, so every node
    // returned can be dereferenced.
    std::vector<Node> out;
    if (sel_.kind == Node::Object && object(sel_))
        out.push_back(sel_);
    for (const Node& n : more_)
        if (object(n))
            out.push_back(n);
    return out;
}

bool DesignerDialog::selectByName(const QString& name)
{
    // Pages in order, each band checked before its own objects; the first case-insensitive match
    // is selected.
    for (int p = 0; p < int(model_.pages.size()); ++p)
        for (int b = 0; b < int(model_.pages[p].bands.size()); ++b) {
            const Band& band = model_.pages[p].bands[b];
            if (band.name.compare(name, Qt::CaseInsensitive) == 0) {
                select(Node{Node::Band, p, b, -1});
                return true;
            }
            for (int o = 0; o < int(band.objects.size()); ++o)
                if (band.objects[o].name.compare(name, Qt::CaseInsensitive) == 0) {
                    select(Node{Node::Object, p, b, o});
                    return true;
                }
        }
    return false;
}

// ----- tree, table, editor -----

void DesignerDialog::rebuildTree()
{
    // Rebuilds the tree from model_: variables, then queries with their parameters, then pages
    // with bands and objects. Each item keeps its Node in the user role. A parameter's node keeps
    // its query in index and its own position in object. The field list is refilled at the end,
    // since query names may have changed.
    filling_ = true;
    tree->clear();
    auto add = [](QTreeWidgetItem* parent, const QString& text, const Node& n) {
        auto* item = new QTreeWidgetItem(parent, QStringList{text});
        item->setData(0, Qt::UserRole, encode(n));
        return item;
    };
    auto* root = new QTreeWidgetItem(tree, QStringList{model_.name.isEmpty() ? QStringLiteral("Отчёт") : model_.name});
    root->setData(0, Qt::UserRole, encode(Node{Node::Root, -1, -1, -1}));
    for (int v = 0; v < int(model_.variables.size()); ++v)
        add(root, QStringLiteral("Переменная ") + model_.variables[v].name, Node{Node::Variable, v, -1, -1});
    for (int q = 0; q < int(model_.queries.size()); ++q) {
        auto* qi = add(root, QStringLiteral("Запрос ") + model_.queries[q].name, Node{Node::Query, q, -1, -1});
        for (int p = 0; p < int(model_.queries[q].params.size()); ++p)
            add(qi, QStringLiteral("Параметр ") + model_.queries[q].params[p].name, Node{Node::Param, q, -1, p});
    }
    for (int p = 0; p < int(model_.pages.size()); ++p) {
        const Page& page = model_.pages[p];
        auto* pi = add(root, QStringLiteral("Страница ") + page.name, Node{Node::Page, p, -1, -1});
        for (int b = 0; b < int(page.bands.size()); ++b) {
            const Band& band = page.bands[b];
            auto* bi = add(pi, QStringLiteral("%1 (%2)").arg(band.name, bandTypeCaption(band.type)),
                           Node{Node::Band, p, b, -1});
            for (int o = 0; o < int(band.objects.size()); ++o)
                add(bi, band.objects[o].name, Node{Node::Object, p, b, o});
        }
    }
    tree->expandAll();
    filling_ = false;
    fillFieldList();
}

std::vector<DesignerDialog::Prop> DesignerDialog::props(const Node& n) const
{
    using P = Prop;
    // Builds the property list for a node: the key that get and set use, a Russian caption, an
    // editor type and, for choices, the stored words with their captions in the same order. The
    // property table and setProperty both work from this list.
    std::vector<Prop> out;
    const QStringList bools;
    switch (n.kind) {
    case Node::None:
        break;
    case Node::Root:
        out.push_back({QStringLiteral("name"), QStringLiteral("Имя отчёта"), P::Text, {}, {}});
        break;
    case Node::Variable:
        out.push_back({QStringLiteral("name"), QStringLiteral("Имя"), P::Text, {}, {}});
        out.push_back({QStringLiteral("value"), QStringLiteral("Значение"), P::Text, {}, {}});
        break;
    case Node::Query:
        out.push_back({QStringLiteral("name"), QStringLiteral("Имя набора данных"), P::Text, {}, {}});
        break;
    case Node::Param:
        out.push_back({QStringLiteral("name"), QStringLiteral("Имя"), P::Text, {}, {}});
        out.push_back({QStringLiteral("type"), QStringLiteral("Тип"), P::Choice,
                       {QStringLiteral("string"), QStringLiteral("integer"), QStringLiteral("float"),
                        QStringLiteral("date"), QStringLiteral("datetime"), QStringLiteral("time"),
                        QStringLiteral("boolean")},
                       {QStringLiteral("строка"), QStringLiteral("целое число"), QStringLiteral("дробное число"),
                        QStringLiteral("дата"), QStringLiteral("дата и время"), QStringLiteral("время"),
                        QStringLiteral("да или нет")}});
        out.push_back({QStringLiteral("value"), QStringLiteral("Значение"), P::Text, {}, {}});
        break;
    case Node::Page:
        out.push_back({QStringLiteral("name"), QStringLiteral("Имя"), P::Text, {}, {}});
        out.push_back({QStringLiteral("width"), QStringLiteral("Ширина бумаги, мм"), P::Number, {}, {}});
        out.push_back({QStringLiteral("height"), QStringLiteral("Высота бумаги, мм"), P::Number, {}, {}});
        out.push_back({QStringLiteral("orientation"), QStringLiteral("Ориентация"), P::Choice,
                       {QStringLiteral("portrait"), QStringLiteral("landscape")},
                       {QStringLiteral("книжная"), QStringLiteral("альбомная")}});
        out.push_back({QStringLiteral("margin-left"), QStringLiteral("Поле слева, мм"), P::Number, {}, {}});
        out.push_back({QStringLiteral("margin-top"), QStringLiteral("Поле сверху, мм"), P::Number, {}, {}});
        out.push_back({QStringLiteral("margin-right"), QStringLiteral("Поле справа, мм"), P::Number, {}, {}});
        out.push_back({QStringLiteral("margin-bottom"), QStringLiteral("Поле снизу, мм"), P::Number, {}, {}});
        break;
    case Node::Band: {
        const Band* b = band(n);
        if (!b)
            break;
        // Read-only properties still carry the stored word and its caption, so the table can show
        // the caption.
        out.push_back({QStringLiteral("type"), QStringLiteral("Тип"), P::ReadOnly, {bandTypeName(b->type)},
                       {bandTypeCaption(b->type)}});
        out.push_back({QStringLiteral("name"), QStringLiteral("Имя"), P::Text, {}, {}});
        out.push_back({QStringLiteral("height"), QStringLiteral("Высота, мм"), P::Number, {}, {}});
        // Only data bands have a dataset, and a row count used when no dataset is set.
        if (isDataBand(b->type)) {
            out.push_back({QStringLiteral("dataset"), QStringLiteral("Набор данных"), P::Text, {}, {}});
            out.push_back({QStringLiteral("rows"), QStringLiteral("Строк без набора данных"), P::Integer, {}, {}});
        }
        // These band types belong to another band: a detail to its master, a header or footer to
        // its data, a group band to its data or its group.
        if (b->type == BandType::DetailData || b->type == BandType::Header || b->type == BandType::Footer
            || b->type == BandType::GroupHeader || b->type == BandType::GroupFooter)
            out.push_back({QStringLiteral("link"), QStringLiteral("Связан с бэндом"), P::Text, {}, {}});
        if (b->type == BandType::GroupHeader)
            out.push_back({QStringLiteral("condition"), QStringLiteral("Условие группы"), P::Text, {}, {}});
        out.push_back({QStringLiteral("new-page"), QStringLiteral("С новой страницы"), P::Bool, {}, {}});
        break;
    }
    case Node::Object: {
        const ReportObject* o = object(n);
        if (!o)
            break;
        out.push_back({QStringLiteral("kind"), QStringLiteral("Объект"), P::ReadOnly, {objectKindName(o->kind)},
                       {objectKindCaption(o->kind)}});
        out.push_back({QStringLiteral("name"), QStringLiteral("Имя"), P::Text, {}, {}});
        out.push_back({QStringLiteral("left"), QStringLiteral("Слева, мм"), P::Number, {}, {}});
        out.push_back({QStringLiteral("top"), QStringLiteral("Сверху, мм"), P::Number, {}, {}});
        out.push_back({QStringLiteral("width"), QStringLiteral("Ширина, мм"), P::Number, {}, {}});
        out.push_back({QStringLiteral("height"), QStringLiteral("Высота, мм"), P::Number, {}, {}});
        // The frame properties are built once and appended per kind. A picture gets no line style
        // and no fill, a line no sides and no fill.
        const Prop frame{QStringLiteral("frame"), QStringLiteral("Рамка (l t r b)"), P::Text, {}, {}};
        const Prop frameWidth{QStringLiteral("frame-width"), QStringLiteral("Толщина линии, мм"), P::Number, {}, {}};
        const Prop frameColor{QStringLiteral("frame-color"), QStringLiteral("Цвет линии"), P::Color, {}, {}};
        const Prop frameStyle{QStringLiteral("frame-style"), QStringLiteral("Стиль линии"), P::Choice,
                              {QStringLiteral("solid"), QStringLiteral("dash"), QStringLiteral("dot")},
                              {QStringLiteral("сплошная"), QStringLiteral("штриховая"), QStringLiteral("пунктирная")}};
        const Prop fill{QStringLiteral("fill"), QStringLiteral("Заливка"), P::Color, {}, {}};
        switch (o->kind) {
        case ObjectKind::Memo:
            out.push_back({QStringLiteral("font"), QStringLiteral("Шрифт"), P::Font, {}, {}});
            out.push_back({QStringLiteral("font-size"), QStringLiteral("Размер шрифта, пт"), P::Number, {}, {}});
            out.push_back({QStringLiteral("bold"), QStringLiteral("Жирный"), P::Bool, {}, {}});
            out.push_back({QStringLiteral("italic"), QStringLiteral("Курсив"), P::Bool, {}, {}});
            out.push_back({QStringLiteral("underline"), QStringLiteral("Подчёркнутый"), P::Bool, {}, {}});
            out.push_back({QStringLiteral("color"), QStringLiteral("Цвет текста"), P::Color, {}, {}});
            out.push_back({QStringLiteral("halign"), QStringLiteral("По горизонтали"), P::Choice,
                           {QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("right"),
                            QStringLiteral("justify")},
                           {QStringLiteral("влево"), QStringLiteral("по центру"), QStringLiteral("вправо"),
                            QStringLiteral("по ширине")}});
            out.push_back({QStringLiteral("valign"), QStringLiteral("По вертикали"), P::Choice,
                           {QStringLiteral("top"), QStringLiteral("center"), QStringLiteral("bottom")},
                           {QStringLiteral("вверх"), QStringLiteral("по центру"), QStringLiteral("вниз")}});
            out.push_back({QStringLiteral("wordwrap"), QStringLiteral("Перенос слов"), P::Bool, {}, {}});
            out.push_back({QStringLiteral("autoheight"), QStringLiteral("Растягивать по тексту"), P::Bool, {}, {}});
            out.push_back({QStringLiteral("padding"), QStringLiteral("Отступ текста слева и справа, мм"), P::Number, {}, {}});
            out.push_back({QStringLiteral("format"), QStringLiteral("Формат вставок"), P::Text, {}, {}});
            out.insert(out.end(), {frame, frameWidth, frameColor, frameStyle, fill});
            break;
        case ObjectKind::Picture:
            out.push_back({QStringLiteral("image"), QStringLiteral("Встроенный рисунок"), P::Image, {}, {}});
            out.push_back({QStringLiteral("file"), QStringLiteral("Файл (со вставками)"), P::Text, {}, {}});
            out.push_back({QStringLiteral("smooth"), QStringLiteral("Сглаживание"), P::Bool, {}, {}});
            out.push_back({QStringLiteral("stretch"), QStringLiteral("Растянуть"), P::Bool, {}, {}});
            out.push_back({QStringLiteral("keep-aspect"), QStringLiteral("Сохранять пропорции"), P::Bool, {}, {}});
            out.push_back({QStringLiteral("center"), QStringLiteral("По центру"), P::Bool, {}, {}});
            out.insert(out.end(), {frame, frameWidth, frameColor});
            break;
        case ObjectKind::Line:
            out.insert(out.end(), {frameWidth, frameColor, frameStyle});
            break;
        case ObjectKind::Rect:
            out.insert(out.end(), {frame, frameWidth, frameColor, frameStyle, fill});
            break;
        }
        break;
    }
    }
    return out;
}

QString DesignerDialog::get(const Node& n, const QString& key) const
{
    // Every value comes back as text in the form set() accepts, so setProperty can compare get()
    // with the edited text and skip edits that change nothing. Flags are "1" or "0", numbers go
    // through num, colors through colorText, and an unknown key gives an empty string.
    auto b01 = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    switch (n.kind) {
    case Node::None:
        return QString();
    case Node::Root:
        return key == QLatin1String("name") ? model_.name : QString();
    case Node::Variable: {
        if (n.index < 0 || n.index >= int(model_.variables.size()))
            return QString();
        const VariableDef& v = model_.variables[n.index];
        return key == QLatin1String("name") ? v.name : key == QLatin1String("value") ? v.value : QString();
    }
    case Node::Query:
        if (n.index < 0 || n.index >= int(model_.queries.size()))
            return QString();
        return key == QLatin1String("name") ? model_.queries[n.index].name : QString();
    case Node::Param: {
        if (n.index < 0 || n.index >= int(model_.queries.size())
            || n.object < 0 || n.object >= int(model_.queries[n.index].params.size()))
            return QString();
        const QueryParam& p = model_.queries[n.index].params[n.object];
        if (key == QLatin1String("name"))
            return p.name;
        if (key == QLatin1String("type"))
            return paramTypeName(p.type);
        if (key == QLatin1String("value"))
            return p.value;
        return QString();
    }
    case Node::Page: {
        if (n.index < 0 || n.index >= int(model_.pages.size()))
            return QString();
        const Page& p = model_.pages[n.index];
        if (key == QLatin1String("name"))
            return p.name;
        if (key == QLatin1String("width"))
            return num(p.paperWidth);
        if (key == QLatin1String("height"))
            return num(p.paperHeight);
        if (key == QLatin1String("orientation"))
            return p.orientation == Orientation::Portrait ? QStringLiteral("portrait") : QStringLiteral("landscape");
        if (key == QLatin1String("margin-left"))
            return num(p.marginLeft);
        if (key == QLatin1String("margin-top"))
            return num(p.marginTop);
        if (key == QLatin1String("margin-right"))
            return num(p.marginRight);
        if (key == QLatin1String("margin-bottom"))
            return num(p.marginBottom);
        return QString();
    }
    case Node::Band: {
        const Band* b = band(n);
        if (!b)
            return QString();
        if (key == QLatin1String("type"))
            return bandTypeName(b->type);
        if (key == QLatin1String("name"))
            return b->name;
        if (key == QLatin1String("height"))
            return num(b->height);
        if (key == QLatin1String("dataset"))
            return b->dataset;
        if (key == QLatin1String("rows"))
            return QString::number(b->rows);
        if (key == QLatin1String("link"))
            return b->link;
        if (key == QLatin1String("condition"))
            return b->condition;
        if (key == QLatin1String("new-page"))
            return b01(b->startNewPage);
        return QString();
    }
    case Node::Object: {
        const ReportObject* o = object(n);
        if (!o)
            return QString();
        // These arrays follow the enum order and are indexed by the enum's integer value.
        static const char* const hs[] = {"left", "center", "right", "justify"};
        static const char* const vs[] = {"top", "center", "bottom"};
        static const char* const ls[] = {"solid", "dash", "dot"};
        if (key == QLatin1String("kind"))
            return objectKindName(o->kind);
        if (key == QLatin1String("name"))
            return o->name;
        if (key == QLatin1String("left"))
            return num(o->left);
        if (key == QLatin1String("top"))
            return num(o->top);
        if (key == QLatin1String("width"))
            return num(o->width);
        if (key == QLatin1String("height"))
            return num(o->height);
        if (key == QLatin1String("font"))
            return o->font.family;
        if (key == QLatin1String("font-size"))
            return num(o->font.size);
        if (key == QLatin1String("bold"))
            return b01(o->font.bold);
        if (key == QLatin1String("italic"))
            return b01(o->font.italic);
        if (key == QLatin1String("underline"))
            return b01(o->font.underline);
        if (key == QLatin1String("color"))
            return colorText(o->font.color);
        if (key == QLatin1String("halign"))
            return QString::fromLatin1(hs[int(o->hAlign)]);
        if (key == QLatin1String("valign"))
            return QString::fromLatin1(vs[int(o->vAlign)]);
        if (key == QLatin1String("wordwrap"))
            return b01(o->wordWrap);
        if (key == QLatin1String("autoheight"))
            return b01(o->autoHeight);
        if (key == QLatin1String("padding"))
            return num(o->padding);
        if (key == QLatin1String("format"))
            return o->displayFormat;
        if (key == QLatin1String("frame"))
            return o->frame.sidesText();
        if (key == QLatin1String("frame-width"))
            return num(o->frame.width);
        if (key == QLatin1String("frame-color"))
            return colorText(o->frame.color);
        if (key == QLatin1String("frame-style"))
            return QString::fromLatin1(ls[int(o->frame.style)]);
        if (key == QLatin1String("fill"))
            return colorText(o->fill);
        if (key == QLatin1String("file"))
            return o->file;
        if (key == QLatin1String("image"))
            return o->image.isNull() ? QString() : QStringLiteral("%1×%2").arg(o->image.width()).arg(o->image.height());
        if (key == QLatin1String("smooth"))
            return b01(o->smooth);
        if (key == QLatin1String("stretch"))
            return b01(o->stretch);
        if (key == QLatin1String("keep-aspect"))
            return b01(o->keepAspect);
        if (key == QLatin1String("center"))
            return b01(o->center);
        return QString();
    }
    }
    return QString();
}

namespace {

// Every text of a template that may refer to datasets, fields, bands or
// variables, with the name of what holds it: fn(text, bracketed, owner).
template <typename Model, typename Fn>
void forEachText(Model& model, Fn fn)
{
    // Texts are passed by reference so renameEverywhere can rewrite them in place. The flag goes
    // on to references and renameReferences: true for texts written with square-bracket inserts,
    // false for visibility expressions. The owner names what holds the text, such as Query.Param,
    // a band or an object.
    for (auto& q : model.queries)
        for (auto& p : q.params)
            fn(p.value, true, q.name + QLatin1Char('.') + p.name);
    for (auto& page : model.pages)
        for (auto& b : page.bands) {
            fn(b.condition, true, b.name);
            fn(b.visibleIf, false, b.name);
            for (auto& o : b.objects) {
                fn(o.text, true, o.name);
                fn(o.file, true, o.name);
                fn(o.visibleIf, false, o.name);
            }
        }
}

} // namespace

void DesignerDialog::renameEverywhere(int kind, const QString& from, const QString& to)
{
    // Nothing to do for an empty old name or a change of case only, since every comparison here
    // ignores case.
    if (from.isEmpty() || from.compare(to, Qt::CaseInsensitive) == 0)
        return;
    const auto k = Reference::Kind(kind);
    forEachText(model_, [&](QString& text, bool bracketed, const QString&) {
        // The contains test skips texts that cannot mention the old name before the full rewrite
        // runs.
        if (text.contains(from, Qt::CaseInsensitive))
            text = renameReferences(text, k, from, to, bracketed);
    });
    for (Page& p : model_.pages)
        for (Band& b : p.bands) {
            // A band's link and dataset are whole names, replaced on an exact case-insensitive
            // match.
            if (k == Reference::Kind::Band && b.link.compare(from, Qt::CaseInsensitive) == 0)
                b.link = to;
            if (k == Reference::Kind::Dataset && b.dataset.compare(from, Qt::CaseInsensitive) == 0)
                b.dataset = to;
        }
}

QStringList DesignerDialog::brokenReferences() const
{
    // Collects "owner: problem" lines, each only once. The template's queries and the program's
    // bound datasets are the known datasets, and every band name is a known band.
    QStringList out;
    auto known = [](const QStringList& names, const QString& n) { return names.contains(n, Qt::CaseInsensitive); };
    QStringList datasets, bands;
    for (const QueryDef& q : model_.queries)
        datasets << q.name;
    for (const auto& [name, source] : report_.bindings().datasets)
        datasets << name;
    // with nothing bound the program's datasets are not known here: only the template's own can be judged
    const bool judgeDatasets = !report_.bindings().datasets.empty();
    // Dataset references all pass when the program bound no datasets.
    auto knownDataset = [&](const QString& n) { return !judgeDatasets || known(datasets, n); };
    for (const Page& p : model_.pages)
        for (const Band& b : p.bands)
            bands << b.name;
    auto note = [&](const QString& owner, const QString& what) {
        const QString line = owner + QStringLiteral(": ") + what;
        if (!out.contains(line))
            out << line;
    };
    forEachText(model_, [&](const QString& text, bool bracketed, const QString& owner) {
        if (text.isEmpty())
            return;
        for (const Reference& r : references(text, bracketed)) {
            if (r.kind == Reference::Kind::Dataset && !knownDataset(r.name)) {
                note(owner, QStringLiteral("нет набора данных «%1»").arg(r.name));
            } else if (r.kind == Reference::Kind::Band && !known(bands, r.name)) {
                note(owner, QStringLiteral("нет бэнда «%1»").arg(r.name));
            } else if (r.kind == Reference::Kind::Field) {
                // fields are known for the program's datasets; a query's only when it runs
                const auto source = report_.bindings().dataset(r.dataset);
                // A field is checked only when its dataset is bound by the program; query fields
                // are known only when the query runs.
                if (source && !known(source->fieldNames(), r.name))
                    note(owner, QStringLiteral("нет поля «%1» в наборе данных «%2»").arg(r.name, r.dataset));
            }
        }
    });
    for (const Page& p : model_.pages)
        for (const Band& b : p.bands) {
            // Band datasets and links are checked as well, since they are names outside any text.
            if (!b.dataset.isEmpty() && !knownDataset(b.dataset))
                note(b.name, QStringLiteral("нет набора данных «%1»").arg(b.dataset));
            if (!b.link.isEmpty() && !known(bands, b.link))
                note(b.name, QStringLiteral("нет бэнда «%1»").arg(b.link));
        }
    return out;
}

bool DesignerDialog::nameTaken(const QString& name, const void* self) const
{
    // Bands, objects, pages, queries and variables share one case-insensitive namespace. self is
    // the item being renamed, so keeping its own name is no clash. Query parameters are outside
    // this namespace.
    for (const Page& p : model_.pages)
        for (const Band& b : p.bands) {
            if (&b != self && b.name.compare(name, Qt::CaseInsensitive) == 0)
                return true;
            for (const ReportObject& o : b.objects)
                if (&o != self && o.name.compare(name, Qt::CaseInsensitive) == 0)
                    return true;
        }
    for (const Page& p : model_.pages)
        if (&p != self && p.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    for (const QueryDef& q : model_.queries)
        if (&q != self && q.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    for (const VariableDef& v : model_.variables)
        if (&v != self && v.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString DesignerDialog::freshName(const QString& stem) const
{
    // Numbers are tried from 1 and the first free one is taken, so a gap is reused: with Memo1 and
    // Memo3 taken, the result is Memo2.
    for (int i = 1;; ++i) {
        const QString name = stem + QString::number(i);
        if (!nameTaken(name, nullptr))
            return name;
    }
}

bool DesignerDialog::set(const Node& n, const QString& key, const QString& value, QString* error)
{
    // Parses, checks and stores one property of the node. It returns false with *error set on bad
    // input, and false without touching *error for an unknown key or an out-of-range node.
    // Renaming a variable, a query or a band also rewrites every reference to it through
    // renameEverywhere.
    auto number = [&](double* target, double min) {
        double v = 0;
        // The lower bound differs per property: paper sizes need at least 1 mm, margins, positions
        // and sizes at least 0.
        if (!parseNumber(value, &v) || v < min) {
            *error = QStringLiteral("Ожидалось число не меньше %1").arg(min);
            return false;
        }
        *target = v;
        return true;
    };
    auto flag = [&](bool* target) {
        // Only exactly "1" or "0"; the table's check boxes send those.
        if (value != QLatin1String("1") && value != QLatin1String("0")) {
            *error = QStringLiteral("Ожидалось 1 или 0");
            return false;
        }
        *target = value == QLatin1String("1");
        return true;
    };
    auto color = [&](QColor* target, bool allowNone) {
        // An empty value is allowed only where "no color" makes sense (the fill), and is stored as
        // an invalid QColor.
        if (value.trimmed().isEmpty() && allowNone) {
            *target = QColor();
            return true;
        }
        const QColor c = QColor::fromString(value.trimmed());
        if (!c.isValid()) {
            *error = QStringLiteral("Ожидался цвет вида #rrggbb");
            return false;
        }
        *target = c;
        return true;
    };
    auto newName = [&](QString* target, const void* self) {
        const QString v = value.trimmed();
        // \w with Unicode properties accepts letters of any script, including Cyrillic, as well as
        // digits and underscores; the value is trimmed first.
        static const QRegularExpression ident(QStringLiteral(R"(^\w+$)"),
                                              QRegularExpression::UseUnicodePropertiesOption);
        if (!ident.match(v).hasMatch()) {
            *error = QStringLiteral("Имя может состоять только из букв, цифр и «_»");
            return false;
        }
        if (nameTaken(v, self)) {
            *error = QStringLiteral("Имя «%1» уже занято").arg(v);
            return false;
        }
        *target = v;
        return true;
    };
    // The stored words are compared exactly, case included; the table's combo boxes send these
    // words, not their captions.
    auto choice = [&](auto* target, const std::vector<std::pair<const char*, std::decay_t<decltype(*target)>>>& t) {
        for (const auto& [text, v] : t)
            if (value == QLatin1String(text)) {
                *target = v;
                return true;
            }
        *error = QStringLiteral("Недопустимое значение «%1»").arg(value);
        return false;
    };

    switch (n.kind) {
    case Node::None:
        return false;
    case Node::Root:
        if (key == QLatin1String("name")) {
            model_.name = value;
            return true;
        }
        return false;
    case Node::Variable: {
        if (n.index < 0 || n.index >= int(model_.variables.size()))
            return false;
        VariableDef& v = model_.variables[n.index];
        if (key == QLatin1String("name")) {
            const QString old = v.name;
            if (!newName(&v.name, &v))
                return false;
            renameEverywhere(int(Reference::Kind::Variable), old, v.name);
            return true;
        }
        if (key == QLatin1String("value")) {
            v.value = value;
            return true;
        }
        return false;
    }
    case Node::Query: {
        if (n.index < 0 || n.index >= int(model_.queries.size()))
            return false;
        QueryDef& q = model_.queries[n.index];
        if (key == QLatin1String("name")) {
            const QString old = q.name;
            if (!newName(&q.name, &q))
                return false;
            renameEverywhere(int(Reference::Kind::Dataset), old, q.name);
            return true;
        }
        return false;
    }
    case Node::Param: {
        if (n.index < 0 || n.index >= int(model_.queries.size())
            || n.object < 0 || n.object >= int(model_.queries[n.index].params.size()))
            return false;
        QueryParam& p = model_.queries[n.index].params[n.object];
        if (key == QLatin1String("name")) {
            // A parameter name only has to be non-empty; it is checked against neither the shared
            // namespace nor the query's other parameters.
            const QString v = value.trimmed();
            if (v.isEmpty()) {
                *error = QStringLiteral("Пустое имя");
                return false;
            }
            p.name = v;
            return true;
        }
        if (key == QLatin1String("type")) {
            if (!paramTypeFromName(value, &p.type)) {
                *error = QStringLiteral("Недопустимое значение «%1»").arg(value);
                return false;
            }
            return true;
        }
        if (key == QLatin1String("value")) {
            p.value = value;
            return true;
        }
        return false;
    }
    case Node::Page: {
        if (n.index < 0 || n.index >= int(model_.pages.size()))
            return false;
        Page& p = model_.pages[n.index];
        // Page and object renames only check the name; no references to them are rewritten.
        if (key == QLatin1String("name"))
            return newName(&p.name, &p);
        if (key == QLatin1String("width"))
            return number(&p.paperWidth, 1);
        if (key == QLatin1String("height"))
            return number(&p.paperHeight, 1);
        if (key == QLatin1String("orientation"))
            return choice(&p.orientation, {{"portrait", Orientation::Portrait}, {"landscape", Orientation::Landscape}});
        if (key == QLatin1String("margin-left"))
            return number(&p.marginLeft, 0);
        if (key == QLatin1String("margin-top"))
            return number(&p.marginTop, 0);
        if (key == QLatin1String("margin-right"))
            return number(&p.marginRight, 0);
        if (key == QLatin1String("margin-bottom"))
            return number(&p.marginBottom, 0);
        return false;
    }
    case Node::Band: {
        Band* b = band(n);
        if (!b)
            return false;
        if (key == QLatin1String("name")) {
            const QString old = b->name;
            if (!newName(&b->name, b))
                return false;
            renameEverywhere(int(Reference::Kind::Band), old, b->name);
            return true;
        }
        if (key == QLatin1String("height"))
            return number(&b->height, 0);
        if (key == QLatin1String("dataset")) {
            // The dataset is not checked here; brokenReferences reports unknown names when the
            // template is saved.
            b->dataset = value.trimmed();
            return true;
        }
        if (key == QLatin1String("rows")) {
            bool ok = false;
            const int r = value.trimmed().toInt(&ok);
            if (!ok || r < 0) {
                *error = QStringLiteral("Ожидалось целое число не меньше 0");
                return false;
            }
            b->rows = r;
            return true;
        }
        if (key == QLatin1String("link")) {
            b->link = value.trimmed();
            return true;
        }
        if (key == QLatin1String("condition")) {
            b->condition = value;
            return true;
        }
        if (key == QLatin1String("new-page"))
            return flag(&b->startNewPage);
        return false;
    }
    case Node::Object: {
        ReportObject* o = object(n);
        if (!o)
            return false;
        if (key == QLatin1String("name"))
            return newName(&o->name, o);
        if (key == QLatin1String("left"))
            return number(&o->left, 0);
        if (key == QLatin1String("top"))
            return number(&o->top, 0);
        if (key == QLatin1String("width"))
            return number(&o->width, 0);
        if (key == QLatin1String("height"))
            return number(&o->height, 0);
        if (key == QLatin1String("font")) {
            if (value.trimmed().isEmpty()) {
                *error = QStringLiteral("Пустое имя шрифта");
                return false;
            }
            o->font.family = value.trimmed();
            return true;
        }
        if (key == QLatin1String("font-size"))
            return number(&o->font.size, 1);
        if (key == QLatin1String("bold"))
            return flag(&o->font.bold);
        if (key == QLatin1String("italic"))
            return flag(&o->font.italic);
        if (key == QLatin1String("underline"))
            return flag(&o->font.underline);
        if (key == QLatin1String("color"))
            return color(&o->font.color, false);
        if (key == QLatin1String("halign"))
            return choice(&o->hAlign, {{"left", HAlign::Left},
                                       {"center", HAlign::Center},
                                       {"right", HAlign::Right},
                                       {"justify", HAlign::Justify}});
        if (key == QLatin1String("valign"))
            return choice(&o->vAlign, {{"top", VAlign::Top}, {"center", VAlign::Center}, {"bottom", VAlign::Bottom}});
        if (key == QLatin1String("wordwrap"))
            return flag(&o->wordWrap);
        if (key == QLatin1String("autoheight"))
            return flag(&o->autoHeight);
        if (key == QLatin1String("padding")) {
            double v = 0;
            if (!number(&v, 0))
                return false;
            // Padding is limited above by bounds::kMaxPadding as well as below by zero.
            if (v > bounds::kMaxPadding) {
                *error = QStringLiteral("Отступ не больше %1 мм").arg(bounds::kMaxPadding);
                return false;
            }
            o->padding = v;
            return true;
        }
        if (key == QLatin1String("format")) {
            o->displayFormat = value;
            return true;
        }
        if (key == QLatin1String("frame")) {
            // The sides are rebuilt from the letters in any order; spaces are skipped and repeats
            // do no harm. "t b" gives top and bottom, an empty value no sides. Width, color and
            // style stay as they were.
            FrameSpec f = o->frame;
            f.left = f.top = f.right = f.bottom = false;
            for (QChar c : value.trimmed()) {
                if (c == QLatin1Char('l'))
                    f.left = true;
                else if (c == QLatin1Char('t'))
                    f.top = true;
                else if (c == QLatin1Char('r'))
                    f.right = true;
                else if (c == QLatin1Char('b'))
                    f.bottom = true;
                else if (!c.isSpace()) {
                    *error = QStringLiteral("Рамка задаётся буквами %1").arg(QLatin1String(kSides));
                    return false;
                }
            }
            o->frame = f;
            return true;
        }
        if (key == QLatin1String("frame-width"))
            return number(&o->frame.width, 0);
        if (key == QLatin1String("frame-color"))
            return color(&o->frame.color, false);
        if (key == QLatin1String("frame-style"))
            return choice(&o->frame.style,
                          {{"solid", LineStyle::Solid}, {"dash", LineStyle::Dash}, {"dot", LineStyle::Dot}});
        if (key == QLatin1String("fill"))
            return color(&o->fill, true);
        if (key == QLatin1String("file")) {
            o->file = value.trimmed();
            return true;
        }
        // The image property can only be cleared here; an empty value removes the embedded
        // picture.
        if (key == QLatin1String("image")) {
            // only taken out here; a picture comes in through embedPicture
            if (!value.isEmpty()) {
                *error = QStringLiteral("Рисунок загружается из файла");
                return false;
            }
            o->image = QImage();
            return true;
        }
        if (key == QLatin1String("smooth"))
            return flag(&o->smooth);
        if (key == QLatin1String("stretch"))
            return flag(&o->stretch);
        if (key == QLatin1String("keep-aspect"))
            return flag(&o->keepAspect);
        if (key == QLatin1String("center"))
            return flag(&o->center);
        return false;
    }
    }
    return false;
}

// propertyKeys, property and setProperty offer the selected node's properties by key, in the same
// text forms the table uses.
QStringList DesignerDialog::propertyKeys() const
{
    QStringList keys;
    for (const Prop& p : props(sel_))
        keys << p.key;
    return keys;
}

QString DesignerDialog::property(const QString& key) const { return get(sel_, key); }

bool DesignerDialog::setProperty(const QString& key, const QString& value)
{
    // Read-only and unknown keys are refused. An unchanged value returns true without an undo
    // step.
    bool known = false;
    for (const Prop& p : props(sel_))
        if (p.key == key && p.type != Prop::ReadOnly)
            known = true;
    QString error;
    if (!known) {
        error = QStringLiteral("Свойство «%1» нельзя изменить").arg(key);
    } else if (get(sel_, key) == value) {
        return true;
    } else if (set(sel_, key, value, &error)) {
        changed();
        // A name, dataset or link appears in the tree's labels, so the tree is rebuilt and the
        // same node selected again; other changes only need the view and the table.
        if (key == QLatin1String("name") || key == QLatin1String("dataset") || key == QLatin1String("link")) {
            const Node keep = sel_;
            rebuildTree();
            select(keep);
        } else {
            refreshView();
            fillProperties();
        }
        return true;
    }
    // On failure the table is refilled from the model, which throws away the text the user typed.
    message(error, int(ui::Icon::Error));
    fillProperties();
    return false;
}

void DesignerDialog::fillProperties()
{
    // Fills the table with one row per property. The left cell holds the caption, with the key in
    // its user role and tooltip. The right cell's editor depends on the type: a check box, a
    // caption, a combo box, or a label with a pick button for colors, fonts and images; everything
    // else is editable text. filling_ keeps itemChanged from treating the fill as edits.
    filling_ = true;
    properties->clearContents();
    const auto list = props(sel_);
    properties->setRowCount(int(list.size()));
    for (int row = 0; row < int(list.size()); ++row) {
        const Prop& p = list[row];
        auto* name = new QTableWidgetItem(p.caption);
        name->setFlags(Qt::ItemIsEnabled);
        name->setData(Qt::UserRole, p.key);
        name->setToolTip(p.key);
        properties->setItem(row, 0, name);
        const QString value = get(sel_, p.key);
        auto* item = new QTableWidgetItem;
        item->setData(Qt::UserRole, p.key);
        switch (p.type) {
        case Prop::Bool:
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(value == QLatin1String("1") ? Qt::Checked : Qt::Unchecked);
            break;
        case Prop::ReadOnly:
            // labels.value falls back to the raw value when the stored word is not among the
            // choices (index -1).
            item->setText(p.labels.isEmpty() ? value : p.labels.value(p.choices.indexOf(value), value));
            item->setFlags(Qt::ItemIsEnabled);
            break;
        case Prop::Choice: {
            item->setText(value);
            item->setFlags(Qt::ItemIsEnabled);
            auto* combo = new QComboBox(properties);
            combo->setObjectName(QStringLiteral("choice_") + p.key);
            // the user reads Russian; the file keeps its words
            for (int i = 0; i < p.choices.size(); ++i)
                combo->addItem(p.labels.value(i, p.choices[i]), p.choices[i]);
            // A value outside the choices gives index -1 and leaves the combo box blank.
            combo->setCurrentIndex(p.choices.indexOf(value));
            const QString key = p.key;
            // activated fires only on the user's choice, not on the setCurrentIndex call above.
            connect(combo, &QComboBox::activated, this,
                    [this, combo, key](int) { setProperty(key, combo->currentData().toString()); });
            properties->setCellWidget(row, 1, combo);
            break;
        }
        case Prop::Color:
        case Prop::Font:
        case Prop::Image: {
            // the widget shows the value; a text under it would show through
            item->setFlags(Qt::ItemIsEnabled);
            auto* box = new QWidget(properties);
            auto* line = new QHBoxLayout(box);
            line->setContentsMargins(2, 0, 0, 0);
            line->setSpacing(2);
            auto* label = new QLabel(box);
            if (p.type == Prop::Color) {
                const QColor c = QColor::fromString(value);
                label->setText(value.isEmpty() ? QStringLiteral("нет") : value);
                if (c.isValid()) {
                    QPixmap swatch(12, 12);
                    swatch.fill(c);
                    auto* sw = new QLabel(box);
                    sw->setPixmap(swatch);
                    line->addWidget(sw);
                }
            } else if (p.type == Prop::Font) {
                const ReportObject* o = object(sel_);
                label->setText(o ? QStringLiteral("%1, %2 пт").arg(o->font.family, num(o->font.size)) : value);
            } else {
                label->setText(value.isEmpty() ? QStringLiteral("нет") : value);
            }
            line->addWidget(label, 1);
            auto* pick = new QToolButton(box);
            pick->setObjectName(QStringLiteral("pick_") + p.key);
            pick->setText(p.type == Prop::Image ? QStringLiteral("Загрузить…") : QStringLiteral("…"));
            const QString key = p.key;
            connect(pick, &QToolButton::clicked, this, [this, key] { chooseValue(key); });
            line->addWidget(pick);
            // The clear button appears only for the image and the fill, and only when one is set;
            // these are the two properties for which set() accepts an empty value.
            if ((p.type == Prop::Image || key == QLatin1String("fill")) && !value.isEmpty()) {
                auto* clear = new QToolButton(box);
                clear->setObjectName(QStringLiteral("clear_") + p.key);
                clear->setText(QStringLiteral("Убрать"));
                connect(clear, &QToolButton::clicked, this, [this, key] { setProperty(key, QString()); });
                line->addWidget(clear);
            }
            properties->setCellWidget(row, 1, box);
            break;
        }
        default:
            item->setText(value);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsSelectable);
            break;
        }
        properties->setItem(row, 1, item);
    }
    properties->resizeColumnToContents(0);
    filling_ = false;
}

// setProperty refills the table, and clearContents deletes the item whose itemChanged is being
// emitted. The queued call therefore runs only after this handler has returned. A check box cell
// is sent as "1" or "0", any other cell as its text.
void DesignerDialog::onPropertyEdited(QTableWidgetItem* item)
{
    if (filling_ || item->column() != 1)
        return;
    const QString key = item->data(Qt::UserRole).toString();
    const QString value = (item->flags() & Qt::ItemIsUserCheckable)
                              ? (item->checkState() == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0"))
                              : item->text();
    // the table is rebuilt from the model afterwards; leave this slot first
    QMetaObject::invokeMethod(this, [this, key, value] { setProperty(key, value); }, Qt::QueuedConnection);
}

void DesignerDialog::fillEditor()
{
    // The editor is enabled only for a memo's text, a query's SQL or the script; any other
    // selection leaves it empty and disabled.
    filling_ = true;
    QString label, text;
    bool on = true;
    if (const ReportObject* o = object(sel_); o && o->kind == ObjectKind::Memo) {
        label = QStringLiteral("Текст (вставки в квадратных скобках):");
        text = o->text;
    } else if (sel_.kind == Node::Query && sel_.index >= 0 && sel_.index < int(model_.queries.size())) {
        label = QStringLiteral("Запрос SQL (только SELECT):");
        text = model_.queries[sel_.index].sql;
    } else if (sel_.kind == Node::Root) {
        label = QStringLiteral("Скрипт:");
        text = model_.script;
    } else {
        on = false;
    }
    lbEditor->setText(label);
    textEdit->setPlainText(text);
    textEdit->setEnabled(on);
    lbEditor->setEnabled(on);
    filling_ = false;
}

// Setting the text fires textChanged as typing would, so it passes through the same path as the
// user's edits.
void DesignerDialog::setEditorText(const QString& text) { textEdit->setPlainText(text); }

void DesignerDialog::refreshView()
{
    // The view is given the current page again after an edit, since the page vector may have
    // moved.
    const int page = currentPageIndex();
    view_->setPage(page < 0 ? nullptr : &model_.pages[page]);
}

void DesignerDialog::changed(bool typing)
{
    // committed_ holds the model as of the last undo step. Outside a gesture, each change pushes
    // that state onto the undo stack, except typing that goes on in the same text: then only
    // committed_ moves forward. Example: typing "abc" into Memo1 pushes the model from before "a";
    // "b" and "c" only refresh committed_, so one undo takes the text back to what it was before
    // "a". During a gesture nothing is pushed; finishGesture pushes once.
    if (!gesture_) {
        // typing on into the same text stays one step
        if (typing && textNode_ == sel_ && !undo_.empty()) {
            committed_ = model_;
            redo_.clear();
            actRedo->setEnabled(false);
        } else {
            pushUndo();
        }
    }
    // Any change that is not typing clears textNode_, so typing after it starts a new step.
    textNode_ = typing ? sel_ : Node{};
    // The title's change mark is set once here and cleared by save, or by restore when undo or
    // redo reaches the saved model.
    if (!modified_) {
        modified_ = true;
        updateTitle();
    }
}

void DesignerDialog::updateTitle()
{
    QString title = QStringLiteral("Дизайнер отчёта");
    if (!path_.isEmpty())
        title += QStringLiteral(" — ") + QFileInfo(path_).fileName();
    if (modified_)
        title += QStringLiteral(" *");
    setWindowTitle(title);
}

void DesignerDialog::message(const QString& text, int icon)
{
    // The message takes the window's current title, change mark included.
    ui::showMessage(text, windowTitle(), ui::Icon(icon), ui::Ok, ui::NoButton, this);
}

// ----- editing -----

void DesignerDialog::addObject(ObjectKind kind)
{
    // The target is the selected band, or the band of the selected object. With neither, the first
    // band of the current page is used, and a page without bands gets a warning.
    Node target = sel_;
    if (target.kind == Node::Object)
        target.kind = Node::Band;
    if (target.kind != Node::Band) {
        Page* p = currentPage();
        if (!p || p->bands.empty()) {
            message(QStringLiteral("Сначала добавьте на страницу бэнд."), int(ui::Icon::Warning));
            return;
        }
        target = Node{Node::Band, currentPageIndex(), 0, -1};
    }
    Band* b = band(target);
    if (!b)
        return;
    ReportObject o;
    o.kind = kind;
    switch (kind) {
    case ObjectKind::Memo:
        o.name = freshName(QStringLiteral("Memo"));
        o.width = 50;
        o.height = 5;
        break;
    case ObjectKind::Picture:
        o.name = freshName(QStringLiteral("Picture"));
        o.width = 30;
        o.height = 30;
        break;
    case ObjectKind::Line:
        o.name = freshName(QStringLiteral("Line"));
        o.width = 50;
        o.height = 0;
        break;
    case ObjectKind::Rect:
        o.name = freshName(QStringLiteral("Rect"));
        o.width = 50;
        o.height = 20;
        o.frame.left = o.frame.top = o.frame.right = o.frame.bottom = true;
        break;
    }
    // The default height is cut to the band's height: a 20 mm rectangle in a 10 mm band becomes 10
    // mm high. A line keeps zero height.
    o.height = std::min(o.height, std::max(0.0, b->height));
    b->objects.push_back(o);
    changed();
    rebuildTree();
    select(Node{Node::Object, target.index, target.band, int(b->objects.size()) - 1});
}

void DesignerDialog::addBand(BandType type)
{
    Page* p = currentPage();
    if (!p)
        return;
    Band b;
    b.type = type;
    // Bands are named after their type with a number, from the same namespace as everything else.
    b.name = freshName(bandTypeName(type));
    b.height = isDataBand(type) ? 6 : 10;
    // link to the data band or group above, which is what a new band usually belongs to
    const BandType wanted = type == BandType::GroupFooter ? BandType::GroupHeader
                            : type == BandType::DetailData || type == BandType::Header || type == BandType::Footer
                                || type == BandType::GroupHeader
                                ? BandType::MasterData
                                : BandType::ReportTitle;
    // GroupFooter looks for a GroupHeader, while DetailData, Header, Footer and GroupHeader look
    // for a MasterData. ReportTitle here means no link is wanted. The loop keeps the last match,
    // the band nearest the end, where the new band is appended: with MasterData1 and MasterData2
    // on the page, a new DetailData links to MasterData2.
    if (wanted != BandType::ReportTitle)
        for (const Band& other : p->bands)
            if (other.type == wanted)
                b.link = other.name;
    p->bands.push_back(b);
    changed();
    rebuildTree();
    select(Node{Node::Band, currentPageIndex(), int(p->bands.size()) - 1, -1});
}

void DesignerDialog::addPage()
{
    // A new page is a copy of the blank template's page under a fresh name.
    Page p = ReportModel::blank().pages.front();
    p.name = freshName(QStringLiteral("Page"));
    model_.pages.push_back(p);
    changed();
    rebuildTree();
    select(Node{Node::Page, int(model_.pages.size()) - 1, -1, -1});
}

void DesignerDialog::addQuery()
{
    QueryDef q;
    q.name = freshName(QStringLiteral("Query"));
    // Every new query starts with a small SELECT that returns one row with one column X.
    q.sql = QStringLiteral("SELECT 1 AS X FROM RDB$DATABASE");
    model_.queries.push_back(q);
    changed();
    rebuildTree();
    select(Node{Node::Query, int(model_.queries.size()) - 1, -1, -1});
}

void DesignerDialog::addParam()
{
    // Parameters belong to the selected query, or to the query of the selected parameter.
    if ((sel_.kind != Node::Query && sel_.kind != Node::Param) || sel_.index < 0
        || sel_.index >= int(model_.queries.size()))
        return;
    QueryDef& q = model_.queries[sel_.index];
    QueryParam p;
    // PARAM1, PARAM2 and so on, unique only within this query and compared without case.
    for (int i = 1;; ++i) {
        p.name = QStringLiteral("PARAM%1").arg(i);
        if (std::none_of(q.params.begin(), q.params.end(),
                         [&](const QueryParam& x) { return x.name.compare(p.name, Qt::CaseInsensitive) == 0; }))
            break;
    }
    q.params.push_back(p);
    const int qi = sel_.index;
    changed();
    rebuildTree();
    select(Node{Node::Param, qi, -1, int(q.params.size()) - 1});
}

void DesignerDialog::addVariable()
{
    VariableDef v;
    v.name = freshName(QStringLiteral("Variable"));
    model_.variables.push_back(v);
    changed();
    rebuildTree();
    select(Node{Node::Variable, int(model_.variables.size()) - 1, -1, -1});
}

void DesignerDialog::deleteSelected()
{
    // Deletes what is selected, then picks what to select next: a parameter's query, the first
    // page after a page, a band's page, the primary object's band, and the root after a variable
    // or a query. The last page cannot be deleted, and a band that holds objects is deleted only
    // after the user says yes.
    Node next{Node::Root, -1, -1, -1};
    switch (sel_.kind) {
    case Node::None:
    case Node::Root:
        return;
    case Node::Variable:
        model_.variables.erase(model_.variables.begin() + sel_.index);
        break;
    case Node::Query:
        model_.queries.erase(model_.queries.begin() + sel_.index);
        break;
    case Node::Param:
        model_.queries[sel_.index].params.erase(model_.queries[sel_.index].params.begin() + sel_.object);
        next = Node{Node::Query, sel_.index, -1, -1};
        break;
    case Node::Page:
        if (model_.pages.size() <= 1) {
            message(QStringLiteral("Нельзя удалить единственную страницу."), int(ui::Icon::Warning));
            return;
        }
        model_.pages.erase(model_.pages.begin() + sel_.index);
        next = Node{Node::Page, 0, -1, -1};
        break;
    case Node::Band: {
        auto& bands = model_.pages[sel_.index].bands;
        const Band& b = bands[sel_.band];
        if (!b.objects.empty()
            && ui::showMessage(QStringLiteral("Бэнд «%1» содержит объекты (%2). Удалить его вместе с ними?")
                                   .arg(b.name)
                                   .arg(b.objects.size()),
                               windowTitle(), ui::Icon::Question, ui::Yes | ui::No, ui::No, this)
                   != ui::Yes)
            return;
        bands.erase(bands.begin() + sel_.band);
        next = Node{Node::Page, sel_.index, -1, -1};
        break;
    }
    case Node::Object: {
        std::vector<Node> gone = selectedObjects();
        // from the last, so the indexes of the others stay valid
        std::sort(gone.begin(), gone.end(), [](const Node& a, const Node& b) {
            return a.band != b.band ? a.band > b.band : a.object > b.object;
        });
        // Erasing from the highest band and object index down keeps the indexes of the objects
        // still to be erased valid.
        for (const Node& n : gone) {
            Band* b = band(n);
            b->objects.erase(b->objects.begin() + n.object);
        }
        next = Node{Node::Band, sel_.index, sel_.band, -1};
        break;
    }
    }
    changed();
    rebuildTree();
    select(next);
}

// Rounds to the nearest multiple of the grid: on a 1 mm grid 12.4 gives 12 and 12.5 gives 13. With
// no grid the value is unchanged.
double DesignerDialog::snap(double mm) const { return grid_ > 0 ? std::round(mm / grid_) * grid_ : mm; }

void DesignerDialog::setGrid(double mm)
{
    // A negative step is taken as no grid.
    grid_ = std::max(0.0, mm);
    view_->setGrid(grid_);
    if (actGrid->isChecked() != (grid_ > 0)) {
        // The blocker keeps the toggle from calling setGrid again while it is set to match.
        const QSignalBlocker block(actGrid);
        actGrid->setChecked(grid_ > 0);
    }
}

void DesignerDialog::nudge(double dx, double dy, bool resize)
{
    // Arrow keys move every selected object, or with Shift resize them, clamped to the bounds.
    // Each key press is its own undo step.
    const std::vector<Node> objects = selectedObjects();
    if (objects.empty()) {
        // a band alone: Shift+up and down change its height
        if (Band* b = band(sel_); b && sel_.kind == Node::Band && resize) {
            b->height = std::clamp(b->height + dy, 0.0, bounds::kMaxSize);
            changed();
            refreshView();
            fillProperties();
        }
        return;
    }
    for (const Node& n : objects) {
        ReportObject* o = object(n);
        if (resize) {
            o->width = std::clamp(o->width + dx, 0.0, bounds::kMaxSize);
            o->height = std::clamp(o->height + dy, 0.0, bounds::kMaxSize);
        } else {
            o->left = std::clamp(o->left + dx, 0.0, bounds::kMaxPosition);
            o->top = std::clamp(o->top + dy, 0.0, bounds::kMaxPosition);
        }
    }
    changed();
    refreshView();
    fillProperties();
}

void DesignerDialog::alignToGrid()
{
    // Nothing to align to with the grid off.
    if (grid_ <= 0)
        return;
    for (const Node& n : selectedObjects()) {
        ReportObject* o = object(n);
        // The far edges are snapped on their own, so the size follows the grid as well: with a 1
        // mm grid, left 3.4 and width 5.3 give right 8.7 rounded to 9, left 3, width 6.
        const double right = snap(o->left + o->width);
        const double bottom = snap(o->top + o->height);
        o->left = snap(o->left);
        o->top = snap(o->top);
        o->width = std::max(0.0, right - o->left);
        o->height = std::max(0.0, bottom - o->top);
    }
    changed();
    refreshView();
    fillProperties();
}

void DesignerDialog::moveBand(int step)
{
    Page* p = currentPage();
    if (!p || sel_.kind != Node::Band || !band(sel_))
        return;
    // Bands swap with their neighbour; the first band cannot go up and the last cannot go down.
    const int to = sel_.band + step;
    if (to < 0 || to >= int(p->bands.size()))
        return;
    std::swap(p->bands[sel_.band], p->bands[to]);
    const int page = sel_.index;
    changed();
    rebuildTree();
    select(Node{Node::Band, page, to, -1});
}

void DesignerDialog::startGesture(int kind)
{
    // A gesture records the starting rectangle of every selected object and the selected band's
    // height, because each drag signal carries the total offset from the press. kind is 0 for a
    // move, edge flags for a resize, and -1 for a band's height.
    gesture_ = true;
    gestureKind_ = kind;
    gestureStart_.clear();
    for (const Node& n : selectedObjects()) {
        const ReportObject* o = object(n);
        gestureStart_.emplace_back(n, QRectF(o->left, o->top, o->width, o->height));
    }
    if (const Band* b = band(sel_))
        bandStart_ = b->height;
}

void DesignerDialog::onDragMoved(QPointF d, int edges)
{
    // The first drag signal starts the gesture; changed() then pushes no undo step until
    // finishGesture.
    if (!gesture_)
        startGesture(edges);
    if (gestureStart_.empty())
        return;
    if (edges == 0) {
        // the first object lands on the grid, the others keep their places beside it
        const QRectF first = gestureStart_.front().second;
        const double dx = std::max(snap(first.left() + d.x()), 0.0) - first.left();
        const double dy = std::max(snap(first.top() + d.y()), 0.0) - first.top();
        for (const auto& [n, r] : gestureStart_)
            if (ReportObject* o = object(n)) {
                o->left = std::clamp(r.left() + dx, 0.0, bounds::kMaxPosition);
                o->top = std::clamp(r.top() + dy, 0.0, bounds::kMaxPosition);
            }
    } else if (ReportObject* o = object(gestureStart_.front().first)) {
        // A resize changes the first object only. Each dragged edge is snapped and kept from
        // crossing the opposite edge, which stays where it was; the left and top edges are also
        // kept at zero or more.
        const QRectF r = gestureStart_.front().second;
        double l = r.left(), t = r.top(), rt = r.right(), bt = r.bottom();
        if (edges & DesignView::Left)
            l = std::clamp(snap(l + d.x()), 0.0, rt);
        if (edges & DesignView::Right)
            rt = std::max(snap(rt + d.x()), l);
        if (edges & DesignView::Top)
            t = std::clamp(snap(t + d.y()), 0.0, bt);
        if (edges & DesignView::Bottom)
            bt = std::max(snap(bt + d.y()), t);
        o->left = l;
        o->top = t;
        o->width = std::min(rt - l, bounds::kMaxSize);
        o->height = std::min(bt - t, bounds::kMaxSize);
    }
    // During a gesture this only marks the template as changed; the undo step comes in
    // finishGesture.
    changed();
    refreshView();
}

void DesignerDialog::onBandDragged(int b, double delta)
{
    Node n{Node::Band, currentPageIndex(), b, -1};
    Band* target = band(n);
    if (!target)
        return;
    // The dragged band becomes the selection first, so that startGesture records its height.
    if (!gesture_) {
        if (!(sel_ == n))
            select(n);
        startGesture(-1);
    }
    // The new height is the height at the start plus the total drag, snapped and kept within
    // bounds.
    target->height = std::clamp(snap(bandStart_ + delta), 0.0, bounds::kMaxSize);
    changed();
    refreshView();
}

DesignerDialog::Node DesignerDialog::nodeOf(const QString& name) const
{
    // The first band or object with that name, in page order, compared without case; an empty Node
    // when there is none.
    for (int p = 0; p < int(model_.pages.size()); ++p)
        for (int b = 0; b < int(model_.pages[p].bands.size()); ++b) {
            const Band& band = model_.pages[p].bands[b];
            if (band.name.compare(name, Qt::CaseInsensitive) == 0)
                return Node{Node::Band, p, b, -1};
            for (int o = 0; o < int(band.objects.size()); ++o)
                if (band.objects[o].name.compare(name, Qt::CaseInsensitive) == 0)
                    return Node{Node::Object, p, b, o};
        }
    return Node{};
}

void DesignerDialog::selectNames(const QStringList& names)
{
    // Restores a group by names after the indexes have shifted; names of bands or of nothing are
    // skipped.
    std::vector<Node> nodes;
    for (const QString& name : names)
        if (const Node n = nodeOf(name); n.kind == Node::Object)
            nodes.push_back(n);
    if (nodes.empty())
        return;
    select(nodes.front());
    more_.assign(nodes.begin() + 1, nodes.end());
    syncView();
}

void DesignerDialog::finishGesture()
{
    // Ends a drag. After a move, each selected object whose centre was let go over another band is
    // taken into that band. Its top is measured from the new band's corner and snapped; its left
    // is kept. Then, if the model differs from committed_, the whole gesture becomes one undo
    // step.
    if (!gesture_)
        return;
    gesture_ = false;
    bool moved = false;
    QStringList names;
    if (gestureKind_ == 0) {
        // an object whose middle was let go over another band moves into it
        struct Move {
            Node from;
            int to;
            ReportObject object;
        };
        // Copies are taken before anything is erased, while every node still points at the right
        // object.
        std::vector<Move> moves;
        for (const Node& n : selectedObjects()) {
            names << object(n)->name;
            const QRectF r = view_->objectRect(n.band, n.object);
            const int to = view_->bandAt(r.center());
            if (to >= 0 && to != n.band) {
                ReportObject o = *object(n);
                o.top = std::clamp(snap(view_->toBand(to, r.topLeft()).y()), 0.0, bounds::kMaxPosition);
                moves.push_back({n, to, o});
            }
        }
        // Erasing from the highest index down keeps the indexes still to be erased valid.
        std::sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) {
            return a.from.band != b.from.band ? a.from.band > b.from.band : a.from.object > b.from.object;
        });
        for (const Move& m : moves) {
            Band* b = band(m.from);
            b->objects.erase(b->objects.begin() + m.from.object);
        }
        // Walking the sorted moves backwards appends the objects in their original order.
        for (auto it = moves.rbegin(); it != moves.rend(); ++it)
            currentPage()->bands[it->to].objects.push_back(it->object);
        moved = !moves.empty();
    }
    if (!(model_ == committed_))
        pushUndo();
    // Objects that changed bands have new indexes, so the tree is rebuilt and the group selected
    // again by name.
    if (moved) {
        rebuildTree();
        selectNames(names);
    } else {
        refreshView();
        fillProperties();
    }
}

void DesignerDialog::onKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Ctrl: a tenth of a millimetre; otherwise a grid step
    const double step = (modifiers & Qt::ControlModifier) ? 0.1 : grid_ > 0 ? grid_ : 0.5;
    // With the grid off a plain key moves 0.5 mm. Shift turns a move into a resize.
    const bool resize = modifiers & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Left: nudge(-step, 0, resize); break;
    case Qt::Key_Right: nudge(step, 0, resize); break;
    case Qt::Key_Up: nudge(0, -step, resize); break;
    case Qt::Key_Down: nudge(0, step, resize); break;
    case Qt::Key_Delete: deleteSelected(); break;
    case Qt::Key_Copy: copySelection(); break;
    case Qt::Key_Cut: cutSelection(); break;
    case Qt::Key_Paste: paste(); break;
    case Qt::Key_Undo: undo(); break;
    case Qt::Key_Redo: redo(); break;
    default: break;
    }
}

void DesignerDialog::copySelection()
{
    const std::vector<Node> objects = selectedObjects();
    if (objects.empty())
        return;
    // the objects travel as a template of their own, so a paste checks them as a load does
    ReportModel clip = ReportModel::blank();
    // The holder band sits in a blank template so the clipboard carries an ordinary report file;
    // its height reaches the lowest bottom edge among the copies, up to the size bound.
    Band holder;
    holder.type = BandType::ReportTitle;
    holder.name = QStringLiteral("Clipboard");
    holder.height = 0;
    for (const Node& n : objects) {
        holder.objects.push_back(*object(n));
        const ReportObject& o = holder.objects.back();
        holder.height = std::max(holder.height, std::min(o.top + o.height, bounds::kMaxSize));
    }
    clip.pages.front().bands.push_back(holder);
    auto* data = new QMimeData;
    data->setData(QLatin1String(kObjectsMime), writeReport(clip));
    QGuiApplication::clipboard()->setMimeData(data);
    // The paste action is enabled as soon as something has been copied.
    actPaste->setEnabled(true);
}

void DesignerDialog::cutSelection()
{
    // Cut is a copy followed by a normal delete, so it can be undone like one.
    if (selectedObjects().empty())
        return;
    copySelection();
    deleteSelected();
}

void DesignerDialog::paste()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Only clipboard data in the designer's own format is pasted; it goes through readReport, and
    // data it rejects is ignored.
    if (!data || !data->hasFormat(QLatin1String(kObjectsMime)))
        return;
    ReportModel clip;
    QString error;
    if (!readReport(data->data(QLatin1String(kObjectsMime)), &clip, &error) || clip.pages.empty()
        || clip.pages.front().bands.empty())
        return;
    // The target band is chosen as in addObject.
    Node target = sel_;
    if (target.kind == Node::Object)
        target.kind = Node::Band;
    if (target.kind != Node::Band || !band(target)) {
        Page* p = currentPage();
        if (!p || p->bands.empty()) {
            message(QStringLiteral("Сначала добавьте на страницу бэнд."), int(ui::Icon::Warning));
            return;
        }
        target = Node{Node::Band, currentPageIndex(), 0, -1};
    }
    target.object = -1;
    Band* b = band(target);
    QStringList names;
    // Copies are shifted by one grid step, or 1 mm with no grid.
    const double step = grid_ > 0 ? grid_ : 1.0;
    for (ReportObject o : clip.pages.front().bands.front().objects) {
        // A name already taken loses its trailing digits and gets the first free number: with
        // Memo1 and Memo2 taken, a pasted Memo1 becomes Memo3. A name made of digits only uses the
        // kind's name as its stem.
        if (nameTaken(o.name, nullptr)) {
            QString stem = o.name;
            while (!stem.isEmpty() && stem.back().isDigit())
                stem.chop(1);
            o.name = freshName(stem.isEmpty() ? objectKindName(o.kind) : stem);
        }
        // a copy over its original would hide it: shift it until it stands apart
        for (int i = 0; i < 100; ++i) {
            // An object counts as covered when another in the band has the same top-left corner
            // within 0.01 mm; objects pasted earlier in the same batch count too. There are at
            // most 100 shifts.
            const bool covers = std::any_of(b->objects.begin(), b->objects.end(), [&](const ReportObject& x) {
                return std::abs(x.left - o.left) < 0.01 && std::abs(x.top - o.top) < 0.01;
            });
            if (!covers)
                break;
            o.left += step;
            o.top += step;
        }
        b->objects.push_back(o);
        names << o.name;
    }
    changed();
    rebuildTree();
    selectNames(names);
}

void DesignerDialog::restore(const ReportModel& model)
{
    // Used by undo and redo. committed_ is reset so the next change records this state, and the
    // change mark compares with the last saved model, so undoing back to it clears the mark.
    const Node keep = sel_;
    model_ = model;
    committed_ = model;
    textNode_ = Node{};
    gesture_ = false;
    modified_ = !(model_ == saved_);
    updateTitle();
    rebuildTree();
    // the selection stays where it still exists
    Node n = keep;
    // Objects, bands, pages, queries, variables and the root are kept when they still exist. A
    // parameter selection goes back to the first page.
    const bool valid = (n.kind == Node::Object && object(n)) || (n.kind == Node::Band && band(n))
                       || (n.kind == Node::Page && n.index < int(model_.pages.size()))
                       || (n.kind == Node::Query && n.index < int(model_.queries.size()))
                       || (n.kind == Node::Variable && n.index < int(model_.variables.size()))
                       || n.kind == Node::Root;
    select(valid ? n : Node{Node::Page, 0, -1, -1});
}

void DesignerDialog::pushUndo()
{
    // At most kUndoSteps snapshots are kept; the oldest goes first.
    undo_.push_back(committed_);
    if (undo_.size() > kUndoSteps)
        undo_.erase(undo_.begin());
    committed_ = model_;
    redo_.clear();
    actUndo->setEnabled(true);
    actRedo->setEnabled(false);
}

void DesignerDialog::travel(std::vector<ReportModel>& from, std::vector<ReportModel>& to)
{
    // The current model goes onto the other stack and the top of this one is restored, so undo and
    // redo mirror each other.
    if (from.empty())
        return;
    to.push_back(model_);
    const ReportModel m = std::move(from.back());
    from.pop_back();
    restore(m);
}

void DesignerDialog::undo() { travel(undo_, redo_); }

void DesignerDialog::redo() { travel(redo_, undo_); }

void DesignerDialog::dropField(int b, QPointF at, const QString& insert)
{
    // A dropped field becomes a 30 mm memo at the snapped drop point, holding the field's insert
    // as its text.
    Node target{Node::Band, currentPageIndex(), b, -1};
    Band* bd = band(target);
    if (!bd)
        return;
    ReportObject o;
    o.kind = ObjectKind::Memo;
    o.name = freshName(QStringLiteral("Memo"));
    o.text = insert;
    o.left = snap(at.x());
    o.top = snap(at.y());
    o.width = 30;
    // The height is up to 5 mm of the room below the drop point. With no room left, the memo is
    // moved up to fit: in an 8 mm band a drop at 7.8 on a 1 mm grid snaps to 8, so top becomes 3
    // and height 5.
    o.height = std::min(5.0, std::max(0.0, bd->height - o.top));
    if (o.height <= 0) {
        o.top = std::max(0.0, bd->height - 5);
        o.height = std::min(5.0, bd->height);
    }
    bd->objects.push_back(o);
    changed();
    rebuildTree();
    select(Node{Node::Object, target.index, b, int(bd->objects.size()) - 1});
}

void DesignerDialog::fillFieldList()
{
    // The program's bound datasets are listed with their fields, and a null source with none. The
    // template's queries are listed empty, since their fields are known only when they run.
    fields_->clear();
    auto addSet = [this](const QString& name, const QStringList& fieldNames, const QString& tip) {
        auto* top = new QTreeWidgetItem(fields_, QStringList{name});
        top->setToolTip(0, tip);
        top->setFlags(Qt::ItemIsEnabled);
        for (const QString& f : fieldNames) {
            auto* item = new QTreeWidgetItem(top, QStringList{f});
            item->setToolTip(0, FieldList::insertOf(item));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        }
    };
    for (const auto& [name, source] : report_.bindings().datasets)
        addSet(name, source ? source->fieldNames() : QStringList(), QStringLiteral("Набор данных программы"));
    for (const QueryDef& q : model_.queries)
        addSet(q.name, QStringList(), QStringLiteral("Запрос макета: поля известны при выполнении"));
    fields_->expandAll();
}

void DesignerDialog::chooseValue(const QString& key)
{
    // Pickers exist only for the properties of objects.
    ReportObject* o = object(sel_);
    if (!o)
        return;
    if (key == QLatin1String("font")) {
        QFont f(o->font.family);
        f.setPointSizeF(o->font.size);
        f.setBold(o->font.bold);
        f.setItalic(o->font.italic);
        f.setUnderline(o->font.underline);
        QFontDialog dialog(f, this);
        dialog.setObjectName(QStringLiteral("fontDialog"));
        dialog.setOption(QFontDialog::DontUseNativeDialog, true);
        if (ui::execDialog(dialog) != QDialog::Accepted)
            return;
        const QFont chosen = dialog.currentFont();
        FontSpec spec = o->font;
        spec.family = chosen.family();
        // A font sized in pixels reports no point size; the old size is then kept. Sizes are
        // clamped to 1 pt up to the font-size bound.
        if (chosen.pointSizeF() > 0)
            spec.size = std::clamp(chosen.pointSizeF(), 1.0, bounds::kMaxFontSize);
        spec.bold = chosen.bold();
        spec.italic = chosen.italic();
        spec.underline = chosen.underline();
        // When the dialog changes nothing, no undo step is made.
        if (spec == o->font)
            return;
        o->font = spec;
        changed();
        refreshView();
        fillProperties();
        return;
    }
    if (key == QLatin1String("image")) {
        QFileDialog dialog(this, QStringLiteral("Встроить рисунок"));
        dialog.setObjectName(QStringLiteral("pictureFileDialog"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QStringLiteral("Рисунки (*.png *.jpg *.jpeg *.bmp *.gif)"));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        if (ui::execDialog(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            embedPicture(dialog.selectedFiles().first());
        return;
    }
    const QColor initial = QColor::fromString(get(sel_, key));
    QColorDialog dialog(initial.isValid() ? initial : QColor(Qt::black), this);
    dialog.setObjectName(QStringLiteral("colorDialog"));
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    // The chosen color goes through setProperty, with the same checks and undo step as a typed
    // value.
    if (ui::execDialog(dialog) == QDialog::Accepted)
        setProperty(key, colorText(dialog.currentColor()));
}

bool DesignerDialog::embedPicture(const QString& path)
{
    // Only a picture object can take an embedded image.
    ReportObject* o = object(sel_);
    if (!o || o->kind != ObjectKind::Picture)
        return false;
    // the same reader as the reports': regular files within the size bounds only
    const QImage image = PictureLoader::readPicture(path);
    if (image.isNull()) {
        message(QStringLiteral("Не удалось прочитать рисунок «%1»: это не файл рисунка, он повреждён или слишком "
                               "велик.")
                    .arg(QDir::toNativeSeparators(path)),
                int(ui::Icon::Error));
        return false;
    }
    // The image is stored in the template itself.
    o->image = image;
    changed();
    refreshView();
    fillProperties();
    return true;
}

bool DesignerDialog::save()
{
    // A report that did not load must not be written back over its file.
    if (!report_.isLoaded()) {
        // the file on disk is not a template of ours: never write over it
        message(QStringLiteral("Макет не удалось загрузить, поэтому сохранить его нельзя."), int(ui::Icon::Error));
        return false;
    }
    // A template without a file name asks for one; cancelling saves nothing.
    if (path_.isEmpty()) {
        QFileDialog dialog(this, QStringLiteral("Сохранить макет"));
        dialog.setObjectName(QStringLiteral("saveFileDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        if (ui::execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        path_ = dialog.selectedFiles().first();
    }
    QString error;
    if (!saveReportFile(path_, model_, &error)) {
        message(QStringLiteral("Не удалось сохранить макет.\n%1").arg(error), int(ui::Icon::Error));
        return false;
    }
    // Only after the file is written does the Report get the model, and the saved state is moved
    // forward.
    report_.setModel(model_);
    saved_ = model_;
    modified_ = false;
    updateTitle();
    // saved all the same: a half-made template may be saved and finished later
    const QStringList broken = brokenReferences();
    // Broken references are reported after the template has already been saved.
    if (!broken.isEmpty())
        message(QStringLiteral("Макет сохранён, но в нём есть ссылки, которые не найдены:\n") + broken.join(QLatin1Char('\n')),
                int(ui::Icon::Warning));
    return true;
}

void DesignerDialog::preview()
{
    PreviewSettings settings;
    // The preview builds from the working model with the report's bindings and limits, so unsaved
    // edits can be checked.
    settings.printDialog = report_.printDialogEnabled();
    settings.copies = report_.copies();
    settings.documentName = QFileInfo(path_).completeBaseName();
    QString error;
    if (!runPreview(model_, report_.bindings(), report_.limits(), settings, this, &error))
        message(QStringLiteral("Отчёт не удалось построить.\n%1").arg(error), int(ui::Icon::Error));
}

void DesignerDialog::reject()
{
    // Closing with changes asks first: Cancel, or a save that fails, keeps the designer open, and
    // No throws the changes away.
    if (modified_) {
        const int answer = ui::showMessage(QStringLiteral("Макет изменён. Сохранить изменения?"), windowTitle(),
                                           ui::Icon::Question, ui::Yes | ui::No | ui::Cancel, ui::Yes, this);
        if (answer == ui::Cancel)
            return;
        if (answer == ui::Yes && !save())
            return;
    }
    QDialog::reject();
}

} // namespace reportengine
