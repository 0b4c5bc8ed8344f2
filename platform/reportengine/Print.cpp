#include "platform/reportengine/Print.h"

#include "platform/reportengine/Render.h"
#include "platform/ui/MessageBox.h"

#include <QPrintDialog>
#include <QPrinter>

namespace reportengine {

bool printPrepared(const PreparedReport& report, bool showDialog, const QString& documentName,
                   QWidget* parent, QString* error)
{
    if (report.pages.empty()) {
        *error = QStringLiteral("В отчёте нет страниц");
        return false;
    }
    std::unique_ptr<QPrinter> printer = createPrinter(error);
    if (!printer)
        return false;
    printer->setFullPage(true);
    if (!documentName.isEmpty())
        printer->setDocName(documentName);
    int from = 0, to = 0;
    if (showDialog) {
        QPrintDialog dialog(printer.get(), parent);
        dialog.setMinMax(1, int(report.pages.size()));
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        if (ui::execDialog(dialog) != QDialog::Accepted)
            return true;
        if (printer->printRange() == QPrinter::PageRange) {
            from = printer->fromPage();
            to = printer->toPage();
        }
    }
    return paintPages(report, *printer, from, to, error);
}

} // namespace reportengine
