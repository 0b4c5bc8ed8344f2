/* A library preloaded into a program under test (LD_PRELOAD) that records
 * the program's fsync, rename, link and unlink calls and the statements it
 * has the database server prepare, in their order, one line each into the
 * file WB_SYNC_TRACE:
 *
 *   PID fsync PATH [failed]
 *   PID rename FROM TO
 *   PID link FROM TO
 *   PID unlink PATH
 *   PID sql STATEMENT   (its blanks as "_")
 *
 * and, as WB_SYNC_FAIL says, makes some of them fail with EIO, as a disk
 * that cannot write would (in the process started with it, not in the ones
 * it starts):
 *
 *   file:TEXT              every fsync of a file whose path holds TEXT
 *   dir-after-rename:TEXT  the first fsync of a folder after a rename of a
 *                          file whose path holds TEXT
 *
 * Paths are the real ones the kernel knows (/proc/self/fd). */
#define _GNU_SOURCE
#include <ctype.h>
#include <dlfcn.h>
#include <ibase.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int armed; /* a folder sync is to fail */

static void pathOfFd(int fd, char* out, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? n : 0] = '\0';
}

static void pathAt(int dirfd, const char* name, char* out, size_t size)
{
    if (name[0] == '/' || dirfd == AT_FDCWD) {
        snprintf(out, size, "%s", name);
        return;
    }
    pathOfFd(dirfd, out, size);
    const size_t used = strlen(out);
    const size_t room = size - used;
    if (room > 1) {
        out[used] = '/';
        strncpy(out + used + 1, name, room - 2);
        out[size - 1] = '\0';
    }
}

static void record(const char* format, ...)
{
    const char* file = getenv("WB_SYNC_TRACE");
    if (!file)
        return;
    const int saved = errno;
    char line[3 * PATH_MAX + 64];
    int n = snprintf(line, sizeof line, "%d ", (int)getpid());
    va_list ap;
    va_start(ap, format);
    n += vsnprintf(line + n, sizeof line - (size_t)n - 1, format, ap);
    va_end(ap);
    if (n > (int)sizeof line - 2)
        n = (int)sizeof line - 2;
    line[n++] = '\n';
    const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (write(fd, line, (size_t)n) < 0) {
            /* nothing to do: the trace misses a line, the test sees it */
        }
        close(fd);
    }
    errno = saved;
}

static char failing[PATH_MAX]; /* WB_SYNC_FAIL of this process */

/* The failures are this process's alone: the programs it starts (an engine
 * writing a file of its own) run as they would on a sound disk. */
__attribute__((constructor)) static void takeFailures(void)
{
    const char* spec = getenv("WB_SYNC_FAIL");
    if (spec) {
        snprintf(failing, sizeof failing, "%s", spec);
        unsetenv("WB_SYNC_FAIL");
    }
}

static const char* rule(const char* kind)
{
    const char* spec = failing[0] ? failing : NULL;
    const size_t len = strlen(kind);
    if (!spec || strncmp(spec, kind, len) != 0 || spec[len] != ':')
        return NULL;
    return spec + len + 1;
}

static int failSync(int fd, const char* path)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return 0;
    if (S_ISDIR(st.st_mode)) {
        if (armed) {
            armed = 0;
            return 1;
        }
        return 0;
    }
    const char* text = rule("file");
    return text && strstr(path, text) != NULL;
}

static int traceSync(int fd, int data)
{
    char path[PATH_MAX];
    pathOfFd(fd, path, sizeof path);
    if (failSync(fd, path)) {
        record("fsync %s failed", path);
        errno = EIO;
        return -1;
    }
    record("fsync %s", path);
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, data ? "fdatasync" : "fsync");
    return real(fd);
}

int fsync(int fd) { return traceSync(fd, 0); }
int fdatasync(int fd) { return traceSync(fd, 1); }

static void renamed(const char* from, const char* to)
{
    record("rename %s %s", from, to);
    const char* text = rule("dir-after-rename");
    if (text && strstr(from, text))
        armed = 1;
}

static void renamedAt(int olddirfd, const char* oldpath, int newdirfd, const char* newpath)
{
    char from[PATH_MAX], to[PATH_MAX];
    pathAt(olddirfd, oldpath, from, sizeof from);
    pathAt(newdirfd, newpath, to, sizeof to);
    renamed(from, to);
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags)
{
    int (*real)(int, const char*, int, const char*, unsigned int) =
        (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    const int r = real(olddirfd, oldpath, newdirfd, newpath, flags);
    if (r == 0)
        renamedAt(olddirfd, oldpath, newdirfd, newpath);
    return r;
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath)
{
    int (*real)(int, const char*, int, const char*) =
        (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    const int r = real(olddirfd, oldpath, newdirfd, newpath);
    if (r == 0)
        renamedAt(olddirfd, oldpath, newdirfd, newpath);
    return r;
}

int rename(const char* oldpath, const char* newpath)
{
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const int r = real(oldpath, newpath);
    if (r == 0)
        renamed(oldpath, newpath);
    return r;
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags)
{
    int (*real)(int, const char*, int, const char*, int) =
        (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
    const int r = real(olddirfd, oldpath, newdirfd, newpath, flags);
    if (r == 0) {
        char from[PATH_MAX], to[PATH_MAX];
        pathAt(olddirfd, oldpath, from, sizeof from);
        pathAt(newdirfd, newpath, to, sizeof to);
        record("link %s %s", from, to);
    }
    return r;
}

int unlinkat(int dirfd, const char* pathname, int flags)
{
    char path[PATH_MAX];
    pathAt(dirfd, pathname, path, sizeof path);
    int (*real)(int, const char*, int) = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
    const int r = real(dirfd, pathname, flags);
    if (r == 0)
        record("unlink %s", path);
    return r;
}

/* The client library's prepare, through which every statement of Qt's
 * Firebird driver passes before it runs. */
ISC_STATUS isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
                            unsigned short length, const ISC_SCHAR* text, unsigned short dialect, XSQLDA* sqlda)
{
    char line[1024];
    size_t n = 0;
    const size_t size = length ? length : strlen(text);
    for (size_t i = 0; i < size && n < sizeof line - 1; ++i)
        line[n++] = isspace((unsigned char)text[i]) ? '_' : text[i];
    line[n] = '\0';
    record("sql %s", line);
    ISC_STATUS (*real)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const ISC_SCHAR*, unsigned short,
                       XSQLDA*) =
        (ISC_STATUS(*)(ISC_STATUS*, isc_tr_handle*, isc_stmt_handle*, unsigned short, const ISC_SCHAR*, unsigned short,
                       XSQLDA*))dlsym(RTLD_NEXT, "isc_dsql_prepare");
    return real(status, transaction, statement, length, text, dialect, sqlda);
}
