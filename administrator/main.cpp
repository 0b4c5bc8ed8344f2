// The site's administrator: operators, workstations and their devices,
// report generators.
#include "administrator/KvAdminU.h"
#include "common/AppIcon.h"
#include "common/AppSetup.h"
#include "platform/files/SafeFiles.h"
#include "common/ProgramSettings.h"
#include "common/SingleCopy.h"
#include "platform/net/Net.h"
#include "platform/ui/AppTitle.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QFont>

int main(int argc, char** argv)
{
    // before Qt or a child reads it: a TMPDIR naming no folder would put
    // Qt's runtime folder and our locks into "/"
    safefiles::RepairTempEnvironment();
    net::NetInit net; // before any thread
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Admin"));
    QApplication::setWindowIcon(ProgramIcon());
    QApplication::setFont(QFont(QStringLiteral("Liberation Sans"), 9));
    QApplication::setQuitOnLastWindowClosed(true);
    KeepCNumbers();
    InstallRussianTranslator(app);
    setProgramIniName(QStringLiteral("Admin.ini"));

    TSingleCopy copy;
    if (!AcquireSingleCopy(copy))
        return 0;
    ui::setApplicationTitle(QString::fromUtf8(kAdminTitle));

    TKvAdmin window;
    window.ReleaseSingleCopy = [&copy] { copy.Release(); };
    InstallTerminationHandler([&window] { window.Terminate(); });
    ui::pressFromEnvironment();
    switch (window.FormCreate()) {
    case TKvAdmin::StartResult::Ready:
        if (window.Terminating()) { // told to stop while starting
            window.EndAfterLoop();
            return 0;
        }
        break;
    case TKvAdmin::StartResult::Quit:
        return 0;
    case TKvAdmin::StartResult::Failed:
        return 1;
    }
    window.show();
    const int code = app.exec();
    window.EndAfterLoop();
    return code;
}
