/*
 * Carries out the main window's net corrections (zeroing the net of the selected net row,
 * restoring it) and the zeroing of the weighing indicators. Each net command reads the row afresh
 * through CurrentFigures, checks that the net is in the state the command needs, asks the
 * operator, then calls ChangeNettoValue. ChangeNettoValue reads the row once more inside a
 * transaction and runs CHANGE_NETTO_VALUE only if nothing changed in between. EDatabaseError is
 * shown in a message box rather than passed on, and DM->qNetto is refreshed after a change or a
 * stale read. Indicator zeroing reads the shared BlockControl figures and sends RequestZero to
 * every thread in ComThreadList.
 */
#include "arm/NettoCorrections.h"

#include "arm/DMU.h"
#include "arm/KvArmU.h"
#include "common/DBConnection.h"
#include "common/Dataset.h"
#include "common/SharedRecords.h"
#include "devices/Device.h"
#include "platform/text/Formats.h"
#include "platform/ui/MessageBox.h"

#include <QSqlQuery>
#include <optional>
#include <QTabWidget>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Found stays false when no EVENT_NETTO row has the id. A null net or a missing gross row reads as
// 0, so null counts as zero in every comparison.
struct TNettoFigures {
    bool Found = false;
    double Netto = 0;
    double Brutto = 0;
};

// The row as the database holds it now, not as the grid last read it: another
// workstation may have zeroed or restored it meanwhile.
TNettoFigures ReadNettoFigures(QSqlDatabase& db, int id)
{
    QSqlQuery q(db);
    // The LEFT JOIN keeps a net row that has no gross row; its Brutto then reads 0 through
    // COALESCE.
    PrepareOrThrow(q, QStringLiteral("SELECT COALESCE(N.NETTO, 0), COALESCE(B.BRUTTO, 0) FROM EVENT_NETTO N "
                                     "LEFT JOIN EVENT_BRUTTO B ON B.ID = N.EVENT_BRUTTO_ID WHERE N.ID = ?"));
    q.addBindValue(id);
    ExecOrThrow(q);
    TNettoFigures f;
    // Only the first row is read; no row leaves Found false and both figures at 0.
    if (q.next()) {
        f.Found = true;
        f.Netto = q.value(0).toDouble();
        f.Brutto = q.value(1).toDouble();
    }
    return f;
}

void Show(TKvArm& w, const QString& text, ui::Icon icon)
{
    ui::showMessage(text, w.windowTitle(), icon, ui::Ok, ui::NoButton, &w);
}

void RefreshNetto(TKvArm& w)
{
    // Errors are shown here and not rethrown, so callers carry on after a failed refresh.
    try {
        DM->qNetto->refresh();
    } catch (const EDatabaseError& e) {
        Show(w, e.text(), ui::Icon::Error);
    }
}

const char* kGone = "Выбранной записи уже нет в базе данных.";
const char* kAlreadyZero = "Значение \"нетто\" для выбранной записи уже установлено в ноль.";
const char* kNotZero = "Значение \"нетто\" для выбранной записи неравно нулю.";

// Reads the current net row afresh; nothing when it is gone (then the grid
// is refreshed and the operator told).
std::optional<TNettoFigures> CurrentFigures(TKvArm& w, int id)
{
    try {
        const TNettoFigures f = ReadNettoFigures(DM->QZWDataBase, id);
        if (f.Found)
            return f;
        // The row is gone: the warning comes first, then the refresh at the end drops the row from
        // the grid.
        Show(w, u(kGone), ui::Icon::Warning);
    } catch (const EDatabaseError& e) {
        Show(w, e.text(), ui::Icon::Error);
        // A database error returns at once, without refreshing the grid.
        return std::nullopt;
    }
    RefreshNetto(w);
    return std::nullopt;
}

// Runs the correction and refreshes the grid; a row changed between the
// question and the call is left alone with the message that now applies.
void Change(TKvArm& w, int id, bool nettoWasZero)
{
    try {
        // The mismatch message follows the caller's expectation. A restore (true) that finds a
        // non-zero net shows kNotZero; a zeroing (false) that finds 0 shows kAlreadyZero.
        if (!ChangeNettoValue(DM->QZWDataBase, id, nettoWasZero))
            Show(w, u(nettoWasZero ? kNotZero : kAlreadyZero), ui::Icon::Warning);
    } catch (const EDatabaseError& e) {
        Show(w, e.text(), ui::Icon::Error);
    }
    // Runs on success, on a mismatch and after an error alike.
    RefreshNetto(w);
}

} // namespace

bool ChangeNettoValue(QSqlDatabase& db, int eventNettoId, bool nettoWasZero)
{
    bool done = false;
    // The check and the procedure run in the same transaction. done is set only after ExecOrThrow
    // returned, so an exception leaves it false.
    InTransaction(db, [&] {
        const TNettoFigures f = ReadNettoFigures(db, eventNettoId);
        // For example, zeroing passes false; if another workstation zeroed the row meanwhile,
        // (true) != false returns and nothing is written.
        if (!f.Found || (f.Netto == 0.0) != nettoWasZero)
            return;
        QSqlQuery q(db);
        PrepareOrThrow(q, QStringLiteral("EXECUTE PROCEDURE CHANGE_NETTO_VALUE (?, ?, ?)"));
        q.addBindValue(eventNettoId);
        q.addBindValue(ProgramInfo.ID);
        q.addBindValue(UserInfo.ID);
        ExecOrThrow(q);
        done = true;
    });
    return done;
}

void ZeroNettoClick(TKvArm& w)
{
    // The net tab is brought forward before any message, so the row being acted on is the one on
    // view.
    if (w.pgMain->currentWidget() != w.tsNetto)
        w.pgMain->setCurrentWidget(w.tsNetto);
    if (DM->qNetto->isEmpty()) {
        Show(w, u("Нет записей для обнуления значения \"нетто\"."), ui::Icon::Error);
        return;
    }
    // Only the ID is taken from the grid. The decision below uses the figures just read from the
    // database.
    const int id = DM->qNetto->fieldValue(QStringLiteral("ID")).toInt();
    const std::optional<TNettoFigures> f = CurrentFigures(w, id);
    if (!f)
        return;
    // Already zero in the database: after the warning, the refresh makes the grid show the stored
    // zero.
    if (f->Netto == 0.0) {
        Show(w, u(kAlreadyZero), ui::Icon::Warning);
        RefreshNetto(w);
        return;
    }
    // The default button is Yes here; the restore question defaults to No.
    if (ui::showMessage(u("Вы действительно хотите обнулить значение \"нетто\" выбранной записи?"), w.windowTitle(),
                        ui::Icon::Warning, ui::Yes | ui::No, ui::Yes, &w) != ui::Yes)
        return;
    Change(w, id, false);
}

void BackNettoClick(TKvArm& w)
{
    if (DM->qNetto->isEmpty()) {
        Show(w, u("Нет записей для восстановления значения \"нетто\"."), ui::Icon::Error);
        return;
    }
    const int id = DM->qNetto->fieldValue(QStringLiteral("ID")).toInt();
    const std::optional<TNettoFigures> f = CurrentFigures(w, id);
    if (!f)
        return;
    if (f->Netto != 0.0) {
        Show(w, u(kNotZero), ui::Icon::Warning);
        RefreshNetto(w);
        return;
    }
    // Unlike the check above, this warning leaves the grid as it is.
    if (f->Brutto == 0.0) {
        // nothing to compute a net from
        Show(w, u("Значение \"нетто\" для выбранной записи нельзя восстановить: брутто равно нулю."),
             ui::Icon::Warning);
        return;
    }
    if (ui::showMessage(u("Вы действительно хотите восстановить значение \"нетто\" выбранной записи?"),
                        w.windowTitle(), ui::Icon::Question, ui::Yes | ui::No, ui::No, &w) != ui::Yes)
        return;
    Change(w, id, true);
}

void ZeroIndicatorClick(TKvArm& w)
{
    // Without a connection nothing is asked and nothing is sent.
    if (!BlockControl.ConnectStatus.load()) {
        Show(w, u("Нет связи с весовым индикатором. Обнуление невозможно."), ui::Icon::Error);
        return;
    }
    const double massa = BlockControl.MassaReal.load();
    const QString weight = FormatFloat(QStringLiteral("0.000"), massa);
    const QString breaks = QStringLiteral("\r\n\r\n");
    // For example, with MinWeight 0.2 a load of 0.35 is heavy: the text warns that the weight is
    // too great and uses the warning icon. The weight is shown with three decimals.
    const bool heavy = massa > BlockControl.MinWeight.load();
    const QString text = heavy ? u("Вес на весах слишком большой: ") + weight + u(" т. ") + breaks +
                                     u("Вы всё равно хотите обнулить весовой индикатор?")
                               : u("Вес на весах: ") + weight + u(" т. ") + breaks + u("Обнулить весовой индикатор?");
    // NoButton leaves the dialog without a preset default.
    if (ui::showMessage(text, w.windowTitle(), heavy ? ui::Icon::Warning : ui::Icon::Question, ui::Yes | ui::No,
                        ui::NoButton, &w) != ui::Yes)
        return;
    // only the network indicators of types 13 and 14 can; the others say no
    if (w.ComThreadList)
        for (int i = 0; i < w.ComThreadList->count(); ++i)
            w.ComThreadList->at(i)->RequestZero();
}
