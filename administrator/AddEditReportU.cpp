/*
 * Builds and runs the dialog that registers a report generator: a shared registration head
 * (computer name, description, operator) above one tab holding the photo option and its folder.
 * FillEdits takes the list's current row, splits its CONFIG text into settings lines and reads the
 * folder and flag from them, then lets the head fill its own fields. On OK the head checks its
 * fields first, the folder is checked next, and SaveRegistration writes the row through
 * SaveProgramRow with the text from SaveConfig. SaveConfig builds that text from the two fields
 * alone and does not read the Config lines kept by FillEdits.
 */
#include "administrator/AddEditReportU.h"

#include "administrator/AdminForms.h"
#include "administrator/RegistrationU.h"
#include "common/DBConnection.h"
#include "common/Dataset.h"
#include "common/FormHelpers.h"
#include "common/SettingsText.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

TfrmAddEditReport::TfrmAddEditReport(TDataset* list, TReportAction action, QWidget* owner)
    : QDialog(owner), ReportAction(action), list_(list)
{
    setObjectName(QStringLiteral("frmAddEditReport"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setMinimumWidth(560);
    auto* root = new QVBoxLayout(this);
    root->addWidget(InfoBanner(QStringLiteral("Параметры программы \"Генератор отчётов\""), this));
    auto* head = new QFormLayout;
    // The head adds its rows to the form layout passed in and owns the edits; the pointers copied
    // below let the rest of the dialog reach them by their usual names.
    Head = new TRegistrationHead(this, head,
                                 QStringLiteral("Введите имя компьютера на котором будет установлен \"Генератор Отчётов\""),
                                 QStringLiteral("Описание \"Генератора\" :"));
    edCompName = Head->edCompName;
    edDescription = Head->edDescription;
    edOper = Head->edOper;
    root->addLayout(head);

    pcMain = Named(new QTabWidget(this), "pcMain");
    tsMain = Named(new QWidget(pcMain), "tsMain");
    auto* l = new QVBoxLayout(tsMain);
    l->addWidget(GreyBanner(QStringLiteral("  Основные настройки для программы"), tsMain));
    cbUseCamera = Named(new QCheckBox(QStringLiteral("Использовать отчет \"Фото\" для просмотра взвешивания"), tsMain),
                        "cbUseCamera");
    l->addWidget(cbUseCamera);
    plFoto = Named(new QFrame(tsMain), "plFoto");
    auto* fl = new QVBoxLayout(plFoto);
    fl->setContentsMargins(0, 0, 0, 0);
    auto* dirRow = new QHBoxLayout;
    dirRow->addWidget(new QLabel(QStringLiteral("Путь к каталогу с фотографиями :"), plFoto));
    DirectoryFoto = Named(new QLineEdit(plFoto), "DirectoryFoto");
    DirectoryFoto->setToolTip(QStringLiteral("Путь для загрузки фотографий может быть локальным или сетевым"));
    dirRow->addWidget(DirectoryFoto, 1);
    auto* dirButton = new QToolButton(plFoto);
    dirButton->setObjectName(QStringLiteral("dirButton"));
    dirButton->setText(QStringLiteral("..."));
    dirRow->addWidget(dirButton);
    fl->addLayout(dirRow);
    auto* note = new QLabel(QStringLiteral("Если в вашей системе настроено сохранение \"АРМом Весовщика\" фотографий "
                                           "взвешиваний, то вы можете просматривать эти фотографии в специальном отчете "
                                           "\"Фото\". Для этого укажите, в каком каталоге сохраняются фотографии "
                                           "программой(-ами) \"DEZ Eviridera\"."),
                            plFoto);
    note->setWordWrap(true);
    fl->addWidget(note);
    l->addWidget(plFoto);
    l->addStretch(1);
    pcMain->addTab(tsMain, QStringLiteral("Основные настройки"));
    root->addWidget(pcMain, 1);

    AddDialogButtons(this, root, &btOk, &btCancel, "btOk", "btCancel");

    // The panel is hidden until the box is checked, and it keeps its space, so the dialog is sized
    // for it from the start.
    KeepPlaceWhenHidden(plFoto);
    plFoto->setVisible(false);
    // The default text is written after the head is built, so it is what a new generator shows
    // until the user or a later fill replaces it.
    edDescription->setText(QStringLiteral("\"Генератор\" на главной весовой"));
    // toggled fires only on a change, so the hidden state set above matches an unchecked box;
    // FillEdits checking the box shows the panel through this connection.
    connect(cbUseCamera, &QCheckBox::toggled, plFoto, &QWidget::setVisible);
    connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
    connect(dirButton, &QToolButton::clicked, this, [this] { ChooseFolderInto(DirectoryFoto, this); });
}

void TfrmAddEditReport::FillEdits()
{
    // CONFIG holds one setting per line; a missing key gives an empty folder and an unset flag.
    Config = SplitSettingsText(list_->fieldValue(QStringLiteral("CONFIG")).toString());
    DirectoryFoto->setText(SettingsValue(Config, QStringLiteral("DIRECTORY_FOTO")));
    cbUseCamera->setChecked(IsFlagOn(Config, QStringLiteral("USE_CAMERA")));
    // The head reads its own columns (computer, description, operator) from the same current row.
    Head->Fill(*list_);
}

QString TfrmAddEditReport::SaveConfig() const
{
    // The folder is written even when the photo report is off, so switching it back on later finds
    // the old path.
    return TSettingsWriter()
        .add(QStringLiteral("DIRECTORY_FOTO"), DirectoryFoto->text())
        .addFlag(QStringLiteral("USE_CAMERA"), cbUseCamera->isChecked())
        .text();
}

// Checks run in a fixed order and stop at the first failure: head fields first, with these two
// messages, then the photo folder.
void TfrmAddEditReport::btOkClick()
{
    if (!Head->Check(QStringLiteral("Не введено сетевое имя компьютера."),
                     QStringLiteral("Не введено описание программы \"Генератор Отчетов\".")))
        return;
    // The folder is required only with the photo report on; trimming makes a path of only spaces
    // count as empty.
    if (cbUseCamera->isChecked() && DirectoryFoto->text().trimmed().isEmpty()) {
        // The folder lies on this tab, so the tab is brought forward first to make the focused
        // edit visible.
        pcMain->setCurrentWidget(tsMain);
        DirectoryFoto->setFocus();
        DialogError(this,
                    QStringLiteral("Не указан каталог для загрузки в отчеты фотографий взвешиваний. Каталог фотографий "
                                   "может быть как локальным, так и сетевым. В этот каталог программа(-ы) \"DEZ "
                                   "Eviridera\" сохраняют фотографии автомобиля при его взвешивании."),
                    QStringLiteral("Каталог фотографий"));
        return;
    }
    // SaveRegistration runs the lambda and refocuses edCompName on failure; an edit passes the
    // current row's ID, an add passes 0. The dialog is accepted only when this returns true.
    if (SaveRegistration(this, *list_, edCompName, [this] {
            return SaveProgramRow(1, ReportAction == raEdit ? list_->fieldValue(QStringLiteral("ID")).toInt() : 0,
                                  Head->OperatorID, Head->ComputerName(), edDescription->text(), SaveConfig());
        }))
        accept();
}
