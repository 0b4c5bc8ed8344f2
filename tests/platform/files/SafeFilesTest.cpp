// Folders that other users may write: planted links and folders are never
// followed nor taken for ours.
#include "platform/files/SafeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An owner other than the test's user. chown to another user needs root, so the cases that use it
// run only as root.
constexpr uid_t kNobody = 65534;

// Turns a path into the local byte form that the POSIX calls take.
QByteArray enc(const QString& path) { return QFile::encodeName(path); }

// A failed ASSERT here returns from writeFile only, and the calling test carries on.
void writeFile(const QString& path, const QByteArray& text = "keep")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text);
}

// lstat gives a link's own mode, not its target's. The result keeps the permission, setuid, setgid
// and sticky bits, and is 0 when the path cannot be read.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(enc(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Environment variables put back as they were.
class EnvGuard {
public:
    // Records, for each name, whether it was set and what its value was. Only the name pointers
    // are kept, so they must outlive the guard.
    explicit EnvGuard(std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            saved_.push_back({n, qEnvironmentVariableIsSet(n), qgetenv(n)});
    }
    ~EnvGuard()
    {
        // A variable that was unset is unset again, not left set to an empty value.
        for (const auto& s : saved_)
            s.set ? qputenv(s.name, s.value) : qunsetenv(s.name);
    }

private:
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};

} // namespace

TEST(SafeFiles, AnUnusableTmpdirGivesWayToTmp)
{
    EnvGuard env({"TMPDIR"});
    QTemporaryDir dir;
    writeFile(dir.filePath("file"));
    // A missing folder, a plain file, an empty value and a relative path all fall back to /tmp;
    // only an existing absolute folder is kept.
    const struct {
        const char* name;
        QString tmpdir;
        QString expected;
    } cases[] = {
        {"missing folder", dir.filePath("gone"), "/tmp"},
        {"a file", dir.filePath("file"), "/tmp"},
        {"empty", "", "/tmp"},
        {"relative", "relative", "/tmp"},
        {"usable", dir.path(), dir.path()},
    };
    for (const auto& c : cases) {
        qputenv("TMPDIR", enc(c.tmpdir));
        EXPECT_EQ(safefiles::TempFolder(), c.expected) << c.name;
        // After the repair, Qt's own temporary path must agree with TempFolder.
        safefiles::RepairTempEnvironment();
        EXPECT_EQ(QDir::tempPath(), c.expected) << c.name << ": what Qt then gives";
    }
}

// Whatever another user planted under the temporary folder by the name of our
// private folder, we end in a folder of ours that nobody else may enter.
TEST(SafeFiles, APlantedPrivateFolderIsNeverTaken)
{
    // XDG_RUNTIME_DIR is unset, so the first choice is the per-user folder under TMPDIR. When that
    // folder cannot be used, the answer is .cache/wbtest under HOME.
    EnvGuard env({"TMPDIR", "XDG_RUNTIME_DIR", "HOME"});
    QTemporaryDir tmp, home, elsewhere;
    qputenv("TMPDIR", enc(tmp.path()));
    qputenv("HOME", enc(home.path()));
    qunsetenv("XDG_RUNTIME_DIR");
    const QString shared = tmp.filePath(QStringLiteral("wbtest-%1").arg(::geteuid()));
    const QString fallback = home.filePath(".cache/wbtest");
    const bool root = ::geteuid() == 0;

    // A link, a dangling link or a file in its place sends the answer to the fallback. Our own
    // folder opened to all is kept and made private again, as modeOf checks.
    const struct {
        const char* name;
        std::function<void()> plant;
        QString expected;
        bool needsRoot;
    } cases[] = {
        {"nothing there", [] {}, shared, false},
        {"a link to another folder", [&] { ASSERT_EQ(::symlink(enc(elsewhere.path()), enc(shared)), 0); }, fallback,
         false},
        {"a dangling link", [&] { ASSERT_EQ(::symlink(enc(elsewhere.filePath("new")), enc(shared)), 0); }, fallback,
         false},
        {"a file", [&] { writeFile(shared); }, fallback, false},
        {"our own folder open to all",
         [&] {
             ASSERT_TRUE(QDir().mkdir(shared));
             ASSERT_EQ(::chmod(enc(shared), 0777), 0);
         },
         shared, false},
        {"another user's folder",
         [&] {
             ASSERT_TRUE(QDir().mkdir(shared));
             ASSERT_EQ(::chown(enc(shared), kNobody, kNobody), 0);
             ASSERT_EQ(::chmod(enc(shared), 0700), 0);
         },
         fallback, true},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && !root)
            continue;
        // Whatever the previous case left is cleared: RemoveTree for a folder tree, unlink for a
        // link or file, rmdir for an empty folder, with their failures ignored. The fallback is
        // cleared too, so each case starts from nothing.
        safefiles::RemoveTree(shared);
        ::unlink(enc(shared));
        ::rmdir(enc(shared));
        QDir(fallback).removeRecursively();
        c.plant();
        const QString got = safefiles::PrivateFolder("wbtest");
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_TRUE(safefiles::IsPrivateFolder(got)) << c.name;
        EXPECT_EQ(modeOf(got), 0700u) << c.name;
        // The dangling link's target, elsewhere/new, must not have been created through the link.
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << c.name << ": nothing made through the link";
    }

    // a private runtime folder is taken first; one open to others is not
    QTemporaryDir runtime;
    // A runtime folder with mode 0700 is used first; once it is opened to all with 0777, the
    // answer moves elsewhere.
    ASSERT_EQ(::chmod(enc(runtime.path()), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", enc(runtime.path()));
    EXPECT_EQ(safefiles::PrivateFolder("wbtest"), runtime.filePath("wbtest"));
    ASSERT_EQ(::chmod(enc(runtime.path()), 0777), 0);
    EXPECT_NE(safefiles::PrivateFolder("wbtest"), runtime.filePath("wbtest"));
}

TEST(SafeFiles, RemovingATreeNeverFollowsALink)
{
    QTemporaryDir dir, outside;
    writeFile(outside.filePath("database.fdb"));
    ASSERT_TRUE(QDir().mkpath(outside.filePath("sub")));
    writeFile(outside.filePath("sub/inner"));
    auto outsideWhole = [&] {
        return QFile::exists(outside.filePath("database.fdb")) && QFile::exists(outside.filePath("sub/inner"));
    };

    // links at the top, in the tree, to a file and to a folder
    ASSERT_EQ(::symlink(enc(outside.path()), enc(dir.filePath("top-link"))), 0);
    // A link given as the tree's root is removed itself, and the folder it points to keeps its
    // files.
    EXPECT_TRUE(safefiles::RemoveTree(dir.filePath("top-link")));
    EXPECT_FALSE(QFileInfo(dir.filePath("top-link")).isSymLink());
    EXPECT_TRUE(outsideWhole());

    const QString tree = dir.filePath("tree");
    ASSERT_TRUE(QDir().mkpath(tree + "/a/b"));
    writeFile(tree + "/a/b/own");
    ASSERT_EQ(::symlink(enc(outside.path()), enc(tree + "/a/to-folder")), 0);
    ASSERT_EQ(::symlink(enc(outside.filePath("database.fdb")), enc(tree + "/a/b/to-file")), 0);
    // The links inside the tree, one to a folder and one to a file, are removed as links, and
    // nothing outside is touched.
    EXPECT_TRUE(safefiles::RemoveTree(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_TRUE(outsideWhole());

    // an entry of another user is left as it is
    if (::geteuid() == 0) {
        const QString theirs = dir.filePath("theirs");
        ASSERT_TRUE(QDir().mkpath(theirs));
        writeFile(theirs + "/x");
        ASSERT_EQ(::chown(enc(theirs), kNobody, kNobody), 0);
        // A tree owned by another user is refused with false, and its contents stay.
        EXPECT_FALSE(safefiles::RemoveTree(theirs));
        EXPECT_TRUE(QFile::exists(theirs + "/x"));
    }
    // A path that does not exist counts as removed.
    EXPECT_TRUE(safefiles::RemoveTree(dir.filePath("never-was")));
}

TEST(SafeFiles, AnExclusiveFileIsNeverMadeThroughALinkNorOverAFile)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("victim"), "whole");
    ASSERT_EQ(::symlink(enc(dir.filePath("victim")), enc(dir.filePath("link"))), 0);
    ASSERT_EQ(::symlink(enc(dir.filePath("nothing")), enc(dir.filePath("dangling"))), 0);
    for (const char* name : {"victim", "link", "dangling"}) {
        QString why;
        // Each name already exists as a file, a link to a file or a link to nothing, so creation
        // fails with -1 and a reason.
        EXPECT_EQ(safefiles::CreateExclusive(dir.filePath(name), 0600, &why), -1) << name;
        EXPECT_FALSE(why.isEmpty()) << name;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("nothing")));
    QFile victim(dir.filePath("victim"));
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "whole");

    const int fd = safefiles::CreateExclusive(dir.filePath("new"), 0640);
    ASSERT_GE(fd, 0);
    // The new descriptor must not pass to child processes, so FD_CLOEXEC must be set.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
    // Only the owner bits are checked, because the process umask may clear the group bit of 0640.
    EXPECT_EQ(modeOf(dir.filePath("new")) & 0600, 0600u);
}

// A finished file reaches the disk before it takes its name, and the folder
// after: read back from a trace of the calls of a run of this program with
// the tracing library preloaded. A flush that fails leaves the name to the
// old file; a folder that is not written through is told.
TEST(SafeFiles, AFileIsPutInPlaceFlushedAndItsFolderAfter)
{
    QTemporaryDir dir;
    // The paths are compared as text against the trace, so the folder is taken in its canonical
    // form.
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const QString from = folder + "/.report-1a2b.pdf";
    const QString to = folder + "/report.pdf";
    const QString trace = folder + "/trace";
    // WB_SYNC_FAIL names a call to make fail. With none, the file is flushed, renamed, and then
    // its folder is flushed. When the file's flush fails, nothing is renamed. When the folder's
    // flush fails, the rename has already happened, but PutInPlace still answers no.
    const struct {
        const char* fail; // WB_SYNC_FAIL
        bool placed;
        const char* calls; // what the trace holds, in order
    } cases[] = {
        {"", true, "fsync FROM|rename FROM TO|fsync DIR"},
        {"file:.report-", false, "fsync FROM failed"},
        {"dir-after-rename:.report-", false, "fsync FROM|rename FROM TO|fsync DIR failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        writeFile(to, "the earlier document");
        writeFile(from, "the new document");
        QFile::remove(trace);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", WB_BINARY_DIR "/bin/libsync-trace.so");
        env.insert("WB_SYNC_TRACE", trace);
        env.insert("WB_SYNC_FAIL", c.fail);
        env.insert("WB_PUT_IN_PLACE", from + '\n' + to);
        QProcess child;
        child.setProcessEnvironment(env);
        // The child is this same test binary, running only PutInPlaceRun, with the tracing library
        // preloaded.
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SafeFiles.PutInPlaceRun"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray out = child.readAllStandardOutput();
        // The child exits 0 whether or not the file was placed; the outcome comes from the line it
        // prints.
        ASSERT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_EQ(out.contains("put in place: yes"), c.placed) << out.toStdString();
        QFile t(trace);
        ASSERT_TRUE(t.open(QIODevice::ReadOnly));
        QStringList calls;
        for (const QByteArray& line : t.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QString call = QString::fromUtf8(line).section(' ', 1); // without the process
            // from and to both begin with folder, so they are replaced before folder. Replacing
            // folder first would leave neither of them to be found.
            calls << call.replace(from, "FROM").replace(to, "TO").replace(folder, "DIR");
        }
        EXPECT_EQ(calls.join('|').toStdString(), c.calls);
        QFile placed(to);
        ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
        // Only the failed file flush leaves the earlier document under the name.
        EXPECT_EQ(placed.readAll(), c.calls == std::string_view("fsync FROM failed") ? "the earlier document"
                                                                                       : "the new document");
        QFile::remove(from);
    }
}

// Run by the test above in a process of its own, with the tracing library.
TEST(SafeFiles, PutInPlaceRun)
{
    const QStringList paths = qEnvironmentVariable("WB_PUT_IN_PLACE").split('\n');
    // Run on its own, the variable is unset, so the split gives a single empty entry and the test
    // skips.
    if (paths.size() != 2)
        GTEST_SKIP() << "run by AFileIsPutInPlaceFlushedAndItsFolderAfter";
    std::printf("put in place: %s\n", safefiles::PutInPlace(paths[0], paths[1]) ? "yes" : "no");
}
