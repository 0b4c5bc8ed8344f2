#include "archiver/RestoreChild.h"

#include "archiver/RestoreJournal.h"
#include "archiver/StopPoint.h"
#include "platform/fbservices/PrivateLock.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kCrashed =
    QStringLiteral("Архив повреждён: восстановление из него завершилось аварийно. Возьмите другой архив.");
const QString kFailed =
    QStringLiteral("Архив повреждён: восстановление из него прервано ошибкой. Возьмите другой архив.");
const QString kNotRun = QStringLiteral(
    "Восстановление не запустилось: проверьте, что установлен пакет firebird3.0-server-core.");

// A line every so many records of a table: a few for the large ones.
constexpr int kProgressInterval = 100000;

QStringList lines(const QByteArray& text)
{
    QStringList out = QString::fromLocal8Bit(text).split(u'\n');
    fbsvc::CleanServiceOutput(out);
    return out;
}

// What the child wrote last: the service's output, and why a restored
// database is not to be used.
bool readVerdict(const QByteArray& json, fbsvc::ServiceOutput* out, QString* unfinished)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    out->notStarted = o.value(QLatin1String("notStarted")).toBool();
    for (const QJsonValue& v : o.value(QLatin1String("lines")).toArray())
        out->lines << v.toString();
    out->errorText = o.value(QLatin1String("errorText")).toString();
    for (const QJsonValue& v : o.value(QLatin1String("errorCodes")).toArray())
        out->errorCodes << qint64(v.toDouble());
    *unfinished = o.value(QLatin1String("unfinished")).toString();
    return true;
}

void writeLine(char kind, const QByteArray& text)
{
    std::fputc(kind, stdout);
    std::fputc(' ', stdout);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

bool OpenToFolderGroup(const QString& file)
{
    struct stat folder {};
    const QByteArray path = QFile::encodeName(file);
    if (::stat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &folder) != 0)
        return false;
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    if (st.st_gid != folder.st_gid && ::chown(path.constData(), uid_t(-1), folder.st_gid) != 0)
        return false;
    return ::chmod(path.constData(), 0660) == 0;
}

RestoreOutcome RestoreInChild(const QString& program, const QString& archive, const QString& fresh, int pageSize,
                              const QString& lockFolder, const std::function<void(const QString&)>& progress)
{
    RestoreOutcome r;
    r.kind = RestoreOutcome::NotRun;
    r.cause = kNotRun;

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    fbservices::SetChildLockFolder(env, lockFolder);
    env.insert(QStringLiteral("WB_RESTORE_PARENT"), QString::number(::getpid()));
    // The engine in its embedded default (one cache shared by all, as the
    // Super server's) restores the archive of 1 000 000 weighings in about
    // 32 s, in the SuperClassic mode in about 23 s, as fast as the server
    // does: the child's engine gets a root of its own with that mode, the
    // computer's configuration otherwise. Without it, the restore is slower.
    const QString root = QDir(lockFolder).filePath(QStringLiteral("root"));
    if (fbservices::MakeChildEngineRoot(root, {QStringLiteral("ServerMode = SuperClassic")}, nullptr))
        fbservices::SetChildEngineRoot(env, root);
    child.setProcessEnvironment(env);
    child.setStandardInputFile(QProcess::nullDevice());
    QByteArray verdict;
    QEventLoop loop;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, &loop, [&] {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().chopped(1);
            if (line.startsWith("L ")) {
                if (progress)
                    progress(QString::fromUtf8(line.mid(2)));
                StopPoint("restore");
            } else if (line.startsWith("V ")) {
                verdict = line.mid(2);
            }
        }
    });
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.exit();
    });
    child.start(program, {QString::fromLatin1(kRestoreChildArgument), archive, fresh, QString::number(pageSize)});
    if (child.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const bool interrupted = child.state() != QProcess::NotRunning;
    if (interrupted) {
        // the application quits
        child.kill();
        child.waitForFinished(-1);
        r.kind = RestoreOutcome::Interrupted;
        r.cause.clear();
        return r;
    }
    if (child.error() == QProcess::FailedToStart) {
        r.lines << child.errorString() + QStringLiteral(": ") + program;
        return r;
    }
    if (child.exitStatus() == QProcess::CrashExit) {
        r.kind = RestoreOutcome::Failed;
        r.lines << QString::fromLocal8Bit(::strsignal(child.exitCode()));
        r.cause = kCrashed;
        return r;
    }
    // what a last read of the pipe brought
    while (child.canReadLine()) {
        const QByteArray line = child.readLine().chopped(1);
        if (line.startsWith("V "))
            verdict = line.mid(2);
    }
    fbsvc::ServiceOutput out;
    QString unfinished;
    if (child.exitCode() != 0 || !readVerdict(verdict, &out, &unfinished)) {
        r.lines << lines(child.readAllStandardError());
        r.lines << QStringLiteral("%1: exit code %2").arg(program).arg(child.exitCode());
        return r;
    }
    r.notes << fbsvc::ServiceNotes(out);
    if (out.notStarted) {
        r.lines << fbsvc::ServiceReport(out);
        return r;
    }
    if (fbsvc::ServiceSucceeded(out) && unfinished.isEmpty()) {
        r.kind = RestoreOutcome::Restored;
        r.cause.clear();
        return r;
    }
    r.kind = RestoreOutcome::Failed;
    r.lines << fbsvc::ServiceReport(out);
    if (!unfinished.isEmpty())
        r.lines << unfinished;
    r.cause = FailureCause(out, fresh);
    if (r.cause.isEmpty())
        r.cause = kFailed;
    return r;
}

int RestoreChildMain(int argc, char** argv)
{
    // an archiver that is killed takes its restore with it
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // ...also one killed before the line above ran
    const QByteArray parent = qgetenv("WB_RESTORE_PARENT");
    if (!parent.isEmpty() && parent.toLongLong() != ::getppid())
        return 3;
    if (argc != 5) {
        std::fprintf(stderr, "%s %s ARCHIVE NEWFILE PAGESIZE\n", argv[0], kRestoreChildArgument);
        return 2;
    }
    const QString archive = QFile::decodeName(argv[2]);
    const QString fresh = QFile::decodeName(argv[3]);
    const int pageSize = QByteArray(argv[4]).toInt();

    QJsonObject verdict;
    fbsvc::ServiceOutput out;
    QString unfinished;
    {
        fbservices::PrivateLockFolder lock;
        fbsvc::ServiceLogin login;
        login.embedded = true;
        fbsvc::RestoreOptions options{false, pageSize};
        options.progressInterval = kProgressInterval;
        options.onLine = [](const QString& line) {
            if (fbsvc::IsProgressLine(line))
                writeLine('L', line.toUtf8());
        };
        out = fbsvc::Restore(login, archive, fresh, options);
        QString why;
        if (fbsvc::ServiceSucceeded(out) && !fbsvc::DatabaseOnline(login, fresh, &why))
            unfinished = why.isEmpty() ? QStringLiteral("unfinished") : why;
        // the engine lets go of the file when the lock folder's scope ends
    }
    if (fbsvc::ServiceSucceeded(out) && unfinished.isEmpty()) {
        // the server opens it through the folder's group (whether it can is
        // asked of the server before the swap); and it is on the disk before
        // it takes the target's name
        OpenToFolderGroup(fresh);
        if (!SyncFile(fresh))
            unfinished = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + fresh;
    }
    // what the parent reads of the output: its notes and its errors
    verdict[QLatin1String("notStarted")] = out.notStarted;
    verdict[QLatin1String("lines")] = QJsonArray::fromStringList(fbsvc::ServiceNotes(out) + [&] {
        fbsvc::ServiceOutput errors = out;
        errors.errorText.clear();
        return fbsvc::ServiceReport(errors);
    }());
    verdict[QLatin1String("errorText")] = out.errorText;
    QJsonArray codes;
    for (qint64 c : out.errorCodes)
        codes << double(c);
    verdict[QLatin1String("errorCodes")] = codes;
    if (!unfinished.isEmpty())
        verdict[QLatin1String("unfinished")] = unfinished;
    writeLine('V', QJsonDocument(verdict).toJson(QJsonDocument::Compact));
    return std::ferror(stdout) ? 1 : 0;
}
