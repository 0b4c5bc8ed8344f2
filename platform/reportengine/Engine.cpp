#include "platform/reportengine/Engine.h"

#include "platform/reportengine/DisplayFormat.h"
#include "platform/reportengine/Inserts.h"
#include "platform/reportengine/Render.h"
#include "platform/reportengine/SqlGuard.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>

#include <algorithm>
#include <map>

namespace reportengine {

std::shared_ptr<DataSource> Bindings::dataset(const QString& name) const
{
    for (const auto& [n, ds] : datasets)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return ds;
    return nullptr;
}

namespace {

struct Failure {
    QString text;
};

[[noreturn]] void fail(const QString& text) { throw Failure{text}; }

double toNumber(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    if (isNumeric(v))
        return v.toDouble();
    const QString s = v.toString().trimmed();
    bool ok = false;
    double d = QLocale::c().toDouble(s, &ok);
    if (!ok)
        d = QLocale().toDouble(s, &ok);
    return ok ? d : 0;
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

QVariant toParam(const QueryParam& p, const QVariant& v)
{
    const QVariant null(metaFor(p.type), nullptr);
    if (!v.isValid() || v.isNull())
        return null;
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
        const qlonglong i = s.toLongLong(&ok);
        return ok ? QVariant(i) : bad();
    }
    case ParamType::Float: {
        if (isNumeric(v))
            return QVariant(v.toDouble());
        double d = QLocale::c().toDouble(s, &ok);
        if (!ok)
            d = QLocale().toDouble(s, &ok);
        return ok ? QVariant(d) : bad();
    }
    case ParamType::Date: {
        if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)
            return QVariant(v.toDate());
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
        if (s == QLatin1String("1") || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return QVariant(true);
        if (s == QLatin1String("0") || s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return QVariant(false);
        return bad();
    }
    return null;
}

// A template's own query, run on the program's connection.
class QueryDataSource : public TableDataSource {
public:
    using ParamValue = std::function<QVariant(const QueryParam&)>;
    QueryDataSource(const QueryDef& def, QSqlDatabase db, ParamValue param)
        : def_(def), db_(std::move(db)), param_(std::move(param))
    {
    }

    bool open(QString* error) override
    {
        if (!db_.isValid() || !db_.isOpen()) {
            *error = QStringLiteral("Запрос «%1»: нет подключения к базе данных").arg(def_.name);
            return false;
        }
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        QString why;
        if (!prepareSelect(q, def_.sql, &why)) {
            *error = QStringLiteral("Запрос «%1»: %2").arg(def_.name, why);
            return false;
        }
        try {
            for (const auto& p : def_.params)
                q.bindValue(QLatin1Char(':') + p.name, param_(p));
        } catch (const Failure& f) {
            *error = QStringLiteral("Запрос «%1»: %2").arg(def_.name, f.text);
            return false;
        }
        if (!q.exec()) {
            const QSqlError e = q.lastError();
            *error = QStringLiteral("Запрос «%1»: %2")
                         .arg(def_.name, e.databaseText().isEmpty() ? e.text() : e.databaseText());
            return false;
        }
        loadFrom(q);
        setCurrentRow(rowCount() > 0 ? 0 : -1);
        return true;
    }

private:
    QueryDef def_;
    QSqlDatabase db_;
    ParamValue param_;
};

struct Evaluated {
    QString text;
    std::vector<int> totalPagesAt;
};

class Engine {
public:
    Engine(const ReportModel& model, const Bindings& bindings) : model_(model), b_(bindings) {}

    ~Engine()
    {
        // put every source back on the row it stood on
        for (auto& d : datasets_)
            if (d.src->currentRow() != d.saved)
                d.src->moveTo(d.saved);
    }

    void run(PreparedReport* out)
    {
        out_ = out;
        openDatasets();
        for (const Page& p : model_.pages)
            runPage(p);
        const QString total = QString::number(out_->pages.size());
        for (const auto& f : fixups_) {
            QString& text = out_->pages[f.page].items[f.item].text;
            for (auto it = f.positions.rbegin(); it != f.positions.rend(); ++it)
                text.insert(*it, total);
        }
    }

private:
    struct Dataset {
        QString name;
        std::shared_ptr<DataSource> src;
        int saved = -1;
    };
    struct Accumulator {
        const Insert* insert = nullptr;
        const Band* target = nullptr;
        const Band* holder = nullptr;
        enum Reset { Never, AfterHolder, PerPage } reset = Never;
        double sum = 0;
        long long count = 0;
    };
    struct Fixup {
        size_t page;
        size_t item;
        std::vector<int> positions;
    };

    const ReportModel& model_;
    const Bindings& b_;
    PreparedReport* out_ = nullptr;
    std::vector<Dataset> datasets_;
    std::map<const QString*, TextTemplate> parsed_;
    std::vector<Accumulator> accs_;
    std::vector<Fixup> fixups_;

    const Page* page_ = nullptr;
    const Band* title_ = nullptr;
    const Band* pageHeader_ = nullptr;
    const Band* columnHeader_ = nullptr;
    const Band* pageFooter_ = nullptr;
    const Band* summary_ = nullptr;
    double y_ = 0;
    double limit_ = 0;
    bool body_ = false;
    int pageNo_ = 0;
    int lineNo_ = 0;

    // ---------- datasets ----------

    DataSource* dataset(const QString& name) const
    {
        for (const auto& d : datasets_)
            if (d.name.compare(name, Qt::CaseInsensitive) == 0)
                return d.src.get();
        return nullptr;
    }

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
            auto src = std::make_shared<QueryDataSource>(q, b_.database,
                                                         [this](const QueryParam& p) { return paramValue(p); });
            datasets_.push_back({q.name, src, -1});
        }
        for (auto& d : datasets_) {
            QString error;
            if (!d.src->open(&error))
                fail(error);
            d.saved = d.src->currentRow();
        }
    }

    QVariant paramValue(const QueryParam& p)
    {
        const TextTemplate& t = parsed(p.value, QStringLiteral("параметр «%1»").arg(p.name));
        // a lone field or variable passes its value, not its text
        if (t.parts.size() == 1 && t.parts[0].format.isEmpty()
            && (t.parts[0].kind == Insert::Kind::Field || t.parts[0].kind == Insert::Kind::Variable))
            return toParam(p, rawValue(t.parts[0]));
        return toParam(p, evaluate(t, QString()).text);
    }

    // ---------- inserts ----------

    const TextTemplate& parsed(const QString& text, const QString& where)
    {
        auto it = parsed_.find(&text);
        if (it != parsed_.end())
            return it->second;
        TextTemplate t;
        QString error;
        if (!parseText(text, &t, &error))
            fail(QStringLiteral("%1: %2").arg(where, error));
        return parsed_.emplace(&text, std::move(t)).first->second;
    }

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

    std::pair<DataSource*, int> fieldOf(const Insert& ins) const
    {
        DataSource* ds = dataset(ins.dataset);
        if (!ds)
            fail(QStringLiteral("Неизвестный набор данных «%1» в %2").arg(ins.dataset, ins.text));
        const int f = ds->fieldIndex(ins.field);
        if (f < 0)
            fail(QStringLiteral("В наборе данных «%1» нет поля «%2»").arg(ins.dataset, ins.field));
        return {ds, f};
    }

    QVariant rawValue(const Insert& ins) const
    {
        if (ins.kind == Insert::Kind::Variable)
            return variable(ins.name);
        const auto [ds, f] = fieldOf(ins);
        return ds->value(ds->currentRow(), f);
    }

    Evaluated evaluate(const TextTemplate& t, const QString& memoFormat)
    {
        Evaluated e;
        for (const Insert& ins : t.parts) {
            const QString fmt = ins.format.isEmpty() ? memoFormat : ins.format;
            switch (ins.kind) {
            case Insert::Kind::Literal:
                e.text += ins.text;
                break;
            case Insert::Kind::Field: {
                const auto [ds, f] = fieldOf(ins);
                const int row = ds->currentRow();
                if (row < 0 || row >= ds->rowCount())
                    break;
                e.text += fmt.isEmpty() ? ds->displayText(row, f) : formatValue(fmt, ds->value(row, f));
                break;
            }
            case Insert::Kind::Variable:
                e.text += formatValue(fmt, variable(ins.name));
                break;
            case Insert::Kind::PageNumber:
                e.text += formatValue(fmt, pageNo_);
                break;
            case Insert::Kind::TotalPages:
                e.totalPagesAt.push_back(int(e.text.size()));
                break;
            case Insert::Kind::LineNumber:
                e.text += formatValue(fmt, lineNo_);
                break;
            case Insert::Kind::Date:
                e.text += fmt.isEmpty() ? QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))
                                        : formatValue(fmt, QDate::currentDate());
                break;
            case Insert::Kind::Time:
                e.text += fmt.isEmpty() ? QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))
                                        : formatValue(fmt, QTime::currentTime());
                break;
            case Insert::Kind::Sum:
            case Insert::Kind::Count: {
                const Accumulator* acc = accumulatorFor(&ins);
                if (!acc)
                    fail(QStringLiteral("%1 вне подвала или итога").arg(ins.text));
                const QVariant v = ins.kind == Insert::Kind::Sum ? QVariant(acc->sum) : QVariant(acc->count);
                e.text += formatValue(fmt, v);
                break;
            }
            }
        }
        return e;
    }

    // ---------- totals ----------

    const Accumulator* accumulatorFor(const Insert* ins) const
    {
        for (const auto& a : accs_)
            if (a.insert == ins)
                return &a;
        return nullptr;
    }

    const Band* bandNamed(const QString& name) const
    {
        for (const Band& b : page_->bands)
            if (b.name.compare(name, Qt::CaseInsensitive) == 0)
                return &b;
        return nullptr;
    }

    void registerTotals(const Page& p)
    {
        accs_.clear();
        for (const Band& holder : p.bands) {
            for (const ReportObject& o : holder.objects) {
                if (o.kind != ObjectKind::Memo)
                    continue;
                const TextTemplate& t = parsed(o.text, QStringLiteral("объект «%1»").arg(o.name));
                for (const Insert& ins : t.parts) {
                    if (ins.kind != Insert::Kind::Sum && ins.kind != Insert::Kind::Count)
                        continue;
                    Accumulator a;
                    a.insert = &ins;
                    a.holder = &holder;
                    a.target = ins.band.isEmpty() ? defaultTotalBand(holder) : bandNamed(ins.band);
                    if (!a.target || !isDataBand(a.target->type))
                        fail(QStringLiteral("Объект «%1»: не найден бэнд данных для %2").arg(o.name, ins.text));
                    if (holder.type == BandType::Footer || holder.type == BandType::GroupFooter)
                        a.reset = Accumulator::AfterHolder;
                    else if (holder.type == BandType::PageFooter)
                        a.reset = Accumulator::PerPage;
                    accs_.push_back(a);
                }
            }
        }
    }

    const Band* defaultTotalBand(const Band& holder) const
    {
        if (holder.type == BandType::Footer || holder.type == BandType::Header)
            return bandNamed(holder.link);
        if (holder.type == BandType::GroupFooter) {
            const Band* header = bandNamed(holder.link);
            return header ? bandNamed(header->link) : nullptr;
        }
        if (isDataBand(holder.type))
            return &holder;
        for (const Band& b : page_->bands)
            if (b.type == BandType::MasterData)
                return &b;
        return nullptr;
    }

    void accumulate(const Band& b)
    {
        for (auto& a : accs_) {
            if (a.target != &b)
                continue;
            if (a.insert->kind == Insert::Kind::Count)
                ++a.count;
            else
                a.sum += toNumber(rawValue(*a.insert->argument));
        }
    }

    void resetTotals(Accumulator::Reset kind, const Band* holder)
    {
        for (auto& a : accs_)
            if (a.reset == kind && (!holder || a.holder == holder)) {
                a.sum = 0;
                a.count = 0;
            }
    }

    // ---------- layout ----------

    QString objectWhere(const ReportObject& o) const { return QStringLiteral("объект «%1»").arg(o.name); }

    double bandHeight(const Band& b)
    {
        double h = b.height;
        for (const ReportObject& o : b.objects) {
            if (o.kind != ObjectKind::Memo || !o.autoHeight)
                continue;
            const QString text = evaluate(parsed(o.text, objectWhere(o)), o.displayFormat).text;
            const double need = std::max(o.height, textHeight(text, o.font, o.wordWrap, o.width));
            h = std::max(h, o.top + need);
        }
        return h;
    }

    // Puts a band's objects at y; returns the height it took.
    double place(const Band& b, double y)
    {
        PreparedPage& page = out_->pages.back();
        const double x0 = page_->marginLeft;
        double h = b.height;
        for (const ReportObject& o : b.objects) {
            QRectF rect(x0 + o.left, y + o.top, o.width, o.height);
            PreparedItem it = itemOf(o, rect);
            switch (o.kind) {
            case ObjectKind::Memo: {
                Evaluated e = evaluate(parsed(o.text, objectWhere(o)), o.displayFormat);
                if (o.autoHeight)
                    rect.setHeight(std::max(o.height, textHeight(e.text, o.font, o.wordWrap, o.width)));
                it.text = e.text;
                if (!e.totalPagesAt.empty())
                    fixups_.push_back({out_->pages.size() - 1, page.items.size(), e.totalPagesAt});
                h = std::max(h, o.top + rect.height());
                break;
            }
            case ObjectKind::Picture:
                if (!o.file.isEmpty()) {
                    const QString path = evaluate(parsed(o.file, objectWhere(o)), QString()).text;
                    // a missing or unreadable file leaves the picture empty
                    it.image = path.isEmpty() ? QImage() : QImage(path);
                }
                break;
            case ObjectKind::Line:
            case ObjectKind::Rect:
                break;
            }
            it.rect = rect;
            page.items.push_back(std::move(it));
        }
        return h;
    }

    void startPage(bool first)
    {
        PreparedPage p;
        p.paperWidth = page_->paperWidth;
        p.paperHeight = page_->paperHeight;
        p.orientation = page_->orientation;
        out_->pages.push_back(std::move(p));
        ++pageNo_;
        y_ = page_->marginTop;
        body_ = false;
        resetTotals(Accumulator::PerPage, nullptr);
        limit_ = page_->height() - page_->marginBottom - (pageFooter_ ? pageFooter_->height : 0);
        if (first && title_)
            emitBand(*title_, false);
        if (pageHeader_)
            y_ += place(*pageHeader_, y_);
        if (columnHeader_)
            y_ += place(*columnHeader_, y_);
    }

    void endPage()
    {
        if (pageFooter_)
            place(*pageFooter_, page_->height() - page_->marginBottom - pageFooter_->height);
    }

    void newPage()
    {
        endPage();
        startPage(false);
    }

    void emitBand(const Band& b, bool dataRow)
    {
        if (b.startNewPage && body_)
            newPage();
        if (body_ && y_ + bandHeight(b) > limit_ + 1e-6)
            newPage();
        if (dataRow)
            accumulate(b);
        y_ += place(b, y_);
        body_ = true;
        resetTotals(Accumulator::AfterHolder, &b);
    }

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
        return evaluate(parsed(g.condition, QStringLiteral("условие бэнда «%1»").arg(g.name)), QString()).text;
    }

    void runDataBand(const Band& b, int depth)
    {
        if (depth > 16)
            fail(QStringLiteral("Бэнд «%1»: слишком глубокая вложенность").arg(b.name));
        DataSource* ds = nullptr;
        if (!b.dataset.isEmpty()) {
            ds = dataset(b.dataset);
            if (!ds)
                fail(QStringLiteral("Бэнд «%1»: неизвестный набор данных «%2»").arg(b.name, b.dataset));
            if (b.type == BandType::DetailData) {
                QString error;
                if (!ds->reopen(&error))
                    fail(error);
            }
        }
        const int n = ds ? ds->rowCount() : std::max(0, b.rows);
        if (n == 0)
            return;
        const int savedLine = lineNo_;
        for (const Band* h : linked(BandType::Header, b.name))
            emitBand(*h, false);
        const auto groups = linked(BandType::GroupHeader, b.name);
        std::vector<std::vector<const Band*>> footers;
        for (const Band* g : groups)
            footers.push_back(linked(BandType::GroupFooter, g->name));
        std::vector<QString> last(groups.size());
        auto closeGroups = [&](size_t from) {
            for (size_t i = groups.size(); i-- > from;)
                for (const Band* f : footers[i])
                    emitBand(*f, false);
        };
        for (int row = 0; row < n; ++row) {
            if (ds)
                ds->moveTo(row);
            lineNo_ = row + 1;
            std::vector<QString> values;
            for (const Band* g : groups)
                values.push_back(conditionValue(*g));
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
            if (ds && ds->currentRow() != row)
                ds->moveTo(row);
            lineNo_ = row + 1;
        }
        closeGroups(0);
        for (const Band* f : linked(BandType::Footer, b.name))
            emitBand(*f, false);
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
        registerTotals(p);
        startPage(true);
        for (const Band& b : p.bands)
            if (b.type == BandType::MasterData)
                runDataBand(b, 0);
        if (summary_)
            emitBand(*summary_, false);
        endPage();
    }
};

} // namespace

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

bool prepareReport(const ReportModel& model, const Bindings& bindings, PreparedReport* out, QString* error)
{
    PreparedReport result;
    try {
        Engine engine(model, bindings);
        engine.run(&result);
    } catch (const Failure& f) {
        *error = f.text;
        return false;
    }
    *out = std::move(result);
    return true;
}

} // namespace reportengine
