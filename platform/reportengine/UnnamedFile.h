#pragma once
// A temporary file without a name: the system removes it with its last
// descriptor, also when the program crashes.
#include <QByteArray>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace reportengine {

// The file's descriptor in `folder`, or -1 with errno. Only a file system
// without such files gets a named one (`stem`-XXXXXX), unnamed at once.
inline int openUnnamedFile(const QByteArray& folder, const char* stem)
{
#ifdef O_TMPFILE
    const int unnamed = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR))
        return unnamed;
#endif
    QByteArray name = folder + '/' + stem + "-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.constData());
    return fd;
}

} // namespace reportengine
