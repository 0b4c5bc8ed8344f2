// The database archiver: backups on a schedule and on demand, restore,
// repair and scripts, from the notification area.
#include "archiver/KvArchiverU.h"
#include "archiver/RestoreChild.h"
#include "archiver/ServerWait.h"
#include "common/AppIcon.h"
#include "common/AppSetup.h"
#include "platform/files/SafeFiles.h"
#include "common/ProgramSettings.h"
#include "common/SingleCopy.h"
#include "platform/ui/AppTitle.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QFont>


int main(int argc, char** argv)
{
    // before Qt or a child reads it: a TMPDIR naming no folder would put
    // Qt's runtime folder and our locks into "/"
    safefiles::RepairTempEnvironment();
    // a restore, or the repair's backup or check: a child of this program
    if (argc > 1 && IsChildArgument(argv[1]))
        return ChildMain(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Stowbase"));
    const QString title = QStringLiteral("Архиватор комплекса Korvanto 5.0");
    ui::setApplicationTitle(title);
    QApplication::setWindowIcon(ProgramIcon());
    QApplication::setFont(QFont(QStringLiteral("Liberation Sans"), 9));
    // hidden in the notification area, the program has no window open
    QApplication::setQuitOnLastWindowClosed(false);
    KeepCNumbers();
    InstallRussianTranslator(app);
    setProgramIniName(QStringLiteral("Stowbase.ini"));

    TSingleCopy copy;
    if (!copy.Acquire(title)) {
        ui::showMessage(QStringLiteral("Приложение \"Архиватор комплекса Korvanto 5.0\" уже запущено."),
                        QStringLiteral("Архиватор"), ui::Icon::Warning);
        return 0;
    }

    int status = 0;
    {
        TKvArchiver window;
        InstallTerminationHandler([&window] { window.WMQueryEndSession(); });
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                         [&window] { window.WMQueryEndSession(); });
        ui::pressFromEnvironment();
        switch (window.FormCreate()) {
        case TKvArchiver::StartResult::Ready:
            status = app.exec();
            break;
        case TKvArchiver::StartResult::Quit:
            break;
        case TKvArchiver::StartResult::Failed:
            status = 1;
            break;
        }
    }
    // a call that a hung server still holds would hold the program's end
    if (serverwait::LeftRunning() > 0)
        copy.Release();
    serverwait::ExitLeavingCalls(status);
    return status;
}
