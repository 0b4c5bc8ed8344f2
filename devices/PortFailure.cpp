/*
 * Explains in user-facing text why a serial port failed, by searching /proc for who holds it. Open
 * descriptors are matched by device number, flock entries in /proc/locks by file system device and
 * inode, and a UNIX 98 pseudo-terminal's master side by the tty-index in fdinfo. Each finder
 * returns one PortHolder per process, named from /proc/<pid>/comm and the Uid line of status.
 * PortLockedCause and PortOpenCause combine these lists with the errno into a message.
 */
#include "devices/PortFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Majors of pseudo-terminal far ends: UNIX 98 (136 to 143) and BSD style (3).
constexpr unsigned kUnix98SlaveFirst = 136;
constexpr unsigned kUnix98SlaveLast = 143;
constexpr unsigned kBsdSlave = 3;

// Reads at most 4096 bytes, enough for the small /proc files read here; a file that cannot be
// opened gives an empty array, which the callers' parsing treats as no data.
QByteArray readSmall(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(4096) : QByteArray();
}

QString userName(uid_t uid)
{
    passwd pw{};
    passwd* found = nullptr;
    char buffer[1024];
    // getpwuid_r fills pw from this buffer; if the entry is missing or does not fit, the numeric
    // uid is shown instead.
    if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

PortHolder holder(pid_t pid)
{
    PortHolder h;
    h.pid = pid;
    h.program = QString::fromLocal8Bit(readSmall(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed());
    for (const QByteArray& line : readSmall(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("Uid:")) {
            // The Uid line lists real, effective, saved and file-system ids; the first, the real
            // uid, names the user, and without the line the user stays empty.
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            h.user = userName(static_cast<uid_t>(ids.value(0).toUInt()));
        }
    return h;
}

// Every process but this one, with its descriptors where this user may see them.
template <class F>
void forEachDescriptor(F&& f)
{
    const pid_t self = ::getpid();
    // Each numeric directory is a process; fd directories this user may not read list as empty, so
    // those processes are passed over silently.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& p : pids) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(p.toInt(&number));
        if (!number || pid == self)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd/").arg(pid);
        // f gets the link path and the bare descriptor number, which PtyMasterHolders needs to
        // find the matching fdinfo file.
        for (const QString& fd : QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (f(pid, fdDir + fd, fd))
                break; // one is enough for this process
    }
}

void addOnce(std::vector<PortHolder>& holders, pid_t pid)
{
    // A linear search keeps each pid once, so a process holding the port twice, or found by two
    // finders, appears once.
    for (const PortHolder& h : holders)
        if (h.pid == pid)
            return;
    holders.push_back(holder(pid));
}

QString portName(int comm, const QString& path) { return QStringLiteral("COM%1 (%2)").arg(QString::number(comm), path); }

// What ends a holder that does not close when asked.
QString killAdvice(const std::vector<PortHolder>& holders)
{
    QStringList pids;
    for (const PortHolder& h : holders)
        pids << QString::number(h.pid);
    return QStringLiteral(" (если она не отвечает: kill %1 от имени её пользователя или root)").arg(pids.join(' '));
}

} // namespace

bool IsPseudoTerminal(dev_t device)
{
    // Example: major 140 lies within 136 to 143 and counts; major 4 does not.
    const unsigned m = major(device);
    return (m >= kUnix98SlaveFirst && m <= kUnix98SlaveLast) || m == kBsdSlave;
}

std::vector<PortHolder> DeviceHolders(const QString& path)
{
    std::vector<PortHolder> holders;
    struct stat target{};
    // A path that is missing or is no character device gives an empty list; matching by st_rdev
    // finds any descriptor naming the same device, whatever path it was opened by.
    if (::stat(QFile::encodeName(path).constData(), &target) != 0 || !S_ISCHR(target.st_mode))
        return holders;
    forEachDescriptor([&](pid_t pid, const QString& link, const QString&) {
        struct stat s{};
        if (::stat(QFile::encodeName(link).constData(), &s) == 0 && S_ISCHR(s.st_mode) && s.st_rdev == target.st_rdev) {
            addOnce(holders, pid);
            return true;
        }
        return false;
    });
    return holders;
}

std::vector<PortHolder> DeviceLockHolders(const QString& path)
{
    std::vector<PortHolder> holders;
    struct stat target{};
    if (::stat(QFile::encodeName(path).constData(), &target) != 0)
        return holders;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:19:5 0 EOF": the holder, then the
    // file system's device in hex and the node; "1: -> FLOCK ..." waits
    const QString node = QStringLiteral("%1:%2:%3")
                             .arg(major(target.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(minor(target.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(static_cast<qulonglong>(target.st_ino));
    // Example: a file system device of major 0, minor 0x19 and inode 5 gives node 00:19:5, the
    // sixth field of the sample line; the comparison ignores case of the hex digits.
    for (const QByteArray& line : readSmall(QStringLiteral("/proc/locks")).split('\n')) {
        const QStringList f = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
        // Field 1 is "->" for a waiting request, which holds nothing, and field 5 is the node;
        // shorter lines, such as the empty one after the last newline, are skipped.
        if (f.size() < 6 || f.value(1) == QLatin1String("->") || f.value(5).compare(node, Qt::CaseInsensitive) != 0)
            continue;
        bool number = false;
        const pid_t pid = static_cast<pid_t>(f.value(4).toInt(&number));
        // Unlike DeviceHolders, this list can include this process itself; PortLockedCause relies
        // on that to recognise one port given to two devices.
        if (number && pid > 0)
            addOnce(holders, pid);
    }
    return holders;
}

std::vector<PortHolder> PtyMasterHolders(const QString& path)
{
    std::vector<PortHolder> holders;
    struct stat target{};
    if (::stat(QFile::encodeName(path).constData(), &target) != 0 || !S_ISCHR(target.st_mode)
        || major(target.st_rdev) < kUnix98SlaveFirst || major(target.st_rdev) > kUnix98SlaveLast)
        return holders;
    // The master's tty-index numbers slaves across the UNIX 98 majors: major 137, minor 4 gives
    // index 260.
    const unsigned index = (major(target.st_rdev) - kUnix98SlaveFirst) * 256 + minor(target.st_rdev);
    const QByteArray wanted = "tty-index:\t" + QByteArray::number(index);
    forEachDescriptor([&](pid_t pid, const QString& link, const QString& fd) {
        // Only descriptors pointing at a ptmx multiplexer can be masters; their fdinfo line is
        // compared after trimming.
        const QString to = QFile::symLinkTarget(link);
        if (to != QLatin1String("/dev/ptmx") && to != QLatin1String("/dev/pts/ptmx"))
            return false;
        for (const QByteArray& line : readSmall(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd)).split('\n'))
            if (line.trimmed() == wanted) {
                addOnce(holders, pid);
                return true;
            }
        return false;
    });
    return holders;
}

QString DescribeHolders(const std::vector<PortHolder>& holders)
{
    QStringList out;
    for (const PortHolder& h : holders)
        out << QStringLiteral("%1 (процесс %2, пользователь %3)").arg(h.program).arg(h.pid).arg(h.user);
    return out.join(QStringLiteral(", "));
}

QString PortLockedCause(int comm, const QString& path)
{
    std::vector<PortHolder> holders = DeviceLockHolders(path);
    // This process among the lock holders means it locked the port itself for another of its
    // devices.
    const auto self = std::find_if(holders.begin(), holders.end(), [](const PortHolder& h) { return h.pid == ::getpid(); });
    if (self != holders.end())
        return QStringLiteral("Порт %1 уже открыт этой же программой: он указан у двух её устройств. Укажите каждому "
                              "устройству свой порт.")
            .arg(portName(comm, path));
    if (holders.empty())
        return QStringLiteral("Порт %1 занят: им уже пользуется другая программа (возможно, другого пользователя). "
                              "Закройте её.")
            .arg(portName(comm, path));
    return QStringLiteral("Порт %1 занят: им уже пользуется другая программа: %2. Закройте её%3.")
        .arg(portName(comm, path), DescribeHolders(holders), killAdvice(holders));
}

QString PortOpenCause(int comm, const QString& path, int err)
{
    const QString port = portName(comm, path);
    switch (err) {
    case EBUSY: {
        // the terminal's exclusive mode: another program set it and holds
        // the port, or set it and ended without clearing it
        std::vector<PortHolder> holders = DeviceHolders(path);
        for (const PortHolder& h : DeviceLockHolders(path))
            if (h.pid != ::getpid())
                addOnce(holders, h.pid);
        struct stat s{};
        const bool pty = ::stat(QFile::encodeName(path).constData(), &s) == 0 && IsPseudoTerminal(s.st_rdev);
        // a pseudo-terminal keeps the mode until its other end closes
        QString restartMaker;
        if (pty) {
            // restartMaker is filled only for a pseudo-terminal: it names the master's holders
            // when found, otherwise it gives a generic example.
            const std::vector<PortHolder> makers = PtyMasterHolders(path);
            restartMaker = QStringLiteral("перезапустите программу, которая его создала")
                           + (makers.empty() ? QStringLiteral(" (например, связь с весами по сети)")
                                             : QStringLiteral(": ") + DescribeHolders(makers));
        }
        if (!holders.empty()) {
            QString text = QStringLiteral("Порт %1 занят: другая программа держит его в исключительном режиме: %2. "
                                          "Закройте её%3.")
                               .arg(port, DescribeHolders(holders), killAdvice(holders));
            if (pty)
                text += QStringLiteral(" Порт — псевдотерминал: если и после этого он занят, ") + restartMaker
                        + QLatin1Char('.');
            return text;
        }
        if (!pty)
            return QStringLiteral("Порт %1 занят: его держит в исключительном режиме другая программа (возможно, "
                                  "другого пользователя). Закройте её.")
                .arg(port);
        return QStringLiteral("Порт %1 занят: он в исключительном режиме, в котором его держит другая программа "
                              "(возможно, другого пользователя) или оставила программа, завершившаяся аварийно. "
                              "Порт — псевдотерминал, и этот режим снимется, только когда закроется другой его "
                              "конец: %2.")
            .arg(port, restartMaker);
    }
    case EACCES:
    case EPERM: {
        struct stat s{};
        QString groupName;
        if (::stat(QFile::encodeName(path).constData(), &s) == 0) {
            group g{};
            group* found = nullptr;
            char buffer[1024];
            // The group owning the device node goes into the advice; an unknown group, or root,
            // gets the shorter message without the adduser command.
            if (::getgrgid_r(s.st_gid, &g, buffer, sizeof buffer, &found) == 0 && found)
                groupName = QString::fromLocal8Bit(found->gr_name);
        }
        const QString user = userName(::getuid());
        if (groupName.isEmpty() || groupName == QLatin1String("root"))
            return QStringLiteral("Нет прав на порт %1 у пользователя %2.").arg(port, user);
        return QStringLiteral("Нет прав на порт %1: пользователь %2 не входит в группу %3. Добавьте его от имени "
                              "root командой:\nadduser %2 %3\n(действует со следующего входа в систему)")
            .arg(port, user, groupName);
    }
    case ENOENT:
    case ENODEV:
    case ENXIO:
        // ENOENT, ENODEV and ENXIO all mean no usable device behind the path, so the advice is to
        // check the adapter or map the port number in the settings file.
        return QStringLiteral("Порт %1 не найден: такого устройства нет. Проверьте, что адаптер порта подключён, или "
                              "укажите устройство порта в разделе [Ports] файла настроек программы (COM%2=/dev/ttyUSB0).")
            .arg(port, QString::number(comm));
    default:
        // Any other errno is shown with the system's strerror text.
        return QStringLiteral("Порт %1 не открывается: %2").arg(port, QString::fromLocal8Bit(std::strerror(err)));
    }
}

QString PortNotSerialCause(int comm, const QString& path)
{
    return QStringLiteral("Устройство %1 — не последовательный порт.").arg(portName(comm, path));
}

QString PortSettingsCause(int comm, const QString& path, quint32 baud, int byteSize)
{
    return QStringLiteral("Порт %1 не принял настройки: %2 бит/с, %3 бит данных.")
        .arg(portName(comm, path), QString::number(baud), QString::number(byteSize));
}
