/*
 * The archiver's main window: backup, restore, repair and script tabs, each with its own log, a
 * one-second timer that runs the scheduled backup and the background connection checks, and a tray
 * icon that keeps the program running out of sight. FormCreate, called after construction, creates
 * DM, connects and shows either the restore-only window or the tray. Backups, restores, repairs
 * and scripts hold a Working on working_, so the timer and the checks leave the connection to
 * them. serverHung_ and connectionLost_ keep each hang or loss told once until the server answers
 * again.
 */
#include "archiver/KvArchiverU.h"

#include "archiver/DMU.h"
#include "archiver/PartialArchive.h"
#include "archiver/RestoreChild.h"
#include "archiver/ServerProbe.h"
#include "archiver/ServerWait.h"
#include "archiver/SettingU.h"
#include "archiver/StopPoint.h"
#include "archiver/StowOps.h"
#include "archiver/TargetSwap.h"
#include "common/AboutU.h"
#include "common/AppIcon.h"
#include "common/AppSetup.h"
#include "common/DBConnection.h"
#include "common/FormHelpers.h"
#include "common/IntroU.h"
#include "common/ProgramSettings.h"
#include "platform/text/Formats.h"
#include "platform/text/Win1251.h"
#include "platform/ui/AppTitle.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QStatusBar>
#include <QStringDecoder>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <ibase.h>

namespace {

const QString kTitle = QStringLiteral("Архиватор комплекса Korvanto 5.0");
const QString kSeparator = QString(54, u'=');
// AddLogLine drops the log's first line before appending once the log holds more than this many
// characters, so each log stays near this size.
constexpr int kLogLimit = 29000;
// The gap between two connection probes while connected, and between two server checks after a
// loss that is not a hang; CheckBeforeBackup skips its own probe when the last one is younger than
// this.
constexpr qint64 kProbeSeconds = 60;

QPlainTextEdit* makeLog(const QString& name, QWidget* parent, bool wrap = true)
{
    // A read-only log with its scroll bar always shown; with wrap false long lines stay on one row
    // and the log scrolls sideways, as the script tab's log does.
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(name);
    m->setReadOnly(true);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    m->setStyleSheet(QStringLiteral("QPlainTextEdit { color: rgb(9, 44, 115); background: white; }"));
    return m;
}

QPushButton* makeButton(const QString& name, const QString& text, const QString& hint, QWidget* parent)
{
    // A push button carrying an object name and a tooltip; the caller connects its click.
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    return b;
}

QToolButton* makeFileButton(const QString& name, QWidget* parent)
{
    // The small "..." button beside a file field; each caller connects it to its own file dialog.
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(QStringLiteral("..."));
    return b;
}

QString readScriptText(const QString& file, bool* ok)
{
    // ok is false, and the text empty, for an empty name or a file that cannot be opened; the
    // empty-name test comes first, so open is never tried on an empty name.
    QFile f(file);
    *ok = !file.isEmpty() && f.open(QIODevice::ReadOnly);
    if (!*ok)
        return {};
    const QByteArray bytes = f.readAll();
    // scripts written on the sites' Windows machines are in windows-1251
    auto utf8 = QStringDecoder(QStringDecoder::Utf8);
    // hasError is set once any byte sequence was invalid UTF-8; only then is the whole file
    // decoded again as windows-1251, so a valid UTF-8 script is never read as windows-1251.
    const QString text = utf8(bytes);
    return utf8.hasError() ? win1251::toUnicode(bytes) : text;
}

// Joins with plain newlines, so a block of server lines goes into the log as one appended entry.
QString joined(const QStringList& lines) { return lines.join(QStringLiteral("\n")); }

// The server's notes, each said to be no error.
void logNotes(QPlainTextEdit* memo, const QStringList& notes)
{
    // Each note is rewritten by NoteLine before it is logged, in the order the server gave them.
    for (const QString& note : notes)
        TKvArchiver::AddLogLine(memo, NoteLine(note));
}

// A failure in its log: the server's notes and text as they came, the fixed
// line, the tally of failures where one is kept, and last the cause when it
// is known.
void logFailure(QPlainTextEdit* memo, const QStringList& notes, const QStringList& lines, const QString& fixed,
                const QString& cause, const QString& tally = {})
{
    // The notes come first, so the server's own lines, then the fixed sentence, the tally and the
    // cause follow in that order; an empty lines list or cause adds nothing.
    logNotes(memo, notes);
    if (!lines.isEmpty())
        TKvArchiver::AddLogLine(memo, joined(lines));
    TKvArchiver::AddLogLine(memo, fixed);
    if (!tally.isEmpty())
        TKvArchiver::AddLogLine(memo, tally);
    if (!cause.isEmpty())
        TKvArchiver::AddLogLine(memo, cause);
}

// A failed service run: the fixed line for an error it reported or for one
// that kept it from running. writtenFile: the file the run writes.
void logServiceFailure(QPlainTextEdit* memo, const fbsvc::ServiceOutput& out, const QString& writtenFile,
                       const QString& reported, const QString& unknown, const QString& tally = {})
{
    // "unknown" only where no cause is known
    const QString cause = FailureCause(out, writtenFile);
    // The sentence is unknown only when the run never started and FailureCause found nothing; a
    // run that started and failed always gets reported, even with an empty cause.
    logFailure(memo, fbsvc::ServiceNotes(out), fbsvc::ServiceReport(out),
               out.notStarted && cause.isEmpty() ? unknown : reported, cause, tally);
}

// A tab: its page with the banner on top.
QVBoxLayout* newTab(QWidget*& page, const QString& name, const QString& banner, QWidget* parent)
{
    // page is an output parameter: the new page is handed back through it, and the returned layout
    // belongs to that page, with the banner already its first widget.
    page = new QWidget(parent);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(InfoBanner(banner, page));
    return layout;
}

// The server's backup of the database into archive. The server writes it
// under a partial name; whole, it is written through to the disk and takes
// its name before any weighing may leave the database. A failure goes to
// the log (the server's lines, failed or unknown when no cause is known,
// the tally of failures when one is kept, the cause) and what was written
// goes. causeKnown: whether the failure had a known cause.
bool writeArchive(const QString& archive, QPlainTextEdit* memo, QStringList* errors, const QString& failed,
                  const QString& unknown, int* failures = nullptr, bool* causeKnown = nullptr)
{
    // The server backs up into the partial path only; the archive's own name exists only after
    // Keep succeeds.
    PartialArchive partial(archive);
    const fbsvc::ServiceOutput out = fbsvc::Backup(DM->ServiceLogin, DBFileName, partial.path());
    *errors = out.lines;
    fbsvc::CleanServiceOutput(*errors);
    QString cause;
    QStringList lines;
    if (fbsvc::ServiceSucceeded(out)) {
        StopPoint("archive");
        // Keep fails with a cause and its lines; renamed() then tells whether the file already
        // took its name, which picks the sentence added to the cause.
        if (partial.Keep(&cause, &lines))
            return true;
        // an archive that took its name stays, whole; old weighings wait for one surely on the disk
        cause += partial.renamed()
                     ? QStringLiteral(" Старые взвешивания из текущей базы данных не удалены.")
                     : QStringLiteral(" Архив %1 не создан, старые взвешивания из текущей базы данных не удалены.")
                           .arg(archive);
    }
    QString tally;
    // The counter is raised before it is shown, so the first failure reads 1; only the automatic
    // backup passes a counter, and LoadSettings sets it back to zero.
    if (failures)
        tally = QStringLiteral("Количество неудачных попуток автоматической архивации: ") + QString::number(++*failures);
    // An empty cause here means the service run itself failed, since the cause is only filled when
    // Keep failed; logServiceFailure works out the cause from the output.
    if (cause.isEmpty()) {
        logServiceFailure(memo, out, partial.path(), failed, unknown, tally);
        if (causeKnown)
            *causeKnown = !out.notStarted || !FailureCause(out, partial.path()).isEmpty();
    } else {
        logFailure(memo, {}, lines, failed, cause, tally);
        if (causeKnown)
            *causeKnown = true;
    }
    // Drop removes what is left of the partial file; a non-empty result is a line about what it
    // left behind.
    if (const QString left = partial.Drop(); !left.isEmpty())
        TKvArchiver::AddLogLine(memo, left);
    return false;
}

} // namespace

namespace {

// A backup, restore, repair or script at work: the background checks leave
// the connection to it.
class Working {
public:
    // Counts an operation on the owner's counter for its lifetime: raised on construction, lowered
    // on destruction, so every return path, early ones included, keeps the count balanced, and a
    // non-zero count tells the timer and the checks to keep off the connection.
    explicit Working(int& n) : n_(n) { ++n_; }
    ~Working() { --n_; }
    Working(const Working&) = delete;
    Working& operator=(const Working&) = delete;

private:
    // A reference to the owner's counter: the object must not outlive the window that owns the
    // counter.
    int& n_;
};

} // namespace

// The member is initialised from the global of the same name and then set to 20000, the bound used
// throughout this window for a question to the server.
TKvArchiver::TKvArchiver() : ServerAnswerMs(::ServerAnswerMs)
{
    ServerAnswerMs = 20000;
    probe_ = new ServerProbe(this);
    // Every call of this process to the server's services runs off the
    // window's thread: a question is given up after ServerAnswerMs, lengthy
    // work (a backup, a validation) only by the program's end, and watched
    // meanwhile.
    fbsvc::SetCallWaiter([this](fbsvc::CallKind kind, const std::function<void()>& work) -> fbsvc::CallWait {
        const bool lengthy = kind == fbsvc::CallKind::Lengthy;
        switch (serverwait::Run(lengthy ? "server-work" : "server-question", lengthy ? 0 : ServerAnswerMs, work,
                                lengthy ? std::function<void()>([this] { LookAtServer(); }) : std::function<void()>(),
                                ServerAnswerMs)) {
        case serverwait::End::Done:
            return {};
        case serverwait::End::Silent:
            // serverHung_ keeps the balloon to the first hang; HangOver clears it once the server
            // answers again.
            if (!serverHung_) {
                serverHung_ = true;
                Balloon(QStringLiteral("Сервер базы данных не отвечает"));
            }
            return {false, HangText(ServerAnswerMs, DBFileName)};
        case serverwait::End::Ending:
            break;
        }
        // Reached only from Ending: the wait was ended by the program's end, not by the server.
        return {false, QStringLiteral("Программа завершается, ответ сервера базы данных не дождались.")};
    });

    setObjectName(QStringLiteral("KvArchiver"));
    setWindowTitle(kTitle);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(698, 450);
    resize(760, 520);
    // Used by Reconnect when the connection cannot be made: the session is marked ending,
    // FormClose releases DM, and the event loop exits with code 1.
    EndProgram = [this] {
        SessionEnding = true;
        FormClose();
        QCoreApplication::exit(1);
    };
    // This program's own file, handed as the program to ServerAnswers, the server probe and each
    // RestorePlan.
    RestoreProgram = QCoreApplication::applicationFilePath();

    auto* menuArchiver = menuBar()->addMenu(QStringLiteral("Архиватор"));
    mSetting = menuArchiver->addAction(QStringLiteral("Насторйки"));
    mSetting->setObjectName(QStringLiteral("mSetting"));
    menuArchiver->addSeparator();
    mExit = menuArchiver->addAction(QStringLiteral("Выход из программы"));
    mExit->setObjectName(QStringLiteral("mExit"));
    auto* menuHelp = menuBar()->addMenu(QStringLiteral("Справка"));
    MM_About = menuHelp->addAction(QStringLiteral("О программе..."));
    MM_About->setObjectName(QStringLiteral("MM_About"));

    auto* panel = new QLabel(QStringLiteral("База данных:"), this);
    panel->setObjectName(QStringLiteral("SB_Main_Panel0"));
    panel->setMinimumWidth(600);
    statusBar()->setObjectName(QStringLiteral("SB_Main"));
    statusBar()->addWidget(panel, 1);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    tsBackup = MakeBackupTab();
    tsRestore = MakeRestoreTab();
    tbRepair = MakeRepairTab();
    tsSqueak = MakeScriptTab();
    PageControl->addTab(tsBackup, QStringLiteral("Архивирование"));
    PageControl->addTab(tsRestore, QStringLiteral("Восстановление"));
    PageControl->addTab(tbRepair, QStringLiteral("Ремонт"));
    PageControl->addTab(tsSqueak, QStringLiteral("Выполнение скрипта"));
    setCentralWidget(PageControl);

    BackupTimer = new QTimer(this);
    BackupTimer->setObjectName(QStringLiteral("BackupTimer"));
    // One-second ticks; BackupTimerTimer stops the timer at entry and starts it again on each way
    // out, so a tick never comes while the handler is still running the event loop.
    BackupTimer->setInterval(1000);
    connect(BackupTimer, &QTimer::timeout, this, [this] { BackupTimerTimer(); });

    pmTray = new QMenu(this);
    pmTray->setObjectName(QStringLiteral("pmTray"));
    mShowMain = pmTray->addAction(QStringLiteral("Главное окно"));
    mShowMain->setObjectName(QStringLiteral("mShowMain"));
    pmTray->setDefaultAction(mShowMain);
    pmTray->addSeparator();
    pmExit = pmTray->addAction(QStringLiteral("Выход из программы"));
    pmExit->setObjectName(QStringLiteral("pmExit"));

    connect(mSetting, &QAction::triggered, this, [this] { mSettingClick(); });
    connect(mExit, &QAction::triggered, this, [this] { mExitClick(); });
    connect(pmExit, &QAction::triggered, this, [this] { mExitClick(); });
    connect(mShowMain, &QAction::triggered, this, [this] { mShowMainClick(); });
    connect(MM_About, &QAction::triggered, this, [this] { MM_AboutClick(); });

    // a window centred on the screen
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        QRect r = geometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

// The call waiter is cleared first, since its lambda captures this window; a running backup.sh is
// disconnected, so its finished handler never runs on a destroyed window, killed and waited for up
// to 2 s.
TKvArchiver::~TKvArchiver()
{
    fbsvc::SetCallWaiter({});
    if (CommandFile) {
        CommandFile->disconnect(this);
        CommandFile->kill();
        CommandFile->waitForFinished(2000);
    }
    // Does nothing when FormClose has already run, since it checks closed_.
    FormClose();
}

// ------------------------------------------------------------------ tabs

QWidget* TKvArchiver::MakeBackupTab()
{
    // The backup tab: buttons for clearing the log, a manual backup and settings, the read-only
    // next-backup and days-kept fields that ShowNextArchive fills, and the backup log, which also
    // receives connection messages.
    QWidget* page;
    auto* layout = newTab(page, QStringLiteral("tsBackup"),
                          QStringLiteral("Архивирование базы данных") + u'\n' +
                              QStringLiteral("После каждой автоматической архивации запускается командный файл backup.sh из папки программы, если он там есть."),
                          this);
    auto* buttons = new QHBoxLayout;
    btClearBackupLog = makeButton(QStringLiteral("btClearBackupLog"), QStringLiteral("Очистка"),
                                  QStringLiteral("Очистить протокол архивирования"), page);
    btBackupNow = makeButton(QStringLiteral("btBackupNow"), QStringLiteral("Архивация"),
                             QStringLiteral("Архивировать БД вручную"), page);
    SBtn_Settings = makeButton(QStringLiteral("SBtn_Settings"), QStringLiteral("Настройки"), QString(), page);
    buttons->addWidget(btClearBackupLog);
    buttons->addWidget(btBackupNow);
    buttons->addWidget(SBtn_Settings);
    buttons->addStretch();
    layout->addLayout(buttons);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Дата автоматической архивации :"), page), 0, 0);
    edNextArchive = new QLineEdit(page);
    edNextArchive->setObjectName(QStringLiteral("edNextArchive"));
    edNextArchive->setReadOnly(true);
    edNextArchive->setToolTip(QStringLiteral("Дата следующей автоматической архивации базы данных"));
    edNextArchive->setMinimumWidth(200);
    grid->addWidget(edNextArchive, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Дней хранения в текущей БД :"), page), 1, 0);
    edDaysStored = new QLineEdit(page);
    edDaysStored->setObjectName(QStringLiteral("edDaysStored"));
    edDaysStored->setReadOnly(true);
    edDaysStored->setToolTip(QStringLiteral("Диапазон событий, хранящихся в текущей базе данных"));
    grid->addWidget(edDaysStored, 1, 1);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);

    mmBackupLog = makeLog(QStringLiteral("mmBackupLog"), page);
    layout->addWidget(mmBackupLog, 1);

    // The clear button empties the log directly, without going through the window.
    connect(btClearBackupLog, &QPushButton::clicked, mmBackupLog, &QPlainTextEdit::clear);
    connect(btBackupNow, &QPushButton::clicked, this, [this] { btBackupNowClick(); });
    connect(SBtn_Settings, &QPushButton::clicked, this, [this] { mSettingClick(); });
    return page;
}

QWidget* TKvArchiver::MakeRestoreTab()
{
    QWidget* page;
    auto* layout = newTab(page, QStringLiteral("tsRestore"),
                          QStringLiteral("Восстановление базы данных из архива (FBK) в файл базы (FDB)"), this);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Восстанавливать из архива (*.fbk) :"), page), 0, 0, 1, 2);
    fnGBK = new QLineEdit(page);
    fnGBK->setObjectName(QStringLiteral("fnGBK"));
    btGBK = makeFileButton(QStringLiteral("btGBK"), page);
    grid->addWidget(fnGBK, 1, 0);
    grid->addWidget(btGBK, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Записать в файл базы данных (*.fdb) :"), page), 2, 0, 1, 2);
    fnGDB = new QLineEdit(page);
    fnGDB->setObjectName(QStringLiteral("fnGDB"));
    btGDB = makeFileButton(QStringLiteral("btGDB"), page);
    grid->addWidget(fnGDB, 3, 0);
    grid->addWidget(btGDB, 3, 1);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    btClearRestoreLog = makeButton(QStringLiteral("btClearRestoreLog"), QStringLiteral("Очистка"),
                                   QStringLiteral("Очистить протокол восстановления"), page);
    btRestore = makeButton(QStringLiteral("btRestore"), QStringLiteral("Восстан."),
                           QStringLiteral("Восстановить БД из архивной копии"), page);
    buttons->addWidget(btClearRestoreLog);
    buttons->addWidget(btRestore);
    buttons->addStretch();
    layout->addLayout(buttons);

    mmRestoreLog = makeLog(QStringLiteral("mmRestoreLog"), page);
    layout->addWidget(mmRestoreLog, 1);

    connect(btGBK, &QToolButton::clicked, this, [this] {
        // The archive dialog opens in BackupDir, the folder where the backups are written, and
        // accepts .fbk or .gbk files.
        QFileDialog dlg(this, QStringLiteral("Открыть архив"), BackupDir);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setNameFilters({QStringLiteral("Файлы архивов БД FireBird (*.fbk)"),
                            QStringLiteral("Файлы архивов БД InterBase (*.gbk)")});
        // fnGBKAfterDialog also proposes a database file for the chosen archive, overwriting the
        // target field.
        if (ui::execDialog(dlg) == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            fnGBKAfterDialog(dlg.selectedFiles().first());
    });
    connect(btGDB, &QToolButton::clicked, this, [this] {
        // The target dialog starts in the folder of the file already typed; overwriting is asked
        // about later by btRestoreClick.
        QFileDialog dlg(this, QStringLiteral("Разархивировать в ..."), QFileInfo(fnGDB->text()).path());
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setOption(QFileDialog::DontConfirmOverwrite); // the restore asks itself
        dlg.setNameFilters({QStringLiteral("Файлы баз данных FireBird (*.fdb)"),
                            QStringLiteral("Файлы баз данных InterBase (*.gdb)")});
        if (ui::execDialog(dlg) == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            fnGDB->setText(dlg.selectedFiles().first());
    });
    connect(btClearRestoreLog, &QPushButton::clicked, mmRestoreLog, &QPlainTextEdit::clear);
    connect(btRestore, &QPushButton::clicked, this, [this] { btRestoreClick(); });
    return page;
}

QWidget* TKvArchiver::MakeRepairTab()
{
    QWidget* page;
    // The repair tab has only its button and log; btRepairClick clears the log at each run.
    auto* layout = newTab(page, QStringLiteral("tbRepair"),
                          QStringLiteral("Ремонт базы данных") + u'\n' +
                              QStringLiteral("При ремонте базы данных все программы комплекса должны быть закрыты!"),
                          this);
    auto* text = new QLabel(QStringLiteral("При ремонте база данных архивируется и восстанавливается из архива: все таблицы очищаются от удалённых записей, база проверяется на ошибки, повышается производительность индексов, база данных становится меньше и работает быстрее. На время ремонта все программы комплекса должны быть закрыты."), page);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    btRepair = makeButton(QStringLiteral("btRepair"), QStringLiteral("Запуск"),
                          QStringLiteral("Запуск ремонта базы данных"), page);
    buttons->addWidget(btRepair);
    buttons->addStretch();
    layout->addLayout(buttons);
    mmRepairLog = makeLog(QStringLiteral("mmRepairLog"), page);
    layout->addWidget(mmRepairLog, 1);
    connect(btRepair, &QPushButton::clicked, this, [this] { btRepairClick(); });
    return page;
}

QWidget* TKvArchiver::MakeScriptTab()
{
    QWidget* page;
    auto* layout = newTab(page, QStringLiteral("tsSqueak"),
                          QStringLiteral("Выполнение скрипта") + u'\n' +
                              QStringLiteral("При выполнении скрипта все программы комплекса должны быть закрыты!"),
                          this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Файл скрипта (*.sql) :"), page), 0, 0, 1, 3);
    fnSQL = new QLineEdit(page);
    fnSQL->setObjectName(QStringLiteral("fnSQL"));
    btSQL = makeFileButton(QStringLiteral("btSQL"), page);
    btRunSQL = makeButton(QStringLiteral("btRunSQL"), QStringLiteral("Выполнить"),
                          QStringLiteral("Выполнить скрипт для базы данных"), page);
    grid->addWidget(fnSQL, 1, 0);
    grid->addWidget(btSQL, 1, 1);
    grid->addWidget(btRunSQL, 1, 2);
    layout->addLayout(grid);
    // The script log shows the script itself before a run, so it does not wrap.
    mmSqlLog = makeLog(QStringLiteral("mmSqlLog"), page, false);
    layout->addWidget(mmSqlLog, 1);

    connect(btSQL, &QToolButton::clicked, this, [this] {
        // Picking a script also loads it into the log as a preview through fnSQLAfterDialog.
        QFileDialog dlg(this, QStringLiteral("Открыть файл скрипта"), QFileInfo(fnSQL->text()).path());
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setNameFilter(QStringLiteral("Файлы скрипта  (*.sql)"));
        if (ui::execDialog(dlg) == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            fnSQLAfterDialog(dlg.selectedFiles().first());
    });
    connect(btRunSQL, &QPushButton::clicked, this, [this] { btRunSQLClick(); });
    return page;
}

// ------------------------------------------------------------------ helpers

void TKvArchiver::AddLogLine(QPlainTextEdit* memo, const QString& line)
{
    // characterCount counts the document's final paragraph separator, hence the minus one. Past
    // kLogLimit, the first block and its line break go before the new line is appended. Example: a
    // log of 29 001 characters loses its first line. Only one line goes per call, so one very long
    // append can leave the log above the limit until later appends.
    if (memo->document()->characterCount() - 1 > kLogLimit) {
        QTextCursor c(memo->document()->firstBlock());
        c.select(QTextCursor::BlockUnderCursor);
        // Without the break the removal would leave an empty first line behind.
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor); // its line break
        c.removeSelectedText();
    }
    memo->appendPlainText(line);
}

void TKvArchiver::AppendToLastLine(QPlainTextEdit* memo, const QString& text)
{
    // Adds text to the end of the last line without starting a new one, as the " OK." after a line
    // ending in "..."; an empty log gets the text as its first line.
    if (memo->document()->isEmpty()) {
        memo->appendPlainText(text);
        return;
    }
    QTextCursor c(memo->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
}

QString TKvArchiver::GetExeDir()
{
    // the settings file lives beside the program
    QString dir = QFileInfo(programIniPath()).absolutePath();
    // The trailing slash lets callers append a file name directly, as RunCommandFile does with
    // backup.sh.
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

QString TKvArchiver::TimeText() const
{
    return FormatDateTime(QStringLiteral("ddddd tt"), Now());
}

void TKvArchiver::ShowNextArchive()
{
    // Both fields are read-only; they are refreshed after the settings dialog is accepted and
    // after each automatic backup moves NextArchive.
    edNextArchive->setText(FormatDateTime(QStringLiteral("dd mmm yyyy HH:nn:ss"), NextArchive));
    edDaysStored->setText(QString::number(DayStored));
}

void TKvArchiver::ShowError(const QString& text)
{
    ui::showMessage(text, windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
}

void TKvArchiver::Balloon(const QString& text)
{
    // Nothing is shown without a tray icon, as in autonomous mode or where the system has no tray;
    // the message stays for 60 s.
    if (JvTrayIcon)
        JvTrayIcon->showMessage(QStringLiteral("Архиватор для Korvanto 4"), text, QSystemTrayIcon::NoIcon, 60000);
}

// ------------------------------------------------------------------ start-up

TKvArchiver::StartResult TKvArchiver::FormCreate()
{
    // Each stage is shown on the intro screen; the return value tells the caller whether to run,
    // quit quietly or stop after an error box.
    ShowIntro(QStringLiteral("Инициализация данных..."));
    SessionEnding = false;
    starting_ = true;
    // told to end meanwhile: nothing runs below, the window may close
    const auto ended = [this] {
        starting_ = false;
        FormClose();
        return StartResult::Quit;
    };
    try {
        // The data module is kept only through the global DM, which the next lines use at once; it
        // is parented to this window.
        new TDM(this);
    } catch (const std::exception&) {
        starting_ = false;
        CloseIntro();
        ui::showMessage(QStringLiteral("Ошибка инициализации (не удалось создать дата-модуль)."), windowTitle(),
                        ui::Icon::Error);
        return StartResult::Failed;
    }
    // DM calls this every ServerAnswerMs while its lengthy work waits on the server.
    DM->WatchServer = [this] { LookAtServer(); };
    DM->SetStatusPanel = [this](const QString& text) {
        if (auto* panel = findChild<QLabel*>(QStringLiteral("SB_Main_Panel0")))
            panel->setText(text);
    };

    ShowIntro(QStringLiteral("Подключение к базе данных..."));
    // ConnectDB runs its own retry loop and dialog; it returns false when the user gave up, chose
    // autonomous work, or the program is ending.
    const bool connected = DM->ConnectDB();
    // Tested first, since ConnectDB also returns false at once on a stop signal.
    if (SessionEnding)
        return ended();
    // Not connected and not autonomous: the user gave up in the connection dialog, and the program
    // quits without a box.
    if (!connected && !AutonomousMode) {
        starting_ = false;
        CloseIntro();
        return StartResult::Quit;
    }

    // Recovery lines that ConnectDB gathered go into the restore log under a separator.
    if (!DM->RecoveryLog.isEmpty()) {
        AddLogLine(mmRestoreLog, kSeparator);
        for (const QString& line : std::as_const(DM->RecoveryLog))
            AddLogLine(mmRestoreLog, line);
    }
    // LoadSettings starts the timer in every mode; autonomous mode stops it again below.
    LoadSettings();
    // Without a database only the restore tab stays, selected, with settings disabled and no
    // backup schedule.
    if (AutonomousMode) {
        PageControl->setTabVisible(PageControl->indexOf(tsBackup), false);
        PageControl->setTabVisible(PageControl->indexOf(tbRepair), false);
        PageControl->setTabVisible(PageControl->indexOf(tsSqueak), false);
        PageControl->setCurrentWidget(tsRestore);
        mSetting->setEnabled(false);
        BackupTimer->stop();
        DM->SetStatusPanel(QStringLiteral(" Автономная работа"));
        show();
    } else if (QSystemTrayIcon::isSystemTrayAvailable()) {
        JvTrayIcon = new QSystemTrayIcon(ProgramIcon(), this);
        JvTrayIcon->setObjectName(QStringLiteral("JvTrayIcon"));
        JvTrayIcon->setToolTip(kTitle);
        JvTrayIcon->setContextMenu(pmTray);
        // A single or double click on the tray icon brings the window up.
        connect(JvTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger)
                mShowMainClick();
        });
        JvTrayIcon->show();
    } else {
        // nowhere to hide: the window stays reachable, minimised
        showMinimized();
    }
    ErrorList.clear();
    CloseIntro();
    // SessionEnding may have been set by WMQueryEndSession, which only marks it during start-up,
    // while the steps above ran the event loop.
    if (SessionEnding)
        return ended();
    starting_ = false;
    return StartResult::Ready;
}

void TKvArchiver::LoadSettings()
{
    // NextArchive becomes the first backup time after now, the failure tally starts at zero, and
    // lastProbe_ is now, so the first link probe comes kProbeSeconds later.
    ReadArchiveSettings();
    NextArchive = FirstArchiveAfter(Now());
    ShowNextArchive();
    ErrorAutoBackup = 0;
    lastProbe_ = Now();
    BackupTimer->start();
}

void TKvArchiver::mSettingClick()
{
    // The dialog gets the current time; after it is accepted the fields are refreshed from the
    // globals.
    TfrmSetting form(this, Now());
    if (ui::execDialog(form) == QDialog::Accepted)
        ShowNextArchive();
}

// ------------------------------------------------------------------ connection

void TKvArchiver::TellHang(QPlainTextEdit* log, const QString& why)
{
    // A hang is told once, in the given log or else the backup log, with a balloon; later calls do
    // nothing until HangOver clears the flag.
    if (serverHung_)
        return;
    serverHung_ = true;
    AddLogLine(log ? log : mmBackupLog, why);
    Balloon(QStringLiteral("Сервер базы данных не отвечает"));
}

void TKvArchiver::HangOver()
{
    // The recovery line is logged only when a hang was told before.
    if (!serverHung_)
        return;
    serverHung_ = false;
    AddLogLine(mmBackupLog, QStringLiteral("Сервер базы данных снова отвечает (") + TimeText() + QStringLiteral(")."));
}

void TKvArchiver::LookAtServer()
{
    // Called while lengthy work waits on the server; it only ever tells a hang and never clears
    // one. Nothing is asked without a database name or DM.
    if (AutonomousMode || DBFileName.isEmpty() || !DM)
        return;
    QString why;
    if (ServerAnswers(RestoreProgram, DM->ServiceLogin, DBFileName, ServerAnswerMs, &why) == ServerAnswer::Silent)
        TellHang(nullptr, why);
}

void TKvArchiver::TellLost(const QString& why, bool hung)
{
    // The first loss is logged with its time and a balloon; while the loss lasts, later calls can
    // only add a hang. With hung true the hang flag is set quietly, since the loss line already
    // gives the reason.
    if (connectionLost_) {
        if (hung)
            TellHang(nullptr, why);
        return;
    }
    connectionLost_ = true;
    AddLogLine(mmBackupLog, QStringLiteral("Потеря связи с базой данных в ") + TimeText() + QStringLiteral(": ") + why);
    if (hung)
        serverHung_ = true;
    Balloon(hung ? QStringLiteral("Сервер базы данных не отвечает") : QStringLiteral("Потеря связи с базой данных"));
}

void TKvArchiver::TellAnswered()
{
    // Clears a told hang and, when a loss was told, logs that the connection is back.
    HangOver();
    if (!connectionLost_)
        return;
    connectionLost_ = false;
    AddLogLine(mmBackupLog, QStringLiteral("Связь с базой данных восстановлена в ") + TimeText() + u'.');
}

void TKvArchiver::CheckInBackground(const QDateTime& now)
{
    // Runs on idle ticks only; nothing starts while a link check or server probe is on its way, or
    // after the window closed.
    if (checking_ || probe_->Running() || closed_ || SessionEnding || !DM)
        return;
    if (DM->Connected() && !connectionLost_) {
        // While connected the link is probed once every kProbeSeconds; an invalid lastProbe_
        // starts a probe at once.
        if (!lastProbe_.isValid() || lastProbe_.secsTo(now) >= kProbeSeconds)
            StartLinkCheck();
        return;
    }
    // a restore that left the database closed, or a server that hangs, is
    // asked again every RecoveryRetryMs; a connection lost otherwise, every
    // minute
    const bool soon = recoveryPending_ || serverHung_;
    // Example: a connection lost at 10:00:00 without a hang sets lastProbe_ to that moment, so
    // ticks return until 10:01:00 and the server check starts then; an invalid clock or time lets
    // the check start at once.
    if (soon ? recoveryClock_.isValid() && recoveryClock_.elapsed() < RecoveryRetryMs
             : lastProbe_.isValid() && lastProbe_.secsTo(now) < kProbeSeconds)
        return;
    StartServerCheck();
}

void TKvArchiver::StartLinkCheck()
{
    // Each check gets a new round number; a callback or time-out from an older round cannot report
    // a loss for the current one. The QPointer makes a callback that comes after the window is
    // gone do nothing.
    lastProbe_ = Now();
    const quint64 round = ++linkRound_;
    const QPointer<TKvArchiver> self(this);
    if (!DM->StartProbe(ServerAnswerMs, [self, round](bool ok, const QString& error) {
            if (self)
                self->LinkChecked(round, ok, error);
        })) {
        // an earlier call still waits on the server
        LinkChecked(round, false, HangText(ServerAnswerMs, DBFileName));
        return;
    }
    checking_ = true;
    // If the same round is still being checked after ServerAnswerMs, the server holds it: the loss
    // is told as a hang.
    QTimer::singleShot(ServerAnswerMs, this, [this, round] {
        if (!checking_ || round != linkRound_)
            return;
        // the server holds the check: it hangs
        checking_ = false;
        TellLost(HangText(ServerAnswerMs, DBFileName), true);
        // Restarting the clock makes the next server check wait RecoveryRetryMs.
        recoveryClock_.restart();
    });
}

void TKvArchiver::LinkChecked(quint64 round, bool ok, const QString& error)
{
    // checking_ belongs to the current round only; a late answer from an older round does not
    // clear a newer check.
    if (round == linkRound_)
        checking_ = false;
    if (closed_ || SessionEnding || !DM)
        return;
    // A success from any round counts, since even a late answer proves the server answers again.
    if (ok) {
        // a check the server held has come back: it answers again
        TellAnswered();
        return;
    }
    if (round != linkRound_)
        return; // told when its bound passed
    TellLost(error, false);
    // attached again at once, where the server lets it
    if (!checking_ && !working_)
        StartServerCheck();
}

void TKvArchiver::CheckBeforeBackup(const QDateTime& now)
{
    // A synchronous check right before the backup, because removing old weighings needs the
    // attachment; skipped when connected with a successful probe younger than kProbeSeconds.
    if (closed_ || SessionEnding || !DM)
        return;
    if (DM->Connected() && !connectionLost_ && lastProbe_.isValid() && lastProbe_.secsTo(now) < kProbeSeconds)
        return;
    // a check on its way is overtaken by this one
    ++linkRound_;
    checking_ = false;
    lastProbe_ = Now();
    QString error;
    if (DM->Connected() && DM->ProbeConnection(&error)) {
        TellAnswered();
        return;
    }
    // ServerSilent means the probe was given up waiting, so the loss is told as a hang and no
    // attachment is tried.
    if (DM->ServerSilent()) {
        TellLost(error, true);
        return;
    }
    TellLost(error.isEmpty() ? QStringLiteral("нет подключения") : error, false);
    // the background question, when one is on its way, attaches itself
    if (probe_->Running() || AskServer(nullptr) == ServerAnswer::Silent)
        return;
    AttachAgain();
    recoveryClock_.restart();
}

void TKvArchiver::StartServerCheck()
{
    // The probe runs off the window's thread and reports to ServerChecked; lastProbe_ is set now
    // so the minute between checks counts from the start.
    lastProbe_ = Now();
    // a database that an unfinished restore or repair left closed opens once
    // the server answers and that is finished
    probe_->Start(RestoreProgram, DM->ServiceLogin, DBFileName, ServerAnswerMs,
                  [this](ServerAnswer answer, const QString& why) { ServerChecked(answer, why); });
}

void TKvArchiver::ServerChecked(ServerAnswer answer, const QString& why)
{
    // Silent tells the hang and waits RecoveryRetryMs; NotAsked logs its reason once, kept in
    // recoveryTold_; any other answer clears a told hang. Then the connection is opened again
    // unless an operation is at work.
    if (closed_ || SessionEnding || ui::programEnding() || !DM)
        return;
    if (answer == ServerAnswer::Silent) {
        TellHang(nullptr, why);
        recoveryClock_.restart();
        return;
    }
    if (answer == ServerAnswer::NotAsked) {
        // not an answer: the attempt below is bounded itself
        if (!why.isEmpty() && !recoveryTold_.contains(why)) {
            recoveryTold_ << why;
            AddLogLine(mmBackupLog, why);
        }
    } else {
        HangOver();
    }
    // a backup, restore or repair at work attaches itself
    if (!working_)
        AttachAgain();
    recoveryClock_.restart();
    lastProbe_ = Now();
}

void TKvArchiver::AttachAgain()
{
    // Counts as work, so the timer and the checks stay off while it runs. An unfinished restore is
    // settled first, since it may be what keeps the database closed; nothing more is done when
    // already connected.
    Working working(working_);
    FinishRecovery(nullptr);
    if (closed_ || SessionEnding || !DM || DM->Connected())
        return;
    if (DM->OpenDatabase()) {
        connectionLost_ = false;
        HangOver();
        AddLogLine(mmBackupLog, QStringLiteral("Связь с базой данных восстановлена в ") + TimeText() + u'.');
        return;
    }
    // A failure for any reason other than silence is not told here; the next background check
    // tries again.
    if (DM->ServerSilent())
        TellHang(nullptr, LastDBError);
}

bool TKvArchiver::AnswersWithin(const QString& database, QString* why)
{
    // The restore plans' question: true for Answered, Refused and NoServer, false for Silent and
    // NotAsked.
    const ServerAnswer answer = ServerAnswers(RestoreProgram, DM->ServiceLogin, database, ServerAnswerMs, why);
    // a hang told by a swap (with its lines) is not told again
    if (answer == ServerAnswer::Silent)
        serverHung_ = true;
    // A NotAsked without its own reason gets a sentence saying the program is ending.
    if (answer == ServerAnswer::NotAsked && why->isEmpty())
        *why = QStringLiteral("Не удалось проверить, отвечает ли сервер базы данных: программа завершается.");
    return answer == ServerAnswer::Answered || answer == ServerAnswer::Refused || answer == ServerAnswer::NoServer;
}

ServerAnswer TKvArchiver::AskServer(QPlainTextEdit* log)
{
    // A synchronous question about DBFileName. Silent tells a hang in the given log, any real
    // answer clears one, and a NotAsked reason is logged once while it repeats.
    QString why;
    const ServerAnswer answer = ServerAnswers(RestoreProgram, DM->ServiceLogin, DBFileName, ServerAnswerMs, &why);
    if (answer == ServerAnswer::Silent)
        TellHang(log, why);
    else if (answer != ServerAnswer::NotAsked)
        HangOver();
    else if (!why.isEmpty() && !recoveryTold_.contains(why)) {
        recoveryTold_ << why;
        AddLogLine(log ? log : mmBackupLog, why);
    }
    return answer;
}

namespace {

// The swap of j got past its rename: the database's name holds the new file.
bool newFileInPlace(const RestoreJournal& j)
{
    // True only while the journal is in its Swapping step, the fresh file's entry is gone from the
    // folder and NewFileAt finds the file at the name to be the new one.
    if (j.step != RestoreJournal::Swapping)
        return false;
    const FolderHandle dir(j.folder);
    struct stat target {}, fresh {};
    return dir.ok() && !dir.entry(j.fresh, &fresh) && dir.entry(j.name, &target) &&
           j.NewFileAt(dir, j.name, target) == RestoreJournal::Identity::Same;
}

} // namespace

TKvArchiver::Recovery TKvArchiver::FinishRecovery(QPlainTextEdit* log)
{
    // Returns None when there is no journal, or DBRealFile is not known yet; Finished when the
    // finishing removed the journal; Pending otherwise. settled clears the pending state and the
    // lines told, so a later unfinished restore is told afresh.
    const auto settled = [this](Recovery r) {
        recoveryPending_ = false;
        recoveryTold_.clear();
        recoveryClock_.restart();
        return r;
    };
    // the journal lies beside the file the server opens (an alias's, a link's)
    if (DBRealFile.isEmpty())
        return settled(Recovery::None);
    std::optional<RestoreJournal> j = UnfinishedRestoreOf(DBRealFile);
    if (!j)
        return settled(Recovery::None);
    // The log is kept across calls: a given log replaces it, and without one the journal's kind
    // picks the repair or restore log.
    if (log)
        recoveryLog_ = log;
    if (!recoveryLog_)
        recoveryLog_ = j->repair ? mmRepairLog : mmRestoreLog;
    const auto say = [this](const QString& line) {
        // said once while it stays pending: the attempts repeat every few seconds
        if (recoveryTold_.contains(line))
            return;
        recoveryTold_ << line;
        AddLogLine(recoveryLog_, line);
        ++recoverySaid_;
    };
    bool noServer = false;
    // noServer comes back set when the server did not answer during the finishing, which picks the
    // closing sentence below.
    for (const QString& line : FinishInterruptedRestores(RecoveryFolderOf(DBRealFile), DM->ServiceLogin, nullptr, &noServer))
        say(line);
    // The journal is read again to see whether the finishing removed it.
    j = UnfinishedRestoreOf(DBRealFile);
    if (!j)
        return settled(Recovery::Finished);
    recoveryPending_ = true;
    const QString then = noServer ? QStringLiteral("сервер базы данных не отвечает: проверьте, что сервер Firebird "
                                                   "запущен и отвечает. Архиватор закончит, как только сервер ответит.")
                                  : QStringLiteral("архиватор пробует снова каждые %1 с (о том, что мешает, сказано "
                                                   "выше).")
                                        .arg(std::max(1, RecoveryRetryMs / 1000));
    // With the new file already in place only the rest of the swap is left, so the line names the
    // old file as kept; a journal left neither way adds no line here.
    if (newFileInPlace(*j)) {
        // the new database is at the name already, open; what is left is the old file
        say(QStringLiteral("%1 не закончен: в файле %2 уже новая база данных, открытая для подключений, а прежняя "
                           "осталась как %3 и будет удалена, только если её никто не открывал. Замена не завершена: %4")
                .arg(j->repair ? QStringLiteral("Ремонт базы данных") : QStringLiteral("Восстановление базы данных"),
                     j->target(), j->replacedPath(), then));
    } else if (j->shutByArchiver) {
        const QString by = j->repair ? QStringLiteral("прерванным ремонтом") : QStringLiteral("прерванным восстановлением");
        say(noServer ? QStringLiteral("База данных %1 закрыта %2, а сервер базы данных не отвечает: проверьте, что "
                                      "сервер Firebird запущен. Архиватор откроет базу данных, как только сервер "
                                      "ответит.")
                           .arg(DBRealFile, by)
                     : QStringLiteral("База данных %1 закрыта %2: архиватор пробует открыть её снова каждые %3 с (о "
                                      "том, что мешает, сказано выше).")
                           .arg(DBRealFile, by)
                           .arg(std::max(1, RecoveryRetryMs / 1000)));
    }
    recoveryClock_.restart();
    return Recovery::Pending;
}

bool TKvArchiver::Reconnect(QPlainTextEdit* log)
{
    // The loop returns true when connected and also when the program goes on without a connection
    // after goOn; false when the program ends, and after a fatal fault, once EndProgram has been
    // asked to end the program.
    AddLogLine(log, QStringLiteral("Подключение к базе данных..."));
    // Right after a swap the server may still hold the file it replaced for
    // a program that tried to attach at that moment, and answers "shutdown"
    // for a while; a database may be coming online; a server restarting
    // does not answer; a restore or repair that stopped unfinished leaves
    // the database closed until the server answers and the archiver
    // finishes it. Such causes may pass: the attempts go on for
    // ReconnectWaitMs, then the program goes on without its connection. A
    // server that hangs is not waited for here: it is told, and the
    // schedule asks it again. A stop signal ends the wait. False when the
    // program ends.
    QElapsedTimer waited;
    waited.start();
    // goOn closes the pending line, tells why and how often it will be tried, and marks the
    // connection lost so the background checks keep trying; its true lets the caller carry on.
    const auto goOn = [&](bool soon, qint64 seconds) {
        // The database is there and may open later: the schedule goes on,
        // and its connection check attaches once it does.
        AppendToLastLine(log, QStringLiteral(" не удалось."));
        if (soon)
            AddLogLine(log, QStringLiteral("База данных не открылась за %1 с (о причине сказано выше).\nАрхиватор "
                                           "продолжает работу: он откроет базу данных и подключится к ней, как "
                                           "только это станет возможно (попытка каждые %2 с).")
                                .arg(seconds)
                                .arg(std::max(1, RecoveryRetryMs / 1000)));
        else
            AddLogLine(log, QStringLiteral("База данных не открылась за %1 с: %2\nАрхиватор продолжает работу и "
                                           "подключится к базе данных, когда она откроется (попытка раз в минуту).")
                                .arg(seconds)
                                .arg(LastDBError));
        connectionLost_ = true;
        lastProbe_ = Now();
        recoveryClock_.restart();
        return true;
    };
    for (;;) {
        // When recovery or hang lines were logged after the "Подключение" line, that line is
        // written again, so " OK." or " не удалось." lands on a connection line.
        const int said = recoverySaid_;
        const bool hungBefore = serverHung_;
        // a server that hangs gets no attachment: it is told, and asked again later
        const ServerAnswer answer = AskServer(log);
        if (ui::programEnding() || closed_ || SessionEnding)
            return false;
        const bool silent = answer == ServerAnswer::Silent;
        // A silent server is not asked to finish a restore, which needs its answer.
        const Recovery recovery = silent ? Recovery::None : FinishRecovery(log);
        if (recoverySaid_ != said || serverHung_ != hungBefore)
            AddLogLine(log, QStringLiteral("Подключение к базе данных..."));
        TConnectFault fault = TConnectFault::None;
        if (!silent && DM->OpenDatabase(&fault)) {
            AppendToLastLine(log, QStringLiteral(" OK."));
            return true;
        }
        if (ui::programEnding() || closed_ || SessionEnding)
            return false;
        if (!silent && DM->ServerSilent()) {
            TellHang(log, LastDBError);
            AddLogLine(log, QStringLiteral("Подключение к базе данных..."));
        }
        if (silent || DM->ServerSilent())
            return goOn(true, waited.elapsed() / 1000);
        // Causes that may pass; any other fault ends the loop, and the program, with the error
        // box.
        const bool passes = recovery == Recovery::Pending || fault == TConnectFault::NoServer ||
                            fault == TConnectFault::ShutDown || fault == TConnectFault::Other;
        if (!passes)
            break;
        // Past ReconnectWaitMs the program carries on; the message says a pending recovery will be
        // retried every RecoveryRetryMs.
        if (waited.elapsed() >= ReconnectWaitMs)
            return goOn(recovery == Recovery::Pending, ReconnectWaitMs / 1000);
        // WaitBeforeReconnect returns false on a stop signal, which ends the loop as a program
        // end.
        if (!WaitBeforeReconnect() || closed_ || SessionEnding)
            return false;
    }
    // A fault that cannot pass: the error box, then EndProgram ends the program.
    ShowError(QStringLiteral("Ошибка при подключении к базе данных, программа будет закрыта.\n\n") + LastDBError);
    if (EndProgram)
        EndProgram();
    return false;
}

// ------------------------------------------------------------------ backup

void TKvArchiver::BackupTimerTimer()
{
    // Stopped at entry and started on every way out, since the backup waits with the event loop
    // running and ticks must not enter again meanwhile.
    BackupTimer->stop();
    // a backup, restore or repair waits on the server with the event loop
    // running: the schedule comes back once it is over
    if (working_) {
        BackupTimer->start();
        return;
    }
    const QDateTime now = Now();
    // Before the due time a tick only runs the background checks, and none in autonomous mode.
    if (now < NextArchive) {
        if (!AutonomousMode)
            CheckInBackground(now);
        BackupTimer->start();
        return;
    }

    Working working(working_);
    // the backup's removal of old weighings needs the attachment: it is
    // looked at first, while the window waits for the backup anyway
    if (!AutonomousMode)
        CheckBeforeBackup(now);
    PageControl->setEnabled(false);
    ErrorList.clear();
    AddLogLine(mmBackupLog, kSeparator);
    AddLogLine(mmBackupLog, QStringLiteral("Автоматическая архивация началась в ") + TimeText() + QStringLiteral("...\n"));

    // Named by the day alone, unlike manual archives, whose names carry the time and the _h mark.
    const QString file = BackupDir + now.toString(QStringLiteral("yyyy_MM_dd")) + QStringLiteral(".FBK");
    bool causeKnown = true;
    if (writeArchive(file, mmBackupLog, &ErrorList, QStringLiteral("Автоматическая архивация прервана из-за ошибки."),
                     QStringLiteral("Неизвестная ошибка при автоматической архивации."), &ErrorAutoBackup,
                     &causeKnown)) {
        AddLogLine(mmBackupLog, QStringLiteral("создан архив: ") + file);
        AddLogLine(mmBackupLog, QStringLiteral("Автоматическая архивация успешно завершилась в ") + TimeText() + u'.');
        // Old weighings are removed only after the archive kept its name.
        DeleteOldWeighings(file);
    } else {
        Balloon(causeKnown ? QStringLiteral("Автоматическая архивация прервана из-за ошибки")
                           : QStringLiteral("Неизвестная ошибка при автоматической архивации"));
    }

    // a computer that was off past several backup times makes up for them
    // with this one backup
    const QDateTime after = Now();
    // At least one period is always added; a computer that was off past several due times gets the
    // first time after now. Example: due at 02:00 with a 1-day period, run three days late at
    // 10:00: 02:00 days are added until one lies after now, the next day's.
    do
        NextArchive = NextArchive.addDays(PeriodArchive);
    while (NextArchive <= after);
    ShowNextArchive();

    // backup.sh runs after every automatic backup, whether it succeeded or not.
    RunCommandFile();
    PageControl->setEnabled(true);
    BackupTimer->start();
}

void TKvArchiver::DeleteOldWeighings(const QString& archive)
{
    // A failure logs the server's text; success logs either that nothing was old enough or the
    // three counts, with the cut-off moment and the archive that holds them.
    QString error;
    TDM::Removed removed;
    if (!DM->DeleteOld(Now(), &error, &removed)) {
        AddLogLine(mmBackupLog, QStringLiteral("Ошибка при удалении старых событий из базы данных: ") + error);
        return;
    }
    const QString before = FormatDateTime(QStringLiteral("ddddd tt"), removed.before);
    if (removed.netto + removed.tara + removed.brutto == 0) {
        AddLogLine(mmBackupLog, QStringLiteral("Взвешиваний до %1 (дней хранения: %2) в текущей базе данных нет, "
                                               "удалять нечего.")
                                    .arg(before)
                                    .arg(DayStored));
        return;
    }
    AddLogLine(mmBackupLog, QStringLiteral("Из текущей базы данных удалены взвешивания до %1 (дней хранения: %2): "
                                           "нетто — %3, тара — %4, брутто — %5. Они сохранены в архиве %6.")
                                .arg(before)
                                .arg(DayStored)
                                .arg(removed.netto)
                                .arg(removed.tara)
                                .arg(removed.brutto)
                                .arg(archive));
}

void TKvArchiver::RunCommandFile()
{
    // Runs backup.sh from the program's folder, one run at a time: a missing file is passed over
    // quietly, a refusal or a run still going is logged. Output from both channels is logged when
    // the run ends.
    const QString path = GetExeDir() + QStringLiteral("backup.sh");
    if (!QFileInfo::exists(path))
        return;
    const QString refusal = CommandFileRefusal(path);
    if (!refusal.isEmpty()) {
        AddLogLine(mmBackupLog, QStringLiteral("Командный файл backup.sh не запущен: ") + refusal + u'.');
        return;
    }
    if (CommandFile) {
        AddLogLine(mmBackupLog, QStringLiteral("Командный файл backup.sh не запущен: он ещё выполняется."));
        return;
    }
    CommandFile = new QProcess(this);
    CommandFile->setWorkingDirectory(GetExeDir());
    CommandFile->setProcessChannelMode(QProcess::MergedChannels);
    // The script reads no input, so a script that asks for input cannot wait on the terminal.
    CommandFile->setStandardInputFile(QProcess::nullDevice());
    connect(CommandFile, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // The merged output is read once, at the end; CommandFile is reset so the next backup may
        // run the script again.
        const QString output = QString::fromLocal8Bit(CommandFile->readAll()).trimmed();
        if (!output.isEmpty())
            AddLogLine(mmBackupLog, output);
        AddLogLine(mmBackupLog, status == QProcess::NormalExit
                                    ? QStringLiteral("Командный файл backup.sh завершён с кодом ") + QString::number(code) + u'.'
                                    : QStringLiteral("Командный файл backup.sh завершён аварийно."));
        CommandFile->deleteLater();
        CommandFile = nullptr;
    });
    connect(CommandFile, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // Only FailedToStart is handled here, since a process that never started emits no finished
        // signal; other errors end with finished too.
        if (e != QProcess::FailedToStart)
            return;
        AddLogLine(mmBackupLog, QStringLiteral("Командный файл backup.sh не запущен: ") + CommandFile->errorString());
        CommandFile->deleteLater();
        CommandFile = nullptr;
    });
    AddLogLine(mmBackupLog, QStringLiteral("Запуск командного файла backup.sh..."));
    // run by the shell, so that it needs no execute bit
    CommandFile->start(QStringLiteral("/bin/sh"), {path});
}

void TKvArchiver::btBackupNowClick()
{
    // Unlike the automatic backup it runs no connection check first and counts no failures, and it
    // runs no backup.sh.
    if (ui::showMessage(QStringLiteral("Начать архивацию базы данных прямо сейчас?"), windowTitle(), ui::Icon::Question,
                        ui::Yes | ui::No, ui::No, this) != ui::Yes)
        return;
    Working working(working_);
    PageControl->setEnabled(false);
    ErrorList.clear();
    AddLogLine(mmBackupLog, kSeparator);
    AddLogLine(mmBackupLog, QStringLiteral("Ручная архивация началась в ") + TimeText() + QStringLiteral("...\n"));
    const QString file =
        BackupDir + Now().toString(QStringLiteral("yyyy_MM_dd-HH_mm_ss")) + QStringLiteral("_h.FBK");
    if (writeArchive(file, mmBackupLog, &ErrorList, QStringLiteral("Ручная архивация прервана из-за ошибки."),
                     QStringLiteral("Неизвестная ошибка при ручной архивации."))) {
        AddLogLine(mmBackupLog, QStringLiteral("создан архив: ") + file);
        AddLogLine(mmBackupLog, QStringLiteral("Ручная архивация успешно завершилась в ") + TimeText() + u'.');
        DeleteOldWeighings(file);
    }
    PageControl->setEnabled(true);
}

// ------------------------------------------------------------------ restore

void TKvArchiver::fnGBKAfterDialog(const QString& archive)
{
    // Picking an archive also proposes a database file for it, replacing whatever the target field
    // held.
    fnGBK->setText(archive);
    fnGDB->setText(ProposedDatabaseFile(archive));
}

void TKvArchiver::btRestoreClick()
{
    // paths keep their case: this file system tells cases apart
    const QString archive = fnGBK->text().trimmed();
    const QString target = fnGDB->text().trimmed();
    // The checks run in order and stop at the first refusal, with focus on the field at fault: an
    // archive readable by this user, a named target, a target whose links resolve, a writable
    // folder on a writable disk, and the folder's group.
    const FileAccess archiveAccess = archive.isEmpty() ? FileAccess::Missing : ReadAccess(archive);
    if (archiveAccess != FileAccess::Granted) {
        fnGBK->setFocus();
        ShowError(archiveAccess == FileAccess::Missing
                      ? QStringLiteral("Не указан файл архива базы данных.")
                      : QStringLiteral("Нет прав на чтение файла архива базы данных (пользователь %1):\n%2")
                            .arg(ProgramUserName(), archive));
        return;
    }
    if (target.isEmpty()) {
        fnGDB->setFocus();
        ShowError(QStringLiteral("Не указан файл базы данных."));
        return;
    }
    // a link: the file it names is the one replaced, in its own folder
    QString why;
    const QString real = RealTarget(target, &why);
    if (real.isEmpty()) {
        fnGDB->setFocus();
        ShowError(why);
        return;
    }
    const QString folder = QFileInfo(real).absolutePath();
    switch (FolderWriteAccess(real)) {
    case FileAccess::Granted:
        break;
    case FileAccess::Missing:
        fnGDB->setFocus();
        ShowError(QStringLiteral("Каталог базы данных не найден:\n%1").arg(folder));
        return;
    case FileAccess::Denied:
        fnGDB->setFocus();
        ShowError(QStringLiteral("Нет прав на запись в каталог базы данных (пользователь %1):\n%2")
                      .arg(ProgramUserName(), folder));
        return;
    case FileAccess::ReadOnly:
        fnGDB->setFocus();
        ShowError(QStringLiteral("Диск с каталогом базы данных доступен только для чтения:\n%1").arg(folder));
        return;
    }
    if (const QString group = FolderGroupRefusal(folder); !group.isEmpty()) {
        fnGDB->setFocus();
        ShowError(group);
        return;
    }
    // live: the typed target is the connected database's real file; never in autonomous mode or
    // while DBRealFile is unknown. Replacing it gets a warning whose default button is Yes.
    const bool live = !AutonomousMode && !DBRealFile.isEmpty() && SamePath(target, DBRealFile);
    int answer;
    if (!QFileInfo::exists(real))
        answer = ui::showMessage(QStringLiteral("Начать восстановление базы данных из архивной копии?"), windowTitle(),
                                 ui::Icon::Question, ui::Yes | ui::No, ui::No, this);
    else if (!live)
        answer = ui::showMessage(QStringLiteral("Файл базы данных с таким именем уже существует в указанном каталоге. Заменить существующий файл новым, полученным при восстановлении из архива?"),
                                 windowTitle(), ui::Icon::Question, ui::Yes | ui::No, ui::No, this);
    else
        answer = ui::showMessage(QStringLiteral("Вы пытаетесь восстановить базу данных из архива и при этом заменить ею текущую базу. Убедитесь, что все программы комплекса отключены от текущей базы данных. Вы действительно желаете заменить текущую базу данных?"),
                                 windowTitle(), ui::Icon::Warning, ui::Yes | ui::No, ui::Yes, this);
    // The program may have been ended while the box was open.
    if (answer != ui::Yes || closed_)
        return;

    Working working(working_);
    PageControl->setEnabled(false);
    ErrorList.clear();
    AddLogLine(mmRestoreLog, kSeparator);
    AddLogLine(mmRestoreLog, QStringLiteral("Восстановление началось в ") + TimeText() + QStringLiteral("...\n"));

    // The child restores the archive beside the target while the window
    // paints and shows its lines; the timer (schedule and connection probe)
    // waits, the user's input too. The live database stays open until the
    // new one is ready, then is closed only for the swap.
    const bool timerWasActive = BackupTimer->isActive();
    // The timer is started again afterwards only if it was running before, so autonomous mode
    // stays without a schedule.
    BackupTimer->stop();
    RestorePlan plan;
    plan.archive = archive;
    plan.target = target;
    plan.pageSize = PageSizeFor(real);
    plan.program = RestoreProgram;
    plan.serverAnswers = [this, real](QString* why) { return AnswersWithin(real, why); };
    // the archiver's own attachment is no other program's
    if (live && DM->Connected())
        plan.ownAttachment = DM->OwnAttachment();
    plan.progress = [this](const QString& line) {
        // A leading "gbak:" is cut from each progress line before it goes to the status bar.
        const QString own = line.startsWith(QLatin1String("gbak:")) ? line.mid(5) : line;
        statusBar()->showMessage(QStringLiteral("Идёт восстановление: ") + own.trimmed());
    };
    // The own connection is closed just before the live database is shut down, and only when it is
    // open.
    plan.beforeShutdown = [this, live] {
        if (live && DM && DM->Connected()) {
            AddLogLine(mmRestoreLog, QStringLiteral("Отключение от базы данных..."));
            DM->CloseDatabase();
            AppendToLastLine(mmRestoreLog, QStringLiteral(" OK."));
        }
    };
    // the program may end while the child restores: nothing of its data
    // module is used after that
    plan.cancelled = [this] { return closed_ || SessionEnding; };
    const RestoreOutcome r = RestoreArchive(DM->ServiceLogin, plan);
    // The window is not restored and the timer not started, since the program is ending.
    if (closed_ || SessionEnding)
        return; // the program ends
    statusBar()->clearMessage();

    for (const QString& line : r.recovered)
        AddLogLine(mmRestoreLog, line);
    ErrorList = r.lines;
    switch (r.kind) {
    case RestoreOutcome::Restored:
        logNotes(mmRestoreLog, r.notes);
        // the file itself, not a link typed to it
        AddLogLine(mmRestoreLog, QStringLiteral("создан файл базы данных: ") + (r.target.isEmpty() ? real : r.target));
        AddLogLine(mmRestoreLog, QStringLiteral("Восстановление успешно завершилось в ") + TimeText() + u'.');
        break;
    case RestoreOutcome::Refused:
    case RestoreOutcome::Failed:
    case RestoreOutcome::Interrupted:
    case RestoreOutcome::NotRun:
        // "unknown" only where no cause is known
        logFailure(mmRestoreLog, r.notes, r.lines,
                   r.swapped ? QStringLiteral("Восстановление не закончено: восстановленная база данных уже в файле, "
                                              "но замена не завершена.")
                   : r.kind == RestoreOutcome::NotRun && r.cause.isEmpty()
                       ? QStringLiteral("Неизвестная ошибка при восстановлении базы данных.")
                       : QStringLiteral("Восстановление прервано из-за ошибки."),
                   r.cause);
        break;
    }

    // the reconnection's waits run the event loop: the schedule waits for it
    if (!AutonomousMode && !DM->Connected() && !Reconnect(mmRestoreLog))
        return;
    if (timerWasActive)
        BackupTimer->start();
    PageControl->setEnabled(true);
}

// ------------------------------------------------------------------ repair

void TKvArchiver::btRepairClick()
{
    // The repair runs Prepare and CloseForBackup, BackupClosedTarget, MakeNewFile, ValidateNewFile
    // and Swap; each step runs only while all before it succeeded, and each failure undoes what is
    // unfinished. ending() after each step returns at once, touching nothing more.
    if (ui::showMessage(QStringLiteral("Начать ремонт базы данных?"), windowTitle(), ui::Icon::Question,
                        ui::Yes | ui::No, ui::No, this) != ui::Yes ||
        closed_)
        return;
    Working working(working_);
    PageControl->setEnabled(false);
    mmRepairLog->clear();
    // the children work while the window paints: the schedule and the
    // connection probe wait, the user's input too
    const bool timerWasActive = BackupTimer->isActive();
    BackupTimer->stop();

    AddLogLine(mmRepairLog, QStringLiteral("Отключение от базы данных..."));
    // The own connection is closed first, so the database can be closed to every connection.
    DM->CloseDatabase();
    AppendToLastLine(mmRepairLog, QStringLiteral(" OK."));

    // The database is closed to every connection before its backup and
    // stays so until the new file replaces it: nothing committed is lost
    // with the replaced file. The server never reads nor writes it
    // meanwhile: a child of this program copies the closed file beside it,
    // backs the copy up, restores the archive into a new file and validates
    // that, with its own engine. The new file replaces the database only if
    // the database is still as its backup found it.
    const QString archive = BackupDir + Now().toString(QStringLiteral("HH_mm_ss_yyyy_MM_dd")) + QStringLiteral(".FBK");
    const fbsvc::ServiceLogin login = DM->ServiceLogin;
    RestorePlan plan;
    plan.archive = archive;
    // the file the server opens: an alias's or a link's file
    plan.target = DBRealFile;
    plan.pageSize = PageSizeFor(DBRealFile);
    plan.program = RestoreProgram;
    plan.serverAnswers = [this](QString* why) { return AnswersWithin(DBFileName, why); };
    plan.progress = [this](const QString& line) {
        const QString own = line.startsWith(QLatin1String("gbak:")) ? line.mid(5) : line;
        statusBar()->showMessage(QStringLiteral("Идёт восстановление: ") + own.trimmed());
    };
    plan.cancelled = [this] { return closed_ || SessionEnding; };
    plan.repair = true;
    TargetRestore repair(login, plan);
    // A reference into the repair's outcome: each step updates it, and the lambdas below read and
    // clear it.
    RestoreOutcome& r = repair.outcome();
    const auto ending = [this] { return closed_ || SessionEnding; };
    const auto logRecovered = [this, &r] {
        for (const QString& line : std::as_const(r.recovered))
            AddLogLine(mmRepairLog, line);
        // Cleared after logging, so each recovered line is logged once.
        r.recovered.clear();
    };
    // what is unfinished is undone: the database open again as it was, the
    // new file and the journal gone; what the undo could not do is told
    const auto undo = [&] {
        // The cause already logged is set aside, so undo logs only a new cause of its own.
        const QString told = r.cause;
        r.cause.clear();
        repair.Undo();
        logRecovered();
        // the same cause (a server that does not answer) is said once
        if (!r.cause.isEmpty() && r.cause != told)
            AddLogLine(mmRepairLog, r.cause);
    };
    // a child's service that failed, with its cause when one is known
    const auto logChildFailure = [this](const ChildService& run, const QString& file, const QString& reported,
                                        const QString& unknown) {
        if (run.cause.isEmpty())
            logServiceFailure(mmRepairLog, run.out, file, reported, unknown);
        else
            logFailure(mmRepairLog, fbsvc::ServiceNotes(run.out), run.lines, reported, run.cause);
    };

    AddLogLine(mmRepairLog, QStringLiteral("Закрытие базы данных для других подключений..."));
    bool allOk = repair.Prepare() && repair.CloseForBackup();
    if (ending())
        return;
    if (allOk) {
        AppendToLastLine(mmRepairLog, QStringLiteral(" OK."));
        logRecovered();
    } else {
        ErrorList = r.lines;
        logRecovered();
        logFailure(mmRepairLog, r.notes, r.lines,
                   QStringLiteral("Ремонт прерван: базу данных не удалось закрыть для других подключений."), r.cause);
        undo();
    }

    // the archive was begun; whole: it took its name
    bool archiveBegun = false, archiveWhole = false;
    if (allOk) {
        AddLogLine(mmRepairLog, QStringLiteral("Архивация базы данных..."));
        statusBar()->showMessage(QStringLiteral("Идёт архивация базы данных для ремонта..."));
        ChildService backup;
        allOk = repair.BackupClosedTarget(&backup);
        if (ending())
            return;
        archiveBegun = true;
        // Whole when the backup succeeded, or when its archive was kept although the step as a
        // whole failed; only then is the archive kept at the end.
        archiveWhole = backup.succeeded() || backup.archiveKept;
        ErrorList = backup.out.lines;
        fbsvc::CleanServiceOutput(ErrorList);
        if (allOk) {
            AppendToLastLine(mmRepairLog, QStringLiteral(" OK."));
        } else if (!backup.succeeded()) {
            logChildFailure(backup, archive, QStringLiteral("Ремонт прерван из-за ошибки при архивации базы данных."),
                            QStringLiteral("Неизвестная ошибка при архивации базы данных."));
            undo();
        } else {
            // the archive is whole, but the database was used meanwhile (the
            // archive is not the database), or the server did not say so
            AppendToLastLine(mmRepairLog, QStringLiteral(" OK."));
            logFailure(mmRepairLog, {}, r.lines,
                       r.kind == RestoreOutcome::Refused
                           ? QStringLiteral("Ремонт прерван: архив не совпадает с базой данных.")
                           : QStringLiteral("Ремонт прерван: сервер базы данных не сказал, осталась ли база данных "
                                            "такой, какой архиватор её закрыл."),
                       r.cause);
            undo();
        }
    }

    // After a failed restore the live database is still validated, to tell whether it was damaged.
    bool restoreFailed = false;
    if (allOk) {
        AddLogLine(mmRepairLog, QStringLiteral("Восстановление базы даннных..."));
        allOk = repair.MakeNewFile();
        if (ending())
            return;
        if (allOk) {
            AppendToLastLine(mmRepairLog, QStringLiteral(" OK."));
            logNotes(mmRepairLog, r.notes);
        } else {
            restoreFailed = true;
            ErrorList = r.lines;
            logFailure(mmRepairLog, r.notes, r.lines,
                       r.kind == RestoreOutcome::NotRun && r.cause.isEmpty()
                           ? QStringLiteral("Неизвестная ошибка при восстановлении базы данных.")
                           : QStringLiteral("Восстановление базы данных прервано из-за ошибки."),
                       r.cause);
            undo();
        }
    }

    if (allOk || restoreFailed) {
        AddLogLine(mmRepairLog, QStringLiteral("Проверяем целостность базы данных..."));
        statusBar()->showMessage(QStringLiteral("Идёт проверка целостности базы данных..."));
    }
    if (allOk) {
        // the new file, before it replaces the database: nobody else can
        // reach it, and a damaged one never takes the database's place
        ChildService check;
        allOk = repair.ValidateNewFile(&check);
        if (ending())
            return;
        ErrorList = check.out.lines;
        fbsvc::CleanServiceOutput(ErrorList);
        if (allOk) {
            AppendToLastLine(mmRepairLog, QStringLiteral(" OK."));
        } else if (!check.cause.isEmpty()) {
            // the check did not get to its verdict (its process killed, not started): nothing is known of damage
            logFailure(mmRepairLog, fbsvc::ServiceNotes(check.out), check.lines,
                       QStringLiteral("Проверка целостности восстановленной базы данных не выполнена, и она не "
                                      "заменила текущую."),
                       check.cause);
            undo();
        } else {
            logChildFailure(check, DBFileName, QStringLiteral("ОШИБКА: Целостность базы данных нарушена."),
                            QStringLiteral("Неизвестная ошибка при проверке целостности базы данных."));
            AddLogLine(mmRepairLog, QStringLiteral("Восстановленная база данных не прошла проверку и не заменила "
                                                   "текущую: база данных оставлена без изменений."));
            undo();
        }
    } else if (restoreFailed) {
        // the database as it stays, in the server, as after any failed restore
        CheckLiveDatabase(login);
    }

    if (allOk) {
        AddLogLine(mmRepairLog, QStringLiteral("Замена базы данных восстановленной..."));
        allOk = repair.Swap();
        if (ending())
            return;
        if (allOk) {
            AppendToLastLine(mmRepairLog, QStringLiteral(" OK."));
            logRecovered();
            // a commit slipped into the old database: the site must choose
            allOk = !r.oldKept;
        } else {
            ErrorList = r.lines;
            logFailure(mmRepairLog, {}, r.lines,
                       r.swapped ? QStringLiteral("Ремонт не закончен: восстановленная база данных уже заменила "
                                                  "текущую, но замена не завершена.")
                                 : QStringLiteral("Ремонт прерван: восстановленная база данных не заменила текущую."),
                       r.cause);
            undo();
        }
    }
    statusBar()->clearMessage();

    // after any failure a whole archive stays: it may be the only good copy
    if (allOk) {
        AddLogLine(mmRepairLog, QStringLiteral("Удаление временного архива..."));
        AppendToLastLine(mmRepairLog, QFile::remove(archive) ? QStringLiteral(" OK.")
                                                             : QStringLiteral(" Ошибка при удалении временного архива."));
    } else if (archiveWhole && QFileInfo::exists(archive)) {
        AddLogLine(mmRepairLog, QStringLiteral("Временный архив ремонта сохранён: ") + archive);
    } else if (archiveBegun) {
        // what the child's backup left (it removes what it wrote) is tried
        // once more, and told when it stays
        const QString left = PartialArchive(archive).Drop();
        if (!left.isEmpty())
            AddLogLine(mmRepairLog, left);
        AddLogLine(mmRepairLog, left.isEmpty()
                                    ? QStringLiteral("Временный архив ремонта не сохранён: архивация не закончилась, и "
                                                     "её неполного файла не осталось. База данных оставлена без "
                                                     "изменений.")
                                    : QStringLiteral("Временный архив ремонта не сохранён: архивация не закончилась, её "
                                                     "неполный файл остался (о нём сказано выше). База данных "
                                                     "оставлена без изменений."));
    }

    // the reconnection's waits run the event loop: the schedule waits for it
    if (!DM->Connected() && !Reconnect(mmRepairLog))
        return;
    if (timerWasActive)
        BackupTimer->start();
    AddLogLine(mmRepairLog, allOk ? QStringLiteral("---- Ремонт удачно завершен ----")
                                  : QStringLiteral("---- Ремонт завершился неудачей ----"));
    PageControl->setEnabled(true);
}

void TKvArchiver::CheckLiveDatabase(const fbsvc::ServiceLogin& login)
{
    // Validates the live database after a failed restore and ends the "Проверяем" line: " OK." on
    // success. A missing server says nothing of damage, isc_cant_validate means another attachment
    // blocked the check, and any other failure is told as damage.
    const fbsvc::ServiceOutput check = fbsvc::Validate(login, DBFileName);
    ErrorList = check.lines;
    fbsvc::CleanServiceOutput(ErrorList);
    if (fbsvc::ServiceSucceeded(check)) {
        AppendToLastLine(mmRepairLog, QStringLiteral(" OK."));
        return;
    }
    if (fbsvc::FaultOf(check) == fbsvc::ServiceFault::NoServer) {
        // a server that does not answer says nothing of the database
        logFailure(mmRepairLog, {}, fbsvc::ServiceReport(check),
                   QStringLiteral("Проверка целостности базы данных не выполнена: сервер базы данных не отвечает."),
                   FailureCause(check, DBFileName));
        return;
    }
    if (!check.hasError(isc_cant_validate)) {
        logServiceFailure(mmRepairLog, check, DBFileName, QStringLiteral("ОШИБКА: Целостность базы данных нарушена."),
                          QStringLiteral("Неизвестная ошибка при проверке целостности базы данных."));
        return;
    }
    // the server validates a database that nobody else is attached to
    QString error;
    // Own id 0: the archiver's connection is closed during the repair, so every attachment found
    // belongs to another program.
    const std::optional<QStringList> others = OtherAttachments(login, DBFileName, 0, &error);
    QStringList lines = fbsvc::ServiceReport(check);
    // When the attachments could not be read, the error text stands in their place.
    lines << (others ? *others : QStringList{error});
    logFailure(mmRepairLog, {}, lines,
               (others && !others->isEmpty()
                    ? QStringLiteral("Проверка целостности базы данных не выполнена: к базе данных подключена другая "
                                     "программа (о ней сказано выше)")
                    : QStringLiteral("Проверка целостности базы данных не выполнена: к базе данных подключалась "
                                     "другая программа")) +
                   QStringLiteral(", а сервер проверяет базу данных, только когда к ней никто не подключён. База "
                                  "данных не изменена; закройте все программы комплекса и повторите ремонт."),
               {});
}

// ------------------------------------------------------------------ script

void TKvArchiver::fnSQLAfterDialog(const QString& file)
{
    // Loads the chosen script into the log as a preview; a file that cannot be read leaves the log
    // empty.
    fnSQL->setText(file);
    mmSqlLog->clear();
    bool ok = false;
    const QString text = readScriptText(file, &ok);
    if (ok)
        mmSqlLog->setPlainText(text);
}

void TKvArchiver::btRunSQLClick()
{
    // The file is read again at run time, not taken from the preview; ScriptError is set by the
    // error callback, which picks the final line.
    bool ok = false;
    const QString text = readScriptText(fnSQL->text().trimmed(), &ok);
    if (!ok) {
        ui::showMessage(QStringLiteral("Не могу открыть файл скрипта для базы данных (*.sql)."), windowTitle(),
                        ui::Icon::Error, ui::Ok, ui::NoButton, this);
        return;
    }
    // An empty list, a script without statements, is refused before any question.
    const QList<fbsvc::ScriptStatement> statements = fbsvc::SplitScript(text);
    if (statements.isEmpty()) {
        ui::showMessage(QStringLiteral("Скрипт действий для базы данных пустой."), windowTitle(), ui::Icon::Error,
                        ui::Ok, ui::NoButton, this);
        return;
    }
    if (ui::showMessage(QStringLiteral("Выполнить cкрипт для базы данных?"), windowTitle(), ui::Icon::Question,
                        ui::Yes | ui::No, ui::No, this) != ui::Yes)
        return;
    Working working(working_);
    ScriptError = false;
    mmSqlLog->clear();
    AddLogLine(mmSqlLog, QStringLiteral("Выполнение скрипта..."));
    DM->RunScript(statements, [this](int line, const QString& message) {
        ScriptError = true;
        AddLogLine(mmSqlLog, QStringLiteral("\nОшибка в строке номер: ") + QString::number(line));
        AddLogLine(mmSqlLog, message);
    });
    if (ScriptError)
        AddLogLine(mmSqlLog, QStringLiteral("Скрипт выполнен некорректно."));
    else
        AppendToLastLine(mmSqlLog, QStringLiteral(" OK."));
}

// ------------------------------------------------------------------ window and tray

void TKvArchiver::mShowMainClick()
{
    // A visible window is only raised; a hidden or minimised one is shown normal first.
    if (isVisible() && !isMinimized()) {
        raise();
        activateWindow();
    } else {
        showNormal();
        raise();
        activateWindow();
    }
}

void TKvArchiver::MM_AboutClick()
{
    TAboutForm about(this);
    ui::execDialog(about);
}

void TKvArchiver::mExitClick()
{
    // The tray icon is hidden while the box is open and shown again when the user says No.
    if (JvTrayIcon)
        JvTrayIcon->hide();
    if (ui::showMessage(QStringLiteral("Завершить программу?"), windowTitle(), ui::Icon::Question, ui::Yes | ui::No,
                        ui::No, this) == ui::Yes) {
        ShowIntro(QStringLiteral("Завершение работы..."));
        SessionEnding = true;
        // close() reaches closeEvent with SessionEnding already set, so it accepts.
        close();
        FormClose();
        QCoreApplication::quit();
    } else if (JvTrayIcon) {
        JvTrayIcon->show();
    }
}

void TKvArchiver::WMQueryEndSession()
{
    // During start-up only the flag is set; FormCreate sees it and ends there.
    SessionEnding = true;
    CancelActiveModal();
    if (starting_)
        return;
    // Nothing is freed here: a handler may be waiting below this one (in a
    // box, in a restore's child) and goes on with the data module once its
    // wait has ended; the loop quits after it has unwound.
    StopTrayAndTimer();
    hide();
    EndEventLoops();
}

void TKvArchiver::closeEvent(QCloseEvent* e)
{
    // In connected mode the close button only hides the window into the tray, or minimises it
    // without one; only autonomous mode asks whether to quit.
    if (SessionEnding || closed_) {
        e->accept();
        return;
    }
    e->ignore();
    if (!AutonomousMode) {
        // the archiver keeps working out of sight
        if (JvTrayIcon)
            hide();
        else
            showMinimized();
        return;
    }
    if (ui::showMessage(QStringLiteral("Завершить программу?"), windowTitle(), ui::Icon::Question, ui::Yes | ui::No,
                        ui::No, this) == ui::Yes) {
        ShowIntro(QStringLiteral("Завершение работы..."));
        SessionEnding = true;
        hide();
        FormClose();
        QCoreApplication::quit();
    }
}

void TKvArchiver::StopTrayAndTimer()
{
    // Hides the tray icon and stops the schedule; used on a session end and by FormClose.
    if (JvTrayIcon)
        JvTrayIcon->hide();
    BackupTimer->stop();
}

void TKvArchiver::FormClose()
{
    // Runs once, through closed_: the schedule stops, DM's connection is closed and DM deleted,
    // whose destructor clears the global, so later tests of DM see nullptr.
    if (closed_)
        return;
    closed_ = true;
    BackupTimer->setInterval(0);
    StopTrayAndTimer();
    if (DM) {
        DM->CloseDatabase();
        delete DM; // clears the global
    }
    CloseIntro();
}
