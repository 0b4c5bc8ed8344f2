#include "administrator/AddEditCOMU.h"

#include "administrator/AdminForms.h"
#include "administrator/ComConfigU.h"
#include "administrator/DMU.h"
#include "common/DBConnection.h"
#include "common/Dataset.h"
#include "common/FormHelpers.h"
#include "common/SettingsText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QString txt(const char* s) { return QString::fromUtf8(s); }

// The controls that take the focus, in the order they stand in the layout:
// rows top to bottom, a row's cells left to right, a group's own controls in
// place of the group.
void CollectFocusable(QLayout* layout, QList<QWidget*>& out)
{
    const auto take = [&out](QLayoutItem* item) {
        if (!item)
            return;
        if (QLayout* sub = item->layout()) {
            CollectFocusable(sub, out);
        } else if (QWidget* w = item->widget()) {
            if (w->focusPolicy() & Qt::TabFocus)
                out << w;
            else if (w->layout())
                CollectFocusable(w->layout(), out);
        }
    };
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        for (int row = 0; row < form->rowCount(); ++row)
            for (QFormLayout::ItemRole role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
                take(form->itemAt(row, role));
        return;
    }
    for (int i = 0; i < layout->count(); ++i)
        take(layout->itemAt(i));
}

} // namespace

TfrmAddEditCOM::TfrmAddEditCOM(TDataset* list, TCOMAction action, int workstationId, QWidget* owner)
    : QDialog(owner), COMAction(action), PogramID(workstationId), list_(list)
{
    setObjectName(QStringLiteral("frmAddEditCOM"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* root = new QVBoxLayout(this);
    root->addWidget(InfoBanner(QStringLiteral("Настройки СОМ-порта и подключенного к нему оборудования"), this));
    auto* head = new QGridLayout;
    lbCOM = Named(new QLabel(QStringLiteral("Номер СОМ-порта :"), this), "lbCOM");
    seCOM = Named(new QSpinBox(this), "seCOM");
    seCOM->setRange(1, 255);
    seCOM->setValue(1);
    seCOM->setToolTip(QStringLiteral("Диапазон 1 ... 255"));
    head->addWidget(lbCOM, 0, 0);
    head->addWidget(seCOM, 0, 1, Qt::AlignLeft);
    Label_Hardware = Named(new QLabel(QStringLiteral("Тип оборудования на СОМ-порте :"), this), "Label_Hardware");
    cbHardwareType = Named(new QComboBox(this), "cbHardwareType");
    for (int c = 0; c < kDeviceCodeCount; ++c)
        cbHardwareType->addItem(txt(DeviceCode(c)->item));
    cbHardwareType->setCurrentIndex(-1);
    head->addWidget(Label_Hardware, 1, 0);
    head->addWidget(cbHardwareType, 1, 1);
    head->setColumnStretch(1, 1);
    root->addLayout(head);
    pcHardware = Named(new QTabWidget(this), "pcHardware");
    pcHardware->setMinimumSize(640, 380);
    for (int c = 0; c < kDeviceCodeCount; ++c)
        BuildTab(c);
    root->addWidget(pcHardware, 1);
    AddDialogButtons(this, root, &btOk, &btCancel, "btOk", "btCancel");

    connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
    connect(cbHardwareType, &QComboBox::activated, this, [this](int code) { ShowHardwareTab(code); });
    ShowHardwareTab(-1);
}

void TfrmAddEditCOM::BuildTab(int code)
{
    auto* page = new QWidget(pcHardware);
    page->setObjectName(QStringLiteral("tsHardware%1").arg(code));
    auto* l = new QVBoxLayout(page);
    const TDeviceTabText& t = DeviceTabText(code);
    auto* heading = new QLabel(txt(t.heading), page);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    l->addWidget(heading);
    if (!t.lines.isEmpty()) {
        auto* ins = new QLabel(t.lines.join(u'\n'), page);
        ins->setWordWrap(true);
        l->addWidget(ins);
    }
    QGroupBox* motionBox = nullptr;
    QFormLayout* motionForm = nullptr;
    QGroupBox* addrBox = nullptr;
    QFormLayout* addrForm = nullptr;
    auto* form = new QFormLayout;
    l->addLayout(form);
    const std::vector<const TComKey*> keys = DeviceKeys(code);
    for (size_t i = 0; i < keys.size(); ++i) {
        const TComKey& k = *keys[i];
        const QString key = QString::fromLatin1(k.key);
        QWidget* w = nullptr;
        QFormLayout* target = form;
        // the motion box and the two keys after it stand in a group of their own
        const bool softwareMotion = HasSoftwareMotion(code) && k.kind == TComKeyKind::Flag;
        if (softwareMotion) {
            motionBox = new QGroupBox(QStringLiteral(" Программная обработка нестабильности веса "), page);
            motionForm = new QFormLayout(motionBox);
            l->addWidget(motionBox);
            target = motionForm;
        } else if (motionForm && i > 0 && keys[i - 1]->kind == TComKeyKind::Flag) {
            target = motionForm;
        } else if (motionForm && i > 1 && keys[i - 2]->kind == TComKeyKind::Flag) {
            target = motionForm;
        } else if (code == 11 && k.kind == TComKeyKind::Spin) {
            const bool address = key.startsWith(QLatin1String("LED_SI_ADR"));
            if (address && !addrBox) {
                addrBox = new QGroupBox(QStringLiteral(" Адреса контроллеров в линии RS-485 "), page);
                addrForm = new QFormLayout(addrBox);
                l->addWidget(addrBox);
            }
            if (!address) {
                auto* box = new QGroupBox(QStringLiteral(" Интервал опроса контроллеров "), page);
                l->addWidget(box);
                target = new QFormLayout(box);
            } else {
                target = addrForm;
            }
        }
        switch (k.kind) {
        case TComKeyKind::Spin: {
            auto* s = new QSpinBox(page);
            s->setRange(k.min, k.max);
            s->setSingleStep(k.step);
            s->setMinimumWidth(90);
            w = s;
            target->addRow(txt(k.caption), s);
            break;
        }
        case TComKeyKind::Flag: {
            auto* c = new QCheckBox(txt(k.caption), page);
            w = c;
            target->addRow(c);
            if (softwareMotion)
                connect(c, &QCheckBox::toggled, this, [this, code] { UpdateMotion(code); });
            break;
        }
        case TComKeyKind::List: {
            auto* c = new QComboBox(page);
            c->addItems(k.items);
            w = c;
            target->addRow(txt(k.caption), c);
            break;
        }
        case TComKeyKind::Radio: {
            auto* box = new QGroupBox(txt(k.caption), page);
            auto* bl = new QVBoxLayout(box);
            auto* group = new QButtonGroup(box);
            for (int j = 0; j < k.items.size(); ++j) {
                auto* rb = new QRadioButton(k.items[j], box);
                group->addButton(rb, j);
                bl->addWidget(rb);
            }
            w = box;
            target->addRow(box);
            break;
        }
        case TComKeyKind::Address: {
            auto* e = new QLineEdit(page);
            static const QRegularExpression ip(
                QStringLiteral("^((25[0-5]|2[0-4]\\d|1?\\d?\\d)(\\.(?!$)|$)){0,4}$"));
            e->setValidator(new QRegularExpressionValidator(ip, e));
            e->setInputMethodHints(Qt::ImhDigitsOnly);
            w = e;
            target->addRow(txt(k.caption), e);
            break;
        }
        }
        w->setObjectName(key);
        if (*k.hint)
            w->setToolTip(txt(k.hint));
        controls_.insert(key, w);
        SetControlValue(key, QString::fromLatin1(k.newValue));
    }
    l->addStretch(1);
    // the controls are made in key order, which is not always the order on
    // the tab (a setting below the motion group is drawn above it)
    QList<QWidget*> order;
    CollectFocusable(l, order);
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    UpdateMotion(code);
    tabs_ << page;
    pcHardware->addTab(page, txt(DeviceCode(code)->tab));
}

QString TfrmAddEditCOM::ControlValue(const QString& key) const
{
    QWidget* w = controls_.value(key);
    if (auto* s = qobject_cast<QSpinBox*>(w))
        return QString::number(s->value());
    if (auto* c = qobject_cast<QCheckBox*>(w))
        return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (auto* c = qobject_cast<QComboBox*>(w))
        return QString::number(c->currentIndex());
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* g = w ? w->findChild<QButtonGroup*>() : nullptr)
        return QString::number(g->checkedId());
    return {};
}

void TfrmAddEditCOM::SetControlValue(const QString& key, const QString& value)
{
    QWidget* w = controls_.value(key);
    if (auto* s = qobject_cast<QSpinBox*>(w))
        s->setValue(value.toInt());
    else if (auto* c = qobject_cast<QCheckBox*>(w))
        c->setChecked(value == QLatin1String("1"));
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->setCurrentIndex(value.toInt());
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(value);
    else if (auto* g = w ? w->findChild<QButtonGroup*>() : nullptr) {
        if (QAbstractButton* b = g->button(value.toInt()))
            b->setChecked(true);
    }
}

void TfrmAddEditCOM::UpdateMotion(int code)
{
    if (!HasSoftwareMotion(code))
        return;
    const std::vector<const TComKey*> keys = DeviceKeys(code);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i]->kind != TComKeyKind::Flag)
            continue;
        auto* box = qobject_cast<QCheckBox*>(controls_.value(QString::fromLatin1(keys[i]->key)));
        for (size_t j = i + 1; j <= i + 2 && j < keys.size(); ++j)
            if (QWidget* w = controls_.value(QString::fromLatin1(keys[j]->key)))
                w->setEnabled(box && box->isChecked());
    }
}

void TfrmAddEditCOM::ShowHardwareTab(int code)
{
    const bool network = DeviceCode(code) && DeviceCode(code)->network;
    lbCOM->setVisible(!network);
    seCOM->setVisible(!network);
    Label_Hardware->setText(code == 10   ? QStringLiteral("Тип программного обеспечения :")
                            : network    ? QStringLiteral("Тип оборудования :")
                                         : QStringLiteral("Тип оборудования на СОМ-порте :"));
    // the tabs' place stays empty while no code is chosen: the dialog opens
    // at the size it keeps
    for (int c = 0; c < tabs_.size(); ++c)
        pcHardware->setTabVisible(c, c == code);
    if (code >= 0)
        pcHardware->setCurrentIndex(code);
}

void TfrmAddEditCOM::FillEdits()
{
    Config = SplitSettingsText(list_->fieldValue(QStringLiteral("CONFIG")).toString());
    const int comm = list_->fieldValue(QStringLiteral("COMM")).toInt();
    if (comm >= 1)
        seCOM->setValue(comm);
    const QVariant type = list_->fieldValue(QStringLiteral("HARDWARE_TYPE"));
    cbHardwareType->setCurrentIndex(type.isNull() ? -1 : type.toInt());
    LoadConfig();
}

void TfrmAddEditCOM::LoadConfig()
{
    const int code = cbHardwareType->currentIndex();
    ShowHardwareTab(code);
    for (const TComKey* k : DeviceKeysReadOrder(code)) {
        const QString key = QString::fromLatin1(k->key);
        const QString v = SettingsValue(Config, key);
        const std::optional<int> n = StrToIntStrict(v);
        bool stop = false;
        switch (k->missing) {
        case TMissing::Strict:
            if (n)
                SetControlValue(key, QString::number(*n));
            else
                stop = true; // the keys after it keep the new device's values
            break;
        case TMissing::Number:
            SetControlValue(key, QString::number(n.value_or(k->missingValue)));
            break;
        case TMissing::Checked:
            SetControlValue(key, v.isEmpty() || v == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0"));
            break;
        case TMissing::Unchecked:
            SetControlValue(key, v == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0"));
            break;
        case TMissing::Unchanged:
            if (!v.isEmpty())
                SetControlValue(key, v);
            break;
        }
        if (stop)
            break;
    }
    UpdateMotion(code);
}

QString TfrmAddEditCOM::SaveConfig() const
{
    TSettingsWriter w;
    for (const TComKey* k : DeviceKeys(cbHardwareType->currentIndex()))
        w.add(QString::fromLatin1(k->key), ControlValue(QString::fromLatin1(k->key)));
    return w.text();
}

void TfrmAddEditCOM::btOkClick()
{
    if (cbHardwareType->currentIndex() < 0) {
        cbHardwareType->setFocus();
        DialogError(this, QStringLiteral("Не введен тип оборудования."));
        return;
    }
    if (SaveAndReread(this, *list_, seCOM, QStringLiteral("Такой COM-порт уже существует в базе данных."), [this] {
            SaveEdits();
            return 0;
        }))
        accept();
}

void TfrmAddEditCOM::SaveEdits()
{
    const int code = cbHardwareType->currentIndex();
    const QVariant oldComm = list_->fieldValue(QStringLiteral("COMM"));
    const QVariant oldProgram = list_->fieldValue(QStringLiteral("PROGRAM_ID"));
    int comm = seCOM->value();
    if (DeviceCode(code)->network) {
        // a network device keeps its number, so the order of the scales stays as it was
        if (COMAction == caEdit && oldComm.toInt() < 0) {
            comm = oldComm.toInt();
        } else {
            QList<int> used;
            QSqlQuery q(DM->QZWDataBase);
            PrepareOrThrow(q, QStringLiteral("SELECT COMM FROM COMM WHERE PROGRAM_ID = ?"));
            q.addBindValue(PogramID);
            ExecOrThrow(q);
            while (q.next())
                used << q.value(0).toInt();
            q.finish();
            comm = DrawNetworkComm(used);
        }
    }
    const QVariantList values{PogramID, code, comm, SaveConfig()};
    if (COMAction == caEdit) {
        ExecCommitted(DM->QZWDataBase,
                      QStringLiteral("UPDATE COMM SET PROGRAM_ID = ?, HARDWARE_TYPE = ?, COMM = ?, CONFIG = ? "
                                     "WHERE PROGRAM_ID = ? AND COMM = ?"),
                      values + QVariantList{oldProgram, oldComm});
    } else {
        ExecCommitted(DM->QZWDataBase,
                      QStringLiteral("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM, CONFIG) VALUES (?, ?, ?, ?)"),
                      values);
    }
}
