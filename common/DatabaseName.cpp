#include "common/DatabaseName.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace {

// The field names as the sentences quote them; openBracketSentence compares its field against
// kFileField to choose file or server examples.
const QString kServerField = QStringLiteral("Имя компьютера");
const QString kFileField = QStringLiteral("Файл базы данных");
const QString kExamplePath = QStringLiteral("/var/lib/firebird/3.0/data/weighbridge.fdb");

// Shared by both fields; the caller passes which field's name to quote.
QString portSentence(const QString& port, const QString& field)
{
    return QStringLiteral("Порт \"%1\" в поле «%2» указан неверно: порт — это число от 1 до 65535 (сервер Firebird "
                          "по умолчанию слушает порт 3050).")
        .arg(port, field);
}

QString serverFormSentence(const QString& typed)
{
    return QStringLiteral("В поле «Имя компьютера» указано \"%1\", а это поле принимает только имя или адрес "
                          "компьютера с сервером Firebird, при необходимости с портом через косую черту (например, "
                          "SERVER или SERVER/3050). Путь к файлу базы данных указывается в поле «Файл базы данных».")
        .arg(typed);
}

QString badHostSentence(const QString& host)
{
    return QStringLiteral("В поле «Файл базы данных» имя компьютера \"%1\" записано неверно. Имя базы данных "
                          "записывается как путь к файлу или как компьютер:путь, компьютер/порт:путь (например, "
                          "localhost/3050:%2).")
        .arg(host, kExamplePath);
}

QString noPathSentence(const QString& node)
{
    return QStringLiteral("В поле «Файл базы данных» после компьютера \"%1\" нет пути к файлу. Укажите путь к файлу "
                          "на компьютере сервера, например %1:%2.")
        .arg(node, kExamplePath);
}

// An address of IPv6 alone: hex groups with one "::" or eight groups, an
// address of IPv4 as its last two, a zone after "%".
bool isIpv6(const QString& text)
{
    // A zone with nothing after "%" is refused; any other zone is dropped before the groups are
    // checked.
    QString a = text;
    if (const qsizetype zone = a.indexOf(u'%'); zone >= 0) {
        if (zone == a.size() - 1)
            return false;
        a.truncate(zone);
    }
    static const QRegularExpression v4Tail(QStringLiteral("^(.*:)\\d{1,3}(\\.\\d{1,3}){3}$"));
    if (const QRegularExpressionMatch m = v4Tail.match(a); m.hasMatch())
        a = m.captured(1) + QStringLiteral("0:0");
    // More than two pieces means "::" appears twice.
    const QStringList halves = a.split(QStringLiteral("::"));
    if (halves.size() > 2)
        return false;
    static const QRegularExpression group(QStringLiteral("^[0-9A-Fa-f]{1,4}$"));
    int groups = 0;
    for (const QString& half : halves) {
        // An empty half comes from a leading or trailing "::", as in "::1" or "fe80::".
        if (half.isEmpty())
            continue;
        for (const QString& g : half.split(u':')) {
            if (!group.match(g).hasMatch())
                return false;
            ++groups;
        }
    }
    // With "::" fewer than eight groups are allowed, without it exactly eight: "fe80::1" gives 2
    // groups in two halves and passes, "abc:def" gives 2 in one half and fails.
    return halves.size() == 2 ? groups < 8 : groups == 8;
}

// "fe80::1:/path", "fe80::1/3050:/path": an address of IPv6 without its
// brackets, which Firebird would split at its first colon. The address and
// the path as best told apart (a path that starts as a path wins, else the
// longest address); false when the text does not begin with such an address.
bool bareIpv6(const QString& s, QString* address, QString* path)
{
    // Every ':' and the first '/' are tried as the end of the address; at a '/' only "/PORT:"
    // counts, and anything else ends the search.
    static const QRegularExpression portThenPath(QStringLiteral("^/\\d*:(.*)$"));
    static const QRegularExpression absolute(QStringLiteral("^(/|[A-Za-z]:[\\\\/])"));
    bool found = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c != u':' && c != u'/')
            continue;
        QString rest = s.mid(i + 1);
        if (c == u'/') {
            const QRegularExpressionMatch m = portThenPath.match(s.mid(i));
            if (!m.hasMatch())
                break;
            rest = m.captured(1);
        }
        // A later, longer address replaces an earlier one unless the earlier one left an absolute
        // path and this one would not. For "fe80::1:/path", "fe80" and "fe80:" fail isIpv6,
        // "fe80::1" passes with "/path", and the '/' after it ends the loop.
        if (isIpv6(s.left(i)) && (!found || absolute.match(rest).hasMatch() || !absolute.match(*path).hasMatch())) {
            *address = s.left(i);
            *path = rest;
            found = true;
        }
        if (c == u'/')
            break; // the path has begun
    }
    // The whole text as an address with no path, as "::1" alone, is taken unless an absolute path
    // was already split off.
    if (isIpv6(s) && (!found || !absolute.match(*path).hasMatch())) {
        *address = s;
        *path = QString();
        found = true;
    }
    return found;
}

QString bareIpv6FileSentence(const QString& address, const QString& path)
{
    // With no path typed, the example path fills the suggested forms.
    const QString p = path.isEmpty() ? kExamplePath : path;
    return QStringLiteral("В поле «Файл базы данных» адрес IPv6 \"%1\" записан без квадратных скобок. Адрес IPv6 "
                          "записывается в квадратных скобках: [%1]:%2 или, с портом, [%1]/3050:%2.")
        .arg(address, p);
}

QString bareIpv6ServerSentence(const QString& address)
{
    return QStringLiteral("В поле «Имя компьютера» адрес IPv6 \"%1\" записан без квадратных скобок. Адрес IPv6 "
                          "записывается в квадратных скобках: [%1] или, с портом, [%1]/3050.")
        .arg(address);
}

QString openBracketSentence(const QString& field, const QString& typed)
{
    const QString examples = field == kFileField ? QStringLiteral("[::1]:%1 или [::1]/3050:%1").arg(kExamplePath)
                                                 : QStringLiteral("[::1] или [::1]/3050");
    return QStringLiteral("В поле «%1» в \"%2\" нет закрывающей квадратной скобки: адрес компьютера в квадратных "
                          "скобках записывается целиком, например %3.")
        .arg(field, typed, examples);
}

// "localhost/:path", "SRV/": the mark of a port with none after it.
QString emptyPortSentence(const QString& field, const QString& host, const QString& withPort,
                          const QString& without, bool slash)
{
    return QStringLiteral("В поле «%1» после компьютера \"%2\" %3. Укажите порт числом (например, %4) или уберите "
                          "%5 (%6).")
        .arg(field, host,
             slash ? QStringLiteral("стоит косая черта, а порта за ней нет")
                   : QStringLiteral("стоит двоеточие, а порта за ним нет"),
             withPort, slash ? QStringLiteral("косую черту") : QStringLiteral("двоеточие"), without);
}

// A computer's name or address as Firebird takes it: an address of IPv6 (or
// any) in brackets, else letters, digits, "-", "." and "_".
bool validHost(const QString& host)
{
    // Inside brackets any address characters pass; the address itself is not checked as IPv6 here.
    static const QRegularExpression bracketed(QStringLiteral("^\\[[0-9A-Za-z:.%_-]+\\]$"));
    if (host.startsWith(u'['))
        return bracketed.match(host).hasMatch();
    if (host.isEmpty())
        return false;
    // isLetterOrNumber is Unicode-wide, so non-Latin letters pass too.
    for (const QChar c : host)
        if (!c.isLetterOrNumber() && c != u'-' && c != u'.' && c != u'_')
            return false;
    return true;
}

// "HOST", "HOST:PORT" of a URL (colon: true) or "HOST/PORT" split into its
// two parts; false when a bracket is not closed or something follows it.
bool splitNode(const QString& node, QChar portMark, QString* host, QString* port, bool* hasPort)
{
    // For a bracketed node the port mark is searched only after ']', so the colons of the address
    // are never taken for it; "[::1]/3050" gives host "[::1]" and port "3050", while "[::1]x" is
    // refused.
    int from = 0;
    if (node.startsWith(u'[')) {
        const int close = node.indexOf(u']');
        if (close < 0)
            return false;
        from = close + 1;
        if (from < node.size() && node.at(from) != portMark)
            return false;
    }
    const int mark = node.indexOf(portMark, from);
    *hasPort = mark >= 0;
    *host = mark >= 0 ? node.left(mark) : node;
    *port = mark >= 0 ? node.mid(mark + 1) : QString();
    return true;
}

QString bare(const QString& host)
{
    // Lowercased and unbracketed, so "[::1]" and "::1", or "SRV" and "srv", compare equal.
    QString h = host.toLower();
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    return h;
}

bool sameComputer(const QString& a, const QString& b)
{
    return bare(a) == bare(b) || (IsThisComputer(a) && IsThisComputer(b));
}

// Host, port and file, checked; node is how the computer was written.
TDatabaseName checked(const QString& node, QChar portMark, const QString& file)
{
    TDatabaseName n;
    bool hasPort = false;
    // The unclosed bracket is caught before splitNode, so it gets its own sentence instead of the
    // bad-host one.
    if (node.startsWith(u'[') && !node.contains(u']')) {
        n.error = openBracketSentence(kFileField, node);
        return n;
    }
    // Only URLs reach here with ':' as the port mark; a node with several colons outside brackets
    // is an IPv6 address, and unless the whole node parses as one, the part before its last colon
    // is shown as the address, since a port may follow.
    if (portMark == u':' && !node.startsWith(u'[') && node.count(u':') > 1) {
        // inet://fe80::1/path: the address and, after its last colon, perhaps a port
        const QString address = isIpv6(node) ? node : node.left(node.lastIndexOf(u':'));
        n.error = QStringLiteral("В поле «Файл базы данных» адрес IPv6 \"%1\" записан без квадратных скобок. Адрес "
                                 "IPv6 записывается в квадратных скобках: inet://[%1]/%2 или, с портом, "
                                 "inet://[%1]:3050/%2.")
                      .arg(address, file.isEmpty() ? kExamplePath : file);
        return n;
    }
    if (!splitNode(node, portMark, &n.host, &n.port, &hasPort) || !validHost(n.host)) {
        // When the host part is empty the whole node is quoted.
        n.error = badHostSentence(n.host.isEmpty() ? node : n.host);
        return n;
    }
    if (hasPort && n.port.isEmpty()) {
        const QString path = file.isEmpty() ? kExamplePath : file;
        n.error = portMark == u'/'
                      ? emptyPortSentence(kFileField, n.host, n.host + QStringLiteral("/3050:") + path,
                                          n.host + u':' + path, true)
                      : emptyPortSentence(kFileField, n.host, QStringLiteral("inet://%1:3050/%2").arg(n.host, path),
                                          QStringLiteral("inet://%1/%2").arg(n.host, path), false);
        return n;
    }
    if (hasPort && PortNumber(n.port) == 0) {
        n.error = portSentence(n.port, kFileField);
        return n;
    }
    // The file is set before the path check, so a refusal for a missing path still carries host
    // and port.
    n.file = file;
    // How the computer is quoted in the missing-path sentence, always in the slash form.
    const QString written = hasPort ? n.host + u'/' + n.port : n.host;
    if (file.isEmpty()) {
        n.error = noPathSentence(written);
        return n;
    }
    // "localhost:3051:/path": the port after a colon, as in a web address
    static const QRegularExpression colonPort(QStringLiteral("^(\\d+):(.+)$"));
    // "localhost:3051:/data/x.fdb" splits into node "localhost" and file "3051:/data/x.fdb", which
    // matches, so the sentence offers "localhost/3051:/data/x.fdb"; host and file stay filled.
    if (const QRegularExpressionMatch m = colonPort.match(file); !hasPort && m.hasMatch()) {
        n.error = QStringLiteral("В поле «Файл базы данных» порт записан через двоеточие: \"%1:%2\". Порт отделяется "
                                 "от компьютера косой чертой: %3/%4:%5.")
                      .arg(n.host, file, n.host, m.captured(1), m.captured(2));
    }
    return n;
}

} // namespace

int PortNumber(const QString& port)
{
    // At most five digits are allowed before toInt, so the number cannot overflow; "", "0",
    // "65536" and "30a" all give 0, which callers read as invalid.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,5}$"));
    if (!digits.match(port).hasMatch())
        return 0;
    const int n = port.toInt();
    return n >= 1 && n <= 65535 ? n : 0;
}

TDatabaseName ParseDatabaseName(const QString& text)
{
    const QString s = text.trimmed();
    static const QRegularExpression url(QStringLiteral("^([A-Za-z][A-Za-z0-9]*)://(.*)$"));
    if (const QRegularExpressionMatch m = url.match(s); m.hasMatch()) {
        const QString scheme = m.captured(1).toLower();
        if (scheme != QLatin1String("inet") && scheme != QLatin1String("inet4") && scheme != QLatin1String("inet6")) {
            TDatabaseName n;
            n.error = QStringLiteral("Имя вида \"%1://…\" в поле «Файл базы данных» здесь не подходит: программы "
                                     "подключаются к серверу Firebird по TCP. Укажите путь к файлу или имя вида "
                                     "компьютер/порт:путь, например localhost/3050:%2.")
                          .arg(m.captured(1), kExamplePath);
            return n;
        }
        // as Firebird reads it: the computer up to the first "/", the
        // file after it ("inet:///path": no computer)
        const QString rest = m.captured(2);
        const int slash = rest.indexOf(u'/');
        if (slash == 0) {
            TDatabaseName n;
            n.file = rest;
            return n;
        }
        return checked(slash < 0 ? rest : rest.left(slash), u':', slash < 0 ? QString() : rest.mid(slash + 1));
    }
    int colon = -1;
    if (s.startsWith(u'[')) {
        const int close = s.indexOf(u']');
        // The colon after a bracketed address is searched from ']' on; without ']' or such a colon
        // the text is refused here.
        colon = s.indexOf(u':', close < 0 ? 1 : close + 1);
        if (close < 0 || colon < 0) {
            TDatabaseName n;
            n.error = close < 0 ? openBracketSentence(kFileField, s) : noPathSentence(s);
            return n;
        }
    } else {
        // Bare IPv6 is caught before the first-colon split, which would cut the address at its
        // first colon.
        if (QString address, path; bareIpv6(s, &address, &path)) {
            TDatabaseName n;
            n.error = bareIpv6FileSentence(address, path);
            return n;
        }
        colon = s.indexOf(u':');
        // no colon, a drive letter ("C:\..."), or a path of this computer
        if (colon <= 0 || (colon == 1 && s.at(0).isLetter()))
            return {QString(), QString(), s, QString()};
        const QString head = s.left(colon);
        // A head that already looks like a path, as in "/data/a:b.fdb" or "..\db:x", means the
        // colon belongs to the file name.
        if (head.startsWith(u'/') || head.startsWith(u'.') || head.startsWith(u'~') || head.contains(u'\\'))
            return {QString(), QString(), s, QString()};
    }
    // The computer is everything before the first colon, with '/' as its port mark.
    return checked(s.left(colon), u'/', s.mid(colon + 1));
}

TServerName ParseServerName(const QString& text)
{
    TServerName r;
    const QString s = text.trimmed();
    // An empty field is no error: ResolveDBSettings then takes the computer from the file field.
    if (s.isEmpty())
        return r;
    bool hasPort = false;
    if (s.startsWith(u'[') && !s.contains(u']')) {
        r.error = openBracketSentence(kServerField, s);
        return r;
    }
    // Any colon outside brackets is refused: as an unbracketed IPv6 address when the part before
    // the first '/' parses as one, else as a path or URL typed into the wrong field.
    if (s.contains(u':') && !s.startsWith(u'[')) {
        const QString address = s.section(u'/', 0, 0);
        r.error = isIpv6(address) ? bareIpv6ServerSentence(address) : serverFormSentence(s);
        return r;
    }
    if (!splitNode(s, u'/', &r.host, &r.port, &hasPort) || !validHost(r.host)) {
        // Cleared so no half-split host or port comes back with the refusal.
        r = {};
        r.error = serverFormSentence(s);
        return r;
    }
    if (hasPort && r.port.isEmpty()) {
        r.error = emptyPortSentence(kServerField, r.host, r.host + QStringLiteral("/3050"), r.host, true);
        return r;
    }
    if (hasPort && PortNumber(r.port) == 0) {
        // splitNode cuts at the first '/', so "SRV/30/50" leaves port "30/50"; such a port gets
        // the form sentence, not the port sentence.
        r.error = r.port.contains(u'/') || r.port.contains(u':') ? serverFormSentence(s)
                                                                 : portSentence(r.port, kServerField);
        return r;
    }
    return r;
}

bool IsThisComputer(const QString& host)
{
    // Brackets are stripped and case folded, so "[::1]" and "LOCALHOST" count.
    const QString h = bare(host);
    if (h.isEmpty())
        return false;
    // Any 127.x.x.x of one to three digits per group counts; the groups are not range-checked.
    static const QRegularExpression loopback(QStringLiteral("^127(\\.\\d{1,3}){3}$"));
    if (h == QLatin1String("localhost") || h == QLatin1String("::1") || loopback.match(h).hasMatch())
        return true;
    const QString own = QSysInfo::machineHostName().toLower();
    // The host name alone also matches a dotted own name: with own name "scale1.plant.local",
    // "scale1" counts.
    return !own.isEmpty() && (h == own || h == own.section(u'.', 0, 0));
}

TDBResolved ResolveDBSettings(const TDBSettings& typed)
{
    // Settings start as typed, so a refusal still carries what was typed; refuse returns a copy
    // with the sentence and the field to correct.
    TDBResolved r;
    r.settings = typed;
    const auto refuse = [&r](TDBField field, const QString& sentence) {
        r.error = sentence;
        r.field = field;
        return r;
    };
    const TDatabaseName file = ParseDatabaseName(typed.file);
    if (!file.error.isEmpty())
        return refuse(TDBField::File, file.error);
    // The file field keeps only the path from here on.
    r.settings.file = file.file;
    // Any protocol outside 1..3 is treated as the local server; the server field is not parsed
    // then and stays as typed.
    if (typed.protocol < 1 || typed.protocol > 3) { // the server on this computer
        if (!file.host.isEmpty() && !IsThisComputer(file.host))
            return refuse(TDBField::File,
                          QStringLiteral("Протокол «Локальный» подключается к серверу Firebird этого компьютера, а в "
                                         "поле «Файл базы данных» указан компьютер \"%1\". Для сервера на другом "
                                         "компьютере выберите протокол «TCP» и укажите компьютер в поле «Имя "
                                         "компьютера», а в поле «Файл базы данных» оставьте путь к файлу на том "
                                         "компьютере.")
                              .arg(file.host));
        if (!file.port.isEmpty())
            r.settings.port = PortNumber(file.port);
        return r;
    }
    const TServerName server = ParseServerName(typed.server);
    if (!server.error.isEmpty())
        return refuse(TDBField::Server, server.error);
    // Under a network protocol some computer must come from one of the two fields.
    if (server.host.isEmpty() && file.host.isEmpty())
        return refuse(TDBField::Server, QStringLiteral("Имя компьютера с установленным сервером FireBird не выбрано."));
    if (!server.host.isEmpty() && !file.host.isEmpty() && !sameComputer(server.host, file.host))
        return refuse(TDBField::File,
                      QStringLiteral("В поле «Имя компьютера» указан компьютер \"%1\", а в поле «Файл базы данных» — "
                                     "другой компьютер, \"%2\". Компьютер с сервером указывается в поле «Имя "
                                     "компьютера», а в поле «Файл базы данных» — путь к файлу на том компьютере, без "
                                     "имени компьютера.")
                          .arg(server.host, file.host));
    // Ports are compared as numbers, so "03050" and "3050" agree; both were already checked by the
    // parsers.
    if (!server.port.isEmpty() && !file.port.isEmpty() && PortNumber(server.port) != PortNumber(file.port))
        return refuse(TDBField::File, QStringLiteral("Порт сервера указан по-разному: %1 в поле «Имя компьютера» и %2 "
                                                     "в поле «Файл базы данных». Укажите порт в одном из этих полей.")
                                          .arg(server.port, file.port));
    // The server field wins when filled; PortNumber here never gives 0, since both parsers refused
    // bad ports.
    r.settings.server = server.host.isEmpty() ? file.host : server.host;
    const QString port = server.port.isEmpty() ? file.port : server.port;
    if (!port.isEmpty())
        r.settings.port = PortNumber(port);
    return r;
}
