/*
 * Builds the parts the report tabs share: the grey header, period rows whose check box enables
 * their pickers and which save themselves to an ini section, filter rows of read-only edits using
 * tag -1 for any, and the template panel. Also holds the vehicle and cargo pickers that fill those
 * edits and the short text of a weighing's direction.
 */
#include "report/FrameHelpers.h"

#include "dictionaries/Pickers.h"
#include "platform/ini/IniFile.h"
#include "report/ComboEditU.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

QString TabCaptionOf(QWidget* page)
{
    // Walks up the ancestors to the first tab widget that holds the page itself as a tab; a page
    // of pgMain gives, for example, its tab text "Фото".
    for (QWidget* w = page ? page->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            const int i = tabs->indexOf(page);
            if (i >= 0)
                return tabs->tabText(i);
        }
    // Outside any tab widget the page's window title is used, and a null page gives an empty
    // string.
    return page ? page->windowTitle() : QString();
}

QLabel* HeaderPanel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumHeight(26);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Raised);
    l->setStyleSheet(QStringLiteral("QLabel { background: #A0A0A0; color: white; font-weight: bold; }"));
    return l;
}

QDateTime TPeriodRow::value() const
{
    return QDateTime(date->date(), time->time());
}

void TPeriodRow::Save(IniFile& ini, const QString& section) const
{
    // Each key is a widget's object name plus a suffix, such as "cbDTBegin.Checked" or
    // "dtpDateBegin.Date"; dates and times are stored in ISO form.
    ini.writeBool(section, check->objectName() + QStringLiteral(".Checked"), check->isChecked());
    ini.writeString(section, date->objectName() + QStringLiteral(".Date"), date->date().toString(Qt::ISODate));
    ini.writeString(section, time->objectName() + QStringLiteral(".Time"), time->time().toString(Qt::ISODate));
    ini.writeBool(section, date->objectName() + QStringLiteral(".Enabled"), date->isEnabled());
    ini.writeBool(section, time->objectName() + QStringLiteral(".Enabled"), time->isEnabled());
}

void TPeriodRow::Restore(const IniFile& ini, const QString& section)
{
    // A missing key keeps the check box's current state.
    check->setChecked(ini.readBool(section, check->objectName() + QStringLiteral(".Checked"), check->isChecked()));
    const QDate d = QDate::fromString(ini.readString(section, date->objectName() + QStringLiteral(".Date")), Qt::ISODate);
    // An absent or unreadable date or time leaves the picker's current value.
    if (d.isValid())
        date->setDate(d);
    const QTime t = QTime::fromString(ini.readString(section, time->objectName() + QStringLiteral(".Time")), Qt::ISODate);
    if (t.isValid())
        time->setTime(t);
    // This is read after setChecked, whose toggled signal has already set both pickers, so a
    // stored enabled state wins. Without one, the pickers follow the check box.
    date->setEnabled(ini.readBool(section, date->objectName() + QStringLiteral(".Enabled"), check->isChecked()));
    time->setEnabled(ini.readBool(section, time->objectName() + QStringLiteral(".Enabled"), check->isChecked()));
}

TPeriodRow MakePeriodRow(const QString& prefix, const QString& caption, const QString& dateName,
                         const QString& timeName, bool end, QGridLayout* grid, int row, QWidget* parent)
{
    TPeriodRow r;
    r.check = new QCheckBox(caption, parent);
    r.check->setObjectName(prefix);
    r.date = new QDateEdit(QDate::currentDate(), parent);
    r.date->setObjectName(dateName);
    r.date->setCalendarPopup(true);
    r.date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // The end row starts at 23:59:59 and the start row at 00:00, so a single chosen day is covered
    // whole.
    r.time = new QTimeEdit(end ? QTime(23, 59, 59) : QTime(0, 0), parent);
    r.time->setObjectName(timeName);
    r.time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // The pickers start disabled to match the unchecked box. The toggled connection then keeps
    // them in step, and with parent as its context it ends when parent does.
    r.date->setEnabled(false);
    r.time->setEnabled(false);
    grid->addWidget(r.check, row, 0);
    grid->addWidget(r.date, row, 1);
    grid->addWidget(r.time, row, 2);
    QDateEdit* d = r.date;
    QTimeEdit* t = r.time;
    QObject::connect(r.check, &QCheckBox::toggled, parent, [d, t](bool on) {
        d->setEnabled(on);
        t->setEnabled(on);
    });
    return r;
}

TComboEdit* AddFilterRow(QGridLayout* grid, int row, const char* name, const QString& label, const QString& any,
                         QToolButton** reset, const char* resetName, QWidget* parent)
{
    grid->addWidget(new QLabel(label, parent), row, 0);
    auto* edit = new TComboEdit(QString::fromLatin1(name), parent);
    // Tag -1 with the any text is the unfiltered state, and the reset button below restores
    // exactly this.
    edit->setFilter(-1, any);
    grid->addWidget(edit, row, 1);
    if (reset) {
        *reset = new QToolButton(parent);
        (*reset)->setObjectName(QString::fromLatin1(resetName));
        (*reset)->setAutoRaise(true);
        (*reset)->setText(QStringLiteral("×"));
        (*reset)->setToolTip(any);
        grid->addWidget(*reset, row, 2);
        // The any text is captured by value because the lambda outlives this call.
        QObject::connect(*reset, &QToolButton::clicked, edit, [edit, any] { edit->setFilter(-1, any); });
    }
    return edit;
}

void AddMaketPanel(QVBoxLayout* layout, QWidget* parent, QListWidget** list, QPushButton** start, QPushButton** edit)
{
    auto* group = new QGroupBox(QString::fromUtf8(" Макеты отчётов "), parent);
    auto* gl = new QVBoxLayout(group);
    *list = new QListWidget(group);
    (*list)->setObjectName(QStringLiteral("lbxMakets"));
    gl->addWidget(*list);
    // Stretch 1 gives the template list the spare height of the tab.
    layout->addWidget(group, 1);
    auto* buttons = new QHBoxLayout;
    *start = new QPushButton(QString::fromUtf8("Получить отчет"), parent);
    (*start)->setObjectName(QStringLiteral("sbStartReport"));
    *edit = new QPushButton(QString::fromUtf8("Редактор отчёта"), parent);
    (*edit)->setObjectName(QStringLiteral("sbtnEditMaket"));
    buttons->addWidget(*start);
    buttons->addWidget(*edit);
    layout->addLayout(buttons);
}

void PickTransportInto(QWidget* owner, TComboEdit* edit)
{
    // The current Tag goes to the picker. Only a choice replaces both ID and text, so leaving the
    // picker keeps the filter as it was.
    if (auto c = Pickers().Transport(owner, QString::fromUtf8("Выбрать автомобиль"), edit->Tag, taAll))
        edit->setFilter(c->ID, c->MainNumber);
}

void PickCargoInto(QWidget* owner, TComboEdit* edit)
{
    if (auto c = Pickers().Cargo(owner, QString::fromUtf8("Выбрать продукцию"), edit->Tag))
        edit->setFilter(c->ID, c->CargoName);
}

QString ShortDirectionText(const QVariant& v)
{
    bool ok = false;
    const int d = v.toInt(&ok);
    // A null or non-numeric value gives an empty string, and so does any number other than 0 or 1,
    // such as 2.
    if (v.isNull() || !ok)
        return {};
    return d == 0 ? QStringLiteral("Ввоз") : d == 1 ? QStringLiteral("Вывоз") : QString();
}
