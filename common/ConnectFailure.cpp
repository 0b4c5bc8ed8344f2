#include "common/ConnectFailure.h"

#include "common/DatabaseName.h"
#include "platform/ui/MessageBox.h"

#include <QByteArray>
#include <QEventLoop>
#include <QMetaObject>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <ibase.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Firebird error codes (iberror.h) that the classification reads.
constexpr qint64 kLogin = 335544472;           // isc_login
constexpr qint64 kNetworkError = 335544721;    // isc_network_error
constexpr qint64 kNetLookup = 335544704;       // isc_net_lookup_err
constexpr qint64 kHostUnknown = 335544706;     // isc_host_unknown
constexpr qint64 kNetConnect = 335544722;      // isc_net_connect_err
constexpr qint64 kNetRead = 335544726;         // isc_net_read_err
constexpr qint64 kNetWrite = 335544727;        // isc_net_write_err
constexpr qint64 kServerShutdown = 335544971;  // isc_net_server_shutdown
constexpr qint64 kShutdown = 335544528;        // isc_shutdown
constexpr qint64 kShutdownInProgress = 335544506; // isc_shutinprog
constexpr qint64 kNoPriv = 335544352;          // isc_no_priv
constexpr qint64 kConfAccessDenied = 335544831; // isc_conf_access_denied
constexpr qint64 kIoError = 335544344;         // isc_io_error
constexpr qint64 kIoOpen = 335544734;          // isc_io_open_err
constexpr qint64 kBadDbFormat = 335544323;     // isc_bad_db_format
constexpr qint64 kConnectReject = 335544421;   // isc_connect_reject

// Windows servers send their own error numbers.
constexpr long kWinFileNotFound = 2;
constexpr long kWinPathNotFound = 3;
constexpr long kWinAccessDenied = 5;

void appendItem(QByteArray& dpb, char item, const QByteArray& value)
{
    const QByteArray v = value.left(255);
    dpb += item;
    dpb += char(v.size());
    dpb += v;
}

QString interpret(const ISC_STATUS* status)
{
    QStringList lines;
    char buffer[1024];
    const ISC_STATUS* p = status;
    while (fb_interpret(buffer, sizeof buffer, &p))
        lines << QString::fromUtf8(buffer).trimmed();
    return lines.join(u'\n');
}

// Reads the codes and the operating system's errors out of a status vector.
void readStatus(const ISC_STATUS* s, TConnectFailure& f)
{
    for (int i = 0; i < ISC_STATUS_LENGTH && s[i] != isc_arg_end;) {
        const ISC_STATUS kind = s[i];
        switch (kind) {
        case isc_arg_gds:
            f.codes << qint64(s[i + 1]);
            i += 2;
            break;
        case isc_arg_warning:
            return; // what follows is no part of the failure
        case isc_arg_cstring:
            i += 3;
            break;
        case isc_arg_interpreted:
            f.osTexts << QString::fromLocal8Bit(reinterpret_cast<const char*>(s[i + 1])).trimmed();
            i += 2;
            break;
        case isc_arg_unix:
        case isc_arg_win32:
        case isc_arg_dos:
            f.osErrors << long(s[i + 1]);
            i += 2;
            break;
        default: // strings, numbers, SQL state: two elements each
            i += 2;
            break;
        }
    }
}

// An operating-system error number, or the text a server on another computer
// sent in its place, among these errors.
bool osErrorIs(const TConnectFailure& f, std::initializer_list<int> errnos, std::initializer_list<long> winErrors)
{
    for (const long e : f.osErrors) {
        for (const int n : errnos)
            if (e == n)
                return true;
        for (const long w : winErrors)
            if (e == w)
                return true;
    }
    for (const QString& text : f.osTexts)
        for (const int n : errnos)
            if (const char* words = strerrordesc_np(n); words && text.compare(QLatin1String(words), Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

// What a look at the server's port found before the attachment.
enum class PortAnswer {
    Firebird,     // it answered the connect packet as a Firebird server does
    NotFirebird,  // it answered something else
    Silent,       // it took the connection and said nothing in time
    Unreachable,  // no connection could be made in time
    LeftToClient, // the client library is to judge (refused, closed, not looked at)
    Abandoned,    // the program is ending
};

// A Firebird client's first packet (op_connect for op_attach, protocol 10,
// XDR: each number in four bytes, big-endian; texts by length, padded to
// four), to which any Firebird server answers at once, with op_accept (3),
// op_reject (4), op_response (9), op_accept_data (94) or op_cond_accept (98).
QByteArray connectPacket(const QByteArray& file)
{
    QByteArray p;
    const auto number = [&p](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            p += char((v >> shift) & 0xFF);
    };
    const auto text = [&](const QByteArray& t) {
        number(quint32(t.size()));
        p += t;
        while (p.size() % 4)
            p += '\0';
    };
    number(1);  // op_connect
    number(19); // op_attach
    number(3);  // CONNECT_VERSION3
    number(1);  // arch_generic
    text(file);
    number(1); // one protocol offered
    text({});  // no user identification
    for (quint32 v : {10u, 1u, 2u, 5u, 2u}) // version 10, arch_generic, ptype_rpc..ptype_lazy_send, weight
        number(v);
    return p;
}

enum class Ready { Yes, TimedOut, Woken, Failed };

// Waits until fd is ready for events, the time is up or wake is readable.
Ready waitReady(int fd, short events, int wake, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Ready::TimedOut;
        pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        const int n = ::poll(fds, wake >= 0 ? 2 : 1, int(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Ready::Failed;
        if (wake >= 0 && fds[1].revents)
            return Ready::Woken;
        if (n > 0)
            return Ready::Yes;
    }
}

struct Socket {
    explicit Socket(int fd) : fd(fd) {}
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    const int fd;
};

// Connects to the server's port on a socket of our own and sends the first
// packet. Pure sockets, no client library: the wait ends at once when wake
// becomes readable.
PortAnswer lookAtPort(const TConnectTarget& target, int wake, int timeoutSecs)
{
    const QString port = target.port.isEmpty() ? QStringLiteral("3050") : target.port;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // an address in brackets ("[::1]") is looked up without them
    QString host = target.host;
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (::getaddrinfo(host.toLocal8Bit().constData(), port.toLocal8Bit().constData(), &hints, &found) != 0)
        return PortAnswer::LeftToClient; // an unknown host: the library's words
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ::freeaddrinfo);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSecs);
    const auto waitFor = [&](const Socket& s, short events) { return waitReady(s.fd, events, wake, deadline); };
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const Socket s(::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (s.fd < 0)
            continue;
        if (::connect(s.fd, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS)
                continue; // refused: another address, else the library says so
            switch (waitFor(s, POLLOUT)) {
            case Ready::Yes: break;
            case Ready::TimedOut: return PortAnswer::Unreachable;
            case Ready::Woken: return PortAnswer::Abandoned;
            case Ready::Failed: return PortAnswer::LeftToClient;
            }
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
                continue;
        }
        const QByteArray packet = connectPacket(target.file.toLocal8Bit());
        if (::send(s.fd, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL) != packet.size())
            return PortAnswer::LeftToClient;
        // the operation's four bytes; a reply cut shorter is no Firebird's
        unsigned char reply[4] = {};
        qsizetype got = 0;
        while (got < 4) {
            switch (waitFor(s, POLLIN)) {
            case Ready::Yes: break;
            case Ready::TimedOut: return got == 0 ? PortAnswer::Silent : PortAnswer::NotFirebird;
            case Ready::Woken: return PortAnswer::Abandoned;
            case Ready::Failed: return PortAnswer::LeftToClient;
            }
            const ssize_t n = ::recv(s.fd, reply + got, size_t(4 - got), 0);
            if (n > 0)
                got += n;
            else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                break; // closed or broken
        }
        if (got == 0)
            return PortAnswer::LeftToClient; // closed at once: the library tells its own words
        if (got < 4)
            return PortAnswer::NotFirebird;
        const quint32 op = (quint32(reply[0]) << 24) | (quint32(reply[1]) << 16) | (quint32(reply[2]) << 8) | reply[3];
        for (quint32 firebird : {3u, 4u, 9u, 94u, 98u})
            if (op == firebird)
                return PortAnswer::Firebird;
        return PortAnswer::NotFirebird;
    }
    return PortAnswer::LeftToClient;
}

} // namespace

TConnectTarget ParseConnectionString(const QString& database)
{
    TConnectTarget t;
    const QString s = database.trimmed();
    if (s.startsWith(QLatin1String("\\\\"))) { // \\HOST@PORT\FILE or \\HOST\FILE
        const int slash = s.indexOf(u'\\', 2);
        QString server = s.mid(2, slash < 0 ? -1 : slash - 2);
        t.file = slash < 0 ? QString() : s.mid(slash + 1);
        const int at = server.indexOf(u'@');
        if (at >= 0) {
            t.port = server.mid(at + 1);
            server.truncate(at);
        }
        t.host = server;
        return t;
    }
    // a path of this computer never names a host, whatever it holds
    const auto hostLike = [](const QString& h) { return !h.startsWith(u'/') && !h.contains(u'\\'); };
    const int colon = s.indexOf(u':');
    const int at = s.indexOf(u'@');
    if (at > 0 && (colon < 0 || at < colon) && hostLike(s.left(at)) && !s.left(at).contains(u'/') &&
        !s.startsWith(u'[')) { // HOST@FILE
        t.host = s.left(at);
        t.file = s.mid(at + 1);
        return t;
    }
    // Firebird's own forms, as the file field takes them
    const TDatabaseName name = ParseDatabaseName(s);
    if (!name.host.isEmpty()) { // HOST/PORT:FILE, HOST:FILE, [ADDRESS]/PORT:FILE, inet://...
        t.host = name.host;
        t.port = name.port;
        t.file = name.file;
        t.tcp = true;
        return t;
    }
    t.file = name.error.isEmpty() ? name.file : s;
    return t;
}

TConnectFailure TryAttach(const QString& database, const QString& user, const QString& password, const QString& charset,
                          int connectTimeout)
{
    // as Qt's driver builds it: the texts in the program's 8-bit encoding
    QByteArray dpb;
    dpb += char(isc_dpb_version1);
    appendItem(dpb, char(isc_dpb_user_name), user.toLocal8Bit());
    appendItem(dpb, char(isc_dpb_password), password.toLocal8Bit());
    if (!charset.isEmpty())
        appendItem(dpb, char(isc_dpb_lc_ctype), charset.toLocal8Bit());
    if (connectTimeout > 0) {
        QByteArray seconds(4, '\0');
        for (int i = 0; i < 4; ++i) // the parameter block's numbers are little-endian
            seconds[i] = char((connectTimeout >> (8 * i)) & 0xFF);
        appendItem(dpb, char(isc_dpb_connect_timeout), seconds);
    }
    const QByteArray name = database.toLocal8Bit();

    TConnectFailure f;
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    if (!isc_attach_database(status, 0, name.constData(), &db, short(dpb.size()), dpb.constData())) {
        ISC_STATUS_ARRAY ignored{};
        isc_detach_database(ignored, &db);
        return f;
    }
    readStatus(status, f);
    f.serverText = interpret(status);
    f.fault = ClassifyConnectFault(f);
    return f;
}

namespace {

// What a look at the port already tells, without the library's attachment:
// false when the library is to judge.
bool portRefusal(PortAnswer answer, TConnectFailure* f)
{
    if (answer == PortAnswer::Silent || answer == PortAnswer::NotFirebird) {
        f->fault = TConnectFault::NotFirebird;
        return true;
    }
    if (answer == PortAnswer::Unreachable) {
        f->fault = TConnectFault::NoServer;
        f->serverText = QString::fromLocal8Bit(strerrordesc_np(ETIMEDOUT));
        return true;
    }
    return false;
}

} // namespace

TConnectFailure TryAttachAfterLook(const QString& database, const QString& user, const QString& password,
                                   const QString& charset)
{
    const TConnectTarget target = ParseConnectionString(database);
    const PortAnswer answer = target.tcp ? lookAtPort(target, -1, kStartConnectTimeout) : PortAnswer::LeftToClient;
    TConnectFailure f;
    if (!portRefusal(answer, &f))
        f = TryAttach(database, user, password, charset, kStartConnectTimeout);
    return f;
}

TConnectFailure TryAttachWhileWaiting(const QString& database, const QString& user, const QString& password,
                                      const QString& charset, bool* abandoned)
{
    // Shared with the worker, which may outlive this call: a look at the
    // port is left running when the program ends (it ends at once, or in a
    // name lookup that nothing can break off, and touches nothing else).
    struct Attempt {
        std::mutex mutex;
        bool abandoned = false;
        bool attaching = false; // inside the client library: waited for
        int wake[2] = {-1, -1};
        TConnectFailure result;
        ~Attempt()
        {
            for (int fd : wake)
                if (fd >= 0)
                    ::close(fd);
        }
    };
    auto attempt = std::make_shared<Attempt>();
    if (::pipe2(attempt->wake, O_CLOEXEC) != 0)
        attempt->wake[0] = attempt->wake[1] = -1;
    QEventLoop loop;
    const TConnectTarget target = ParseConnectionString(database);
    std::thread worker([attempt, &loop, target, database, user, password, charset] {
        const PortAnswer answer =
            target.tcp ? lookAtPort(target, attempt->wake[0], kStartConnectTimeout) : PortAnswer::LeftToClient;
        std::unique_lock lock(attempt->mutex);
        if (attempt->abandoned || answer == PortAnswer::Abandoned)
            return;
        TConnectFailure f;
        if (!portRefusal(answer, &f)) {
            attempt->attaching = true;
            lock.unlock();
            f = TryAttach(database, user, password, charset, kStartConnectTimeout);
            lock.lock();
        }
        attempt->result = f;
        if (!attempt->abandoned)
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    *abandoned = !ui::runWait(loop, "attach");
    {
        std::lock_guard lock(attempt->mutex);
        if (*abandoned) {
            attempt->abandoned = true;
            if (attempt->wake[1] >= 0)
                [[maybe_unused]] auto n = ::write(attempt->wake[1], "x", 1);
        }
        if (*abandoned && !attempt->attaching) {
            worker.detach();
            return {};
        }
    }
    // the library cannot break an attachment off (its shutdown waits for
    // it), but it is made only to a server that answers, and its own
    // time-out ends it
    worker.join();
    return attempt->result;
}

TConnectFault ClassifyConnectFault(const TConnectFailure& f)
{
    const auto has = [&f](qint64 code) { return f.codes.contains(code); };
    if (f.codes.isEmpty())
        return f.serverText.isEmpty() ? TConnectFault::None : TConnectFault::Other;
    if (has(kLogin))
        return TConnectFault::Login;
    if (has(kNetLookup) || has(kHostUnknown))
        return TConnectFault::UnknownHost;
    if (has(kNetworkError) || has(kNetConnect) || has(kNetRead) || has(kNetWrite) || has(kServerShutdown))
        return TConnectFault::NoServer;
    // the client's words when the other end took the connection and then
    // said nothing in the client's time, or nothing a Firebird server says
    if (f.codes == QList<qint64>{kConnectReject})
        return TConnectFault::NotFirebird;
    if (has(kShutdown) || has(kShutdownInProgress))
        return TConnectFault::ShutDown;
    if (has(kNoPriv) || has(kConfAccessDenied))
        return TConnectFault::FileRefused;
    if (has(kIoError) && has(kIoOpen)) {
        if (osErrorIs(f, {ENOENT, ENOTDIR}, {kWinFileNotFound, kWinPathNotFound}))
            return TConnectFault::NoFile;
        if (osErrorIs(f, {EACCES, EPERM, EROFS}, {kWinAccessDenied}))
            return TConnectFault::FileRefused;
        return TConnectFault::Other;
    }
    // the file opened but what it holds is no database (or it is a folder)
    if (has(kIoError) || has(kBadDbFormat))
        return TConnectFault::NotADatabase;
    return TConnectFault::Other;
}

QString ConnectFailureText(const TConnectFailure& f, const QString& database, const QString& user)
{
    const TConnectTarget t = ParseConnectionString(database);
    const QString host = t.host.isEmpty() ? QStringLiteral("localhost") : t.host;
    const QString port = t.port.isEmpty() ? QStringLiteral("3050") : t.port;
    const QString file = t.file.isEmpty() ? database : t.file;
    QString sentence;
    switch (f.fault) {
    case TConnectFault::None:
        return {};
    case TConnectFault::Login:
        sentence = QStringLiteral("Сервер базы данных не принял имя пользователя %1 и пароль: пароль неверен или "
                                  "такого пользователя на сервере нет. Проверьте пароль пользователя %1.")
                       .arg(user);
        break;
    case TConnectFault::NoServer:
        sentence = QStringLiteral("Нет связи с сервером базы данных на компьютере \"%1\" (порт %2): сервер Firebird "
                                  "там не запущен, порт закрыт или компьютер недоступен по сети.")
                       .arg(host, port);
        break;
    case TConnectFault::UnknownHost:
        sentence = QStringLiteral("Компьютер \"%1\" не найден: такое имя в сети неизвестно. Проверьте имя компьютера "
                                  "с сервером базы данных.")
                       .arg(host);
        break;
    case TConnectFault::NoFile:
        sentence = QStringLiteral("Файла базы данных \"%1\" нет на компьютере сервера. Проверьте путь к файлу: он "
                                  "указывается так, как его видит компьютер сервера.")
                       .arg(file);
        break;
    case TConnectFault::FileRefused:
        sentence = QStringLiteral("Сервер базы данных не может открыть файл \"%1\" для чтения и записи: у сервера нет "
                                  "прав на этот файл или его папку, или его настройки запрещают этот путь.")
                       .arg(file);
        break;
    case TConnectFault::NotADatabase:
        sentence = QStringLiteral("Файл \"%1\" не является базой данных Firebird или повреждён.").arg(file);
        break;
    case TConnectFault::ShutDown:
        sentence = QStringLiteral("База данных \"%1\" выключена (shutdown): подключаться к ней нельзя, пока её не "
                                  "вернут в работу.")
                       .arg(file);
        break;
    case TConnectFault::NotFirebird:
        sentence = QStringLiteral("На компьютере \"%1\" соединение с портом %2 принято, но сервер Firebird на нём не "
                                  "отвечает: скорее всего, указан не тот порт или этот порт занят другой программой. "
                                  "Проверьте порт сервера базы данных (обычно 3050).")
                       .arg(host, port);
        break;
    case TConnectFault::Other:
        sentence = QStringLiteral("Не удалось подключиться к базе данных \"%1\".").arg(file);
        break;
    }
    return f.serverText.isEmpty() ? sentence : sentence + QStringLiteral("\n\n") + f.serverText;
}
