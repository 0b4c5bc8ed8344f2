/*
 * Builds the administrator's main window and runs its life: the single-copy check, start-up
 * through connection, user checks and login, the tab frames, reconnecting, and the closing paths.
 * FormCreate creates the global DM, runs CheckUsers and then the password dialog, and only after
 * that restores the placement and shows the first tab. The frame for a tab is freed and rebuilt
 * each time the tab changes. Three flags coordinate the end: starting_ marks start-up,
 * terminating_ marks a stop requested from outside, and closed_ marks that the closing work has
 * run, so FormClose does that work at most once.
 */
#include "administrator/KvAdminU.h"

#include "common/AppSetup.h"

#include "administrator/ARMU.h"
#include "administrator/BadUserU.h"
#include "administrator/DMU.h"
#include "administrator/ReportU.h"
#include "administrator/UserU.h"
#include "common/AboutU.h"
#include "common/DBConnection.h"
#include "common/FormHelpers.h"
#include "common/IntroU.h"
#include "common/PasswordFormU.h"
#include "common/ProgramSettings.h"
#include "common/SingleCopy.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/AppTitle.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

// The global pointer to the window. It is set in the constructor and cleared by the destructor
// only if it still points to this window.
TKvAdmin* KvAdmin = nullptr;

namespace {
// The key under which the window placement is saved to and restored from the program ini.
const QString kPlacement = QStringLiteral("MF");
}

bool AcquireSingleCopy(TSingleCopy& copy)
{
    const QString title = QString::fromUtf8(kAdminTitle);
    // The window title serves as the lock name, so false means another copy already holds it.
    if (copy.Acquire(title))
        return true;
    ui::showMessage(QStringLiteral("Приложение \"Администратор комплекса\" уже запущено."), QStringLiteral("Предупреждение"),
                    ui::Icon::Warning);
    return false;
}

TKvAdmin::TKvAdmin(QWidget* parent) : QMainWindow(parent)
{
    KvAdmin = this;
    setObjectName(QStringLiteral("KvAdmin"));
    setWindowTitle(QString::fromUtf8(kAdminTitle));
    setMinimumSize(700, 500);
    resize(900, 640);
    // The default restart launches this executable again with no arguments. It is detached, so the
    // new copy outlives this process.
    StartOwnCopy = [] { return QProcess::startDetached(QCoreApplication::applicationFilePath(), {}); };

    MM_Main = menuBar()->addMenu(QStringLiteral("Главное"));
    MM_Main->setObjectName(QStringLiteral("MM_Main"));
    mmReconnect = MM_Main->addAction(QStringLiteral("Подключиться к другой базе"));
    mmReconnect->setObjectName(QStringLiteral("mmReconnect"));
    MM_Main->addSeparator();
    MM_Exit = MM_Main->addAction(QStringLiteral("Выход из программы"));
    MM_Exit->setObjectName(QStringLiteral("MM_Exit"));
    MM_Help = menuBar()->addMenu(QStringLiteral("Справка"));
    MM_Help->setObjectName(QStringLiteral("MM_Help"));
    MM_About = MM_Help->addAction(QStringLiteral("О программе..."));
    MM_About->setObjectName(QStringLiteral("MM_About"));
    connect(mmReconnect, &QAction::triggered, this, [this] { mmReconnectClick(); });
    connect(MM_Exit, &QAction::triggered, this, [this] { close(); });
    connect(MM_About, &QAction::triggered, this, [this] { MM_AboutClick(); });

    tcMain = new QTabWidget(this);
    tcMain->setObjectName(QStringLiteral("tcMain"));
    for (const QString& t : {QStringLiteral("Пользователи"), QStringLiteral("АРМы весовщика"),
                             QStringLiteral("Генераторы отчетов")}) {
        auto* page = new QWidget(tcMain);
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
        tcMain->addTab(page, t);
    }
    setCentralWidget(tcMain);

    SB_Main = new QStatusBar(this);
    SB_Main->setObjectName(QStringLiteral("SB_Main"));
    setStatusBar(SB_Main);
    const struct {
        int width;
        const char* text;
    } panels[2] = {{300, "Пользователь :"}, {400, "База данных - "}};
    // Panel 0 shows the user and panel 1 the database, and only panel 1 gets the sunken frame.
    // Passing i as the stretch gives panel 1 a stretch of 1 and panel 0 none.
    for (int i = 0; i < 2; ++i) {
        panels_[i] = new QLabel(QString::fromUtf8(panels[i].text), SB_Main);
        panels_[i]->setObjectName(QStringLiteral("SB_Main_Panel%1").arg(i));
        panels_[i]->setMinimumWidth(panels[i].width);
        if (i == 1) {
            panels_[i]->setFrameShape(QFrame::Panel);
            panels_[i]->setFrameShadow(QFrame::Sunken);
        }
        SB_Main->addWidget(panels_[i], i);
    }
    // Centres the window on the primary screen's available area. With no screen, the window keeps
    // its default position.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TKvAdmin::~TKvAdmin()
{
    if (!closed_)
        FreeFrames();
    if (KvAdmin == this)
        KvAdmin = nullptr;
}

void TKvAdmin::SetStatusPanel(int i, const QString& text)
{
    if (i >= 0 && i < 2)
        panels_[i]->setText(text);
}

TKvAdmin::StartResult TKvAdmin::FormCreate()
{
    // starting_ is true only while this call runs and is restored on every return, so Terminate
    // can tell that no event loop exists yet.
    const QScopedValueRollback<bool> starting(starting_, true);
    ShowIntro(QStringLiteral("Подключение к базе данных..."));
    try {
        // The new module is not kept in a local; the code below reaches it through the global DM.
        // Its status callback writes into the two status-bar panels.
        new TDM(this, [this](int i, const QString& t) { SetStatusPanel(i, t); });
    } catch (const std::exception&) {
        // DM is reset on failure, so mmReconnectClick and FormClose, which both test DM, skip the
        // module.
        DM = nullptr;
        CloseIntro();
        ui::showMessage(QStringLiteral("Ошибка инициализации (не удалось создать дата-модуль)."), windowTitle(),
                        ui::Icon::Error, ui::Ok, ui::NoButton, this);
        return StartResult::Failed;
    }
    // CloseApp means the user gave up in the connection loop, and terminating_ means a stop
    // arrived while the loop ran. Either way, start-up ends quietly as Quit rather than Failed.
    if (DM->CloseApp || terminating_) {
        CloseIntro();
        return StartResult::Quit;
    }
    try {
        ShowIntro(QStringLiteral("Проверка пользователя..."));
        if (!CheckUsers() || terminating_) {
            CloseIntro();
            return StartResult::Quit;
        }
        // The login dialog checks each login and password it is given through DM->GetUserInfo.
        TPasswordForm login([](const QString& l, const QString& p) { return DM->GetUserInfo(l, p); }, this);
        login.setObjectName(QStringLiteral("frmPassword"));
        // Cancel, including the cancel forced by Terminate, ends start-up as Quit.
        if (ui::execDialog(login) != QDialog::Accepted || terminating_) {
            CloseIntro();
            return StartResult::Quit;
        }
    } catch (const EDatabaseError& e) {
        // A database error from the user check or from the login ends start-up as Failed, after
        // the server's text is shown.
        CloseIntro();
        ui::showMessage(e.text(), windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
        return StartResult::Failed;
    }
    ShowIntro(QStringLiteral("Восстановление параметров интерфейса..."));
    RestorePlacement();
    ShowIntro(QStringLiteral("Создание интерфейса настроек..."));
    // The tab-change handler is connected only after the first frame exists, so changing tabs
    // rebuilds frames only once start-up has succeeded.
    ShowFrame(0);
    connect(tcMain, &QTabWidget::currentChanged, this, [this](int i) { ShowFrame(i); });
    CloseIntro();
    return StartResult::Ready;
}

bool TKvAdmin::CheckUsers()
{
    // With no operators, or with no ADM holder, the dialog says which case applies. Accepting it
    // lets start-up go on; any other result ends it.
    const TDM::TUsersState state = DM->CheckUsersState();
    if (state == TDM::TUsersState::Ok)
        return true;
    TBadUserForm form(this);
    if (state == TDM::TUsersState::NoUsers)
        form.NoUsers();
    else
        form.NoAccess();
    return ui::execDialog(form) == QDialog::Accepted;
}

// Each pointer that is null, or that points to a frame outside tcMain, is skipped.
void TKvAdmin::FreeFrames()
{
    // only the frames of this window's tabs
    for (QWidget* frame : {static_cast<QWidget*>(frUser), static_cast<QWidget*>(frARM), static_cast<QWidget*>(frReport)})
        if (frame && tcMain->isAncestorOf(frame))
            delete frame;
}

QWidget* TKvAdmin::CurrentFrame() const
{
    // Maps the tab index to its frame global: 0 users, 1 workstations, 2 report generators. Index
    // -1, meaning no tab, gives nullptr.
    switch (tcMain->currentIndex()) {
    case 0: return frUser;
    case 1: return frARM;
    case 2: return frReport;
    default: return nullptr;
    }
}

void TKvAdmin::ShowFrame(int index)
{
    // The wait cursor is pushed before the try and popped after it, so it is restored whether the
    // frame is built or throws.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The previous tab's frame is deleted first, so only the chosen tab holds a frame.
    FreeFrames();
    QWidget* page = tcMain->widget(index);
    // a frame that cannot open its list leaves its tab empty
    try {
        QWidget* frame = nullptr;
        if (index == 0)
            frame = new TfrUser(page);
        else if (index == 1)
            frame = new TfrARM(page);
        else if (index == 2)
            frame = new TfrReport(page);
        if (frame)
            page->layout()->addWidget(frame);
    } catch (const std::exception&) {
        // All three globals are nulled, so CurrentFrame returns nullptr and FreeFrames finds no
        // stale pointer to delete.
        frUser = nullptr;
        frARM = nullptr;
        frReport = nullptr;
    }
    QApplication::restoreOverrideCursor();
}

void TKvAdmin::mmReconnectClick()
{
    if (ui::showMessage(QStringLiteral("Подключиться к другой базе данных?"), windowTitle(), ui::Icon::Question,
                        ui::Yes | ui::No, ui::No, this) != ui::Yes)
        return;
    // The placement is saved and ForgetDatabaseFile runs before the new copy starts. The
    // single-copy lock is released before the start, so the new copy's AcquireSingleCopy does not
    // find the title taken.
    SavePlacement();
    ForgetDatabaseFile();
    ui::setApplicationTitle(QStringLiteral("GO2"));
    if (ReleaseSingleCopy)
        ReleaseSingleCopy();
    if (StartOwnCopy)
        StartOwnCopy();
    // closed_ is set so that FormClose returns at once and the destructor does not free the frames
    // a second time. quit ends the event loop instead of closing the window.
    closed_ = true;
    FreeFrames();
    if (DM)
        DM->QZWDataBase.close();
    QCoreApplication::quit();
}

void TKvAdmin::MM_AboutClick()
{
    TAboutForm about(this);
    ui::execDialog(about);
}

void TKvAdmin::SavePlacement()
{
    IniFile ini = programIni();
    SaveWindowPlacement(ini, kPlacement, this);
}

void TKvAdmin::RestorePlacement()
{
    RestoreWindowPlacement(programIni(), kPlacement, this);
}

bool TKvAdmin::FormCloseQuery()
{
    // No keeps the window open. Yes shows the closing intro, which FormClose closes at its end.
    if (ui::showMessage(QStringLiteral("Завершить программу?"), windowTitle(), ui::Icon::Question, ui::Yes | ui::No,
                        ui::No, this) != ui::Yes)
        return false;
    ShowIntro(QStringLiteral("Завершение работы..."));
    return true;
}

void TKvAdmin::FormClose()
{
    // Both closeEvent and EndAfterLoop can lead here, so a second call returns at once.
    if (closed_)
        return;
    closed_ = true;
    ShowIntro(QStringLiteral("Сохранение параметров интерфейса..."));
    SavePlacement();
    ShowIntro(QStringLiteral("Закрытие интерфейса настроек..."));
    FreeFrames();
    // The database is closed only when a module exists and its connection is still open. After a
    // reconnect, for example, it is already closed.
    if (DM && DM->QZWDataBase.isOpen()) {
        ShowIntro(QStringLiteral("Закрытие базы данных..."));
        DM->QZWDataBase.close();
    }
    CloseIntro();
}

void TKvAdmin::Terminate()
{
    // during start-up there is no event loop to quit yet: the open dialog ends
    // with Cancel and start-up stops there, or main ends the program after it
    terminating_ = true;
    CancelActiveModal();
    if (starting_)
        return; // main sees Terminating() once start-up returns
    // Nothing is freed here: an editor's handler may be waiting below this
    // one with its frame; the loops end, the handlers unwind, and main
    // closes the window after the loop (EndAfterLoop).
    EndEventLoops();
}

void TKvAdmin::EndAfterLoop()
{
    FormClose();
}

void TKvAdmin::closeEvent(QCloseEvent* e)
{
    // Passes closed_ || terminating_ as the flag that skips the question. Otherwise FormCloseQuery
    // decides and FormClose does the closing work.
    HandleMainWindowClose(e, closed_ || terminating_, [this] { return FormCloseQuery(); }, [this] { FormClose(); });
}
