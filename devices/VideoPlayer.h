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
#include <QSize>
#include <QString>

#include <memory>

class TVideoPanel;

// Why a stream does not play.
enum class TVideoFault {
    None,        // playing, or still starting
    Refused,     // nothing accepts connections at that host and port
    NoHost,      // the host name is not known
    Unreachable, // the host does not answer on the network
    Login,       // the camera wants a login that the address lacks, or refuses the one in it
    Silent,      // connected, but no picture came in time
    NotAStream,  // the address answers, but not with a video stream that plays
    Broken,      // the stream played and then stopped
    Other,       // only the library's words tell
};

// What a stream does.
struct TVideoStatus {
    QSize size;                           // of the latest picture; empty before the first
    TVideoFault fault = TVideoFault::None;
    QString detail;                       // the library's or the camera's own words on the fault
};

// A Russian sentence on why the address does not play, then the detail in
// parentheses; empty without a fault.
QString VideoFaultText(const TVideoStatus& status, const QString& url);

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
    // The size of the pictures once one came, or why none comes: a stream
    // that gives no picture within DeviceTiming::CameraFirstPictureMs of
    // Play is silent. Cheap enough for a window's timer; what takes time to
    // find out is found on the player's own threads.
    virtual TVideoStatus Status() = 0;
};

// rtsp:// or rtsps:// (in any letter case).
bool IsRtspAddress(const QString& url);

// A player of the address for the panel (may be null: no picture shown), not
// yet playing. Null when it cannot be made: libvlc not loaded (LoadVLCLibrary)
// or refusing the address, or GStreamer without its RTSP client.
std::unique_ptr<TVideoPlayer> NewVideoPlayer(const QString& url, TVideoPanel* panel);
