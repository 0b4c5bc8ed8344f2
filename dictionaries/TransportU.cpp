/*
 * The vehicle dictionary window: browsing, adding and editing vehicles, and choosing one in a mode
 * the caller sets through TransportAction. Outside select-only mode the toolbar gets three
 * exclusive filter toggles and two bulk actions on stored tares. ListShow opens the list through
 * ApplyFilter, and BindParams turns the checked toggle into the query's three flag parameters. A
 * bottom panel shows the current vehicle's stored tare and gross and is refreshed whenever the row
 * changes or the model resets. ConfirmSelect warns when the chosen vehicle had a net weighing
 * within the minimum interval, and reports that through PassBack.
 */
#include "dictionaries/TransportU.h"

#include "common/DBConnection.h"
#include "common/SharedRecords.h"
#include "dictionaries/DictContext.h"
#include "dictionaries/DictFormats.h"
#include "dictionaries/DictIcons.h"
#include "dictionaries/DictSql.h"
#include "platform/text/Formats.h"
#ifndef DICT_SELECT_ONLY
#include "dictionaries/AddEdtTransU.h"
#endif

#include <QActionGroup>
#include <QDateTime>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>
#include <QToolBar>

namespace {

// The stored tare and gross come from the vehicle's weighings. COMMENTS is
// read by the edit dialog for its one vehicle, so that a long list does not
// fetch a memo per row.
const char* const kColumns =
    "SELECT TRANSPORT.ID, TRANSPORT.MAIN_NUMBER, TRANSPORT.EVENT_TARA_ID, EVENT_TARA.TARA, "
    "EVENT_TARA.DT_EVENT TARA_DT_EVENT, TRANSPORT.EVENT_BRUTTO_ID, EVENT_BRUTTO.BRUTTO, "
    "EVENT_BRUTTO.DT_EVENT BRUTTO_DT_EVENT, EVENT_BRUTTO.DIRECTION BRUTTO_DIRECTION, TRANSPORT.ORGANIZATION_ID, "
    "ORGANIZATION.NAME ORGANIZATION_NAME, TRANSPORT.MARKA_ID, MARKA.NAME MARKA_NAME, TRANSPORT.DRIVER_ID, "
    "DRIVER.FIO DRIVER_FIO, TRANSPORT.TRAILER_ID, TRAILER.NUMBER TRAILER_NUMBER, TRAILER.MARKA_ID "
    "TRAILER_MARKA_ID, TRAILER_MARKA.NAME TRAILER_MARKA_NAME FROM TRANSPORT LEFT JOIN ORGANIZATION ON "
    "ORGANIZATION.ID = TRANSPORT.ORGANIZATION_ID LEFT JOIN MARKA ON MARKA.ID = TRANSPORT.MARKA_ID LEFT JOIN "
    "DRIVER ON DRIVER.ID = TRANSPORT.DRIVER_ID LEFT JOIN EVENT_TARA ON EVENT_TARA.ID = TRANSPORT.EVENT_TARA_ID "
    "LEFT JOIN EVENT_BRUTTO ON EVENT_BRUTTO.ID = TRANSPORT.EVENT_BRUTTO_ID LEFT JOIN TRAILER ON TRAILER.ID = "
    "TRANSPORT.TRAILER_ID LEFT JOIN MARKA TRAILER_MARKA ON TRAILER_MARKA.ID = TRAILER.MARKA_ID ";

// The three flags are joined by OR, and the toggles are exclusive, so a single flag decides the
// result. With ALL_TRANSPORT = 1 every vehicle is listed. With only TARA_TRANSPORT = 1, only
// vehicles whose EVENT_TARA_ID is set are listed.
const QString& selectSql()
{
    static const QString s = QLatin1String(kColumns) +
                             QStringLiteral("WHERE (:ALL_TRANSPORT = 1) OR ((:TARA_TRANSPORT = 1) AND "
                                            "(TRANSPORT.EVENT_TARA_ID IS NOT NULL)) OR ((:BRUTTO_TRANSPORT = 1) "
                                            "AND (TRANSPORT.EVENT_BRUTTO_ID IS NOT NULL)) ORDER BY "
                                            "TRANSPORT.MAIN_NUMBER");
    return s;
}

// This query has no WHERE clause and so no parameters. It pairs with the select-only setup, where
// BindParams binds nothing.
const QString& everyVehicleSql()
{
    static const QString s = QLatin1String(kColumns) + QStringLiteral("ORDER BY TRANSPORT.MAIN_NUMBER");
    return s;
}

const TDictSpec& spec()
{
    static const TDictSpec s = [] {
        // The spec keeps only const char* pointers. These byte arrays are function-local statics
        // so that the pointers stay valid for the life of the program. A temporary from toUtf8()
        // would be destroyed at once and leave the pointers dangling.
        static const QByteArray sql = selectSql().toUtf8();
        static const QByteArray all = everyVehicleSql().toUtf8();
        TDictSpec d;
        d.section = "Transport";
        d.minWidth = 520;
        d.minHeight = 450;
        d.selectSql = sql.constData();
        d.columns = {{"MAIN_NUMBER", "Гос. номер", 72},
                     {"MARKA_NAME", "Марка", 88},
                     {"ORGANIZATION_NAME", "Организация - владелец автомобиля", 258},
                     {"DRIVER_FIO", "Водитель", 145},
                     {"TRAILER_NUMBER", "Гос. номер прицепа", 100},
                     {"TRAILER_MARKA_NAME", "Марка прицепа", 100}};
        d.searchLabel = "Поиск по гос. номеру :";
        d.searchEdit = "edFindTransport";
        d.searchField = "MAIN_NUMBER";
        d.searchHint = "Введите номер автомобиля...";
        d.searchUpper = true;
        d.add = {"tbAddTrans", "Добавить ТС"};
        d.edit = {"tbEditTrans", "Редактировать ТС"};
        d.del = {"tbDelTrans", "Удалить ТС"};
        d.columnChooser = true;
        d.rightAdd = "ADD_TRANS";
        d.rightEdit = "EDIT_TRANS";
        d.rightDel = "DEL_TRANS";
        d.idAtCreation = -1;
        d.presetFrom = 1;
#ifndef DICT_SELECT_ONLY
        d.editor = [](TDictList& l) -> TDictEditDialog* { return new TfrmAddEditTrans(l); };
        d.editCaption = "Редактировать автомобиль";
        d.reloadAfterDialog = true;
#endif
        d.table = "TRANSPORT";
        d.selectEmpty = "Не указан автомобиль для его выбора.";
        d.editEmpty = "Не указан автомобиль для его редактирования.";
        d.deleteEmpty = "В базе данных нет автомобилей.";
        d.deleteQuestion = "После удалении автомобиля из базы данных пропадут все взвешивания и ТТН связанные с ним. "
                           "Удалить этот автомобиль?";
        d.deleteQuestionIcon = ui::Icon::Warning;
        d.deleteFailed = "Произошла ошибка при удалении автомобиля из базы данных - возможно, эти сведения "
                         "используются еще и в другом месте программы?";
        d.deleteFailedIcon = ui::Icon::Error;
        d.selectOnly.info = "Траснпортные средства";
        // The select-only columns and search label go with everyVehicleSql, which lists every
        // vehicle without the filter flags.
        d.selectOnly.selectSql = all.constData();
        d.selectOnly.columns = {{"MAIN_NUMBER", "Номер", 72},
                                {"MARKA_NAME", "Марка", 88},
                                {"ORGANIZATION_NAME", "Организация - владелец автомобиля", 258},
                                {"DRIVER_FIO", "Водитель", 145},
                                {"TRAILER_NUMBER", "Номер прицепа", 100},
                                {"TRAILER_MARKA_NAME", "Марка прицепа", 100}};
        d.selectOnly.searchLabel = "Поиск автомобиля по номеру :";
        d.selectOnly.cancelText = "Закрыть";
        return d;
    }();
    return s;
}

// In select-only mode, or when the context gives no MassaPattern callback, the fixed three-decimal
// tonne pattern is used.
QString massaPattern()
{
    if (TDictList::SelectOnly())
        return QStringLiteral("0.000 т");
    const TDictContext& c = DictContext();
    return c.MassaPattern ? c.MassaPattern() : QStringLiteral("0.000 т");
}

// The null entry is the slot where ConfirmSelect inserts the time of the last net weighing. The "
// " entries become spacer lines once the lines are joined with CRLF.
const char* const kIntervalLines[] = {
    "ВНИМАНИЕ. Не выдержан минимальный интервал между взвешиваниями веса Нетто для данного автомобиля.",
    " ",
    nullptr, // the time of the last net weighing
    " ",
    "Возможно, что этот автомобиль пытается два раза подряд произвести взвешивание одного и того же груза.",
    "Если вы сейчас произведете взвешивание этого автомобиля, то в отчете взвешиваний будет печататься особая "
    "отметка о том, что оператор произвел взвешивание автомобиля - нарушителя.",
    " ",
    "Вы все равно желаете выбрать этот автомобиль для расчета Нетто ?",
};

const char* const kModeNote =
    "Режим расчета НЕТТО за один или за два шага настраивается в программе \"Администратор Комплекса\" (закладка "
    "\"АРМы весовщика\" - режим редактирования - закладка \"Основные\").";

} // namespace

// The filter toggles exist only outside select-only mode; in select-only mode those pointers stay
// null. The weighing panel is built in both modes.
TfrmTransport::TfrmTransport(QWidget* owner) : TDictList(spec(), owner, false)
{
    setObjectName(QStringLiteral("frmTransport"));
    if (!SelectOnly())
        BuildWorkstationTools();

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel_Bottom"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(2, 2, 2, 2);
    // Each row holds two label/field pairs. Column col puts its label in grid column col*2 and its
    // field in col*2+1; for example, col 1 uses grid columns 2 and 3. The fields are read-only
    // because they only show stored weighings.
    const auto field = [&](int row, int col, const char* label, const char* name) {
        grid->addWidget(new QLabel(DictText(label), panel), row, col * 2);
        auto* e = new QLineEdit(panel);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(true);
        grid->addWidget(e, row, col * 2 + 1);
        return e;
    };
    const bool so = SelectOnly();
    // Select-only mode uses the longer labels.
    edTara = field(0, 0, so ? "Вес \"Тара\" :" : "Тара  :", "edTara");
    edTaraDate = field(0, 1, so ? "Дата замера тары :" : "Дата тары :", "edTaraDate");
    edBrutto = field(1, 0, so ? "Вес \"Брутто\" :" : "Брутто  :", "edBrutto");
    edBruttoDate = field(1, 1, so ? "Дата замера брутто :" : "Дата брутто :", "edBruttoDate");
    edDirection = field(2, 0, "Направление :", "edDirection");
    AddBottomWidget(panel);
    // A reopened list (after a filter change or a reload) resets the model, and that also
    // refreshes the panel.
    connect(Data(), &TDictModel::currentRowChanged, this, [this] { ShowWeighings(); });
    connect(Data(), &QAbstractItemModel::modelReset, this, [this] { ShowWeighings(); });
}

void TfrmTransport::BuildWorkstationTools()
{
    // A fixed 16-pixel spacer separates these tools from the base toolbar's actions.
    auto* wide = new QWidget(TB_Main);
    wide->setFixedWidth(16);
    TB_Main->addWidget(wide);
    tbFillTransortTara = TB_Main->addAction(DictIcon(TDictIcon::FillTara), DictText("Назначить всем автомобилям последнюю тару"));
    tbFillTransortTara->setObjectName(QStringLiteral("tbFillTransortTara"));
    tbDropTransortTara = TB_Main->addAction(DictIcon(TDictIcon::DropTara), DictText("Сбросить всем автомобилям последнюю тару"));
    tbDropTransortTara->setObjectName(QStringLiteral("tbDropTransortTara"));
    // one of the two bulk actions, by how the workstation weighs; no right is needed
    tbFillTransortTara->setEnabled(!ProgramInfo.WeighTwice);
    tbDropTransortTara->setEnabled(ProgramInfo.WeighTwice);
    connect(tbFillTransortTara, &QAction::triggered, this, [this] { FillTransportTaraClick(); });
    connect(tbDropTransortTara, &QAction::triggered, this, [this] { DropTransportTaraClick(); });

    auto* label = new QLabel(DictText(" Фильтр транспорта :  "), TB_Main);
    TB_Main->addWidget(label);
    // Because the group is exclusive, at most one filter toggle is checked at a time, which keeps
    // the query's three flags consistent.
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    const auto toggle = [&](const char* name, TDictIcon icon, const char* hint) {
        QAction* a = TB_Main->addAction(DictIcon(icon), DictText(hint));
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        group->addAction(a);
        // Changing the filter reopens the list and keeps the current vehicle if it is still shown.
        connect(a, &QAction::triggered, this, [this] { ApplyFilter(true); });
        return a;
    };
    tbAllTrans = toggle("tbAllTrans", TDictIcon::AllTrans, "Показать весь транспорт");
    tbTaraTrans = toggle("tbTaraTrans", TDictIcon::TaraTrans, "Показать транспорт с завешенной тарой");
    tbButtoTrans = toggle("tbButtoTrans", TDictIcon::BruttoTrans, "Показать транспорт с завешенным брутто");
    // The initial "all vehicles" state must be set here, because BindParams reads the toggles when
    // the list first opens.
    tbAllTrans->setChecked(true);
}

// Rights are applied before opening. Select-only mode has no toggles, so the list is opened
// directly. A preset ID above zero is then located in the opened list.
void TfrmTransport::ListShow()
{
    ApplyRights();
    if (SelectOnly())
        OpenList();
    else
        ApplyFilter(false);
    if (ID > 0)
        LocateID(ID);
    edFind->setFocus();
}

void TfrmTransport::BindParams(TDictModel& data)
{
    // In select-only mode the toggles are null and the select-only SQL takes no parameters, so
    // nothing is bound.
    if (SelectOnly())
        return;
    data.setParam(QStringLiteral("ALL_TRANSPORT"), tbAllTrans->isChecked() ? 1 : 0);
    data.setParam(QStringLiteral("TARA_TRANSPORT"), tbTaraTrans->isChecked() ? 1 : 0);
    data.setParam(QStringLiteral("BRUTTO_TRANSPORT"), tbButtoTrans->isChecked() ? 1 : 0);
}

void TfrmTransport::ApplyFilter(bool keepCurrent)
{
    // The current vehicle is remembered only when asked to and when the list is not empty; 0 means
    // nothing is relocated. For example, a current ID of 42 is located again after the reopen, if
    // the new filter still shows it.
    const int keep = keepCurrent && !IsEmpty() ? CurrentID() : 0;
    Data()->close();
    // A caller's taTara or taBrutto mode forces the matching toggle and disables add and all three
    // toggles. This is repeated on every call, so user clicks cannot leave that mode.
    if (TransportAction == taTara || TransportAction == taBrutto) {
        (TransportAction == taTara ? tbTaraTrans : tbButtoTrans)->setChecked(true);
        for (QAction* a : {tbAdd, tbAllTrans, tbTaraTrans, tbButtoTrans})
            a->setEnabled(false);
    }
    OpenList();
    if (keep > 0)
        LocateID(keep);
}

void TfrmTransport::ShowWeighings()
{
    const QString pattern = massaPattern();
    // A null value, such as a vehicle with no stored tare after the LEFT JOIN, shows as empty text
    // instead of a formatted zero.
    const auto mass = [&](const char* f) {
        const QVariant v = FieldValue(QLatin1String(f));
        return v.isNull() ? QString() : FormatFloat(pattern, v.toDouble());
    };
    edTara->setText(mass("TARA"));
    edTaraDate->setText(DateTimeText(FieldValue(QStringLiteral("TARA_DT_EVENT"))));
    edBrutto->setText(mass("BRUTTO"));
    edBruttoDate->setText(DateTimeText(FieldValue(QStringLiteral("BRUTTO_DT_EVENT"))));
    edDirection->setText(DirectionText(FieldValue(QStringLiteral("BRUTTO_DIRECTION"))));
}

void TfrmTransport::FillResult()
{
    // PassBack is cleared here; only ConfirmSelect sets it to true.
    ID = CurrentID();
    PassBack = false;
}

bool TfrmTransport::ConfirmSelect()
{
    // No check is made in select-only mode, when the workstation's minimum interval is zero or
    // less, or when the caller's mode is taAll.
    if (SelectOnly() || ProgramInfo.MinPassBack <= 0 || TransportAction == taAll)
        return true;
    // "Now" is the server's: weighing times are the server's too, and a
    // workstation's clock may be off.
    QDateTime last;
    // The query finds the latest net weighing of the vehicle in ID that falls within the last
    // MinPassBack minutes. The offset is in seconds and computed in 64 bits; for example,
    // MinPassBack 15 gives DATEADD(-900 SECOND).
    try {
        QSqlDatabase db = DictDatabase();
        last = ExecSql(db,
                       QStringLiteral("SELECT MAX(EVENT_NETTO.DT_EVENT) FROM EVENT_NETTO LEFT JOIN EVENT_BRUTTO ON "
                                      "EVENT_BRUTTO.ID = EVENT_NETTO.EVENT_BRUTTO_ID WHERE "
                                      "(EVENT_BRUTTO.TRANSPORT_ID = ?) AND "
                                      "(EVENT_NETTO.DT_EVENT >= DATEADD(? SECOND TO CURRENT_TIMESTAMP))"),
                       {ID, -60LL * ProgramInfo.MinPassBack})
                   .toDateTime();
    } catch (const EDatabaseError& e) {
        ShowDBError(e.text(), this);
        // If the database fails, the error is shown and the selection is refused.
        return false;
    }
    // With no net weighing in the window, MAX gives NULL. This leaves `last` invalid, and the
    // vehicle can be chosen without a question.
    if (!last.isValid())
        return true;
    // PassBack is set as soon as a recent net weighing is found, before the operator answers.
    PassBack = true;
    QStringList lines;
    // Each null entry of kIntervalLines is replaced by the line that carries the time of the last
    // net weighing.
    for (const char* l : kIntervalLines)
        lines << (l ? DictText(l)
                    : DictText("Этот автомобиль уже замерял Нетто :    [ ") +
                          FormatDateTime(QStringLiteral("dd.mm.yyy hh:nn"), last) + DictText(" ]."));
    // No is the default button, so the vehicle is only chosen on an explicit Yes.
    return ui::showMessage(lines.join(QStringLiteral("\r\n")), DictText("Нарушение интервала взвешиваний"),
                           ui::Icon::Warning, ui::Yes | ui::No, ui::No, this) == ui::Yes;
}

// The message is built from four paragraphs separated by " " lines, and the third paragraph is
// always kModeNote. It returns true only when the operator answers Yes; No is the default.
bool TfrmTransport::BulkQuestion(const char* caption, const char* first, const char* second, const char* fourth)
{
    const QString text = QStringList{DictText(first), QStringLiteral(" "), DictText(second), QStringLiteral(" "),
                                     DictText(kModeNote), QStringLiteral(" "), DictText(fourth)}
                             .join(QStringLiteral("\r\n"));
    return ui::showMessage(text, DictText(caption), ui::Icon::Warning, ui::Yes | ui::No, ui::No, this) == ui::Yes;
}

// The statement runs through RunCommitted. On a database error the message is shown and the list
// is not reloaded. On success the list is reloaded so that the panel shows the changed tares.
void TfrmTransport::RunBulk(const QString& sql)
{
    try {
        RunCommitted([&](QSqlDatabase& db) { ExecSql(db, sql); });
    } catch (const EDatabaseError& e) {
        ShowDBError(e.text(), this);
        return;
    }
    Reload();
}

void TfrmTransport::FillTransportTaraClick()
{
    if (!BulkQuestion("Переход в режим расчета НЕТТО за 1 шаг",
                      "В случае, если после режима расчета НЕТТО за два шага (замер Тары и замер Брутто), вы решили "
                      "перейти к работе в режиме расчета НЕТТО за один шаг (только замер Брутто), то можно избежать "
                      "первоначального взвешивания Тары для каждого автомобиля.",
                      "Просто выполните операцию присваивания сразу всем автомобилям значения их последней "
                      "завешенной Тары, которое хранится в базе, в таблице режима взвешивания за два шага.",
                      "Вы действительно хотите установить всем автомобилям значение их последней завешенной Тары?"))
        return;
    // Each vehicle's stored tare becomes its highest EVENT_TARA id. A vehicle with no tare
    // weighing gets NULL, because MAX over no rows is NULL.
    RunBulk(QStringLiteral("UPDATE TRANSPORT SET EVENT_TARA_ID = (SELECT MAX(EVENT_TARA.ID) FROM EVENT_TARA "
                           "WHERE EVENT_TARA.TRANSPORT_ID = TRANSPORT.ID)"));
}

void TfrmTransport::DropTransportTaraClick()
{
    if (!BulkQuestion("Переход в режим расчета НЕТТО за 2 шага",
                      "В случае, если после режима расчета НЕТТО за один шаг (только замер Брутто), вы решили "
                      "перейти к работе в режиме расчета НЕТТО за два шага (замер Тары и замер Брутто), то "
                      "необходимо сбросить сохраненные значения Тары для каждого автомобиля.",
                      "Просто выполните операцию сброса сразу всем автомобилям значения их Тары, которые хранятся в "
                      "базе, в таблице режима взвешивания за один шаг.",
                      "Вы действительно хотите сбросить всем автомобилям значение их завешенной Тары?"))
        return;
    // Every vehicle's stored tare link is cleared, whatever the current filter shows.
    RunBulk(QStringLiteral("UPDATE TRANSPORT SET EVENT_TARA_ID = NULL"));
}

#ifndef DICT_SELECT_ONLY
// The new plate is taken from the search text, or, if that is empty, from the context's recognised
// plate. The search is then cleared and the "all" toggle checked, so that the reopened list can
// show the new vehicle. The result of RunAdd is not checked.
void TfrmTransport::AddRecord()
{
    TfrmAddEditTrans d(*this);
    d.edMainNum->setText(edFind->text());
    const TDictContext& c = DictContext();
    if (d.edMainNum->text().isEmpty() && c.RecognisedPlate)
        d.edMainNum->setText(c.RecognisedPlate());
    edFind->clear();
    tbAllTrans->setChecked(true);
    d.RunAdd(DictText("Добавить автомобиль"), false);
    // whatever the result, the list shows every vehicle again
    ApplyFilter(true);
}

#else
// In a select-only build, adding a vehicle does nothing.
void TfrmTransport::AddRecord() {}
#endif
