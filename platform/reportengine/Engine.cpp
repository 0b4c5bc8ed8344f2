/*
 * Prepares a report. It opens the program's and the template's data sources, walks each page's
 * bands row by row, lays out their objects onto prepared pages, and keeps running totals and
 * charts. An internal Engine holds all state for one run; prepareReport builds one, calls run, and
 * turns its three exception types (template failures, bounds, user stop) into an error text.
 * Totals shown above their rows are emitted as late placeholders and filled in by resolve once the
 * rows are done; the page count at late index 0 is written after the last page. Page breaks come
 * from emitBand and placeSplit through newPage, which closes the page with its footer.
 */
#include "platform/reportengine/Engine.h"

#include "platform/reportengine/DisplayFormat.h"
#include "platform/reportengine/Inserts.h"
#include "platform/reportengine/Pictures.h"
#include "platform/reportengine/Render.h"
#include "platform/reportengine/SqlDataSource.h"
#include "platform/reportengine/TextLayout.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace reportengine {

// Names match case-insensitively and the first match in the list wins. nullptr means no dataset of
// that name is bound.
std::shared_ptr<DataSource> Bindings::dataset(const QString& name) const
{
    for (const auto& [n, ds] : datasets)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return ds;
    return nullptr;
}

namespace {

// Tolerance for comparing layout positions, so that rounding noise does not count as overflow or
// as an overlap.
constexpr double kEps = 1e-6;

// Bars of one chart: beyond this the template is refused, whatever the data.
constexpr size_t kMaxChartLabels = 500;

// Thrown by fail for errors in the template or its data. Callers up the stack catch it, prefix the
// object or band name, and throw again.
struct Failure {
    QString text;
};
// Thrown by tick when the progress callback returns false; prepareReport reports it with
// kStoppedText.
struct Stopped {
};
// A bound of the preparation is met: the whole report stops, whatever the
// object or band at work (their failures name them).
struct Bounded {
    QString text;
};

// Both are noreturn, so functions that end in them need no return statement after.
[[noreturn]] void fail(const QString& text) { throw Failure{text}; }
[[noreturn]] void overBound(const QString& text) { throw Bounded{text}; }

// ---------- values ----------

bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray; }
bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }
bool isDateLike(const QVariant& v)
{
    return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QTime;
}
bool isIntegral(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// A text as a number, in the C form or the system's; nullopt when it is none.
std::optional<double> parseNumber(const QString& text)
{
    const QString s = text.trimmed();
    bool ok = false;
    // The C form is tried first, so "1.5" reads the same under any locale. The system locale then
    // accepts forms such as "1,5" under a comma locale.
    double d = QLocale::c().toDouble(s, &ok);
    if (!ok)
        d = QLocale().toDouble(s, &ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// Null and blank text count as 0, and a bool counts as 1 or 0. Any other value that is not a
// number fails with its default text.
double toNumber(const QVariant& v)
{
    if (isNull(v))
        return 0;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (isNumeric(v))
        return v.toDouble();
    if (isText(v)) {
        const QString s = v.toString();
        if (s.trimmed().isEmpty())
            return 0;
        if (auto d = parseNumber(s))
            return *d;
    }
    fail(QStringLiteral("значение «%1» не число").arg(defaultText(v)));
}

bool isNumberLike(const QVariant& v)
{
    // Blank text is not number-like here, although toNumber reads it as 0.
    return isNumeric(v) || v.typeId() == QMetaType::Bool || (isText(v) && parseNumber(v.toString()).has_value());
}

QDateTime toDateTime(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QDate: return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QTime: return QDateTime(QDate(1899, 12, 30), v.toTime());
    default: return v.toDateTime();
    }
}

// Null, false, zero, blank text, "0" and "false" in any case are false. Every other value, dates
// included, is true.
bool truthy(const QVariant& v)
{
    if (isNull(v))
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumeric(v))
        return v.toDouble() != 0;
    if (isText(v)) {
        const QString s = v.toString().trimmed();
        return !s.isEmpty() && s != QLatin1String("0") && s.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
    return true;
}

// Both null are equal, and two date-like values compare as date-times. Numbers compare numerically
// when each side is null or number-like and the two are not both text; otherwise the default texts
// compare. So "10" against "9" as texts puts "10" first, while 10 against "9" compares 10 with 9.
// A null against 5 counts as 0.
int compareValues(const QVariant& a, const QVariant& b)
{
    const bool na = isNull(a), nb = isNull(b);
    if (na && nb)
        return 0;
    if (isDateLike(a) && isDateLike(b)) {
        const QDateTime x = toDateTime(a), y = toDateTime(b);
        return x < y ? -1 : y < x ? 1 : 0;
    }
    if ((na || isNumberLike(a)) && (nb || isNumberLike(b)) && !(isText(a) && isText(b))) {
        const double x = toNumber(a), y = toNumber(b);
        return x < y ? -1 : y < x ? 1 : 0;
    }
    const int c = defaultText(a).compare(defaultText(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Halves away from zero, on the decimal value.
double roundTo(double x, int digits)
{
    // Printing x*p with 15 significant digits and reading it back drops binary error first. For
    // 2.675 at 2 digits, the product 267.49999… reads back as 267.5, which rounds to 268 and gives
    // 2.68.
    const double p = std::pow(10.0, digits);
    const double scaled = QString::number(x * p, 'g', 15).toDouble();
    return std::round(scaled) / p;
}

QMetaType metaFor(ParamType t)
{
    switch (t) {
    case ParamType::String: return QMetaType(QMetaType::QString);
    case ParamType::Integer: return QMetaType(QMetaType::LongLong);
    case ParamType::Float: return QMetaType(QMetaType::Double);
    case ParamType::Date: return QMetaType(QMetaType::QDate);
    case ParamType::DateTime: return QMetaType(QMetaType::QDateTime);
    case ParamType::Time: return QMetaType(QMetaType::QTime);
    case ParamType::Boolean: return QMetaType(QMetaType::Bool);
    }
    return QMetaType(QMetaType::QString);
}

// Converts a value to a query parameter of the declared type. Null gives a typed null, and so does
// blank text for any type but String. Texts are parsed in the forms each case accepts; anything
// else fails, naming the parameter, the text and the type.
QVariant toParam(const QueryParam& p, const QVariant& v)
{
    const QVariant null(metaFor(p.type), nullptr);
    if (isNull(v))
        return null;
    // Text is trimmed for parsing, while a String parameter keeps the text untrimmed. Other values
    // are matched through their default text.
    const QString s = v.typeId() == QMetaType::QString ? v.toString().trimmed() : defaultText(v);
    if (v.typeId() == QMetaType::QString && s.isEmpty() && p.type != ParamType::String)
        return null;
    bool ok = true;
    auto bad = [&]() -> QVariant {
        fail(QStringLiteral("Параметр «%1»: значение «%2» не подходит к типу %3")
                 .arg(p.name, s, paramTypeName(p.type)));
    };
    switch (p.type) {
    case ParamType::String:
        return v.typeId() == QMetaType::QString ? v.toString() : s;
    case ParamType::Integer: {
        if (isNumeric(v))
            return QVariant(qlonglong(v.toLongLong()));
        // A text integer must parse whole, so "12.0" fails here.
        const qlonglong i = s.toLongLong(&ok);
        return ok ? QVariant(i) : bad();
    }
    case ParamType::Float: {
        if (isNumeric(v))
            return QVariant(v.toDouble());
        const auto d = parseNumber(s);
        return d ? QVariant(*d) : bad();
    }
    case ParamType::Date: {
        if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)
            return QVariant(v.toDate());
        // The day-first dotted form is tried before the ISO form; the first valid parse wins.
        for (const char* f : {"dd.MM.yyyy", "yyyy-MM-dd"}) {
            const QDate d = QDate::fromString(s, QLatin1String(f));
            if (d.isValid())
                return QVariant(d);
        }
        return bad();
    }
    case ParamType::DateTime: {
        if (v.typeId() == QMetaType::QDateTime)
            return v;
        if (v.typeId() == QMetaType::QDate)
            return QVariant(QDateTime(v.toDate(), QTime(0, 0)));
        // Longer forms come first, so a text with seconds is not taken by a shorter form that
        // cannot read it.
        for (const char* f : {"dd.MM.yyyy hh:mm:ss", "dd.MM.yyyy hh:mm", "dd.MM.yyyy", "yyyy-MM-ddThh:mm:ss",
                              "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-dd"}) {
            const QDateTime d = QDateTime::fromString(s, QLatin1String(f));
            if (d.isValid())
                return QVariant(d);
        }
        return bad();
    }
    case ParamType::Time: {
        if (v.typeId() == QMetaType::QTime || v.typeId() == QMetaType::QDateTime)
            return QVariant(v.toTime());
        for (const char* f : {"hh:mm:ss", "hh:mm"}) {
            const QTime t = QTime::fromString(s, QLatin1String(f));
            if (t.isValid())
                return QVariant(t);
        }
        return bad();
    }
    case ParamType::Boolean:
        if (v.typeId() == QMetaType::Bool || isNumeric(v))
            return QVariant(v.toBool());
        // Only 1, 0, true and false (case ignored) are accepted as text; "yes" fails.
        if (s == QLatin1String("1") || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return QVariant(true);
        if (s == QLatin1String("0") || s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return QVariant(false);
        return bad();
    }
    return null;
}

// Visits a node before its arguments, depth first, and skips empty argument slots.
void walk(const Expr& e, const std::function<void(const Expr&)>& fn)
{
    fn(e);
    for (const auto& a : e.args)
        if (a)
            walk(*a, fn);
}

// The result of filling a text template: the text, the positions where late values go in, and,
// when the template is one insert, that insert's value for exports.
struct Evaluated {
    QString text;
    std::vector<LateValue> late;
    CellValue value; // a text that is one value: that value
};

// An object laid out in its band: y from the band's top.
struct Laid {
    const ReportObject* o = nullptr;
    int style = -1;
    QRectF rect;
    QString text;
    std::vector<LateValue> late;
    CellValue value;
    double need = 0; // the height a growing memo's text asks for
};

// height starts as the band's design height, and grow may raise it.
struct LaidBand {
    double height = 0;
    std::vector<Laid> items;
};

// Holds every piece of state for one preparation. Its caches are keyed by addresses of the model's
// strings, bands and nodes, so the model must stay unchanged while the engine runs.
class Engine {
public:
    Engine(const ReportModel& model, const Bindings& bindings, const Limits& limits, const Progress& progress)
        : model_(model), b_(bindings), limits_(limits), progress_(progress), pictures_(limits.pictureTimeoutMs)
    {
    }

    // Sequential sources are only closed. Others are first moved back to the row saved when they
    // were opened, so a program's own dataset is left where it stood.
    ~Engine()
    {
        for (auto& d : datasets_) {
            if (d.src->isSequential()) {
                d.src->close();
            } else {
                // put every source back on the row it stood on
                if (d.src->currentRow() != d.saved)
                    d.src->moveTo(d.saved);
                d.src->close();
            }
        }
        datasets_.clear();
        // Released only after the sources are closed, since the template's SQL sources share it.
        transaction_.reset();
    }

    void run(PreparedReport* out)
    {
        out_ = out;
        // Limits how many prepared pages are held in memory at once.
        out_->pages.setMemoryBudget(limits_.pagesInMemory);
        shared_ = out->shared;
        timer_.start();
        openDatasets();
        for (const Page& p : model_.pages)
            runPage(p);
        // Late index 0 is the page-count slot that every [TotalPages#] insert points to. It can be
        // written only now that all pages exist.
        shared_->late[0] = QString::number(out_->pages.size());
        shared_->lateValues[0] = CellValue::of(QVariant(qlonglong(out_->pages.size())));
        out_->complete = true;
    }

private:
    // saved is the source's row after opening, which the destructor restores.
    struct Dataset {
        QString name;
        std::shared_ptr<DataSource> src;
        int saved = -1;
    };

    // Running totals count from the start, and AfterHolder totals restart after their band is
    // printed. Page totals restart with each page. Report, Header and Group totals stand above the
    // rows they count, so their values are filled in later.
    enum class Scope { Running, AfterHolder, Page, Report, Header, Group };
    // node is the aggregate expression, holder is the band showing it, and target is the data band
    // whose rows it counts.
    struct Accumulator {
        const Expr* node = nullptr;
        const Band* holder = nullptr;
        const Band* target = nullptr;
        Scope scope = Scope::Running;
    };
    // rows counts every row and count only the non-null values. Count reads rows, while Avg
    // divides sum by count.
    struct AccState {
        double sum = 0;
        long long rows = 0;
        long long count = 0; // values that were not null
        QVariant min;
        QVariant max;
    };

    // A chart's sums by label, in the order the labels first came.
    struct Chart {
        const ReportObject* o = nullptr;
        const Insert* label = nullptr;
        const Insert* value = nullptr;
        const Band* target = nullptr;
        std::vector<std::pair<QString, double>> sums;
        // Maps a label to its slot in sums.
        std::map<QString, size_t> index;
    };

    // What one data row added to the totals and charts, with what stood
    // there before: a band that moves on to the next page takes its row
    // back, and the row counts once, where the band is printed.
    struct RowAdded {
        std::vector<std::pair<int, AccState>> totals;
        struct ChartStep {
            size_t chart = 0;
            // slot is the label's position in sums, and before is the sum there ahead of this row.
            size_t slot = 0;
            double before = 0;
            bool fresh = false; // the row brought the label
        };
        std::vector<ChartStep> charts;
    };

    // Per-object data kept across rows: parsed templates, the visibility expression and a base
    // style. Styles made for shrunk fonts and loaded pictures are remembered, so repeats reuse one
    // style.
    struct ObjectPlan {
        const ReportObject* o = nullptr;
        const TextTemplate* text = nullptr;
        const TextTemplate* file = nullptr;
        ExprPtr visible;
        int style = -1;
        std::map<int, int> shrunk;        // half points -> style
        std::map<qint64, int> pictures;   // picture -> style
    };
    struct BandPlan {
        const Band* band = nullptr;
        ExprPtr visible;
        std::vector<ObjectPlan> objects;
        bool grows = false; // something may grow or follow the band: the full layout
    };

    const ReportModel& model_;
    const Bindings& b_;
    Limits limits_;
    Progress progress_;
    PictureLoader pictures_;
    PreparedReport* out_ = nullptr;
    std::shared_ptr<PreparedShared> shared_;
    std::vector<Dataset> datasets_;
    std::shared_ptr<fb::Transaction> transaction_;
    // Keyed by the address of the model's text, so each template string is parsed once.
    std::map<const QString*, TextTemplate> parsed_;
    std::map<const QString*, ExprPtr> expressions_;
    std::unordered_map<const Band*, BandPlan> plans_;
    std::vector<Chart> charts_;
    std::map<const Band*, std::vector<size_t>> chartsByTarget_;
    std::map<const ReportObject*, size_t> chartOf_;
    // The dataset and column of each field node, resolved on first use.
    std::unordered_map<const Expr*, std::pair<DataSource*, int>> fields_;
    std::vector<Accumulator> accs_;
    std::vector<AccState> state_;
    // For each accumulator, the late slots and their patterns that wait for its value.
    std::vector<std::vector<std::pair<int, QString>>> pending_;
    std::unordered_map<const Expr*, int> accIndex_;
    std::unordered_map<const Band*, std::vector<int>> accsByTarget_;
    QElapsedTimer timer_;

    const Page* page_ = nullptr;
    const Band* title_ = nullptr;
    const Band* pageHeader_ = nullptr;
    const Band* columnHeader_ = nullptr;
    const Band* pageFooter_ = nullptr;
    const Band* summary_ = nullptr;
    // The current page position where the next band goes, and below it the lowest y a band may
    // reach, above the page footer.
    double y_ = 0;
    double limit_ = 0;
    double capacity_ = 0; // the height for bands on a page after the first
    // True once a flowing band is on the current page. Page and column headers do not set it, so
    // the first band on a page is not pushed on to another page.
    bool body_ = false;
    int pageNo_ = 0;
    // The current row's number, from 1, in the data band being run; [Line#] reads it.
    int lineNo_ = 0;
    long long rows_ = 0;

    PreparedPage& page() { return out_->pages.open(); }

    // ---------- datasets ----------

    DataSource* dataset(const QString& name) const
    {
        for (const auto& d : datasets_)
            if (d.name.compare(name, Qt::CaseInsensitive) == 0)
                return d.src.get();
        return nullptr;
    }

    // Started on first need and then shared by all the template's SQL sources. A start failure
    // fails the report with the database's error.
    std::shared_ptr<fb::Transaction> transaction()
    {
        if (!transaction_) {
            QString error;
            transaction_ = fb::Transaction::start(b_.database, &error);
            if (!transaction_)
                fail(QStringLiteral("Запросы отчёта: %1").arg(error));
        }
        return transaction_;
    }

    // The program's sources are listed first, then one SQL source for each template query; a name
    // listed twice fails. Every source is opened only after all are listed.
    void openDatasets()
    {
        for (const auto& [name, src] : b_.datasets) {
            if (!src)
                continue;
            if (dataset(name))
                fail(QStringLiteral("Набор данных «%1» подключён дважды").arg(name));
            datasets_.push_back({name, src, src->currentRow()});
        }
        for (const auto& q : model_.queries) {
            if (dataset(q.name))
                fail(QStringLiteral("Набор данных «%1» уже есть у программы").arg(q.name));
            auto src = std::make_shared<SqlDataSource>(b_.database, q.sql,
                                                       [this, &q](const QString& name) { return paramValue(q, name); });
            datasets_.push_back({q.name, src, -1});
        }
        for (auto& d : datasets_) {
            // Only template queries join the shared transaction; a program's SQL source keeps its
            // own.
            if (auto* sql = dynamic_cast<SqlDataSource*>(d.src.get()); sql && !isProgramSource(d.src))
                sql->shareTransaction(transaction());
            QString error;
            bool ok = false;
            // A Failure thrown while a parameter is evaluated during open becomes the open error,
            // so it gets the query-name prefix below.
            try {
                ok = d.src->open(&error);
            } catch (const Failure& f) {
                error = f.text;
            }
            if (!ok)
                fail(isProgramSource(d.src) ? error : QStringLiteral("Запрос «%1»: %2").arg(d.name, error));
            // The row after opening is the one the destructor puts back.
            d.saved = d.src->currentRow();
        }
    }

    // Compares pointers, so only the very source objects the program bound count as its own.
    bool isProgramSource(const std::shared_ptr<DataSource>& src) const
    {
        for (const auto& [n, s] : b_.datasets)
            if (s == src)
                return true;
        return false;
    }

    QVariant paramValue(const QueryDef& q, const QString& name)
    {
        for (const QueryParam& p : q.params) {
            if (p.name.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            const TextTemplate& t = parsed(p.value, QStringLiteral("параметр «%1»").arg(p.name));
            // a lone field or variable passes its value, not its text
            if (t.parts.size() == 1 && t.parts[0].kind == Insert::Kind::Expression && t.parts[0].format.isEmpty())
                return toParam(p, eval(*t.parts[0].expr));
            // Any other template, including one insert with a pattern, passes its filled-in text,
            // which toParam then parses.
            return toParam(p, evalText(t, QString()).text);
        }
        fail(QStringLiteral("параметр «%1» не задан в макете").arg(name));
    }

    // ---------- parsing ----------

    const TextTemplate& parsed(const QString& text, const QString& where)
    {
        // Looked up by the string's address. A parse error fails with where as its prefix.
        auto it = parsed_.find(&text);
        if (it != parsed_.end())
            return it->second;
        TextTemplate t;
        QString error;
        if (!parseText(text, &t, &error))
            fail(QStringLiteral("%1: %2").arg(where, error));
        return parsed_.emplace(&text, std::move(t)).first->second;
    }

    ExprPtr expression(const QString& text, const QString& where)
    {
        // A blank expression gives nullptr, which visible and the band checks treat as always
        // shown.
        if (text.trimmed().isEmpty())
            return nullptr;
        auto it = expressions_.find(&text);
        if (it != expressions_.end())
            return it->second;
        ExprPtr e;
        QString error;
        if (!parseExpression(text, &e, &error))
            fail(QStringLiteral("%1: %2").arg(where, error));
        return expressions_.emplace(&text, e).first->second;
    }

    static QString objectWhere(const ReportObject& o) { return QStringLiteral("Объект «%1»").arg(o.name); }
    static QString bandWhere(const Band& b) { return QStringLiteral("Бэнд «%1»").arg(b.name); }

    // Styles are appended to the shared list and referred to by index. Nothing here removes an
    // entry, so the returned index stays valid.
    int addStyle(ItemStyle style)
    {
        shared_->styles.push_back(std::move(style));
        return int(shared_->styles.size()) - 1;
    }

    // Built once per band on first use. It parses each memo text and picture-file template and
    // each visibility expression, and adds a base style per object. grows marks bands with
    // auto-height memos or stretching objects, which then go through grow.
    BandPlan& plan(const Band& b)
    {
        auto it = plans_.find(&b);
        if (it != plans_.end())
            return it->second;
        BandPlan p;
        p.band = &b;
        p.visible = expression(b.visibleIf, bandWhere(b));
        for (const ReportObject& o : b.objects) {
            ObjectPlan op;
            op.o = &o;
            const QString where = objectWhere(o);
            if (o.kind == ObjectKind::Memo)
                op.text = &parsed(o.text, where);
            if (o.kind == ObjectKind::Picture && !o.file.isEmpty())
                op.file = &parsed(o.file, where);
            op.visible = expression(o.visibleIf, where);
            op.style = addStyle(itemOf(o, QRectF()));
            if ((o.kind == ObjectKind::Memo && o.autoHeight) || o.stretchToBand)
                p.grows = true;
            p.objects.push_back(std::move(op));
        }
        return plans_.emplace(&b, std::move(p)).first->second;
    }

    // ---------- evaluation ----------

    QVariant variable(const QString& name) const
    {
        for (const auto& [n, v] : b_.variables)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        if (b_.resolver)
            if (auto v = b_.resolver(name))
                return *v;
        for (const auto& v : model_.variables)
            if (v.name.compare(name, Qt::CaseInsensitive) == 0)
                return v.value;
        fail(QStringLiteral("Неизвестная переменная «%1»").arg(name));
    }

    // A bad dataset or field name fails the first time the node is evaluated. After that, the
    // cached pair is used.
    std::pair<DataSource*, int> fieldOf(const Expr& e)
    {
        auto it = fields_.find(&e);
        if (it != fields_.end())
            return it->second;
        DataSource* ds = dataset(e.dataset);
        if (!ds)
            fail(QStringLiteral("Неизвестный набор данных «%1» в %2").arg(e.dataset, e.text));
        const int f = ds->fieldIndex(e.field);
        if (f < 0)
            fail(QStringLiteral("В наборе данных «%1» нет поля «%2»").arg(e.dataset, e.field));
        return fields_.emplace(&e, std::make_pair(ds, f)).first->second;
    }

    QVariant eval(const Expr& e)
    {
        switch (e.kind) {
        case Expr::Kind::Const:
            return e.value;
        case Expr::Kind::Field: {
            const auto [ds, f] = fieldOf(e);
            const int row = ds->currentRow();
            // A source with no current row reads as null.
            return row < 0 ? QVariant() : ds->value(row, f);
        }
        case Expr::Kind::Variable:
            return variable(e.name);
        case Expr::Kind::Builtin:
            switch (e.builtin) {
            case Expr::Builtin::PageNumber: return QVariant(pageNo_);
            case Expr::Builtin::LineNumber: return QVariant(lineNo_);
            case Expr::Builtin::Date: return QVariant(QDate::currentDate());
            case Expr::Builtin::Time: return QVariant(QTime::currentTime());
            // Inside an expression the page count is unknown. evalText handles it only as an
            // insert of its own.
            case Expr::Builtin::TotalPages:
                fail(QStringLiteral("[TotalPages#] известно только в конце: его можно вывести лишь отдельной вставкой"));
            }
            return QVariant();
        case Expr::Kind::Aggregate: {
            const int i = accumulatorOf(e);
            // A total whose rows come later has no value yet, so it cannot take part in an
            // expression.
            if (deferred(accs_[size_t(i)].scope))
                fail(QStringLiteral("%1 стоит выше своих строк: итог можно вывести лишь отдельной вставкой").arg(e.text));
            return accValue(i);
        }
        case Expr::Kind::Unary: {
            const QVariant a = eval(*e.args[0]);
            if (e.name == QLatin1String("NOT"))
                return QVariant(!truthy(a));
            // Integral operands are negated as qlonglong, so -5 stays an integer; anything else
            // becomes a double.
            if (isIntegral(a))
                return QVariant(-a.toLongLong());
            return QVariant(-toNumber(a));
        }
        case Expr::Kind::Binary:
            return binary(e);
        case Expr::Kind::Call:
            return call(e);
        }
        return QVariant();
    }

    QVariant binary(const Expr& e)
    {
        const QString& op = e.name;
        // AND and OR stop early: the right side is not evaluated when the left one decides.
        if (op == QLatin1String("AND"))
            return QVariant(truthy(eval(*e.args[0])) && truthy(eval(*e.args[1])));
        if (op == QLatin1String("OR"))
            return QVariant(truthy(eval(*e.args[0])) || truthy(eval(*e.args[1])));
        const QVariant a = eval(*e.args[0]);
        const QVariant b = eval(*e.args[1]);
        if (op == QLatin1String("=")) return QVariant(compareValues(a, b) == 0);
        if (op == QLatin1String("<>")) return QVariant(compareValues(a, b) != 0);
        if (op == QLatin1String("<")) return QVariant(compareValues(a, b) < 0);
        if (op == QLatin1String(">")) return QVariant(compareValues(a, b) > 0);
        if (op == QLatin1String("<=")) return QVariant(compareValues(a, b) <= 0);
        if (op == QLatin1String(">=")) return QVariant(compareValues(a, b) >= 0);
        if (op == QLatin1String("+")) {
            // texts join; a number and a text that reads as one add up
            if ((isText(a) && (isText(b) || isNull(b) || !isNumberLike(a)))
                || (isText(b) && (isNull(a) || !isNumberLike(b))))
                return QVariant(defaultText(a) + defaultText(b));
            // A date plus a number adds that many days, in either order.
            if (isDateLike(a) && !isDateLike(b))
                return addDays(a, toNumber(b));
            if (isDateLike(b) && !isDateLike(a))
                return addDays(b, toNumber(a));
        }
        if (op == QLatin1String("-") && isDateLike(a)) {
            if (isDateLike(b))
                return QVariant(double(toDateTime(b).msecsTo(toDateTime(a))) / 86400000.0);
            return addDays(a, -toNumber(b));
        }
        if (op == QLatin1String("/")) {
            const double d = toNumber(b);
            // Division fails on zero and always yields a double, so 7/2 gives 3.5.
            if (d == 0)
                fail(QStringLiteral("деление на ноль в %1").arg(e.text));
            return QVariant(toNumber(a) / d);
        }
        // Integers and nulls stay integral, unless the result overflows qlonglong; then the double
        // path below computes it.
        if ((isIntegral(a) || isNull(a)) && (isIntegral(b) || isNull(b))) {
            const qlonglong x = a.toLongLong(), y = b.toLongLong();
            qlonglong r = 0;
            const bool overflow = op == QLatin1String("+")   ? __builtin_add_overflow(x, y, &r)
                                  : op == QLatin1String("-") ? __builtin_sub_overflow(x, y, &r)
                                                             : __builtin_mul_overflow(x, y, &r);
            if (!overflow)
                return QVariant(r);
        }
        const double x = toNumber(a), y = toNumber(b);
        if (op == QLatin1String("+"))
            return QVariant(x + y);
        if (op == QLatin1String("-"))
            return QVariant(x - y);
        return QVariant(x * y);
    }

    static QVariant addDays(const QVariant& d, double days)
    {
        // Days are rounded to whole milliseconds. A QDate moved by whole days stays a QDate;
        // otherwise the result is a QDateTime, so a date plus 0.5 gives that date at 12:00.
        const qint64 ms = qint64(std::llround(days * 86400000.0));
        if (d.typeId() == QMetaType::QDate && ms % 86400000 == 0)
            return QVariant(d.toDate().addDays(ms / 86400000));
        return QVariant(toDateTime(d).addMSecs(ms));
    }

    QVariant call(const Expr& e)
    {
        const QString& f = e.name;
        auto arg = [&](int i) { return eval(*e.args[size_t(i)]); };
        if (f == QLatin1String("IIF"))
            return truthy(arg(0)) ? arg(1) : arg(2);
        if (f == QLatin1String("FORMATFLOAT"))
            return QVariant(formatValue(defaultText(arg(0)), QVariant(toNumber(arg(1)))));
        if (f == QLatin1String("FORMATDATETIME")) {
            const QVariant v = arg(1);
            if (isNull(v))
                return QVariant(QString());
            if (!isDateLike(v))
                fail(QStringLiteral("%1: значение «%2» не дата").arg(e.text, defaultText(v)));
            return QVariant(formatValue(defaultText(arg(0)), v));
        }
        if (f == QLatin1String("ABS")) {
            const QVariant v = arg(0);
            if (isIntegral(v))
                return QVariant(qAbs(v.toLongLong()));
            return QVariant(std::fabs(toNumber(v)));
        }
        if (f == QLatin1String("ROUND")) {
            // digits is clamped to 0..15, and for 0 or fewer requested digits the result is an
            // integer. ROUND(2.5) gives 3, ROUND(-2.5) gives -3, and ROUND(1234, -2) rounds to 0
            // digits and gives 1234.
            const int digits = e.args.size() > 1 ? int(toNumber(arg(1))) : 0;
            const double r = roundTo(toNumber(arg(0)), std::clamp(digits, 0, 15));
            return digits <= 0 ? QVariant(qlonglong(r)) : QVariant(r);
        }
        if (f == QLatin1String("TRIM"))
            return QVariant(defaultText(arg(0)).trimmed());
        if (f == QLatin1String("LENGTH"))
            return QVariant(qlonglong(defaultText(arg(0)).size()));
        if (f == QLatin1String("UPPERCASE"))
            return QVariant(defaultText(arg(0)).toUpper());
        if (f == QLatin1String("LOWERCASE"))
            return QVariant(defaultText(arg(0)).toLower());
        if (f == QLatin1String("COPY")) {
            const QString s = defaultText(arg(0));
            // from counts from 1 and is raised to at least 1, and count is raised to at least 0.
            // So COPY("abcdef", 2, 3) gives "bcd".
            const qlonglong from = std::max<qlonglong>(1, qlonglong(toNumber(arg(1))));
            const qlonglong count = std::max<qlonglong>(0, qlonglong(toNumber(arg(2))));
            return QVariant(s.mid(qsizetype(from - 1), qsizetype(std::min<qlonglong>(count, s.size()))));
        }
        fail(QStringLiteral("неизвестная функция %1").arg(f));
    }

    int newLate()
    {
        // Beyond the limit the whole report stops with Bounded. Otherwise an empty text and value
        // slot is appended and its index returned.
        if (shared_->late.size() > size_t(limits_.maxLateValues))
            overBound(QStringLiteral("Отчёт прерван: в нём больше %L1 итогов над их строками. Сузьте условия отбора.")
                     .arg(limits_.maxLateValues));
        shared_->late.push_back(QString());
        shared_->lateValues.push_back(CellValue());
        return int(shared_->late.size()) - 1;
    }

    // An insert's value as text: a field without a pattern shows its source's text.
    QString insertText(const Insert& ins, const QString& memoFormat, QVariant* value = nullptr)
    {
        // An insert's own pattern wins over the memo's. A field with neither uses its source's own
        // display text; with a pattern, or for any other expression, the value goes through
        // formatValue.
        const QString fmt = ins.format.isEmpty() ? memoFormat : ins.format;
        const Expr& e = *ins.expr;
        if (e.kind == Expr::Kind::Field && fmt.isEmpty()) {
            const auto [ds, f] = fieldOf(e);
            const int row = ds->currentRow();
            if (row < 0)
                return QString();
            if (value)
                *value = ds->value(row, f);
            return ds->displayText(row, f);
        }
        const QVariant v = eval(e);
        if (value)
            *value = v;
        return formatValue(fmt, v);
    }

    Evaluated evalText(const TextTemplate& t, const QString& memoFormat)
    {
        Evaluated out;
        // a text that is one insert shows one value, which exports keep as a number or a date
        const bool lone = t.parts.size() == 1 && t.parts[0].kind == Insert::Kind::Expression;
        for (const Insert& ins : t.parts) {
            if (ins.kind == Insert::Kind::Literal) {
                out.text += ins.text;
                continue;
            }
            const QString fmt = ins.format.isEmpty() ? memoFormat : ins.format;
            const Expr& e = *ins.expr;
            // Every page-count insert points at late index 0, which run fills once all pages are
            // done.
            if (e.kind == Expr::Kind::Builtin && e.builtin == Expr::Builtin::TotalPages) {
                out.late.push_back({int(out.text.size()), 0});
                if (lone)
                    out.value.late = 0;
                continue;
            }
            if (e.kind == Expr::Kind::Aggregate) {
                const int i = accumulatorOf(e);
                if (deferred(accs_[size_t(i)].scope)) {
                    // the rows come later: the value is filled in when they are done
                    int id = -1;
                    // a total of the whole report reads the same in every place
                    // (a page header's on every page): one value for them all
                    if (accs_[size_t(i)].scope == Scope::Report)
                        for (const auto& [known, knownFmt] : pending_[size_t(i)])
                            if (knownFmt == fmt) {
                                id = known;
                                break;
                            }
                    if (id < 0) {
                        // Each new place, or each new pattern for a report total, gets a slot of
                        // its own.
                        id = newLate();
                        pending_[size_t(i)].emplace_back(id, fmt);
                    }
                    out.late.push_back({int(out.text.size()), id});
                    if (lone)
                        out.value.late = id;
                    continue;
                }
            }
            if (lone) {
                QVariant v;
                out.text += insertText(ins, memoFormat, &v);
                out.value = CellValue::of(v);
            } else {
                out.text += insertText(ins, memoFormat);
            }
        }
        return out;
    }

    // ---------- totals ----------

    static bool deferred(Scope s) { return s == Scope::Report || s == Scope::Header || s == Scope::Group; }

    // Only aggregates that registerTotals found in a page's bands have an index. One used anywhere
    // else, such as in a query parameter, fails here.
    int accumulatorOf(const Expr& e)
    {
        auto it = accIndex_.find(&e);
        if (it == accIndex_.end())
            fail(QStringLiteral("%1: итог можно вывести только в бэнде").arg(e.text));
        return it->second;
    }

    const Band* bandNamed(const QString& name) const
    {
        for (const Band& b : page_->bands)
            if (b.name.compare(name, Qt::CaseInsensitive) == 0)
                return &b;
        return nullptr;
    }

    // Footers, headers and group headers count the band their link names, and a group footer goes
    // through its group header's link. Data bands count themselves, and any other band counts the
    // page's first master data band. A missing name gives nullptr, which the callers reject.
    const Band* defaultTotalBand(const Band& holder) const
    {
        switch (holder.type) {
        case BandType::Footer:
        case BandType::Header:
        case BandType::GroupHeader:
            return bandNamed(holder.link);
        case BandType::GroupFooter: {
            const Band* header = bandNamed(holder.link);
            return header ? bandNamed(header->link) : nullptr;
        }
        case BandType::MasterData:
        case BandType::DetailData:
            return &holder;
        default:
            for (const Band& b : page_->bands)
                if (b.type == BandType::MasterData)
                    return &b;
            return nullptr;
        }
    }

    static Scope scopeOf(BandType t)
    {
        switch (t) {
        case BandType::Footer:
        case BandType::GroupFooter: return Scope::AfterHolder;
        case BandType::PageFooter: return Scope::Page;
        case BandType::ReportTitle:
        case BandType::PageHeader:
        case BandType::ColumnHeader: return Scope::Report;
        case BandType::Header: return Scope::Header;
        case BandType::GroupHeader: return Scope::Group;
        default: return Scope::Running;
        }
    }

    // Rebuilds every accumulator and chart for one page. Visibility expressions, group conditions,
    // and memo and file templates are walked, and each aggregate node gets one accumulator keyed
    // by its address, so a node reached twice counts once. State and pending lists are sized last,
    // one entry per accumulator.
    void registerTotals(const Page& p)
    {
        accs_.clear();
        state_.clear();
        pending_.clear();
        accIndex_.clear();
        accsByTarget_.clear();
        charts_.clear();
        chartsByTarget_.clear();
        chartOf_.clear();
        for (const Band& holder : p.bands) {
            BandPlan& bp = plan(holder);
            auto add = [&](const Expr* root, const QString& where) {
                if (!root)
                    return;
                walk(*root, [&](const Expr& e) {
                    if (e.kind != Expr::Kind::Aggregate || accIndex_.count(&e))
                        return;
                    Accumulator a;
                    a.node = &e;
                    a.holder = &holder;
                    a.scope = scopeOf(holder.type);
                    // A band named in the aggregate overrides the default. Either way, it must
                    // name a data band.
                    a.target = e.band.isEmpty() ? defaultTotalBand(holder) : bandNamed(e.band);
                    if (!a.target || !isDataBand(a.target->type))
                        fail(QStringLiteral("%1: не найден бэнд данных для %2").arg(where, e.text));
                    accIndex_[&e] = int(accs_.size());
                    accsByTarget_[a.target].push_back(int(accs_.size()));
                    accs_.push_back(a);
                });
            };
            add(bp.visible.get(), bandWhere(holder));
            if (holder.type == BandType::GroupHeader)
                for (const Insert& ins : parsed(holder.condition, bandWhere(holder)).parts)
                    add(ins.expr.get(), bandWhere(holder));
            for (const ObjectPlan& op : bp.objects) {
                const QString where = objectWhere(*op.o);
                if (op.o->kind == ObjectKind::Memo && op.o->view == MemoView::Chart)
                    registerChart(holder, op);
                add(op.visible.get(), where);
                for (const TextTemplate* t : {op.text, op.file})
                    if (t)
                        for (const Insert& ins : t->parts)
                            add(ins.expr.get(), where);
            }
        }
        state_.assign(accs_.size(), AccState{});
        pending_.assign(accs_.size(), {});
    }

    // A chart sums the rows of the data band its totals would count (see
    // defaultTotalBand), from the report's start: it stands below them.
    void registerChart(const Band& holder, const ObjectPlan& op)
    {
        // The first expression insert is the label and the second the value. A third clears the
        // label so that the check below fails, so exactly two are required.
        Chart c;
        c.o = op.o;
        for (const Insert& i : op.text->parts) {
            if (i.kind != Insert::Kind::Expression)
                continue;
            if (!c.label)
                c.label = &i;
            else if (!c.value)
                c.value = &i;
            else
                c.label = nullptr;
        }
        if (!c.label || !c.value)
            fail(QStringLiteral("%1: диаграмме нужны две вставки: подпись и значение").arg(objectWhere(*op.o)));
        c.target = defaultTotalBand(holder);
        if (!c.target || !isDataBand(c.target->type))
            fail(QStringLiteral("%1: не найден бэнд данных для диаграммы").arg(objectWhere(*op.o)));
        chartOf_[op.o] = charts_.size();
        chartsByTarget_[c.target].push_back(charts_.size());
        charts_.push_back(std::move(c));
    }

    void addToChart(size_t chart, RowAdded* added)
    {
        Chart& c = charts_[chart];
        QString label;
        QVariant v;
        try {
            // A failure in the label or value is prefixed with the chart object's name.
            label = insertText(*c.label, c.o->displayFormat);
            v = eval(*c.value->expr);
        } catch (const Failure& f) {
            fail(QStringLiteral("%1: %2").arg(objectWhere(*c.o), f.text));
        }
        // A null value adds nothing and brings no label.
        if (isNull(v))
            return;
        const double add = toNumber(v);
        // Tabs and newlines in a label become spaces, because chartText uses them as separators.
        label.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const auto [it, fresh] = c.index.emplace(label, c.sums.size());
        if (fresh) {
            // At most kMaxChartLabels distinct labels are allowed; the next new one fails the
            // report.
            if (c.sums.size() >= kMaxChartLabels)
                fail(QStringLiteral("%1: у диаграммы больше %2 подписей").arg(objectWhere(*c.o)).arg(kMaxChartLabels));
            c.sums.emplace_back(label, 0.0);
        }
        double& sum = c.sums[it->second].second;
        // The label's sum before this row is recorded so that takeBack can undo the row.
        added->charts.push_back({chart, it->second, sum, fresh});
        sum += add;
    }

    // Lines of label, value as shown and value, tab-separated (see Symbols.h).
    QString chartText(const ReportObject& o)
    {
        // Each label gives one line: the sum in the value insert's pattern (or else the memo's),
        // then the sum with 17 significant digits, enough for a double to read back exactly.
        const Chart& c = charts_[chartOf_.at(&o)];
        const QString fmt = c.value->format.isEmpty() ? o.displayFormat : c.value->format;
        QString out;
        for (const auto& [label, sum] : c.sums)
            out += label + QLatin1Char('\t') + formatValue(fmt, QVariant(sum)) + QLatin1Char('\t')
                + QString::number(sum, 'g', 17) + QLatin1Char('\n');
        return out;
    }

    QVariant accValue(int i) const
    {
        const AccState& s = state_[size_t(i)];
        switch (accs_[size_t(i)].node->aggregate) {
        case Expr::Aggregate::Sum: return QVariant(s.sum);
        case Expr::Aggregate::Count: return QVariant(s.rows);
        // Avg is null until some row has a non-null value.
        case Expr::Aggregate::Avg: return s.count ? QVariant(s.sum / double(s.count)) : QVariant();
        // Min and Max stay null until a non-null value arrives.
        case Expr::Aggregate::Min: return s.min;
        case Expr::Aggregate::Max: return s.max;
        }
        return QVariant();
    }

    // Adds the data band's current row to the totals and charts that count it.
    RowAdded accumulate(const Band& b)
    {
        // Charts are fed before totals. For each total, the state before this row is kept in
        // added. rows grows for every row, while a null value leaves count, sum, min and max
        // alone. Min and max use compareValues, so they work on dates and texts as well as
        // numbers.
        RowAdded added;
        if (auto ct = chartsByTarget_.find(&b); ct != chartsByTarget_.end())
            for (size_t i : ct->second)
                addToChart(i, &added);
        auto it = accsByTarget_.find(&b);
        if (it == accsByTarget_.end())
            return added;
        for (int i : it->second) {
            AccState& s = state_[size_t(i)];
            const Expr& node = *accs_[size_t(i)].node;
            added.totals.emplace_back(i, s);
            ++s.rows;
            if (node.aggregate == Expr::Aggregate::Count)
                continue;
            QVariant v;
            try {
                v = eval(*node.args[0]);
            } catch (const Failure& f) {
                // The aggregate's own text prefixes the failure, so the message points at the
                // total.
                fail(QStringLiteral("%1: %2").arg(node.text, f.text));
            }
            if (isNull(v))
                continue;
            ++s.count;
            if (node.aggregate == Expr::Aggregate::Sum || node.aggregate == Expr::Aggregate::Avg)
                s.sum += toNumber(v);
            if (!s.min.isValid() || compareValues(v, s.min) < 0)
                s.min = v;
            if (!s.max.isValid() || compareValues(v, s.max) > 0)
                s.max = v;
        }
        return added;
    }

    // Undoes in reverse order, so a label the row brought is then the last in sums and is removed.
    // Totals get back their saved states.
    void takeBack(const RowAdded& added)
    {
        for (auto it = added.totals.rbegin(); it != added.totals.rend(); ++it)
            state_[size_t(it->first)] = it->second;
        for (auto it = added.charts.rbegin(); it != added.charts.rend(); ++it) {
            Chart& c = charts_[it->chart];
            if (it->fresh) {
                c.index.erase(c.sums.back().first);
                c.sums.pop_back();
            } else {
                c.sums[it->slot].second = it->before;
            }
        }
    }

    // A null holder resets every total of the scope.
    void reset(Scope scope, const Band* holder)
    {
        for (size_t i = 0; i < accs_.size(); ++i)
            if (accs_[i].scope == scope && (!holder || accs_[i].holder == holder))
                state_[i] = AccState{};
    }

    // The rows of a total shown above them are done: fill in its value.
    void resolve(Scope scope, const Band* holder)
    {
        for (size_t i = 0; i < accs_.size(); ++i) {
            if (accs_[i].scope != scope || (holder && accs_[i].holder != holder))
                continue;
            const QVariant v = accValue(int(i));
            for (const auto& [id, fmt] : pending_[i]) {
                shared_->late[size_t(id)] = formatValue(fmt, v);
                shared_->lateValues[size_t(id)] = CellValue::of(v);
            }
            pending_[i].clear();
        }
    }

    // ---------- layout ----------

    FontSpec fontOf(int style) const { return shared_->styles[size_t(style)].font; }

    // Binary search over half points, from 2 (one point) up to the font's own size, so a 10 pt
    // font searches 2..20. If even 1 pt does not fit, 1 pt is used. The style for each size is
    // made once per object and then reused.
    int shrunkStyle(ObjectPlan& op, const QString& text)
    {
        const ReportObject& o = *op.o;
        const QSizeF box(o.width, o.height);
        FontSpec f = o.font;
        auto fits = [&](int half) {
            f.size = half / 2.0;
            return textFits(text, f, o.wordWrap, box, o.padding);
        };
        // the largest size in half points that fits, down to one point
        int lo = 2, hi = std::max(2, int(std::floor(o.font.size * 2)));
        if (!fits(lo)) {
            hi = lo;
        } else {
            while (lo < hi) {
                // Rounding mid up lets lo = mid make progress when hi is lo + 1.
                const int mid = (lo + hi + 1) / 2;
                if (fits(mid))
                    lo = mid;
                else
                    hi = mid - 1;
            }
        }
        auto it = op.shrunk.find(lo);
        if (it != op.shrunk.end())
            return it->second;
        ItemStyle s = shared_->styles[size_t(op.style)];
        s.font.size = lo / 2.0;
        return op.shrunk.emplace(lo, addStyle(std::move(s))).first->second;
    }

    // A loaded image gets a copy of the base style keyed by its cacheKey, so the same image yields
    // one style. A null image keeps the base style.
    int pictureStyle(ObjectPlan& op, const QImage& img)
    {
        if (img.isNull())
            return op.style;
        auto it = op.pictures.find(img.cacheKey());
        if (it != op.pictures.end())
            return it->second;
        ItemStyle s = shared_->styles[size_t(op.style)];
        s.image = img;
        return op.pictures.emplace(img.cacheKey(), addStyle(std::move(s))).first->second;
    }

    bool visible(const ExprPtr& e) { return !e || truthy(eval(*e)); }

    // Evaluates each visible object for the current row into a Laid whose rect is relative to the
    // band, with x shifted by the left margin. Auto-height memos record the height their text
    // needs, and shrinking memos pick a smaller font when the text overflows. A failure is
    // prefixed with the object's name.
    LaidBand layoutBand(BandPlan& p)
    {
        LaidBand lb;
        lb.height = p.band->height;
        const double x0 = page_->marginLeft;
        for (ObjectPlan& op : p.objects) {
            const ReportObject& o = *op.o;
            try {
                if (!visible(op.visible))
                    continue;
                Laid it;
                it.o = &o;
                it.style = op.style;
                it.rect = QRectF(x0 + o.left, o.top, o.width, o.height);
                it.need = o.height;
                if (o.kind == ObjectKind::Memo) {
                    // A chart shows its label sums instead of evaluating its template.
                    Evaluated ev = o.view == MemoView::Chart ? Evaluated{chartText(o), {}, {}}
                                                             : evalText(*op.text, o.displayFormat);
                    it.text = std::move(ev.text);
                    it.late = std::move(ev.late);
                    // Only plain text memos keep one value for exports.
                    if (o.view == MemoView::Text)
                        it.value = ev.value;
                    if (o.autoHeight)
                        it.need = std::max(o.height, textHeight(it.text, o.font, o.wordWrap, o.width, o.padding));
                    else if (o.shrink && !it.text.isEmpty() && !textFits(it.text, o.font, o.wordWrap, it.rect.size(), o.padding))
                        it.style = shrunkStyle(op, it.text);
                } else if (o.kind == ObjectKind::Picture && op.file) {
                    // The picture path is the file template's text for the current row; pictures_
                    // loads it with the configured timeout.
                    const QString path = evalText(*op.file, QString()).text;
                    it.style = pictureStyle(op, pictures_.load(path));
                }
                lb.items.push_back(std::move(it));
            } catch (const Failure& f) {
                fail(QStringLiteral("%1: %2").arg(objectWhere(o), f.text));
            }
        }
        if (p.grows)
            grow(lb, *p.band);
        return lb;
    }

    // Memos that grow take their row (objects of the same top and height)
    // with them; what stands below moves down; objects marked to follow the
    // band's bottom do.
    static void grow(LaidBand& lb, const Band& band)
    {
        struct Row {
            double top, bottom, height, finalTop = 0;
            std::vector<size_t> members;
        };
        std::vector<Row> rows;
        std::map<std::pair<long long, long long>, size_t> index;
        for (size_t i = 0; i < lb.items.size(); ++i) {
            const Laid& it = lb.items[i];
            // Positions rounded to thousandths serve as keys, so floating noise does not split a
            // row.
            const auto key = std::make_pair(std::llround(it.rect.top() * 1000), std::llround(it.rect.bottom() * 1000));
            auto [pos, added] = index.emplace(key, rows.size());
            if (added)
                rows.push_back({it.rect.top(), it.rect.bottom(), it.rect.height(), 0, {}});
            Row& r = rows[pos->second];
            r.members.push_back(i);
            r.height = std::max(r.height, it.need);
        }
        // The shift looks only at earlier rows, so rows must go top first.
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return a.top != b.top ? a.top < b.top : a.bottom < b.bottom;
        });
        double height = band.height;
        for (size_t i = 0; i < rows.size(); ++i) {
            double shift = 0;
            for (size_t k = 0; k < i; ++k)
                if (rows[k].bottom <= rows[i].top + kEps)
                    shift = std::max(shift, rows[k].finalTop + rows[k].height - rows[k].bottom);
            rows[i].finalTop = rows[i].top + shift;
            const double bottom = rows[i].finalTop + rows[i].height;
            // Only a row that now ends below its design bottom can stretch the band.
            if (bottom > rows[i].bottom + kEps)
                height = std::max(height, bottom);
            for (size_t m : rows[i].members) {
                QRectF& r = lb.items[m].rect;
                r.moveTop(rows[i].finalTop);
                r.setHeight(rows[i].height);
            }
        }
        for (Laid& it : lb.items)
            if (it.o->stretchToBand) {
                // Keeps the object's distance to the band's bottom. With a band of 50 and an
                // object ending at 45, a band grown to 70 makes it end at 65.
                const double bottom = height - (band.height - (it.o->top + it.o->height));
                if (bottom > it.rect.bottom())
                    it.rect.setBottom(bottom);
            }
        lb.height = height;
    }

    // dy is the page y of the band's top.
    void place(const std::vector<Laid>& items, double dy)
    {
        PreparedPage& pg = page();
        for (const Laid& it : items)
            pg.add(it.style, it.rect.translated(0, dy), it.text, it.late, it.value);
    }

    // A band taller than the room left goes on over the next pages: texts
    // break between lines, boxes and lines are cut, pictures move whole.
    // False, with nothing placed, where not a line of its texts fits below
    // the bands already on the page: the band starts on the next page.
    bool placeSplit(LaidBand lb)
    {
        double offset = 0;
        double height = lb.height;
        std::vector<Laid> rest = std::move(lb.items);
        for (;;) {
            const double avail = limit_ - y_;
            if (height - offset <= avail + kEps) {
                place(rest, y_ - offset);
                y_ += height - offset;
                return true;
            }
            const double cut = offset + std::max(0.0, avail);
            struct TextCut {
                int split = 0;  // characters on this page
                int resume = 0; // where the rest starts
                int lines = 0;
            };
            std::vector<TextCut> cuts(rest.size());
            double waste = 0;
            bool cutText = false, lineShown = false;
            for (size_t i = 0; i < rest.size(); ++i) {
                const Laid& it = rest[i];
                const double top = it.rect.top(), bottom = it.rect.bottom();
                if (bottom <= cut + kEps || top >= cut - kEps)
                    continue;
                const ItemStyle::Kind kind = shared_->styles[size_t(it.style)].kind;
                if (kind == ItemStyle::Kind::Text) {
                    const FontSpec font = fontOf(it.style);
                    const FontInfo& fi = fontInfo(font);
                    const double lh = fi.lineHeight() / kUnitsPerMm;
                    int n = int(std::floor((cut - top - 2 * kTextGapY + kEps) / lh));
                    if (n <= 0 && !body_)
                        n = 1; // a fresh page shows a line at least
                    n = std::max(0, n);
                    const double padding = shared_->styles[size_t(it.style)].padding;
                    // Asking for n + 1 lines is enough to tell whether any text remains after n.
                    const auto lines = breakLines(it.text, fi, (it.rect.width() - 2 * padding) * kUnitsPerMm,
                                                  shared_->styles[size_t(it.style)].wordWrap, n + 1);
                    const bool more = int(lines.size()) > n; // lines left for the next page
                    cutText = cutText || more;
                    lineShown = lineShown || (more && n > 0);
                    n = std::min(n, int(lines.size()));
                    cuts[i].lines = n;
                    cuts[i].resume = int(it.text.size());
                    if (n > 0) {
                        // split ends after the last shown line and resume is where the next one
                        // starts, so the break between them appears on neither page.
                        cuts[i].split = lines[size_t(n - 1)].start + lines[size_t(n - 1)].length;
                        if (more)
                            cuts[i].resume = lines[size_t(n)].start;
                    }
                    // the next line starts the next page: all below it moves down as much
                    if (more)
                        waste = std::max(waste, n > 0 ? cut - top - n * lh : cut - top);
                } else if (kind == ItemStyle::Kind::Image && body_) {
                    // A picture crossing the cut moves whole to the next page, so its space above
                    // the cut stays empty.
                    waste = std::max(waste, cut - top);
                }
            }
            if (body_ && cutText && !lineShown)
                return false; // only ever before a part is placed: a fresh page shows a line
            std::vector<Laid> now, later;
            for (size_t i = 0; i < rest.size(); ++i) {
                Laid& it = rest[i];
                const double top = it.rect.top(), bottom = it.rect.bottom();
                // Items wholly above the cut go on this page; items wholly below it move down by
                // waste.
                if (bottom <= cut + kEps) {
                    now.push_back(std::move(it));
                    continue;
                }
                if (top >= cut - kEps) {
                    it.rect.translate(0, waste);
                    later.push_back(std::move(it));
                    continue;
                }
                const ItemStyle::Kind kind = shared_->styles[size_t(it.style)].kind;
                if (kind == ItemStyle::Kind::Image) {
                    if (!body_) {
                        now.push_back(std::move(it)); // taller than a page: it stays and is cut by the paper
                    } else {
                        it.rect.moveTop(cut);
                        later.push_back(std::move(it));
                    }
                    continue;
                }
                Laid first = it;
                first.rect.setBottom(cut);
                it.rect.setTop(cut);
                // neither part is the whole value
                first.value = it.value = CellValue();
                it.rect.setBottom(bottom + waste);
                if (kind == ItemStyle::Kind::Text) {
                    const TextCut& c = cuts[i];
                    first.text = it.text.left(c.split);
                    first.late.clear();
                    std::vector<LateValue> after;
                    // Late values at or before split stay with the first part. Later ones shift by
                    // resume into the rest, as a position in the shortened text.
                    for (const LateValue& l : it.late) {
                        if (l.position <= c.split)
                            first.late.push_back(l);
                        else
                            after.push_back({std::max(0, l.position - c.resume), l.value});
                    }
                    it.text = it.text.mid(c.resume);
                    it.late = std::move(after);
                }
                // the part on this page keeps the row's frame even with no line of its own
                now.push_back(std::move(first));
                later.push_back(std::move(it));
            }
            place(now, y_ - offset);
            // The band grows by the space pushed down.
            height += waste;
            body_ = true;
            // The rest is placed on the fresh page, where body_ is false, so each following round
            // shows at least one line.
            newPage();
            offset = cut;
            rest = std::move(later);
        }
    }

    // Shows a band; it is skipped when its visibility expression is false. A startNewPage band
    // breaks the page unless it would be first on it. The band's header and group totals restart,
    // and a data row is added to totals before layout so the band can show them. A band that would
    // fit on an empty page moves on; a taller one is split.
    void emitBand(const Band& b, bool dataRow)
    {
        BandPlan& p = plan(b);
        if (p.visible) {
            bool shown = true;
            try {
                shown = truthy(eval(*p.visible));
            } catch (const Failure& f) {
                fail(QStringLiteral("%1: %2").arg(bandWhere(b), f.text));
            }
            if (!shown)
                return;
        }
        if (b.startNewPage && body_)
            newPage();
        // a header's totals count the rows that follow it
        reset(Scope::Header, &b);
        reset(Scope::Group, &b);
        RowAdded added;
        if (dataRow)
            added = accumulate(b);
        LaidBand lb = layoutBand(p);
        auto moveOn = [&] {
            // the row counts on the next page, not in the footer of this one
            // nor twice in what counts the whole report
            takeBack(added);
            newPage();
            if (dataRow)
                added = accumulate(b);
            lb = layoutBand(p);
        };
        // Moves on only when something is already on the page and the band fits on an empty one;
        // otherwise it splits here.
        if (body_ && y_ + lb.height > limit_ + kEps && lb.height <= capacity_ + kEps)
            moveOn();
        if (y_ + lb.height > limit_ + kEps) {
            if (!placeSplit(std::move(lb))) {
                moveOn();
                // On the fresh page the split places at least one line, so its result is not
                // needed.
                placeSplit(std::move(lb));
            }
        } else {
            place(lb.items, y_);
            y_ += lb.height;
        }
        body_ = true;
        // A footer's totals then count only the rows since it was last printed.
        reset(Scope::AfterHolder, &b);
    }

    // Page and column headers: where they stand, no page break.
    void placeFixed(const Band& b)
    {
        // No page break and no body_: these bands sit at the top of each page.
        BandPlan& p = plan(b);
        if (p.visible && !truthy(eval(*p.visible)))
            return;
        LaidBand lb = layoutBand(p);
        place(lb.items, y_);
        y_ += lb.height;
    }

    void startPage(bool first)
    {
        // The page bound is checked before a page is added.
        if (int(out_->pages.size()) >= limits_.maxPages)
            overBound(QStringLiteral("Отчёт прерван: в нём больше %L1 страниц. Сузьте условия отбора.")
                     .arg(limits_.maxPages));
        out_->addPage(page_->paperWidth, page_->paperHeight, page_->orientation);
        ++pageNo_;
        y_ = page_->marginTop;
        body_ = false;
        reset(Scope::Page, nullptr);
        // limit_ leaves room for the page footer, which endPage places against the bottom margin.
        limit_ = page_->height() - page_->marginBottom - (pageFooter_ ? pageFooter_->height : 0);
        if (first && title_) {
            const int before = pageNo_;
            emitBand(*title_, false);
            if (pageNo_ != before)
                return; // a title taller than a page: the later pages have their headers
        }
        if (pageHeader_)
            placeFixed(*pageHeader_);
        if (columnHeader_)
            placeFixed(*columnHeader_);
    }

    // The page footer is laid out for the current row and placed flush with the bottom margin. The
    // page is then closed in the store, which may fail, and progress is reported.
    void endPage()
    {
        if (pageFooter_) {
            BandPlan& p = plan(*pageFooter_);
            if (!p.visible || truthy(eval(*p.visible))) {
                LaidBand lb = layoutBand(p);
                place(lb.items, page_->height() - page_->marginBottom - lb.height);
            }
        }
        QString error;
        if (!out_->pages.close(&error))
            fail(error);
        ++out_->pagesDone;
        tick(true);
    }

    void newPage()
    {
        endPage();
        startPage(false);
    }

    void tick(bool pageDone)
    {
        // While rows run, progress is called at most every 100 ms, and it is called after each
        // page. A false return stops the report.
        if (!progress_)
            return;
        if (!pageDone && timer_.elapsed() < 100)
            return;
        timer_.restart();
        if (!progress_(*out_))
            throw Stopped{};
    }

    // Bands of a type whose link names the given band, in page order. An empty name links nothing.
    std::vector<const Band*> linked(BandType type, const QString& name) const
    {
        std::vector<const Band*> out;
        for (const Band& b : page_->bands)
            if (b.type == type && !name.isEmpty() && b.link.compare(name, Qt::CaseInsensitive) == 0)
                out.push_back(&b);
        return out;
    }

    QString conditionValue(const Band& g)
    {
        try {
            return evalText(parsed(g.condition, bandWhere(g)), QString()).text;
        } catch (const Failure& f) {
            // A failure that already names the band, such as a parse error, is rethrown unchanged
            // so the prefix is not doubled.
            if (f.text.startsWith(bandWhere(g)))
                throw;
            fail(QStringLiteral("%1: %2").arg(bandWhere(g), f.text));
        }
    }

    void countRow()
    {
        if (++rows_ > limits_.maxRows)
            overBound(QStringLiteral("Отчёт прерван: в нём больше %L1 строк данных. Сузьте условия отбора.")
                     .arg(limits_.maxRows));
    }

    // Runs one data band over its rows: its headers, its group headers where group values change,
    // the band itself and its detail bands in turn. At the end come group footers, footers and
    // header totals. A band without a dataset repeats b.rows times. A detail source is reopened on
    // each call, so its parameters are read again with the master on its current row.
    void runDataBand(const Band& b, int depth)
    {
        if (depth > 16)
            fail(QStringLiteral("%1: слишком глубокая вложенность").arg(bandWhere(b)));
        DataSource* ds = nullptr;
        if (!b.dataset.isEmpty()) {
            ds = dataset(b.dataset);
            if (!ds)
                fail(QStringLiteral("%1: неизвестный набор данных «%2»").arg(bandWhere(b), b.dataset));
            if (b.type == BandType::DetailData) {
                QString error;
                bool ok = false;
                try {
                    ok = ds->reopen(&error);
                } catch (const Failure& f) {
                    error = f.text;
                }
                if (!ok)
                    fail(error);
            }
        }
        auto has = [&](int row) { return ds ? ds->hasRow(row) : row < b.rows; };
        // With no rows, the band's headers and footers are not shown either.
        if (!has(0))
            return;
        const int savedLine = lineNo_;
        if (ds)
            ds->moveTo(0);
        const auto headers = linked(BandType::Header, b.name);
        for (const Band* h : headers)
            emitBand(*h, false);
        const auto groups = linked(BandType::GroupHeader, b.name);
        std::vector<std::vector<const Band*>> footers;
        for (const Band* g : groups)
            footers.push_back(linked(BandType::GroupFooter, g->name));
        // Holds the previous row's group texts; groups compare by their condition text.
        std::vector<QString> last(groups.size());
        auto closeGroups = [&](size_t from) {
            // Groups close from the innermost outward, and each then fills its header's late
            // totals.
            for (size_t i = groups.size(); i-- > from;) {
                for (const Band* f : footers[i])
                    emitBand(*f, false);
                resolve(Scope::Group, groups[i]);
            }
        };
        for (int row = 0; has(row); ++row) {
            countRow();
            if (ds)
                ds->moveTo(row);
            lineNo_ = row + 1;
            std::vector<QString> values;
            for (const Band* g : groups)
                values.push_back(conditionValue(*g));
            // The first group whose text changed; it and every group inside it close and open
            // again. On row 0 all groups open.
            size_t changed = 0;
            if (row > 0) {
                changed = groups.size();
                for (size_t i = 0; i < groups.size(); ++i)
                    if (values[i] != last[i]) {
                        changed = i;
                        break;
                    }
                if (changed < groups.size()) {
                    // group footers read the last row of their group
                    if (ds)
                        ds->moveTo(row - 1);
                    lineNo_ = row;
                    closeGroups(changed);
                    if (ds)
                        ds->moveTo(row);
                    lineNo_ = row + 1;
                }
            }
            for (size_t i = changed; i < groups.size(); ++i)
                emitBand(*groups[i], false);
            last = values;
            emitBand(b, true);
            for (const Band* d : linked(BandType::DetailData, b.name))
                runDataBand(*d, depth + 1);
            // Detail bands may move a shared source, so the row is set back.
            if (ds && ds->currentRow() != row)
                ds->moveTo(row);
            lineNo_ = row + 1;
            tick(false);
        }
        // footers read the last row
        closeGroups(0);
        for (const Band* f : linked(BandType::Footer, b.name))
            emitBand(*f, false);
        for (const Band* h : headers)
            resolve(Scope::Header, h);
        // Restores the line number of the enclosing band's row for what follows.
        lineNo_ = savedLine;
    }

    void runPage(const Page& p)
    {
        page_ = &p;
        auto first = [&](BandType t) -> const Band* {
            for (const Band& b : p.bands)
                if (b.type == t)
                    return &b;
            return nullptr;
        };
        title_ = first(BandType::ReportTitle);
        pageHeader_ = first(BandType::PageHeader);
        columnHeader_ = first(BandType::ColumnHeader);
        pageFooter_ = first(BandType::PageFooter);
        summary_ = first(BandType::ReportSummary);
        // capacity_ is the room for flowing bands on pages after the first: the height between the
        // margins, less the page footer, page header and column header.
        capacity_ = p.height() - p.marginTop - p.marginBottom - (pageFooter_ ? pageFooter_->height : 0)
                    - (pageHeader_ ? pageHeader_->height : 0) - (columnHeader_ ? columnHeader_->height : 0);
        if (capacity_ < 1)
            fail(QStringLiteral("Страница «%1»: заголовки и подвал не оставляют места для данных").arg(p.name));
        // Totals and charts are rebuilt for each page of the template.
        registerTotals(p);
        startPage(true);
        for (const Band& b : p.bands)
            if (b.type == BandType::MasterData)
                runDataBand(b, 0);
        if (summary_)
            emitBand(*summary_, false);
        // Report totals can be filled in only after the summary, once every row has been counted.
        resolve(Scope::Report, nullptr);
        endPage();
    }
};

} // namespace

// Copies an object's look into a prepared item by kind. A line runs from the rect's top-left
// corner to its bottom-right corner.
PreparedItem itemOf(const ReportObject& o, const QRectF& rect)
{
    PreparedItem it;
    it.name = o.name;
    it.rect = rect;
    it.frame = o.frame;
    it.fill = o.fill;
    switch (o.kind) {
    case ObjectKind::Memo:
        it.kind = PreparedItem::Kind::Text;
        it.text = o.text;
        it.font = o.font;
        it.hAlign = o.hAlign;
        it.vAlign = o.vAlign;
        it.wordWrap = o.wordWrap;
        it.view = o.view;
        it.padding = o.padding;
        break;
    case ObjectKind::Picture:
        it.kind = PreparedItem::Kind::Image;
        it.image = o.image;
        it.smooth = o.smooth;
        it.stretch = o.stretch;
        it.keepAspect = o.keepAspect;
        it.center = o.center;
        break;
    case ObjectKind::Line:
        it.kind = PreparedItem::Kind::Line;
        it.line = QLineF(rect.topLeft(), rect.bottomRight());
        break;
    case ObjectKind::Rect:
        it.kind = PreparedItem::Kind::Rect;
        break;
    }
    return it;
}

// The output is reset first. On failure, complete stays false and error holds the text. The engine
// is destroyed before any handler runs, so sources are closed and moved back whatever the outcome.
bool prepareReport(const ReportModel& model, const Bindings& bindings, PreparedReport* out, QString* error,
                   const Progress& progress, const Limits& limits)
{
    *out = PreparedReport();
    out->complete = false;
    try {
        Engine engine(model, bindings, limits, progress);
        engine.run(out);
    } catch (const Failure& f) {
        *error = f.text;
        return false;
    } catch (const Bounded& b) {
        *error = b.text;
        return false;
    } catch (const Stopped&) {
        *error = kStoppedText;
        return false;
    }
    return true;
}

} // namespace reportengine
