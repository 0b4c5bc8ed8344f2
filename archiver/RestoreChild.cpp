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

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kCrashed =
    QStringLiteral("Архив повреждён: восстановление из него завершилось аварийно. Возьмите другой архив.");
const QString kFailed =
    QStringLiteral("Архив повреждён: восстановление из него прервано ошибкой. Возьмите другой архив.");
// a failure whose cause only the engine's words tell
const QString kOther = QStringLiteral("Восстановление прервано ошибкой, файл %1 оставлен без изменений: причина — в "
                                      "сообщении выше.");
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

// What the child wrote last.
struct Verdict {
    fbsvc::ServiceOutput out; // the restore's output
    QString unfinished;       // why the restored database is not to be used
    fbsvc::ServiceOutput check; // the check that found it so, when it failed
    bool checkShutDown = false; // the check read the new database's header: left shut down
    int prepareError = 0;       // the group, mode or sync of the new file failed
    QString prepareStep;
    QString freshId;            // the new file's identity, as the child made it
};

QJsonObject outputJson(const fbsvc::ServiceOutput& out)
{
    QJsonObject o;
    o[QLatin1String("notStarted")] = out.notStarted;
    o[QLatin1String("lines")] = QJsonArray::fromStringList(out.lines);
    o[QLatin1String("errorText")] = out.errorText;
    QJsonArray codes;
    for (qint64 c : out.errorCodes)
        codes << double(c);
    o[QLatin1String("errorCodes")] = codes;
    o[QLatin1String("osError")] = out.osError;
    return o;
}

fbsvc::ServiceOutput outputOf(const QJsonObject& o)
{
    fbsvc::ServiceOutput out;
    out.notStarted = o.value(QLatin1String("notStarted")).toBool();
    for (const QJsonValue& v : o.value(QLatin1String("lines")).toArray())
        out.lines << v.toString();
    out.errorText = o.value(QLatin1String("errorText")).toString();
    for (const QJsonValue& v : o.value(QLatin1String("errorCodes")).toArray())
        out.errorCodes << qint64(v.toDouble());
    out.osError = o.value(QLatin1String("osError")).toInt();
    return out;
}

bool readVerdict(const QByteArray& json, Verdict* v)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    v->out = outputOf(o);
    v->unfinished = o.value(QLatin1String("unfinished")).toString();
    v->check = outputOf(o.value(QLatin1String("check")).toObject());
    v->checkShutDown = o.value(QLatin1String("checkShutDown")).toBool();
    v->prepareError = o.value(QLatin1String("prepareError")).toInt();
    v->prepareStep = o.value(QLatin1String("prepareStep")).toString();
    v->freshId = o.value(QLatin1String("freshId")).toString();
    return true;
}

// Why the new file could not be made ready: the system's error number of a
// step on the file.
QString prepareCause(int code, const QString& step, const QString& fresh, const QString& target)
{
    const QString folder = QFileInfo(target).absolutePath();
    if (code == ENOENT)
        return NewFileGoneCause(target);
    if (step == QLatin1String("group") && code == EPERM) {
        const QString refusal = FolderGroupRefusal(folder);
        if (!refusal.isEmpty())
            return refusal;
    }
    if (step == QLatin1String("sync"))
        return FlushCause(code, target);
    return WriteCause(code, folder);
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

int OpenToFolderGroup(const QString& file, QString* step, QString* id)
{
    const QFileInfo fi(file);
    *step = QStringLiteral("open");
    const int dir = ::open(QFile::encodeName(fi.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    struct stat folder {};
    const int fd = ::fstat(dir, &folder) == 0
                       ? ::openat(dir, QFile::encodeName(fi.fileName()).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)
                       : -1;
    int error = fd < 0 ? errno : 0;
    ::close(dir);
    if (fd < 0)
        return error;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISREG(st.st_mode) ? errno : EINVAL;
    } else if (st.st_gid != folder.st_gid && ::fchown(fd, uid_t(-1), folder.st_gid) != 0) {
        *step = QStringLiteral("group");
        error = errno;
    } else if (::fchmod(fd, 0660) != 0) {
        *step = QStringLiteral("mode");
        error = errno;
    } else if (::fsync(fd) != 0) {
        *step = QStringLiteral("sync");
        error = errno;
    } else {
        *id = RestoreJournal::IdOf(st);
    }
    ::close(fd);
    return error;
}

RestoreOutcome RestoreInChild(const QString& program, const QString& archive, const QString& fresh,
                              const QString& target, int pageSize, const QString& lockFolder,
                              const std::function<void(const QString&)>& progress, QString* freshId)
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
        const int signal = child.exitCode();
        r.lines << QString::fromLocal8Bit(::strsignal(signal));
        // ended from outside (the system short of memory, a user): no
        // fault of the archive's
        if (signal == SIGKILL || signal == SIGTERM || signal == SIGINT || signal == SIGHUP)
            r.cause = QStringLiteral("Восстановление прервано: процесс восстановления завершён извне (%1). Файл %2 "
                                     "оставлен без изменений.")
                          .arg(QString::fromLocal8Bit(::strsignal(signal)), target);
        else
            r.cause = kCrashed;
        return r;
    }
    // what a last read of the pipe brought
    while (child.canReadLine()) {
        const QByteArray line = child.readLine().chopped(1);
        if (line.startsWith("V "))
            verdict = line.mid(2);
    }
    Verdict v;
    if (child.exitCode() != 0 || !readVerdict(verdict, &v)) {
        r.lines << lines(child.readAllStandardError());
        r.lines << QStringLiteral("%1: exit code %2").arg(program).arg(child.exitCode());
        return r;
    }
    const fbsvc::ServiceOutput& out = v.out;
    r.notes << fbsvc::ServiceNotes(out);
    if (out.notStarted) {
        r.lines << fbsvc::ServiceReport(out);
        r.cause = FailureCause(out, fresh, r.cause);
        return r;
    }
    if (fbsvc::ServiceSucceeded(out) && v.unfinished.isEmpty() && v.prepareError == 0) {
        r.kind = RestoreOutcome::Restored;
        r.cause.clear();
        *freshId = v.freshId;
        return r;
    }
    r.kind = RestoreOutcome::Failed;
    r.lines << fbsvc::ServiceReport(out);
    if (!fbsvc::ServiceSucceeded(out)) {
        // the archive's faults, the disk's, the folder's
        r.cause = out.osError == ENOENT ? NewFileGoneCause(target) : FailureCause(out, fresh, kOther.arg(target));
        return r;
    }
    if (!v.unfinished.isEmpty()) {
        r.lines << v.unfinished;
        // restored without an error, yet left shut down: the archive ended early
        if (v.checkShutDown) {
            r.cause = kFailed;
            return r;
        }
        r.cause = !QFileInfo::exists(fresh) ? NewFileGoneCause(target)
                                            : FailureCause(v.check, fresh, kOther.arg(target));
        return r;
    }
    r.lines << QString::fromLocal8Bit(std::strerror(v.prepareError)) + QStringLiteral(": ") + fresh;
    r.cause = prepareCause(v.prepareError, v.prepareStep, fresh, target);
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
    fbsvc::ServiceOutput check;
    bool checkShutDown = false;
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
        // asked through an attachment, not a service (AttachedMode)
        if (fbsvc::ServiceSucceeded(out)) {
            const fbsvc::DatabaseMode mode = fbsvc::AttachedMode(login, fresh, &check);
            if (mode != fbsvc::DatabaseMode::Online) {
                unfinished = check.errorStatus() ? check.errorText
                                                 : QStringLiteral("the restored database is left shut down");
                checkShutDown = mode != fbsvc::DatabaseMode::Unknown;
            }
        }
        // the engine lets go of the file when the lock folder's scope ends
    }
    if (fbsvc::ServiceSucceeded(out) && unfinished.isEmpty()) {
        // the server opens it through the folder's group (whether it can is
        // asked of the server before the swap); and it is on the disk before
        // it takes the target's name
        QString step, id;
        if (const int error = OpenToFolderGroup(fresh, &step, &id)) {
            verdict[QLatin1String("prepareError")] = error;
            verdict[QLatin1String("prepareStep")] = step;
        }
        verdict[QLatin1String("freshId")] = id;
    }
    // what the parent reads of the output: its notes and its errors
    fbsvc::ServiceOutput told = out;
    told.lines = fbsvc::ServiceNotes(out) + [&] {
        fbsvc::ServiceOutput errors = out;
        errors.errorText.clear();
        return fbsvc::ServiceReport(errors);
    }();
    const QJsonObject restore = outputJson(told);
    for (auto it = restore.begin(); it != restore.end(); ++it)
        verdict[it.key()] = it.value();
    if (!unfinished.isEmpty()) {
        verdict[QLatin1String("unfinished")] = unfinished;
        verdict[QLatin1String("check")] = outputJson(check);
        verdict[QLatin1String("checkShutDown")] = checkShutDown;
    }
    writeLine('V', QJsonDocument(verdict).toJson(QJsonDocument::Compact));
    return std::ferror(stdout) ? 1 : 0;
}
