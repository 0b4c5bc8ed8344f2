#include "common/AppSetup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <memory>
#include <fcntl.h>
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
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    auto done = std::make_shared<bool>(false);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, done, onTerminate = std::move(onTerminate)] {
                         char buf[16];
                         [[maybe_unused]] auto n = ::read(signalPipe[0], buf, sizeof buf);
                         if (*done)
                             return;
                         *done = true;
                         notifier->setEnabled(false);
                         onTerminate();
                     });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

void CancelActiveModal()
{
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        modal->reject();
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
