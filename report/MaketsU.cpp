/*
 * Finds the report templates. It works out the folder path, which tests may replace, and lists the
 * matching files sorted for display. It fills a list box whose items carry each file's path, so
 * the selection can be read back later.
 */
#include "report/MaketsU.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>

#include <algorithm>

namespace {
// Holds the folder set by SetMaketsPath; it stays empty until then, and empty means the folder
// beside the program.
QString& override()
{
    static QString path;
    return path;
}
} // namespace

QString MaketsPath()
{
    // A trailing slash is added either way, e.g. "/opt/app" gives "/opt/app/Makets/" and a set
    // folder "/tmp/t" gives "/tmp/t/".
    QString p = override().isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/Makets") : override();
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

void SetMaketsPath(const QString& folder)
{
    override() = folder;
}

QList<TMaketFile> ListMakets(const QString& folder, const QString& extension)
{
    QList<TMaketFile> out;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& f : entries) {
        const QString n = f.fileName();
        // The name must be longer than the extension, so a file named just ".frn" is skipped.
        if (n.size() > extension.size() && n.endsWith(extension, Qt::CaseInsensitive))
            out.push_back({n.left(n.size() - extension.size()), f.filePath()});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numeric mode puts "2" before "10"; names equal apart from case fall back to comparing paths,
    // so the order stays fixed.
    collator.setNumericMode(true);
    std::stable_sort(out.begin(), out.end(), [&](const TMaketFile& a, const TMaketFile& b) {
        const int c = collator.compare(a.name, b.name);
        return c != 0 ? c < 0 : a.path < b.path;
    });
    return out;
}

void FillMaketList(QListWidget* list, const QString& folder, const QString& extension)
{
    list->clear();
    for (const TMaketFile& m : ListMakets(folder, extension)) {
        auto* item = new QListWidgetItem(m.name, list);
        item->setData(Qt::UserRole, m.path);
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
}

QString SelectedMaketFile(const QListWidget* list)
{
    const QListWidgetItem* item = list->currentItem();
    if (!item || !item->isSelected())
        return {};
    return item->data(Qt::UserRole).toString();
}
