#include "support/ProgramRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest/QTest>

#include <csignal>

namespace {
void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file, target);
    }
}
} // namespace

ProgramRun::ProgramRun(const QString& name, const QString& root, bool withMakets)
    : name_(name), folder_(root + QStringLiteral("/programs/") + name), home_(root + QStringLiteral("/home/") + name),
      runtime_(root + QStringLiteral("/runtime/") + name)
{
    if (!QFile::exists(exe())) {
        QDir().mkpath(folder_);
        QFile::copy(QStringLiteral(WB_BINARY_DIR "/bin/") + name, exe());
        QFile::setPermissions(exe(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (withMakets && !QFileInfo::exists(folder_ + QStringLiteral("/Makets")))
        copyTree(QStringLiteral(WB_SOURCE_DIR "/Makets"), folder_ + QStringLiteral("/Makets"));
    const QString temp = root + QStringLiteral("/tmp/") + name;
    for (const QString& f : {home_, runtime_, temp})
        QDir().mkpath(f);
    // private, as a session's runtime folder is
    QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env_.insert(QStringLiteral("HOME"), home_);
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    env_.insert(QStringLiteral("TMPDIR"), temp);
    env_.insert(QStringLiteral("XDG_CONFIG_HOME"), home_ + QStringLiteral("/.config"));
    // no printing system: the user's printers stay out of it
    env_.insert(QStringLiteral("CUPS_SERVER"), root + QStringLiteral("/no-cups.sock"));
    env_.remove(QStringLiteral("WB_UI_TRACE"));
    env_.remove(QStringLiteral("WB_UI_PRESS"));
}

ProgramRun::~ProgramRun() { kill(); }

bool ProgramRun::start()
{
    process_.setProcessEnvironment(env_);
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setWorkingDirectory(home_);
    process_.setReadChannel(QProcess::StandardError);
    process_.start(exe(), {});
    return process_.waitForStarted();
}

void ProgramRun::read()
{
    partial_ += process_.readAllStandardError();
    process_.readAllStandardOutput();
    for (qsizetype eol; (eol = partial_.indexOf('\n')) >= 0;) {
        const QString line = QString::fromUtf8(partial_.left(eol));
        partial_.remove(0, eol + 1);
        if (line.startsWith(QLatin1String("ui ")))
            told_ << line;
        else
            other_ += line + u'\n';
    }
}

QStringList ProgramRun::told()
{
    read();
    return told_;
}

QString ProgramRun::otherOutput()
{
    read();
    return other_ + QString::fromUtf8(partial_);
}

bool ProgramRun::waitFor(const QString& prefix, int ms)
{
    const auto seen = [&] {
        read();
        for (const QString& line : std::as_const(told_))
            if (line.startsWith(prefix))
                return true;
        return false;
    };
    QTest::qWaitFor([&] { return seen() || !running(); }, ms);
    return seen();
}

bool ProgramRun::stop(int signal, int ms)
{
    if (running())
        ::kill(pid_t(process_.processId()), signal);
    const bool ended = process_.waitForFinished(ms) || !running();
    read();
    return ended;
}

void ProgramRun::kill()
{
    if (!running())
        return;
    process_.kill();
    process_.waitForFinished(30000);
}

QString ProgramRun::heapTrouble()
{
    static const QRegularExpression words(
        QStringLiteral("free\\(\\)|double free|munmap_chunk|malloc\\(\\)|corrupted|core dumped|Segmentation|Aborted|"
                       "terminate called|pure virtual"));
    const QString all = otherOutput();
    QStringList found;
    for (const QString& line : all.split(u'\n'))
        if (line.contains(words))
            found << line;
    return found.join(u'\n');
}

QList<qint64> ProcessesOf(const QString& exe)
{
    QList<qint64> found;
    const QString wanted = QFileInfo(exe).canonicalFilePath();
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 n = pid.toLongLong(&number);
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == wanted)
            found << n;
    }
    return found;
}
