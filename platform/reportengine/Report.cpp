/*
 * Report holds one template model, its data bindings and the last prepared pages, and hands each
 * action to the engine's free functions. Loading and saving go through the XML reader and writer,
 * preparing goes through prepareReport, and output goes through the preview, print and export
 * helpers. The memo, picture, dataset, variable and model setters clear isPrepared_, so print and
 * the exports call prepare() again before they use prepared_. A failure stores its detail through
 * failWith and returns false.
 */
#include "platform/reportengine/Report.h"

#include "platform/reportengine/DesignerDialog.h"
#include "platform/reportengine/PreviewDialog.h"
#include "platform/reportengine/Print.h"
#include "platform/reportengine/PrintQueue.h"
#include "platform/reportengine/Render.h"
#include "platform/reportengine/ReportXml.h"
#include "platform/ui/MessageBox.h"

#include <QFileInfo>

namespace reportengine {

// The detail follows a blank line only when it starts with kNoDefaultPrinter or isPrintQueueCause
// accepts it. For any other detail the user sees kFailureMessage alone, and the detail stays in
// errorText().
QString failureMessage(const QString& detail)
{
    if (detail.startsWith(kNoDefaultPrinter) || isPrintQueueCause(detail))
        return kFailureMessage + QStringLiteral("\n\n") + detail;
    return kFailureMessage;
}

// Starts from the blank one-page model, so model() and findObject work before any load.
Report::Report() : model_(ReportModel::blank()) {}

bool Report::failWith(const QString& text)
{
    error_ = text;
    return false;
}

// Resets only the template, its file name, the prepared pages and the error, and sets loaded_ back
// to true. bindings_, limits_, printDialog_ and copies_ survive a clear or a load.
void Report::clear()
{
    model_ = ReportModel::blank();
    fileName_.clear();
    loaded_ = true;
    isPrepared_ = false;
    prepared_ = {};
    error_.clear();
}

// fileName_ is set before the checks, so a failed load still remembers the path. A missing file
// fails with loaded_ still true; only a file that exists but cannot be read sets loaded_ false.
// The parse fills a local model that is moved in only on success, so a failure leaves the blank
// model from clear().
bool Report::loadFromFile(const QString& path)
{
    clear();
    fileName_ = path;
    if (!QFileInfo::exists(path))
        return failWith(QStringLiteral("Файл макета не найден: %1").arg(path));
    ReportModel m;
    QString error;
    if (!loadReportFile(path, &m, &error)) {
        loaded_ = false;
        return failWith(error);
    }
    model_ = std::move(m);
    return true;
}

// Works like loadFromFile without a file, and fileName_ stays empty after clear().
bool Report::loadFromData(const QByteArray& data)
{
    clear();
    ReportModel m;
    QString error;
    if (!readReport(data, &m, &error)) {
        loaded_ = false;
        return failWith(error);
    }
    model_ = std::move(m);
    return true;
}

// On failure fileName_ and loaded_ keep their values; on success the report counts as loaded from
// the new path.
bool Report::saveToFile(const QString& path)
{
    QString error;
    if (!saveReportFile(path, model_, &error))
        return failWith(error);
    fileName_ = path;
    loaded_ = true;
    return true;
}

// Searches pages, then bands, then objects, and the first case-insensitive match wins: of "Memo1"
// and "MEMO1", the earlier one is returned. The pointer points into model_'s vectors and is
// invalid once they change size or the model is replaced by clear(), setModel or a load.
ReportObject* Report::findObject(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    for (Page& p : model_.pages)
        for (Band& b : p.bands)
            for (ReportObject& o : b.objects)
                if (o.name.compare(name, Qt::CaseInsensitive) == 0)
                    return &o;
    return nullptr;
}

Band* Report::findBand(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    for (Page& p : model_.pages)
        for (Band& b : p.bands)
            if (b.name.compare(name, Qt::CaseInsensitive) == 0)
                return &b;
    return nullptr;
}

// isPrepared_ is cleared even when the object is missing or has another kind.
bool Report::setMemoText(const QString& name, const QString& text)
{
    isPrepared_ = false;
    ReportObject* o = findObject(name);
    if (!o || o->kind != ObjectKind::Memo)
        return failWith(QStringLiteral("В макете нет текстового объекта «%1»").arg(name));
    o->text = normalizeLineBreaks(text);
    return true;
}

// Only the memo's first line changes: for the text "Total\r\nline 2" and the line "Sum", the
// result is "Sum\nline 2".
bool Report::setMemoFirstLine(const QString& name, const QString& line)
{
    isPrepared_ = false;
    ReportObject* o = findObject(name);
    if (!o || o->kind != ObjectKind::Memo)
        return failWith(QStringLiteral("В макете нет текстового объекта «%1»").arg(name));
    o->text = replaceFirstLine(o->text, normalizeLineBreaks(line));
    return true;
}

bool Report::setPicture(const QString& name, const QImage& image)
{
    isPrepared_ = false;
    ReportObject* o = findObject(name);
    if (!o || o->kind != ObjectKind::Picture)
        return failWith(QStringLiteral("В макете нет рисунка «%1»").arg(name));
    // Clearing file leaves the embedded image as the picture's only source.
    o->image = image;
    o->file.clear();
    return true;
}

// An earlier binding of the same name in any case is removed first, so each name is bound at most
// once. A null source leaves the name unbound.
void Report::bindDataSource(const QString& name, std::shared_ptr<DataSource> source)
{
    isPrepared_ = false;
    unbindDataSource(name);
    if (source)
        bindings_.datasets.emplace_back(name, std::move(source));
}

void Report::unbindDataSource(const QString& name)
{
    auto& v = bindings_.datasets;
    v.erase(std::remove_if(v.begin(), v.end(),
                           [&](const auto& p) { return p.first.compare(name, Qt::CaseInsensitive) == 0; }),
            v.end());
}

// An existing variable matching in any case takes the new value and keeps its original spelling;
// otherwise the pair is appended.
void Report::setVariable(const QString& name, const QVariant& value)
{
    isPrepared_ = false;
    for (auto& [n, v] : bindings_.variables)
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    bindings_.variables.emplace_back(name, value);
}

bool Report::prepare()
{
    // Cleared first so that a failed preparation never leaves an earlier result counted as
    // current.
    isPrepared_ = false;
    QString error;
    if (!prepareReport(model_, bindings_, &prepared_, &error, {}, limits_)) {
        // a failed report keeps nothing: no pages, no file of pages
        prepared_ = PreparedReport();
        return failWith(error);
    }
    isPrepared_ = true;
    return true;
}

bool Report::showPreview(QWidget* parent)
{
    // The preview prepares on its own from model_ and bindings_ and is not given prepared_, so the
    // next print or export prepares again.
    isPrepared_ = false;
    PreviewSettings settings;
    settings.printDialog = printDialog_;
    settings.copies = copies_;
    // For "/t/invoice.v2.xml" this gives "invoice.v2"; an empty fileName_ gives an empty name.
    settings.documentName = QFileInfo(fileName_).completeBaseName();
    QString error;
    if (!runPreview(model_, bindings_, limits_, settings, parent, &error))
        return failWith(error);
    return true;
}

bool Report::print(QWidget* parent)
{
    // Reuses prepared_ when it is current. A failed prepare() has already set errorText(), so the
    // result is returned without failWith.
    if (!isPrepared_ && !prepare())
        return false;
    QString error;
    if (!printWithProgress(prepared_, printDialog_, QFileInfo(fileName_).completeBaseName(), parent, &error, copies_))
        return failWith(error);
    return true;
}

bool Report::exportPdf(const QString& path)
{
    if (!isPrepared_ && !prepare())
        return false;
    QString error;
    // Qualified so that it names the free function; unqualified, the name would find this member.
    if (!reportengine::exportPdf(prepared_, path, &error))
        return failWith(error);
    return true;
}

bool Report::exportPng(const QString& path, double dpi, QStringList* files)
{
    if (!isPrepared_ && !prepare())
        return false;
    QString error;
    if (!reportengine::exportPng(prepared_, path, dpi, files, &error))
        return failWith(error);
    return true;
}

bool Report::design(QWidget* parent)
{
    // The dialog edits this report itself. The result of execDialog is not used, and design
    // returns true.
    DesignerDialog dialog(*this, parent);
    ui::execDialog(dialog);
    return true;
}

} // namespace reportengine
