/*
 * Dialog that asks for the database file and the SYSDBA password, both kept in the program's ini
 * under the DB section. The fields are filled from the ini, with the password decrypted, the first
 * time the dialog is shown. OK closes only when TryAccept passes: the path is resolved with the
 * stored port (3050 by default) and the field is rewritten to the bare file path. Autonomous
 * closes with the Autonomous result and Exit rejects. Whichever way the dialog ends, done writes
 * the fields back once.
 */
#include "archiver/PathFormU.h"

#include "archiver/DMU.h"
#include "common/CryptLib.h"
#include "common/FormHelpers.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/MessageBox.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace stowbase {

namespace {
const QString kDB = QStringLiteral("DB");
constexpr int kWidth = 460;
}

TPathForm::TPathForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("PathForm"));
    setWindowTitle(QStringLiteral("База данных"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(InfoBanner(QStringLiteral("Введите параметры подключения к базе данных. При нажатии на кнопку Выход, программа завершит свое выполнение."), this));

    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    grid->addWidget(new QLabel(QStringLiteral("Файл базы данных :"), this), 0, 0, 1, 2);
    edDBFile = new QLineEdit(this);
    edDBFile->setObjectName(QStringLiteral("edDBFile"));
    edDBFile->setToolTip(QStringLiteral("Введите путь до базы данных, включая имя файла базы"));
    btDBFile = new QToolButton(this);
    btDBFile->setObjectName(QStringLiteral("btDBFile"));
    btDBFile->setText(QStringLiteral("..."));
    grid->addWidget(edDBFile, 1, 0);
    grid->addWidget(btDBFile, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Пароль пользователя SYSDBA :"), this), 2, 0, 1, 2);
    edPassword = new QLineEdit(this);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    edPassword->setToolTip(QStringLiteral("Введите пароль пользователя SYSDBA для подключения к базе данных"));
    grid->addWidget(edPassword, 3, 0, 1, 2);
    grid->setColumnStretch(0, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btOk = new QPushButton(QStringLiteral("ОК"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btAutonomous = new QPushButton(QStringLiteral("Автономно"), this);
    btAutonomous->setObjectName(QStringLiteral("btAutonomous"));
    btExit = new QPushButton(QStringLiteral("Выход"), this);
    btExit->setObjectName(QStringLiteral("btExit"));
    buttons->addWidget(btOk);
    buttons->addWidget(btAutonomous);
    buttons->addWidget(btExit);
    layout->addLayout(buttons);

    connect(btDBFile, &QToolButton::clicked, this, [this] { FindDBFile(); });
    connect(btOk, &QPushButton::clicked, this, [this] {
        // A failed check leaves the dialog open; TryAccept has already shown why and moved focus
        // to the field at fault.
        if (TryAccept())
            accept();
    });
    connect(btAutonomous, &QPushButton::clicked, this, [this] { done(Autonomous); });
    connect(btExit, &QPushButton::clicked, this, &QDialog::reject);

    // The width is fixed first so that adjustSize settles only the height.
    setFixedWidth(kWidth);
    adjustSize();
}

void TPathForm::showEvent(QShowEvent* e)
{
    // Loading happens only on the first show, so showing the dialog again does not overwrite what
    // the user typed.
    if (!loaded_) {
        loaded_ = true;
        const IniFile ini = programIni();
        edDBFile->setText(ini.readString(kDB, QStringLiteral("DBFile")));
        edPassword->setText(DecryptPassword(ini.readString(kDB, QStringLiteral("Password"))));
        // When the layout can report a height for a given width (a wrapping banner), the height
        // for 460 pixels is used, but never less than the size hint.
        const int h = layout()->hasHeightForWidth() ? layout()->heightForWidth(kWidth) : sizeHint().height();
        setFixedSize(kWidth, qMax(h, sizeHint().height()));
    }
    QDialog::showEvent(e);
}

void TPathForm::FindDBFile()
{
    QFileDialog dlg(this);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters({QStringLiteral("База данных FireBird (*.fdb)"),
                        QStringLiteral("База данных InterBase (*.gdb)"),
                        QStringLiteral("Все файлы (*.*)")});
    // The field changes only when the dialog was accepted with a file chosen; ExistingFile mode
    // allows a single file, so the first one is taken.
    if (ui::execDialog(dlg) == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        edDBFile->setText(dlg.selectedFiles().first());
}

bool TPathForm::TryAccept()
{
    // Shows the error with the dialog's title, focuses the field at fault and returns false, so
    // each check is a single return.
    const auto fail = [this](QWidget* field, const QString& text) {
        ui::showMessage(text, windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
        field->setFocus();
        return false;
    };
    if (edDBFile->text().isEmpty())
        return fail(edDBFile, QStringLiteral("Путь (включая имя файла) к файлу базы данных не выбран."));
    // The port stored in the ini, 3050 when absent, is passed in; a non-empty error from the
    // resolution refuses the form.
    const LocalDatabase local =
        ResolveLocalDatabase(edDBFile->text(), programIni().readInteger(kDB, QStringLiteral("Port"), 3050));
    if (!local.error.isEmpty())
        return fail(edDBFile, local.error);
    if (edPassword->text().isEmpty())
        return fail(edPassword, QStringLiteral("Пароль пользователя SYSDBA для подключения к базе данных не выбран."));
    // stored taken apart: the path alone, the port that the name carried
    edDBFile->setText(local.file);
    // portNamed_ is set only when the typed name carried a port. SaveConnection writes Port only
    // when it is above zero, so otherwise the stored port is left as it was.
    if (local.portNamed)
        portNamed_ = local.port;
    return true;
}

void TPathForm::SaveConnection()
{
    // PasswordDB takes the password as typed; only the ini copy goes through EncryptPassword.
    PasswordDB = edPassword->text();
    IniFile ini = programIni();
    ini.writeString(kDB, QStringLiteral("DBFile"), edDBFile->text());
    if (portNamed_ > 0)
        ini.writeInteger(kDB, QStringLiteral("Port"), portNamed_);
    ini.writeString(kDB, QStringLiteral("Password"), EncryptPassword(PasswordDB));
}

void TPathForm::done(int result)
{
    // whatever closes the dialog, what was typed is kept
    if (!saved_) {
        // The flag is set before saving, so a second call to done does not write the ini again.
        saved_ = true;
        SaveConnection();
    }
    QDialog::done(result);
}

} // namespace stowbase
