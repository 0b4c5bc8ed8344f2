// The report generator: weighings reports, user reports and the photos of
// weighings.
#include "common/AppIcon.h"
#include "common/AppSetup.h"
#include "platform/files/SafeFiles.h"
#include "common/ProgramSettings.h"
#include "common/SingleCopy.h"
#include "platform/ui/AppTitle.h"
#include "platform/ui/MessageBox.h"
#include "report/KvReportU.h"

#include <QApplication>
#include <QFont>

int main(int argc, char** argv)
{
    // before Qt or a child reads it: a TMPDIR naming no folder would put
    // Qt's runtime folder and our locks into "/"
    safefiles::RepairTempEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Report"));
    QApplication::setWindowIcon(ProgramIcon());
    QApplication::setFont(QFont(QStringLiteral("Liberation Sans"), 9));
    QApplication::setQuitOnLastWindowClosed(true);
    KeepCNumbers();
    InstallRussianTranslator(app);
    setProgramIniName(QStringLiteral("Report.ini"));

    TSingleCopy copy;
    if (!AcquireSingleCopy(copy, QString::fromUtf8(kReportTitle)))
        return 0;
    ui::setApplicationTitle(QString::fromUtf8(kReportTitle));

    TKvReport window;
    window.ReleaseSingleCopy = [&copy] { copy.Release(); };
    InstallTerminationHandler([&window] { window.Terminate(); });
    ui::pressFromEnvironment();
    switch (window.FormCreate()) {
    case TKvReport::StartResult::Ready:
        if (window.Terminating()) { // told to stop while starting
            window.EndAfterLoop();
            return 0;
        }
        break;
    case TKvReport::StartResult::Quit:
        return 0;
    case TKvReport::StartResult::Failed:
        return 1;
    }
    window.show();
    const int code = app.exec();
    window.EndAfterLoop();
    return code;
}
