/*
 * Implements TDictList, the dialog base behind every dictionary. The constructor takes a
 * TDictSpec, chooses the query and columns (the select-only build uses its own where set), builds
 * the window, sizes and places it from the ini file, and opens the query. Typing in the search
 * edit filters the model, and the edit forwards Return, Up and Down to the list. Add and Edit open
 * the spec's editor dialog; Delete runs a committed DELETE and then calls Reload, which reopens
 * the query and restores the current row by ID or by position. Subclasses supply FillResult and
 * may bind query parameters.
 */
#include "dictionaries/DictListU.h"

#include "common/DBConnection.h"
#include "common/FormHelpers.h"
#include "common/ProgramSettings.h"
#include "common/SettingsText.h"
#include "common/SharedRecords.h"
#include "dictionaries/DictGrid.h"
#include "dictionaries/DictIcons.h"
#include "dictionaries/DictSql.h"
#include "platform/ini/IniFile.h"
#ifndef DICT_SELECT_ONLY
#include "dictionaries/DictEditU.h"
#endif

#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>

namespace {

// Shown by the column chooser when the operator unticks every column.
const char* const kNoColumn = "Хотя бы одна колонка должны быть выбрана";

QAction* tool(QToolBar* bar, const TDictTool& t, TDictIcon icon)
{
    // The hint is set as both tooltip and text, so the action also reads correctly wherever its
    // text is shown.
    QAction* a = bar->addAction(DictIcon(icon), QString());
    a->setObjectName(QLatin1String(t.name));
    a->setToolTip(QString::fromUtf8(t.hint));
    a->setText(QString::fromUtf8(t.hint));
    return a;
}

} // namespace

QString DictText(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

bool TDictList::SelectOnly()
{
#ifdef DICT_SELECT_ONLY
    return true;
#else
    return false;
#endif
}

TDictList::TDictList(const TDictSpec& spec, QWidget* owner, bool openNow)
    : QDialog(owner), spec_(spec), data_(new TDictModel(this))
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    const TSelectOnlySpec& so = spec.selectOnly;
    // The select-only query and columns replace the workstation ones only when they are set.
    data_->setSql(QString::fromUtf8(SelectOnly() && so.selectSql ? so.selectSql : spec.selectSql));
    data_->setColumns(SelectOnly() && !so.columns.isEmpty() ? so.columns : spec.columns);
    BuildWindow();

    if (SelectOnly()) {
        int width = 40;
        for (const TDictColumn& c : data_->columns())
            width += c.width;
        // Select-only windows are fixed at the columns' total width plus 40 pixels. For hazard
        // classes that is 40 + 536 = 576 by 420.
        setFixedSize(qMax(width, spec.minWidth), qMax(spec.minHeight, 420));
    } else {
        setMinimumSize(spec.minWidth, spec.minHeight);
        // wide enough at first for every column
        int width = 40;
        for (const TDictColumn& c : data_->columns())
            width += c.width;
        // Example: for products, qBound(380, 570, 1000) gives 570, and height max(350, 420) gives
        // 420.
        resize(qBound(spec.minWidth, width, 1000), qMax(spec.minHeight, 420));
    }
    // Centring comes first; RestoreWindowPlacement then overrides it with any stored position.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect r = geometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
    const IniFile ini = programIni();
    const bool withSize = spec.placeSize && !SelectOnly();
    RestoreWindowPlacement(ini, QLatin1String(spec.section), this, withSize);
    // True only when a size may be restored and a positive Width is stored. In that case showEvent
    // does not widen the window.
    sizeRestored_ = withSize && ini.readInteger(QLatin1String(spec.section), QStringLiteral("Width"), 0) > 0;
    placeRestored_ = ini.valueExists(QLatin1String(spec.section), QStringLiteral("Left"));
    if (spec.columnChooser && !SelectOnly())
        DBGrid->RestoreLayout(ini, QLatin1String(spec.section));

    // ID is both the preset row to locate on show and, once FillResult runs, the selected row.
    ID = spec.idAtCreation;
    if (openNow)
        OpenList();
}

TDictList::~TDictList()
{
    data_->close(); // the read transaction commits
}

void TDictList::BuildWindow()
{
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(4, 4, 4, 4);
    body_->setSpacing(4);

    if (SelectOnly()) {
        auto* info = new QFrame(this);
        info->setObjectName(QStringLiteral("Panel_Info"));
        info->setAutoFillBackground(true);
        QPalette p = info->palette();
        p.setColor(QPalette::Window, Qt::white);
        info->setPalette(p);
        info->setFrameShape(QFrame::StyledPanel);
        auto* l = new QHBoxLayout(info);
        auto* picture = new QLabel(info);
        picture->setPixmap(DictIcon(TDictIcon::Book).pixmap(22, 22).scaled(32, 32));
        l->addWidget(picture);
        auto* caption = new QLabel(DictText(spec_.selectOnly.info), info);
        caption->setObjectName(QStringLiteral("lbInfo"));
        QFont f = caption->font();
        f.setBold(true);
        caption->setFont(f);
        caption->setStyleSheet(QStringLiteral("color: #000080;"));
        l->addWidget(caption, 1);
        body_->addWidget(info);
    }

    TB_Main = new QToolBar(this);
    TB_Main->setObjectName(QStringLiteral("TB_Main"));
    TB_Main->setIconSize(QSize(22, 22));
    if (!SelectOnly()) {
        tbAdd = tool(TB_Main, spec_.add, TDictIcon::Add);
        tbEdit = tool(TB_Main, spec_.edit, TDictIcon::Edit);
        tbDel = tool(TB_Main, spec_.del, TDictIcon::Delete);
        TB_Main->addSeparator();
        connect(tbAdd, &QAction::triggered, this, [this] { AddClick(); });
        connect(tbEdit, &QAction::triggered, this, [this] { EditClick(); });
        connect(tbDel, &QAction::triggered, this, [this] { DeleteClick(); });
    }
    tbRefresh = tool(TB_Main, {"tbRefresh", "Обновить данные из базы"}, TDictIcon::Refresh);
    connect(tbRefresh, &QAction::triggered, this, [this] { RefreshClick(); });
    if (spec_.columnChooser && !SelectOnly()) {
        TB_Main->addSeparator();
        tbColumns = tool(TB_Main, {"tbColumns", "Выбрать колонки для отображения"}, TDictIcon::Columns);
        connect(tbColumns, &QAction::triggered, this, [this] { ColumnsClick(); });
    }
    body_->addWidget(TB_Main);

    Panel_Search = new QFrame(this);
    Panel_Search->setObjectName(QStringLiteral("Panel_Search"));
    auto* sl = new QHBoxLayout(Panel_Search);
    sl->setContentsMargins(2, 2, 2, 2);
    const char* label = SelectOnly() && spec_.selectOnly.searchLabel ? spec_.selectOnly.searchLabel : spec_.searchLabel;
    lbSearch = new QLabel(DictText(label), Panel_Search);
    lbSearch->setObjectName(QStringLiteral("lbSearch"));
    sl->addWidget(lbSearch);
    edFind = new QLineEdit(Panel_Search);
    edFind->setObjectName(QLatin1String(spec_.searchEdit));
    if (spec_.searchHint)
        edFind->setToolTip(DictText(spec_.searchHint));
    if (spec_.searchUpper)
        MakeUpperCaseEdit(edFind);
    // The filter lets the search edit handle Return, Up and Down in eventFilter.
    edFind->installEventFilter(this);
    sl->addWidget(edFind, 1);
    body_->addWidget(Panel_Search);
    // Every keystroke re-filters the model on the spec's search field.
    connect(edFind, &QLineEdit::textChanged, this, [this](const QString& t) { data_->setSearch(SearchField(), t); });

    DBGrid = new TDictGrid(this);
    DBGrid->SilverZero = spec_.silverZero;
    DBGrid->setDictModel(data_);
    body_->addWidget(DBGrid, 1);
    connect(DBGrid, &TDictGrid::rowActivated, this, [this] { GridDoubleClick(); });
    // Records the position right after the grid, so each AddBottomWidget call inserts between the
    // grid and the buttons, in call order.
    bottomIndex_ = body_->count();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btOk = new QPushButton(DictText("Выбрать"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btCancel = new QPushButton(DictText(SelectOnly() ? spec_.selectOnly.cancelText : "Закрыть"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    body_->addLayout(buttons);
    connect(btOk, &QPushButton::clicked, this, [this] { SelectClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TDictList::AddBottomWidget(QWidget* w)
{
    body_->insertWidget(bottomIndex_++, w);
}

void TDictList::OpenList()
{
    // Parameters are bound before opening, so a subclass's query has its values. The search text
    // is then re-applied so a refresh keeps the filter.
    BindParams(*data_);
    data_->open(DictDatabase());
    data_->setSearch(SearchField(), edFind->text());
}

QString TDictList::SearchField() const
{
    return QLatin1String(spec_.searchField);
}

// Restores the current row by ID first. If that row is gone, it keeps the old position clamped to
// the new size: for example, previously on row 7 with 5 rows now, it lands on row 4.
void TDictList::Reload()
{
    const QVariant id = FieldValue(QStringLiteral("ID"));
    const int row = data_->currentRow();
    OpenList();
    if (!id.isNull() && LocateID(id.toInt()))
        return;
    if (row >= 0 && !data_->isEmpty())
        data_->setCurrentRow(qMin(row, data_->recordCount() - 1));
}

bool TDictList::LocateID(int id)
{
    return data_->locate(QStringLiteral("ID"), id);
}

bool TDictList::LocateText(const QString& field, const QString& text)
{
    return data_->locateText(field, text);
}

void TDictList::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Only the first show applies rights, the preset row and the widening.
    if (shown_)
        return;
    shown_ = true;
    ListShow();
    if (!sizeRestored_)
        WidenToColumns();
}

void TDictList::WidenToColumns()
{
    QScreen* s = screen();
    if (!s)
        return;
    // the caption a caller sets is the list's title: keep it readable too
    QFont bold = font();
    bold.setBold(true);
    // The window title's width in bold plus a 160-pixel margin.
    const int forTitle = QFontMetrics(bold).horizontalAdvance(windowTitle()) + 160;
    const int need = DBGrid->WidthForAllColumns();
    // width() + need − grid width is the window width at which the grid gets exactly need. For
    // example, window 600, grid 580 and need 700 give 720.
    const int wanted = qMax(forTitle, need > 0 ? width() + need - DBGrid->width() : 0);
    const QRect avail = s->availableGeometry();
    // The result is capped at the screen's width minus 40, and the window is never narrowed.
    const int w = qMin(wanted, avail.width() - 40);
    if (w <= width())
        return;
    QRect r = geometry();
    r.setWidth(w);
    // Without a stored position the widened window is recentred horizontally. With one, it is only
    // pushed left far enough to stay on screen.
    if (!placeRestored_)
        r.moveCenter(QPoint(avail.center().x(), r.center().y()));
    else if (r.right() > avail.right())
        r.moveRight(avail.right());
    if (SelectOnly())
        setFixedWidth(w); // still not resizable by the operator
    setGeometry(r);
}

void TDictList::ApplyRights()
{
    const QStringList& g = UserInfo.Grants;
    // Only the toolbar actions that exist are enabled or disabled, each by its own right name from
    // the spec.
    if (tbAdd)
        tbAdd->setEnabled(IsRightYes(g, QLatin1String(spec_.rightAdd)));
    if (tbEdit)
        tbEdit->setEnabled(IsRightYes(g, QLatin1String(spec_.rightEdit)));
    if (tbDel)
        tbDel->setEnabled(IsRightYes(g, QLatin1String(spec_.rightDel)));
}

void TDictList::ListShow()
{
    ApplyRights();
    if (ID >= spec_.presetFrom)
        LocateID(ID);
    // Focus starts in the search edit, so typing filters at once.
    edFind->setFocus();
}

bool TDictList::eventFilter(QObject* o, QEvent* e)
{
    if (o == edFind && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            GridDoubleClick();
            return true;
        // Up stops at the first row, while Down hands the next index to the model; both keep focus
        // in the search edit.
        case Qt::Key_Up:
            if (data_->currentRow() > 0)
                data_->setCurrentRow(data_->currentRow() - 1);
            return true;
        case Qt::Key_Down:
            data_->setCurrentRow(data_->currentRow() + 1);
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(o, e);
}

int TDictList::Message(const QString& text, ui::Icon icon, int buttons, int defaultButton)
{
    return ui::showMessage(text, windowTitle(), icon, buttons, defaultButton, this);
}

void TDictList::GridDoubleClick()
{
    // With OK hidden the list is only browsed, so a double click or Return edits the row instead,
    // when editing is allowed.
    if (!btOk->isHidden())
        SelectClick();
    else if (tbEdit && tbEdit->isEnabled())
        EditClick();
}

void TDictList::SelectClick()
{
    if (IsEmpty()) {
        // The select-only empty message is used when that build has one set.
        Warning(SelectOnly() && spec_.selectOnly.selectEmpty ? spec_.selectOnly.selectEmpty : spec_.selectEmpty);
        return;
    }
    FillResult();
    // ConfirmSelect can still keep the dialog open after the result fields are filled.
    if (ConfirmSelect())
        accept();
}

void TDictList::AddClick()
{
    AddRecord();
}

void TDictList::EditClick()
{
    if (IsEmpty()) {
        Warning(spec_.editEmpty);
        return;
    }
    EditRecord();
}

// The select-only build has no edit dialog to open.
void TDictList::AddRecord()
{
#ifndef DICT_SELECT_ONLY
    if (!spec_.editor)
        return;
    std::unique_ptr<TDictEditDialog> d(spec_.editor(*this));
    // An accepted dialog has already reloaded the list in OkClick; this reload covers the other
    // outcomes when the spec asks for it.
    if (d->RunAdd(DictText(spec_.addCaption), spec_.addTakesSearch) != QDialog::Accepted && spec_.reloadAfterDialog)
        Reload();
#endif
}

void TDictList::EditRecord()
{
#ifndef DICT_SELECT_ONLY
    if (!spec_.editor)
        return;
    std::unique_ptr<TDictEditDialog> d(spec_.editor(*this));
    if (d->RunEdit(DictText(spec_.editCaption)) != QDialog::Accepted && spec_.reloadAfterDialog)
        Reload();
#endif
}

void TDictList::DeleteClick()
{
    if (IsEmpty()) {
        Warning(spec_.deleteEmpty);
        return;
    }
    const int id = CurrentID();
    // The null check makes sure the row really has ID 0 rather than a missing ID.
    if (spec_.deleteZeroRefused && id == 0 && !FieldValue(QStringLiteral("ID")).isNull()) {
        Warning(spec_.deleteZeroRefused);
        return;
    }
    // The question defaults to No, so pressing Enter does not delete.
    if (Message(DictText(spec_.deleteQuestion), spec_.deleteQuestionIcon, ui::Yes | ui::No, ui::No) != ui::Yes)
        return;
    try {
        RunCommitted([&](QSqlDatabase& db) {
            ExecSql(db, QStringLiteral("DELETE FROM %1 WHERE ID = ?").arg(QLatin1String(spec_.table)), {id});
        });
    } catch (const EDatabaseError&) {
        // After a failed delete, the list is reloaded and returned to the row the operator tried
        // to delete before the message is shown.
        Reload();
        LocateID(id);
        Message(DictText(spec_.deleteFailed), spec_.deleteFailedIcon);
        return;
    }
    Reload();
}

void TDictList::RefreshClick()
{
    Reload();
}

void TDictList::ColumnsClick()
{
    DBGrid->ShowColumnChooser(DictText(kNoColumn));
}

void TDictList::SavePlacement()
{
    IniFile ini = programIni();
    SaveWindowPlacement(ini, QLatin1String(spec_.section), this, spec_.placeSize && !SelectOnly());
    if (spec_.columnChooser && !SelectOnly())
        DBGrid->SaveLayout(ini, QLatin1String(spec_.section));
}

// Every way of closing (OK, Cancel, accept, reject) passes through done, so placement and grid
// layout are saved each time.
void TDictList::done(int r)
{
    SavePlacement();
    QDialog::done(r);
}
