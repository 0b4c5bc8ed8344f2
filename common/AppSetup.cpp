#include "common/AppSetup.h"

#include "platform/net/Net.h"
#include "platform/ui/MessageBox.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QSocketNotifier>
#include <QTranslator>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <ibase.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The kinds of entries in the file dialogs' "Тип" column, which Qt's Russian
// catalogue lacks (a folder would read "Folder").
class FileKindWords : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        static const struct {
            const char* source;
            const char* text;
        } words[] = {{"Drive", "Диск"}, {"Folder", "Папка"}};
        if (qstrcmp(context, "QAbstractFileIconProvider") == 0)
            for (const auto& w : words)
                if (qstrcmp(source, w.source) == 0)
                    return QString::fromUtf8(w.text);
        return QString();
    }
};
} // namespace

void KeepCNumbers()
{
    std::setlocale(LC_NUMERIC, "C");
}

bool InstallRussianTranslator(QCoreApplication& app)
{
    app.installTranslator(new FileKindWords(&app));
    auto* translator = new QTranslator(&app);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"), dir)) {
        delete translator;
        return false;
    }
    app.installTranslator(translator);
    return true;
}

namespace {
int signalPipe[2] = {-1, -1};

// The Firebird client library, at its first call, adds handlers of its own
// for SIGINT and SIGTERM that shut the whole library down from a thread of
// its own while the program goes on using it: attachments made meanwhile
// corrupt the heap, later calls fail. The program ends itself; the library
// is asked first and refuses.
int refuseShutdownOnSignal(const int reason, const int, void*)
{
    return reason == fb_shutrsn_signal ? 1 : 0;
}

void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}
} // namespace

void InstallTerminationHandler(std::function<void()> onTerminate)
{
    if (signalPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
            return;
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    }
    // one handler at a time: an earlier one would take the signal for a
    // window that may be gone
    static QPointer<QSocketNotifier> installed;
    delete installed.data();
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    installed = notifier;
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, onTerminate = std::move(onTerminate)] {
                         char buf[16];
                         [[maybe_unused]] auto n = ::read(signalPipe[0], buf, sizeof buf);
                         notifier->setEnabled(false);
                         // before anything else: the boxes, dialogs and
                         // waits that the handler interrupts end, and the
                         // code after them sees the program ending
                         ui::setProgramEnding(true);
                         // a letter or snapshot on its way goes no further
                         net::StopAllRequests();
                         onTerminate();
                     });
    ISC_STATUS_ARRAY status{}; // kept once, however often it is added
    fb_shutdown_callback(status, refuseShutdownOnSignal, fb_shut_confirmation, nullptr);
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

void CancelActiveModal()
{
    ui::setProgramEnding(true);
}

void EndEventLoops()
{
    // exit, not quit: Qt's quit first asks each window to close, and one
    // that refuses (a dialog whose letter is on its way) would keep the
    // program running; exit ends every loop, and a loop begun after it
    // returns at once
    QCoreApplication::exit(0);
}

void HandleMainWindowClose(QCloseEvent* event, bool closed, const std::function<bool()>& query,
                           const std::function<void()>& formClose)
{
    if (closed) {
        event->accept();
        return;
    }
    if (!query()) {
        event->ignore();
        return;
    }
    formClose();
    event->accept();
}
