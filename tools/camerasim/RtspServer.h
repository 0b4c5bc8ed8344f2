#pragma once
// An RTSP camera on the loopback address, built on GStreamer's RTSP server
// library, running its own main loop on a thread of its own. Streams are
// mounted by path; each client gets a stream of its own. Used by the camera
// simulator, the tests and the video benchmark.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

struct RtspServerOptions {
    int port = 0;              // 0: the system chooses
    QByteArray user, password; // not empty: Digest login demanded
    bool udpOnly = false;      // refuses TCP, as some cameras do
};

class RtspServer {
public:
    using Options = RtspServerOptions;
    explicit RtspServer(Options options = {});
    ~RtspServer();
    RtspServer(const RtspServer&) = delete;
    RtspServer& operator=(const RtspServer&) = delete;

    // False when the server could not listen (or GStreamer lacks its parts).
    bool listening() const;
    int port() const;
    // rtsp://[user:password@]127.0.0.1:port/path
    QString url(const QByteArray& path, const QByteArray& user = {}, const QByteArray& password = {}) const;

    // A stream from a GStreamer launch description whose payloader is named pay0.
    void mount(const QByteArray& path, const QByteArray& launch);
    // A live H.264 stream of pictures of this size painted fps times a second
    // (paint runs on the stream's own thread).
    using Painter = std::function<void(QImage&)>;
    void mountPainted(const QByteArray& path, QSize size, int fps, Painter paint);

    // The Transport header of every SETUP request so far, in order: what the
    // clients asked for.
    QList<QByteArray> setupTransports() const;

    // Ends every client's session and stops listening, as a camera that is
    // switched off; start() listens on the same port again.
    void stop();
    bool start();

    // The launch descriptions the tests serve: a moving test picture as
    // H.264, H.265 and MJPEG.
    static QByteArray H264TestPicture(QSize size = {320, 240}, int fps = 15);
    static QByteArray H265TestPicture(QSize size = {320, 240}, int fps = 15);
    static QByteArray MjpegTestPicture(QSize size = {320, 240}, int fps = 15);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
