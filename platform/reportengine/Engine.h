#pragma once
// Preparing a report: walks a template's bands over its datasets and lays
// out the pages.
//
// Layout: a memo that grows (autoheight) stretches its band; the objects in
// the same row (same top and height) take the row's height, objects below
// move down, objects marked stretch-to-band follow the band's bottom, and a
// band taller than a page goes on over the next ones. Totals shown above
// their rows (report title, page and column headers, a data band's header,
// a group header) get their value once the rows are done.
#include "platform/reportengine/DataSource.h"
#include "platform/reportengine/PreparedReport.h"
#include "platform/reportengine/ReportModel.h"

#include <QSqlDatabase>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace reportengine {

// Answers a variable the program did not set; nullopt leaves it to the template.
using VariableResolver = std::function<std::optional<QVariant>(const QString& name)>;

// What a program gives a template: datasets by name, variables, and the
// connection the template's own queries run on.
struct Bindings {
    std::vector<std::pair<QString, std::shared_ptr<DataSource>>> datasets;
    std::vector<std::pair<QString, QVariant>> variables;
    VariableResolver resolver;
    QSqlDatabase database;

    std::shared_ptr<DataSource> dataset(const QString& name) const;
};

// Bounds on the work of one preparation, whatever the template and the data.
// Pages go to a file as they are done, so what a site keeps is bounded by its
// disk and by the preview's stop button; these bounds stop only a template
// that runs away (bands repeated without end, pages that never fill), far
// past any site's data: a large site's three years are 3 000 000 rows on
// some 90 000 pages.
struct Limits {
    // Rows that all data bands together may print.
    long long maxRows = 30'000'000;
    int maxPages = 1'000'000;
    // Totals shown above their rows in headers and group headers: each
    // stays in memory as long as the pages.
    int maxLateValues = 1'000'000;
    // Bytes of finished pages kept in memory; later pages go to a temporary file.
    size_t pagesInMemory = kPagesInMemory;
    // How long opening and reading one picture file may take.
    int pictureTimeoutMs = 5000;
};

// Called after each page and now and then while a page is laid out, with
// the pages so far; false stops the preparation.
using Progress = std::function<bool(const PreparedReport& report)>;

// The text of a stopped preparation.
inline const QString kStoppedText = QStringLiteral("Построение отчёта прервано");

// An object as it stands in its template, placed at rect: its own text,
// picture and frame, nothing evaluated.
PreparedItem itemOf(const ReportObject& o, const QRectF& rect);

// Lays the pages out into `out` as it goes: on failure or when stopped, the
// pages so far stay there and out->complete is false.
bool prepareReport(const ReportModel& model, const Bindings& bindings, PreparedReport* out, QString* error,
                   const Progress& progress = {}, const Limits& limits = {});

} // namespace reportengine
