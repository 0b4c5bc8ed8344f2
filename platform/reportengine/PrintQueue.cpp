#include "platform/reportengine/PrintQueue.h"

#include "platform/reportengine/WorkProgress.h"
#include "platform/ui/MessageBox.h"

#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include <dlfcn.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <thread>

namespace reportengine {
namespace {

// The few calls of the CUPS client (libcups.so.2, whose interface has not
// changed since CUPS 1.2) that the checks need.
struct Cups {
    const char* (*server)() = nullptr;
    int (*ippPort)() = nullptr;
    int (*encryption)() = nullptr;
    void (*setServer)(const char*) = nullptr;
    void* (*connect)(const char*, int, void*, int, int, int, int, int*) = nullptr;
    void (*setTimeout)(void*, double, int (*)(void*, void*), void*) = nullptr;
    void (*close)(void*) = nullptr;
    void* (*newRequest)(int) = nullptr;
    void* (*addString)(void*, int, int, const char*, const char*, const char*) = nullptr;
    void* (*addStrings)(void*, int, int, const char*, int, const char*, const char* const*) = nullptr;
    void* (*doRequest)(void*, void*, const char*) = nullptr;
    int (*statusCode)(void*) = nullptr;
    void* (*findAttribute)(void*, const char*, int) = nullptr;
    int (*integer)(void*, int) = nullptr;
    int (*boolean)(void*, int) = nullptr;
    void (*deleteIpp)(void*) = nullptr;
    int (*lastError)() = nullptr;
    const char* (*lastErrorString)() = nullptr;
    // the library's own way to set this thread's last answer; without it the
    // hand-over's answer is read as it stands
    void (*setError)(int, const char*, int) = nullptr;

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
                         && bind(lib, "cupsEncryption", c.encryption) && bind(lib, "cupsSetServer", c.setServer)
                         && bind(lib, "httpConnect2", c.connect) && bind(lib, "httpSetTimeout", c.setTimeout)
                         && bind(lib, "httpClose", c.close) && bind(lib, "ippNewRequest", c.newRequest)
                         && bind(lib, "ippAddString", c.addString) && bind(lib, "ippAddStrings", c.addStrings)
                         && bind(lib, "cupsDoRequest", c.doRequest) && bind(lib, "ippGetStatusCode", c.statusCode)
                         && bind(lib, "ippFindAttribute", c.findAttribute) && bind(lib, "ippGetInteger", c.integer)
                         && bind(lib, "ippGetBoolean", c.boolean) && bind(lib, "ippDelete", c.deleteIpp)
                         && bind(lib, "cupsLastError", c.lastError)
                         && bind(lib, "cupsLastErrorString", c.lastErrorString);
        if (!all)
            return Cups{};
        bind(lib, "_cupsSetError", c.setError);
        return c;
    }();
    return c;
}

// IPP's numbers (RFC 8011, and CUPS's own operation).
constexpr int kOperationGroup = 0x01;
constexpr int kKeyword = 0x44;
constexpr int kUri = 0x45;
constexpr int kAnyTag = 0x00;
constexpr int kGetPrinterAttributes = 0x000B;
constexpr int kCupsGetDefault = 0x4001;
constexpr int kNotFound = 0x0406;
// statuses from this one on are refusals (client and server errors)
constexpr int kIppErrors = 0x0400;
// printer-state of a stopped (disabled) printer
constexpr int kStopped = 5;

QString text(const char* s) { return QString::fromUtf8(s ? s : ""); }

// The queue's name without its instance ("office/copies" is queue "office").
QString queueOf(const QString& printerName) { return printerName.section(QLatin1Char('/'), 0, 0); }

// One question to the scheduler and its answer. Shared with the thread
// that asks, which may outlive the wait for it: a scheduler that took the
// connection and says nothing keeps it until the client's own time-outs
// (as long again as the wait) end it.
struct Question {
    // asked: the scheduler this thread's client uses, and of which queue
    // (empty: any answer will do)
    QByteArray server;
    int port = 0;
    int encryption = 0;
    QByteArray queue;

    std::mutex mutex;
    bool done = false;
    QEventLoop* loop = nullptr; // the waiting one, while it waits

    // got
    bool connected = false;
    bool answered = false;
    int status = 0;
    int state = 0;
    int accepting = -1;
    QString words; // the scheduler's, or the client's
};

// The client's wait for a byte is over: no more waiting.
int giveUp(void*, void*) { return 0; }

void ask(Question& q)
{
    const Cups& c = cups();
    void* http = c.connect(q.server.constData(), q.port, nullptr, AF_UNSPEC, q.encryption, 1, kPrintServiceAnswerMs,
                           nullptr);
    if (!http) {
        q.words = text(c.lastErrorString());
        return;
    }
    q.connected = true;
    c.setTimeout(http, kPrintServiceAnswerMs / 1000.0, giveUp, nullptr);
    void* request = c.newRequest(q.queue.isEmpty() ? kCupsGetDefault : kGetPrinterAttributes);
    if (!q.queue.isEmpty()) {
        // the scheduler goes by the path; the host is its own
        const QByteArray uri = "ipp://localhost/printers/" + QUrl::toPercentEncoding(QString::fromLocal8Bit(q.queue));
        c.addString(request, kOperationGroup, kUri, "printer-uri", nullptr, uri.constData());
    }
    const char* const wanted[] = {"printer-state", "printer-is-accepting-jobs"};
    c.addStrings(request, kOperationGroup, kKeyword, "requested-attributes", 2, nullptr, wanted);
    if (void* response = c.doRequest(http, request, "/")) {
        q.answered = true;
        q.status = c.statusCode(response);
        if (void* a = c.findAttribute(response, "printer-state", kAnyTag))
            q.state = c.integer(a, 0);
        if (void* a = c.findAttribute(response, "printer-is-accepting-jobs", kAnyTag))
            q.accepting = c.boolean(a, 0);
        c.deleteIpp(response);
    }
    q.words = text(c.lastErrorString());
    c.close(http);
}

// What came of a question.
struct Answer {
    enum Kind { Answered, Refused, Silent, Ending } kind = Answered;
    int status = 0;
    int state = 0;
    int accepting = -1;
    QString words;
};

// Asks the scheduler that this thread's client uses, on a thread of its
// own; the window goes on meanwhile.
Answer askScheduler(const QString& queue = {})
{
    const Cups& c = cups();
    auto q = std::make_shared<Question>();
    q->server = c.server();
    q->port = c.ippPort();
    q->encryption = c.encryption();
    q->queue = queue.toLocal8Bit();
    QEventLoop loop;
    q->loop = &loop;
    QTimer::singleShot(kPrintServiceAnswerMs, &loop, &QEventLoop::quit);
    std::thread asking([q] {
        ask(*q);
        std::lock_guard lock(q->mutex);
        q->done = true;
        if (q->loop)
            QMetaObject::invokeMethod(q->loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    const bool going = ui::runWait(loop, "print service");
    {
        std::lock_guard lock(q->mutex);
        q->loop = nullptr;
        if (!q->done) {
            asking.detach();
            Answer a;
            a.kind = going ? Answer::Silent : Answer::Ending;
            return a;
        }
    }
    asking.join();
    Answer a;
    a.kind = !going ? Answer::Ending
                    : (q->answered ? Answer::Answered : (q->connected ? Answer::Silent : Answer::Refused));
    a.status = q->status;
    a.state = q->state;
    a.accepting = q->accepting;
    a.words = q->words;
    return a;
}

bool isLocal(const QString& server)
{
    return server.startsWith(QLatin1Char('/')) || server.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
           || server.startsWith(QLatin1String("127.")) || server == QLatin1String("::1")
           || server == QLatin1String("[::1]");
}

// The scheduler did not answer: which one, what it means here, what to do.
// One that took the connection and said nothing is running but stuck: a
// restart mends it (and starts one that is not running).
QString serviceDownText(const Answer& a, const QString& consequence)
{
    const QString server = text(cups().server());
    const QString what = consequence.isEmpty() ? QStringLiteral("документ не напечатан") : consequence;
    if (!isLocal(server))
        return kPrintServiceDown
               + QStringLiteral(" (компьютер %1): %2. Проверьте, что этот компьютер включён и доступен по сети и "
                                "служба печати на нём запущена.")
                     .arg(server, what);
    if (a.kind == Answer::Silent)
        return kPrintServiceDown
               + QStringLiteral(" (%1): %2. Перезапустите её от имени root командой:\nsystemctl restart cups\n"
                                "(где нет systemd: service cups restart)")
                     .arg(server, what);
    return kPrintServiceDown
           + QStringLiteral(" (%1): %2. Запустите её от имени root командой:\nsystemctl start cups\n"
                            "(где нет systemd: service cups start)")
                 .arg(server, what);
}

// Empty when the scheduler answered; else what the caller tells.
QString unanswered(const Answer& a, const QString& consequence = {})
{
    if (a.kind == Answer::Ending)
        return kPrintStopped;
    if (a.kind != Answer::Answered)
        return serviceDownText(a, consequence);
    return {};
}

QString notAcceptingText(const QString& queue)
{
    return kPrintRefused
           + QStringLiteral(": принтер «%1» не принимает задания (приём заданий для него выключен в системе печати), "
                            "документ не напечатан. Включите приём от имени root командой:\ncupsaccept %1")
                 .arg(queue);
}

// The queue's refusal in an answer about it; empty when it takes jobs.
QString refusalIn(const Answer& a, const QString& queue)
{
    if (QString down = unanswered(a); !down.isEmpty())
        return down;
    if (a.status == kNotFound || a.status >= kIppErrors)
        return kPrintRefused
               + QStringLiteral(": в системе печати нет принтера «%1», документ не напечатан. Её ответ: %2")
                     .arg(queue, a.words);
    if (a.accepting == 0)
        return notAcceptingText(queue);
    return {};
}

} // namespace

bool isPrintQueueCause(const QString& detail)
{
    return detail.startsWith(kPrintServiceDown) || detail.startsWith(kPrintRefused) || detail.startsWith(kPrintHeld);
}

bool printServiceAnswers(QString* cause, const QString& consequence)
{
    if (!cups().loaded())
        return true;
    const QString down = unanswered(askScheduler(), consequence);
    if (down.isEmpty())
        return true;
    if (cause)
        *cause = down;
    return false;
}

QString queueRefusal(const QString& printerName)
{
    if (!cups().loaded())
        return {};
    const QString queue = queueOf(printerName);
    return refusalIn(askScheduler(queue), queue);
}

bool readyForHandOver(QString* cause)
{
    if (!cups().loaded())
        return true;
    if (!printServiceAnswers(cause))
        return false;
    // what the hand-over leaves is read after it; nothing of before stays
    if (cups().setError)
        cups().setError(0, nullptr, 0);
    return true;
}

QString handOverOutcome(const QString& printerName)
{
    if (!cups().loaded())
        return {};
    const Cups& c = cups();
    const QString queue = queueOf(printerName);
    if (c.lastError() >= kIppErrors) {
        const QString words = text(c.lastErrorString());
        const Answer a = askScheduler(queue);
        if (a.kind == Answer::Ending)
            return {}; // the program ends: nothing more is told
        if (QString refusal = refusalIn(a, queue); !refusal.isEmpty())
            return refusal;
        return kPrintRefused
               + QStringLiteral(": система печати не приняла задание для принтера «%1», документ не напечатан. "
                                "Её ответ: %2")
                     .arg(queue, words);
    }
    // taken; a stopped printer keeps it in its queue until it is started
    const Answer a = askScheduler(queue);
    if (a.kind == Answer::Answered && a.status < kIppErrors && a.state == kStopped)
        return kPrintHeld
               + QStringLiteral(": принтер «%1» остановлен в системе печати. Задание ждёт в его очереди и будет "
                                "напечатано, когда принтер запустят от имени root командой:\ncupsenable %1")
                     .arg(queue);
    return {};
}

WithoutPrintService::WithoutPrintService()
{
    const Cups& c = cups();
    if (!c.loaded())
        return;
    // the port stays as it is: a socket's path leaves it alone
    server_ = c.server();
    // a Unix socket that cannot be: the client's connection fails at once
    c.setServer("/dev/null/no-print-service");
}

WithoutPrintService::~WithoutPrintService()
{
    if (!server_.isEmpty())
        cups().setServer(server_.constData());
}

} // namespace reportengine
