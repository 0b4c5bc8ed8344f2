// Test programs run headless with a real QApplication.
#include "platform/fbservices/PrivateLock.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QLocale>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // the embedded engine never shares the project's server's lock folder
    fbservices::PrivateLockFolder lock;
    // the machine's printing system stays out: a test without a scheduler
    // of its own (support/CupsServer.h) finds none answering
    QTemporaryDir noPrinting;
    setenv("CUPS_SERVER", QFile::encodeName(noPrinting.path() + QStringLiteral("/no-cups.sock")).constData(), 1);
    // the records of prints to files stay out of the user's home
    QTemporaryDir state;
    setenv("XDG_STATE_HOME", QFile::encodeName(state.path()).constData(), 1);
    // a pinned locale: the decimal separator is a point unless a test says otherwise
    QLocale::setDefault(QLocale::c());
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
