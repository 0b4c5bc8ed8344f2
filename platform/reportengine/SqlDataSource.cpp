/*
 * Reads the rows of a report's single SELECT from a Firebird database through the client library's
 * DSQL calls, inside a read-only snapshot transaction. SqlDataSource::open uses a shared
 * transaction or starts its own, then has fb::Statement rewrite ":NAME" parameters as positional
 * ones, prepare and describe the query, bind values from the params callback and execute it.
 * hasRow then fetches strictly forward, one row at a time. Only the current row and the one before
 * it are held, in two alternating buffers, so a caller can look back at most one row. Field
 * formats and text functions are stored under upper-cased column names and matched to column
 * indexes each time the query opens.
 */
#include "platform/reportengine/SqlDataSource.h"

#include "platform/reportengine/DisplayFormat.h"
#include "platform/reportengine/SqlGuard.h"

#include <QDateTime>
#include <QSqlDriver>

#include <ibase.h>

#include <cstring>
#include <type_traits>

namespace reportengine {

// The attachment is passed around as a plain unsigned, and attachmentOf reads it straight out of
// the driver's QVariant; the assert keeps both matching the client library's handle type.
static_assert(std::is_same_v<isc_db_handle, unsigned>, "Firebird handles are 32-bit numbers here");

namespace fb {
namespace {

// fb_interpret advances p past each message it formats, so the loop collects them all, one per
// line; when it yields none, a fixed message is used so the caller never gets an empty error.
QString statusText(const ISC_STATUS* status)
{
    QString out;
    const ISC_STATUS* p = status;
    char buf[1024];
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += QString::fromUtf8(buf);
    }
    return out.isEmpty() ? QStringLiteral("ошибка сервера базы данных") : out;
}

// Days from the client library's day zero (17.11.1858) and tenths of milliseconds.
const QDate kDayZero(1858, 11, 17);

// ISC_TIME counts tenths of milliseconds: 123450000 becomes 12345000 ms, which is 03:25:45.
QTime timeOf(ISC_TIME t) { return QTime::fromMSecsSinceStartOfDay(int(t / 10)); }

// One row's storage: data holds every column at its offsets_ entry, and nulls has one indicator
// per column, which the fetch sets negative for NULL.
struct Buffer {
    std::vector<char> data;
    std::vector<ISC_SHORT> nulls;
};

} // namespace

// An invalid or closed database gives 0, which Transaction::start takes as no connection.
unsigned attachmentOf(const QSqlDatabase& db)
{
    if (!db.isValid() || !db.isOpen())
        return 0;
    return attachmentOf(db.driver());
}

unsigned attachmentOf(const QSqlDriver* driver)
{
    if (!driver || !driver->isOpen())
        return 0;
    const QVariant h = driver->handle();
    // Any handle reported under another type name gives 0 instead of being read as a number.
    if (qstrcmp(h.typeName(), "uint") != 0 && qstrcmp(h.typeName(), "isc_db_handle") != 0)
        return 0;
    return *static_cast<const unsigned*>(h.constData());
}

std::shared_ptr<Transaction> Transaction::start(const QSqlDatabase& db, QString* error)
{
    return start(attachmentOf(db), error);
}

std::shared_ptr<Transaction> Transaction::start(unsigned att, QString* error)
{
    if (!att) {
        *error = QStringLiteral("нет подключения к базе данных Firebird");
        return nullptr;
    }
    std::shared_ptr<Transaction> t(new Transaction);
    t->db_ = att;
    // a consistent picture of the data for the whole report, and no writes at all
    static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
    ISC_STATUS_ARRAY status;
    // On failure tr_ is reset to 0 before the object is dropped, so the destructor does not roll
    // back a transaction that never started.
    if (isc_start_transaction(status, &t->tr_, 1, &t->db_, short(sizeof tpb), tpb)) {
        *error = statusText(status);
        t->tr_ = 0;
        return nullptr;
    }
    return t;
}

// The transaction only reads, so it is ended by rollback; this runs when the last owner, the data
// source or a statement, lets go of it.
Transaction::~Transaction()
{
    if (tr_) {
        ISC_STATUS_ARRAY status;
        isc_rollback_transaction(status, &tr_);
    }
}

// One prepared statement with its two row buffers (the current row and the
// one before it).
class Statement {
public:
    // Holding the transaction keeps it alive for as long as this statement and its blob reads use
    // it.
    explicit Statement(std::shared_ptr<Transaction> tr) : tr_(std::move(tr)) {}
    ~Statement() { drop(); }

    int type() const { return type_; }
    const QStringList& columns() const { return columns_; }

    // Any earlier statement is dropped first. The SQL is prepared with a one-slot output
    // descriptor, which is enlarged and described again when there are more columns. A non-SELECT
    // is refused, but only after type_ has been recorded.
    bool prepare(const QString& sql, QString* error)
    {
        drop();
        QString text;
        names_.clear();
        if (!namedToPositional(sql, &text, &names_, error))
            return false;
        ISC_STATUS_ARRAY status;
        if (isc_dsql_allocate_statement(status, tr_->attachment(), &stmt_))
            return fail(status, error);
        out_ = makeSqlda(1);
        const QByteArray utf8 = text.toUtf8();
        if (isc_dsql_prepare(status, tr_->handle(), &stmt_, 0, utf8.constData(), SQL_DIALECT_V6, out_.get()))
            return fail(status, error);
        static const char item[] = {isc_info_sql_stmt_type};
        char info[16] = {};
        if (isc_dsql_sql_info(status, &stmt_, sizeof item, item, sizeof info, info))
            return fail(status, error);
        // The info reply is the item code, a two-byte little-endian length, then a value of that
        // length. If the reply does not start with the item, type_ stays -1.
        if (info[0] == isc_info_sql_stmt_type) {
            const short len = short(isc_vax_integer(info + 1, 2));
            type_ = int(isc_vax_integer(info + 3, len));
        }
        if (type_ != isc_info_sql_stmt_select) {
            *error = QStringLiteral("Запрос отчёта должен быть оператором SELECT");
            return false;
        }
        // sqld is the count the server reports, and sqln is the number of slots allocated.
        if (out_->sqld > out_->sqln) {
            out_ = makeSqlda(out_->sqld);
            if (isc_dsql_describe(status, &stmt_, SQL_DIALECT_V6, out_.get()))
                return fail(status, error);
        }
        columns_.clear();
        for (int i = 0; i < out_->sqld; ++i) {
            const XSQLVAR& v = out_->sqlvar[i];
            columns_ << QString::fromUtf8(v.aliasname, v.aliasname_length);
        }
        // parameters
        in_ = makeSqlda(1);
        if (isc_dsql_describe_bind(status, &stmt_, SQL_DIALECT_V6, in_.get()))
            return fail(status, error);
        if (in_->sqld > in_->sqln) {
            in_ = makeSqlda(in_->sqld);
            if (isc_dsql_describe_bind(status, &stmt_, SQL_DIALECT_V6, in_.get()))
                return fail(status, error);
        }
        // Copies the input variables as described; execute restores them before each run, because
        // bind overwrites their type, length and data pointer.
        inVars_.assign(in_->sqlvar, in_->sqlvar + in_->sqld);
        // Every '?' must come from a :NAME, so a '?' written directly in the SQL makes the counts
        // differ and is refused.
        if (in_->sqld != int(names_.size())) {
            *error = QStringLiteral("параметры запроса задаются только по имени (:ИМЯ)");
            return false;
        }
        for (Buffer& b : rows_) {
            b.data.clear();
            b.nulls.assign(size_t(out_->sqld), 0);
        }
        offsets_.clear();
        size_t size = 0;
        for (int i = 0; i < out_->sqld; ++i) {
            XSQLVAR& v = out_->sqlvar[i];
            // Each column starts at the next multiple of 8, and VARYING columns take 2 more bytes
            // for their length. A SHORT at 0 and a VARCHAR(10) at 8 end at 20, so each row buffer
            // is 28 bytes.
            size = (size + 7) & ~size_t(7);
            offsets_.push_back(size);
            size += size_t(v.sqllen) + ((v.sqltype & ~1) == SQL_VARYING ? 2 : 0);
        }
        for (Buffer& b : rows_)
            b.data.assign(size + 8, 0);
        return true;
    }

    // A cursor still open from an earlier run is closed first, so the same prepared statement can
    // run again with new parameter values.
    bool execute(const std::function<QVariant(const QString&)>& param, QString* error)
    {
        ISC_STATUS_ARRAY status;
        if (open_) {
            isc_dsql_free_statement(status, &stmt_, DSQL_close);
            open_ = false;
        }
        // These must outlive isc_dsql_execute, because bind points sqldata and sqlind into them.
        std::vector<QByteArray> storage(size_t(in_->sqld));
        std::vector<ISC_SHORT> nulls(size_t(in_->sqld), 0);
        for (int i = 0; i < in_->sqld; ++i)
            in_->sqlvar[i] = inVars_[size_t(i)]; // as described: an earlier run changed the types
        for (int i = 0; i < in_->sqld; ++i)
            if (!bind(in_->sqlvar[i], param ? param(names_[size_t(i)]) : QVariant(), storage[size_t(i)],
                      &nulls[size_t(i)], error))
                return false;
        if (isc_dsql_execute(status, tr_->handle(), &stmt_, SQL_DIALECT_V6, in_->sqld ? in_.get() : nullptr))
            return fail(status, error);
        open_ = true;
        return true;
    }

    // 1: a row, now the current one; 0: no more rows; -1: an error.
    int fetch(QString* error)
    {
        // Fetches into the buffer that held the row before last, so the row that was current
        // becomes the previous one. At the end or on an error the flip is undone, and both held
        // rows stay as they were.
        current_ ^= 1;
        Buffer& b = rows_[current_];
        for (int i = 0; i < out_->sqld; ++i) {
            out_->sqlvar[i].sqldata = b.data.data() + offsets_[size_t(i)];
            out_->sqlvar[i].sqlind = &b.nulls[size_t(i)];
        }
        ISC_STATUS_ARRAY status;
        const ISC_STATUS r = isc_dsql_fetch(status, &stmt_, SQL_DIALECT_V6, out_.get());
        if (r == 0)
            return 1;
        current_ ^= 1;
        if (r == 100)
            return 0;
        fail(status, error);
        return -1;
    }

    // previous: the row before the current one.
    QVariant value(int column, bool previous) const
    {
        // With previous set, the other buffer is read, which holds the row fetched before the
        // current one.
        const Buffer& b = rows_[previous ? current_ ^ 1 : current_];
        const XSQLVAR& v = out_->sqlvar[column];
        const char* d = b.data.data() + offsets_[size_t(column)];
        const int type = v.sqltype & ~1;
        // The low bit of sqltype marks a nullable column, and only then is the indicator
        // consulted.
        if ((v.sqltype & 1) && b.nulls[size_t(column)] < 0)
            return QVariant();
        // With a negative scale the integer is divided by 10 once per step: raw 12345 with scale
        // -2 gives 123.45 as a double. Unscaled INT64 stays a qlonglong, and the smaller integer
        // types become int.
        auto scaled = [&](qlonglong raw) -> QVariant {
            if (v.sqlscale == 0)
                return type == SQL_INT64 ? QVariant(raw) : QVariant(int(raw));
            double x = double(raw);
            for (int s = v.sqlscale; s < 0; ++s)
                x /= 10;
            return QVariant(x);
        };
        switch (type) {
        case SQL_VARYING: {
            ISC_USHORT len;
            std::memcpy(&len, d, 2);
            return text(v, d + 2, int(len));
        }
        case SQL_TEXT: {
            QVariant t = text(v, d, v.sqllen);
            if (t.typeId() == QMetaType::QString && v.sqlsubtype == 4) {
                // CHAR(n) in UTF-8 comes padded to 4n bytes: keep n characters
                QString s = t.toString();
                // For CHAR(3), sqllen is 12, so "abc" followed by 9 padding spaces is cut to
                // "abc".
                s.truncate(v.sqllen / 4);
                return s;
            }
            return t;
        }
        case SQL_SHORT: {
            ISC_SHORT x;
            std::memcpy(&x, d, sizeof x);
            return scaled(x);
        }
        case SQL_LONG: {
            ISC_LONG x;
            std::memcpy(&x, d, sizeof x);
            return scaled(x);
        }
        case SQL_INT64: {
            ISC_INT64 x;
            std::memcpy(&x, d, sizeof x);
            return scaled(x);
        }
        case SQL_FLOAT: {
            float x;
            std::memcpy(&x, d, sizeof x);
            return QVariant(double(x));
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double x;
            std::memcpy(&x, d, sizeof x);
            return QVariant(x);
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            std::memcpy(&ts, d, sizeof ts);
            // Dates count days from kDayZero, so 0 is 17.11.1858 and 1 is 18.11.1858.
            return QVariant(QDateTime(kDayZero.addDays(ts.timestamp_date), timeOf(ts.timestamp_time)));
        }
        case SQL_TYPE_DATE: {
            ISC_DATE x;
            std::memcpy(&x, d, sizeof x);
            return QVariant(kDayZero.addDays(x));
        }
        case SQL_TYPE_TIME: {
            ISC_TIME x;
            std::memcpy(&x, d, sizeof x);
            return QVariant(timeOf(x));
        }
        case SQL_BOOLEAN:
            return QVariant(*reinterpret_cast<const FB_BOOLEAN*>(d) != 0);
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, d, sizeof id);
            // A BLOB of subtype 1 is read as UTF-8 text; any other subtype comes back as bytes.
            return blob(id, v.sqlsubtype == 1);
        }
        default:
            return QVariant();
        }
    }

private:
    std::shared_ptr<Transaction> tr_;
    isc_stmt_handle stmt_ = 0;
    // makeSqlda allocates with calloc, so the deleter frees with free.
    std::unique_ptr<XSQLDA, void (*)(XSQLDA*)> out_{nullptr, [](XSQLDA* p) { std::free(p); }};
    std::unique_ptr<XSQLDA, void (*)(XSQLDA*)> in_{nullptr, [](XSQLDA* p) { std::free(p); }};
    std::vector<QString> names_;
    std::vector<XSQLVAR> inVars_;
    QStringList columns_;
    std::vector<size_t> offsets_;
    Buffer rows_[2];
    int current_ = 0;
    int type_ = -1;
    bool open_ = false;

    // Zeroed room for n variables, and never fewer than one, so unset pointers and lengths start
    // as null and 0.
    static std::unique_ptr<XSQLDA, void (*)(XSQLDA*)> makeSqlda(int n)
    {
        auto* p = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(std::max(1, n))));
        p->version = SQLDA_VERSION1;
        p->sqln = short(std::max(1, n));
        return {p, [](XSQLDA* q) { std::free(q); }};
    }

    static bool fail(const ISC_STATUS* status, QString* error)
    {
        *error = statusText(status);
        return false;
    }

    // Freeing with DSQL_drop also closes an open cursor, and clearing stmt_ lets prepare allocate
    // a fresh handle.
    void drop()
    {
        if (stmt_) {
            ISC_STATUS_ARRAY status;
            isc_dsql_free_statement(status, &stmt_, DSQL_drop);
            stmt_ = 0;
        }
        open_ = false;
    }

    static QVariant text(const XSQLVAR& v, const char* d, int len)
    {
        // character set OCTETS (1) holds bytes; the connection gives everything else as UTF-8
        if (v.sqlsubtype == 1)
            return QVariant(QByteArray(d, len));
        return QVariant(QString::fromUtf8(d, len));
    }

    // Both 0 and isc_segment count as data received, and any other status ends the read. Reading
    // stops once more than 16 MB has gathered, so the value holds at most that plus one 16 KB
    // segment. A blob that cannot be opened gives a null QVariant.
    QVariant blob(ISC_QUAD id, bool isText) const
    {
        constexpr qsizetype kMaxBlob = 16 * 1024 * 1024;
        ISC_STATUS_ARRAY status;
        isc_blob_handle h = 0;
        if (isc_open_blob2(status, tr_->attachment(), tr_->handle(), &h, &id, 0, nullptr))
            return QVariant();
        QByteArray bytes;
        char buf[16384];
        for (;;) {
            unsigned short got = 0;
            const ISC_STATUS r = isc_get_segment(status, &h, &got, sizeof buf, buf);
            if (r != 0 && r != isc_segment)
                break;
            bytes.append(buf, got);
            if (bytes.size() > kMaxBlob)
                break;
        }
        isc_close_blob(status, &h);
        return isText ? QVariant(QString::fromUtf8(bytes)) : QVariant(bytes);
    }

    // The parameter is rebound to a type chosen from the QVariant instead of the described one,
    // always nullable and with scale 0, leaving the server to convert it. A bool stays BOOLEAN
    // only when the parameter was declared so; otherwise it becomes a LONG 1 or 0.
    static bool bind(XSQLVAR& v, const QVariant& value, QByteArray& store, ISC_SHORT* null, QString* error)
    {
        const int declared = v.sqltype & ~1;
        v.sqlind = null;
        v.sqlscale = 0;
        v.sqltype |= 1;
        if (!value.isValid() || value.isNull()) {
            *null = -1;
            // Even for NULL, sqldata points at a buffer of at least 8 bytes, or the described
            // length plus 2 if that is larger.
            store.resize(std::max<int>(8, v.sqllen + 2));
            v.sqldata = store.data();
            return true;
        }
        *null = 0;
        auto put = [&](short type, const void* data, int size) {
            store = QByteArray(static_cast<const char*>(data), size);
            v.sqltype = short(type | 1);
            v.sqllen = short(size);
            v.sqldata = store.data();
        };
        switch (value.typeId()) {
        case QMetaType::Bool: {
            if (declared == SQL_BOOLEAN) {
                const FB_BOOLEAN b = value.toBool() ? 1 : 0;
                put(SQL_BOOLEAN, &b, 1);
            } else {
                const ISC_LONG l = value.toBool() ? 1 : 0;
                put(SQL_LONG, &l, sizeof l);
            }
            return true;
        }
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong: {
            const ISC_INT64 x = value.toLongLong();
            put(SQL_INT64, &x, sizeof x);
            return true;
        }
        case QMetaType::Double:
        case QMetaType::Float:
        // An unsigned 64-bit value may not fit in INT64, so it is sent as a double.
        case QMetaType::ULongLong: {
            const double x = value.toDouble();
            put(SQL_DOUBLE, &x, sizeof x);
            return true;
        }
        case QMetaType::QDate: {
            const ISC_DATE x = ISC_DATE(kDayZero.daysTo(value.toDate()));
            put(SQL_TYPE_DATE, &x, sizeof x);
            return true;
        }
        case QMetaType::QTime: {
            const ISC_TIME x = ISC_TIME(value.toTime().msecsSinceStartOfDay()) * 10;
            put(SQL_TYPE_TIME, &x, sizeof x);
            return true;
        }
        case QMetaType::QDateTime: {
            const QDateTime dt = value.toDateTime();
            ISC_TIMESTAMP x;
            x.timestamp_date = ISC_DATE(kDayZero.daysTo(dt.date()));
            x.timestamp_time = ISC_TIME(dt.time().msecsSinceStartOfDay()) * 10;
            put(SQL_TIMESTAMP, &x, sizeof x);
            return true;
        }
        default:
            break;
        }
        // Everything else, strings included, goes as a VARCHAR holding a two-byte length and then
        // the UTF-8 bytes: "abc" is stored as 3 followed by 'a','b','c', 5 bytes in all.
        const QByteArray utf8 = value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
        if (utf8.size() > 32765) {
            *error = QStringLiteral("значение параметра длиннее 32765 байт");
            return false;
        }
        store.resize(utf8.size() + 2);
        const ISC_USHORT len = ISC_USHORT(utf8.size());
        std::memcpy(store.data(), &len, 2);
        std::memcpy(store.data() + 2, utf8.constData(), size_t(utf8.size()));
        v.sqltype = SQL_VARYING | 1;
        v.sqllen = short(utf8.size());
        v.sqldata = store.data();
        return true;
    }

    // ":NAME" outside literals and comments becomes "?", the names noted in order.
    static bool namedToPositional(const QString& sql, QString* out, std::vector<QString>* names, QString* error)
    {
        out->clear();
        const int n = int(sql.size());
        for (int i = 0; i < n;) {
            const QChar c = sql[i];
            // A negative result is taken as an unclosed string or comment, and a result past i as
            // literal or comment text, which is copied unchanged.
            const int end = skipNonCode(sql, i);
            if (end < 0) {
                *error = QStringLiteral("незакрытая строка или комментарий в запросе");
                return false;
            }
            if (end > i) {
                *out += QStringView(sql).mid(i, end - i);
                i = end;
                continue;
            }
            // A name starts with a letter, digit or underscore and may then also contain '$'. "ID
            // = :ID_1" becomes "ID = ?" with ID_1 noted. A ':' not followed by such a character is
            // copied as it is.
            if (c == QLatin1Char(':') && i + 1 < n && (sql[i + 1].isLetterOrNumber() || sql[i + 1] == QLatin1Char('_'))) {
                int j = i + 1;
                while (j < n && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_') || sql[j] == QLatin1Char('$')))
                    ++j;
                // A name used twice is noted twice, once for each '?', because each placeholder is
                // bound separately.
                names->push_back(sql.mid(i + 1, j - i - 1));
                *out += QLatin1Char('?');
                i = j;
                continue;
            }
            *out += c;
            ++i;
        }
        return true;
    }
};

// Prepares the SQL in a throwaway transaction only to learn its type. A failed prepare is an error
// only when no type was read, so a non-SELECT still returns its type. Returns -1 on error.
int statementType(unsigned attachment, const QString& sql, QString* error)
{
    auto tr = Transaction::start(attachment, error);
    if (!tr)
        return -1;
    Statement st(tr);
    QString why;
    if (!st.prepare(sql, &why) && st.type() < 0) {
        *error = why;
        return -1;
    }
    return st.type();
}

} // namespace fb

// ---------- SqlDataSource ----------

SqlDataSource::SqlDataSource(const QSqlDatabase& db, const QString& sql, ParamValue params)
    : db_(db), sql_(sql), params_(std::move(params))
{
}

SqlDataSource::~SqlDataSource() { close(); }

// Keys are upper-cased so matching ignores case; a setting takes effect at the next open.
void SqlDataSource::setFieldFormat(const QString& field, const QString& pattern) { formats_[field.toUpper()] = pattern; }

void SqlDataSource::setFieldText(const QString& field, std::function<QString(const QVariant&)> text)
{
    texts_[field.toUpper()] = std::move(text);
}

// After an open, the stored column names are returned without touching the database. Otherwise the
// query is checked and prepared but not executed, in a transaction that ends when this returns.
QStringList SqlDataSource::describe(QString* error)
{
    if (!fields_.isEmpty())
        return fields_;
    QString why;
    if (!looksLikeSingleSelect(sql_, &why)) {
        *error = why;
        return {};
    }
    auto tr = fb::Transaction::start(db_, error);
    if (!tr)
        return {};
    fb::Statement st(tr);
    if (!st.prepare(sql_, error))
        return {};
    return st.columns();
}

bool SqlDataSource::open(QString* error)
{
    statement_.reset();
    own_.reset();
    fetched_ = 0;
    atEnd_ = true;
    current_ = -1;
    QString why;
    if (!looksLikeSingleSelect(sql_, &why)) {
        *error = why;
        return false;
    }
    // A transaction in shared_ is used when set; otherwise a new one is started and kept in own_
    // until close or the next open.
    std::shared_ptr<fb::Transaction> tr = shared_;
    if (!tr) {
        own_ = fb::Transaction::start(db_, error);
        if (!own_)
            return false;
        tr = own_;
    }
    statement_ = std::make_unique<fb::Statement>(tr);
    if (!statement_->prepare(sql_, error) || !statement_->execute(params_, error)) {
        statement_.reset();
        own_.reset();
        return false;
    }
    fields_ = statement_->columns();
    fieldFormat_.assign(size_t(fields_.size()), QString());
    fieldText_.assign(size_t(fields_.size()), {});
    for (int i = 0; i < fields_.size(); ++i) {
        const QString key = fields_[i].toUpper();
        if (auto f = formats_.find(key); f != formats_.end())
            fieldFormat_[size_t(i)] = f->second;
        if (auto t = texts_.find(key); t != texts_.end())
            fieldText_[size_t(i)] = t->second;
    }
    atEnd_ = false;
    // Fetching row 0 at once separates an empty result, which still opens with current_ at -1,
    // from a failing first fetch, which leaves its text in error_.
    if (!hasRow(0) && !error_.isEmpty()) {
        *error = error_;
        return false;
    }
    current_ = fetched_ > 0 ? 0 : -1;
    return true;
}

// Rows come strictly in order: asking for row fetched_ fetches it, and any later row gives false.
// Of the rows already fetched, only the last two are held, so with fetched_ at 5, rows 3 and 4
// give true and rows 0 to 2 give false.
bool SqlDataSource::hasRow(int row)
{
    if (row < fetched_)
        return row >= 0 && row >= fetched_ - 2;
    if (row > fetched_ || atEnd_ || !statement_)
        return false;
    error_.clear();
    const int r = statement_->fetch(&error_);
    if (r <= 0) {
        // Once the end or an error is reached, no further fetch is tried; an error's text stays in
        // error_.
        atEnd_ = true;
        return false;
    }
    ++fetched_;
    return true;
}

QVariant SqlDataSource::value(int row, int field) const
{
    if (!statement_ || field < 0 || field >= fields_.size() || row < 0 || row >= fetched_ || row < fetched_ - 2)
        return QVariant();
    // Row fetched_-1 is in the current buffer, and fetched_-2 in the previous one.
    return statement_->value(field, row == fetched_ - 2);
}

QString SqlDataSource::displayText(int row, int field) const
{
    const QVariant v = value(row, field);
    // A text function set for the field takes precedence over its format pattern. defaultText is
    // reached only for a field index outside the lists resolved at open.
    if (field >= 0 && size_t(field) < fieldText_.size() && fieldText_[size_t(field)])
        return fieldText_[size_t(field)](v);
    if (field >= 0 && size_t(field) < fieldFormat_.size())
        return formatValue(fieldFormat_[size_t(field)], v);
    return defaultText(v);
}

// Only records the row; nothing is fetched or checked.
void SqlDataSource::moveTo(int row) { current_ = row; }

// A shared transaction stays with its owner. fields_ and fetched_ are kept, so describe still
// answers from fields_, while value gives null for every row.
void SqlDataSource::close()
{
    statement_.reset();
    own_.reset();
    atEnd_ = true;
}

} // namespace reportengine
