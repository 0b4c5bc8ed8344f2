#pragma once
// The archiver's main window: it lives in the notification area and holds the
// four tabs (backup, restore, repair, script), each with its log.
#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>

#include "archiver/ServerProbe.h"
#include "platform/fbservices/Services.h"
#include "platform/ui/MessageBox.h"

#include <functional>

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProcess;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

class TKvArchiver : public QMainWindow {
    Q_OBJECT
public:
    TKvArchiver();
    ~TKvArchiver() override;

    enum class StartResult { Ready, Quit, Failed };
    // Start-up: data module, connection, settings, tray. Ready: the event
    // loop may run (the window shows itself in autonomous mode or when there
    // is no notification area).
    StartResult FormCreate();

    // The program's clock; tests move it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // Ends the program after a fatal message (tests catch it).
    std::function<void()> EndProgram;
    // The program started with the hidden arguments that restore an
    // archive, and back up and check the database for a repair, in a child
    // process: this program's own executable.
    QString RestoreProgram;
    // How long the connection is tried again after a restore or repair
    // while the database does not open for a cause that may pass (it is
    // shut down, the server does not answer), and the pause between two
    // attempts: false when the program is ending. Tests change them.
    int ReconnectWaitMs = 60000;
    std::function<bool()> WaitBeforeReconnect = [] { return ui::wait(250, "reconnect"); };
    // While a restore or repair that stopped unfinished (the server did not
    // answer, the archiver was killed) leaves the database closed, the
    // archiver tries again this often to finish it, and at every
    // connection check. Tests shorten it.
    int RecoveryRetryMs = 5000;
    // How long a server is given to answer a question (an attachment asked
    // by a child of this program, a check of the connection, a header, a
    // shutdown) before it is told as one that hangs: the program's
    // ServerAnswerMs (DMU.h). Tests shorten it.
    int& ServerAnswerMs;

    QStatusBar* SB_Main() const { return statusBar(); }
    QTabWidget* PageControl;
    QWidget* tsBackup;
    QWidget* tsRestore;
    QWidget* tbRepair;
    QWidget* tsSqueak;

    QPushButton* btClearBackupLog;
    QPushButton* btBackupNow;
    QPushButton* SBtn_Settings;
    QLineEdit* edNextArchive;
    QLineEdit* edDaysStored;
    QPlainTextEdit* mmBackupLog;

    QLineEdit* fnGBK;
    QToolButton* btGBK;
    QLineEdit* fnGDB;
    QToolButton* btGDB;
    QPushButton* btClearRestoreLog;
    QPushButton* btRestore;
    QPlainTextEdit* mmRestoreLog;

    QPushButton* btRepair;
    QPlainTextEdit* mmRepairLog;

    QLineEdit* fnSQL;
    QToolButton* btSQL;
    QPushButton* btRunSQL;
    QPlainTextEdit* mmSqlLog;

    QTimer* BackupTimer;
    QSystemTrayIcon* JvTrayIcon = nullptr;  // none where there is no notification area
    QMenu* pmTray;
    QAction* mShowMain;
    QAction* pmExit;
    QAction* mSetting;
    QAction* mExit;
    QAction* MM_About;

    int ErrorAutoBackup = 0;
    QStringList ErrorList;
    bool SessionEnding = false;
    bool ScriptError = false;

    // Handlers, public so tests drive them as a user would.
    void LoadSettings();
    void mSettingClick();
    void BackupTimerTimer();
    void btBackupNowClick();
    void btRestoreClick();
    void fnGBKAfterDialog(const QString& archive);
    void btRepairClick();
    void btRunSQLClick();
    void fnSQLAfterDialog(const QString& file);
    void mExitClick();
    void mShowMainClick();
    void MM_AboutClick();
    // The end of the desktop session or a stop signal: close without asking.
    // Open boxes and dialogs end; during start-up, FormCreate stops at its
    // next step; otherwise the event loop quits once what runs below this
    // (a question, a restore) has unwound, and the window's destruction
    // frees the data module.
    void WMQueryEndSession();

    // The log helpers.
    static void AddLogLine(QPlainTextEdit* memo, const QString& line);
    static void AppendToLastLine(QPlainTextEdit* memo, const QString& text);
    // The program's folder, with a trailing "/": where "backup.sh" is.
    static QString GetExeDir();

    // The site's command file started after the last scheduled backup, while
    // it runs (tests wait for it).
    QProcess* CommandFile = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QWidget* MakeBackupTab();
    QWidget* MakeRestoreTab();
    QWidget* MakeRepairTab();
    QWidget* MakeScriptTab();
    void ShowNextArchive();
    QString TimeText() const;
    void ShowError(const QString& text);
    void Balloon(const QString& text);
    // The schedule's look at the connection, made while the window goes on:
    // the attachment's own check every minute, and while the connection is
    // lost (or a restore left the database closed, or the server hangs) a
    // question to the server, then the recovery and the attachment. Each
    // next attempt comes a whole interval after the last one ended.
    void CheckInBackground(const QDateTime& now);
    void StartLinkCheck();
    void LinkChecked(quint64 round, bool ok, const QString& error);
    void StartServerCheck();
    // Before a scheduled backup: the same, waited for (bounded).
    void CheckBeforeBackup(const QDateTime& now);
    void ServerChecked(ServerAnswer answer, const QString& why);
    // Finishes what a restore left, then attaches; what happened is logged.
    void AttachAgain();
    // A server that hangs, told once (log when given, else the backup log;
    // the tray) until it answers again.
    void TellHang(QPlainTextEdit* log, const QString& why);
    void HangOver();
    // While lengthy work waits on the server: whether it still answers (a
    // hang told as above).
    void LookAtServer();
    // The connection lost (hung: the server holds it), or answering again;
    // told once each in the backup log (and the tray).
    void TellLost(const QString& why, bool hung);
    void TellAnswered();
    void RunCommandFile();
    // DELETE_OLD after a backup into archive, and what it removed in the log.
    void DeleteOldWeighings(const QString& archive);
    bool Reconnect(QPlainTextEdit* log);
    // Finishes or undoes what a restore or repair of the database left
    // unfinished, once the server answers; what was done goes to log (the
    // log of the tab whose work it was, when null). Pending: it is still
    // there, said once in the log.
    enum class Recovery { None, Finished, Pending };
    Recovery FinishRecovery(QPlainTextEdit* log);
    // Whether the server answers an attachment within ServerAnswerMs (asked
    // by a child); one that hangs is told once in log (the backup log when
    // null). The program ending, or a child that could not ask, is no answer
    // either way: NotAsked.
    ServerAnswer AskServer(QPlainTextEdit* log);
    // Whether the server answers an attachment to database within
    // ServerAnswerMs (asked by a child): only an answer counts; why says
    // what to do when not.
    bool AnswersWithin(const QString& database, QString* why);
    // The repair's check of the database as it stays after a failed
    // restore, by the server; a program attached is named.
    void CheckLiveDatabase(const fbsvc::ServiceLogin& login);
    void FormClose();
    void StopTrayAndTimer();

    bool connectionLost_ = false;
    bool recoveryPending_ = false;
    bool serverHung_ = false; // told once, asked again with the recovery
    QPlainTextEdit* recoveryLog_ = nullptr;
    QElapsedTimer recoveryClock_; // since the last attempt ended
    ServerProbe* probe_ = nullptr;
    bool checking_ = false;      // the attachment's background check is on its way
    quint64 linkRound_ = 0;      // the attachment's check on its way
    int working_ = 0;            // a backup, restore, repair or script runs: it attaches itself
    QStringList recoveryTold_; // said while it stays pending
    int recoverySaid_ = 0;     // lines logged by the recovery so far
    QDateTime lastProbe_;
    bool closed_ = false;
    bool starting_ = false; // FormCreate runs
};
