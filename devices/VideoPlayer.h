#pragma once
// A camera's video player, whatever plays it: the address's scheme chooses.
// rtsp:// and rtsps:// play through GStreamer (Debian's libvlc has no RTSP
// client), every other address through libvlc. The operations are libvlc's
// own, so the camera windows and the video test drive both alike.
//
// The player draws into the panel it was made for, which must outlive it.
// Play, Stop, IsPlaying and TakeSnapshot may be called from any one thread
// at a time besides the one that made the player (a camera's thread checks
// its video while the user-interface thread made it).
#include <QString>

#include <memory>

class TVideoPanel;

class TVideoPlayer {
public:
    virtual ~TVideoPlayer() = default; // releases the player

    virtual void Play() = 0;
    virtual void Stop() = 0;
    // True while the stream plays.
    virtual bool IsPlaying() = 0;
    // The picture now playing, scaled to width × height, as a PNG file;
    // success shows as the file appearing.
    virtual void TakeSnapshot(const QString& pngFile, int width, int height) = 0;
};

// rtsp:// or rtsps:// (in any letter case).
bool IsRtspAddress(const QString& url);

// A player of the address for the panel (may be null: no picture shown), not
// yet playing. Null when it cannot be made: libvlc not loaded (LoadVLCLibrary)
// or refusing the address, or GStreamer without its RTSP client.
std::unique_ptr<TVideoPlayer> NewVideoPlayer(const QString& url, TVideoPanel* panel);
