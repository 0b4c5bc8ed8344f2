#pragma once
// Preparing a report: walks a template's bands over its datasets and lays
// out the pages.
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

// An object as it stands in its template, placed at rect: its own text,
// picture and frame, nothing evaluated.
PreparedItem itemOf(const ReportObject& o, const QRectF& rect);

bool prepareReport(const ReportModel& model, const Bindings& bindings, PreparedReport* out, QString* error);

} // namespace reportengine
