// glib's headers must come before Qt's ("signals" is a Qt keyword)
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include "RtspServer.h"

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// One painted stream's pictures: paint, wrap, push, at the stream's pace.
struct PaintedStream {
    // Called once per picture by pushPicture, with a fresh QImage of the stream's size.
    RtspServer::Painter paint;
    QSize size;
    int fps;
    // Zero until the first push, so the first picture goes out at once and resets the schedule to
    // now.
    Clock::time_point due{};
};

// Handler of appsrc's need-data. It waits until the picture is due, then paints and pushes one.
// The launch line sets do-timestamp, so the push time becomes the timestamp and the wait sets the
// pace. At 25 fps the interval is 40 000 µs, and an fps of 0 counts as 1.
void pushPicture(GstElement* appsrc, guint, gpointer p)
{
    auto* s = static_cast<PaintedStream*>(p);
    const auto interval = std::chrono::microseconds(1000000 / std::max(1, s->fps));
    const auto now = Clock::now();
    if (s->due > now)
        std::this_thread::sleep_until(s->due);
    else if (now - s->due > interval)
        s->due = now; // fell behind: no burst to catch up
    s->due += interval;
    // Each picture gets a new image because the buffer uses its pixels without copying; the
    // destroy function deletes the image when GStreamer frees the buffer. Format_RGB32 holds
    // 0xffRRGGBB words, which little-endian memory stores as the BGRx the caps declare.
    auto* image = new QImage(s->size, QImage::Format_RGB32);
    s->paint(*image);
    GstBuffer* b = gst_buffer_new_wrapped_full(
        GST_MEMORY_FLAG_READONLY, image->bits(), gsize(image->sizeInBytes()), 0, gsize(image->sizeInBytes()), image,
        [](gpointer i) { delete static_cast<QImage*>(i); });
    gst_app_src_push_buffer(GST_APP_SRC(appsrc), b);
}

// Runs for each new media, which with unshared factories means once per client. It finds the
// appsrc named "src" and gives it the spec's size and frame rate as caps. The media holds the
// copied PaintedStream and deletes it with itself.
void configurePainted(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer p)
{
    const auto* spec = static_cast<const PaintedStream*>(p);
    GstElement* element = gst_rtsp_media_get_element(media);
    GstElement* appsrc = gst_bin_get_by_name_recurse_up(GST_BIN(element), "src");
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                                        spec->size.width(), "height", G_TYPE_INT, spec->size.height(), "framerate",
                                        GST_TYPE_FRACTION, spec->fps, 1, nullptr);
    g_object_set(appsrc, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // each client's stream paints on its own
    auto* stream = new PaintedStream(*spec);
    g_object_set_data_full(G_OBJECT(media), "painted-stream", stream,
                           [](gpointer s) { delete static_cast<PaintedStream*>(s); });
    g_signal_connect(appsrc, "need-data", G_CALLBACK(pushPicture), stream);
    // Both lookups returned references of their own, so they are released here. The need-data
    // connection stays on the appsrc.
    gst_object_unref(appsrc);
    gst_object_unref(element);
}

} // namespace

struct RtspServer::Impl {
    Options options;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    GstRTSPServer* server = nullptr;
    GSource* source = nullptr;
    // Holds the requested port until start binds, then the bound one. A value of 0 lets the system
    // choose.
    int port = 0;
    // Guards transports, which the server thread writes and setupTransports reads from any other
    // thread.
    mutable std::mutex mutex;
    QList<QByteArray> transports;

    // Runs f on the server's thread and waits for it.
    void run(const std::function<void()>& f)
    {
        std::promise<void> done;
        auto job = std::make_pair(&f, &done);
        g_main_context_invoke(
            context,
            [](gpointer p) -> gboolean {
                // job lives on the caller's stack; the caller's wait keeps it alive until
                // set_value has run.
                auto* j = static_cast<decltype(job)*>(p);
                (*j->first)();
                j->second->set_value();
                return G_SOURCE_REMOVE;
            },
            &job);
        // Blocks until f has run inside the server's loop, so f's effects are complete when run
        // returns.
        done.get_future().wait();
    }

    GstRTSPMediaFactory* factory(const QByteArray& launch)
    {
        GstRTSPMediaFactory* f = gst_rtsp_media_factory_new();
        gst_rtsp_media_factory_set_launch(f, launch.constData());
        // a stream of its own for each client: a shared one that is being
        // ended refuses the next client (503) for a moment
        gst_rtsp_media_factory_set_shared(f, FALSE);
        // Only UDP is offered, so a client asking for TCP interleaving is refused at SETUP;
        // setupTransports shows what it asked for.
        if (options.udpOnly)
            gst_rtsp_media_factory_set_protocols(f, GST_RTSP_LOWER_TRANS_UDP);
        // Access and construct rights go to the role camera-user, which is the role carried by the
        // token made in the constructor.
        if (!options.user.isEmpty())
            gst_rtsp_media_factory_add_role(f, "camera-user", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                            GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
        return f;
    }

    void add(const QByteArray& path, GstRTSPMediaFactory* f)
    {
        GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
        // The mount points take over the factory's reference.
        gst_rtsp_mount_points_add_factory(mounts, path.constData(), f);
        g_object_unref(mounts);
    }
};

RtspServer::RtspServer(Options options) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    gst_init(nullptr, nullptr);
    d->context = g_main_context_new();
    d->loop = g_main_loop_new(d->context, FALSE);
    d->server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(d->server, "127.0.0.1");
    if (!d->options.user.isEmpty()) {
        GstRTSPAuth* auth = gst_rtsp_auth_new();
        // Digest is the only method. The user and password from options carry a token with the
        // factory role camera-user, which factory() grants.
        gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
        GstRTSPToken* token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "camera-user", nullptr);
        gst_rtsp_auth_add_digest(auth, d->options.user.constData(), d->options.password.constData(), token);
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(d->server, auth);
        g_object_unref(auth);
    }
    d->port = d->options.port;
    // every SETUP answered, refused ones too: what transport each asked for
    g_signal_connect(
        d->server, "client-connected", G_CALLBACK(+[](GstRTSPServer*, GstRTSPClient* client, gpointer impl) {
            g_signal_connect(client, "send-message",
                             G_CALLBACK(+[](GstRTSPClient*, GstRTSPContext* ctx, GstRTSPMessage*, gpointer impl) {
                                 GstRTSPMethod method = GST_RTSP_INVALID;
                                 if (!ctx || !ctx->request ||
                                     gst_rtsp_message_parse_request(ctx->request, &method, nullptr, nullptr) !=
                                         GST_RTSP_OK ||
                                     method != GST_RTSP_SETUP)
                                     return;
                                 gchar* value = nullptr;
                                 // Runs on the server thread. A missing Transport header leaves
                                 // value null, which is recorded as an empty entry.
                                 gst_rtsp_message_get_header(ctx->request, GST_RTSP_HDR_TRANSPORT, &value, 0);
                                 auto* d = static_cast<Impl*>(impl);
                                 std::lock_guard<std::mutex> lock(d->mutex);
                                 d->transports << QByteArray(value);
                             }),
                             impl);
        }),
        d.get());
    // The loop runs on its own thread with its context as that thread's default, so sources
    // created there attach to it.
    d->thread = std::thread([this] {
        g_main_context_push_thread_default(d->context);
        g_main_loop_run(d->loop);
        g_main_context_pop_thread_default(d->context);
    });
    start();
}

RtspServer::~RtspServer()
{
    // The order matters: close the listener and clients, quit the loop on its own thread, join it,
    // and only then release the server, loop and context the thread used.
    stop();
    d->run([this] { g_main_loop_quit(d->loop); });
    d->thread.join();
    g_object_unref(d->server);
    g_main_loop_unref(d->loop);
    g_main_context_unref(d->context);
}

bool RtspServer::listening() const { return d->source != nullptr; }

int RtspServer::port() const { return d->port; }

QString RtspServer::url(const QByteArray& path, const QByteArray& user, const QByteArray& password) const
{
    QString login;
    if (!user.isEmpty())
        login = QString::fromLatin1(user.toPercentEncoding() + ':' + password.toPercentEncoding() + '@');
    return QStringLiteral("rtsp://") + login + QStringLiteral("127.0.0.1:") + QString::number(d->port) +
           QString::fromLatin1(path);
}

void RtspServer::mount(const QByteArray& path, const QByteArray& launch) { d->add(path, d->factory(launch)); }

void RtspServer::mountPainted(const QByteArray& path, QSize size, int fps, Painter paint)
{
    // The appsrc is named src so that configurePainted can find it. key-int-max equal to fps gives
    // at least one keyframe per second.
    const QByteArray launch = "( appsrc name=src is-live=true format=time do-timestamp=true ! videoconvert ! "
                              "video/x-raw,format=I420 ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=" +
                              QByteArray::number(fps) + " ! rtph264pay name=pay0 pt=96 config-interval=-1 )";
    GstRTSPMediaFactory* f = d->factory(launch);
    // The factory's signal closure owns spec and deletes it when the handler goes away. Each media
    // works on its own copy.
    auto* spec = new PaintedStream{std::move(paint), size, std::max(1, fps)};
    g_signal_connect_data(f, "media-configure", G_CALLBACK(configurePainted), spec,
                          [](gpointer s, GClosure*) { delete static_cast<PaintedStream*>(s); }, GConnectFlags(0));
    d->add(path, f);
}

QList<QByteArray> RtspServer::setupTransports() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->transports;
}

void RtspServer::stop()
{
    d->run([this] {
        if (d->source) {
            // Destroying the source stops new connections. The filters then drop every client and
            // every session.
            g_source_destroy(d->source);
            g_source_unref(d->source);
            d->source = nullptr;
        }
        // a camera switched off: every connection and session ends
        gst_rtsp_server_client_filter(
            d->server, [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; }, nullptr);
        GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(d->server);
        gst_rtsp_session_pool_filter(
            pool, [](GstRTSPSessionPool*, GstRTSPSession*, gpointer) { return GST_RTSP_FILTER_REMOVE; }, nullptr);
        g_object_unref(pool);
    });
}

bool RtspServer::start()
{
    bool ok = false;
    d->run([&] {
        if (d->source) {
            ok = true;
            return;
        }
        // After the first start d->port holds the bound port, so a restart comes back at the same
        // URL.
        gst_rtsp_server_set_service(d->server, QByteArray::number(d->port).constData());
        d->source = gst_rtsp_server_create_source(d->server, nullptr, nullptr);
        // Binding can fail, for example on a port already in use; start then returns false and
        // listening() stays false.
        if (!d->source)
            return;
        g_source_attach(d->source, d->context);
        d->port = gst_rtsp_server_get_bound_port(d->server);
        ok = true;
    });
    return ok;
}

namespace {

// Opens a bracketed launch line with a moving-ball test picture. Each caller adds its encoder, its
// payloader and the closing bracket.
QByteArray testPicture(QSize size, int fps, const QByteArray& format)
{
    return "( videotestsrc is-live=true pattern=ball ! video/x-raw,format=" + format +
           ",width=" + QByteArray::number(size.width()) + ",height=" + QByteArray::number(size.height()) +
           ",framerate=" + QByteArray::number(fps) + "/1 ! ";
}

} // namespace

QByteArray RtspServer::H264TestPicture(QSize size, int fps)
{
    return testPicture(size, fps, "I420") + "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=" +
           QByteArray::number(fps) + " ! rtph264pay name=pay0 pt=96 config-interval=-1 )";
}

QByteArray RtspServer::H265TestPicture(QSize size, int fps)
{
    return testPicture(size, fps, "I420") + "x265enc tune=zerolatency speed-preset=ultrafast key-int-max=" +
           QByteArray::number(fps) + " ! rtph265pay name=pay0 pt=96 config-interval=-1 )";
}

// pt=26 is the static RTP payload type of JPEG.
QByteArray RtspServer::MjpegTestPicture(QSize size, int fps)
{
    // RTP carries only the JPEG of 4:2:0 or 4:2:2 pictures
    return testPicture(size, fps, "I420") + "jpegenc quality=85 ! rtpjpegpay name=pay0 pt=26 )";
}
