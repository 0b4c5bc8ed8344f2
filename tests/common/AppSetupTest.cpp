// The termination signals and the single running copy.
#include "common/AppSetup.h"
#include "common/SingleCopy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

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
