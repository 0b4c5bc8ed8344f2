/*
 * Loads libvlc at run time and keeps its entry points in the global VLC table. BindVLCLibrary
 * opens the shared object and looks up each function by name. LoadVLCLibrary does that once per
 * process and copies the table into VLC. It then checks that the library works by creating and
 * releasing an instance with NewVLCInstance, whose options come from the WB_VLC_OPTIONS
 * environment variable.
 */
#include "devices/VLCU.h"

#include <QProcess>

#include <dlfcn.h>

#include <mutex>
#include <vector>

TVLCApi VLC;

namespace {

// F is deduced from the target member, so each symbol is cast to that member's own
// function-pointer type.
template <typename F>
void bind(void* handle, const char* name, F& target, QStringList& missing)
{
    target = reinterpret_cast<F>(dlsym(handle, name));
    if (!target)
        missing << QString::fromLatin1(name);
}

} // namespace

bool BindVLCLibrary(const char* soname, TVLCApi& api, QStringList* missingOut)
{
    // api is reset first and filled only after every lookup succeeds, so on any failure it is left
    // as a default TVLCApi.
    api = TVLCApi();
    // RTLD_NOW resolves all of the library's undefined symbols at once, so a broken dependency
    // fails here. RTLD_LOCAL keeps its symbols out of later lookups by other libraries.
    void* h = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return false;
    TVLCApi a;
    a.handle = h;
    QStringList missing;
    bind(h, "libvlc_new", a.libvlc_new, missing);
    bind(h, "libvlc_media_new_location", a.libvlc_media_new_location, missing);
    bind(h, "libvlc_media_player_new_from_media", a.libvlc_media_player_new_from_media, missing);
    bind(h, "libvlc_media_release", a.libvlc_media_release, missing);
    bind(h, "libvlc_media_player_set_xwindow", a.libvlc_media_player_set_xwindow, missing);
    bind(h, "libvlc_media_player_play", a.libvlc_media_player_play, missing);
    bind(h, "libvlc_media_player_stop", a.libvlc_media_player_stop, missing);
    bind(h, "libvlc_media_player_release", a.libvlc_media_player_release, missing);
    bind(h, "libvlc_release", a.libvlc_release, missing);
    bind(h, "libvlc_media_player_is_playing", a.libvlc_media_player_is_playing, missing);
    bind(h, "libvlc_media_new_path", a.libvlc_media_new_path, missing);
    bind(h, "libvlc_video_take_snapshot", a.libvlc_video_take_snapshot, missing);
    bind(h, "libvlc_media_player_get_state", a.libvlc_media_player_get_state, missing);
    bind(h, "libvlc_video_get_size", a.libvlc_video_get_size, missing);
    if (missingOut)
        *missingOut = missing;
    if (!missing.isEmpty()) {
        dlclose(h); // nothing of it ran yet
        return false;
    }
    api = a;
    return true;
}

QStringList VLCOptions()
{
    // The text is split as a shell would split it, so quoted options may contain spaces. An unset
    // variable gives no options.
    return QProcess::splitCommand(qEnvironmentVariable("WB_VLC_OPTIONS"));
}

libvlc_instance_t* NewVLCInstance()
{
    if (!VLC.libvlc_new)
        return nullptr;
    std::vector<QByteArray> storage;
    std::vector<const char*> argv;
    for (const QString& o : VLCOptions())
        storage.push_back(o.toUtf8());
    // Pointers are taken only after storage has stopped growing, and storage outlives the
    // libvlc_new call.
    for (const QByteArray& s : storage)
        argv.push_back(s.constData());
    return VLC.libvlc_new(int(argv.size()), argv.empty() ? nullptr : argv.data());
}

bool LoadVLCLibrary(bool)
{
    static std::once_flag once;
    static bool loaded = false;
    // A failed first attempt is not retried; later calls return the same false.
    std::call_once(once, [] {
        TVLCApi api;
        if (!BindVLCLibrary("libvlc.so.5", api))
            return;
        // VLC keeps the bound table even when the probe below fails; only the return value reports
        // the failure.
        VLC = api;
        // without its plugins libvlc loads but makes no instance
        if (libvlc_instance_t* probe = NewVLCInstance()) {
            VLC.libvlc_release(probe);
            loaded = true;
        }
    });
    return loaded;
}
