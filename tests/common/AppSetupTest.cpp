// Qt's Russian texts, the termination signals and the single running copy.
#include "common/AppSetup.h"
#include "common/SingleCopy.h"
#include "platform/net/Net.h"
#include "platform/ui/MessageBox.h"
#include "support/TempDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <csignal>
#include <ibase.h>

// The file dialogs' "Тип" column reads in Russian like the rest of them:
// Qt's catalogue has the dialog's words but not the kinds of its entries.
TEST(AppSetup, TheFileDialogsNameTheKindsOfEntriesInRussian)
{
    ASSERT_TRUE(InstallRussianTranslator(*QCoreApplication::instance()));
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromUtf8("Архив")));
    {
        QFileSystemModel model;
        QSignalSpy loaded(&model, &QFileSystemModel::directoryLoaded);
        model.setRootPath(dir.path());
        const auto kind = [&] { return model.index(dir.filePath(QString::fromUtf8("Архив")), 2).data().toString(); };
        for (int i = 0; i < 600 && kind().isEmpty(); ++i)
            loaded.wait(100);
        EXPECT_EQ(kind(), QString::fromUtf8("Папка"));
        EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("Тип")) << "Qt's own word";
        EXPECT_EQ(model.myComputer().toString(), QString::fromUtf8("Компьютер")) << "Qt's own word";
    }
    EXPECT_EQ(QFileIconProvider().type(QFileInfo("/")), QString::fromUtf8("Диск")) << "the root, in the computer's list";
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

TEST(AppSetup, EachTerminationSignalEndsOnceThroughTheEventLoop)
{
    TempDatabase db; // the database client in use
    ASSERT_EQ(db.scalar("SELECT 1 FROM RDB$DATABASE").toInt(), 1);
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
    EXPECT_TRUE(ui::programEnding()) << "the boxes and dialogs know it before the handler runs";
    // The client library's own answer to the signal, a shutdown of the
    // whole library from a thread of its own, is refused: the program
    // ends itself and closes its connections in its own order.
    EXPECT_NE(fb_shutdown(5000, fb_shutrsn_signal), 0);
    EXPECT_EQ(db.scalar("SELECT 1 FROM RDB$DATABASE").toInt(), 1) << "the connection still works";
    ui::setProgramEnding(false);
    net::StopAllRequests(false);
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
