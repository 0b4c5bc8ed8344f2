// One restore by the archiver's window in a process of its own, as a user
// makes it, so that a test can end that process at a step of the restore
// (WB_STOWBASE_KILL_AT, archiver/StopPoint.h) and see what the archiver's
// next start finds:
//
//   stowbase-restore-runner SETTINGS ARCHIVE TARGET [--quit-while-restoring]
//   stowbase-restore-runner SETTINGS --repair
//   stowbase-restore-runner SETTINGS --backup | --scheduled-backup
//
// SETTINGS is the archiver's settings file (section DB names the database);
// every question is answered Yes. The program is also the restoring child
// (its hidden argument), as the archiver is. With --quit-while-restoring the
// program is told to end (as at the end of the desktop session) at the
// restore's first line. With --repair it repairs the database instead; with
// --backup it makes a manual backup, with --scheduled-backup the scheduled
// one, due at once. Exits 0 when the restore (repair, backup) succeeded; its
// log goes to the standard error.
#include "archiver/DMU.h"
#include "archiver/KvArchiverU.h"
#include "archiver/RestoreChild.h"
#include "common/ProgramSettings.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && IsChildArgument(argv[1]))
        return ChildMain(argc, argv);
    const bool quit = argc == 5 && std::strcmp(argv[4], "--quit-while-restoring") == 0;
    const bool repair = argc == 3 && std::strcmp(argv[2], "--repair") == 0;
    const bool manual = argc == 3 && std::strcmp(argv[2], "--backup") == 0;
    const bool scheduled = argc == 3 && std::strcmp(argv[2], "--scheduled-backup") == 0;
    if (argc != 4 && !quit && !repair && !manual && !scheduled) {
        std::fprintf(stderr,
                     "%s SETTINGS ARCHIVE TARGET [--quit-while-restoring]\n%s SETTINGS --repair\n"
                     "%s SETTINGS --backup | --scheduled-backup\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    setProgramIniPath(QFile::decodeName(argv[1]));
    ui::setMessageResponder([](const ui::MessageCall& call) {
        std::fprintf(stderr, "message: %s\n", qPrintable(call.text));
        return int(ui::Yes);
    });
    TKvArchiver window;
    if (window.FormCreate() != TKvArchiver::StartResult::Ready)
        return 1;
    if (repair) {
        window.btRepairClick();
        const QString log = window.mmRepairLog->toPlainText();
        std::fprintf(stderr, "%s\n", qPrintable(log));
        return log.contains(QStringLiteral("Ремонт удачно завершен")) ? 0 : 1;
    }
    if (manual || scheduled) {
        if (manual) {
            window.btBackupNowClick();
        } else {
            NextArchive = window.Now().addSecs(-1);
            window.BackupTimerTimer();
        }
        const QString log = window.mmBackupLog->toPlainText();
        std::fprintf(stderr, "%s\n", qPrintable(log));
        return log.contains(QStringLiteral("архивация успешно завершилась")) ? 0 : 1;
    }
    if (quit) {
        QObject::connect(window.statusBar(), &QStatusBar::messageChanged, &window, [&window](const QString& m) {
            if (m.startsWith(QStringLiteral("Идёт восстановление")))
                window.WMQueryEndSession();
        });
    }
    if (repair) {
        window.btRepairClick();
        const QString log = window.mmRepairLog->toPlainText();
        std::fprintf(stderr, "%s\n", qPrintable(log));
        return log.endsWith(QStringLiteral("---- Ремонт удачно завершен ----")) ? 0 : 1;
    }
    window.fnGBK->setText(QFile::decodeName(argv[2]));
    window.fnGDB->setText(QFile::decodeName(argv[3]));
    window.btRestoreClick();
    const QString log = window.mmRestoreLog->toPlainText();
    std::fprintf(stderr, "%s\n", qPrintable(log));
    return log.contains(QStringLiteral("Восстановление успешно завершилось")) ? 0 : 1;
}
