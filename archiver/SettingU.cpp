/*
 * Keeps the archive schedule in the globals DayStored, PeriodArchive and TimeArchive.
 * ReadArchiveSettings loads them from the program's ini with floors and defaults, and
 * FirstArchiveAfter places the first run after a given moment. The modal TfrmSetting dialog shows
 * the globals in spin boxes and a time edit. Only OK writes them back, saves them to the ini and
 * sets NextArchive from the dialog's now.
 */
#include "archiver/SettingU.h"

#include "archiver/DMU.h"
#include "common/FormHelpers.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Formats.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {
// The ini section that reads and writes share.
const QString kSetting = QStringLiteral("Setting");

// The locale's long time format is tried first, then "H:mm:ss", then "H:mm". "1:30" fails the
// first two and parses as 01:30; text that fits none gives an invalid time.
QTime parseTime(const QString& text)
{
    const QLocale locale;
    QTime t = locale.toTime(text.trimmed(), QLocale::LongFormat);
    for (const char* f : {"H:mm:ss", "H:mm"})
        if (!t.isValid())
            t = QTime::fromString(text.trimmed(), QLatin1String(f));
    return t;
}
} // namespace

void ReadArchiveSettings()
{
    const IniFile ini = programIni();
    // a hand-edited file may hold anything: below the dialog's ranges the
    // schedule and the removal would misbehave
    DayStored = qMax(0, ini.readInteger(kSetting, QStringLiteral("DayStored"), 70));
    // Values below the floors are raised to them: -5 days stored becomes 0, and a period of 0
    // becomes 1.
    PeriodArchive = qMax(1, ini.readInteger(kSetting, QStringLiteral("PeriodArchive"), 3));
    const QTime t = parseTime(ini.readString(kSetting, QStringLiteral("TimeArchive"), QStringLiteral("01:00:00")));
    // An unparseable time falls back to 01:00:00, the same as the default.
    TimeArchive = t.isValid() ? t : QTime(1, 0, 0);
}

// The run falls today at TimeArchive unless that moment has passed. With TimeArchive 01:00, now
// 09:00 gives tomorrow 01:00, and now exactly 01:00:00 gives now itself.
QDateTime FirstArchiveAfter(const QDateTime& now)
{
    QDateTime next(now.date(), TimeArchive);
    if (now > next)
        next = next.addDays(1);
    return next;
}

// now_ is kept so that OK reckons the next run from the date the dialog was opened with.
TfrmSetting::TfrmSetting(QWidget* owner, QDateTime now) : QDialog(owner), now_(std::move(now))
{
    setObjectName(QStringLiteral("frmSetting"));
    setWindowTitle(QStringLiteral("Настройки"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(InfoBanner(QStringLiteral("Настройки архивирования базы данных") + u'\n' +
                                     QStringLiteral("Изменения вступят в силу после нажатия на кнопку ОК."),
                                 this));

    auto* group = new QGroupBox(QStringLiteral(" Параметры автоматической архивации "), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Архивировать каждые"), group), 0, 0);
    sePeriodArchive = new QSpinBox(group);
    sePeriodArchive->setObjectName(QStringLiteral("sePeriodArchive"));
    sePeriodArchive->setRange(1, 30);
    sePeriodArchive->setToolTip(QStringLiteral("Диапазон 1 ... 30"));
    grid->addWidget(sePeriodArchive, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("дня (дней)"), group), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Время автоматической архивации :"), group), 1, 0);
    dtpTimeArchive = new QTimeEdit(group);
    dtpTimeArchive->setObjectName(QStringLiteral("dtpTimeArchive"));
    dtpTimeArchive->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    grid->addWidget(dtpTimeArchive, 1, 1, 1, 2);
    layout->addWidget(group);

    auto* days = new QHBoxLayout;
    days->addWidget(new QLabel(QStringLiteral("Количество дней событий в текущей БД :"), this));
    seDayStored = new QSpinBox(this);
    seDayStored->setObjectName(QStringLiteral("seDayStored"));
    seDayStored->setRange(0, 1095);
    seDayStored->setToolTip(QStringLiteral("Диапазон 0 ... 1095 (0 - все события после архивации будут удалены)"));
    days->addWidget(seDayStored);
    layout->addLayout(days);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btOk = new QPushButton(QStringLiteral("ОК"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);

    // setValue clamps to the spin ranges, so a period of 40 from the ini shows as 30 and is saved
    // as 30 on OK.
    sePeriodArchive->setValue(PeriodArchive);
    seDayStored->setValue(DayStored);
    dtpTimeArchive->setTime(TimeArchive);

    connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The size is fixed from the size hint, which is why this comes after every widget is laid
    // out.
    setFixedSize(sizeHint());
}

void TfrmSetting::btOkClick()
{
    DayStored = seDayStored->value();
    PeriodArchive = sePeriodArchive->value();
    TimeArchive = dtpTimeArchive->time();
    // The next run is the dialog's date at the new time plus the period. Opened on day D with
    // 01:00 and a period of 3, it falls on D+3 at 01:00.
    NextArchive = QDateTime(now_.date(), TimeArchive).addDays(PeriodArchive);
    IniFile ini = programIni();
    ini.writeInteger(kSetting, QStringLiteral("DayStored"), DayStored);
    ini.writeInteger(kSetting, QStringLiteral("PeriodArchive"), PeriodArchive);
    // The time is stored as text, and ReadArchiveSettings reads it back through parseTime.
    ini.writeString(kSetting, QStringLiteral("TimeArchive"), FormatDateTime(QStringLiteral("tt"), QDateTime(now_.date(), TimeArchive)));
    // The globals change only above, so Cancel leaves them and the ini as they were.
    accept();
}
