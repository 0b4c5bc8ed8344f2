/*
 * Runs the user card: personal, login and document fields on the left and, on the right, a tree of
 * access rights with one checkable node per entry of Grants(). A new card starts with the marks
 * from NewUserChecks; FillEdits loads the list's current row and turns its GRANTS text into checks
 * through GrantsToChecks. OK checks the required fields, then SaveAndReread runs SaveEdits.
 * SaveEdits turns the tree back into grant lines and either updates the current ID or inserts a
 * row with an ID from the GEN_OPERATOR_ID generator. That ID comes back through newId_ so the
 * reread list stands on the new user. Empty texts are stored as NULL, and the password column is
 * written only when the password field has text.
 */
#include "administrator/AddEditUserU.h"

#include "administrator/AdminForms.h"
#include "administrator/DMU.h"
#include "common/CryptLib.h"
#include "common/DBConnection.h"
#include "common/Dataset.h"
#include "common/FormHelpers.h"
#include "common/SettingsText.h"
#include "platform/ui/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// This date serves as the date edit's minimum and as the marker for no date: FillEdits sets it for
// a null or invalid stored date, and SaveEdits writes NULL for it.
const QDate kNoDate(1899, 12, 30);

// An empty string becomes a null QVariant typed as QString, so the bound parameter is a typed NULL
// rather than an empty string.
QVariant textOrNull(const QString& s)
{
    return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s);
}

// The maximum lengths given here limit what can be typed, e.g. 16 characters for the login and
// password.
QLineEdit* edit(const char* name, int maxLength, QWidget* parent)
{
    auto* e = Named(new QLineEdit(parent), name);
    e->setMaxLength(maxLength);
    return e;
}

} // namespace

TfrmAddEditUser::TfrmAddEditUser(TDataset* list, TUserAction action, QWidget* owner)
    : QDialog(owner), UserAction(action), list_(list)
{
    setObjectName(QStringLiteral("frmAddEditUser"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* root = new QVBoxLayout(this);
    root->addWidget(InfoBanner(QStringLiteral("Настройка параметров пользователя комплекса\nПрава доступа вступают в силу "
                                              "после перезапуска программы \"DEZ Eviridera\""),
                               this));
    auto* columns = new QHBoxLayout;
    root->addLayout(columns);
    auto* left = new QVBoxLayout;
    columns->addLayout(left, 1);

    auto* user = new QGroupBox(QStringLiteral(" Пользователь "), this);
    auto* uf = new QFormLayout(user);
    edFIO = edit("edFIO", 96, user);
    uf->addRow(RequiredLabel(QStringLiteral("Ф.И.О. пользователя :"), user), edFIO);
    edWorkStatus = Named(new QComboBox(user), "edWorkStatus");
    edWorkStatus->setEditable(true);
    edWorkStatus->lineEdit()->setMaxLength(64);
    uf->addRow(QStringLiteral("Должность пользователя :"), edWorkStatus);
    edTabNum = edit("edTabNum", 16, user);
    uf->addRow(QStringLiteral("Табельный номер :"), edTabNum);
    edAddress = edit("edAddress", 128, user);
    uf->addRow(QStringLiteral("Адрес :"), edAddress);
    left->addWidget(user);

    auto* login = new QGroupBox(QStringLiteral(" Вход в программы "), this);
    auto* lf = new QFormLayout(login);
    edLogin = edit("edLogin", 16, login);
    // The login is also upper-cased in SaveEdits, so the stored login is upper case however it was
    // entered.
    MakeUpperCaseEdit(edLogin);
    edLogin->setToolTip(QStringLiteral("Максимум 16 символов"));
    lf->addRow(RequiredLabel(QStringLiteral("Имя пользователя (логин) :"), login), edLogin);
    edPassword = edit("edPassword", 16, login);
    edPassword->setEchoMode(QLineEdit::Password);
    edPassword->setToolTip(QStringLiteral("Максимум 16 символов"));
    lf->addRow(RequiredLabel(QStringLiteral("Пароль пользователя :"), login), edPassword);
    cbViewPassword = Named(new QCheckBox(QStringLiteral("Показать пароль"), login), "cbViewPassword");
    lf->addRow(QString(), cbViewPassword);
    left->addWidget(login);

    auto* doc = new QGroupBox(QStringLiteral(" Документ "), this);
    auto* df = new QFormLayout(doc);
    cbDocument = Named(new QComboBox(doc), "cbDocument");
    cbDocument->setEditable(true);
    cbDocument->lineEdit()->setMaxLength(32);
    cbDocument->addItems({QStringLiteral("паспорт"), QStringLiteral("загранпаспорт"), QStringLiteral("вид на жительство"),
                          QStringLiteral("временное удостоверение личности"), QStringLiteral("свидетельство о рождении")});
    // An editable combo would otherwise show its first item; clearing the index and the text
    // starts the document type blank.
    cbDocument->setCurrentIndex(-1);
    cbDocument->setEditText(QString());
    df->addRow(QStringLiteral("Вид документа :"), cbDocument);
    edDocSeria = edit("edDocSeria", 32, doc);
    df->addRow(QStringLiteral("Серия :"), edDocSeria);
    edDocNum = edit("edDocNum", 32, doc);
    df->addRow(QStringLiteral("Номер документа :"), edDocNum);
    edDocVydan = edit("edDocVydan", 128, doc);
    df->addRow(QStringLiteral("Кем выдан :"), edDocVydan);
    // the earliest date stands for "no date" and shows blank
    dtpDocDate = Named(new QDateEdit(doc), "dtpDocDate");
    dtpDocDate->setCalendarPopup(true);
    dtpDocDate->setMinimumDate(kNoDate);
    dtpDocDate->setSpecialValueText(QStringLiteral(" "));
    dtpDocDate->setDate(kNoDate);
    df->addRow(QStringLiteral("Дата выдачи :"), dtpDocDate);
    left->addWidget(doc);
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    columns->addLayout(right, 1);
    right->addWidget(new QLabel(QStringLiteral("Доступ пользователя к программам комплекса :"), this));
    tvAccess = Named(new QTreeWidget(this), "tvAccess");
    tvAccess->setHeaderHidden(true);
    tvAccess->setMinimumSize(560, 440);
    // long captions scroll rather than lose their ends
    tvAccess->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tvAccess->header()->setStretchLastSection(false);
    QTreeWidgetItem* arm = nullptr;
    // nodes_ keeps the same order as Grants(), so nodes_[i] and check i always describe the same
    // right. A node whose parent is 1 is hung under node 1, so node 1 must come before its
    // children in that order. Every other node goes at the top level, and only node 1 serves as a
    // parent.
    for (int i = 0; i < kGrantCount; ++i) {
        const QString caption = QString::fromUtf8(::Grants()[i].caption);
        QTreeWidgetItem* item = GrantParent(i) == 1 ? new QTreeWidgetItem(arm, {caption})
                                                    : new QTreeWidgetItem(tvAccess, {caption});
        // Without the auto-tristate flag, checking a parent does not change its children; each
        // node is read on its own in TreeToGrants.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        if (i == 1)
            arm = item;
        nodes_ << item;
    }
    tvAccess->expandAll();
    right->addWidget(tvAccess, 1);

    AddDialogButtons(this, root, &btOk, &btCancel, "btOk", "btCancel");

    connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
    connect(cbViewPassword, &QCheckBox::toggled, this,
            [this](bool on) { edPassword->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });

    // The statuses are loaded before any FillEdits, so an edited user's status text is set over an
    // already filled list.
    LoadWorkStatuses();
    // These marks are the starting rights of a new user; FillEdits replaces them for an existing
    // one.
    const TGrantChecks marks = NewUserChecks();
    for (int i = 0; i < kGrantCount; ++i)
        nodes_[i]->setCheckState(0, marks[i] ? Qt::Checked : Qt::Unchecked);
}

QTreeWidgetItem* TfrmAddEditUser::Node(int i) const
{
    // value() gives nullptr for an index outside the tree rather than failing.
    return nodes_.value(i);
}

// Offers the statuses already in use as choices; if the query fails, the list stays empty and the
// field can still be typed in.
void TfrmAddEditUser::LoadWorkStatuses()
{
    QSqlQuery q(DM->QZWDataBase);
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT DISTINCT WORKSTATUS FROM OPERATOR ORDER BY WORKSTATUS"))) {
        while (q.next())
            edWorkStatus->addItem(q.value(0).toString());
    }
    q.finish();
    // Clearing after the fill keeps a new card blank instead of showing the first status.
    edWorkStatus->setCurrentIndex(-1);
    edWorkStatus->setEditText(QString());
}

void TfrmAddEditUser::FillEdits()
{
    // Every field is read from the list's current row.
    const auto v = [this](const char* f) { return list_->fieldValue(QLatin1String(f)); };
    edFIO->setText(v("FIO").toString());
    edWorkStatus->setEditText(v("WORKSTATUS").toString());
    edTabNum->setText(v("TAB_NUM").toString());
    edAddress->setText(v("ADDRESS").toString());
    edLogin->setText(v("LOGIN").toString());
    // the stored password stays where it is: an empty field keeps it
    edPassword->clear();
    edPassword->setPlaceholderText(QStringLiteral("не изменяется"));
    cbDocument->setEditText(v("DOCUMENT").toString());
    edDocSeria->setText(v("DOCUMENT_SERIAL").toString());
    edDocNum->setText(v("DOCUMENT_NUM").toString());
    edDocVydan->setText(v("DOCUMENT_VYDAN").toString());
    // A NULL date converts to an invalid QDate, which is shown as the blank marker date.
    const QDate date = v("DOCUMENT_DATE").toDate();
    dtpDocDate->setDate(date.isValid() ? date : kNoDate);
    // GRANTS is kept as lines so that GrantsToTree and TreeToGrants work on the same form.
    Grants = SplitSettingsText(v("GRANTS").toString());
    GrantsToTree();
}

void TfrmAddEditUser::GrantsToTree()
{
    const TGrantChecks c = GrantsToChecks(Grants);
    for (int i = 0; i < kGrantCount; ++i)
        nodes_[i]->setCheckState(0, c[i] ? Qt::Checked : Qt::Unchecked);
}

// Only a fully checked node counts as granted. The check array is turned into grant text and split
// back into lines, so Grants ends up in the same form as after FillEdits.
void TfrmAddEditUser::TreeToGrants()
{
    TGrantChecks c{};
    for (int i = 0; i < kGrantCount; ++i)
        c[i] = nodes_[i]->checkState(0) == Qt::Checked;
    Grants = SplitSettingsText(ChecksToGrants(c));
}

void TfrmAddEditUser::btOkClick()
{
    // Checks run in this order and stop at the first empty field, which gets the focus. The
    // password is required only when adding, since an empty one on edit keeps the stored password.
    // Text is not trimmed, so a field of spaces passes.
    const struct {
        QLineEdit* field;
        const char* message;
        bool check;
    } checks[] = {
        {edFIO, "Не введены Ф.И.О. пользователя.", true},
        {edLogin, "Не введено имя (логин) пользователя.", true},
        {edPassword, "Не указан пароль пользователя.", UserAction == uaAdd},
    };
    for (const auto& c : checks) {
        if (c.check && c.field->text().isEmpty()) {
            c.field->setFocus();
            DialogError(this, QString::fromUtf8(c.message));
            return;
        }
    }
    // A database error during the save is reported with the duplicate-login text and focuses the
    // login. On edit newId_ stays 0, so the list is reread but not repositioned.
    if (SaveAndReread(this, *list_, edLogin, QStringLiteral("Такой пользователь (логин) уже есть в базе данных."), [this] {
            SaveEdits();
            return newId_;
        }))
        accept();
}

void TfrmAddEditUser::SaveEdits()
{
    // The tree is read into Grants first, so the saved rights are the ones on screen.
    TreeToGrants();
    TSettingsWriter grants;
    for (const QString& line : Grants)
        grants.addLine(line);
    const QDate date = dtpDocDate->date();
    // The order of these values is the order of the placeholders in the column list below.
    QVariantList values{textOrNull(edFIO->text()),
                        textOrNull(edWorkStatus->currentText()),
                        textOrNull(edLogin->text().toUpper()),
                        textOrNull(edTabNum->text()),
                        textOrNull(edAddress->text()),
                        textOrNull(cbDocument->currentText()),
                        textOrNull(edDocSeria->text()),
                        textOrNull(edDocNum->text()),
                        textOrNull(edDocVydan->text()),
                        date == kNoDate ? QVariant(QMetaType(QMetaType::QDate)) : QVariant(date),
                        grants.text()};
    QString columns = QStringLiteral("FIO = ?, WORKSTATUS = ?, LOGIN = ?, TAB_NUM = ?, ADDRESS = ?, DOCUMENT = ?, "
                                     "DOCUMENT_SERIAL = ?, DOCUMENT_NUM = ?, DOCUMENT_VYDAN = ?, DOCUMENT_DATE = ?, "
                                     "GRANTS = ?");
    // The password goes last, after GRANTS. On edit the ID is appended after it, to match the
    // WHERE placeholder, e.g. 11 columns + password + ID = 13 values.
    const bool newPassword = !edPassword->text().isEmpty();
    if (newPassword) {
        columns += QStringLiteral(", \"PASSWORD\" = ?");
        values << EncryptPassword(edPassword->text());
    }
    if (UserAction == uaEdit) {
        values << list_->fieldValue(QStringLiteral("ID"));
        ExecCommitted(DM->QZWDataBase, QStringLiteral("UPDATE OPERATOR SET ") + columns + QStringLiteral(" WHERE ID = ?"),
                      values);
        return;
    }
    // The generator is advanced by one and its new value becomes the ID, read before the INSERT so
    // it can be returned for repositioning.
    QSqlQuery gen(DM->QZWDataBase);
    PrepareOrThrow(gen, QStringLiteral("SELECT GEN_ID(GEN_OPERATOR_ID, 1) FROM RDB$DATABASE"));
    ExecOrThrow(gen);
    gen.next();
    const int id = gen.value(0).toInt();
    gen.finish();
    // The ID goes first to match the INSERT column list. Adding always has a password, so there
    // are 1 + 11 + 1 = 13 values for the 13 placeholders.
    values.prepend(id);
    newId_ = id;
    ExecCommitted(DM->QZWDataBase,
                  QStringLiteral("INSERT INTO OPERATOR (ID, FIO, WORKSTATUS, LOGIN, TAB_NUM, ADDRESS, DOCUMENT, "
                                 "DOCUMENT_SERIAL, DOCUMENT_NUM, DOCUMENT_VYDAN, DOCUMENT_DATE, GRANTS, \"PASSWORD\") "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  values);
}
