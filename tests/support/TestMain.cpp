// Test programs run headless with a real QApplication.
#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("FIREBIRD_LOCK"))
        setenv("FIREBIRD_LOCK", WB_BINARY_DIR "/fbserver/lock", 1);
    // a pinned locale: the decimal separator is a point unless a test says otherwise
    QLocale::setDefault(QLocale::c());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
