/*
 * Bridges Qt code and the Firebird client API: named-parameter SQL is turned into positional SQL,
 * QVariant values are bound into XSQLVAR buffers, and result columns are decoded back into
 * QVariant. TFbIntegerCursor runs statements whose columns are all read as 64-bit integers, inside
 * one read-only snapshot transaction that it starts on first use and commits when destroyed, so
 * its row() results and its open()/fetch() keys all see the same data. TFbStatement must be
 * prepare()d before run(); each of the two calls uses its own short read-committed transaction.
 * The free functions get the attachment handle out of a QSqlDatabase, cancel a running statement
 * and fetch a statement's plan.
 */
#include "common/FbClient.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDriver>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ibase.h>
#include <memory>
#include <vector>

namespace {

// fb_interpret moves p past each status entry it turns into text and returns 0 after the last one,
// so every message of the status vector ends up on its own line.
QString statusText(const ISC_STATUS* status)
{
    QStringList parts;
    char buffer[1024];
    const ISC_STATUS* p = status;
    while (fb_interpret(buffer, sizeof buffer, &p))
        parts << QString::fromUtf8(buffer);
    return parts.join(u'\n');
}

const QRegularExpression& namedParameter()
{
    // Matches a colon and an identifier, so ":DT_EVENT" captures "DT_EVENT"; it is static so it is
    // compiled only once.
    static const QRegularExpression re(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
    return re;
}

// Storage for one bound parameter.
struct Bound {
    short indicator = 0;
    ISC_INT64 integer = 0;
    double real = 0;
    ISC_TIMESTAMP timestamp{};
    ISC_DATE date = 0;
    ISC_TIME time = 0;
    QByteArray text;
};

// Builds the std::tm that the isc_encode functions take, where years count from 1900 and months
// from 0, so month 3 becomes tm_mon 2.
std::tm calendar(const QDate& d, const QTime& time)
{
    std::tm t{};
    t.tm_year = d.year() - 1900;
    t.tm_mon = d.month() - 1;
    t.tm_mday = d.day();
    t.tm_hour = time.hour();
    t.tm_min = time.minute();
    t.tm_sec = time.second();
    return t;
}

// Replaces the type the server described with one chosen from the QVariant's own type; setting the
// low bit (the +1) marks the parameter nullable, which makes the server read sqlind.
void bindParameter(XSQLVAR& v, const QVariant& value, Bound& b)
{
    v.sqlind = &b.indicator;
    v.sqlscale = 0;
    v.sqlsubtype = 0;
    // An invalid or null variant keeps the described type, now nullable, and sets the indicator to
    // -1.
    if (value.isNull() || !value.isValid()) {
        b.indicator = -1;
        v.sqltype = short((v.sqltype & ~1) | 1);
        // the server reads no value; any storage of the declared length will do
        b.text = QByteArray(qMax<int>(v.sqllen, 8), '\0');
        v.sqldata = b.text.data();
        return;
    }
    // Every integer kind, bool included, is sent as a 64-bit integer at scale 0.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::Bool:
        b.integer = value.toLongLong();
        v.sqltype = SQL_INT64 + 1;
        v.sqllen = sizeof b.integer;
        v.sqldata = reinterpret_cast<char*>(&b.integer);
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        b.real = value.toDouble();
        v.sqltype = SQL_DOUBLE + 1;
        v.sqllen = sizeof b.real;
        v.sqldata = reinterpret_cast<char*>(&b.real);
        return;
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        std::tm t = calendar(dt.date(), dt.time());
        isc_encode_timestamp(&t, &b.timestamp);
        // isc_encode_timestamp stores only whole seconds, while the time part counts in
        // ten-thousandths of a second, so 250 ms adds 2500.
        b.timestamp.timestamp_time += ISC_TIME(dt.time().msec() * 10);
        v.sqltype = SQL_TIMESTAMP + 1;
        v.sqllen = sizeof b.timestamp;
        v.sqldata = reinterpret_cast<char*>(&b.timestamp);
        return;
    }
    case QMetaType::QDate: {
        std::tm t = calendar(value.toDate(), QTime(0, 0));
        isc_encode_sql_date(&t, &b.date);
        v.sqltype = SQL_TYPE_DATE + 1;
        v.sqllen = sizeof b.date;
        v.sqldata = reinterpret_cast<char*>(&b.date);
        return;
    }
    case QMetaType::QTime: {
        const QTime tm = value.toTime();
        std::tm t = calendar(QDate(1900, 1, 1), tm);
        isc_encode_sql_time(&t, &b.time);
        b.time += ISC_TIME(tm.msec() * 10);
        v.sqltype = SQL_TYPE_TIME + 1;
        v.sqllen = sizeof b.time;
        v.sqldata = reinterpret_cast<char*>(&b.time);
        return;
    }
    default:
        // text in the connection's character set (UTF8)
        b.text = value.toString().toUtf8();
        v.sqltype = SQL_TEXT + 1;
        // The length is the number of UTF-8 bytes, not characters.
        v.sqllen = short(b.text.size());
        v.sqldata = b.text.data();
        return;
    }
}

struct FreeSqlda {
    void operator()(XSQLDA* d) const { std::free(d); }
};

// calloc zeroes every XSQLVAR, and at least one slot is always allocated; sqln is the capacity,
// while the server writes the real count to sqld, which callers compare with sqln.
std::unique_ptr<XSQLDA, FreeSqlda> sqlda(int columns)
{
    auto* d = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(qMax(1, columns))));
    d->version = SQLDA_VERSION1;
    d->sqln = short(qMax(1, columns));
    return std::unique_ptr<XSQLDA, FreeSqlda>(d);
}

} // namespace

// Each :NAME becomes ? and its value is appended to values, which are not cleared first, in order
// of appearance, so a name used twice yields two entries. Names are matched without regard to case
// and the last matching key wins; a name with no key gives an invalid QVariant, which binds as
// NULL. For example, "A = :dt AND B = :Dt" becomes "A = ? AND B = ?" with the value added twice.
QString FbPositionalSql(const QString& sql, const std::map<QString, QVariant>& named, QVariantList* values)
{
    QString out;
    int from = 0;
    for (auto it = namedParameter().globalMatch(sql); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(sql).mid(from, m.capturedStart() - from);
        out += u'?';
        from = m.capturedEnd();
        const QString name = m.captured(1).toUpper();
        QVariant value;
        for (const auto& [key, v] : named)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                value = v;
        values->push_back(value);
    }
    out += QStringView(sql).mid(from);
    return out;
}

// out has four slots because run() accepts at most four columns; values and indicators are the
// storage that those columns are pointed at.
struct TFbIntegerCursor::Statement {
    isc_stmt_handle handle = 0;
    std::unique_ptr<XSQLDA, FreeSqlda> out = sqlda(4);
    std::unique_ptr<XSQLDA, FreeSqlda> in;
    std::vector<Bound> bound;
    ISC_INT64 values[4] = {};
    short indicators[4] = {};
};

TFbIntegerCursor::TFbIntegerCursor(unsigned attachment) : attachment_(attachment) {}

// Nothing is written in the snapshot, so the commit only ends the transaction.
TFbIntegerCursor::~TFbIntegerCursor()
{
    if (cursor_)
        close(*cursor_);
    if (transaction_) {
        ISC_STATUS_ARRAY ignored;
        isc_tr_handle t = transaction_;
        isc_commit_transaction(ignored, &t);
    }
}

// Only the first call starts a transaction; later calls reuse it, which is what keeps a count and
// the keys fetched after it consistent.
bool TFbIntegerCursor::begin()
{
    if (transaction_)
        return true;
    // read-only snapshot: a count and its keys agree, and nothing is written
    static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_wait};
    ISC_STATUS_ARRAY status;
    FB_API_HANDLE db = attachment_;
    isc_tr_handle t = 0;
    if (isc_start_transaction(status, &t, 1, &db, short(sizeof tpb), tpb)) {
        error_ = statusText(status);
        return false;
    }
    transaction_ = t;
    return true;
}

// columns of -1 accepts 1 to 4 result columns; any other value demands exactly that many. error_
// must be empty on entry, as row() and open() ensure, because a message set here takes precedence
// over the status text.
bool TFbIntegerCursor::run(const QString& sql, const QVariantList& params, Statement& s, int columns)
{
    if (!begin())
        return false;
    ISC_STATUS_ARRAY status;
    FB_API_HANDLE db = attachment_;
    isc_tr_handle t = transaction_;
    const QByteArray text = sql.toUtf8();
    s.in = sqlda(params.size());
    s.bound.resize(params.size());
    const bool failed = [&] {
        if (isc_dsql_allocate_statement(status, &db, &s.handle) ||
            isc_dsql_prepare(status, &t, &s.handle, 0, text.constData(), 3, s.out.get()))
            return true;
        // With columns 1, a statement returning two columns fails with "the statement gives 2
        // columns".
        if (columns >= 0 ? s.out->sqld != columns : (s.out->sqld < 1 || s.out->sqld > 4)) {
            error_ = QStringLiteral("the statement gives %1 columns").arg(s.out->sqld);
            return true;
        }
        for (int i = 0; i < s.out->sqld; ++i) {
            XSQLVAR& column = s.out->sqlvar[i];
            // The server converts each result column to INT64 at scale 0, so a NUMERIC(9,2) value
            // of 12.34 comes back rounded to an integer.
            column.sqltype = SQL_INT64 + 1;
            column.sqlscale = 0;
            column.sqllen = sizeof s.values[i];
            column.sqldata = reinterpret_cast<char*>(&s.values[i]);
            column.sqlind = &s.indicators[i];
        }
        if (isc_dsql_describe_bind(status, &s.handle, 1, s.in.get()))
            return true;
        if (s.in->sqld != params.size()) {
            error_ = QStringLiteral("the statement takes %1 parameters, not %2").arg(s.in->sqld).arg(params.size());
            return true;
        }
        for (int i = 0; i < params.size(); ++i)
            bindParameter(s.in->sqlvar[i], params[i], s.bound[i]);
        // A statement without parameters is executed with no input descriptor.
        return isc_dsql_execute(status, &t, &s.handle, 1, params.isEmpty() ? nullptr : s.in.get()) != 0;
    }();
    if (failed && error_.isEmpty())
        error_ = statusText(status);
    return !failed;
}

void TFbIntegerCursor::close(Statement& s)
{
    if (!s.handle)
        return;
    ISC_STATUS_ARRAY ignored;
    isc_dsql_free_statement(ignored, &s.handle, DSQL_drop);
    s.handle = 0;
}

// Reads the first row, if any, into up to four ints, with NULL becoming 0. If there is no row
// (status 100), values stays empty and the call still returns true. The statement is dropped every
// time.
bool TFbIntegerCursor::row(const QString& sql, const QVariantList& params, QVector<int>* values)
{
    error_.clear();
    values->clear();
    Statement s;
    bool ok = run(sql, params, s, -1);
    if (ok) {
        ISC_STATUS_ARRAY status;
        const ISC_STATUS r = isc_dsql_fetch(status, &s.handle, 1, s.out.get());
        if (r == 0) {
            for (int i = 0; i < s.out->sqld; ++i)
                values->push_back(s.indicators[i] < 0 ? 0 : int(s.values[i]));
        } else if (r != 100) {
            error_ = statusText(status);
            ok = false;
        }
    }
    close(s);
    return ok;
}

// Replaces any earlier cursor; the new one stays open for fetch() and must return exactly one
// column.
bool TFbIntegerCursor::open(const QString& sql, const QVariantList& params)
{
    error_.clear();
    if (cursor_)
        close(*cursor_);
    cursor_ = std::make_unique<Statement>();
    atEnd_ = false;
    return run(sql, params, *cursor_, 1);
}

// Appends up to max keys to out. It returns false before any open() and on a fetch error; once the
// end has been reached, it returns true and adds nothing.
bool TFbIntegerCursor::fetch(int max, QVector<int>* out)
{
    if (!cursor_ || atEnd_)
        return !!cursor_;
    ISC_STATUS_ARRAY status;
    for (int i = 0; i < max; ++i) {
        const ISC_STATUS r = isc_dsql_fetch(status, &cursor_->handle, 1, cursor_->out.get());
        if (r == 100) {
            atEnd_ = true;
            return true;
        }
        if (r != 0) {
            error_ = statusText(status);
            return false;
        }
        out->push_back(cursor_->indicators[0] < 0 ? 0 : int(cursor_->values[0]));
    }
    return true;
}

// buffers and indicators are the output storage that out's sqlvars point at, set up by prepare()
// and reused by each run().
struct TFbStatement::Data {
    FB_API_HANDLE attachment = 0;
    isc_stmt_handle handle = 0;
    std::unique_ptr<XSQLDA, FreeSqlda> out;
    std::unique_ptr<XSQLDA, FreeSqlda> in;
    std::vector<QByteArray> buffers;
    std::vector<short> indicators;
};

TFbStatement::TFbStatement(unsigned attachment) : d_(std::make_unique<Data>())
{
    d_->attachment = attachment;
}

TFbStatement::~TFbStatement()
{
    if (d_->handle) {
        ISC_STATUS_ARRAY ignored;
        isc_dsql_free_statement(ignored, &d_->handle, DSQL_drop);
    }
}

namespace {

// A read-only, read-committed transaction that reads the latest committed version of each row;
// prepare() and run() each start one and commit it before they return.
bool startReading(FB_API_HANDLE* db, isc_tr_handle* t, ISC_STATUS* status)
{
    static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait};
    return isc_start_transaction(status, t, 1, db, short(sizeof tpb), tpb) == 0;
}

// isc_segment means only part of a segment fitted, so reading continues; any other nonzero status,
// the end of the blob included, stops the loop. The bytes are read as UTF-8 whatever the blob's
// subtype, and a blob that cannot be opened gives an invalid QVariant.
QVariant textBlob(FB_API_HANDLE* db, isc_tr_handle* t, ISC_QUAD id)
{
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    if (isc_open_blob2(status, db, t, &blob, &id, 0, nullptr))
        return {};
    QByteArray bytes;
    char segment[8192];
    unsigned short length = 0;
    for (;;) {
        const ISC_STATUS r = isc_get_segment(status, &blob, &length, sizeof segment, segment);
        if (r != 0 && r != isc_segment)
            break;
        bytes.append(segment, length);
    }
    isc_close_blob(status, &blob);
    return QString::fromUtf8(bytes);
}

// A NULL column becomes an invalid QVariant; scaled numerics become doubles, so 12345 at scale -2
// gives 123.45.
QVariant decode(const XSQLVAR& v, FB_API_HANDLE* db, isc_tr_handle* t)
{
    if ((v.sqltype & 1) && *v.sqlind < 0)
        return {};
    const char* p = v.sqldata;
    const auto scaled = [&](double x) { return x / std::pow(10.0, -v.sqlscale); };
    switch (v.sqltype & ~1) {
    // A VARYING value starts with a two-byte length, which is why prepare() adds two bytes to its
    // buffer.
    case SQL_VARYING: {
        short length = 0;
        std::memcpy(&length, p, sizeof length);
        return QString::fromUtf8(p + sizeof length, length);
    }
    case SQL_TEXT:
        // CHAR columns are returned at their full declared length, trailing padding included.
        return QString::fromUtf8(p, v.sqllen);
    case SQL_SHORT: {
        short x;
        std::memcpy(&x, p, sizeof x);
        return v.sqlscale < 0 ? QVariant(scaled(x)) : QVariant(int(x));
    }
    case SQL_LONG: {
        ISC_LONG x;
        std::memcpy(&x, p, sizeof x);
        return v.sqlscale < 0 ? QVariant(scaled(x)) : QVariant(int(x));
    }
    case SQL_INT64: {
        ISC_INT64 x;
        std::memcpy(&x, p, sizeof x);
        return v.sqlscale < 0 ? QVariant(scaled(double(x))) : QVariant(qlonglong(x));
    }
    case SQL_FLOAT: {
        float x;
        std::memcpy(&x, p, sizeof x);
        return double(x);
    }
    case SQL_DOUBLE: {
        double x;
        std::memcpy(&x, p, sizeof x);
        return x;
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP x;
        std::memcpy(&x, p, sizeof x);
        std::tm tm{};
        isc_decode_timestamp(&x, &tm);
        return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                         QTime(tm.tm_hour, tm.tm_min, tm.tm_sec, int(x.timestamp_time % 10000) / 10));
    }
    case SQL_TYPE_DATE: {
        ISC_DATE x;
        std::memcpy(&x, p, sizeof x);
        std::tm tm{};
        isc_decode_sql_date(&x, &tm);
        return QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME x;
        std::memcpy(&x, p, sizeof x);
        std::tm tm{};
        isc_decode_sql_time(&x, &tm);
        return QTime(tm.tm_hour, tm.tm_min, tm.tm_sec, int(x % 10000) / 10);
    }
    case SQL_BOOLEAN:
        return *p != 0;
    // The blob ID is only valid inside the transaction that fetched it, which is why run() passes
    // its own transaction down.
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, p, sizeof id);
        return textBlob(db, t, id);
    }
    default:
        return {};
    }
}

} // namespace

// The statement is described into a one-slot descriptor first; when sqld is larger than sqln, a
// descriptor that fits is allocated and the statement is described again. The input side is
// handled the same way. The transaction used for preparing is committed at once, while the
// statement handle is kept for run().
bool TFbStatement::prepare(const QString& sql)
{
    error_.clear();
    ISC_STATUS_ARRAY status;
    isc_tr_handle t = 0;
    const QByteArray text = sql.toUtf8();
    d_->out = sqlda(1);
    bool ok = startReading(&d_->attachment, &t, status) && !isc_dsql_allocate_statement(status, &d_->attachment, &d_->handle) &&
              !isc_dsql_prepare(status, &t, &d_->handle, 0, text.constData(), 3, d_->out.get());
    if (ok && d_->out->sqld > d_->out->sqln) {
        d_->out = sqlda(d_->out->sqld);
        ok = !isc_dsql_describe(status, &d_->handle, 1, d_->out.get());
    }
    if (ok) {
        d_->in = sqlda(1);
        ok = !isc_dsql_describe_bind(status, &d_->handle, 1, d_->in.get());
        if (ok && d_->in->sqld > d_->in->sqln) {
            d_->in = sqlda(d_->in->sqld);
            ok = !isc_dsql_describe_bind(status, &d_->handle, 1, d_->in.get());
        }
    }
    if (ok) {
        const int columns = d_->out->sqld;
        d_->buffers.assign(columns, QByteArray());
        d_->indicators.assign(columns, 0);
        for (int i = 0; i < columns; ++i) {
            XSQLVAR& v = d_->out->sqlvar[i];
            int size = v.sqllen;
            if ((v.sqltype & ~1) == SQL_VARYING)
                size += sizeof(short);
            // Buffers are at least 8 bytes, so fixed-size types such as INT64 or DOUBLE always
            // fit.
            d_->buffers[i] = QByteArray(qMax(size, 8), '\0');
            v.sqldata = d_->buffers[i].data();
            v.sqlind = &d_->indicators[i];
            // Every column is made nullable, so the server always writes the indicator, which
            // decode() reads.
            v.sqltype = short(v.sqltype | 1);
        }
    } else {
        error_ = statusText(status);
    }
    if (t) {
        ISC_STATUS_ARRAY ignored;
        isc_commit_transaction(ignored, &t);
    }
    return ok;
}

// Rows are appended to rows, which is not cleared first. The whole result set is read and decoded,
// blobs included, before the transaction is committed.
bool TFbStatement::run(const QVariantList& params, QVector<QVector<QVariant>>* rows)
{
    error_.clear();
    if (!d_->handle) {
        error_ = QStringLiteral("the statement is not prepared");
        return false;
    }
    if (d_->in->sqld != params.size()) {
        error_ = QStringLiteral("the statement takes %1 parameters, not %2").arg(d_->in->sqld).arg(params.size());
        return false;
    }
    std::vector<Bound> bound(params.size());
    for (int i = 0; i < params.size(); ++i)
        bindParameter(d_->in->sqlvar[i], params[i], bound[i]);
    ISC_STATUS_ARRAY status;
    isc_tr_handle t = 0;
    bool ok = startReading(&d_->attachment, &t, status) &&
              !isc_dsql_execute(status, &t, &d_->handle, 1, params.isEmpty() ? nullptr : d_->in.get());
    if (ok) {
        const int columns = d_->out->sqld;
        ISC_STATUS r = 0;
        while ((r = isc_dsql_fetch(status, &d_->handle, 1, d_->out.get())) == 0) {
            QVector<QVariant> row(columns);
            for (int i = 0; i < columns; ++i)
                row[i] = decode(d_->out->sqlvar[i], &d_->attachment, &t);
            rows->push_back(std::move(row));
        }
        // Status 100 marks the end of the rows; any other value stops the loop as an error.
        ok = r == 100;
        ISC_STATUS_ARRAY ignored;
        // DSQL_close closes only the cursor, so the prepared statement can be run again.
        isc_dsql_free_statement(ignored, &d_->handle, DSQL_close);
    }
    if (!ok)
        error_ = statusText(status);
    if (t) {
        ISC_STATUS_ARRAY ignored;
        isc_commit_transaction(ignored, &t);
    }
    return ok;
}

// The driver's handle is a QVariant; it is read as an FB_API_HANDLE only when its size matches.
// The result is 0 when the database is closed or the handle is of some other type.
unsigned FbAttachment(const QSqlDatabase& db)
{
    const QVariant h = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || h.metaType().sizeOf() != int(sizeof(FB_API_HANDLE)))
        return 0;
    return *static_cast<const FB_API_HANDLE*>(h.constData());
}

// fb_cancel_raise makes the statement that is currently running on the attachment fail with a
// cancellation error.
void FbCancelStatement(unsigned attachment)
{
    if (attachment == 0)
        return;
    ISC_STATUS_ARRAY status;
    FB_API_HANDLE handle = attachment;
    fb_cancel_operation(status, &handle, fb_cancel_raise);
}

// A cancellation is recognized only by its message text.
bool FbCancelled(const QString& error)
{
    return error.contains(QLatin1String("operation was cancelled"), Qt::CaseInsensitive);
}

// Asks the attachment for a small information item; both the result and the status are ignored.
void FbTakeCancel(unsigned attachment)
{
    if (attachment == 0)
        return;
    FB_API_HANDLE handle = attachment;
    const char items[] = {isc_info_ods_version, isc_info_end};
    char result[32];
    ISC_STATUS_ARRAY status;
    isc_database_info(status, &handle, short(sizeof items), items, short(sizeof result), result);
}

// The named parameters are replaced with ? and left unbound, since preparing needs no values. On
// success error is left untouched. The reply starts with the item code, then a two-byte
// little-endian length that isc_vax_integer reads, then the plan text; if the first byte is not
// the plan item, the plan is empty. The transaction is always rolled back.
QString FbStatementPlan(const QSqlDatabase& db, const QString& sql, QString* error)
{
    FB_API_HANDLE attachment = FbAttachment(db);
    if (attachment == 0) {
        if (error)
            *error = QStringLiteral("not connected");
        return {};
    }
    QVariantList values;
    const QByteArray utf8 = FbPositionalSql(sql, {}, &values).toUtf8();

    ISC_STATUS_ARRAY status;
    isc_tr_handle transaction = 0;
    isc_stmt_handle statement = 0;
    QString plan;
    const auto fail = [&] {
        if (error)
            *error = statusText(status);
    };
    if (isc_start_transaction(status, &transaction, 1, &attachment, 0, nullptr)) {
        fail();
        return {};
    }
    if (isc_dsql_allocate_statement(status, &attachment, &statement)) {
        fail();
    } else if (isc_dsql_prepare(status, &transaction, &statement, 0, utf8.constData(), 3, nullptr)) {
        fail();
    } else {
        const char items[] = {isc_info_sql_get_plan};
        std::vector<char> buffer(32000);
        if (isc_dsql_sql_info(status, &statement, sizeof items, items, short(buffer.size()), buffer.data())) {
            fail();
        } else if (buffer[0] == isc_info_sql_get_plan) {
            const int length = isc_vax_integer(buffer.data() + 1, 2);
            plan = QString::fromUtf8(buffer.data() + 3, length).trimmed();
        }
    }
    ISC_STATUS_ARRAY ignored;
    if (statement)
        isc_dsql_free_statement(ignored, &statement, DSQL_drop);
    isc_rollback_transaction(ignored, &transaction);
    return plan;
}
