#pragma once
// A report as the programs use it: load a template, fill named objects, bind
// datasets and variables, prepare, preview, print, export, design.
// Every call reports failure by its result with the detail in errorText();
// the programs show failureMessage() for any of them.
#include "platform/reportengine/DataSource.h"
#include "platform/reportengine/Engine.h"
#include "platform/reportengine/PreparedReport.h"
#include "platform/reportengine/ReportModel.h"

#include <QImage>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>

class QWidget;

namespace reportengine {

// The one message for any failure while loading, preparing, designing,
// previewing or printing a template.
inline const QString kFailureMessage = QStringLiteral("Непредвиденная ошибка при работе с FastReport.");

// What the user is shown for a failure with this detail: kFailureMessage,
// followed by the detail where the user can mend the cause (a print without
// the dialog on a computer without a default printer; a printing system that
// does not answer, a queue that refuses jobs, a printer that is stopped).
QString failureMessage(const QString& detail);

class Report {
public:
    Report();

    // ----- the template -----
    // A file that is not a template of ours is refused; the report is then
    // left blank and remembers the failure (the designer will not save over it).
    bool loadFromFile(const QString& path);
    bool loadFromData(const QByteArray& data);
    bool saveToFile(const QString& path);
    // A blank template (one A4 page) with no file.
    void clear();
    QString fileName() const { return fileName_; }
    // False after a failed load of an existing file.
    bool isLoaded() const { return loaded_; }

    ReportModel& model() { return model_; }
    const ReportModel& model() const { return model_; }
    void setModel(ReportModel model)
    {
        model_ = std::move(model);
        isPrepared_ = false;
    }

    // ----- named objects (names without regard to case; null when missing) -----
    ReportObject* findObject(const QString& name);
    Band* findBand(const QString& name);
    // False when the template has no such memo or picture.
    bool setMemoText(const QString& name, const QString& text);
    bool setMemoFirstLine(const QString& name, const QString& line);
    bool setPicture(const QString& name, const QImage& image);

    QString script() const { return model_.script; }
    QString scriptFirstLine() const { return firstLine(model_.script); }
    // The first line of the script without its first two characters (the "//"
    // that keeps it a comment); empty for an empty script.
    QString sqlTail() const { return scriptFirstLine().mid(2); }

    // ----- data -----
    void bindDataSource(const QString& name, std::shared_ptr<DataSource> source);
    void unbindDataSource(const QString& name);
    void setVariable(const QString& name, const QVariant& value);
    void setVariableResolver(VariableResolver resolver) { bindings_.resolver = std::move(resolver); }
    // The connection the template's own queries run on.
    void setDatabase(const QSqlDatabase& db) { bindings_.database = db; }
    const Bindings& bindings() const { return bindings_; }
    // Bounds on the rows and pages of one preparation (large by default).
    void setLimits(const Limits& limits) { limits_ = limits; }
    const Limits& limits() const { return limits_; }

    // ----- output -----
    // False (with nothing prepared) when the report cannot be made.
    bool prepare();
    const PreparedReport& prepared() const { return prepared_; }
    // Prepares afresh and shows the modal preview: it opens with the first
    // page and takes the others as they are laid out; its stop button ends
    // a long preparation. False when not even the first page could be made
    // (errorText() says why); a failure later on is told by the preview itself.
    bool showPreview(QWidget* parent = nullptr);
    // Whether printing asks with the print dialog; once switched off it stays
    // off for the preview's print button as well.
    void setPrintDialogEnabled(bool on) { printDialog_ = on; }
    bool printDialogEnabled() const { return printDialog_; }
    // Copies printed when printing without the dialog (the dialog asks itself).
    void setCopies(int copies) { copies_ = std::max(1, copies); }
    int copies() const { return copies_; }
    // Prints the prepared pages to the default printer; prepares first when
    // nothing is prepared or the template or its data changed since.
    bool print(QWidget* parent = nullptr);
    bool exportPdf(const QString& path);
    bool exportPng(const QString& path, double dpi = 150, QStringList* files = nullptr);
    // Opens the designer modally; it saves back to fileName().
    bool design(QWidget* parent = nullptr);

    QString errorText() const { return error_; }
    QString failureMessage() const { return reportengine::failureMessage(error_); }

private:
    bool failWith(const QString& text);

    ReportModel model_;
    Bindings bindings_;
    PreparedReport prepared_;
    bool isPrepared_ = false;
    QString fileName_;
    bool loaded_ = true;
    bool printDialog_ = true;
    int copies_ = 1;
    Limits limits_;
    QString error_;
};

} // namespace reportengine
