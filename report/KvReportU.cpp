/*
 * The report generator's main window: a fixed-size window with Main and Help menus, three tab
 * pages and two status panels. FormCreate runs the start-up after construction. It makes the data
 * module, connects, loads this computer's row and asks for a login when no operator is bound; only
 * then does it fill the tabs with frames, hiding the photo tab when the camera is off. Closing
 * goes from closeEvent to FormCloseQuery and FormClose, reconnecting starts a new copy and quits,
 * and Terminate ends the event loops. closed_ keeps the frame teardown to one run.
 */
#include "report/KvReportU.h"

#include "common/AppSetup.h"

#include "common/AboutU.h"
#include "common/DBConnection.h"
#include "common/FormHelpers.h"
#include "common/IntroU.h"
#include "common/PasswordFormU.h"
#include "common/ProgramSettings.h"
#include "dictionaries/DictContext.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/AppTitle.h"
#include "platform/ui/MessageBox.h"
#include "report/DMU.h"
#include "report/FotoU.h"
#include "report/NettoU.h"
#include "report/UserMaketU.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

TKvReport* KvReport = nullptr;

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }
const QString kPlacement = QStringLiteral("MF");

// A status panel of the fixed-width window: a text too long for it (a
// database path) is cut in the middle of its folders, so the caption, the
// server and the file name stay readable, and the whole text becomes the
// tooltip. It asks for no width, so it never widens the window.
class StatusPanelLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text)
    {
        full_ = text;
        fit();
    }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        laidOut_ = true;
        fit();
    }

private:
    void fit()
    {
        const QFontMetrics fm = fontMetrics();
        const int room = contentsRect().width();
        // The width is final only after the first resize, so until then the full text is shown.
        if (!laidOut_ || fm.horizontalAdvance(full_) <= room) {
            setText(full_); // not laid out yet, or it fits
            setToolTip(QString());
            return;
        }
        // "База данных: " and "HOST/PORT:" stay whole, and the file name
        // after the folders, while they fit; otherwise all after the caption
        // is cut in its middle
        const qsizetype caption = full_.indexOf(QLatin1String(": "));
        const QString kept = caption < 0 ? QString() : full_.left(caption + 2);
        const QString path = full_.mid(kept.size());
        const qsizetype server = path.indexOf(QLatin1Char(':'));
        const qsizetype file = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
        QString shown;
        // Only a path with a server part before its folders is cut in the folders. In the example,
        // head is the caption plus "srv:", tail is "/ZW.fdb" and folders is "C:/data/base".
        if (server > 0 && file > server) {
            const QString head = kept + path.left(server + 1), tail = path.mid(file);
            const QString folders = path.mid(server + 1, file - server - 1);
            // The joined string is measured again, and the folder width is tried 2 pixels narrower
            // each time until it fits. The loop gives up once the width is less than one ellipsis.
            for (int r = room - fm.horizontalAdvance(head + tail); r >= fm.horizontalAdvance(QChar(0x2026)); r -= 2) {
                shown = head + fm.elidedText(folders, Qt::ElideMiddle, r) + tail;
                if (fm.horizontalAdvance(shown) <= room)
                    break;
                shown.clear();
            }
        }
        // Without a server part, or when no folder width fits, everything after the caption is cut
        // in its middle to the room the caption leaves, never below zero.
        if (shown.isEmpty())
            shown = kept + fm.elidedText(path, Qt::ElideMiddle, std::max(0, room - fm.horizontalAdvance(kept)));
        setText(shown);
        setToolTip(full_);
    }

    QString full_;
    bool laidOut_ = false;
};
} // namespace

TKvReport::TKvReport(QWidget* parent) : QMainWindow(parent)
{
    KvReport = this;
    setObjectName(QStringLiteral("KvReport"));
    setWindowTitle(u(kReportTitle));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The default restart launches this executable again, detached and without arguments; as a
    // member it can be replaced.
    StartOwnCopy = [] { return QProcess::startDetached(QCoreApplication::applicationFilePath(), {}); };

    MM_Main = menuBar()->addMenu(u("Главное"));
    MM_Main->setObjectName(QStringLiteral("MM_Main"));
    mmReconnect = MM_Main->addAction(u("Подключиться к другой базе"));
    mmReconnect->setObjectName(QStringLiteral("mmReconnect"));
    MM_Main->addSeparator();
    MM_Exit = MM_Main->addAction(u("Выход из программы"));
    MM_Exit->setObjectName(QStringLiteral("MM_Exit"));
    MM_Help = menuBar()->addMenu(u("Справка"));
    MM_Help->setObjectName(QStringLiteral("MM_Help"));
    MM_ProgHelp = MM_Help->addAction(u("Справка по программе"));
    MM_ProgHelp->setObjectName(QStringLiteral("MM_ProgHelp"));
    MM_Internet = MM_Help->addAction(u("Домашняя страница в интернете - ") + QString::fromLatin1(kProductPage));
    MM_Internet->setObjectName(QStringLiteral("MM_Internet"));
    MM_Help->addSeparator();
    MM_About = MM_Help->addAction(u("О программе..."));
    MM_About->setObjectName(QStringLiteral("MM_About"));
    connect(mmReconnect, &QAction::triggered, this, [this] { mmReconnectClick(); });
    connect(MM_Exit, &QAction::triggered, this, [this] { close(); });
    connect(MM_Internet, &QAction::triggered, this, [this] { MM_InternetClick(); });
    connect(MM_About, &QAction::triggered, this, [this] { MM_AboutClick(); });

    pgMain = new QTabWidget(this);
    pgMain->setObjectName(QStringLiteral("pgMain"));
    const struct {
        QWidget** page;
        const char* name;
        const char* caption;
    } pages[] = {{&tsNetto, "tsNetto", "Взвешивания"},
                 {&tsUserMaket, "tsUserMaket", "Пользовательские отчёты"},
                 {&tsFoto, "tsFoto", "Фото"}};
    // Each page gets a margin-free vertical layout, into which FormCreate later adds its frame.
    for (const auto& p : pages) {
        *p.page = new QWidget(pgMain);
        (*p.page)->setObjectName(QString::fromLatin1(p.name));
        auto* l = new QVBoxLayout(*p.page);
        l->setContentsMargins(0, 0, 0, 0);
        pgMain->addTab(*p.page, u(p.caption));
    }
    setCentralWidget(pgMain);

    SB_Main = new QStatusBar(this);
    SB_Main->setObjectName(QStringLiteral("SB_Main"));
    SB_Main->setSizeGripEnabled(false);
    setStatusBar(SB_Main);
    const struct {
        int width;
        const char* text;
    } panels[2] = {{200, "Пользователь:"}, {600, "БД:"}};
    for (int i = 0; i < 2; ++i) {
        auto* panel = new StatusPanelLabel(SB_Main);
        panel->setFullText(u(panels[i].text));
        panels_[i] = panel;
        panels_[i]->setObjectName(QStringLiteral("SB_Main_Panel%1").arg(i));
        // Panel 0 keeps at least 200 pixels. addWidget takes i as its stretch, so panel 1, with
        // stretch 1, gets all the remaining width.
        panels_[i]->setMinimumWidth(i == 0 ? panels[i].width : 0);
        SB_Main->addWidget(panels_[i], i);
    }
    // fixed: the frames are laid out for this client area; the status bar never widens it
    setFixedSize(475, 685);
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TKvReport::~TKvReport()
{
    // When FormClose or a reconnect has already freed the frames, they are not freed a second
    // time.
    if (!closed_)
        FreeFrames();
    if (KvReport == this)
        KvReport = nullptr;
}

void TKvReport::SetStatusPanel(int i, const QString& text)
{
    // Any index other than 0 or 1 is ignored.
    if (i >= 0 && i < 2)
        static_cast<StatusPanelLabel*>(panels_[i])->setFullText(text);
}

void TKvReport::ShowStartupError(const QString& text)
{
    CloseIntro();
    ui::showMessage(text, windowTitle(), ui::Icon::Error);
}

TKvReport::StartResult TKvReport::FormCreate()
{
    // starting_ stays true for the whole start-up and is restored on every return or exception, so
    // Terminate in the meantime only cancels modals.
    const QScopedValueRollback<bool> starting(starting_, true);
    ShowIntro(u("Проверка параметров для программы..."));
    ShowIntro(u("Подключение к базе данных..."));
    try {
        // The window owns the module, and the rest of the code reaches it through the global DM,
        // which its constructor sets.
        new TDM(this);
    } catch (const std::exception&) {
        ShowStartupError(u("Ошибка инициализации (не удалось создать дата-модуль)."));
        return StartResult::Failed;
    }
    DM->DialogOwner = this;
    DM->SetStatusPanel = [this](int i, const QString& t) { SetStatusPanel(i, t); };
    // DM is read at each call, so dictionaries get an empty database once the module is gone.
    DictContext().Database = [] { return DM ? DM->QZWDataBase : QSqlDatabase(); };

    try {
        // A declined connection or a cancelled login gives Quit with no message, while errors give
        // Failed after an error box.
        if (!DM->ConnectDB()) {
            CloseIntro();
            return StartResult::Quit;
        }
        if (!DM->GetProgramInfo()) {
            ShowStartupError(u("Для программы данного типа, в базе данных нет настроенного компьютера с текущим именем."));
            return StartResult::Failed;
        }
        ShowIntro(u("Проверка пользователя..."));
        // The login is asked only when the computer's row has no bound operator, and GetUserInfo
        // fills UserInfo only on a successful check.
        if (UserInfo.ID == 0) {
            TPasswordForm login([](const QString& l, const QString& p) { return DM->GetUserInfo(l, p); }, this);
            login.setObjectName(QStringLiteral("PasswordForm"));
            if (ui::execDialog(login) != QDialog::Accepted) {
                CloseIntro();
                return StartResult::Quit;
            }
        }
        SetStatusPanel(0, u("Пользователь: ") + UserInfo.Login);
        RestorePlacement();

        ShowIntro(u("Открытие запросов..."));
        // The frames are made only after the login and the window placement. The photo frame is
        // made only with the camera on; otherwise its tab is hidden and frFoto stays null.
        tsNetto->layout()->addWidget(new TfrNetto(tsNetto));
        tsUserMaket->layout()->addWidget(new TfrUserMaket(tsUserMaket));
        if (ProgramInfo.UseCamera)
            tsFoto->layout()->addWidget(new TfrFoto(tsFoto));
        else
            pgMain->setTabVisible(pgMain->indexOf(tsFoto), false);
    } catch (const EDatabaseError& e) {
        ShowStartupError(e.text());
        return StartResult::Failed;
    }
    pgMain->setCurrentIndex(0);
    CloseIntro();
    return StartResult::Ready;
}

void TKvReport::FreeFrames()
{
    // Each frame is deleted through its global pointer. Deleting a null pointer does nothing,
    // which covers the photo frame when the camera is off.
    delete frNetto;
    delete frUserMaket;
    delete frFoto;
}

void TKvReport::mmReconnectClick()
{
    if (ui::showMessage(u("Подключиться к другой базе данных?"), windowTitle(), ui::Icon::Question, ui::Yes | ui::No,
                        ui::No, this) != ui::Yes)
        return;
    // The order is: save the placement, forget the database file, release the single copy and
    // start the new copy, and only then tear this copy down and quit.
    SavePlacement();
    ForgetDatabaseFile();
    ui::setApplicationTitle(QStringLiteral("GO2"));
    if (ReleaseSingleCopy)
        ReleaseSingleCopy();
    if (StartOwnCopy)
        StartOwnCopy();
    // closed_ is set before freeing, so the destructor and FormClose both skip the teardown
    // afterwards.
    closed_ = true;
    FreeFrames();
    if (DM)
        DM->QZWDataBase.close();
    QCoreApplication::quit();
}

void TKvReport::MM_InternetClick()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kProductPage)));
}

void TKvReport::MM_AboutClick()
{
    TAboutForm about(this);
    ui::execDialog(about);
}

void TKvReport::SavePlacement()
{
    IniFile ini = programIni();
    SaveWindowPlacement(ini, kPlacement, this);
}

void TKvReport::RestorePlacement()
{
    RestoreWindowPlacement(programIni(), kPlacement, this);
}

bool TKvReport::FormCloseQuery()
{
    // No is the default button, and any answer but Yes keeps the window open.
    if (ui::showMessage(u("Завершить программу?"), windowTitle(), ui::Icon::Question, ui::Yes | ui::No, ui::No,
                        this) != ui::Yes)
        return false;
    ShowIntro(u("Завершение работы..."));
    return true;
}

void TKvReport::FormClose()
{
    // The teardown runs once, whichever comes first: the close, the reconnect or the end of the
    // loop.
    if (closed_)
        return;
    closed_ = true;
    // The frames go before the database is closed, and the placement is saved afterwards.
    FreeFrames();
    if (DM)
        DM->QZWDataBase.close();
    SavePlacement();
    CloseIntro();
}

void TKvReport::Terminate()
{
    terminating_ = true;
    CancelActiveModal();
    if (starting_)
        return; // main sees Terminating() once start-up returns
    // Nothing is freed here: a preview, a chooser or the designer may be
    // running below this handler with its frame; the loops end, the
    // handlers unwind, and main closes the window after the loop.
    EndEventLoops();
}

void TKvReport::EndAfterLoop()
{
    FormClose();
}

void TKvReport::closeEvent(QCloseEvent* e)
{
    // Passes whether the teardown has already run or termination is pending, with the close query
    // and FormClose as callbacks.
    HandleMainWindowClose(e, closed_ || terminating_, [this] { return FormCloseQuery(); }, [this] { FormClose(); });
}
