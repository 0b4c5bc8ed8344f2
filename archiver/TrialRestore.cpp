/*
 * Checks an archive in a child copy of this program before the server gets it, and holds the
 * child's side too. TrialRestore clears stale scratch files and makes a private lock folder. It
 * then starts the child with the hidden argument, the archive, a scratch path beside the target
 * and the page size, and waits in an event loop. It removes the scratch file and maps the child's
 * exit and its JSON verdict on standard output to a RestoreOutcome, or to nothing when the archive
 * restored whole. TrialRestoreMain writes that JSON, so its keys must match those readVerdict
 * reads.
 */
#include "archiver/TrialRestore.h"

#include "platform/fbservices/PrivateLock.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// kCrashed is used when the child died by a signal. kFailed is used when the restore failed and
// FailureCause gave nothing more specific. kNotRun is the starting cause of every outcome.
const QString kCrashed = QStringLiteral(
    "Архив повреждён: пробное восстановление завершилось аварийно, серверу архив не передан. Возьмите другой архив.");
const QString kFailed = QStringLiteral(
    "Архив повреждён: пробное восстановление прервано ошибкой, серверу архив не передан. Возьмите другой архив.");
const QString kNotRun = QStringLiteral(
    "Пробное восстановление архива не запустилось, серверу архив не передан: проверьте, что установлен пакет "
    "firebird3.0-server-core.");

// ".NAME.trial-PID-XXXXXXXX" beside the target, PID the archiver's
const QRegularExpression kScratchName(QStringLiteral("^\\..+\\.trial-(\\d+)-[0-9a-f]{8}$"));

// The leading dot hides the file, the pid lets a later run tell whether its maker still runs, and
// eight hex digits of a new UUID keep two trials of one process apart: target /db/base.fdb from
// pid 4321 gives /db/.base.fdb.trial-4321-3f2a9c1b.
QString scratchBeside(const QString& target)
{
    const QFileInfo fi(target);
    return fi.absoluteDir().filePath(QStringLiteral(".%1.trial-%2-%3")
                                         .arg(fi.fileName())
                                         .arg(::getpid())
                                         .arg(QUuid::createUuid().toString(QUuid::Id128).left(8)));
}

// Signal 0 only probes. Success, or EPERM (the process exists but belongs to another user), both
// mean the pid is alive; any other error means it is gone. A reused pid counts as alive, so its
// leftover stays.
bool processRuns(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// The child's error output, cleaned as service output is.
QStringList lines(const QByteArray& text)
{
    QStringList out = QString::fromLocal8Bit(text).split(u'\n');
    fbsvc::CleanServiceOutput(out);
    return out;
}

// What the child wrote: the service's output, and why a restored database is
// unfinished.
bool readVerdict(const QByteArray& json, fbsvc::ServiceOutput* out, QString* unfinished)
{
    // False when standard output is not a JSON object (empty, cut off, or something else), which
    // the caller reports as NotRun. Missing keys read as false or empty, and error codes come back
    // through double, as TrialRestoreMain wrote them.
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

} // namespace

// The outcome starts as NotRun, so every early return that sets no other kind says the trial could
// not run.
std::optional<RestoreOutcome> TrialRestore(const QString& program, const QString& archive, const QString& target,
                                           int pageSize)
{
    // Leftovers of dead archivers go first, so crashed trials do not pile up beside the target.
    RemoveTrialLeftovers(target);
    RestoreOutcome r;
    r.kind = RestoreOutcome::NotRun;
    r.cause = kNotRun;
    // the child's engine keeps its lock tables here, away from the server's;
    // made and removed here, since a crashed child removes nothing
    QTemporaryDir lock(QDir::tempPath() + QStringLiteral("/wb-trial-lock-XXXXXX"));
    if (!lock.isValid()) {
        r.lines << lock.errorString();
        return r;
    }
    const QString scratch = scratchBeside(target);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child's engine takes its lock folder from this environment, never the server's.
    fbservices::SetChildLockFolder(env, lock.path());
    child.setProcessEnvironment(env);
    child.setStandardInputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    // A child that fails to start emits no finished signal, so without this the loop would never
    // end.
    QObject::connect(&child, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.exit();
    });
    child.start(program, {QString::fromLatin1(kTrialRestoreArgument), archive, scratch, QString::number(pageSize)});
    if (child.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Still running after the loop means something other than the child ended the loop, which this
    // code takes as the application quitting.
    const bool interrupted = child.state() != QProcess::NotRunning;
    if (interrupted) {
        // the application quits
        child.kill();
        child.waitForFinished(-1);
    }
    // Removed on every path, after a crash or a kill too, before any result is built.
    QFile::remove(scratch);

    if (child.error() == QProcess::FailedToStart) {
        r.lines << child.errorString() + QStringLiteral(": ") + program;
        return r;
    }
    // NotRun with no cause: the application is ending, so nothing is shown.
    if (interrupted) {
        r.cause.clear();
        return r;
    }
    if (child.exitStatus() == QProcess::CrashExit) {
        r.kind = RestoreOutcome::Failed;
        r.lines << QString::fromLocal8Bit(::strsignal(child.exitCode()));
        r.cause = kCrashed;
        return r;
    }
    fbsvc::ServiceOutput out;
    QString unfinished;
    // A nonzero exit (2 for wrong arguments, 1 for a failed flush) or an unreadable verdict stays
    // NotRun, with the child's error output and exit code.
    if (child.exitCode() != 0 || !readVerdict(child.readAllStandardOutput(), &out, &unfinished)) {
        r.lines << lines(child.readAllStandardError());
        r.lines << QStringLiteral("%1: exit code %2").arg(program).arg(child.exitCode());
        return r;
    }
    // The service did not start in the child, so the archive was never tried: NotRun.
    if (out.notStarted) {
        r.lines << fbsvc::ServiceReport(out);
        return r;
    }
    // Only a restore that succeeded and left a database the child found online passes, letting the
    // caller hand the archive to the server.
    if (fbsvc::ServiceSucceeded(out) && unfinished.isEmpty())
        return std::nullopt;

    r.kind = RestoreOutcome::Failed;
    r.lines << fbsvc::ServiceReport(out);
    if (!unfinished.isEmpty())
        r.lines << unfinished;
    r.notes << fbsvc::ServiceNotes(out);
    r.cause = FailureCause(out, target);
    if (r.cause.isEmpty())
        r.cause = kFailed;
    return r;
}

int TrialRestoreMain(int argc, char** argv)
{
    // an archiver that is killed takes its trial with it
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Five are the program, the hidden argument, the archive, the scratch path and the page size.
    if (argc != 5) {
        std::fprintf(stderr, "%s %s ARCHIVE SCRATCH PAGESIZE\n", argv[0], kTrialRestoreArgument);
        return 2;
    }
    const QString archive = QFile::decodeName(argv[2]);
    const QString scratch = QFile::decodeName(argv[3]);
    // A page size that is not a number reads as 0.
    const int pageSize = QByteArray(argv[4]).toInt();

    QJsonObject verdict;
    {
        // The lock folder and the login live only inside this block, so they are gone before the
        // verdict is written.
        fbservices::PrivateLockFolder lock;
        fbsvc::ServiceLogin login;
        login.embedded = true;
        // the whole restore, streamed as the server gets it: with its indexes
        // left inactive it takes a quarter of the time, but an archive that
        // fails only when they are built would then reach the server
        const fbsvc::ServiceOutput out = fbsvc::Restore(login, archive, scratch, {false, pageSize});
        verdict[QLatin1String("notStarted")] = out.notStarted;
        verdict[QLatin1String("lines")] = QJsonArray::fromStringList(out.lines);
        verdict[QLatin1String("errorText")] = out.errorText;
        QJsonArray codes;
        for (qint64 c : out.errorCodes)
            codes << double(c);
        verdict[QLatin1String("errorCodes")] = codes;
        QString why;
        // A successful restore is also checked for being online; if it is not, a reason must be
        // non-empty so that the parent sees it, hence the fallback word.
        if (fbsvc::ServiceSucceeded(out) && !fbsvc::DatabaseOnline(login, scratch, &why))
            verdict[QLatin1String("unfinished")] = why.isEmpty() ? QStringLiteral("unfinished") : why;
    }
    const QByteArray json = QJsonDocument(verdict).toJson(QJsonDocument::Compact);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    // Exit 0 only once the verdict is flushed; otherwise the parent gets 1 and reports NotRun.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

void RemoveTrialLeftovers(const QString& target)
{
    const QDir folder = QFileInfo(target).absoluteDir();
    // Hidden is needed because scratch names start with a dot; only names matching the scratch
    // pattern are touched.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = kScratchName.match(name);
        if (m.hasMatch() && !processRuns(m.captured(1).toLongLong()))
            QFile::remove(folder.filePath(name));
    }
}
