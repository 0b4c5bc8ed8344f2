#include "platform/reportengine/DesignerDialog.h"

#include "platform/reportengine/Engine.h"
#include "platform/reportengine/PreviewDialog.h"
#include "platform/reportengine/Render.h"
#include "platform/reportengine/Report.h"
#include "platform/reportengine/ReportXml.h"
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QComboBox>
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

QString num(double v)
{
    QString s = QString::number(v, 'f', 3);
    while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.'))))
        s.chop(1);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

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

QString colorText(const QColor& c)
{
    if (!c.isValid())
        return QString();
    return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}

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

const char* const kSides = "ltrb";

PreparedItem designItem(const ReportObject& o, double x, double y)
{
    return itemOf(o, QRectF(x + o.left, y + o.top, o.width, o.height));
}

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
    setMouseTracking(false);
}

void DesignView::setPage(const Page* page)
{
    page_ = page;
    resize(sizeHint());
    update();
}

void DesignView::setZoom(double zoom)
{
    zoom_ = std::clamp(zoom, 0.25, 4.0);
    resize(sizeHint());
    update();
}

void DesignView::setSelection(int band, int object)
{
    selBand_ = band;
    selObject_ = object;
    update();
}

double DesignView::bandTopMm(int band) const
{
    double y = page_->marginTop;
    for (int i = 0; i < band && i < int(page_->bands.size()); ++i)
        y += kCaption + page_->bands[i].height;
    return y + kCaption;
}

double DesignView::canvasHeightMm() const
{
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
    return QSize(int(page_->width() * pxPerMm()) + 2 * kPad, int(canvasHeightMm() * pxPerMm()) + 2 * kPad);
}

QRectF DesignView::bandRect(int band) const
{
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
    const double k = pxPerMm();
    const ReportObject& o = page_->bands[band].objects[object];
    const QRectF b = bandRect(band);
    return QRectF(b.left() + o.left * k, b.top() + o.top * k, o.width * k, o.height * k);
}

void DesignView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x90, 0x90, 0x90));
    if (!page_)
        return;
    const double k = pxPerMm();
    const QRectF paper(kPad, kPad, page_->width() * k, canvasHeightMm() * k);
    p.fillRect(paper.translated(3, 3), QColor(0x60, 0x60, 0x60));
    p.fillRect(paper, Qt::white);
    // the paper's real end, when the bands run past it
    if (canvasHeightMm() > page_->height() + 0.01) {
        p.setPen(QPen(Qt::red, 1, Qt::DashLine));
        const double y = kPad + page_->height() * k;
        p.drawLine(QPointF(paper.left(), y), QPointF(paper.right(), y));
    }
    p.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1, Qt::DotLine));
    p.drawRect(QRectF(kPad + page_->marginLeft * k, kPad + page_->marginTop * k,
                      (page_->width() - page_->marginLeft - page_->marginRight) * k,
                      (canvasHeightMm() - page_->marginTop - page_->marginBottom) * k));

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
        p.setPen(QColor(0x40, 0x40, 0x40));
        p.setFont(captionFont);
        QString title = band.name + QStringLiteral(": ") + bandTypeName(band.type);
        if (!band.dataset.isEmpty())
            title += QStringLiteral(" [") + band.dataset + QLatin1Char(']');
        if (!band.link.isEmpty())
            title += QStringLiteral(" → ") + band.link;
        p.drawText(caption.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
        if (b == selBand_ && selObject_ < 0) {
            p.setPen(QPen(QColor(0, 90, 200), 2));
            p.drawRect(caption.united(area));
        }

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
            if (o.kind == ObjectKind::Picture && o.image.isNull()) {
                p.setPen(QColor(0x80, 0x80, 0x80));
                p.setFont(captionFont);
                p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap,
                           o.file.isEmpty() ? o.name : o.file);
            }
            if (b == selBand_ && i == selObject_) {
                p.setPen(QPen(QColor(0, 90, 200), 2));
                p.setBrush(Qt::NoBrush);
                p.drawRect(r.adjusted(-1, -1, 1, 1));
                p.setBrush(QColor(0, 90, 200));
                for (const QPointF& c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                    p.drawRect(QRectF(c.x() - 3, c.y() - 3, 6, 6));
                p.setBrush(Qt::NoBrush);
            }
        }
    }
}

void DesignView::mousePressEvent(QMouseEvent* event)
{
    if (!page_ || event->button() != Qt::LeftButton)
        return;
    const QPointF pos = event->position();
    const double k = pxPerMm();
    for (int b = int(page_->bands.size()) - 1; b >= 0; --b) {
        for (int i = int(page_->bands[b].objects.size()) - 1; i >= 0; --i) {
            // a line has no area: grab it within a few pixels
            if (objectRect(b, i).adjusted(-3, -3, 3, 3).contains(pos)) {
                emit clicked(b, i);
                const ReportObject& o = page_->bands[b].objects[i];
                dragging_ = true;
                moved_ = false;
                dragStart_ = pos;
                objectStart_ = QPointF(o.left, o.top);
                return;
            }
        }
    }
    for (int b = 0; b < int(page_->bands.size()); ++b) {
        const QRectF area = bandRect(b);
        if (area.adjusted(0, -kCaption * k, 0, 0).contains(pos)) {
            emit clicked(b, -1);
            return;
        }
    }
    emit clicked(-1, -1);
}

void DesignView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF d = (event->position() - dragStart_) / pxPerMm();
    if (!moved_ && std::hypot(d.x(), d.y()) * pxPerMm() < 3)
        return;
    moved_ = true;
    // half-millimetre steps keep hand-placed objects tidy
    const double left = std::round((objectStart_.x() + d.x()) * 2) / 2;
    const double top = std::round((objectStart_.y() + d.y()) * 2) / 2;
    emit objectMoved(selBand_, selObject_, std::max(0.0, left), std::max(0.0, top));
}

void DesignView::mouseReleaseEvent(QMouseEvent*)
{
    if (dragging_ && moved_)
        emit dragFinished();
    dragging_ = false;
    moved_ = false;
}

// ---------- DesignerDialog ----------

DesignerDialog::DesignerDialog(Report& report, QWidget* parent)
    : QDialog(parent), report_(report), model_(report.model()), path_(report.fileName())
{
    setObjectName(QStringLiteral("DesignerDialog"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    resize(1280, 820);
    if (model_.pages.empty())
        model_.pages.push_back(ReportModel::blank().pages.front());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    layout->addWidget(toolBar);
    auto action = [this](const char* name, const QString& text) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        toolBar->addAction(a);
        return a;
    };
    actSave = action("actSave", QStringLiteral("Сохранить"));
    actSave->setShortcut(QKeySequence::Save);
    actPreview = action("actPreview", QStringLiteral("Просмотр"));
    toolBar->addSeparator();
    actAddMemo = action("actAddMemo", QStringLiteral("Текст"));
    actAddPicture = action("actAddPicture", QStringLiteral("Рисунок"));
    actAddLine = action("actAddLine", QStringLiteral("Линия"));
    actAddRect = action("actAddRect", QStringLiteral("Прямоугольник"));
    actAddBand = action("actAddBand", QStringLiteral("Бэнд"));
    auto* bandMenu = new QMenu(this);
    bandMenu->setObjectName(QStringLiteral("bandMenu"));
    for (BandType t : {BandType::ReportTitle, BandType::PageHeader, BandType::ColumnHeader, BandType::Header,
                       BandType::MasterData, BandType::DetailData, BandType::GroupHeader, BandType::GroupFooter,
                       BandType::Footer, BandType::ReportSummary, BandType::PageFooter}) {
        QAction* a = bandMenu->addAction(bandTypeName(t));
        a->setObjectName(QStringLiteral("actAddBand_") + bandTypeName(t));
        connect(a, &QAction::triggered, this, [this, t] { addBand(t); });
    }
    actAddBand->setMenu(bandMenu);
    if (auto* b = qobject_cast<QToolButton*>(toolBar->widgetForAction(actAddBand)))
        b->setPopupMode(QToolButton::InstantPopup);
    actAddPage = action("actAddPage", QStringLiteral("Страница"));
    actAddQuery = action("actAddQuery", QStringLiteral("Запрос"));
    actAddParam = action("actAddParam", QStringLiteral("Параметр"));
    actAddVariable = action("actAddVariable", QStringLiteral("Переменная"));
    toolBar->addSeparator();
    actDelete = action("actDelete", QStringLiteral("Удалить"));
    toolBar->addSeparator();
    actZoomOut = action("actZoomOut", QStringLiteral("−"));
    actZoomOut->setToolTip(QStringLiteral("Уменьшить"));
    actZoomIn = action("actZoomIn", QStringLiteral("+"));
    actZoomIn->setToolTip(QStringLiteral("Увеличить"));
    toolBar->addSeparator();
    actClose = action("actClose", QStringLiteral("Закрыть"));

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("splitter"));
    layout->addWidget(split, 1);
    tree = new QTreeWidget(split);
    tree->setObjectName(QStringLiteral("tree"));
    tree->setHeaderLabel(QStringLiteral("Структура отчёта"));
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
    connect(actZoomIn, &QAction::triggered, this, [this] { view_->setZoom(view_->zoom() * 1.25); });
    connect(actZoomOut, &QAction::triggered, this, [this] { view_->setZoom(view_->zoom() / 1.25); });
    connect(actClose, &QAction::triggered, this, &DesignerDialog::reject);
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!filling_ && item)
            select(decode(item->data(0, Qt::UserRole)));
    });
    connect(properties, &QTableWidget::itemChanged, this, &DesignerDialog::onPropertyEdited);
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
        changed();
        refreshView();
    });
    connect(view_, &DesignView::clicked, this, [this](int b, int o) {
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
        select(n);
    });
    connect(view_, &DesignView::objectMoved, this, [this](int b, int o, double left, double top) {
        Node n{Node::Object, currentPageIndex(), b, o};
        if (ReportObject* obj = object(n)) {
            obj->left = left;
            obj->top = top;
            changed();
            refreshView();
        }
    });
    connect(view_, &DesignView::dragFinished, this, [this] { fillProperties(); });

    rebuildTree();
    select(Node{Node::Page, 0, -1, -1});
    updateTitle();
}

void DesignerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (fitted_)
        return;
    // the page's width fills the view when the designer opens
    fitted_ = true;
    const Page* p = currentPage();
    if (p && p->width() > 0) {
        const double avail = scrollArea->viewport()->width() - 40;
        view_->setZoom(std::min(1.0, avail / (p->width() * 96.0 / 25.4)));
    }
}

// ----- selection and lookup -----

int DesignerDialog::currentPageIndex() const
{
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
    return const_cast<Band*>(static_cast<const DesignerDialog*>(this)->band(n));
}

const Band* DesignerDialog::band(const Node& n) const
{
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
    if (n.kind != Node::Object)
        return nullptr;
    const Band* b = band(n);
    if (!b || n.object < 0 || n.object >= int(b->objects.size()))
        return nullptr;
    return &b->objects[n.object];
}

void DesignerDialog::select(const Node& node)
{
    sel_ = node;
    {
        // mirror the selection in the tree without coming back here
        filling_ = true;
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
    const int page = currentPageIndex();
    view_->setPage(page < 0 ? nullptr : &model_.pages[page]);
    if (node.kind == Node::Band || node.kind == Node::Object)
        view_->setSelection(node.band, node.kind == Node::Object ? node.object : -1);
    else
        view_->setSelection(-1, -1);
    if (node.kind == Node::Object)
        scrollArea->ensureVisible(int(view_->objectRect(node.band, node.object).center().x()),
                                  int(view_->objectRect(node.band, node.object).center().y()));
    actAddParam->setEnabled(node.kind == Node::Query || node.kind == Node::Param);
    fillProperties();
    fillEditor();
}

bool DesignerDialog::selectByName(const QString& name)
{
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
            auto* bi = add(pi, QStringLiteral("%1 (%2)").arg(band.name, bandTypeName(band.type)),
                           Node{Node::Band, p, b, -1});
            for (int o = 0; o < int(band.objects.size()); ++o)
                add(bi, band.objects[o].name, Node{Node::Object, p, b, o});
        }
    }
    tree->expandAll();
    filling_ = false;
}

std::vector<DesignerDialog::Prop> DesignerDialog::props(const Node& n) const
{
    using P = Prop;
    std::vector<Prop> out;
    const QStringList bools;
    switch (n.kind) {
    case Node::None:
        break;
    case Node::Root:
        out.push_back({QStringLiteral("name"), QStringLiteral("Имя отчёта"), P::Text, {}});
        break;
    case Node::Variable:
        out.push_back({QStringLiteral("name"), QStringLiteral("Имя"), P::Text, {}});
        out.push_back({QStringLiteral("value"), QStringLiteral("Значение"), P::Text, {}});
        break;
    case Node::Query:
        out.push_back({QStringLiteral("name"), QStringLiteral("Имя набора данных"), P::Text, {}});
        break;
    case Node::Param:
        out.push_back({QStringLiteral("name"), QStringLiteral("Имя"), P::Text, {}});
        out.push_back({QStringLiteral("type"), QStringLiteral("Тип"), P::Choice,
                       {QStringLiteral("string"), QStringLiteral("integer"), QStringLiteral("float"),
                        QStringLiteral("date"), QStringLiteral("datetime"), QStringLiteral("time"),
                        QStringLiteral("boolean")}});
        out.push_back({QStringLiteral("value"), QStringLiteral("Значение"), P::Text, {}});
        break;
    case Node::Page:
        out.push_back({QStringLiteral("name"), QStringLiteral("Имя"), P::Text, {}});
        out.push_back({QStringLiteral("width"), QStringLiteral("Ширина бумаги, мм"), P::Number, {}});
        out.push_back({QStringLiteral("height"), QStringLiteral("Высота бумаги, мм"), P::Number, {}});
        out.push_back({QStringLiteral("orientation"), QStringLiteral("Ориентация"), P::Choice,
                       {QStringLiteral("portrait"), QStringLiteral("landscape")}});
        out.push_back({QStringLiteral("margin-left"), QStringLiteral("Поле слева, мм"), P::Number, {}});
        out.push_back({QStringLiteral("margin-top"), QStringLiteral("Поле сверху, мм"), P::Number, {}});
        out.push_back({QStringLiteral("margin-right"), QStringLiteral("Поле справа, мм"), P::Number, {}});
        out.push_back({QStringLiteral("margin-bottom"), QStringLiteral("Поле снизу, мм"), P::Number, {}});
        break;
    case Node::Band: {
        const Band* b = band(n);
        if (!b)
            break;
        out.push_back({QStringLiteral("type"), QStringLiteral("Тип"), P::ReadOnly, {}});
        out.push_back({QStringLiteral("name"), QStringLiteral("Имя"), P::Text, {}});
        out.push_back({QStringLiteral("height"), QStringLiteral("Высота, мм"), P::Number, {}});
        if (isDataBand(b->type)) {
            out.push_back({QStringLiteral("dataset"), QStringLiteral("Набор данных"), P::Text, {}});
            out.push_back({QStringLiteral("rows"), QStringLiteral("Строк без набора данных"), P::Integer, {}});
        }
        if (b->type == BandType::DetailData || b->type == BandType::Header || b->type == BandType::Footer
            || b->type == BandType::GroupHeader || b->type == BandType::GroupFooter)
            out.push_back({QStringLiteral("link"), QStringLiteral("Связан с бэндом"), P::Text, {}});
        if (b->type == BandType::GroupHeader)
            out.push_back({QStringLiteral("condition"), QStringLiteral("Условие группы"), P::Text, {}});
        out.push_back({QStringLiteral("new-page"), QStringLiteral("С новой страницы"), P::Bool, {}});
        break;
    }
    case Node::Object: {
        const ReportObject* o = object(n);
        if (!o)
            break;
        out.push_back({QStringLiteral("kind"), QStringLiteral("Объект"), P::ReadOnly, {}});
        out.push_back({QStringLiteral("name"), QStringLiteral("Имя"), P::Text, {}});
        out.push_back({QStringLiteral("left"), QStringLiteral("Слева, мм"), P::Number, {}});
        out.push_back({QStringLiteral("top"), QStringLiteral("Сверху, мм"), P::Number, {}});
        out.push_back({QStringLiteral("width"), QStringLiteral("Ширина, мм"), P::Number, {}});
        out.push_back({QStringLiteral("height"), QStringLiteral("Высота, мм"), P::Number, {}});
        const Prop frame{QStringLiteral("frame"), QStringLiteral("Рамка (l t r b)"), P::Text, {}};
        const Prop frameWidth{QStringLiteral("frame-width"), QStringLiteral("Толщина линии, мм"), P::Number, {}};
        const Prop frameColor{QStringLiteral("frame-color"), QStringLiteral("Цвет линии"), P::Color, {}};
        const Prop frameStyle{QStringLiteral("frame-style"), QStringLiteral("Стиль линии"), P::Choice,
                              {QStringLiteral("solid"), QStringLiteral("dash"), QStringLiteral("dot")}};
        const Prop fill{QStringLiteral("fill"), QStringLiteral("Заливка"), P::Color, {}};
        switch (o->kind) {
        case ObjectKind::Memo:
            out.push_back({QStringLiteral("font"), QStringLiteral("Шрифт"), P::Text, {}});
            out.push_back({QStringLiteral("font-size"), QStringLiteral("Размер шрифта, пт"), P::Number, {}});
            out.push_back({QStringLiteral("bold"), QStringLiteral("Жирный"), P::Bool, {}});
            out.push_back({QStringLiteral("italic"), QStringLiteral("Курсив"), P::Bool, {}});
            out.push_back({QStringLiteral("underline"), QStringLiteral("Подчёркнутый"), P::Bool, {}});
            out.push_back({QStringLiteral("color"), QStringLiteral("Цвет текста"), P::Color, {}});
            out.push_back({QStringLiteral("halign"), QStringLiteral("По горизонтали"), P::Choice,
                           {QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("right"),
                            QStringLiteral("justify")}});
            out.push_back({QStringLiteral("valign"), QStringLiteral("По вертикали"), P::Choice,
                           {QStringLiteral("top"), QStringLiteral("center"), QStringLiteral("bottom")}});
            out.push_back({QStringLiteral("wordwrap"), QStringLiteral("Перенос слов"), P::Bool, {}});
            out.push_back({QStringLiteral("autoheight"), QStringLiteral("Растягивать по тексту"), P::Bool, {}});
            out.push_back({QStringLiteral("format"), QStringLiteral("Формат вставок"), P::Text, {}});
            out.insert(out.end(), {frame, frameWidth, frameColor, frameStyle, fill});
            break;
        case ObjectKind::Picture:
            out.push_back({QStringLiteral("file"), QStringLiteral("Файл (со вставками)"), P::Text, {}});
            out.push_back({QStringLiteral("smooth"), QStringLiteral("Сглаживание"), P::Bool, {}});
            out.push_back({QStringLiteral("stretch"), QStringLiteral("Растянуть"), P::Bool, {}});
            out.push_back({QStringLiteral("keep-aspect"), QStringLiteral("Сохранять пропорции"), P::Bool, {}});
            out.push_back({QStringLiteral("center"), QStringLiteral("По центру"), P::Bool, {}});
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

bool DesignerDialog::nameTaken(const QString& name, const void* self) const
{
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
    for (int i = 1;; ++i) {
        const QString name = stem + QString::number(i);
        if (!nameTaken(name, nullptr))
            return name;
    }
}

bool DesignerDialog::set(const Node& n, const QString& key, const QString& value, QString* error)
{
    auto number = [&](double* target, double min) {
        double v = 0;
        if (!parseNumber(value, &v) || v < min) {
            *error = QStringLiteral("Ожидалось число не меньше %1").arg(min);
            return false;
        }
        *target = v;
        return true;
    };
    auto flag = [&](bool* target) {
        if (value != QLatin1String("1") && value != QLatin1String("0")) {
            *error = QStringLiteral("Ожидалось 1 или 0");
            return false;
        }
        *target = value == QLatin1String("1");
        return true;
    };
    auto color = [&](QColor* target, bool allowNone) {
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
        if (key == QLatin1String("name"))
            return newName(&v.name, &v);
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
        if (key == QLatin1String("name"))
            return newName(&q.name, &q);
        return false;
    }
    case Node::Param: {
        if (n.index < 0 || n.index >= int(model_.queries.size())
            || n.object < 0 || n.object >= int(model_.queries[n.index].params.size()))
            return false;
        QueryParam& p = model_.queries[n.index].params[n.object];
        if (key == QLatin1String("name")) {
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
            // bands that pointed at the old name follow it
            for (Page& p : model_.pages)
                for (Band& other : p.bands)
                    if (!old.isEmpty() && other.link.compare(old, Qt::CaseInsensitive) == 0)
                        other.link = b->name;
            return true;
        }
        if (key == QLatin1String("height"))
            return number(&b->height, 0);
        if (key == QLatin1String("dataset")) {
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
        if (key == QLatin1String("format")) {
            o->displayFormat = value;
            return true;
        }
        if (key == QLatin1String("frame")) {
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
    message(error, int(ui::Icon::Error));
    fillProperties();
    return false;
}

void DesignerDialog::fillProperties()
{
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
            item->setText(value);
            item->setFlags(Qt::ItemIsEnabled);
            break;
        case Prop::Choice: {
            item->setText(value);
            item->setFlags(Qt::ItemIsEnabled);
            auto* combo = new QComboBox(properties);
            combo->setObjectName(QStringLiteral("choice_") + p.key);
            combo->addItems(p.choices);
            combo->setCurrentText(value);
            const QString key = p.key;
            connect(combo, &QComboBox::activated, this,
                    [this, combo, key](int) { setProperty(key, combo->currentText()); });
            properties->setCellWidget(row, 1, combo);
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

void DesignerDialog::setEditorText(const QString& text) { textEdit->setPlainText(text); }

void DesignerDialog::refreshView()
{
    const int page = currentPageIndex();
    view_->setPage(page < 0 ? nullptr : &model_.pages[page]);
}

void DesignerDialog::changed()
{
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
    ui::showMessage(text, windowTitle(), ui::Icon(icon), ui::Ok, ui::NoButton, this);
}

// ----- editing -----

void DesignerDialog::addObject(ObjectKind kind)
{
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
    b.name = freshName(bandTypeName(type));
    b.height = isDataBand(type) ? 6 : 10;
    // link to the data band or group above, which is what a new band usually belongs to
    const BandType wanted = type == BandType::GroupFooter ? BandType::GroupHeader
                            : type == BandType::DetailData || type == BandType::Header || type == BandType::Footer
                                || type == BandType::GroupHeader
                                ? BandType::MasterData
                                : BandType::ReportTitle;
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
    q.sql = QStringLiteral("SELECT 1 AS X FROM RDB$DATABASE");
    model_.queries.push_back(q);
    changed();
    rebuildTree();
    select(Node{Node::Query, int(model_.queries.size()) - 1, -1, -1});
}

void DesignerDialog::addParam()
{
    if ((sel_.kind != Node::Query && sel_.kind != Node::Param) || sel_.index < 0
        || sel_.index >= int(model_.queries.size()))
        return;
    QueryDef& q = model_.queries[sel_.index];
    QueryParam p;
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
        bands.erase(bands.begin() + sel_.band);
        next = Node{Node::Page, sel_.index, -1, -1};
        break;
    }
    case Node::Object: {
        Band* b = band(sel_);
        b->objects.erase(b->objects.begin() + sel_.object);
        next = Node{Node::Band, sel_.index, sel_.band, -1};
        break;
    }
    }
    changed();
    rebuildTree();
    select(next);
}

bool DesignerDialog::save()
{
    if (!report_.isLoaded()) {
        // the file on disk is not a template of ours: never write over it
        message(QStringLiteral("Макет не удалось загрузить, поэтому сохранить его нельзя."), int(ui::Icon::Error));
        return false;
    }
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
    report_.setModel(model_);
    modified_ = false;
    updateTitle();
    return true;
}

void DesignerDialog::preview()
{
    PreviewSettings settings;
    settings.printDialog = report_.printDialogEnabled();
    settings.copies = report_.copies();
    settings.documentName = QFileInfo(path_).completeBaseName();
    QString error;
    if (!runPreview(model_, report_.bindings(), report_.limits(), settings, this, &error))
        message(QStringLiteral("Отчёт не удалось построить.\n%1").arg(error), int(ui::Icon::Error));
}

void DesignerDialog::reject()
{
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
