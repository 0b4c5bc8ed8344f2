#include "archiver/RestoreChild.h"

#include "archiver/PartialArchive.h"
#include "archiver/RestoreJournal.h"
#include "archiver/ServerProbe.h"
#include "archiver/StopPoint.h"
#include "platform/fbservices/PrivateLock.h"
#include "platform/files/SafeFiles.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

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

namespace {

// How a child ended, and what it wrote last.
struct ChildRun {
    bool interrupted = false; // the application quit meanwhile
    QString startError;       // it did not start: why
    bool crashed = false;
    int signal = 0;           // the signal that ended a crashed child
    int exitCode = 0;
    QByteArray verdict;       // its "V " line
    QByteArray errors;        // its standard error
};

// Runs program with args as a child of this program, its engine's lock
// tables in lockFolder, its engine's root (SuperClassic) there too. The wait
// runs the event loop without user input; progress gets the child's "L "
// lines (each one is the test seam's step).
ChildRun runChild(const QString& program, const QStringList& args, const QString& lockFolder,
                  const std::function<void(const QString&)>& progress, const char* step)
{
    ChildRun run;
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
    if (QFileInfo::exists(QDir(root).filePath(QStringLiteral("firebird.conf"))) ||
        fbservices::MakeChildEngineRoot(root, {QStringLiteral("ServerMode = SuperClassic")}, nullptr))
        fbservices::SetChildEngineRoot(env, root);
    child.setProcessEnvironment(env);
    child.setStandardInputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, &loop, [&] {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().chopped(1);
            if (line.startsWith("L ")) {
                if (progress)
                    progress(QString::fromUtf8(line.mid(2)));
                StopPoint(step);
            } else if (line.startsWith("V ")) {
                run.verdict = line.mid(2);
            }
        }
    });
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.exit();
    });
    child.start(program, args);
    if (child.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (child.state() != QProcess::NotRunning) {
        // the application quits
        child.kill();
        child.waitForFinished(-1);
        run.interrupted = true;
        return run;
    }
    if (child.error() == QProcess::FailedToStart) {
        run.startError = child.errorString() + QStringLiteral(": ") + program;
        return run;
    }
    // what a last read of the pipe brought
    while (child.canReadLine()) {
        const QByteArray line = child.readLine().chopped(1);
        if (line.startsWith("V "))
            run.verdict = line.mid(2);
    }
    if (child.exitStatus() == QProcess::CrashExit) {
        run.crashed = true;
        run.signal = child.exitCode();
        return run;
    }
    run.exitCode = child.exitCode();
    run.errors = child.readAllStandardError();
    return run;
}

// Ended from outside (the system short of memory, a user): no fault of what
// the child worked on.
bool endedFromOutside(int signal)
{
    return signal == SIGKILL || signal == SIGTERM || signal == SIGINT || signal == SIGHUP;
}

QString signalText(int signal) { return QString::fromLocal8Bit(::strsignal(signal)); }

// A child's verdict that could not be read: what it said on its way out.
QStringList unreadVerdict(const ChildRun& run, const QString& program)
{
    QStringList out = lines(run.errors);
    out << QStringLiteral("%1: exit code %2").arg(program).arg(run.exitCode);
    return out;
}

// The repair's children, whose only output is one service's: what a child
// that did not get so far says, for the log.
bool childFailed(const ChildRun& run, const QString& program, const QString& what, ChildService* r)
{
    if (run.interrupted) {
        r->interrupted = true;
        return true;
    }
    if (!run.startError.isEmpty()) {
        r->lines << run.startError;
        r->cause = QStringLiteral("%1 не запустилась: программа %2 не смогла запустить саму себя.").arg(what, program);
        return true;
    }
    // A crash after the verdict is the engine's own shutdown (its service
    // thread still ending as the library goes, Firebird 3.0.11): what the
    // service did stands.
    if (run.crashed && !endedFromOutside(run.signal) && QJsonDocument::fromJson(run.verdict).isObject())
        return false;
    if (run.crashed) {
        r->lines << signalText(run.signal);
        r->cause = endedFromOutside(run.signal)
                       ? QStringLiteral("%1 прервана: её процесс завершён извне (%2). База данных оставлена без "
                                        "изменений.")
                             .arg(what, signalText(run.signal))
                       : QStringLiteral("%1 завершилась аварийно (%2). База данных оставлена без изменений.")
                             .arg(what, signalText(run.signal));
        return true;
    }
    QJsonDocument doc = QJsonDocument::fromJson(run.verdict);
    if (run.exitCode != 0 || !doc.isObject()) {
        r->lines << unreadVerdict(run, program);
        r->cause = QStringLiteral("%1 прервана: её процесс не сказал, чем она закончилась. База данных оставлена без "
                                  "изменений.")
                       .arg(what);
        return true;
    }
    return false;
}

} // namespace

RestoreOutcome RestoreInChild(const QString& program, const QString& archive, const QString& fresh,
                              const QString& target, int pageSize, const QString& lockFolder,
                              const std::function<void(const QString&)>& progress, QString* freshId)
{
    RestoreOutcome r;
    r.kind = RestoreOutcome::NotRun;
    r.cause = kNotRun;

    const auto restore = [&] {
        return runChild(program,
                        {QString::fromLatin1(kRestoreChildArgument), archive, fresh, QString::number(pageSize)},
                        lockFolder, progress, "restore");
    };
    ChildRun run = restore();
    if (run.crashed && !endedFromOutside(run.signal)) {
        // Once more: the engine's shutdown, racing its own service thread
        // (Firebird 3.0.11), crashes now and then; a damaged archive crashes
        // it again. What the first child wrote is of this restore's making.
        QFile::remove(fresh);
        run = restore();
    }
    if (run.interrupted) {
        r.kind = RestoreOutcome::Interrupted;
        r.cause.clear();
        return r;
    }
    if (!run.startError.isEmpty()) {
        r.lines << run.startError;
        return r;
    }
    if (run.crashed) {
        r.kind = RestoreOutcome::Failed;
        r.lines << signalText(run.signal);
        if (endedFromOutside(run.signal))
            r.cause = QStringLiteral("Восстановление прервано: процесс восстановления завершён извне (%1). Файл %2 "
                                     "оставлен без изменений.")
                          .arg(signalText(run.signal), target);
        else
            r.cause = kCrashed;
        return r;
    }
    Verdict v;
    if (run.exitCode != 0 || !readVerdict(run.verdict, &v)) {
        r.lines << unreadVerdict(run, program);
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

namespace {

// The repair's backup by the child into the file written, for archive.
ChildService backupInChild(const QString& program, const QString& database, const QString& copy,
                           const QString& written, const QString& archive, const QString& lockFolder)
{
    ChildService r;
    const QString what = QStringLiteral("Архивация базы данных");
    const ChildRun run =
        runChild(program, {QString::fromLatin1(kBackupChildArgument), database, copy, written}, lockFolder, {}, "backup");
    if (childFailed(run, program, what, &r))
        return r;
    const QJsonObject o = QJsonDocument::fromJson(run.verdict).object();
    if (const int error = o.value(QLatin1String("copyError")).toInt()) {
        const bool reading = o.value(QLatin1String("copyStep")).toString() == QLatin1String("read");
        r.lines << QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(": ") + (reading ? database : copy);
        r.cause = reading ? QStringLiteral("Не удалось прочитать файл базы данных %1: %2. База данных оставлена без "
                                           "изменений.")
                                .arg(database, QString::fromLocal8Bit(std::strerror(error)))
                          : WriteCause(error, QFileInfo(copy).absolutePath());
        return r;
    }
    const QJsonObject online = o.value(QLatin1String("online")).toObject();
    if (!online.isEmpty()) {
        // the copy could not be opened: the database's own trouble, or no engine
        r.out = outputOf(online);
        r.lines << fbsvc::ServiceReport(r.out);
        r.cause = FailureCause(r.out, database,
                               QStringLiteral("Копию базы данных %1 не удалось открыть для архивации, база данных "
                                              "оставлена без изменений: причина — в сообщении выше. Проверьте, что "
                                              "установлен пакет firebird3.0-server-core.")
                                   .arg(database));
        return r;
    }
    r.out = outputOf(o);
    // this program's user writes the archive, not the server's
    if (fbsvc::FaultOf(r.out) == fbsvc::ServiceFault::ArchiveNotWritable) {
        r.lines << fbsvc::ServiceReport(r.out);
        const QString folder = QFileInfo(archive).absolutePath();
        r.cause = QFileInfo(folder).isDir()
                      ? WriteCause(r.out.osError ? r.out.osError : EACCES, folder)
                      : QStringLiteral("Папки %1 для архива нет: архив не создан, база данных оставлена без изменений.")
                            .arg(folder);
    }
    return r;
}

} // namespace

ChildService BackupInChild(const QString& program, const QString& database, const QString& copy,
                           const QString& archive, const QString& lockFolder)
{
    // the child writes under a partial name; the archive takes its name once whole
    PartialArchive partial(archive);
    ChildService r = backupInChild(program, database, copy, partial.path(), archive, lockFolder);
    if (r.succeeded()) {
        StopPoint("archive");
        QString cause;
        if (partial.Keep(&cause, &r.lines))
            return r;
        r.archiveKept = partial.renamed();
        r.cause = cause + (partial.renamed()
                               ? QStringLiteral(" База данных оставлена без изменений.")
                               : QStringLiteral(" Архив %1 не создан, база данных оставлена без изменений.").arg(archive));
    }
    // what is left the caller tells
    partial.Drop();
    return r;
}

ChildService ValidateInChild(const QString& program, const QString& database, const QString& lockFolder)
{
    ChildService r;
    const ChildRun run =
        runChild(program, {QString::fromLatin1(kValidateChildArgument), database}, lockFolder, {}, "check");
    if (childFailed(run, program, QStringLiteral("Проверка целостности базы данных"), &r))
        return r;
    r.out = outputOf(QJsonDocument::fromJson(run.verdict).object());
    return r;
}

bool IsChildArgument(const char* argument)
{
    for (const char* known : {kRestoreChildArgument, kBackupChildArgument, kValidateChildArgument, kProbeChildArgument}) {
        if (std::strcmp(argument, known) == 0)
            return true;
    }
    return false;
}

namespace {

// The child's engine, in this process.
fbsvc::ServiceLogin embeddedLogin()
{
    fbsvc::ServiceLogin login;
    login.embedded = true;
    return login;
}

void addTo(QJsonObject& verdict, const QJsonObject& more)
{
    for (auto it = more.begin(); it != more.end(); ++it)
        verdict[it.key()] = it.value();
}

// The child's last line, which the parent reads; its exit code.
int endWith(const QJsonObject& verdict)
{
    writeLine('V', QJsonDocument(verdict).toJson(QJsonDocument::Compact));
    return std::ferror(stdout) ? 1 : 0;
}

int restoreMain(int argc, char** argv)
{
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
        const fbsvc::ServiceLogin login = embeddedLogin();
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
    addTo(verdict, outputJson(told));
    if (!unfinished.isEmpty()) {
        verdict[QLatin1String("unfinished")] = unfinished;
        verdict[QLatin1String("check")] = outputJson(check);
        verdict[QLatin1String("checkShutDown")] = checkShutDown;
    }
    return endWith(verdict);
}

// Copies the file database into the new file copy through plain reads and
// writes (no engine opens database). 0, or the system's error number and
// whether reading failed; created: the copy was made (and is to go).
int copyDatabase(const QString& database, const QString& copy, bool* reading, bool* created)
{
    *reading = true;
    *created = false;
    const int in = ::open(QFile::encodeName(database).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(in);
        return error;
    }
    *reading = false;
    const int out = ::open(QFile::encodeName(copy).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    *created = true;
    int error = 0;
    bool plain = false; // the kernel's copy is not offered between these files
    off_t done = 0;
    std::vector<char> buffer;
    while (done < st.st_size) {
        ssize_t n = -1;
        if (!plain) {
            n = ::copy_file_range(in, nullptr, out, nullptr, size_t(std::min<off_t>(st.st_size - done, 1 << 30)), 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                plain = true;
                continue;
            }
            if (n < 0) {
                // which side failed is not told: the disk written is the likelier
                error = errno;
                break;
            }
        } else {
            buffer.resize(1 << 20);
            n = ::read(in, buffer.data(), buffer.size());
            if (n < 0) {
                error = errno;
                *reading = true;
                break;
            }
            if (n > 0 && !safefiles::WriteAll(out, buffer.data(), n)) {
                error = errno;
                break;
            }
        }
        if (n == 0)
            break; // the file ended early: the backup reads what there is
        done += n;
    }
    ::close(in);
    if (::close(out) != 0 && error == 0)
        error = errno;
    return error;
}

int backupMain(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "%s %s DATABASE COPY ARCHIVE\n", argv[0], kBackupChildArgument);
        return 2;
    }
    const QString database = QFile::decodeName(argv[2]);
    const QString copy = QFile::decodeName(argv[3]);
    const QString archive = QFile::decodeName(argv[4]);

    QJsonObject verdict;
    bool reading = false, created = false;
    if (const int error = copyDatabase(database, copy, &reading, &created)) {
        if (created)
            QFile::remove(copy);
        verdict[QLatin1String("copyError")] = error;
        verdict[QLatin1String("copyStep")] = reading ? QStringLiteral("read") : QStringLiteral("write");
        return endWith(verdict);
    }
    writeLine('L', "copied");
    int code = 0;
    {
        fbservices::PrivateLockFolder lock;
        const fbsvc::ServiceLogin login = embeddedLogin();
        // the copy is as closed as the database was
        const fbsvc::ServiceOutput online = fbsvc::OnlineAttached(login, copy);
        if (online.notStarted || online.errorStatus()) {
            verdict[QLatin1String("online")] = outputJson(online);
        } else {
            addTo(verdict, outputJson(fbsvc::Backup(login, copy, archive)));
        }
        // told before the engine's shutdown, which may crash on its way
        code = endWith(verdict);
        // the engine lets go of the copy when the lock folder's scope ends
    }
    QFile::remove(copy);
    return code;
}

int validateMain(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "%s %s DATABASE\n", argv[0], kValidateChildArgument);
        return 2;
    }
    fbservices::PrivateLockFolder lock;
    // told before the engine's shutdown, which may crash on its way
    return endWith(outputJson(fbsvc::Validate(embeddedLogin(), QFile::decodeName(argv[2]))));
}

} // namespace

int ChildMain(int argc, char** argv)
{
    // an archiver that is killed takes its child with it
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // ...also one killed before the line above ran
    const QByteArray parent = qgetenv("WB_RESTORE_PARENT");
    if (!parent.isEmpty() && parent.toLongLong() != ::getppid())
        return 3;
    if (argc > 1 && std::strcmp(argv[1], kBackupChildArgument) == 0)
        return backupMain(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], kProbeChildArgument) == 0)
        return ProbeChildMain(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], kValidateChildArgument) == 0)
        return validateMain(argc, argv);
    return restoreMain(argc, argv);
}
