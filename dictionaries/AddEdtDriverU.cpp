/*
 * Builds the staff member dialog, the date edit that can be left blank, and the reader for the
 * stored document date. The constructor lays out person and document groups whose combos start
 * with built-in lists, then LoadWorkStatusList replaces the job titles with the sorted lines of
 * the title file when it can be read. After a save, SaveWorkStatusList adds a new title to the
 * combo and the file. FillEdits and FillFields map nine DRIVER columns to the widgets, and
 * InsertOnlyFields supplies the organisation column.
 */
#include "dictionaries/AddEdtDriverU.h"

#include "dictionaries/DictListU.h"
#include "dictionaries/DriverU.h"
#include "dictionaries/DictSql.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {

// A function-local static shared by every driver dialog; empty means the default path next to the
// program.
QString& workStatusOverride()
{
    static QString path;
    return path;
}

const TEditSpec kSpec = {
    .table = "DRIVER",
    .generator = "GEN_DRIVER_ID",
    .keyField = "FIO",
    .emptyMessage = "Не указаны Ф.И.О. сотрудника.",
    .failWarning = "Ф.И.О. уже существует в базе данных.",
};

// The lowest date the edit accepts; the edit treats it as its empty value and shows it as a blank.
const QDate kNoDate(1899, 12, 30);

// NoInsert keeps Enter from adding typed text to the list, so only SaveWorkStatusList grows it;
// index -1 starts the field blank instead of on the first item.
QComboBox* combo(const char* name, int maxLength, const QStringList& items, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    c->setCurrentIndex(-1);
    c->lineEdit()->setMaxLength(maxLength);
    c->setMinimumWidth(260);
    return c;
}

// A case-blind order used with stable_sort, so titles that differ only in case keep their relative
// order.
bool lessNoCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

QDate ReadDocumentDate(const QString& text)
{
    const QString t = text.trimmed();
    // Formats are tried in order and the first that yields a valid date wins; empty or unmatched
    // text falls through to an invalid QDate.
    for (const char* f : {"dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd", "dd/MM/yyyy"}) {
        const QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    return {};
}

TEmptyDateEdit::TEmptyDateEdit(QWidget* parent) : QDateEdit(parent)
{
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setCalendarPopup(true);
    setMinimumDate(kNoDate);
    setSpecialValueText(QStringLiteral(" "));
    // the calendar marks Saturday and Sunday
    QTextCharFormat weekend;
    weekend.setForeground(Qt::red);
    calendarWidget()->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendarWidget()->setWeekdayTextFormat(Qt::Sunday, weekend);
    // Starts empty rather than at the widget's default date.
    clear();
}

void TEmptyDateEdit::keyPressEvent(QKeyEvent* e)
{
    // Only a key pressed over an empty edit or a fully selected text empties it; otherwise the key
    // goes to QDateEdit as usual.
    if ((e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) &&
        (isEmpty() || lineEdit()->selectedText() == lineEdit()->text())) {
        clear();
        return;
    }
    QDateEdit::keyPressEvent(e);
}

QString TfrmAddEditDriver::WorkStatusPath()
{
    const QString& o = workStatusOverride();
    return o.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("WorkStatus.txt")) : o;
}

void TfrmAddEditDriver::SetWorkStatusPath(const QString& path)
{
    workStatusOverride() = path;
}

TfrmAddEditDriver::TfrmAddEditDriver(TDictList& list) : TDictEditDialog(kSpec, list)
{
    setObjectName(QStringLiteral("frmAddEditDriver"));
    auto* person = new QGroupBox(DictText(" Сотрудник "), this);
    auto* g = new QGridLayout(person);
    edFIO = AddTextRow(g, 0, "Ф.И.О. :", "edFIO", 64, person);
    g->addWidget(new QLabel(DictText("Должность :"), person), 1, 0);
    edWorkStatus = combo("edWorkStatus", 64, {DictText("водитель"), DictText("водитель-экспедитор"),
                                              DictText("экспедитор")},
                         person);
    g->addWidget(edWorkStatus, 1, 1);
    edTabNum = AddTextRow(g, 2, "Таб. № :", "edTabNum", 16, person);
    edAddress = AddTextRow(g, 3, "Адрес :", "edAddress", 128, person);
    Body()->addWidget(person);

    auto* document = new QGroupBox(DictText(" Документ "), this);
    auto* d = new QGridLayout(document);
    d->addWidget(new QLabel(DictText("Вид документа :"), document), 0, 0);
    cbDocument = combo("cbDocument", 32,
                       {DictText("водительское удостоверение"), DictText("паспорт"), DictText("загранпаспорт"),
                        DictText("вид на жительство"), DictText("временное удостоверение личности"),
                        DictText("свидетельство о рождении")},
                       document);
    d->addWidget(cbDocument, 0, 1);
    edDocSeria = AddTextRow(d, 1, "Серия :", "edDocSeria", 32, document);
    edDocNum = AddTextRow(d, 2, "№ документа :", "edDocNum", 32, document);
    edDocVydan = AddTextRow(d, 3, "Кем выдан :", "edDocVydan", 128, document);
    d->addWidget(new QLabel(DictText("Дата выдачи :"), document), 4, 0);
    dtpDocDate = new TEmptyDateEdit(document);
    dtpDocDate->setObjectName(QStringLiteral("dtpDocDate"));
    d->addWidget(dtpDocDate, 4, 1, Qt::AlignLeft);
    Body()->addWidget(document);

    // Runs last, once edWorkStatus exists, because it replaces the built-in titles.
    LoadWorkStatusList();
}

void TfrmAddEditDriver::LoadWorkStatusList()
{
    // a missing or unreadable file keeps the built-in titles, silently
    if (!workStatusFile_.Read(WorkStatusPath()))
        return;
    QStringList titles = workStatusFile_.Lines;
    // The file's lines are shown sorted, but the file itself is not rewritten here.
    std::stable_sort(titles.begin(), titles.end(), lessNoCase);
    edWorkStatus->clear();
    edWorkStatus->addItems(titles);
    edWorkStatus->setCurrentIndex(-1);
}

void TfrmAddEditDriver::SaveWorkStatusList()
{
    // The trimmed text is put back into the field, and an empty title leaves both the list and the
    // file alone.
    const QString title = edWorkStatus->currentText().trimmed();
    edWorkStatus->setEditText(title);
    if (title.isEmpty())
        return;
    QStringList titles;
    for (int i = 0; i < edWorkStatus->count(); ++i) {
        // A title already present in any case, say "Водитель" against "водитель", ends the save
        // without touching the file.
        if (edWorkStatus->itemText(i).compare(title, Qt::CaseInsensitive) == 0)
            return;
        titles << edWorkStatus->itemText(i);
    }
    // Every combo item is written, so when no file existed, the first save creates it with the
    // built-in titles plus the new one.
    titles << title;
    std::stable_sort(titles.begin(), titles.end(), lessNoCase);
    edWorkStatus->clear();
    edWorkStatus->addItems(titles);
    // clear() also empties the edit text, so the title is set again after the rebuild.
    edWorkStatus->setEditText(title);
    // the file keeps its encoding and line ends; a missing one is created
    workStatusFile_.Lines = titles;
    workStatusFile_.Write(WorkStatusPath());
}

void TfrmAddEditDriver::FillEdits()
{
    const auto text = [&](const char* f) { return list_.FieldValue(QLatin1String(f)).toString(); };
    edFIO->setText(text("FIO"));
    // setEditText shows a stored title or document even when it is not in the list.
    edWorkStatus->setEditText(text("WORKSTATUS"));
    edTabNum->setText(text("TAB_NUM"));
    edAddress->setText(text("ADDRESS"));
    cbDocument->setEditText(text("DOCUMENT"));
    edDocSeria->setText(text("DOCUMENT_SERIAL"));
    edDocNum->setText(text("DOCUMENT_NUM"));
    edDocVydan->setText(text("DOCUMENT_VYDAN"));
    const QDate date = ReadDocumentDate(text("DOCUMENT_DATE"));
    if (date.isValid())
        dtpDocDate->setDate(date);
    else
        dtpDocDate->clear();
}

TFieldValues TfrmAddEditDriver::FillFields()
{
    // Written as dd.MM.yyyy, the first form ReadDocumentDate tries, so the value reads back
    // unchanged; an empty edit gives an empty string.
    const QString date = dtpDocDate->isEmpty() ? QString() : dtpDocDate->date().toString(QStringLiteral("dd.MM.yyyy"));
    return {{"FIO", TextOrNull(edFIO->text())},
            {"WORKSTATUS", TextOrNull(edWorkStatus->currentText())},
            {"TAB_NUM", TextOrNull(edTabNum->text())},
            {"ADDRESS", TextOrNull(edAddress->text())},
            {"DOCUMENT", TextOrNull(cbDocument->currentText())},
            {"DOCUMENT_SERIAL", TextOrNull(edDocSeria->text())},
            {"DOCUMENT_NUM", TextOrNull(edDocNum->text())},
            {"DOCUMENT_VYDAN", TextOrNull(edDocVydan->text())},
            {"DOCUMENT_DATE", TextOrNull(date)}};
}

// A member never moves to another organisation: only a new one gets it.
TFieldValues TfrmAddEditDriver::InsertOnlyFields()
{
    // The list this dialog was built with must be a TfrmDriver for this cast to hold.
    return {{"ORGANIZATION_ID", static_cast<TfrmDriver&>(list_).OrganizationID}};
}
