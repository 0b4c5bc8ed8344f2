/*
 * Builds the weighings report frame: period rows, filter edits, a direction box with two sign
 * options, a template list, and five organisation dialogs created over the window. A start checks
 * the inputs and builds the net query from the base text, with one condition per active filter and
 * the template's first script line as its tail. It opens the query through TOpenedSource, so
 * errors and empty results show before any preview, and only then binds it as DBDataset and shows
 * the report. The direction and sign choices persist in the program's ini section between runs,
 * and frNetto points at the live frame.
 */
#include "report/NettoU.h"

#include "common/DBConnection.h"
#include "common/ProgramSettings.h"
#include "common/SettingsText.h"
#include "dictionaries/Pickers.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Formats.h"
#include "platform/ui/MessageBox.h"
#include "report/CheckOrgU.h"
#include "report/ComboEditU.h"
#include "report/DMU.h"
#include "report/FrameHelpers.h"
#include "report/MaketsU.h"
#include "report/NettoSource.h"
#include "report/NettoSql.h"
#include "report/WaitU.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

TfrNetto* frNetto = nullptr;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

const QString kSection = QStringLiteral("Netto");
const QString kQueryError = QStringLiteral("Ошибка при выполнение запроса.");

} // namespace

// The global pointer is set first. BuildControls must run before the settings, the template list
// and the organisation dialogs, since they all use its widgets. ShowReport defaults to the
// engine's preview and may be replaced.
TfrNetto::TfrNetto(QWidget* owner) : QWidget(owner)
{
    frNetto = this;
    setObjectName(QStringLiteral("frNetto"));
    caption_ = TabCaptionOf(owner);
    ShowReport = [](reportengine::Report& r, QWidget* parent) { return r.showPreview(parent); };
    BuildControls();
    // Template editing is enabled only when IsRightYes finds ADM in the user's grants.
    sbtnEditMaket->setEnabled(IsRightYes(UserInfo.Grants, QStringLiteral("ADM")));
    RestoreSettings();
    LoadMakets();
    frmTransportOrg = CreateOrgFilter(u("Выбрать владельца автомобиля"), edTransportOrg);
    frmGruzopoluchatel = CreateOrgFilter(u("Выбрать грузополучателя"), edGruzopoluchatel);
    frmGruzootpravitel = CreateOrgFilter(u("Выбрать грузоотправителя"), edGruzootpravitel);
    frmPunktPogruzki = CreateOrgFilter(u("Выбрать пункт погрузки"), edPunktPogruzki);
    frmPunktRazgruski = CreateOrgFilter(u("Выбрать пункт разгрузки"), edPunktRazgruski);
}

TfrNetto::~TfrNetto()
{
    // Saves the direction and sign choices, then closes the query and unbinds it from the report.
    SaveSettings();
    if (qNetto)
        qNetto->close();
    frReport.unbindDataSource(QStringLiteral("DBDataset"));
    // The dialogs are children of the top-level window, not of the frame, so the frame deletes
    // them itself.
    for (TfrmCheckOrg* f : {frmTransportOrg, frmGruzopoluchatel, frmGruzootpravitel, frmPunktPogruzki, frmPunktRazgruski})
        delete f;
    // Clears the global only if no newer frame has taken it.
    if (frNetto == this)
        frNetto = nullptr;
}

void TfrNetto::BuildControls()
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 4);
    l->addWidget(HeaderPanel(u("Введите параметры запроса"), this));

    auto* period = new QGridLayout;
    // Row 0 holds the begin bound and row 1 the end bound; each bound counts only while its check
    // box is on.
    const TPeriodRow begin = MakePeriodRow("cbDTBegin", u("События начиная с даты :"), "dtpDateBegin", "dtpTimeBegin",
                                           false, period, 0, this);
    const TPeriodRow end = MakePeriodRow("cbDTEnd", u("События заканчивая датой :"), "dtpDateEnd", "dtpTimeEnd", true,
                                         period, 1, this);
    cbDTBegin = begin.check;
    dtpDateBegin = begin.date;
    dtpTimeBegin = begin.time;
    cbDTEnd = end.check;
    dtpDateEnd = end.date;
    dtpTimeEnd = end.time;
    l->addLayout(period);

    auto* filters = new QGridLayout;
    filters->setColumnStretch(1, 1);
    int row = 0;
    // Each call takes the next grid row, so the order of the calls below is the order on screen;
    // the organisation filters get no reset button.
    auto addFilter = [&](const char* name, const char* label, const char* any, QToolButton** reset,
                         const char* resetName) {
        return AddFilterRow(filters, row++, name, u(label), u(any), reset, resetName, this);
    };
    edTransport = addFilter("edTransport", "Автомобиль :", kAnyTransport, &btnTransport, "btnTransport");
    edCargo = addFilter("edCargo", "Продукция :", kAnyCargo, &btnCargo, "btnCargo");
    edCargoDanger = addFilter("edCargoDanger", "Класс опасности :", kAnyCargoDanger, &btnCargoDanger,
                              "btnCargoDanger");
    edTransportOrg = addFilter("edTransportOrg", "Владелец автомобиля :", kAnyOrganization, nullptr, nullptr);
    edGruzopoluchatel = addFilter("edGruzopoluchatel", "Грузополучатель :", kAnyOrganization, nullptr, nullptr);
    edGruzootpravitel = addFilter("edGruzootpravitel", "Грузоотправитель :", kAnyOrganization, nullptr, nullptr);
    edPunktPogruzki = addFilter("edPunktPogruzki", "Пункт погрузки :", kAnyOrganization, nullptr, nullptr);
    edPunktRazgruski = addFilter("edPunktRazgruski", "Пункт разгрузки :", kAnyOrganization, nullptr, nullptr);
    edPayment = addFilter("edPayment", "Способ оплаты :", kAnyPayment, &btnPayment, "btnPayment");
    l->addLayout(filters);

    auto* direction = new QGroupBox(u(" Направление движения "), this);
    auto* dl = new QVBoxLayout(direction);
    cbDirection = new QComboBox(direction);
    cbDirection->setObjectName(QStringLiteral("cbDirection"));
    cbDirection->addItems({u("Любое направление продукции"), u("Ввоз продукции на предприятие"),
                           u("Вывоз продукции с предприятия")});
    cbDirection->setCurrentIndex(0);
    dl->addWidget(cbDirection);
    cbInMinus = new QCheckBox(u("Отнимать ввоз продукции от общего нетто"), direction);
    cbInMinus->setObjectName(QStringLiteral("cbInMinus"));
    cbInMinus->setChecked(true);
    cbOutMinus = new QCheckBox(u("Отнимать вывоз продукции от общего нетто"), direction);
    cbOutMinus->setObjectName(QStringLiteral("cbOutMinus"));
    dl->addWidget(cbInMinus);
    dl->addWidget(cbOutMinus);
    l->addWidget(direction);

    AddMaketPanel(l, this, &lbxMakets, &sbStartReport, &sbtnEditMaket);

    // Transport and cargo use the shared pickers, while hazard class and payment use this frame's
    // own; the organisation edits are wired in CreateOrgFilter.
    connect(edTransport, &TComboEdit::buttonClicked, this, [this] { PickTransportInto(this, edTransport); });
    connect(edCargo, &TComboEdit::buttonClicked, this, [this] { PickCargoInto(this, edCargo); });
    connect(edCargoDanger, &TComboEdit::buttonClicked, this, [this] { PickCargoDanger(); });
    connect(edPayment, &TComboEdit::buttonClicked, this, [this] { PickPayment(); });
    connect(sbStartReport, &QPushButton::clicked, this, [this] { sbStartReportClick(); });
    connect(sbtnEditMaket, &QPushButton::clicked, this, [this] { sbtnEditMaketClick(); });
    // A double-click on a template starts the report just as the button does.
    connect(lbxMakets, &QListWidget::itemDoubleClicked, this, [this] { sbStartReportClick(); });
}

TfrmCheckOrg* TfrNetto::CreateOrgFilter(const QString& caption, TComboEdit* edit)
{
    auto* f = new TfrmCheckOrg(window());
    f->setWindowTitle(caption);
    f->ComboEdit = edit;
    try {
        // Without DM no organisation list is loaded.
        if (DM)
            f->LoadOrg(DM->QZWDataBase);
    } catch (const EDatabaseError&) {
        // an organisation list that cannot be read chooses nothing
        edit->setFilter(0, u(kNoOrganization));
    }
    // The connection uses the dialog as its context, so it ends when the dialog is deleted.
    connect(edit, &TComboEdit::buttonClicked, f, [f] { ui::execDialog(*f); });
    return f;
}

void TfrNetto::LoadMakets()
{
    FillMaketList(lbxMakets, MaketsPath(), QStringLiteral(".frn"));
}

void TfrNetto::RestoreSettings()
{
    const IniFile ini = programIni();
    const int dir = ini.readInteger(kSection, QStringLiteral("cbDirection.ItemIndex"), 0);
    // An out-of-range stored index falls back to the first item, any direction.
    cbDirection->setCurrentIndex(dir >= 0 && dir < cbDirection->count() ? dir : 0);
    // The defaults match the initial state set in BuildControls: inbound subtracted, outbound not.
    cbInMinus->setChecked(ini.readBool(kSection, QStringLiteral("cbInMinus.Checked"), true));
    cbOutMinus->setChecked(ini.readBool(kSection, QStringLiteral("cbOutMinus.Checked"), false));
}

void TfrNetto::SaveSettings()
{
    IniFile ini = programIni();
    ini.writeInteger(kSection, QStringLiteral("cbDirection.ItemIndex"), cbDirection->currentIndex());
    ini.writeBool(kSection, QStringLiteral("cbInMinus.Checked"), cbInMinus->isChecked());
    ini.writeBool(kSection, QStringLiteral("cbOutMinus.Checked"), cbOutMinus->isChecked());
}

void TfrNetto::Error(const QString& text)
{
    ui::showMessage(text, caption_, ui::Icon::Error, ui::Ok, ui::NoButton, this);
}

QString TfrNetto::periodText(bool checked, const QDateTime& value, const char* none) const
{
    return checked ? DateTimeToStr(value) : u(none);
}

bool TfrNetto::CheckPeriod()
{
    // Also keeps the bounds for the query parameters and the captions for the report's period
    // memos; an unchecked bound shows a fixed text instead of a date.
    dtBegin_ = QDateTime(dtpDateBegin->date(), dtpTimeBegin->time());
    dtEnd_ = QDateTime(dtpDateEnd->date(), dtpTimeEnd->time());
    sDTBegin = periodText(cbDTBegin->isChecked(), dtBegin_, "C начала работы комплекса");
    sDTEnd = periodText(cbDTEnd->isChecked(), dtEnd_, "До конца работы комплекса");
    // Fails only when both bounds are on and begin is later; equal bounds pass.
    return !(cbDTBegin->isChecked() && cbDTEnd->isChecked() && dtBegin_ > dtEnd_);
}

QStringList TfrNetto::BuildQuery()
{
    // Conditions are added before RewriteSigns, since AddCondition spots the first one by
    // comparing with the unchanged base.
    QStringList sql = NettoBaseSql();
    // the period is bound as timestamps: no locale can change the text
    if (cbDTBegin->isChecked())
        AddCondition(sql, QStringLiteral("(EVENT_NETTO.DT_EVENT >= :DT_BEGIN)"));
    if (cbDTEnd->isChecked())
        AddCondition(sql, QStringLiteral("(EVENT_NETTO.DT_EVENT <= :DT_END)"));
    // Transport filters only with a Tag above 0, the other three from 0 up, so a cargo, hazard
    // class or payment with id 0 still filters.
    if (edTransport->Tag > 0)
        AddCondition(sql, QStringLiteral("(EVENT_BRUTTO.TRANSPORT_ID = %1)").arg(edTransport->Tag));
    if (edCargo->Tag >= 0)
        AddCondition(sql, QStringLiteral("(EVENT_BRUTTO.CARGO_ID = %1)").arg(edCargo->Tag));
    if (edCargoDanger->Tag >= 0)
        AddCondition(sql, QStringLiteral("(EVENT_BRUTTO.CARGO_DANGER_ID = %1)").arg(edCargoDanger->Tag));
    if (edPayment->Tag >= 0)
        AddCondition(sql, QStringLiteral("(EVENT_BRUTTO.PAYMENT_ID = %1)").arg(edPayment->Tag));
    const struct {
        TComboEdit* edit;
        TfrmCheckOrg* dialog;
        const char* field;
    } orgs[] = {{edTransportOrg, frmTransportOrg, "EVENT_BRUTTO.ORGANIZATION_TRANSPORT_ID"},
                {edGruzopoluchatel, frmGruzopoluchatel, "EVENT_BRUTTO.ORGANIZATION_POLUCHATEL_ID"},
                {edGruzootpravitel, frmGruzootpravitel, "EVENT_BRUTTO.ORGANIZATION_OTPRAVITEL_ID"},
                {edPunktPogruzki, frmPunktPogruzki, "TTN.PUNKT_POGRUZKI_ID"},
                {edPunktRazgruski, frmPunktRazgruski, "TTN.PUNKT_RASGRUSKI_ID"}};
    // An organisation filter adds a condition only when its Tag is 1; sbStartReportClick has
    // already refused a Tag of 0.
    for (const auto& o : orgs)
        if (o.edit->Tag == 1 && o.dialog)
            AddCondition(sql, o.dialog->GetOrgID(QString::fromLatin1(o.field)));
    if (cbDirection->currentIndex() > 0)
        AddCondition(sql, QStringLiteral("(EVENT_BRUTTO.DIRECTION = %1)").arg(cbDirection->currentIndex() - 1));
    RewriteSigns(sql, cbInMinus->isChecked(), cbOutMinus->isChecked());
    return sql;
}

void TfrNetto::sbStartReportClick()
{
    // Checks run in a fixed order (period, organisations, template), and each stops at its first
    // message before any query runs.
    if (!CheckPeriod())
        return Error(u("Некорректно задан временной интервал. Дата начала больше даты окончания."));
    const struct {
        TComboEdit* edit;
        const char* message;
    } orgChecks[] = {{edTransportOrg, "Не выбран ни один владелец автомобиля."},
                     {edGruzopoluchatel, "Не выбран ни один грузополучатель."},
                     {edGruzootpravitel, "Не выбран ни один грузоотправитель."},
                     {edPunktPogruzki, "Не выбран ни один пункт погрузки."},
                     {edPunktRazgruski, "Не выбран ни один пункт разгрузки."}};
    for (const auto& c : orgChecks)
        if (c.edit->Tag == 0)
            return Error(u(c.message));
    const QString file = SelectedMaketFile(lbxMakets);
    if (file.isEmpty())
        return Error(u("Не выбран ни один макет для печати."));

    ShowWait(u("Выполняется запрос..."));
    // The previous source is closed and unbound before it is dropped, so the report no longer
    // refers to it.
    if (qNetto) {
        qNetto->close();
        frReport.unbindDataSource(QStringLiteral("DBDataset"));
        qNetto.reset();
    }
    sql_ = BuildQuery();

    // a template that cannot be read never runs in place of the chosen one
    if (!frReport.loadFromFile(file)) {
        // Clearing drops whatever template was loaded earlier.
        frReport.clear();
        Error(reportengine::kFailureMessage);
        HideWait();
        return;
    }
    // the tail must stay a comment of the script, and the whole text one
    // plain SELECT (the engine and the server check that before it runs)
    const QString tail = frReport.scriptFirstLine();
    QString error;
    bool ok = IsSqlTailLine(tail);
    if (ok) {
        // The comment marks are dropped and the rest becomes the query's last line, e.g. "// ORDER
        // BY DT_EVENT" adds " ORDER BY DT_EVENT".
        sql_ << tail.mid(2);
        // The bounds are copied into the lambda, so later edits to the date fields do not change
        // this source. Parameter names match without regard to case, and unknown names bind null.
        const QDateTime b = dtBegin_, e = dtEnd_;
        auto source = std::make_shared<reportengine::SqlDataSource>(
            DM->QZWDataBase, SqlText(sql_), [b, e](const QString& name) -> QVariant {
                if (name.compare(QLatin1String("DT_BEGIN"), Qt::CaseInsensitive) == 0)
                    return b;
                if (name.compare(QLatin1String("DT_END"), Qt::CaseInsensitive) == 0)
                    return e;
                return {};
            });
        for (const char* f : {"DT_EVENT", "DT_TARA", "DT_BRUTTO", "DT_TTN", "DT_DOSTAVKI"})
            source->setFieldFormat(QString::fromLatin1(f), QStringLiteral("dd.mm.yyyy hh:nn"));
        for (const char* f : {"REAL_NETTO", "NETTO", "TARA", "BRUTTO"})
            source->setFieldFormat(QString::fromLatin1(f), QStringLiteral("0.000 т"));
        for (const char* f : {"PRICE", "CARGO_PRICE_TONNA", "PRICE_TRANS_TONNA"})
            source->setFieldFormat(QString::fromLatin1(f), QStringLiteral("0.00 руб"));
        source->setFieldFormat(QStringLiteral("CARGO_VALUME"), QStringLiteral("0.00 м3"));
        source->setFieldFormat(QStringLiteral("CARGO_LOSS"), QStringLiteral("0.00 %"));
        source->setFieldFormat(QStringLiteral("DOVER_DATE"), QStringLiteral("dd.mm.yyyy"));
        source->setFieldText(QStringLiteral("DIRECTION"), ShortDirectionText);
        // openNow runs the query at once, so an error or an empty result is known before the
        // preview, and the preview's first open reuses these rows.
        qNetto = std::make_shared<TOpenedSource>(source);
        ok = qNetto->openNow(&error);
    }
    if (!ok) {
        // only the error: a failed query says nothing about rows
        if (qNetto)
            qNetto->close();
        Error(kQueryError);
        HideWait();
        return;
    }
    // The wait notice is closed before any message below.
    HideWait();
    // With no rows the source stays open but unbound, and the next start closes it.
    if (!qNetto->hasRows()) {
        ui::showMessage(u("По вашему запросу в базе данных нет ни одной записи."), caption_, ui::Icon::Information,
                        ui::Ok, ui::NoButton, this);
        return;
    }
    frReport.setMemoText(QStringLiteral("Memo_DTBEGIN"), sDTBegin);
    frReport.setMemoText(QStringLiteral("Memo_DTEND"), sDTEnd);
    // Binding happens only now, after the query has returned rows; the memos show the period texts
    // from CheckPeriod.
    frReport.bindDataSource(QStringLiteral("DBDataset"), qNetto);
    frReport.setDatabase(DM->QZWDataBase);
    // ShowReport returns false when the preview fails; the source stays bound until the next start
    // or the destructor.
    if (!ShowReport(frReport, this))
        Error(reportengine::kFailureMessage);
}

void TfrNetto::sbtnEditMaketClick()
{
    const QString file = SelectedMaketFile(lbxMakets);
    if (file.isEmpty())
        return Error(u("Выберите макет для редактирования."));
    // The designer gets the database when DM exists and an empty one otherwise. design runs only
    // if the template loads, and either failure shows the same message.
    frReport.setDatabase(DM ? DM->QZWDataBase : QSqlDatabase());
    if (!frReport.loadFromFile(file) || !frReport.design(this))
        Error(reportengine::kFailureMessage);
}

void TfrNetto::PickCargoDanger()
{
    // The picker gets the current Tag; only a returned choice changes the filter, otherwise the
    // old one stays.
    if (auto c = Pickers().CargoDanger(this, u("Выбрать класс опасности"), edCargoDanger->Tag))
        edCargoDanger->setFilter(c->ID, c->CargoDangerName);
}

void TfrNetto::PickPayment()
{
    if (auto c = Pickers().Payment(this, u("Выбрать способ оплаты"), edPayment->Tag))
        edPayment->setFilter(c->ID, c->PaymentName);
}
