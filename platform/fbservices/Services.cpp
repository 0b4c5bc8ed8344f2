#include "platform/fbservices/Services.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <ibase.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace fbsvc {

namespace {

// A service parameter block being built.
class Spb {
public:
    explicit Spb(char first) { bytes_.push_back(first); }
    Spb& tag(char t)
    {
        bytes_.push_back(t);
        return *this;
    }
    // a string with a one-byte length (attach parameters)
    Spb& shortString(char t, const QByteArray& s)
    {
        bytes_.push_back(t);
        bytes_.push_back(static_cast<char>(qMin<qsizetype>(s.size(), 255)));
        bytes_.append(s.constData(), qMin<qsizetype>(s.size(), 255));
        return *this;
    }
    // a string with a two-byte length (start parameters)
    Spb& string(char t, const QByteArray& s)
    {
        const auto n = static_cast<unsigned>(qMin<qsizetype>(s.size(), 65535));
        bytes_.push_back(t);
        bytes_.push_back(static_cast<char>(n & 0xFF));
        bytes_.push_back(static_cast<char>(n >> 8));
        bytes_.append(s.constData(), n);
        return *this;
    }
    Spb& integer(char t, quint32 v)
    {
        bytes_.push_back(t);
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Spb& byte(char t, char v)
    {
        bytes_.push_back(t);
        bytes_.push_back(v);
        return *this;
    }
    const char* data() const { return bytes_.data(); }
    unsigned short size() const { return static_cast<unsigned short>(bytes_.size()); }

private:
    std::string bytes_;
};

QString statusText(const ISC_STATUS* status)
{
    QString text;
    const ISC_STATUS* p = status;
    char buf[1024];
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!text.isEmpty())
            text += u'\n';
        text += QString::fromUtf8(buf);
    }
    return text.isEmpty() ? QStringLiteral("error %1").arg(status[1]) : text;
}

// The error codes of a status vector, up to its warnings, and the first
// operating system's error number among them.
QList<qint64> statusCodes(const ISC_STATUS* status, int* osError)
{
    QList<qint64> codes;
    for (const ISC_STATUS* p = status; *p != isc_arg_end && *p != isc_arg_warning;) {
        const ISC_STATUS type = *p++;
        if (type == isc_arg_gds)
            codes << qint64(*p);
        else if (type == isc_arg_unix && *osError == 0)
            *osError = int(*p);
        p += type == isc_arg_cstring ? 2 : 1;
    }
    return codes;
}

void keepStatus(ServiceOutput& out, const ISC_STATUS* status)
{
    out.errorText = statusText(status);
    out.osError = 0;
    out.errorCodes = statusCodes(status, &out.osError);
}

bool failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

QByteArray path(const QString& p) { return QFile::encodeName(p); }

std::mutex waiterMutex;
CallWaiter& waiterSlot()
{
    static CallWaiter w;
    return w;
}

// call, handed to the process's waiter when there is one; its result lives
// with the work, which may outlive this call when the waiter gives up.
template <class R>
R guarded(CallKind kind, std::function<R()> call, const std::function<R(const ServiceOutput&)>& unanswered)
{
    CallWaiter waiter;
    {
        std::lock_guard lock(waiterMutex);
        waiter = waiterSlot();
    }
    if (!waiter)
        return call();
    auto result = std::make_shared<R>();
    const CallWait wait = waiter(kind, [result, call = std::move(call)] { *result = call(); });
    if (wait.done)
        return std::move(*result);
    ServiceOutput out;
    out.notStarted = true;
    out.noAnswer = true;
    out.errorText = wait.why;
    return unanswered(out);
}

ServiceOutput asItIs(const ServiceOutput& out) { return out; }

// Attaches, starts the action, reads its output to the end, detaches. With
// an input, the service reads it as its standard input: the server asks for
// so many bytes in an answer, and the next query sends them.
bool attach(const ServiceLogin& login, isc_svc_handle& handle, ServiceOutput& out)
{
    ISC_STATUS_ARRAY status{};
    Spb spb(isc_spb_version);
    spb.tag(isc_spb_current_version)
        .shortString(isc_spb_user_name, login.user.toUtf8())
        .shortString(isc_spb_password, login.password.toUtf8());
    // the client's default providers end with a connection to the server on
    // this computer when no engine is found here
    if (login.embedded)
        spb.shortString(isc_spb_config, QByteArrayLiteral("Providers = Engine12"));
    const QByteArray name = login.managerName().toUtf8();
    if (isc_service_attach(status, 0, name.constData(), &handle, spb.size(), spb.data()) || failed(status)) {
        out.notStarted = true;
        keepStatus(out, status);
        return false;
    }
    return true;
}

ServiceOutput runHere(const ServiceLogin& login, const Spb& action, QIODevice* input,
                      const std::function<void(const QString&)>& onLine)
{
    ServiceOutput out;
    ISC_STATUS_ARRAY status{};
    isc_svc_handle handle = 0;
    if (!attach(login, handle, out))
        return out;
    auto take = [&](const QByteArray& bytes) {
        out.lines << QString::fromUtf8(bytes);
        if (onLine) {
            QStringList line{out.lines.last()};
            CleanServiceOutput(line);
            if (!line.isEmpty())
                onLine(line.first());
        }
    };

    if (isc_service_start(status, &handle, nullptr, action.size(), action.data()) || failed(status)) {
        out.notStarted = true;
        keepStatus(out, status);
        ISC_STATUS_ARRAY ignored{};
        isc_service_detach(ignored, &handle);
        return out;
    }

    const char lineOnly[] = {isc_info_svc_line};
    const char withInput[] = {isc_info_svc_stdin, isc_info_svc_line};
    QByteArray send;    // what the service asked of its input, sent with the next query
    QByteArray pending; // a line cut by a full buffer
    for (;;) {
        char buffer[16384];
        const char* request = input ? withInput : lineOnly;
        const short requestSize = input ? short(sizeof withInput) : short(sizeof lineOnly);
        if (isc_service_query(status, &handle, nullptr, static_cast<unsigned short>(send.size()),
                              send.isEmpty() ? nullptr : send.constData(), requestSize, request, sizeof buffer,
                              buffer) ||
            failed(status)) {
            keepStatus(out, status);
            break;
        }
        send.clear();
        const char* p = buffer;
        const char* end = buffer + sizeof buffer;
        bool ended = false;
        bool truncated = false;
        quint32 wanted = 0;
        while (p < end && *p != isc_info_end) {
            const char item = *p++;
            if (item == isc_info_svc_line) {
                if (end - p < 2)
                    break;
                const int len = static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8);
                p += 2;
                if (len == 0) {
                    ended = true;
                    continue;
                }
                pending.append(p, qMin<qsizetype>(len, end - p));
                p += len;
                if (!truncated) {
                    take(pending);
                    pending.clear();
                }
            } else if (item == isc_info_svc_stdin) {
                if (end - p < 4)
                    break;
                wanted = static_cast<quint32>(isc_vax_integer(p, 4));
                p += 4;
            } else if (item == isc_info_truncated) {
                truncated = true;
                break;
            } else if (item == isc_info_svc_timeout || item == isc_info_data_not_ready) {
                continue;
            } else {
                break; // an item we did not ask for: stop reading this buffer
            }
        }
        if (wanted > 0) {
            // an empty line is not the end while the service waits for input;
            // at the input's end an empty chunk tells it so
            const QByteArray chunk = input->read(qMin<quint32>(wanted, 32768));
            send.append(char(isc_info_svc_line));
            send.append(char(chunk.size() & 0xFF));
            send.append(char(chunk.size() >> 8));
            send.append(chunk);
            continue;
        }
        if (ended)
            break;
    }
    if (!pending.isEmpty())
        take(pending);

    ISC_STATUS_ARRAY ignored{};
    isc_service_detach(ignored, &handle);
    return out;
}

ServiceOutput run(const ServiceLogin& login, const Spb& action, CallKind kind = CallKind::Question,
                  QIODevice* input = nullptr, const std::function<void(const QString&)>& onLine = {})
{
    if (input || onLine)
        return runHere(login, action, input, onLine);
    return guarded<ServiceOutput>(kind, [login, action] { return runHere(login, action, nullptr, {}); }, asItIs);
}

} // namespace

void SetCallWaiter(CallWaiter waiter)
{
    std::lock_guard lock(waiterMutex);
    waiterSlot() = std::move(waiter);
}

QString ServiceLogin::managerName() const
{
    return server.isEmpty() || embedded ? QStringLiteral("service_mgr") : server + QStringLiteral(":service_mgr");
}

void CleanServiceOutput(QStringList& lines)
{
    for (QString& line : lines)
        line.removeIf([](QChar c) { return c.unicode() < 32; });
    lines.removeIf([](const QString& l) { return l.isEmpty(); });
}

bool IsPageSizeNote(const QString& line)
{
    return line.contains(QLatin1String("Reducing the database page size from"));
}

bool IsProgressLine(const QString& line)
{
    // gbak's verbose messages begin in lower case or with a count; its
    // errors ("gbak: ERROR:"), warnings, notes and its closing line in upper
    // case. A line of another form counts as an error: a restore is never
    // taken for whole on a line that was not understood.
    static const QRegularExpression progress(QStringLiteral("^gbak:\\s*([a-z]|\\d+ records? )"));
    return progress.match(line).hasMatch();
}

namespace {

// The cleaned lines that may tell of a failure: neither notes nor progress.
QStringList reportLines(const ServiceOutput& out)
{
    QStringList lines = out.lines;
    CleanServiceOutput(lines);
    lines.removeIf(IsPageSizeNote);
    if (out.verbose)
        lines.removeIf(IsProgressLine);
    return lines;
}

} // namespace

QStringList ServiceReport(const ServiceOutput& out)
{
    QStringList lines = reportLines(out);
    if (out.errorStatus())
        lines << out.errorText.split(u'\n', Qt::SkipEmptyParts);
    return lines;
}

QStringList ServiceNotes(const ServiceOutput& out)
{
    QStringList lines = out.lines;
    CleanServiceOutput(lines);
    lines.removeIf([](const QString& l) { return !IsPageSizeNote(l); });
    return lines;
}

bool ServiceSucceeded(const ServiceOutput& out)
{
    if (out.notStarted || out.errorStatus())
        return false;
    return reportLines(out).size() <= 1;
}

ServiceFault FaultOf(const ServiceOutput& out)
{
    const auto any = [&](std::initializer_list<ISC_STATUS> codes) {
        return std::any_of(codes.begin(), codes.end(), [&](ISC_STATUS c) { return out.hasError(c); });
    };
    if (out.noAnswer)
        return ServiceFault::NoServer;
    if (any({isc_login}))
        return ServiceFault::Login;
    // a server stopped normally ends its connections with "connection
    // shutdown"
    if (any({isc_network_error, isc_net_connect_err, isc_net_read_err, isc_net_write_err, isc_conn_lost,
             isc_lost_db_connection, isc_att_shutdown}))
        return ServiceFault::NoServer;
    // a program that attaches while the shutdown runs makes it fail with
    // "shutdown in progress"
    if (any({isc_shutfail, isc_shutinprog}))
        return ServiceFault::DatabaseInUse;
    // the operating system's reason comes as text only, in the language of
    // the server's locale: English as a rule, or this program's when both
    // run under one
    const bool noSpace = out.errorText.contains(QLatin1String("No space left on device")) ||
                         out.errorText.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)));
    if (any({isc_gbak_disk_space_ex}) || (any({isc_io_error}) && noSpace))
        return ServiceFault::DiskFull;
    if (any({isc_gbak_open_bkup_error}))
        return ServiceFault::ArchiveNotWritable;
    if (any({isc_gbak_missing_bkup_desc, isc_gbak_inv_bkup_ver, isc_gbak_inv_bkup_ver2}))
        return ServiceFault::NotAnArchive;
    // streamed to the server, an archive that ends early fails the restore's
    // next read
    if (any({isc_gbak_read_error, isc_gbak_unexp_eof}))
        return ServiceFault::ArchiveCut;
    if (any({isc_gbak_string_trunc, isc_gbak_unk_rec_type, isc_gbak_rec_len_exp, isc_gbak_inv_rec_len,
             isc_gbak_exp_data_type, isc_gbak_xdr_len_expected, isc_gbak_decomp_len_error, isc_gbak_unk_type,
             isc_gbak_inv_array_dim, isc_gbak_tbl_missing, isc_gbak_blob_col_missing, isc_gbak_no_tbl_name,
             isc_gbak_invalid_metadata, isc_gbak_invalid_data, isc_gbak_bkup_corrupt}))
        return ServiceFault::ArchiveDamaged;
    return ServiceFault::Other;
}

ServiceOutput Backup(const ServiceLogin& login, const QString& database, const QString& backupFile)
{
    Spb spb(isc_action_svc_backup);
    spb.string(isc_spb_dbname, path(database)).string(isc_spb_bkp_file, path(backupFile));
    return run(login, spb, CallKind::Lengthy);
}

ServiceOutput Restore(const ServiceLogin& login, const QString& backupFile, const QString& database,
                      const RestoreOptions& options)
{
    // The archive is read here and streamed to the server: a restore that
    // meets the end of a cut archive while reading the file itself leaves the
    // server's descriptors in disorder, and the server soon fails.
    QFile archive(backupFile);
    if (!archive.open(QIODevice::ReadOnly)) {
        ServiceOutput out;
        out.notStarted = true;
        out.errorText = archive.errorString() + QStringLiteral(": ") + backupFile;
        return out;
    }
    Spb spb(isc_action_svc_restore);
    spb.string(isc_spb_bkp_file, QByteArrayLiteral("stdin")).string(isc_spb_dbname, path(database));
    spb.integer(isc_spb_options, options.replace ? isc_spb_res_replace : isc_spb_res_create);
    if (options.pageSize > 0)
        spb.integer(isc_spb_res_page_size, static_cast<quint32>(options.pageSize));
    if (options.progressInterval > 0)
        spb.integer(isc_spb_verbint, static_cast<quint32>(options.progressInterval));
    ServiceOutput out = run(login, spb, CallKind::Lengthy, &archive, options.onLine);
    out.verbose = options.progressInterval > 0;
    return out;
}

namespace {

ServiceOutput serverReadyHere(const ServiceLogin& login)
{
    ServiceOutput out;
    isc_svc_handle handle = 0;
    if (!attach(login, handle, out))
        return out;
    // the attachment alone may be granted lazily: a question makes sure
    ISC_STATUS_ARRAY status{};
    const char request[] = {isc_info_svc_server_version};
    char buffer[256];
    if (isc_service_query(status, &handle, nullptr, 0, nullptr, sizeof request, request, sizeof buffer, buffer) ||
        failed(status)) {
        out.notStarted = true;
        keepStatus(out, status);
    }
    ISC_STATUS_ARRAY ignored{};
    isc_service_detach(ignored, &handle);
    return out;
}

} // namespace

ServiceOutput ServerReady(const ServiceLogin& login)
{
    return guarded<ServiceOutput>(CallKind::Question, [login] { return serverReadyHere(login); }, asItIs);
}

ServiceOutput Validate(const ServiceLogin& login, const QString& database)
{
    Spb spb(isc_action_svc_repair);
    spb.string(isc_spb_dbname, path(database))
        .integer(isc_spb_options, isc_spb_rpr_check_db | isc_spb_rpr_validate_db | isc_spb_rpr_full);
    return run(login, spb, CallKind::Lengthy);
}

ServiceOutput Shutdown(const ServiceLogin& login, const QString& database, DatabaseMode mode)
{
    const char state = mode == DatabaseMode::SingleMaintenance  ? char(isc_spb_prp_sm_single)
                       : mode == DatabaseMode::MultiMaintenance ? char(isc_spb_prp_sm_multi)
                                                                : char(isc_spb_prp_sm_full);
    // refused at once while anyone else is attached: nobody is thrown out
    Spb spb(isc_action_svc_properties);
    spb.string(isc_spb_dbname, path(database))
        .byte(isc_spb_prp_shutdown_mode, state)
        .integer(isc_spb_prp_attachments_shutdown, 0);
    return run(login, spb);
}

ServiceOutput Online(const ServiceLogin& login, const QString& database)
{
    Spb spb(isc_action_svc_properties);
    spb.string(isc_spb_dbname, path(database)).byte(isc_spb_prp_online_mode, isc_spb_prp_sm_normal);
    return run(login, spb);
}

namespace {

// The header's lines as the statistics service gives them, by their names
// ("Attributes", "Next transaction", "Database GUID"); empty when the header
// could not be read.
QMap<QString, QString> headerLines(const ServiceLogin& login, const QString& database, ServiceOutput& out, bool* read)
{
    Spb spb(isc_action_svc_db_stats);
    spb.string(isc_spb_dbname, path(database)).integer(isc_spb_options, isc_spb_sts_hdr_pages);
    out = run(login, spb);
    *read = !out.notStarted && !out.errorStatus();
    QMap<QString, QString> lines;
    if (!*read)
        return lines;
    // "\tNext transaction\t\t6", "\tDatabase GUID:\t{...}": a name, then tabs
    static const QRegularExpression split(QStringLiteral("^\\s*([^\\t:]+?):?\\t+(.*?)\\s*$"));
    for (const QString& line : std::as_const(out.lines)) {
        const QRegularExpressionMatch m = split.match(line);
        if (m.hasMatch())
            lines.insert(m.captured(1).simplified(), m.captured(2).simplified());
    }
    return lines;
}

// "Attributes force write, full shutdown": the attributes, empty without.
QString headerAttributes(const ServiceLogin& login, const QString& database, ServiceOutput& out, bool* read)
{
    const QMap<QString, QString> lines = headerLines(login, database, out, read);
    return *read ? QStringLiteral("Attributes ") + lines.value(QStringLiteral("Attributes")) : QString();
}

DatabaseMode modeOfAttributes(const QString& line)
{
    if (line.contains(QLatin1String("single-user maintenance")))
        return DatabaseMode::SingleMaintenance;
    if (line.contains(QLatin1String("multi-user maintenance")))
        return DatabaseMode::MultiMaintenance;
    if (line.contains(QLatin1String("shutdown")))
        return DatabaseMode::FullShutdown;
    if (line.contains(QLatin1String("maintenance")))
        return DatabaseMode::MultiMaintenance;
    return DatabaseMode::Online;
}

} // namespace

DatabaseMode ModeOf(const ServiceLogin& login, const QString& database, ServiceOutput* output)
{
    ServiceOutput out;
    bool read = false;
    const QString attributes = headerAttributes(login, database, out, &read);
    if (output)
        *output = out;
    return read ? modeOfAttributes(attributes) : DatabaseMode::Unknown;
}

DatabaseHeader HeaderOf(const ServiceLogin& login, const QString& database, ServiceOutput* output)
{
    ServiceOutput out;
    bool read = false;
    const QMap<QString, QString> lines = headerLines(login, database, out, &read);
    if (output)
        *output = out;
    bool counted = false;
    const qint64 next = lines.value(QStringLiteral("Next transaction")).toLongLong(&counted);
    // a header without its transaction counter is no header this code knows
    if (!read || !counted || next < 0)
        return {};
    DatabaseHeader h;
    h.mode = modeOfAttributes(QStringLiteral("Attributes ") + lines.value(QStringLiteral("Attributes")));
    h.nextTransaction = next;
    h.pageSize = lines.value(QStringLiteral("Page size")).toInt();
    h.created = lines.value(QStringLiteral("Creation date"));
    h.guid = lines.value(QStringLiteral("Database GUID"));
    // 'Database "/path/site.fdb"', before the header's own lines
    static const QRegularExpression named(QStringLiteral("^\\s*Database\\s+\"(.+)\"\\s*$"));
    for (const QString& line : std::as_const(out.lines)) {
        if (const QRegularExpressionMatch m = named.match(line); m.hasMatch()) {
            h.file = m.captured(1);
            break;
        }
    }
    return h;
}

bool DatabaseOnline(const ServiceLogin& login, const QString& database, QString* why, ServiceOutput* output)
{
    ServiceOutput out;
    bool read = false;
    const QString attributes = headerAttributes(login, database, out, &read);
    if (output)
        *output = out;
    if (!read) {
        *why = out.errorText;
        return false;
    }
    if (modeOfAttributes(attributes) != DatabaseMode::Online) {
        *why = attributes;
        return false;
    }
    return true;
}

namespace {

// The parameters of an attachment to database as login, and its name.
std::string loginDpb(const ServiceLogin& login)
{
    std::string dpb(1, char(isc_dpb_version1));
    auto add = [&dpb](char tag, const QByteArray& value) {
        dpb += tag;
        dpb += char(qMin<qsizetype>(value.size(), 255));
        dpb.append(value.constData(), size_t(qMin<qsizetype>(value.size(), 255)));
    };
    add(isc_dpb_user_name, login.user.toUtf8());
    add(isc_dpb_password, login.password.toUtf8());
    if (login.embedded)
        add(isc_dpb_config, QByteArrayLiteral("Providers = Engine12"));
    return dpb;
}

QByteArray attachmentName(const ServiceLogin& login, const QString& database)
{
    return (login.embedded || login.server.isEmpty() ? QByteArray() : login.server.toUtf8() + ':') + path(database);
}

} // namespace

namespace {

ServiceOutput onlineAttachedHere(const ServiceLogin& login, const QString& database)
{
    ServiceOutput out;
    std::string dpb = loginDpb(login);
    dpb += char(isc_dpb_online);
    dpb += char(1);
    dpb += char(isc_dpb_shut_normal);
    const QByteArray name = attachmentName(login, database);
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    if (isc_attach_database(status, 0, name.constData(), &db, short(dpb.size()), dpb.data()) || failed(status)) {
        out.notStarted = true;
        keepStatus(out, status);
        return out;
    }
    ISC_STATUS_ARRAY ignored{};
    isc_detach_database(ignored, &db);
    return out;
}

struct ModeRead {
    DatabaseMode mode = DatabaseMode::Unknown;
    ServiceOutput out;
};

ModeRead attachedModeHere(const ServiceLogin& login, const QString& database)
{
    ServiceOutput out;
    const std::string dpb = loginDpb(login);
    const QByteArray name = attachmentName(login, database);
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    DatabaseMode mode = DatabaseMode::Unknown;
    if (isc_attach_database(status, 0, name.constData(), &db, short(dpb.size()), dpb.data()) || failed(status)) {
        keepStatus(out, status);
        if (out.hasError(isc_shutdown))
            mode = DatabaseMode::FullShutdown;
    } else {
        isc_tr_handle tr = 0;
        if (isc_start_transaction(status, &tr, 1, &db, 0, nullptr) || failed(status)) {
            keepStatus(out, status);
        } else {
            XSQLDA sqlda{};
            sqlda.version = SQLDA_VERSION1;
            sqlda.sqln = 1;
            sqlda.sqld = 1;
            short value = -1;
            short isNull = 0;
            sqlda.sqlvar[0].sqltype = SQL_SHORT + 1;
            sqlda.sqlvar[0].sqllen = sizeof value;
            sqlda.sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR*>(&value);
            sqlda.sqlvar[0].sqlind = &isNull;
            const char sql[] = "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE";
            if (isc_dsql_exec_immed2(status, &db, &tr, 0, sql, SQL_DIALECT_V6, nullptr, &sqlda) || failed(status)) {
                keepStatus(out, status);
            } else if (!isNull) {
                // 0 online, 1 multi-user, 2 single-user maintenance, 3 full shutdown
                const DatabaseMode modes[] = {DatabaseMode::Online, DatabaseMode::MultiMaintenance,
                                              DatabaseMode::SingleMaintenance, DatabaseMode::FullShutdown};
                if (value >= 0 && value <= 3)
                    mode = modes[value];
            }
            ISC_STATUS_ARRAY ignored{};
            isc_rollback_transaction(ignored, &tr);
        }
        ISC_STATUS_ARRAY ignored{};
        isc_detach_database(ignored, &db);
    }
    return {mode, out};
}

} // namespace

ServiceOutput OnlineAttached(const ServiceLogin& login, const QString& database)
{
    return guarded<ServiceOutput>(CallKind::Question, [login, database] { return onlineAttachedHere(login, database); },
                                  asItIs);
}

DatabaseMode AttachedMode(const ServiceLogin& login, const QString& database, ServiceOutput* run)
{
    const ModeRead r = guarded<ModeRead>(
        CallKind::Question, [login, database] { return attachedModeHere(login, database); },
        [](const ServiceOutput& out) { return ModeRead{DatabaseMode::Unknown, out}; });
    if (run)
        *run = r.out;
    return r.mode;
}

int PageSizeForBlock(qint64 blockSize)
{
    if (blockSize <= 0)
        return 0;
    int size = 4096;
    while (size < blockSize && size < 16384)
        size *= 2;
    return size;
}

} // namespace fbsvc
