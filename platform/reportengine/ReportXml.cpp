/*
 * Converts a ReportModel to the XML template format and back. The writer leaves out most
 * attributes whose value equals the field's default, and the Reader restores those defaults
 * because it fills default-constructed structs. The Reader is strict: attributes pass through
 * take() and leftovers(), so the first unknown attribute or element, malformed value, value
 * outside the bounds namespace, or list over its count ends reading with a line-numbered error.
 * saveReportFile writes only text that reads back into identical text.
 */
#include "platform/reportengine/ReportXml.h"

#include "platform/reportengine/Pictures.h"
#include "platform/reportengine/Symbols.h"

#include <QBuffer>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <optional>

namespace reportengine {
namespace {

// ---------- writing ----------

QString num(double v)
{
    // Rounds to three decimals, then strips trailing zeros and a bare point: 12.5 gives "12.500"
    // and then "12.5", 10 gives "10", and 1.23456 gives "1.235".
    QString s = QString::number(v, 'f', 3);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    // A tiny negative such as -0.0001 becomes "-0.000" and then "-0", which is written as "0".
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

QString colorText(const QColor& c)
{
    // Opaque colours are written as #rrggbb and others as #aarrggbb, so alpha survives the round
    // trip.
    return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}

QString hAlignName(HAlign a)
{
    switch (a) {
    case HAlign::Left: return QStringLiteral("left");
    case HAlign::Center: return QStringLiteral("center");
    case HAlign::Right: return QStringLiteral("right");
    case HAlign::Justify: return QStringLiteral("justify");
    }
    return QString();
}

QString vAlignName(VAlign a)
{
    switch (a) {
    case VAlign::Top: return QStringLiteral("top");
    case VAlign::Center: return QStringLiteral("center");
    case VAlign::Bottom: return QStringLiteral("bottom");
    }
    return QString();
}

QString styleName(LineStyle s)
{
    switch (s) {
    case LineStyle::Solid: return QStringLiteral("solid");
    case LineStyle::Dash: return QStringLiteral("dash");
    case LineStyle::Dot: return QStringLiteral("dot");
    }
    return QString();
}

void writeFrame(QXmlStreamWriter& w, const FrameSpec& f, bool sides)
{
    // def holds the FrameSpec defaults; width, colour and style are written only where they differ
    // from it.
    const FrameSpec def;
    // Sides are written only for kinds that have them, so lines pass false, and only when at least
    // one side is set. The reader starts with every side off.
    if (sides && f.any())
        w.writeAttribute(QStringLiteral("frame"), f.sidesText());
    if (f.width != def.width)
        w.writeAttribute(QStringLiteral("frame-width"), num(f.width));
    if (f.color != def.color)
        w.writeAttribute(QStringLiteral("frame-color"), colorText(f.color));
    if (f.style != def.style)
        w.writeAttribute(QStringLiteral("frame-style"), styleName(f.style));
}

void writeBool(QXmlStreamWriter& w, const char* name, bool value, bool def)
{
    // The reader keeps the field's default when an attribute is absent, so each def passed here
    // must equal the struct's default for the round trip to hold.
    if (value != def)
        w.writeAttribute(QString::fromLatin1(name), value ? QStringLiteral("1") : QStringLiteral("0"));
}

void writeObject(QXmlStreamWriter& w, const ReportObject& o)
{
    // A default ReportObject; memo, picture and frame attributes equal to its fields are left out.
    const ReportObject def;
    w.writeStartElement(objectKindName(o.kind));
    // Name and geometry are always written, even when empty or zero.
    w.writeAttribute(QStringLiteral("name"), o.name);
    w.writeAttribute(QStringLiteral("left"), num(o.left));
    w.writeAttribute(QStringLiteral("top"), num(o.top));
    w.writeAttribute(QStringLiteral("width"), num(o.width));
    w.writeAttribute(QStringLiteral("height"), num(o.height));
    writeBool(w, "stretch-to-band", o.stretchToBand, def.stretchToBand);
    if (!o.visibleIf.isEmpty())
        w.writeAttribute(QStringLiteral("visible-if"), o.visibleIf);
    switch (o.kind) {
    case ObjectKind::Memo:
        if (o.font.family != def.font.family)
            w.writeAttribute(QStringLiteral("font"), o.font.family);
        if (o.font.size != def.font.size)
            w.writeAttribute(QStringLiteral("font-size"), num(o.font.size));
        // Compared against false, the FontSpec defaults.
        writeBool(w, "bold", o.font.bold, false);
        writeBool(w, "italic", o.font.italic, false);
        writeBool(w, "underline", o.font.underline, false);
        if (o.font.color != def.font.color)
            w.writeAttribute(QStringLiteral("color"), colorText(o.font.color));
        if (o.hAlign != def.hAlign)
            w.writeAttribute(QStringLiteral("halign"), hAlignName(o.hAlign));
        if (o.vAlign != def.vAlign)
            w.writeAttribute(QStringLiteral("valign"), vAlignName(o.vAlign));
        writeBool(w, "wordwrap", o.wordWrap, def.wordWrap);
        writeBool(w, "autoheight", o.autoHeight, def.autoHeight);
        writeBool(w, "shrink", o.shrink, def.shrink);
        if (o.padding != def.padding)
            w.writeAttribute(QStringLiteral("padding"), num(o.padding));
        if (!o.displayFormat.isEmpty())
            w.writeAttribute(QStringLiteral("format"), o.displayFormat);
        if (o.view != MemoView::Text)
            w.writeAttribute(QStringLiteral("view"), memoViewName(o.view));
        writeFrame(w, o.frame, true);
        if (o.fill.isValid())
            w.writeAttribute(QStringLiteral("fill"), colorText(o.fill));
        // An empty text gives an empty element, which text() reads back as an empty string.
        if (o.text.isEmpty())
            w.writeEndElement();
        else {
            w.writeCharacters(o.text);
            w.writeEndElement();
        }
        return;
    case ObjectKind::Picture:
        if (!o.file.isEmpty())
            w.writeAttribute(QStringLiteral("file"), o.file);
        writeBool(w, "smooth", o.smooth, def.smooth);
        writeBool(w, "stretch", o.stretch, def.stretch);
        writeBool(w, "keep-aspect", o.keepAspect, def.keepAspect);
        writeBool(w, "center", o.center, def.center);
        writeFrame(w, o.frame, true);
        // The image is stored as PNG in base64, after a leading newline, in lines of 76
        // characters. The reader removes all whitespace before decoding, so this layout does not
        // change what is read.
        if (!o.image.isNull()) {
            QByteArray png;
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            o.image.save(&buf, "PNG");
            const QByteArray b64 = png.toBase64();
            QString text = QStringLiteral("\n");
            for (int i = 0; i < b64.size(); i += 76)
                text += QString::fromLatin1(b64.mid(i, 76)) + QLatin1Char('\n');
            w.writeCharacters(text);
        }
        w.writeEndElement();
        return;
    case ObjectKind::Line:
        // Lines have no sides; only width, colour and style are stored.
        writeFrame(w, o.frame, false);
        w.writeEndElement();
        return;
    case ObjectKind::Rect:
        writeFrame(w, o.frame, true);
        if (o.fill.isValid())
            w.writeAttribute(QStringLiteral("fill"), colorText(o.fill));
        w.writeEndElement();
        return;
    }
}

// ---------- reading ----------

class Reader {
public:
    explicit Reader(const QByteArray& data) : xml_(data) {}

    // The model is built in a local and moved out only on success, so *model is untouched after a
    // failure.
    bool read(ReportModel* model, QString* error)
    {
        ReportModel m;
        if (!readRoot(&m)) {
            *error = error_;
            return false;
        }
        *model = std::move(m);
        return true;
    }

private:
    QXmlStreamReader xml_;
    QString error_;

    // Only the first error is kept, with the current line number in front; failures reported while
    // unwinding do not replace it. It always returns false, so callers can return fail(...)
    // directly.
    bool fail(const QString& text)
    {
        if (error_.isEmpty())
            error_ = QStringLiteral("Строка %1: %2").arg(xml_.lineNumber()).arg(text);
        return false;
    }

    // Attributes of the current element, each to be consumed once; leftovers are errors.
    struct Attrs {
        QXmlStreamAttributes list;
        std::vector<bool> used;
    };

    // Copies the current element's attributes with every used flag false; take() marks them, and
    // leftovers() reports any that stay unmarked.
    Attrs attrs() const
    {
        Attrs a{xml_.attributes(), {}};
        a.used.assign(a.list.size(), false);
        return a;
    }

    // Returns the first attribute with exactly this name and marks it used. Absent gives nullopt,
    // which callers take as "keep the current value".
    std::optional<QString> take(Attrs& a, const char* name)
    {
        for (int i = 0; i < a.list.size(); ++i)
            if (a.list[i].name() == QLatin1String(name)) {
                a.used[i] = true;
                return a.list[i].value().toString();
            }
        return std::nullopt;
    }

    // Fails on the first attribute no take() claimed, naming it and the element.
    bool leftovers(const Attrs& a)
    {
        for (int i = 0; i < a.list.size(); ++i)
            if (!a.used[i])
                return fail(QStringLiteral("неизвестный атрибут «%1» элемента <%2>")
                                .arg(a.list[i].name(), xml_.name()));
        return true;
    }

    // A number within bounds; `what` names the object for the message.
    bool ranged(Attrs& a, const char* name, double* out, double min, double max, const QString& what,
                const char* unit = "мм")
    {
        // An absent attribute still has its current value, the default, checked against the
        // bounds.
        const auto v = take(a, name);
        if (!v)
            return inRange(*out, name, min, max, what, unit);
        bool ok = false;
        // The C locale makes "12.5" parse the same under any system locale, and NaN and infinity
        // are refused.
        const double d = QLocale::c().toDouble(*v, &ok);
        if (!ok || !std::isfinite(d))
            return fail(QStringLiteral("%1: атрибут «%2»: не число «%3»").arg(what, QLatin1String(name), *v));
        *out = d;
        return inRange(d, name, min, max, what, unit);
    }

    bool inRange(double d, const char* name, double min, double max, const QString& what, const char* unit)
    {
        // Both ends are inclusive: a width of 0 passes the range 0…5000, and -0.1 fails.
        if (d < min || d > max)
            return fail(QStringLiteral("%1: атрибут «%2» = %3 вне пределов %4…%5 %6")
                            .arg(what, QLatin1String(name), QString::number(d, 'g', 6), QString::number(min),
                                 QString::number(max), QString::fromUtf8(unit)));
        return true;
    }

    bool integer(Attrs& a, const char* name, int* out)
    {
        const auto v = take(a, name);
        if (!v)
            return true;
        bool ok = false;
        // No range check here, so callers check themselves, as readBand does for rows. "1.5" and
        // values beyond int fail to convert.
        const int i = v->toInt(&ok);
        if (!ok)
            return fail(QStringLiteral("атрибут «%1»: не целое число «%2»").arg(QLatin1String(name), *v));
        *out = i;
        return true;
    }

    bool boolean(Attrs& a, const char* name, bool* out)
    {
        const auto v = take(a, name);
        if (!v)
            return true;
        // Only "1", "true", "0" and "false" are accepted, exactly; the writer uses 1 and 0.
        if (*v == QLatin1String("1") || *v == QLatin1String("true"))
            *out = true;
        else if (*v == QLatin1String("0") || *v == QLatin1String("false"))
            *out = false;
        else
            return fail(QStringLiteral("атрибут «%1»: ожидалось 0 или 1").arg(QLatin1String(name)));
        return true;
    }

    bool color(Attrs& a, const char* name, QColor* out)
    {
        const auto v = take(a, name);
        if (!v)
            return true;
        // Accepts whatever QColor::fromString parses, which includes the #rrggbb and #aarrggbb
        // forms written by colorText.
        QColor c = QColor::fromString(*v);
        if (!c.isValid())
            return fail(QStringLiteral("атрибут «%1»: не цвет «%2»").arg(QLatin1String(name), *v));
        *out = c;
        return true;
    }

    template <typename E, size_t N>
    bool choice(Attrs& a, const char* name, E* out, const std::pair<const char*, E> (&table)[N])
    {
        const auto v = take(a, name);
        if (!v)
            return true;
        // Exact, case-sensitive match against the table's text.
        for (const auto& [text, value] : table)
            if (*v == QLatin1String(text)) {
                *out = value;
                return true;
            }
        return fail(QStringLiteral("атрибут «%1»: недопустимое значение «%2»").arg(QLatin1String(name), *v));
    }

    bool frame(Attrs& a, FrameSpec* f, bool sides, const QString& what)
    {
        if (sides) {
            // Letters may repeat and come in any order, and an empty value sets no side. Sides are
            // only switched on, so f must start with all sides off.
            if (const auto s = take(a, "frame")) {
                for (QChar c : *s) {
                    switch (c.unicode()) {
                    case 'l': f->left = true; break;
                    case 't': f->top = true; break;
                    case 'r': f->right = true; break;
                    case 'b': f->bottom = true; break;
                    default: return fail(QStringLiteral("атрибут «frame»: ожидались буквы l, t, r, b"));
                    }
                }
            }
        }
        static const std::pair<const char*, LineStyle> styles[] = {
            {"solid", LineStyle::Solid}, {"dash", LineStyle::Dash}, {"dot", LineStyle::Dot}};
        // When sides is false no "frame" attribute is taken, so on a line it stays unclaimed and
        // leftovers() refuses it.
        return ranged(a, "frame-width", &f->width, 0, bounds::kMaxFrameWidth, what)
            && color(a, "frame-color", &f->color) && choice(a, "frame-style", &f->style, styles);
    }

    // Text content of an element without children.
    bool text(QString* out)
    {
        *out = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        // readElementText reads to the element's end and treats a child element as an error. The
        // length limit is checked before line breaks are normalised.
        if (xml_.hasError())
            return fail(xml_.errorString());
        if (out->size() > bounds::kMaxText)
            return fail(QStringLiteral("текст длиннее %1 знаков").arg(bounds::kMaxText));
        *out = normalizeLineBreaks(*out);
        return true;
    }

    bool readRoot(ReportModel* m)
    {
        // The first start element must be <report>; an empty or malformed document fails here.
        if (!xml_.readNextStartElement())
            return fail(xml_.hasError() ? xml_.errorString() : QStringLiteral("пустой файл"));
        if (xml_.name() != QLatin1String("report"))
            return fail(QStringLiteral("это не макет отчёта (корневой элемент <%1>)").arg(xml_.name()));
        Attrs a = attrs();
        const auto format = take(a, "format");
        // The format attribute must be present and equal kFormatName exactly.
        if (!format || *format != QLatin1String(kFormatName))
            return fail(QStringLiteral("это не макет отчёта (формат «%1»)").arg(format.value_or(QString())));
        // version starts at 0, so a missing version attribute fails the range check below; values
        // above kFormatVersion are refused too.
        int version = 0;
        if (!integer(a, "version", &version))
            return false;
        if (version < 1 || version > kFormatVersion)
            return fail(QStringLiteral("неподдерживаемая версия формата %1").arg(version));
        m->name = take(a, "name").value_or(QString());
        if (!leftovers(a))
            return false;
        bool scriptSeen = false;
        // Children may come in any order and may repeat, except <script>, which may appear once.
        while (xml_.readNextStartElement()) {
            const auto n = xml_.name();
            if (n == QLatin1String("script")) {
                if (scriptSeen)
                    return fail(QStringLiteral("второй элемент <script>"));
                scriptSeen = true;
                if (!leftovers(attrs()) || !text(&m->script))
                    return false;
            } else if (n == QLatin1String("variable")) {
                VariableDef v;
                Attrs va = attrs();
                v.name = take(va, "name").value_or(QString());
                if (v.name.isEmpty())
                    return fail(QStringLiteral("переменная без имени"));
                if (!leftovers(va) || !text(&v.value))
                    return false;
                // The count is checked after the element is read and before it is added: the
                // kMaxNamed-th variable is kept, and the next one fails. Queries and pages are
                // counted the same way.
                if (int(m->variables.size()) >= bounds::kMaxNamed)
                    return fail(QStringLiteral("больше %1 переменных").arg(bounds::kMaxNamed));
                m->variables.push_back(v);
            } else if (n == QLatin1String("query")) {
                QueryDef q;
                if (!readQuery(&q))
                    return false;
                if (int(m->queries.size()) >= bounds::kMaxNamed)
                    return fail(QStringLiteral("больше %1 запросов").arg(bounds::kMaxNamed));
                m->queries.push_back(std::move(q));
            } else if (n == QLatin1String("page")) {
                Page p;
                if (!readPage(&p))
                    return false;
                if (int(m->pages.size()) >= bounds::kMaxPages)
                    return fail(QStringLiteral("больше %1 страниц").arg(bounds::kMaxPages));
                m->pages.push_back(std::move(p));
            } else {
                return fail(QStringLiteral("неизвестный элемент <%1>").arg(n));
            }
        }
        if (xml_.hasError())
            return fail(xml_.errorString());
        // nothing may follow the root
        while (!xml_.atEnd()) {
            // Comments, whitespace and processing instructions after the root are skipped; only
            // another element fails, and a malformed tail is caught by the error check below.
            xml_.readNext();
            if (xml_.isStartElement())
                return fail(QStringLiteral("данные после конца макета"));
        }
        if (xml_.hasError())
            return fail(xml_.errorString());
        return true;
    }

    bool readQuery(QueryDef* q)
    {
        // The name is required because it is the dataset name; <sql> is optional and may appear at
        // most once.
        Attrs a = attrs();
        q->name = take(a, "name").value_or(QString());
        if (q->name.isEmpty())
            return fail(QStringLiteral("запрос без имени"));
        if (!leftovers(a))
            return false;
        bool sqlSeen = false;
        while (xml_.readNextStartElement()) {
            if (xml_.name() == QLatin1String("sql")) {
                if (sqlSeen)
                    return fail(QStringLiteral("второй элемент <sql>"));
                sqlSeen = true;
                if (!leftovers(attrs()) || !text(&q->sql))
                    return false;
            } else if (xml_.name() == QLatin1String("param")) {
                QueryParam p;
                Attrs pa = attrs();
                p.name = take(pa, "name").value_or(QString());
                if (p.name.isEmpty())
                    return fail(QStringLiteral("параметр без имени"));
                // An absent type leaves the parameter a String.
                if (const auto t = take(pa, "type")) {
                    if (!paramTypeFromName(*t, &p.type))
                        return fail(QStringLiteral("неизвестный тип параметра «%1»").arg(*t));
                }
                if (!leftovers(pa) || !text(&p.value))
                    return false;
                if (int(q->params.size()) >= bounds::kMaxNamed)
                    return fail(QStringLiteral("запрос «%1»: больше %2 параметров").arg(q->name).arg(bounds::kMaxNamed));
                q->params.push_back(p);
            } else {
                return fail(QStringLiteral("неизвестный элемент <%1>").arg(xml_.name()));
            }
        }
        // readNextStartElement returns false both at the query's end tag and on a parse error, so
        // the error is checked here.
        return !xml_.hasError() || fail(xml_.errorString());
    }

    bool readPage(Page* p)
    {
        Attrs a = attrs();
        p->name = take(a, "name").value_or(QString());
        const QString what = QStringLiteral("страница «%1»").arg(p->name);
        static const std::pair<const char*, Orientation> orientations[] = {
            {"portrait", Orientation::Portrait}, {"landscape", Orientation::Landscape}};
        // The attributes are checked in this order and the first failure stops. Each margin is
        // bounded alone here and checked against the others below.
        if (!ranged(a, "width", &p->paperWidth, 1, bounds::kMaxPaper, what)
            || !ranged(a, "height", &p->paperHeight, 1, bounds::kMaxPaper, what)
            || !choice(a, "orientation", &p->orientation, orientations)
            || !ranged(a, "margin-left", &p->marginLeft, 0, bounds::kMaxPaper, what)
            || !ranged(a, "margin-top", &p->marginTop, 0, bounds::kMaxPaper, what)
            || !ranged(a, "margin-right", &p->marginRight, 0, bounds::kMaxPaper, what)
            || !ranged(a, "margin-bottom", &p->marginBottom, 0, bounds::kMaxPaper, what) || !leftovers(a))
            return false;
        // Margins are compared with the oriented size: a landscape page of 210 × 297 is 297 wide,
        // so left and right margins of 150 each (300) fail. A sum exactly equal to the size fails
        // as well.
        if (p->marginLeft + p->marginRight >= p->width() || p->marginTop + p->marginBottom >= p->height())
            return fail(QStringLiteral("%1: поля не оставляют места на бумаге").arg(what));
        while (xml_.readNextStartElement()) {
            // A page may hold only <band> elements.
            if (xml_.name() != QLatin1String("band"))
                return fail(QStringLiteral("неизвестный элемент <%1>").arg(xml_.name()));
            Band b;
            if (!readBand(&b))
                return false;
            if (int(p->bands.size()) >= bounds::kMaxBands)
                return fail(QStringLiteral("%1: больше %2 бэндов").arg(what).arg(bounds::kMaxBands));
            p->bands.push_back(std::move(b));
        }
        return !xml_.hasError() || fail(xml_.errorString());
    }

    bool readBand(Band* b)
    {
        Attrs a = attrs();
        const auto type = take(a, "type");
        // The type is required and must match a name in kBandNames exactly.
        if (!type || !bandTypeFromName(*type, &b->type))
            return fail(QStringLiteral("неизвестный тип бэнда «%1»").arg(type.value_or(QString())));
        b->name = take(a, "name").value_or(QString());
        const QString what = QStringLiteral("бэнд «%1»").arg(b->name);
        b->dataset = take(a, "dataset").value_or(QString());
        b->link = take(a, "link").value_or(QString());
        b->condition = take(a, "condition").value_or(QString());
        b->visibleIf = take(a, "visible-if").value_or(QString());
        // A band height of 0 is allowed.
        if (!ranged(a, "height", &b->height, 0, bounds::kMaxSize, what) || !integer(a, "rows", &b->rows)
            || !boolean(a, "new-page", &b->startNewPage) || !leftovers(a))
            return false;
        // rows is range-checked here because integer() does not do it; 0 is allowed.
        if (b->rows < 0 || b->rows > bounds::kMaxRows)
            return fail(QStringLiteral("%1: атрибут «rows» = %2 вне пределов 0…%3").arg(what).arg(b->rows).arg(bounds::kMaxRows));
        // Every child element is read as an object, and readObject refuses unknown element names.
        while (xml_.readNextStartElement()) {
            ReportObject o;
            if (!readObject(&o))
                return false;
            if (int(b->objects.size()) >= bounds::kMaxObjects)
                return fail(QStringLiteral("%1: больше %2 объектов").arg(what).arg(bounds::kMaxObjects));
            b->objects.push_back(std::move(o));
        }
        return !xml_.hasError() || fail(xml_.errorString());
    }

    bool readObject(ReportObject* o)
    {
        // The element name sets the kind, and the kind decides which attributes are accepted
        // below.
        const auto n = xml_.name();
        if (n == QLatin1String("memo"))
            o->kind = ObjectKind::Memo;
        else if (n == QLatin1String("picture"))
            o->kind = ObjectKind::Picture;
        else if (n == QLatin1String("line"))
            o->kind = ObjectKind::Line;
        else if (n == QLatin1String("rect"))
            o->kind = ObjectKind::Rect;
        else
            return fail(QStringLiteral("неизвестный объект <%1>").arg(n));
        Attrs a = attrs();
        o->name = take(a, "name").value_or(QString());
        const QString what = QStringLiteral("объект «%1»").arg(o->name);
        o->visibleIf = take(a, "visible-if").value_or(QString());
        // Positions may be negative within kMaxPosition; sizes run from 0 to kMaxSize.
        if (!ranged(a, "left", &o->left, -bounds::kMaxPosition, bounds::kMaxPosition, what)
            || !ranged(a, "top", &o->top, -bounds::kMaxPosition, bounds::kMaxPosition, what)
            || !ranged(a, "width", &o->width, 0, bounds::kMaxSize, what)
            || !ranged(a, "height", &o->height, 0, bounds::kMaxSize, what)
            || !boolean(a, "stretch-to-band", &o->stretchToBand))
            return false;
        switch (o->kind) {
        case ObjectKind::Memo: {
            static const std::pair<const char*, HAlign> hs[] = {{"left", HAlign::Left},
                                                                {"center", HAlign::Center},
                                                                {"right", HAlign::Right},
                                                                {"justify", HAlign::Justify}};
            static const std::pair<const char*, VAlign> vs[] = {
                {"top", VAlign::Top}, {"center", VAlign::Center}, {"bottom", VAlign::Bottom}};
            // Any font family string is accepted.
            if (const auto f = take(a, "font"))
                o->font.family = *f;
            // The font size must lie between 0.5 and kMaxFontSize points.
            if (!ranged(a, "font-size", &o->font.size, 0.5, bounds::kMaxFontSize, what, "пт")
                || !boolean(a, "bold", &o->font.bold)
                || !boolean(a, "italic", &o->font.italic) || !boolean(a, "underline", &o->font.underline)
                || !color(a, "color", &o->font.color) || !choice(a, "halign", &o->hAlign, hs)
                || !choice(a, "valign", &o->vAlign, vs) || !boolean(a, "wordwrap", &o->wordWrap)
                || !boolean(a, "autoheight", &o->autoHeight) || !boolean(a, "shrink", &o->shrink)
                || !ranged(a, "padding", &o->padding, 0, bounds::kMaxPadding, what)
                || !frame(a, &o->frame, true, what) || !color(a, "fill", &o->fill))
                return false;
            o->displayFormat = take(a, "format").value_or(QString());
            // view is optional, and an unknown view name fails.
            if (const auto v = take(a, "view"); v && !memoViewFromName(*v, &o->view))
                return fail(QStringLiteral("%1: неизвестный вид «%2»").arg(what, *v));
            // The memo's text is the element's content.
            return leftovers(a) && text(&o->text);
        }
        case ObjectKind::Picture: {
            o->file = take(a, "file").value_or(QString());
            if (!boolean(a, "smooth", &o->smooth) || !boolean(a, "stretch", &o->stretch)
                || !boolean(a, "keep-aspect", &o->keepAspect) || !boolean(a, "center", &o->center)
                || !frame(a, &o->frame, true, what) || !leftovers(a))
                return false;
            QString data;
            if (!text(&data))
                return false;
            // Whitespace is removed, including the newlines the writer puts between base64 lines.
            data = data.trimmed();
            if (!data.isEmpty()) {
                QByteArray cleaned;
                for (QChar c : data)
                    if (!c.isSpace())
                        cleaned += char(c.unicode());
                // An invalid base64 character stops decoding and fails, instead of being skipped.
                const auto dec = QByteArray::fromBase64Encoding(cleaned, QByteArray::AbortOnBase64DecodingErrors);
                if (!dec)
                    return fail(QStringLiteral("картинка «%1»: повреждённые данные").arg(o->name));
                // decodePng's result decides between success, a too-large picture and corrupt
                // data.
                switch (decodePng(*dec, &o->image)) {
                case PictureStatus::Ok: break;
                case PictureStatus::TooLarge:
                    return fail(QStringLiteral("картинка «%1»: слишком большая").arg(o->name));
                case PictureStatus::Corrupt:
                    return fail(QStringLiteral("картинка «%1»: повреждённые данные").arg(o->name));
                }
            }
            // A picture with empty content keeps a null image.
            return true;
        }
        case ObjectKind::Line:
            if (!frame(a, &o->frame, false, what) || !leftovers(a))
                return false;
            break;
        case ObjectKind::Rect:
            if (!frame(a, &o->frame, true, what) || !color(a, "fill", &o->fill) || !leftovers(a))
                return false;
            break;
        }
        // Lines and rectangles may contain nothing but whitespace.
        QString rest;
        if (!text(&rest))
            return false;
        if (!rest.trimmed().isEmpty())
            return fail(QStringLiteral("лишний текст в <%1>").arg(n));
        return true;
    }
};

} // namespace

// Auto-formatting with a one-space indent. Elements come in a fixed order: script, variables,
// queries, then pages with their bands and objects. The same model therefore always gives the same
// bytes, and saveReportFile compares on that.
QByteArray writeReport(const ReportModel& m)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("report"));
    w.writeAttribute(QStringLiteral("format"), QString::fromLatin1(kFormatName));
    w.writeAttribute(QStringLiteral("version"), QString::number(kFormatVersion));
    if (!m.name.isEmpty())
        w.writeAttribute(QStringLiteral("name"), m.name);
    // An empty name or script is left out; the reader then keeps the empty defaults.
    if (!m.script.isEmpty())
        w.writeTextElement(QStringLiteral("script"), m.script);
    for (const auto& v : m.variables) {
        w.writeStartElement(QStringLiteral("variable"));
        w.writeAttribute(QStringLiteral("name"), v.name);
        if (!v.value.isEmpty())
            w.writeCharacters(v.value);
        w.writeEndElement();
    }
    for (const auto& q : m.queries) {
        w.writeStartElement(QStringLiteral("query"));
        w.writeAttribute(QStringLiteral("name"), q.name);
        // <sql> and each parameter's type are always written, even for an empty query or a String
        // parameter.
        w.writeTextElement(QStringLiteral("sql"), q.sql);
        for (const auto& p : q.params) {
            w.writeStartElement(QStringLiteral("param"));
            w.writeAttribute(QStringLiteral("name"), p.name);
            w.writeAttribute(QStringLiteral("type"), paramTypeName(p.type));
            if (!p.value.isEmpty())
                w.writeCharacters(p.value);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    const Page defPage;
    for (const auto& p : m.pages) {
        w.writeStartElement(QStringLiteral("page"));
        // Name, paper size and margins are always written; orientation only for landscape, since
        // portrait is the default.
        w.writeAttribute(QStringLiteral("name"), p.name);
        w.writeAttribute(QStringLiteral("width"), num(p.paperWidth));
        w.writeAttribute(QStringLiteral("height"), num(p.paperHeight));
        if (p.orientation == Orientation::Landscape)
            w.writeAttribute(QStringLiteral("orientation"), QStringLiteral("landscape"));
        w.writeAttribute(QStringLiteral("margin-left"), num(p.marginLeft));
        w.writeAttribute(QStringLiteral("margin-top"), num(p.marginTop));
        w.writeAttribute(QStringLiteral("margin-right"), num(p.marginRight));
        w.writeAttribute(QStringLiteral("margin-bottom"), num(p.marginBottom));
        for (const auto& b : p.bands) {
            w.writeStartElement(QStringLiteral("band"));
            w.writeAttribute(QStringLiteral("type"), bandTypeName(b.type));
            w.writeAttribute(QStringLiteral("name"), b.name);
            w.writeAttribute(QStringLiteral("height"), num(b.height));
            if (!b.dataset.isEmpty())
                w.writeAttribute(QStringLiteral("dataset"), b.dataset);
            if (!b.link.isEmpty())
                w.writeAttribute(QStringLiteral("link"), b.link);
            if (!b.condition.isEmpty())
                w.writeAttribute(QStringLiteral("condition"), b.condition);
            // rows is written only when it differs from 1, the Band default.
            if (b.rows != 1)
                w.writeAttribute(QStringLiteral("rows"), QString::number(b.rows));
            writeBool(w, "new-page", b.startNewPage, false);
            if (!b.visibleIf.isEmpty())
                w.writeAttribute(QStringLiteral("visible-if"), b.visibleIf);
            for (const auto& o : b.objects)
                writeObject(w, o);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

bool readReport(const QByteArray& data, ReportModel* model, QString* error)
{
    // The size is checked before parsing. The message states megabytes: kMaxFile >> 20 gives 128.
    if (data.size() > bounds::kMaxFile) {
        *error = QStringLiteral("макет больше %1 МБ").arg(bounds::kMaxFile >> 20);
        return false;
    }
    return Reader(data).read(model, error);
}

bool loadReportFile(const QString& path, ReportModel* model, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Не удалось открыть файл %1: %2").arg(path, f.errorString());
        return false;
    }
    // f.size() refuses a large file before reading. Reading kMaxFile + 1 bytes means a file that
    // grew in the meantime still fails the size check in readReport.
    if (f.size() > bounds::kMaxFile) {
        *error = QStringLiteral("Файл %1: больше %2 МБ").arg(path).arg(bounds::kMaxFile >> 20);
        return false;
    }
    QString detail;
    if (!readReport(f.read(bounds::kMaxFile + 1), model, &detail)) {
        *error = QStringLiteral("Файл %1: %2").arg(path, detail);
        return false;
    }
    return true;
}

bool saveReportFile(const QString& path, const ReportModel& model, QString* error)
{
    // The output is read back and written again before anything touches the disk. A value the
    // reader refuses, such as a font size of 0.1 pt below the 0.5 minimum, or text that comes back
    // different, fails here. When only the comparison fails, detail is empty.
    const QByteArray data = writeReport(model);
    ReportModel check;
    QString detail;
    if (!readReport(data, &check, &detail) || writeReport(check) != data) {
        *error = QStringLiteral("Макет не читается обратно: %1").arg(detail);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces path only on commit(), so a failed write
    // leaves the existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        *error = QStringLiteral("Не удалось записать файл %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace reportengine
