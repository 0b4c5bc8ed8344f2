#include "arm/KvArmU.h"

#include "arm/DMU.h"
#include "common/DBConnection.h"
#include "common/IntroU.h"
#include "common/PasswordFormU.h"
#include "common/SharedRecords.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>

TKvArm* KvArm = nullptr;

TKvArm::TKvArm(QWidget* parent) : QMainWindow(parent)
{
    KvArm = this;
    setObjectName(QStringLiteral("KvArm"));
    setWindowTitle(QStringLiteral("DEZ Eviridera"));
    setMinimumSize(800, 450);

    SB_Main = new QStatusBar(this);
    SB_Main->setObjectName(QStringLiteral("SB_Main"));
    setStatusBar(SB_Main);
    const struct {
        int width;
        const char* text;
    } panels[3] = {{220, "Начало отчета :"}, {180, "Пользователь:"}, {600, "База данных:"}};
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new QLabel(QString::fromUtf8(panels[i].text), SB_Main);
        panels_[i]->setObjectName(QStringLiteral("SB_Main_Panel%1").arg(i));
        panels_[i]->setMinimumWidth(panels[i].width);
        panels_[i]->setFrameShape(QFrame::Panel);
        panels_[i]->setFrameShadow(QFrame::Sunken);
        SB_Main->addWidget(panels_[i], i == 2 ? 1 : 0);
    }
}

TKvArm::~TKvArm()
{
    // a start-up that failed never showed the window: end without the shutdown texts
    if (!closed_ && DM)
        DM->QZWDataBase.close();
    if (KvArm == this)
        KvArm = nullptr;
}

void TKvArm::SetStatusPanel(int i, const QString& text)
{
    if (i >= 0 && i < 3)
        panels_[i]->setText(text);
}

void TKvArm::ShowStartupError(const QString& text)
{
    ui::showMessage(text, windowTitle(), ui::Icon::Error);
}

TKvArm::StartResult TKvArm::FormCreate()
{
    try {
        DM = new TDM(this);
    } catch (const std::exception&) {
        ShowStartupError(QStringLiteral("Ошибка инициализации (не удалось создать дата-модуль)."));
        return StartResult::Failed;
    }
    DM->DialogOwner = this;
    DM->SetStatusPanel = [this](int i, const QString& t) { SetStatusPanel(i, t); };

    // a database error in any step ends the program after the server's text
    try {
        ShowIntro(QStringLiteral("Подключение к базе данных..."));
        if (!DM->ConnectDB())
            return StartResult::Quit;

        ShowIntro(QStringLiteral("Проверка параметров для программы..."));
        if (!DM->GetProgramInfo()) {
            ShowStartupError(QStringLiteral("Для программы данного типа, в базе данных нет настроенного компьютера с текущим именем."));
            return StartResult::Failed;
        }
        DM->ApplyDisplayFormats();

        ShowIntro(QStringLiteral("Проверка пользователя..."));
        if (UserInfo.ID == 0) {
            TPasswordForm form([](const QString& l, const QString& p) { return DM->GetUserInfo(l, p); }, this);
            if (ui::execDialog(form) != QDialog::Accepted)
                return StartResult::Quit;
        }

        SetStatusPanel(1, QStringLiteral("Пользователь: ") + UserInfo.Login);

        setWindowTitle(ProgramInfo.Discription);
        QGuiApplication::setApplicationDisplayName(ProgramInfo.Discription);

        ShowIntro(QStringLiteral("Открытие запросов..."));
        DM->OpenReport();
    } catch (const EDatabaseError& e) {
        ShowStartupError(e.text());
        return StartResult::Failed;
    }

    CloseIntro();
    return StartResult::Ready;
}

bool TKvArm::FormCloseQuery()
{
    if (ui::showMessage(QStringLiteral("Завершить программу?"), windowTitle(), ui::Icon::Question,
                        ui::Yes | ui::No, ui::No, this) != ui::Yes)
        return false;
    ShowIntro(QStringLiteral("Завершение работы..."));
    return true;
}

void TKvArm::FormClose()
{
    closed_ = true;
    if (DM) {
        ShowIntro(QStringLiteral("Закрытие базы данных..."));
        DM->QZWDataBase.close();
    }
    CloseIntro();
}

void TKvArm::closeEvent(QCloseEvent* e)
{
    if (closed_) {
        e->accept();
        return;
    }
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
}
