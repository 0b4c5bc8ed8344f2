#pragma once
// libvlc 3, loaded at run time by its name and bound entry by entry, so that
// a machine without VLC still runs the programs: the callers tell the user
// instead. The library is loaded once per process and never unloaded (a
// plugin thread may outlive any one player).
//
// Extra libvlc options for every instance come from the environment variable
// WB_VLC_OPTIONS (for headless tests: "--vout=dummy --no-audio").
#include <QStringList>

#include <cstdint>

struct libvlc_instance_t;
struct libvlc_media_t;
struct libvlc_media_player_t;

// The entry points the programs use, each named after its libvlc function.
// All use libvlc's C calling convention; texts are UTF-8.
struct TVLCApi {
    void* handle = nullptr;
    libvlc_instance_t* (*libvlc_new)(int argc, const char* const* argv) = nullptr;
    libvlc_media_t* (*libvlc_media_new_location)(libvlc_instance_t*, const char* mrl) = nullptr;
    libvlc_media_player_t* (*libvlc_media_player_new_from_media)(libvlc_media_t*) = nullptr;
    void (*libvlc_media_release)(libvlc_media_t*) = nullptr;
    // The video panel's native window (an X11 window id here).
    void (*libvlc_media_player_set_xwindow)(libvlc_media_player_t*, std::uint32_t drawable) = nullptr;
    int (*libvlc_media_player_play)(libvlc_media_player_t*) = nullptr;
    void (*libvlc_media_player_stop)(libvlc_media_player_t*) = nullptr;
    void (*libvlc_media_player_release)(libvlc_media_player_t*) = nullptr;
    void (*libvlc_release)(libvlc_instance_t*) = nullptr;
    int (*libvlc_media_player_is_playing)(libvlc_media_player_t*) = nullptr;
    libvlc_media_t* (*libvlc_media_new_path)(libvlc_instance_t*, const char* path) = nullptr;
    // Success shows as the file appearing; the result says little.
    int (*libvlc_video_take_snapshot)(libvlc_media_player_t*, unsigned num, const char* path, unsigned width,
                                      unsigned height) = nullptr;
    // libvlc_state_t: 0 nothing special, 1 opening, 2 buffering, 3 playing,
    // 4 paused, 5 stopped, 6 ended, 7 error.
    int (*libvlc_media_player_get_state)(libvlc_media_player_t*) = nullptr;
    // The size of video output num; 0 once a picture came, -1 before.
    int (*libvlc_video_get_size)(libvlc_media_player_t*, unsigned num, unsigned* width, unsigned* height) = nullptr;
};

// libvlc_state_t values the players read.
enum : int { kVLCEnded = 6, kVLCError = 7 };

// Loads soname and binds every entry point of TVLCApi by name. False when
// the library cannot be loaded or lacks an entry (their names go to missing);
// then nothing stays loaded and api is left empty.
bool BindVLCLibrary(const char* soname, TVLCApi& api, QStringList* missing = nullptr);

// The program's binding, filled by LoadVLCLibrary.
extern TVLCApi VLC;

// Loads "libvlc.so.5" on the first call and checks that libvlc_new gives an
// instance (the plugins are there); later calls return the first answer.
// UseDirVLC has no effect here: the library comes from the system's search
// path either way.
bool LoadVLCLibrary(bool UseDirVLC = false);

// libvlc_new with the options of WB_VLC_OPTIONS (none when it is unset).
libvlc_instance_t* NewVLCInstance();
// The options NewVLCInstance passes.
QStringList VLCOptions();
