#pragma once
// The RTSP player: GStreamer's RTSP client (rtspsrc) and decoders, the
// pictures handed to the video panel and kept for snapshots. See
// VideoPlayer.h for what a player does.
#include "devices/VideoPlayer.h"

// Null when GStreamer lacks an element the player needs.
std::unique_ptr<TVideoPlayer> NewGstPlayer(const QString& url, TVideoPanel* panel);
