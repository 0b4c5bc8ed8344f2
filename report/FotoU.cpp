/*
 * The photo tab: two optional period bounds and the vehicle and cargo filters become the
 * parameters of the photo browser's dataset. The browser is shown only when the query returns
 * rows. The check boxes, dates, times and enabled states are read from the ini section "Foto" when
 * the tab is built and written back when it is destroyed. The frame publishes itself through
 * frFoto, which is cleared only while it still points here.
 */
#include "report/FotoU.h"

#include "common/Dataset.h"
#include "common/DBConnection.h"
#include "common/ProgramSettings.h"
#include "dictionaries/Pickers.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/MessageBox.h"
#include "report/ComboEditU.h"
#include "report/FrameHelpers.h"
#include "report/NettoU.h"
#include "report/ViewFotoU.h"
#include "report/WaitU.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QGroupBox>

#include <functional>

TfrFoto* frFoto = nullptr;

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }
const QString kSection = QStringLiteral("Foto");
} // namespace

TfrFoto::TfrFoto(QWidget* owner) : QWidget(owner)
{
    frFoto = this;
    setObjectName(QStringLiteral("frFoto"));
    // The caption becomes the title of the tab's message boxes. The owner is looked up among the
    // tab pages, so it must already be a page of its tab widget, or its window title is used
    // instead.
    caption_ = TabCaptionOf(owner);
    ShowBrowser = [](TfrmViewFoto& b) { ui::execDialog(b); };
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 4);
    l->addWidget(HeaderPanel(u("Введите параметры запроса"), this));
    auto* group = new QGroupBox(u(" Период выборки событий "), this);
    auto* period = new QGridLayout(group);
    // The start bound defaults to 00:00 and the end bound, made with end true, to 23:59:59, both
    // on today's date.
    const TPeriodRow b = MakePeriodRow("cbDTBegin", u("События начиная с даты :"), "dtpDateBegin", "dtpTimeBegin",
                                       false, period, 0, group);
    const TPeriodRow e = MakePeriodRow("cbDTEnd", u("События заканчивая датой :"), "dtpDateEnd", "dtpTimeEnd", true,
                                       period, 1, group);
    cbDTBegin = b.check;
    dtpDateBegin = b.date;
    dtpTimeBegin = b.time;
    cbDTEnd = e.check;
    dtpDateEnd = e.date;
    dtpTimeEnd = e.time;
    l->addWidget(group);

    auto* filters = new QGridLayout;
    filters->setColumnStretch(1, 1);
    edTransport = AddFilterRow(filters, 0, "edTransport", u("Автомобиль :"), u(kAnyTransport), &btnTransport,
                               "btnTransport", this);
    edCargo = AddFilterRow(filters, 1, "edCargo", u("Продукция :"), u(kAnyCargo), &btnCargo, "btnCargo", this);
    l->addLayout(filters);
    l->addStretch(1);
    sbStartReport = new QPushButton(u("Посмотреть фото"), this);
    sbStartReport->setObjectName(QStringLiteral("sbStartReport"));
    l->addWidget(sbStartReport);

    connect(edTransport, &TComboEdit::buttonClicked, this, [this] { PickTransportInto(this, edTransport); });
    connect(edCargo, &TComboEdit::buttonClicked, this, [this] { PickCargoInto(this, edCargo); });
    connect(sbStartReport, &QPushButton::clicked, this, [this] { sbStartReportClick(); });
    // Settings are restored only after every picker exists, because the ini keys are the widgets'
    // object names.
    RestoreSettings();
}

TfrFoto::~TfrFoto()
{
    SaveSettings();
    if (frFoto == this)
        frFoto = nullptr;
}

void TfrFoto::SaveSettings()
{
    IniFile ini = programIni();
    TPeriodRow{cbDTBegin, dtpDateBegin, dtpTimeBegin}.Save(ini, kSection);
    TPeriodRow{cbDTEnd, dtpDateEnd, dtpTimeEnd}.Save(ini, kSection);
}

void TfrFoto::RestoreSettings()
{
    const IniFile ini = programIni();
    TPeriodRow{cbDTBegin, dtpDateBegin, dtpTimeBegin}.Restore(ini, kSection);
    TPeriodRow{cbDTEnd, dtpDateEnd, dtpTimeEnd}.Restore(ini, kSection);
}

bool TfrFoto::CheckPeriod()
{
    // An unchecked bound becomes an invalid QDateTime. The order is tested only when both bounds
    // are checked: begin 10.05 08:00 with end 10.05 07:00 fails, while a single bound always
    // passes.
    DTBegin = cbDTBegin->isChecked() ? QDateTime(dtpDateBegin->date(), dtpTimeBegin->time()) : QDateTime();
    DTEnd = cbDTEnd->isChecked() ? QDateTime(dtpDateEnd->date(), dtpTimeEnd->time()) : QDateTime();
    return !(cbDTBegin->isChecked() && cbDTEnd->isChecked() && DTBegin > DTEnd);
}

void TfrFoto::sbStartReportClick()
{
    if (!CheckPeriod()) {
        ui::showMessage(u("Некорректно задан временной интервал. Дата начала больше даты окончания."),
                        u("Неверный параметр"), ui::Icon::Error, ui::Ok, ui::NoButton, this);
        return;
    }
    ShowWait(u("Выполняется запрос..."));
    TfrmViewFoto browser(this);
    try {
        TDataset& q = *browser.qFoto;
        // Each bound goes as a pair: its _USE flag is 1 only when its box is checked, and
        // otherwise a fixed date goes with flag 0.
        q.setParam(QStringLiteral("DT_BEGIN_USE"), cbDTBegin->isChecked() ? 1 : 0);
        q.setParam(QStringLiteral("DT_BEGIN"), cbDTBegin->isChecked() ? DTBegin : QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        q.setParam(QStringLiteral("DT_END_USE"), cbDTEnd->isChecked() ? 1 : 0);
        q.setParam(QStringLiteral("DT_END"), cbDTEnd->isChecked() ? DTEnd : QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        // A Tag of -1 is passed as is when the filter shows any vehicle or any cargo.
        q.setParam(QStringLiteral("TRANSPORT_ID"), edTransport->Tag);
        q.setParam(QStringLiteral("CARGO_ID"), edCargo->Tag);
        q.open();
        // The count is read after moving to the last row, and the cursor returns to the first row
        // before the browser opens.
        q.last();
        browser.SetStatusPanel(0, u("Количество записей: ") + QString::number(q.recordCount()));
        // The wait window is closed before either the browser or the empty-result message appears,
        // so neither sits under it.
        HideWait();
        if (q.recordCount() > 0) {
            q.first();
            ShowBrowser(browser);
        } else {
            ui::showMessage(u("По вашему запросу в базе данных нет ни одной записи."), caption_,
                            ui::Icon::Information, ui::Ok, ui::NoButton, this);
        }
    } catch (const EDatabaseError&) {
        // A database error from any step above ends here, and the browser is not shown.
        ui::showMessage(u("Ошибка при выполнение запроса."), caption_, ui::Icon::Error, ui::Ok, ui::NoButton, this);
        HideWait();
    }
}
