// The termination signals and the single running copy.
#include "common/AppSetup.h"
#include "common/SingleCopy.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <gtest/gtest.h>

#include <csignal>

TEST(AppSetup, EachTerminationSignalEndsOnceThroughTheEventLoop)
{
    int calls = 0;
    InstallTerminationHandler([&calls] { ++calls; });
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    EXPECT_EQ(calls, 0) << "never from inside the signal handler";
    QElapsedTimer t;
    t.start();
    while (calls == 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST(SingleCopy, SecondCopyOfATitleIsRefusedUntilTheFirstLetsGo)
{
    const QString title = QStringLiteral("Проверка единственной копии %1").arg(QCoreApplication::applicationPid());
    TSingleCopy first, second, other;
    ASSERT_TRUE(first.Acquire(title));
    EXPECT_FALSE(second.Acquire(title));
    EXPECT_TRUE(other.Acquire(title + QStringLiteral(" GO2")));
    first.Release();
    EXPECT_FALSE(QFile::exists(TSingleCopy::LockPath(title)));
    EXPECT_TRUE(second.Acquire(title));
}

namespace {
// A lock file as a copy writes it, naming a process that no longer runs.
QByteArray DeadOwnersLockFile()
{
    const QString path = QDir::temp().filePath(QStringLiteral("dead-owner-%1.lock").arg(QCoreApplication::applicationPid()));
    QByteArray content;
    {
        QLockFile real(path);
        if (!real.tryLock(0))
            return content;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            content = f.readAll();
        real.unlock();
    }
    const qsizetype eol = content.indexOf('\n');
    return eol < 0 ? content : QByteArray("999999999") + content.mid(eol);
}
} // namespace

// What a copy that ended without letting go leaves behind: the next copy
// takes over, unless the file is too fresh to judge (a copy may be writing it).
TEST(SingleCopy, ALockFileNamingNoLiveOwnerIsTakenOver)
{
    struct Case {
        const char* name;
        QByteArray content;
        int ageSecs;
        bool taken;
    };
    const Case cases[] = {
        {"empty, old", QByteArray(), 60, true},
        {"garbage, old", QByteArray("not a lock\n"), 60, true},
        {"owner long gone", DeadOwnersLockFile(), 0, true},
        {"empty, being written", QByteArray(), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString title = QStringLiteral("Брошенная копия %1 %2").arg(QCoreApplication::applicationPid()).arg(QString::fromUtf8(c.name));
        const QString path = TSingleCopy::LockPath(title);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.content);
            f.close();
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-c.ageSecs), QFileDevice::FileModificationTime));
        }
        TSingleCopy copy;
        EXPECT_EQ(copy.Acquire(title), c.taken);
        copy.Release();
        QFile::remove(path);
    }
}
