/*
 * Dialog for adding or editing one workstation program row: a registration header (computer name,
 * description, default operator) above six tabs of settings, with an editable IP-camera list and a
 * TTN number format. Apply copies a TArmSettings into the widgets and Collect reads them back. The
 * constructor applies NewArmSettings defaults; in edit mode FillEdits, called after construction,
 * replaces them with the row's CONFIG text and header values. On OK the fields are checked one
 * after another, then SaveRegistration runs a callback that writes the row through SaveProgramRow.
 * Each camera lives in its tree item: the caption in the column text, the use flag in the check
 * box, and the other six values as a string list under kSubRole.
 */
#include "administrator/AddEditARMU.h"

#include "administrator/AddEditCameraU.h"
#include "administrator/AdminForms.h"
#include "administrator/DMU.h"
#include "administrator/RegistrationU.h"
#include "common/DBConnection.h"
#include "common/Dataset.h"
#include "common/FormHelpers.h"
#include "common/MailSettings.h"
#include "common/SettingsText.h"
#include "platform/net/Smtp.h"
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Item data role under which each camera row keeps the string list built by CameraSubItems.
constexpr int kSubRole = Qt::UserRole + 1;

// A sentence's opening set after a colon: its first letter small, unless
// it begins an abbreviation ("SMTP-сервер").
QString MidSentence(QString s)
{
    // Only the first character changes, and only when the second is lower case. So "Ошибка связи"
    // becomes "ошибка связи", while "SMTP-сервер" keeps its capital because 'M' is upper case;
    // strings of length 0 or 1 pass through unchanged.
    if (s.size() > 1 && s[1].isLower())
        s[0] = s[0].toLower();
    return s;
}

// Builds a named spin box with the given range, step and tooltip, and a minimum width of 90
// pixels.
QSpinBox* spin(const char* name, int min, int max, int step, const QString& hint, QWidget* parent)
{
    auto* s = Named(new QSpinBox(parent), name);
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setToolTip(hint);
    s->setMinimumWidth(90);
    return s;
}

QLabel* note(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

// Creates a tab page with a grey banner on top and hands back its layout through l, so the caller
// adds each page's widgets to the same variable.
QWidget* page(const char* name, const QString& banner, QTabWidget* tabs, const QString& title, QVBoxLayout** l)
{
    auto* p = Named(new QWidget(tabs), name);
    *l = new QVBoxLayout(p);
    (*l)->addWidget(GreyBanner(banner, p));
    tabs->addTab(p, title);
    return p;
}

// The six texts of a camera entry as the camera dialog leaves them.
QStringList CameraSubItems(const TfrmAddEditCamera& d)
{
    // The positions here are the ones nEditCameraClick reads back: 0 video URL, 1 snapshot URL, 2
    // scale index, 3 compression quality, 4 recognition flag as "1" or "0", 5 save index.
    // Reordering them breaks entries that are already stored.
    return {d.edVideoURL->text(),
            d.edSnapshotURL->text(),
            QString::number(d.ScaleIndex()),
            QString::number(d.seCompressionQuality->value()),
            d.cbRecognition->isChecked() ? QStringLiteral("1") : QStringLiteral("0"),
            QString::number(d.SaveIndex())};
}

QVariant textOrNull(const QString& s)
{
    // An empty text becomes a null QString variant, so the column is written as NULL rather than
    // as an empty string.
    return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s);
}

} // namespace

TfrmAddEditARM::TfrmAddEditARM(TDataset* list, TARMAction action, QWidget* owner)
    : QDialog(owner), ARMAction(action), list_(list)
{
    setObjectName(QStringLiteral("frmAddEditARM"));
    // Fixed-size dialog that has only a title and a close button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setMinimumWidth(860); // every tab's caption in view
    auto* root = new QVBoxLayout(this);
    root->addWidget(InfoBanner(QStringLiteral("Добавление / редактирование программы \nИзменения вступят в силу после "
                                              "перезагрузки программы \"DEZ Eviridera\""),
                               this));
    auto* head = new QFormLayout;
    // TRegistrationHead builds the name, description and operator rows into head; its editors are
    // copied into members for the code below.
    Head = new TRegistrationHead(this, head,
                                 QStringLiteral("Введите имя компьютера на котором будет установлен \"DEZ Eviridera\""),
                                 QStringLiteral("Описание \"DEZ Eviridera\" :"));
    edCompName = Head->edCompName;
    edDescription = Head->edDescription;
    edOper = Head->edOper;
    root->addLayout(head);

    pcMain = Named(new QTabWidget(this), "pcMain");
    // l is reassigned by each page call to that page's layout.
    QVBoxLayout* l = nullptr;

    tsMain = page("tsMain", QStringLiteral("  Основные настройки программы"), pcMain, QStringLiteral("Основные"), &l);
    auto* mf = new QFormLayout;
    // These ranges bound what can be saved: 0 to 10000 kg in steps of 20, and 1 to 200 weighings.
    seMinWeight = spin("seMinWeight", 0, 10000, 20, QStringLiteral("мин. вес = 0, макс. вес = 10 000"), tsMain);
    mf->addRow(QStringLiteral("Минимальный вес на платформе для процесса взвешивания (кг) :"), seMinWeight);
    seCountWeight = spin("seCountWeight", 1, 200, 1, QStringLiteral("мин. = 1, макс. = 200"), tsMain);
    mf->addRow(QStringLiteral("Количество взвешиваний для значения \"Общая масса\" :"), seCountWeight);
    cbDiscrete = Named(new QComboBox(tsMain), "cbDiscrete");
    // The selected index is what gets saved as discrete: 0 for 0.1 t, 1 for 0.01 t, 2 for 0.001 t.
    cbDiscrete->addItems({QStringLiteral("сотни килограммов (0.1 т)"), QStringLiteral("десятки килограммов (0.01 т)"),
                          QStringLiteral("килограммов (0.001 т)")});
    mf->addRow(QStringLiteral("Округлять вес с весов до :"), cbDiscrete);
    l->addLayout(mf);
    cbInOut = Named(new QCheckBox(QStringLiteral("Расчет нетто производиться всегда за два заезда на весы"), tsMain),
                    "cbInOut");
    l->addWidget(cbInOut);
    l->addWidget(note(QStringLiteral("При расчете \"нетто\" только за два взвешивания, значение \"тара\" не замеряется и в "
                                     "базе не сохраняется. Нетто всегда рассчитывается как разница между двумя "
                                     "взвешиваниями автомобиля.\nВ обратном случае, \"нетто\" можно будет рассчитывать "
                                     "как за два взвешивания, так и с помощью предварительно замеренной и сохраненной в "
                                     "базе \"тары\"."),
                      tsMain));
    l->addStretch(1);

    tsIcon = page("tsIcon", QStringLiteral("  Расположение кнопок в \"DEZ Eviridera\""), pcMain,
                  QStringLiteral("Кнопки въезда - выезда"), &l);
    auto* iconBox = new QGroupBox(QStringLiteral(" Расположение весового поста относительно весов "), tsIcon);
    auto* il = new QVBoxLayout(iconBox);
    rbIcon1 = Named(new QRadioButton(QStringLiteral("Въезд на объект относительно поста осуществляется справа налево"),
                                     iconBox),
                    "rbIcon1");
    rbIcon2 = Named(new QRadioButton(QStringLiteral("Въезд на объект относительно поста осуществляется слева направо"),
                                     iconBox),
                    "rbIcon2");
    il->addWidget(rbIcon1);
    il->addWidget(rbIcon2);
    il->addWidget(note(QStringLiteral("(Кнопка \"Въезд\" в программе всегда расположена слева, \"Выезд\" - справа)"), iconBox));
    l->addWidget(iconBox);
    l->addStretch(1);

    tsTTN = page("tsTTN", QStringLiteral("  Настройка формата номера ТТН для отчетов"), pcMain, QStringLiteral("Формат ТТН"), &l);
    auto* tf = new QFormLayout;
    edTTN = Named(new QLineEdit(tsTTN), "edTTN");
    // The 32-character limit is enforced by the editor itself, matching the tooltip.
    edTTN->setMaxLength(32);
    edTTN->setToolTip(QStringLiteral("Максимум 32 символа"));
    tf->addRow(QStringLiteral("Формат номера товарно-транспортной накладной :"), edTTN);
    l->addLayout(tf);
    l->addWidget(note(
        QStringLiteral("Вы можете сформировать формат номера накладной, который будет печататься на ТТН и в отчетах. Можно "
                       "использовать любые символы и символ #, вместо которого программа будет подставлять уникальный "
                       "номер (ID) накладной из базы данных, например :\n\n"
                       "ЖТ / ######   будет выглядеть как   ЖТ / 000187   (недостающие цифры заменены 0-ми)\n"
                       "ЖТ / #   будет выглядеть как   ЖТ / 187\n"
                       "ЖТ / #-2013   будет выглядеть как   ЖТ / 187-2013\n\n"
                       "Если вы не ввели в формат символ #, то в конце формата программа просто будет подставлять "
                       "уникальный номер (ID) накладной из базы данных.\n"
                       "Если формат номера накладной вообще оставить пустым, то в отчетах будет выводиться просто "
                       "уникальный номер (ID), под которым накладная числится в базе данных (только цифры)."),
        tsTTN));
    l->addStretch(1);

    tsFoto = page("tsFoto", QStringLiteral("  Фотографирование автомобиля с IP-видеокамер"), pcMain, QStringLiteral("Фото"), &l);
    cbUseCamera = Named(new QCheckBox(QStringLiteral("Использовать IP-видеокамеры для фотографирования"), tsFoto),
                        "cbUseCamera");
    l->addWidget(cbUseCamera);
    plCamera = Named(new QFrame(tsFoto), "plCamera");
    auto* cl = new QVBoxLayout(plCamera);
    cl->setContentsMargins(0, 0, 0, 0);
    auto* dirRow = new QHBoxLayout;
    dirRow->addWidget(new QLabel(QStringLiteral("Сохранять фото в :"), plCamera));
    DirectoryFoto = Named(new QLineEdit(plCamera), "DirectoryFoto");
    DirectoryFoto->setToolTip(QStringLiteral("Путь для сохранения фотографий может быть локальным или сетевым"));
    dirRow->addWidget(DirectoryFoto, 1);
    auto* dirButton = new QToolButton(plCamera);
    dirButton->setObjectName(QStringLiteral("dirButton"));
    dirButton->setText(QStringLiteral("..."));
    dirRow->addWidget(dirButton);
    cl->addLayout(dirRow);
    auto* camBar = new QToolBar(plCamera);
    camBar->setIconSize(QSize(22, 22));
    camBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    nAddCamera = Named(camBar->addAction(AdminIcon(0), QStringLiteral("Добавить IP-камеру")), "nAddCamera");
    nEditCamera = Named(camBar->addAction(AdminIcon(1), QStringLiteral("Редактировать IP-камеру")), "nEditCamera");
    nDelCamera = Named(camBar->addAction(AdminIcon(2), QStringLiteral("Удалить IP-камеру")), "nDelCamera");
    cl->addWidget(camBar);
    lvCamera = Named(new QTreeWidget(plCamera), "lvCamera");
    lvCamera->setHeaderLabels({QStringLiteral("Наименовение IP-видеокамеры")});
    lvCamera->setRootIsDecorated(false);
    lvCamera->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvCamera->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvCamera->setContextMenuPolicy(Qt::CustomContextMenu);
    pmCamera = Named(new QMenu(lvCamera), "pmCamera");
    pmCamera->addAction(nAddCamera);
    pmCamera->addAction(nEditCamera);
    pmCamera->addAction(nDelCamera);
    cl->addWidget(lvCamera, 1);
    KeepPlaceWhenHidden(plCamera);
    l->addWidget(plCamera, 1);

    tsControl = page("tsControl", QStringLiteral("  Параметры для предотвращения ложных взвешиваний продукции"), pcMain,
                     QStringLiteral("Контроль"), &l);
    auto* passBox = new QGroupBox(QStringLiteral(" Предотвращение ложных взвешиваний "), tsControl);
    auto* pf = new QFormLayout(passBox);
    // A value of 0 turns the check off, as the tooltip says.
    seMinPassBack = spin("seMinPassBack", 0, 2000, 1, QStringLiteral("от 0 до 2000 минут,  0 - не использовать проверку"),
                         passBox);
    pf->addRow(QStringLiteral("Минимальный интервал между двумя замерами Нетто для одного автомобиля (минут) :"),
               seMinPassBack);
    l->addWidget(passBox);
    l->addWidget(note(QStringLiteral("Программа \"DEZ Eviridera\" будет выдавать оператору предупреждение о превышении "
                                     "минимального интервала замеров Нетто.\nНастройка решает проблему двойных "
                                     "взвешиваний веса \"Нетто\" у автомобилей, если на объекте установлено двое весов - "
                                     "используя двойное взвешивание \"Нетто\", водители могут отмечаться, как совершившие "
                                     "два рейса."),
                      tsControl));
    l->addStretch(1);

    // This tab is built by hand rather than with page, so it has no grey banner.
    tsEmail = Named(new QWidget(pcMain), "tsEmail");
    l = new QVBoxLayout(tsEmail);
    pcMain->addTab(tsEmail, QStringLiteral("Оповещение о взвешивание"));
    cbSendEmail = Named(
        new QCheckBox(QStringLiteral("Отправлять на почтовый ящик информацию после каждого взвешивания "), tsEmail),
        "cbSendEmail");
    l->addWidget(cbSendEmail);
    plEmail = Named(new QFrame(tsEmail), "plEmail");
    auto* ef = new QFormLayout(plEmail);
    edSMTPServer = Named(new QLineEdit(plEmail), "edSMTPServer");
    ef->addRow(QStringLiteral("SMTP-сервер отправителя :"), edSMTPServer);
    edSMTPEmail = Named(new QLineEdit(plEmail), "edSMTPEmail");
    ef->addRow(QStringLiteral("E-Mail отправителя :"), edSMTPEmail);
    edSMTPPassword = Named(new QLineEdit(plEmail), "edSMTPPassword");
    // The password stays masked until cbViewSMTPPassword is ticked.
    edSMTPPassword->setEchoMode(QLineEdit::Password);
    ef->addRow(QStringLiteral("Пароль отправителя :"), edSMTPPassword);
    cbViewSMTPPassword = Named(new QCheckBox(QStringLiteral("Показать пароль"), plEmail), "cbViewSMTPPassword");
    ef->addRow(QString(), cbViewSMTPPassword);
    edEmailTo = Named(new QLineEdit(plEmail), "edEmailTo");
    ef->addRow(QStringLiteral("Информацию отправлять на E-Mail :"), edEmailTo);
    cbSendFoto = Named(new QCheckBox(QStringLiteral("Прикреплять к письму фотографии взвешивания"), plEmail), "cbSendFoto");
    ef->addRow(QString(), cbSendFoto);
    btnTestEmail = Named(new QPushButton(QStringLiteral("Тест отправки"), plEmail), "btnTestEmail");
    ef->addRow(QString(), btnTestEmail);
    l->addWidget(plEmail);
    l->addWidget(note(QStringLiteral("Безопасное соединение с SMTP-сервером осуществляется на спец. порт (TLS) : 465"), tsEmail));
    l->addStretch(1);
    root->addWidget(pcMain, 1);

    AddDialogButtons(this, root, &btOk, &btCancel, "btOk", "btCancel");

    connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
    connect(btnTestEmail, &QPushButton::clicked, this, [this] { btnTestEmailClick(); });
    // The camera and e-mail panels are shown or hidden as their check boxes change.
    connect(cbUseCamera, &QCheckBox::toggled, plCamera, &QWidget::setVisible);
    connect(cbSendEmail, &QCheckBox::toggled, plEmail, &QWidget::setVisible);
    connect(cbViewSMTPPassword, &QCheckBox::toggled, this,
            [this](bool on) { edSMTPPassword->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    connect(nAddCamera, &QAction::triggered, this, [this] { nAddCameraClick(); });
    connect(nEditCamera, &QAction::triggered, this, [this] { nEditCameraClick(); });
    connect(nDelCamera, &QAction::triggered, this, [this] { nDelCameraClick(); });
    connect(lvCamera, &QTreeWidget::itemDoubleClicked, this, [this] { nEditCameraClick(); });
    // The click position arrives in viewport coordinates and is mapped to global coordinates for
    // the popup.
    connect(lvCamera, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmCamera->popup(lvCamera->viewport()->mapToGlobal(p)); });
    connect(dirButton, &QToolButton::clicked, this, [this] { ChooseFolderInto(DirectoryFoto, this); });

    // Default description for a new program; in edit mode FillEdits loads the row's values
    // afterwards.
    edDescription->setText(QStringLiteral("\"DEZ Eviridera\" на главной весовой"));
    // Defaults are applied last, once every widget they touch exists.
    Apply(NewArmSettings());
}

void TfrmAddEditARM::Apply(const TArmSettings& s)
{
    seMinWeight->setValue(s.minWeight);
    seCountWeight->setValue(s.countWeight);
    cbDiscrete->setCurrentIndex(s.discrete);
    cbInOut->setChecked(s.inOut);
    (s.iconView ? rbIcon1 : rbIcon2)->setChecked(true);
    cbUseCamera->setChecked(s.useCamera);
    // Visibility is set directly because setChecked emits toggled only when the state changes, so
    // an unchanged box would leave the panel as it was.
    plCamera->setVisible(s.useCamera);
    DirectoryFoto->setText(s.dirFoto);
    lvCamera->clear();
    // Rows are appended in list order, each with its saved check state. The first row becomes
    // current so that edit and delete have a target.
    for (const TCameraEntry& e : s.cameras)
        SetCameraItem(-1, e);
    if (lvCamera->topLevelItemCount() > 0)
        lvCamera->setCurrentItem(lvCamera->topLevelItem(0));
    seMinPassBack->setValue(s.minPassBack);
    cbSendEmail->setChecked(s.sendMsg);
    plEmail->setVisible(s.sendMsg);
    edSMTPServer->setText(s.smtpServer);
    edSMTPEmail->setText(s.smtpEmail);
    edSMTPPassword->setText(s.smtpPassword);
    edEmailTo->setText(s.emailTo);
    cbSendFoto->setChecked(s.sendFoto);
}

TArmSettings TfrmAddEditARM::Collect() const
{
    TArmSettings s;
    s.minWeight = seMinWeight->value();
    s.countWeight = seCountWeight->value();
    s.discrete = cbDiscrete->currentIndex();
    s.inOut = cbInOut->isChecked();
    // Only rbIcon1 is read, so with neither radio button checked, iconView comes out false.
    s.iconView = rbIcon1->isChecked();
    s.useCamera = cbUseCamera->isChecked();
    s.dirFoto = DirectoryFoto->text();
    // The camera list is rebuilt from the tree items, in their current order.
    s.cameras = Cameras();
    s.minPassBack = seMinPassBack->value();
    s.sendMsg = cbSendEmail->isChecked();
    s.smtpServer = edSMTPServer->text();
    s.smtpEmail = edSMTPEmail->text();
    s.smtpPassword = edSMTPPassword->text();
    s.emailTo = edEmailTo->text();
    s.sendFoto = cbSendFoto->isChecked();
    return s;
}

QList<TCameraEntry> TfrmAddEditARM::Cameras() const
{
    QList<TCameraEntry> out;
    for (int i = 0; i < lvCamera->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* it = lvCamera->topLevelItem(i);
        TCameraEntry e;
        // The use flag is taken from the row's check box, so ticking a row in the list changes
        // what is saved without opening the camera dialog.
        e.use = it->checkState(0) == Qt::Checked;
        e.caption = it->text(0);
        // The string list is taken as stored; missing or non-numeric items are handled by the
        // defaults in nEditCameraClick.
        e.sub = it->data(0, kSubRole).toStringList();
        out << e;
    }
    return out;
}

void TfrmAddEditARM::SetCameraItem(int row, const TCameraEntry& e)
{
    // A row of -1 appends a new item; any other value must be an existing index. Only new items
    // get flags and a check state, so an edited row keeps the user's tick, and e.use is ignored
    // for it.
    QTreeWidgetItem* it = row < 0 ? new QTreeWidgetItem(lvCamera) : lvCamera->topLevelItem(row);
    if (row < 0) {
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        it->setCheckState(0, e.use ? Qt::Checked : Qt::Unchecked);
    }
    it->setText(0, e.caption);
    it->setData(0, kSubRole, e.sub);
}

void TfrmAddEditARM::FillEdits()
{
    // The old CONFIG text is kept, split into lines, in Config, so that btOkClick can pass it to
    // WriteArmSettings when editing.
    Config = SplitSettingsText(list_->fieldValue(QStringLiteral("CONFIG")).toString());
    Apply(ReadArmSettings(Config));
    Head->Fill(*list_);
    edTTN->setText(list_->fieldValue(QStringLiteral("TTN_FORMAT")).toString());
}

void TfrmAddEditARM::btOkClick()
{
    // Switches to the tab holding the bad field when one is given, focuses the field and shows the
    // error. Each check below returns through this helper, so only the first problem is reported.
    const auto fail = [this](QWidget* tab, QWidget* field, const QString& text, const QString& caption = {}) {
        if (tab)
            pcMain->setCurrentWidget(tab);
        field->setFocus();
        DialogError(this, text, caption);
    };
    // The header's name and description are checked first, with their own messages.
    if (!Head->Check(QStringLiteral("Не введено имя компьютера."),
                     QStringLiteral("Не введено описание программы \"DEZ Eviridera\".")))
        return;
    // Index -1 means no rounding step has been chosen.
    if (cbDiscrete->currentIndex() < 0)
        return fail(tsMain, cbDiscrete, QStringLiteral("Не указана дискретность весов."));
    // The photo folder is required only when cameras are on; a folder name made only of spaces
    // counts as empty.
    if (cbUseCamera->isChecked() && DirectoryFoto->text().trimmed().isEmpty())
        return fail(tsFoto, DirectoryFoto,
                    QStringLiteral("Не указан каталог для сохранения фотографий взвешиваний. Каталог для фотографий может "
                                   "быть как локальным, так и сетевым, общим для всех \"АРМов Весовщика\"."),
                    QStringLiteral("Каталог фотографий"));
    // The mail fields are checked in table order only when sending is on; the first empty one
    // opens the mail tab and takes the focus.
    if (cbSendEmail->isChecked()) {
        const struct {
            QLineEdit* field;
            const char* text;
        } mail[] = {{edSMTPServer, "Не указан SMTP-сервер."},
                    {edSMTPEmail, "Не указан E-Mail отправителя."},
                    {edSMTPPassword, "Не указан пароль отправителя."},
                    {edEmailTo, "Не указан E-mail для отправки письма с результатом взвешивания."}};
        for (const auto& m : mail)
            if (m.field->text().isEmpty())
                return fail(tsEmail, m.field, QString::fromUtf8(m.text));
    }
    // SaveRegistration receives the save step as a callback, and the dialog closes only when it
    // returns true. In add mode the ID passed is 0 and the settings are written from an empty line
    // list; in edit mode the current row's ID and the stored Config lines are used.
    if (SaveRegistration(this, *list_, edCompName, [this] {
            const QString config = WriteArmSettings(Collect(), ARMAction == aaEdit ? Config : QStringList());
            return SaveProgramRow(0, ARMAction == aaEdit ? list_->fieldValue(QStringLiteral("ID")).toInt() : 0,
                                  Head->OperatorID, Head->ComputerName(), edDescription->text(), config,
                                  textOrNull(edTTN->text()));
        }))
        accept();
}

void TfrmAddEditARM::btnTestEmailClick()
{
    net::MailMessage m;
    // The test uses the fields as they are typed now, not the settings saved in the database.
    m.fromAddress = edSMTPEmail->text().trimmed();
    // The same mailer name serves as the sender's display name and as the mailer field.
    m.fromName = QString::fromLatin1(kMailerName);
    m.mailer = QString::fromLatin1(kMailerName);
    m.to = net::ParseAddressList(edEmailTo->text());
    m.subject = QStringLiteral("Тест - ") + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    m.body = QStringLiteral("Тестовое письмо");
    // The wait cursor covers the blocking send. The callback processes events other than user
    // input, so the window keeps repainting while clicks and keys are held back.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const net::SendResult r =
        net::SendMail(SmtpAccountFor(edSMTPServer->text(), edSMTPEmail->text(), edSMTPPassword->text()), m, {},
                      [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    QApplication::restoreOverrideCursor();
    if (r.ok)
        ui::showMessage(QStringLiteral("Сообщение успешно отправлено на почтовый адрес: ") + edEmailTo->text(),
                        windowTitle(), ui::Icon::Information, ui::Ok, ui::NoButton, this);
    else
        // what happened opens it, as in the workstation's e-mail; the
        // failure's own text is whole sentences: a line of its own
        DialogError(this, QStringLiteral("Сообщение не отправлено: ") + MidSentence(net::FailureHeading(r.failure)) +
                              QStringLiteral(":\n") + r.error);
}

void TfrmAddEditARM::nAddCameraClick()
{
    TfrmAddEditCamera dlg(this);
    dlg.setWindowTitle(QStringLiteral("Добавить IP-видеокамеру"));
    // A cancelled dialog adds nothing.
    if (ui::execDialog(dlg) != QDialog::Accepted)
        return;
    TCameraEntry e;
    // New cameras start ticked.
    e.use = true;
    e.caption = dlg.edCaption->text();
    e.sub = CameraSubItems(dlg);
    SetCameraItem(-1, e);
    // The appended row is last, so it becomes current.
    lvCamera->setCurrentItem(lvCamera->topLevelItem(lvCamera->topLevelItemCount() - 1));
}

void TfrmAddEditARM::nEditCameraClick()
{
    QTreeWidgetItem* it = lvCamera->currentItem();
    if (!it) {
        DialogError(this, QStringLiteral("Необходимо выбрать IP-видеокамеру."), QStringLiteral("Редактировать IP-видеокамеру"));
        return;
    }
    const int row = lvCamera->indexOfTopLevelItem(it);
    const QStringList sub = it->data(0, kSubRole).toStringList();
    // Reads item i as an int and falls back to def when the item is missing or not a number. For
    // example, a list holding only the two URLs gives scale 0, quality 60 and save index 3.
    const auto number = [&sub](int i, int def) {
        bool ok = false;
        const int v = sub.value(i).toInt(&ok);
        return ok ? v : def;
    };
    TfrmAddEditCamera dlg(this);
    dlg.setWindowTitle(QStringLiteral("Редактировать IP-видеокамеру"));
    dlg.edCaption->setText(it->text(0));
    dlg.edVideoURL->setText(sub.value(0));
    dlg.edSnapshotURL->setText(sub.value(1));
    dlg.SetScaleIndex(number(2, 0));
    dlg.seCompressionQuality->setValue(number(3, 60));
    // Recognition is on only when item 4 is exactly "1".
    dlg.cbRecognition->setChecked(sub.value(4) == QLatin1String("1"));
    dlg.SetSaveIndex(number(5, 3));
    if (ui::execDialog(dlg) != QDialog::Accepted)
        return;
    TCameraEntry e;
    e.caption = dlg.edCaption->text();
    e.sub = CameraSubItems(dlg);
    // row was taken before the dialog ran, so the same item is updated, and its check box is left
    // as it was.
    SetCameraItem(row, e);
    lvCamera->setCurrentItem(it);
}

void TfrmAddEditARM::nDelCameraClick()
{
    QTreeWidgetItem* it = lvCamera->currentItem();
    const QString caption = QStringLiteral("Удаление IP-видеокамеры");
    if (!it) {
        DialogError(this, QStringLiteral("Необходимо выбрать IP-видеокамеру."), caption);
        return;
    }
    // Unlike the workstation delete confirmation, no default button is given here. Deleting the
    // item removes it from the tree, and so from the list that Collect builds.
    if (ui::showMessage(QStringLiteral("Вы действительно хотите удалить выбранную IP-видеокамеру?"), caption,
                        ui::Icon::Warning, ui::Yes | ui::No, ui::NoButton, this) == ui::Yes)
        delete it;
}
