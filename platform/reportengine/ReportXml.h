#pragma once
// The template file: UTF-8 XML of our own, root <report format="wbreport">.
// Anything else (a FastReport file, a binary, broken XML) is refused.
#include "platform/reportengine/ReportModel.h"

#include <QByteArray>
#include <QString>

namespace reportengine {

inline constexpr const char* kFormatName = "wbreport";
inline constexpr int kFormatVersion = 1;

bool readReport(const QByteArray& data, ReportModel* model, QString* error);
QByteArray writeReport(const ReportModel& model);

bool loadReportFile(const QString& path, ReportModel* model, QString* error);
// Writes through a temporary file and renames it over the path, after
// checking that the text reads back as the same model.
bool saveReportFile(const QString& path, const ReportModel& model, QString* error);

} // namespace reportengine
