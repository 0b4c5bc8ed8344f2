#include "platform/reportengine/PrintQueue.h"

#include <dlfcn.h>
#include <sys/socket.h>

namespace reportengine {
namespace {

// The few calls of the CUPS client (libcups.so.2, whose interface has not
// changed since CUPS 1.2) that the checks need.
struct CupsOption {
    char* name;
    char* value;
};
struct CupsDest {
    char* name;
    char* instance;
    int isDefault;
    int numOptions;
    CupsOption* options;
};

struct Cups {
    const char* (*server)() = nullptr;
    int (*ippPort)() = nullptr;
    int (*encryption)() = nullptr;
    void* (*connect)(const char*, int, void*, int, int, int, int, int*) = nullptr;
    void (*close)(void*) = nullptr;
    CupsDest* (*namedDest)(void*, const char*, const char*) = nullptr;
    const char* (*option)(const char*, int, CupsOption*) = nullptr;
    void (*freeDests)(int, CupsDest*) = nullptr;
    int (*lastError)() = nullptr;
    const char* (*lastErrorString)() = nullptr;

    bool loaded() const { return lastErrorString != nullptr; }
};

template <class F>
bool bind(void* lib, const char* name, F& f)
{
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
}

const Cups& cups()
{
    static const Cups c = [] {
        Cups c;
        void* lib = dlopen("libcups.so.2", RTLD_LAZY); // never closed: Qt's printing uses it too
        if (!lib)
            return Cups{};
        const bool all = bind(lib, "cupsServer", c.server) && bind(lib, "ippPort", c.ippPort)
                         && bind(lib, "cupsEncryption", c.encryption) && bind(lib, "httpConnect2", c.connect)
                         && bind(lib, "httpClose", c.close) && bind(lib, "cupsGetNamedDest", c.namedDest)
                         && bind(lib, "cupsGetOption", c.option) && bind(lib, "cupsFreeDests", c.freeDests)
                         && bind(lib, "cupsLastError", c.lastError)
                         && bind(lib, "cupsLastErrorString", c.lastErrorString);
        return all ? c : Cups{};
    }();
    return c;
}

// IPP statuses from this one on are refusals (client and server errors).
constexpr int kIppErrors = 0x0400;
// An answer within this; a scheduler that takes longer is as good as down.
constexpr int kConnectMs = 5000;
// printer-state of a stopped (disabled) printer.
constexpr const char* kStopped = "5";

QString text(const char* s) { return QString::fromUtf8(s ? s : ""); }

// The queue's name without its instance ("office/copies" is queue "office").
QString queueOf(const QString& printerName) { return printerName.section(QLatin1Char('/'), 0, 0); }

// A connection to the scheduler this process's CUPS client uses.
class Connection {
public:
    Connection()
    {
        const Cups& c = cups();
        http_ = c.connect(c.server(), c.ippPort(), nullptr, AF_UNSPEC, c.encryption(), 1, kConnectMs, nullptr);
    }
    ~Connection()
    {
        if (http_)
            cups().close(http_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    void* get() const { return http_; }

private:
    void* http_ = nullptr;
};

// The queue's attributes as the scheduler gives them with a destination.
class Dest {
public:
    Dest(const Connection& http, const QString& queue)
        : dest_(cups().namedDest(http.get(), queue.toLocal8Bit().constData(), nullptr))
    {
    }
    ~Dest()
    {
        if (dest_)
            cups().freeDests(1, dest_);
    }
    Dest(const Dest&) = delete;
    Dest& operator=(const Dest&) = delete;
    explicit operator bool() const { return dest_ != nullptr; }
    QString option(const char* name) const
    {
        return text(cups().option(name, dest_->numOptions, dest_->options));
    }

private:
    CupsDest* dest_;
};

bool isLocal(const QString& server)
{
    return server.startsWith(QLatin1Char('/')) || server.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
           || server.startsWith(QLatin1String("127.")) || server == QLatin1String("::1")
           || server == QLatin1String("[::1]");
}

QString serviceDownText()
{
    const QString server = text(cups().server());
    if (!isLocal(server))
        return kPrintServiceDown
               + QStringLiteral(" (компьютер %1): документ не напечатан. Проверьте, что этот компьютер включён и "
                                "доступен по сети и служба печати на нём запущена.")
                     .arg(server);
    return kPrintServiceDown
           + QStringLiteral(" (%1): документ не напечатан. Запустите её от имени root командой:\nsystemctl start cups\n"
                            "(где нет systemd: service cups start)")
                 .arg(server);
}

QString notAcceptingText(const QString& queue)
{
    return kPrintRefused
           + QStringLiteral(": принтер «%1» не принимает задания (приём заданий для него выключен в системе печати), "
                            "документ не напечатан. Включите приём от имени root командой:\ncupsaccept %1")
                 .arg(queue);
}

} // namespace

bool isPrintQueueCause(const QString& detail)
{
    return detail.startsWith(kPrintServiceDown) || detail.startsWith(kPrintRefused) || detail.startsWith(kPrintHeld);
}

bool printServiceAnswers(QString* cause)
{
    if (!cups().loaded())
        return true;
    const Connection http;
    if (http.get())
        return true;
    if (cause)
        *cause = serviceDownText();
    return false;
}

QString queueRefusal(const QString& printerName)
{
    if (!cups().loaded())
        return {};
    const Connection http;
    if (!http.get())
        return serviceDownText();
    const QString queue = queueOf(printerName);
    const Dest dest(http, queue);
    if (!dest)
        return kPrintRefused
               + QStringLiteral(": в системе печати нет принтера «%1», документ не напечатан. Её ответ: %2")
                     .arg(queue, text(cups().lastErrorString()));
    if (dest.option("printer-is-accepting-jobs") == QLatin1String("false"))
        return notAcceptingText(queue);
    return {};
}

void markBeforeHandOver(const QString& printerName)
{
    if (!cups().loaded())
        return;
    // a request that succeeds leaves "successful-ok" as this thread's last answer
    const Connection http;
    if (http.get())
        Dest(http, queueOf(printerName));
}

QString handOverOutcome(const QString& printerName)
{
    if (!cups().loaded())
        return {};
    const Cups& c = cups();
    const QString queue = queueOf(printerName);
    if (c.lastError() >= kIppErrors) {
        const QString words = text(c.lastErrorString());
        QString cause;
        if (!printServiceAnswers(&cause))
            return cause;
        if (QString refusal = queueRefusal(printerName); !refusal.isEmpty())
            return refusal;
        return kPrintRefused
               + QStringLiteral(": система печати не приняла задание для принтера «%1», документ не напечатан. "
                                "Её ответ: %2")
                     .arg(queue, words);
    }
    // taken; a stopped printer keeps it in its queue until it is started
    const Connection http;
    if (!http.get())
        return {};
    const Dest dest(http, queue);
    if (dest && dest.option("printer-state") == QLatin1String(kStopped))
        return kPrintHeld
               + QStringLiteral(": принтер «%1» остановлен в системе печати. Задание ждёт в его очереди и будет "
                                "напечатано, когда принтер запустят от имени root командой:\ncupsenable %1")
                     .arg(queue);
    return {};
}

} // namespace reportengine
