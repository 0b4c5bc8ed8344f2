// Workstation and report-generator registrations, their settings texts, the
// camera list and the test e-mail against a real SMTP server with TLS; the
// list's height over visits and the dialogs' panels that come and go.
#include "AdminFixture.h"

#include "administrator/ARMU.h"
#include "administrator/AddEditARMU.h"
#include "administrator/AddEditCameraU.h"
#include "administrator/AddEditReportU.h"
#include "administrator/RegistrationU.h"
#include "administrator/SelOperatorU.h"
#include "administrator/ReportU.h"
#include "common/Dataset.h"
#include "common/PaneSplitter.h"
#include "platform/ini/IniFile.h"
#include "support/SmtpTestServer.h"
#include "support/WidgetLayout.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest/QTest>

namespace {

// Drives the workstation frame's add and edit dialog from inside its modal run. Each helper arms a
// DialogDriver before the click that opens the dialog. The callback passed to then receives the
// form, and its return value is the form's result.
class Workstations : public FrameFixture<TfrARM> {
protected:
    // The act callback fills in the form. With pressOk set, OK is clicked and the form's result is
    // returned. With pressOk false, act must close or judge the form itself, as the checks test
    // does by rejecting. The edit flag picks tbEditARMClick, which works on the frame's current
    // row, instead of tbAddARMClick.
    void dialog(bool edit, const std::function<void(TfrmAddEditARM&)>& act, bool pressOk = true)
    {
        // The driver is set up before the frame's button is clicked, because that click opens the
        // dialog modally and only returns once it is closed.
        DialogDriver d;
        d.then([&](QDialog& dlg) {
            auto& f = static_cast<TfrmAddEditARM&>(dlg);
            act(f);
            if (pressOk)
                f.btOk->click();
            // After OK this is 0 when one of OK's checks refused the input and the form stayed
            // open.
            return f.result();
        });
        edit ? frame_->tbEditARMClick() : frame_->tbAddARMClick();
    }
    // Computer names are stored upper-cased: typing "post-1" is read back here as "POST-1".
    QString config(const QString& name) { return text("SELECT CONFIG FROM PROGRAM WHERE COMPUTER_NAME = ?", {name}); }
    // Adds a camera through the camera dialog.
    void addCamera(TfrmAddEditARM& f, const QString& name, const QString& video, const QString& snapshot)
    {
        // A second driver, armed while the workstation dialog is already open, because
        // nAddCameraClick opens the camera dialog modally on top of it. An empty URL is typed as
        // empty.
        DialogDriver d;
        d.then([&](QDialog& dlg) {
            auto& c = static_cast<TfrmAddEditCamera&>(dlg);
            c.edCaption->setText(name);
            c.edVideoURL->setText(video);
            c.edSnapshotURL->setText(snapshot);
            c.btSave->click();
            return c.result();
        });
        // Each camera is appended to lvCamera. Its place in the list becomes the N in its
        // CAMERA_*N keys: the first added is 0, the second 1.
        f.nAddCameraClick();
    }
};

// The photo folder's "..." opens a folder dialog (through the dialog seam, as
// every file dialog) at the folder in the field; the folder chosen lands there.
void choosePhotoFolder(QDialog& form, QLineEdit* field)
{
    // A folder with a Cyrillic name checks that a non-ASCII name comes through both the dialog and
    // the field.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromUtf8("Фото")));
    // The field is filled first, so the check below shows that the dialog opens at the folder
    // already in the field.
    field->setText(dir.path());
    DialogDriver d;
    d.then([&](QDialog& dlg) {
        auto* files = qobject_cast<QFileDialog*>(&dlg);
        EXPECT_NE(files, nullptr);
        // If anything other than a file dialog comes up, it is rejected instead of being
        // dereferenced, so the test fails without a crash.
        if (!files)
            return int(QDialog::Rejected);
        EXPECT_EQ(files->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(files->directory().absolutePath(), dir.path());
        auto* name = files->findChild<QLineEdit*>("fileNameEdit"); // typed, as a user does
        EXPECT_NE(name, nullptr);
        if (name)
            name->setText(QString::fromUtf8("Фото"));
        // Accepted, so that the form takes the typed name as the chosen folder.
        return int(QDialog::Accepted);
    });
    auto* button = form.findChild<QToolButton*>("dirButton");
    ASSERT_NE(button, nullptr);
    button->click();
    // Exactly one dialog is expected per click on "...".
    EXPECT_EQ(d.shown(), 1);
    EXPECT_EQ(field->text(), dir.filePath(QString::fromUtf8("Фото")));
}

// The exact settings text a new workstation saves when only its name is typed: twelve lines, each
// ending in CR LF, in this key order. With cameras off there is no DIRECTORY_FOTO line and there
// are no per-camera keys.
const char* const kNewWorkstation = "MIN_WEIGHT=300\r\nCOUNT_WEIGHT=1\r\nDISCRETE=2\r\nIN_OUT=1\r\nICON_VIEW=1\r\n"
                                    "USE_CAMERA=0\r\nUSE_DIR_VLC=0\r\nCAMERA_COUNT=0\r\nMIN_PASS_BACK=0\r\n"
                                    "EMAIL_SEND_MSG=0\r\nSMTP_SERVER=smtp.yandex.ru\r\nEMAIL_SEND_FOTO=0\r\n";

} // namespace

// Only the name is typed, so every other value is the dialog's default. PROGRAM_TYPE 0 marks a
// workstation; the report generator writes 1. No operator and no TTN format are stored. The
// frame's query ends up on the new row.
TEST_F(Workstations, NewWorkstationSavedUntouchedWritesTwelveLines)
{
    dialog(false, [](TfrmAddEditARM& f) { f.edCompName->setText("post-1"); });
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(config("POST-1"), QString::fromLatin1(kNewWorkstation));
    EXPECT_EQ(text("SELECT DESCRIPTION FROM PROGRAM"), u("\"DEZ Eviridera\" на главной весовой"));
    EXPECT_EQ(db_.scalar("SELECT PROGRAM_TYPE FROM PROGRAM").toInt(), 0);
    EXPECT_TRUE(db_.scalar("SELECT OPERATOR_ID FROM PROGRAM").isNull());
    EXPECT_TRUE(db_.scalar("SELECT TTN_FORMAT FROM PROGRAM").isNull());
    EXPECT_EQ(frame_->qSelARM->fieldValue("COMPUTER_NAME").toString(), "POST-1");
}

// Cameras are written after CAMERA_COUNT in list order. Per camera, only the non-empty URL gets a
// key: camera 0 has only a video URL and camera 1 only a snapshot URL. The unchecked second item
// writes CAMERA_USE1=0. Defaults are scale 2, quality 60, recognition 0 and save 3. After camera 0
// is deleted, the former camera 1 becomes index 0 and every index-1 key goes.
TEST_F(Workstations, CamerasAreNumberedInListOrderAndRenumberedAfterADeletion)
{
    dialog(false, [this](TfrmAddEditARM& f) {
        f.edCompName->setText("POST");
        f.cbUseCamera->setChecked(true);
        f.DirectoryFoto->setText("/srv/photo");
        addCamera(f, u("Въезд"), "rtsp://cam1/live", "");
        addCamera(f, u("Выезд"), "", "http://cam2/snap.jpg");
        f.lvCamera->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    });
    EXPECT_EQ(config("POST"),
              u("MIN_WEIGHT=300\r\nCOUNT_WEIGHT=1\r\nDISCRETE=2\r\nIN_OUT=1\r\nICON_VIEW=1\r\nUSE_CAMERA=1\r\n"
                "USE_DIR_VLC=0\r\nDIRECTORY_FOTO=/srv/photo\r\nCAMERA_COUNT=2\r\n"
                "CAMERA_USE0=1\r\nCAMERA_CAPTION0=Въезд\r\nCAMERA_VIDEO_URL0=rtsp://cam1/live\r\nCAMERA_SCALE0=2\r\n"
                "CAMERA_QUALITY0=60\r\nCAMERA_RECOGNITION0=0\r\nCAMERA_SAVE0=3\r\n"
                "CAMERA_USE1=0\r\nCAMERA_CAPTION1=Выезд\r\nCAMERA_SNAPSHOT_URL1=http://cam2/snap.jpg\r\n"
                "CAMERA_SCALE1=2\r\nCAMERA_QUALITY1=60\r\nCAMERA_RECOGNITION1=0\r\nCAMERA_SAVE1=3\r\n"
                "MIN_PASS_BACK=0\r\nEMAIL_SEND_MSG=0\r\nSMTP_SERVER=smtp.yandex.ru\r\nEMAIL_SEND_FOTO=0\r\n"));
    dialog(true, [](TfrmAddEditARM& f) {
        ASSERT_EQ(f.lvCamera->topLevelItemCount(), 2);
        // Deletion works on the current item, so the first camera is made current before
        // nDelCameraClick.
        f.lvCamera->setCurrentItem(f.lvCamera->topLevelItem(0));
        // The deletion asks for confirmation. This recorder answers Yes for as long as the lambda
        // runs.
        MessageRecorder ask;
        ask.answer(ui::Yes);
        f.nDelCameraClick();
    });
    // The lines are split and looked up by key, so these checks do not depend on the order of the
    // keys.
    const QStringList c = SplitSettingsText(config("POST"));
    EXPECT_EQ(SettingsValue(c, "CAMERA_COUNT"), "1");
    EXPECT_EQ(SettingsValue(c, "CAMERA_USE0"), "0");
    EXPECT_EQ(SettingsValue(c, "CAMERA_CAPTION0"), u("Выезд"));
    EXPECT_FALSE(HasSetting(c, "CAMERA_CAPTION1"));
}

// Each key is read independently: MIN_WEIGHT is missing and falls back to 300, DISCRETE=x lands on
// index 1, and ICON_VIEW=0 selects rbIcon2. On save, the known keys come first in their fixed
// order. Unknown keys such as INN_POLUCHATELIA and SAVE_PRINT are kept at the end. Camera keys are
// rewritten from the list: the stray CAMERA_USE7 and the empty CAMERA_SCALE0 vanish, while the
// text "abc" is kept as it was.
TEST_F(Workstations, EachKeyIsReadOnItsOwnAndKeysTheDialogDoesNotKnowSurvive)
{
    // no MIN_WEIGHT, a bad DISCRETE, a site's own keys, cameras and e-mail as stored
    const int id = addWorkstation("POST", "COUNT_WEIGHT=3\r\nDISCRETE=x\r\nICON_VIEW=0\r\nINN_POLUCHATELIA=7701\r\n"
                                          "SAVE_PRINT=1\r\nUSE_CAMERA=1\r\nDIRECTORY_FOTO=/srv/p\r\nCAMERA_COUNT=1\r\n"
                                          "CAMERA_USE0=1\r\nCAMERA_CAPTION0=Cam\r\nCAMERA_SNAPSHOT_URL0=http://c/s\r\n"
                                          "CAMERA_SCALE0=\r\nCAMERA_QUALITY0=abc\r\nCAMERA_SAVE0=1\r\n"
                                          "CAMERA_USE7=1\r\nEMAIL_SEND_MSG=1\r\nSMTP_SERVER=mail.site\r\n"
                                          "SMTP_EMAIL=w@site\r\nSMTP_PASSWORD=plain-old\r\nEMAIL_TO=boss@site\r\n");
    // addWorkstation writes straight to the database. The frame's query only sees the row after a
    // refresh, and locate makes it the row the edit dialog opens.
    frame_->tbRefreshARMClick();
    ASSERT_TRUE(frame_->qSelARM->locate("ID", id));
    dialog(true, [](TfrmAddEditARM& f) {
        EXPECT_EQ(f.seMinWeight->value(), 300);
        EXPECT_EQ(f.seCountWeight->value(), 3);
        EXPECT_EQ(f.cbDiscrete->currentIndex(), 1);
        EXPECT_TRUE(f.rbIcon2->isChecked());
        EXPECT_TRUE(f.cbUseCamera->isChecked());
        ASSERT_EQ(f.lvCamera->topLevelItemCount(), 1);
        EXPECT_EQ(f.lvCamera->topLevelItem(0)->text(0), "Cam");
        EXPECT_TRUE(f.cbSendEmail->isChecked());
        EXPECT_EQ(f.edSMTPServer->text(), "mail.site");
        EXPECT_EQ(f.edSMTPPassword->text(), "plain-old") << "a password written in plain text still reads";
    });
    const QString saved = config("POST");
    // The saved IN_OUT=0 differs from the new-workstation default of 1 because IN_OUT is absent
    // from the stored text.
    EXPECT_TRUE(saved.startsWith("MIN_WEIGHT=300\r\nCOUNT_WEIGHT=3\r\nDISCRETE=1\r\nIN_OUT=0\r\nICON_VIEW=0\r\n"))
        << saved.toStdString();
    EXPECT_TRUE(saved.endsWith("INN_POLUCHATELIA=7701\r\nSAVE_PRINT=1\r\n")) << saved.toStdString();
    const QStringList c = SplitSettingsText(saved);
    EXPECT_EQ(SettingsValue(c, "CAMERA_QUALITY0"), "abc") << "camera texts stay as stored";
    EXPECT_FALSE(HasSetting(c, "CAMERA_SCALE0"));
    EXPECT_FALSE(HasSetting(c, "CAMERA_USE7")) << "the camera family is written afresh";
    EXPECT_EQ(SettingsValue(c, "EMAIL_TO"), "boss@site");
    // The password was stored as plain text and read as such. After a save it is stored enciphered
    // and decrypts to the same text.
    EXPECT_EQ(DecryptPassword(SettingsValue(c, "SMTP_PASSWORD")), "plain-old") << "stored enciphered from now on";
}

// Line breaks typed into a value are dropped instead of starting new lines. The folder text
// therefore stays one DIRECTORY_FOTO value, and the real EMAIL_SEND_MSG and SMTP_SERVER keep their
// defaults.
TEST_F(Workstations, NoValueCanAddAKey)
{
    dialog(false, [](TfrmAddEditARM& f) {
        f.edCompName->setText("POST");
        f.cbUseCamera->setChecked(true);
        f.DirectoryFoto->setText("/srv/p\r\nEMAIL_SEND_MSG=1\nSMTP_SERVER=evil");
    });
    const QStringList c = SplitSettingsText(config("POST"));
    EXPECT_EQ(SettingsValue(c, "DIRECTORY_FOTO"), "/srv/pEMAIL_SEND_MSG=1SMTP_SERVER=evil");
    EXPECT_EQ(SettingsValue(c, "EMAIL_SEND_MSG"), "0");
    EXPECT_EQ(SettingsValue(c, "SMTP_SERVER"), "smtp.yandex.ru");
}

// Each case fills in just enough to pass the earlier checks (usually the name "A") so that exactly
// the intended check refuses. The 17-letter name is one over the 16-character limit. A folder of
// three spaces counts as no folder. The duplicate check ignores case: "taken" matches the stored
// "TAKEN". Where tab is set, the dialog switches to the tab that holds the offending field.
TEST_F(Workstations, ChecksInTheirOrderKeepTheDialogOpen)
{
    addWorkstation("TAKEN", "");
    const struct {
        const char* name;
        std::function<void(TfrmAddEditARM&)> set;
        const char* message;
        const char* caption;
        const char* tab;
    } cases[] = {
        {"no name", [](TfrmAddEditARM&) {}, "Не введено имя компьютера.", "Добавить \"DEZ Eviridera\"", nullptr},
        {"name longer than its column", [](TfrmAddEditARM& f) { f.edCompName->setText("ABCDEFGHIJKLMNOPQ"); },
         "Имя компьютера длиннее 16 символов.", "Добавить \"DEZ Eviridera\"", nullptr},
        {"no description",
         [](TfrmAddEditARM& f) {
             f.edCompName->setText("A");
             f.edDescription->clear();
         },
         "Не введено описание программы \"DEZ Eviridera\".", "Добавить \"DEZ Eviridera\"", nullptr},
        {"no display step",
         [](TfrmAddEditARM& f) {
             f.edCompName->setText("A");
             f.cbDiscrete->setCurrentIndex(-1);
         },
         "Не указана дискретность весов.", "Добавить \"DEZ Eviridera\"", "tsMain"},
        {"photos without a folder",
         [](TfrmAddEditARM& f) {
             f.edCompName->setText("A");
             f.cbUseCamera->setChecked(true);
             f.DirectoryFoto->setText("   ");
         },
         "Не указан каталог для сохранения фотографий взвешиваний. Каталог для фотографий может быть как локальным, "
         "так и сетевым, общим для всех \"АРМов Весовщика\".",
         "Каталог фотографий", "tsFoto"},
        {"e-mail without a password",
         [](TfrmAddEditARM& f) {
             f.edCompName->setText("A");
             f.cbSendEmail->setChecked(true);
             f.edSMTPEmail->setText("a@b");
         },
         "Не указан пароль отправителя.", "Добавить \"DEZ Eviridera\"", "tsEmail"},
        {"a name another workstation has", [](TfrmAddEditARM& f) { f.edCompName->setText("taken"); },
         "Компьютер с таким именем уже существует в базе данных.", "Добавить \"DEZ Eviridera\"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so each case can be held to exactly one message box.
        boxes_.clear();
        dialog(false, [&](TfrmAddEditARM& f) {
            c.set(f);
            f.btOk->click();
            EXPECT_EQ(f.result(), 0) << "the dialog stays open";
            if (c.tab) {
                EXPECT_EQ(f.pcMain->currentWidget()->objectName(), c.tab);
            }
            // OK left the form open, and pressOk is false, so the form is closed here without
            // saving.
            f.reject();
        }, false);
        ASSERT_EQ(boxes_.calls().size(), 1u);
        EXPECT_EQ(boxes_.last().text, u(c.message));
        EXPECT_EQ(boxes_.last().caption, u(c.caption));
    }
    // None of the refused dialogs wrote a row: only "TAKEN" is there.
    EXPECT_EQ(db_.count("PROGRAM"), 1);
    // the same name may stand for a report generator
    addWorkstation("REP", "", 1);
    // The duplicate check is per program type: a report generator's name (type 1) does not block a
    // workstation of the same name.
    dialog(false, [](TfrmAddEditARM& f) { f.edCompName->setText("rep"); });
    EXPECT_EQ(db_.count("PROGRAM", "COMPUTER_NAME = 'REP'"), 2);
}

// The test e-mail goes to a local TLS SMTP server. The workstation reads the CA file and the port
// from the ini's SMTP section. Each later step changes one thing (password, certificate, port, a
// silent server) and checks the opening of the message shown.
TEST_F(Workstations, TestEmailGoesThroughTlsAndFailuresShowTheServersText)
{
    TestCertificates certs;
    SmtpTestServer server(certs, {"weigher@site.test", "mail-pass", {}, false, {}});
    IniFile(ini_).writeString("SMTP", "CAFile", certs.caFile());
    IniFile(ini_).writeInteger("SMTP", "Port", server.port());
    // The form is built directly, not through the frame, so that the test button can be clicked
    // repeatedly while the form stays open.
    TfrmAddEditARM f(frame_->qSelARM, aaAdd, nullptr);
    f.setWindowTitle(u("Добавить \"DEZ Eviridera\""));
    f.cbSendEmail->setChecked(true);
    f.edSMTPServer->setText("localhost");
    f.edSMTPEmail->setText("weigher@site.test");
    f.edSMTPPassword->setText("mail-pass");
    f.edEmailTo->setText("boss@site.test, clerk@site.test");
    f.btnTestEmail->click();
    ASSERT_EQ(boxes_.calls().size(), 1u);
    EXPECT_EQ(boxes_.last().text, u("Сообщение успешно отправлено на почтовый адрес: boss@site.test, clerk@site.test"));
    EXPECT_EQ(boxes_.last().icon, ui::Icon::Information);
    ASSERT_EQ(server.letters().size(), 1u);
    const ReceivedLetter l = server.letters()[0];
    EXPECT_EQ(l.rcptTo, QList<QByteArray>({"boss@site.test", "clerk@site.test"}));
    EXPECT_TRUE(l.header("Subject").startsWith(u("Тест - "))) << l.header("Subject").toStdString();
    // "Тест - " is 7 characters, so mid(7) is the timestamp part of the subject, which must parse
    // in this format.
    EXPECT_TRUE(QDateTime::fromString(l.header("Subject").mid(7), "dd.MM.yyyy hh:mm:ss").isValid());
    EXPECT_EQ(l.header("From"), "\"Korvanto5\" <weigher@site.test>");
    EXPECT_EQ(l.header("X-Mailer"), "Korvanto5");
    EXPECT_EQ(l.textCharset(), "windows-1251");
    EXPECT_EQ(l.text(), u("Тестовое письмо"));

    // With a wrong password the server refuses the login. Its 535 reply code appears in the text
    // after the fixed opening.
    f.edSMTPPassword->setText("wrong");
    f.btnTestEmail->click();
    // the server answered: the opening says so
    EXPECT_TRUE(boxes_.last().text.startsWith(
        u("Сообщение не отправлено: SMTP-сервер сообщил об ошибке:\nСервер localhost не принял логин или пароль. ")))
        << boxes_.last().text.toStdString();
    EXPECT_TRUE(boxes_.last().text.contains("535"));
    EXPECT_EQ(boxes_.last().icon, ui::Icon::Error);

    // the certificate is checked as the workstation checks it
    IniFile(ini_).deleteKey("SMTP", "CAFile");
    // Without the CA file the test server's certificate is not accepted, so no second letter
    // arrives (the count below stays 1).
    f.edSMTPPassword->setText("mail-pass");
    f.btnTestEmail->click();
    EXPECT_TRUE(boxes_.last().text.startsWith(u("Сообщение не отправлено: соединение с SMTP-сервером не установлено:\n"
                                                "Сертификат сервера localhost не признан: ")))
        << boxes_.last().text.toStdString();
    EXPECT_EQ(server.letters().size(), 1u);

    // nobody at the port
    IniFile(ini_).writeInteger("SMTP", "Port", ClosedLoopbackPort());
    f.btnTestEmail->click();
    EXPECT_TRUE(boxes_.last().text.startsWith(u("Сообщение не отправлено: соединение с SMTP-сервером не установлено:\n"
                                                "Сервер localhost не принимает соединения на порту ")))
        << boxes_.last().text.toStdString();

    // a server that makes the secure connection and then says nothing: the
    // connection was made (the workstation's 15 s)
    SmtpTestServer mute(certs, {{}, {}, {}, false, {}, false, true});
    // CAFile is written again and Port moved to the new server, because the last two steps removed
    // the CA file and pointed Port at a closed port.
    IniFile(ini_).writeString("SMTP", "CAFile", certs.caFile());
    IniFile(ini_).writeInteger("SMTP", "Port", mute.port());
    f.btnTestEmail->click();
    EXPECT_TRUE(boxes_.last().text.startsWith(
        u("Сообщение не отправлено: соединение с SMTP-сервером прервано:\nТайм-аут: соединение с сервером localhost "
          "(порт %1) установлено, но сервер перестал отвечать: за 15 с ответа от него нет. Повторите попытку позже или "
          "проверьте, работает ли сервер.")
            .arg(mute.port())))
        << boxes_.last().text.toStdString();
}

// The operator selection dialog lists IVANOV, who has ARM=YES, and OK picks him. The field shows
// "login (name)", and the saved OPERATOR_ID is 5. On edit, resetting clears the field and saves
// NULL.
TEST_F(Workstations, DefaultOperatorIsChosenAndReset)
{
    addOperator(5, "IVANOV", u("Иванов"), "ARM=YES");
    const auto pick = [](QDialog& dlg) {
        static_cast<TfrmSelOperator&>(dlg).btOkClick();
        return dlg.result();
    };
    dialog(false, [&](TfrmAddEditARM& f) {
        f.edCompName->setText("POST");
        // A nested driver for the operator dialog that edOperButtonClick opens modally inside the
        // workstation dialog.
        DialogDriver d;
        d.then(pick);
        f.Head->edOperButtonClick();
        EXPECT_EQ(f.edOper->text(), u("IVANOV (Иванов)"));
    });
    EXPECT_EQ(db_.scalar("SELECT OPERATOR_ID FROM PROGRAM").toInt(), 5);
    EXPECT_EQ(frame_->qSelARM->fieldValue("OPER").toString(), u("IVANOV (Иванов)"));
    dialog(true, [](TfrmAddEditARM& f) {
        EXPECT_EQ(f.Head->OperatorID, 5);
        f.Head->btResetOperatorClick();
        EXPECT_TRUE(f.edOper->text().isEmpty());
    });
    EXPECT_TRUE(db_.scalar("SELECT OPERATOR_ID FROM PROGRAM").isNull());
}

// The splitter's list height is read from and written to ARM/plARM.Height in the ini. Six visits
// in a row keep 268. A new window that grows keeps 268. A window too small squeezes the list only
// until it grows back. A 40-pixel drag of the handle stores 268 + 40 = 308, which the next frame
// opens with.
TEST_F(Workstations, TheListKeepsItsHeightOverVisitsRestartsAndResizes)
{
    // The fixture's frame is dropped so that each visit creates its own frame inside a shown
    // window.
    frame_.reset();
    IniFile(ini_).writeInteger("ARM", "plARM.Height", 268);
    const auto stored = [this] { return IniFile(ini_).readInteger("ARM", "plARM.Height", 0); };
    // the main window's tab, where the frame lives while the tab is shown
    const auto window = [](QSize size) {
        auto w = std::make_unique<QWidget>();
        (new QVBoxLayout(w.get()))->setContentsMargins(0, 0, 0, 0);
        w->resize(size);
        w->show();
        return w;
    };
    const auto open = [](QWidget& tab) {
        auto* f = new TfrARM(&tab);
        tab.layout()->addWidget(f);
        // Showing and laying out happen through the event loop, so the test waits (up to 20 s) for
        // the frame to fill the tab.
        EXPECT_TRUE(QTest::qWaitFor([&] { return f->isVisible() && f->geometry() == tab.rect(); }, 20000));
        return f;
    };
    auto tab = window({900, 600});
    for (int visit = 1; visit <= 6; ++visit) {
        SCOPED_TRACE(visit);
        TfrARM* f = open(*tab);
        EXPECT_EQ(f->plARM->height(), 268);
        // Deleting the frame writes the list height to the ini, which is checked on the next line.
        delete f;
        EXPECT_EQ(stored(), 268);
    }
    // a restart, in a window of another size that then grows: the devices take the change
    tab = window({760, 480});
    TfrARM* f = open(*tab);
    EXPECT_EQ(f->plARM->height(), 268);
    tab->resize(900, 700);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->height() == 700; }, 20000));
    EXPECT_EQ(f->plARM->height(), 268);
    // a window too small for it squeezes the list for a while, not for good
    tab->resize(900, 300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->height() == 300; }, 20000));
    // The squeeze takes height from the list while plCOM keeps at least 90 pixels.
    EXPECT_LT(f->plARM->height(), 268);
    EXPECT_GE(f->plCOM->height(), 90);
    tab->resize(900, 600);
    // Once the window has room again the list returns to 268, which shows that the squeezed height
    // was not kept.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->plARM->height() == 268; }, 20000));
    // the administrator's drag is what is kept
    QSplitterHandle* handle = f->Splitter->handle(1);
    const QPointF from(handle->width() / 2, handle->height() / 2);
    const QPointF to = from + QPointF(0, 40);
    QMouseEvent press(QEvent::MouseButtonPress, from, handle->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, to, handle->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    for (QMouseEvent* e : {&press, &move, &release})
        QApplication::sendEvent(handle, e);
    EXPECT_EQ(f->plARM->height(), 308);
    delete f;
    EXPECT_EQ(stored(), 308);
    f = open(*tab);
    EXPECT_EQ(f->plARM->height(), 308);
    delete f;
}

// No OK is pressed, so choosing the folder writes no row.
TEST_F(Workstations, ThePhotoFolderIsChosenInAFolderDialog)
{
    dialog(false, [](TfrmAddEditARM& f) {
        f.cbUseCamera->setChecked(true);
        choosePhotoFolder(f, f.DirectoryFoto);
    }, false);
}

TEST_F(Workstations, ThePhotoTabsBannerKeepsItsHeightWithTheCamerasOff)
{
    dialog(false, [](TfrmAddEditARM& f) {
        // The banner is taken to be the first item in a tab's layout. Its height on tsMain is the
        // reference.
        const auto banner = [](QWidget* tab) { return tab->layout()->itemAt(0)->widget(); };
        const int height = banner(f.tsMain)->height();
        f.pcMain->setCurrentWidget(f.tsFoto);
        // LayOut brings geometry up to date after a tab switch or a toggle, so that heights and
        // positions read here are current.
        LayOut(&f);
        const int box = f.cbUseCamera->y();
        // Cameras off, on, then off again: only plCamera shows and hides. The banner's height and
        // the check box's y position stay the same.
        for (bool cameras : {false, true, false}) {
            SCOPED_TRACE(cameras);
            f.cbUseCamera->setChecked(cameras);
            LayOut(&f);
            EXPECT_EQ(banner(f.tsFoto)->height(), height);
            EXPECT_EQ(f.plCamera->isVisible(), cameras);
            EXPECT_EQ(f.cbUseCamera->y(), box);
        }
    }, false);
}

namespace {
// A fixture for the report-generator frame. Its dialog helper always presses OK. When OK's checks
// refuse, the form stays open and is rejected here so that the modal run ends, and 0 is returned.
class Reports : public FrameFixture<TfrReport> {
protected:
    void dialog(bool edit, const std::function<void(TfrmAddEditReport&)>& act)
    {
        DialogDriver d;
        d.then([&](QDialog& dlg) {
            auto& f = static_cast<TfrmAddEditReport&>(dlg);
            act(f);
            f.btOk->click();
            const int r = f.result();
            if (!r)
                f.reject();
            return r;
        });
        edit ? frame_->tbEditReportClick() : frame_->tbAddReportClick();
    }
};
} // namespace

// A report generator's settings text holds only DIRECTORY_FOTO, written whenever a folder is typed
// even with photos off, and USE_CAMERA. Its PROGRAM_TYPE is 1. After rep1 to rep3, "post" is
// accepted alongside the workstation POST. The second "POST" clashes with that new report
// generator, leaving 3 + 1 = 4 rows of type 1.
TEST_F(Reports, SettingsTextAsTheDialogLeavesIt)
{
    const struct {
        const char* name;
        std::function<void(TfrmAddEditReport&)> set;
        const char* config;
    } cases[] = {
        {"untouched", [](TfrmAddEditReport&) {}, "USE_CAMERA=0\r\n"},
        {"photo report on",
         [](TfrmAddEditReport& f) {
             f.cbUseCamera->setChecked(true);
             f.DirectoryFoto->setText("//srv/photo");
         },
         "DIRECTORY_FOTO=//srv/photo\r\nUSE_CAMERA=1\r\n"},
        {"photo report off, folder kept",
         [](TfrmAddEditReport& f) {
             f.cbUseCamera->setChecked(false);
             f.DirectoryFoto->setText("//srv/photo");
         },
         "DIRECTORY_FOTO=//srv/photo\r\nUSE_CAMERA=0\r\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ++n gives rep1, rep2 and rep3, so each case saves a row of its own.
        const QString name = QStringLiteral("rep%1").arg(++n);
        dialog(false, [&](TfrmAddEditReport& f) {
            f.edCompName->setText(name);
            c.set(f);
        });
        EXPECT_EQ(text("SELECT CONFIG FROM PROGRAM WHERE COMPUTER_NAME = ?", {name.toUpper()}), QString::fromLatin1(c.config));
        EXPECT_EQ(db_.scalar("SELECT PROGRAM_TYPE FROM PROGRAM WHERE COMPUTER_NAME = ?", {name.toUpper()}).toInt(), 1);
    }
    EXPECT_TRUE(boxes_.empty());
    addWorkstation("POST", "", 0);
    dialog(false, [](TfrmAddEditReport& f) { f.edCompName->setText("post"); });
    EXPECT_TRUE(boxes_.empty()) << "a workstation of the same name is no duplicate";
    dialog(false, [](TfrmAddEditReport& f) { f.edCompName->setText("POST"); });
    EXPECT_EQ(boxes_.last().text, u("Компьютер с таким именем уже существует в базе данных."));
    EXPECT_EQ(db_.count("PROGRAM", "PROGRAM_TYPE = 1"), 4);
}

TEST_F(Reports, ThePhotoFolderIsChosenInAFolderDialog)
{
    DialogDriver d;
    d.then([](QDialog& dlg) {
        auto& f = static_cast<TfrmAddEditReport&>(dlg);
        f.cbUseCamera->setChecked(true);
        choosePhotoFolder(f, f.DirectoryFoto);
        // The form is rejected after the folder is chosen, so nothing is saved.
        return int(QDialog::Rejected);
    });
    frame_->tbAddReportClick();
    EXPECT_EQ(d.shown(), 1);
}

TEST_F(Reports, ADeletedDefaultOperatorReadsAsNone)
{
    addOperator(5, "IVANOV", u("Иванов"), "REPORT=YES");
    addWorkstation("REP", "USE_CAMERA=0\r\n", 1);
    // The operator is set in the database directly, and the refresh makes the frame's row show it.
    db_.exec("UPDATE PROGRAM SET OPERATOR_ID = 5");
    frame_->tbRefreshClick();
    EXPECT_EQ(frame_->qSelReport->fieldValue("OPER").toString(), u("IVANOV (Иванов)"));
    // Once the operator row is gone, the dialog reads the stored ID as 0, and saving writes NULL
    // instead of the dangling 5.
    db_.exec("DELETE FROM OPERATOR");
    frame_->tbRefreshClick();
    dialog(true, [](TfrmAddEditReport& f) { EXPECT_EQ(f.Head->OperatorID, 0); });
    EXPECT_TRUE(db_.scalar("SELECT OPERATOR_ID FROM PROGRAM").isNull());
}

TEST_F(Reports, ThePhotoPanelShowsItsNoteWholeAndTheDialogKeepsItsSize)
{
    DialogDriver d;
    d.then([](QDialog& dlg) {
        auto& f = static_cast<TfrmAddEditReport&>(dlg);
        QLabel* note = nullptr;
        // The note is found by the start of its text. When none matches, the test fails and the
        // dialog is closed with 0.
        for (QLabel* l : f.plFoto->findChildren<QLabel*>())
            if (l->text().startsWith(u("Если в вашей системе настроено сохранение")))
                note = l;
        if (!note) {
            ADD_FAILURE() << "no note";
            return 0;
        }
        const QSize size = f.size();
        // Photos on, off, then on again: the dialog keeps its size. While the panel shows, the
        // note and the folder field are wholly visible. The OK button is wholly visible in every
        // state.
        for (bool photo : {true, false, true}) {
            SCOPED_TRACE(photo);
            f.cbUseCamera->setChecked(photo);
            LayOut(&f);
            EXPECT_EQ(f.plFoto->isVisible(), photo);
            EXPECT_EQ(f.size(), size);
            if (photo) {
                EXPECT_TRUE(ShownWhole(note, &f));
                EXPECT_TRUE(ShownWhole(f.DirectoryFoto, &f));
            }
            EXPECT_TRUE(ShownWhole(f.btOk, &f));
        }
        return 0;
    });
    frame_->tbAddReportClick();
    EXPECT_EQ(d.shown(), 1);
}
