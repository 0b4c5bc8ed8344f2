// The weigher's workstation.
#include "arm/KvArmU.h"
#include "common/AppIcon.h"
#include "common/AppSetup.h"
#include "platform/files/SafeFiles.h"
#include "common/IntroU.h"
#include "common/ProgramSettings.h"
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
    QApplication app(argc, argv);
    // libcurl for the e-mail of weighings, the camera snapshots and the plate
    // recognition, before any thread
    net::NetInit netInit;
    QApplication::setApplicationName(QStringLiteral("Arm"));
    ui::setApplicationTitle(QStringLiteral("DEZ Eviridera"));
    QApplication::setWindowIcon(ProgramIcon());
    // the fixed-size windows and dialogs are laid out for this face and size
    QApplication::setFont(QFont(QStringLiteral("Liberation Sans"), 9));
    QApplication::setQuitOnLastWindowClosed(true);
    KeepCNumbers();
    InstallRussianTranslator(app);
    setProgramIniName(QStringLiteral("Arm.ini"));
    SetDescriptionSuffix(QStringLiteral(" c распознаванием гос.номера"));

    TKvArm window;
    InstallTerminationHandler([&window] { window.Terminate(); });
    ui::pressFromEnvironment();
    switch (window.FormCreate()) {
    case TKvArm::StartResult::Ready:
        if (window.Terminating()) { // told to stop while starting
            window.EndAfterLoop();
            return 0;
        }
        break;
    case TKvArm::StartResult::Quit:
        return 0;
    case TKvArm::StartResult::Failed:
        return 1;
    }
    window.show();
    const int code = app.exec();
    window.EndAfterLoop();
    return code;
}
