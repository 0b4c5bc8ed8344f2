// How long a camera window waits for its libvlc instance: libvlc_new as the
// programs call it (each camera window makes its own), with VLC's plugin
// cache and without it (--no-plugins-cache: every plugin is loaded to learn
// what it offers, as on a computer without libvlc-bin). The first instance
// of each way is shown apart: it also pays for reading the files from disk.
// Prints its figures; asserts nothing.
//
//   bench_vlc_start [--runs 10]
#include "devices/VLCU.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double newInstanceSeconds()
{
    const auto t0 = Clock::now();
    libvlc_instance_t* vlc = NewVLCInstance();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!vlc) {
        std::fprintf(stderr, "libvlc_new failed (options: %s)\n", qPrintable(VLCOptions().join(u' ')));
        std::exit(1);
    }
    VLC.libvlc_release(vlc);
    return s;
}

// the plugin folder beside the loaded libvlc: <libdir>/vlc/plugins
QString pluginCacheFile()
{
    link_map* map = nullptr;
    if (!VLC.handle || dlinfo(VLC.handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return {};
    return QFileInfo(QString::fromLocal8Bit(map->l_name)).canonicalPath() + QStringLiteral("/vlc/plugins/plugins.dat");
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 10;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));

    // the programs' own options stay (a site sets none); the headless ones
    // keep libvlc from looking for audio and a display it would not use
    const QByteArray base = qgetenv("WB_VLC_OPTIONS");
    qputenv("WB_VLC_OPTIONS", base + " --no-audio --vout=dummy");
    if (!LoadVLCLibrary(false)) {
        std::fprintf(stderr, "libvlc.so.5 is not available, or makes no instance\n");
        return 1;
    }
    const QString cache = pluginCacheFile();
    std::printf("plugin cache %s: %s\n", qPrintable(cache), QFileInfo::exists(cache) ? "present" : "absent");

    const struct {
        const char* name;
        const char* options;
    } ways[] = {{"with the plugin cache", ""}, {"without the plugin cache", " --no-plugins-cache"}};
    for (const auto& way : ways) {
        qputenv("WB_VLC_OPTIONS", base + " --no-audio --vout=dummy" + way.options);
        const double first = newInstanceSeconds();
        std::vector<double> s;
        for (int i = 0; i < runs; ++i)
            s.push_back(newInstanceSeconds());
        std::sort(s.begin(), s.end());
        std::printf("libvlc_new %s: first %.3f s; then over %d runs min %.3f s, median %.3f s, max %.3f s\n",
                    way.name, first, runs, s.front(), s[s.size() / 2], s.back());
    }
    return 0;
}
