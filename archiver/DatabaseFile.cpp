/*
 * Finds the file the server really opens for a database name. ServerFileOf asks the server's
 * header service first; when that names a file, here() checks it on this computer: it resolves
 * links with RealTarget and refuses a relative path, a missing path or anything that is not a
 * regular file, with a sentence from noFileHere. When the header gives no file, only an absolute
 * name is resolved locally, and noServer records whether the service found no server.
 */
#include "archiver/DatabaseFile.h"

#include "archiver/StowOps.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The sample full path that noFileHere puts into its sentence as the fourth argument.
const QString kExample = QStringLiteral("/var/lib/firebird/3.0/data/weighbridge.fdb");

QString noFileHere(const QString& name, const QString& file, const QString& why)
{
    return QStringLiteral("База данных «%1» — это файл %2, но на этом компьютере архиватор его не находит (%3). "
                          "Архиватор архивирует и ремонтирует файл базы данных на компьютере, где работает сервер: "
                          "укажите в поле «Файл базы данных» полный путь к этому файлу (например, %4) или псевдоним "
                          "из databases.conf сервера Firebird этого компьютера.")
        .arg(name, file, why, kExample);
}

// The file as this computer sees it, links resolved.
ServerFile here(const QString& name, const QString& file)
{
    ServerFile r;
    // A relative path from the header cannot be located from this process, so it is refused before
    // any lookup.
    if (!QDir::isAbsolutePath(file)) {
        r.error = noFileHere(name, file, QStringLiteral("путь не полный"));
        return r;
    }
    QString why;
    // RealTarget returns empty and puts its own sentence into why when it cannot resolve the path;
    // that sentence is passed on unchanged.
    const QString real = RealTarget(file, &why);
    if (real.isEmpty()) {
        r.error = why;
        return r;
    }
    const QFileInfo fi(real);
    if (!fi.isFile()) {
        // The reason tells an existing non-file, such as a folder, apart from a path where nothing
        // exists.
        r.error = noFileHere(name, real, fi.exists() ? QStringLiteral("это не файл") : QStringLiteral("такого файла нет"));
        return r;
    }
    r.file = real;
    return r;
}

} // namespace

ServerFile ServerFileOf(const fbsvc::ServiceLogin& login, const QString& name)
{
    fbsvc::ServiceOutput run;
    const fbsvc::DatabaseHeader header = fbsvc::HeaderOf(login, name, &run);
    if (!header.file.isEmpty())
        return here(name, header.file);
    ServerFile r;
    // Only a NoServer fault sets the flag; a server that answered and refused the name leaves it
    // false.
    r.noServer = fbsvc::FaultOf(run) == fbsvc::ServiceFault::NoServer;
    // a path is the file itself, for all this computer knows; the connection
    // tells why the server refused it
    if (QDir::isAbsolutePath(name)) {
        QString why;
        r.file = RealTarget(name, &why);
    }
    return r;
}
