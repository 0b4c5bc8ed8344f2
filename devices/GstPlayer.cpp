// glib's headers must come before Qt's ("signals" is a Qt keyword)
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "devices/GstPlayer.h"

#include "devices/DeviceTiming.h"
#include "devices/VideoPanel.h"
#include "devices/VideoProbe.h"

#include <QImage>
#include <QMetaObject>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Milliseconds on the steady clock, so the stall and first-picture timing is not moved by changes
// to the wall clock.
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool gstreamerReady()
{
    // gst_init_check and the element lookups run once per process. A failed init leaves the result
    // false for good.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        if (!gst_init_check(nullptr, nullptr, nullptr))
            return;
        ready = true;
        // The player is ready only when every element it builds exists, so build() later finds all
        // four factories.
        for (const char* name : {"rtspsrc", "decodebin", "videoconvert", "appsink"}) {
            GstElementFactory* f = gst_element_factory_find(name);
            if (!f)
                ready = false;
            else
                gst_object_unref(f);
        }
    });
    return ready;
}

// A decoded picture in the sink's memory, kept mapped while a QImage uses it.
struct MappedFrame {
    // Holds its own reference, taken in imageOf, so the buffer outlives onSample's unref of the
    // pulled sample.
    GstSample* sample;
    GstVideoFrame frame;
};

// The cleanup function of the QImage made in imageOf: it runs when the last copy of that image
// goes, and undoes the map and the reference in reverse order.
void releaseFrame(void* p)
{
    auto* m = static_cast<MappedFrame*>(p);
    gst_video_frame_unmap(&m->frame);
    gst_sample_unref(m->sample);
    delete m;
}

QImage imageOf(GstSample* sample)
{
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
        return {};
    // The extra reference keeps the sample alive after the caller drops its own. On a failed map
    // it is dropped again at once.
    auto* m = new MappedFrame{gst_sample_ref(sample), {}};
    if (!gst_video_frame_map(&m->frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        gst_sample_unref(m->sample);
        delete m;
        return {};
    }
    // Wraps the mapped plane without copying it. Format_RGB32 matches the BGRx caps the sink is
    // given in build().
    return QImage(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&m->frame, 0)), GST_VIDEO_FRAME_WIDTH(&m->frame),
                  GST_VIDEO_FRAME_HEIGHT(&m->frame), GST_VIDEO_FRAME_PLANE_STRIDE(&m->frame, 0),
                  QImage::Format_RGB32, &releaseFrame, m);
}

// The last picture, shared with the panel's queued paint requests (which
// may outlive the player).
struct FrameSlot {
    std::mutex mutex;
    QImage latest;
    std::atomic<bool> paintPending{false};

    // The image is taken by value and swapped in, so the old picture ends up in the parameter and
    // is freed when set() returns.
    void set(QImage image)
    {
        std::lock_guard<std::mutex> lock(mutex);
        latest.swap(image);
    } // the old picture is released outside the lock
    QImage get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return latest;
    }
};

// Plays one RTSP address. A private GLib loop thread receives the pipeline's bus messages, the
// pipeline's streaming threads deliver pictures, and the callers' threads call Play, Stop and
// Status. control_ guards making and ending the pipeline, faultMutex_ guards the fault fields, and
// the picture state is kept in atomics.
class TGstPlayer final : public TVideoPlayer {
public:
    TGstPlayer(const QString& url, TVideoPanel* panel) : panel_(panel), slot_(std::make_shared<FrameSlot>())
    {
        // the login goes to the RTSP client apart, never inside the address
        QUrl u(url);
        // The login is kept decoded here and given to rtspsrc as user-id and user-pw in build().
        user_ = u.userName(QUrl::FullyDecoded).toUtf8();
        password_ = u.password(QUrl::FullyDecoded).toUtf8();
        u.setUserInfo(QString());
        location_ = u.toString(QUrl::FullyEncoded).toUtf8();
        // secure_ turns off the retry over UDP in onMessage.
        secure_ = u.scheme().compare(QLatin1String("rtsps"), Qt::CaseInsensitive) == 0;
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        // The loop runs on context_, which the bus watch made in build() is attached to, so
        // onMessage always runs on this thread.
        loopThread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
    }

    ~TGstPlayer() override
    {
        // Stop() tears down the pipeline first, so no bus watch or sample callback can still reach
        // this object once the loop ends.
        Stop();
        // the loop may not be running yet: quit it from inside
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_, nullptr);
        g_source_attach(quit, context_);
        g_source_unref(quit);
        // Joined before the loop and context are unreferenced, since the thread still uses both
        // until g_main_loop_run returns.
        loopThread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    void Play() override
    {
        {
            std::lock_guard<std::mutex> lock(control_);
            // A start that is under way or playing is left alone, so repeated Play calls do not
            // restart the stream.
            if (pipeline_ && (state_ == State::Starting || state_ == State::Playing))
                return;
        }
        // a new start asks anew why it fails (a probe may still run: not under the lock)
        probe_.Reset();
        std::lock_guard<std::mutex> lock(control_);
        // Checked again under the lock: another thread may have started the pipeline while the
        // probe was being reset.
        if (pipeline_ && (state_ == State::Starting || state_ == State::Playing))
            return;
        teardown();
        forgetFault();
        // The time from which Status() counts the wait for the first picture.
        startedMs_ = nowMs();
        start(true);
    }

    void Stop() override
    {
        std::lock_guard<std::mutex> lock(control_);
        teardown();
        state_ = State::Stopped;
        forgetFault();
        blank();
    }

    bool IsPlaying() override
    {
        // Playing also needs a recent picture. With CameraStallMs at 10000, a last frame 12 s ago
        // gives false even though the state is still Playing.
        return state_ == State::Playing && nowMs() - lastFrameMs_.load() < DeviceTiming::CameraStallMs.load();
    }

    void TakeSnapshot(const QString& pngFile, int width, int height) override
    {
        if (!IsPlaying())
            return;
        const QImage frame = slot_->get();
        if (frame.isNull())
            return;
        // little compression: the file is read back at once
        frame.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(pngFile, "PNG", 90);
    }

    // The size appears only once a picture has come since the last Play. A known fault and its
    // detail are copied under faultMutex_.
    TVideoStatus Status() override
    {
        TVideoStatus s;
        if (pictured_)
            s.size = QSize(width_, height_);
        bool probe = false;
        {
            std::lock_guard<std::mutex> lock(faultMutex_);
            probe = fault_ == Fault::NeedsProbe;
            if (!probe) {
                s.fault = fault_ == Fault::Known ? known_ : TVideoFault::None;
                s.detail = detail_;
            }
        }
        if (probe) {
            // the library says no more than that it did not connect: the camera is asked why
            probe_.Start(QString::fromUtf8(location_));
            TVideoStatus answer;
            if (!probe_.Done(&answer))
                return s;
            std::lock_guard<std::mutex> lock(faultMutex_);
            // Checked again, because Play or another error may have changed the fault while the
            // lock was released. A probe that finds nothing still fixes the fault as Other.
            if (fault_ == Fault::NeedsProbe) {
                fault_ = Fault::Known;
                if (answer.fault != TVideoFault::None) {
                    known_ = answer.fault;
                    detail_ = answer.detail;
                } else {
                    known_ = TVideoFault::Other;
                }
            }
            s.fault = known_;
            s.detail = detail_;
            return s;
        }
        // A stream still Starting with no picture, e.g. 15000 ms or more after Play with
        // CameraFirstPictureMs at 15000, is reported Silent, but only when no other fault is
        // known.
        if (s.fault == TVideoFault::None && state_ == State::Starting && !pictured_ &&
            nowMs() - startedMs_.load() >= DeviceTiming::CameraFirstPictureMs.load())
            s.fault = TVideoFault::Silent;
        return s;
    }

private:
    // Starting lasts until the first picture, and Ended follows an error, an end of stream or a
    // failed start.
    enum class State { Stopped, Starting, Playing, Ended };
    // What is known of a failure: nothing, the cause, or only that the
    // connection failed (the camera is then asked why).
    enum class Fault { None, Known, NeedsProbe };

    void forgetFault()
    {
        std::lock_guard<std::mutex> lock(faultMutex_);
        fault_ = Fault::None;
        known_ = TVideoFault::None;
        detail_.clear();
        // Clearing pictured_ makes the choice between Broken and NotAStream, and the Silent check,
        // count only pictures of the new start.
        pictured_ = false;
    }

    // The loop thread: the cause of an error message of the pipeline.
    void noteError(GstMessage* m)
    {
        // An end-of-stream message leaves error null, which is read below as the stream ending.
        GError* error = nullptr;
        gchar* debug = nullptr;
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR)
            gst_message_parse_error(m, &error, &debug);
        // the last line of the debug text says what the element ran into
        QString detail;
        if (error) {
            detail = QString::fromUtf8(error->message).trimmed();
            // Uses the last line of the debug text unless it only names the pipeline path. A line
            // that already begins with the error's message replaces it; otherwise it is appended
            // after a space.
            const QString more = QString::fromUtf8(debug ? debug : "").trimmed().section(u'\n', -1).trimmed();
            if (!more.isEmpty() && !more.contains(QLatin1String("/GstPipeline:")))
                detail = more.startsWith(detail) ? more : detail + u' ' + more;
        }
        Fault fault = Fault::Known;
        TVideoFault known = TVideoFault::Other;
        if (!error) { // the end of the stream
            // A stream that gave pictures and then ended is Broken; one that ended before any
            // picture is NotAStream.
            known = pictured_ ? TVideoFault::Broken : TVideoFault::NotAStream;
        } else if (error->domain == GST_RESOURCE_ERROR) {
            switch (error->code) {
            case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
                known = TVideoFault::Login;
                break;
            case GST_RESOURCE_ERROR_NOT_FOUND:
                known = TVideoFault::NotAStream;
                break;
            case GST_RESOURCE_ERROR_OPEN_READ:
            case GST_RESOURCE_ERROR_OPEN_WRITE:
            case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
                // Failing to open says nothing of the cause, so Status() has the camera probed
                // later.
                fault = Fault::NeedsProbe;
                break;
            case GST_RESOURCE_ERROR_READ:
            case GST_RESOURCE_ERROR_WRITE:
                // what came back was no RTSP, or the stream broke off
                known = pictured_ ? TVideoFault::Broken : TVideoFault::NotAStream;
                break;
            default:
                break;
            }
        } else if (error->domain == GST_STREAM_ERROR || error->domain == GST_CORE_ERROR) {
            // a stream that no decoder here takes
            known = pictured_ ? TVideoFault::Broken : TVideoFault::NotAStream;
        }
        if (error)
            g_error_free(error);
        g_free(debug);
        std::lock_guard<std::mutex> lock(faultMutex_);
        fault_ = fault;
        known_ = known;
        detail_ = detail;
    }

    // control_ held. TCP first; UDP when the camera refused it.
    void start(bool tcp)
    {
        tcp_ = tcp;
        state_ = State::Starting;
        // A failed build or state change ends the start. The fault stays as Play or the UDP retry
        // left it, so Status() reports no cause.
        if (!build(tcp) || gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            teardown();
            state_ = State::Ended;
        }
    }

    bool build(bool tcp)
    {
        // The chain is rtspsrc, decodebin, videoconvert and appsink. Only convert and sink are
        // linked here; the first two get their pads only once the stream is known, through
        // pad-added.
        pipeline_ = gst_pipeline_new(nullptr);
        GstElement* src = gst_element_factory_make("rtspsrc", nullptr);
        GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (!src || !decoder || !convert || !sink) {
            for (GstElement* e : {src, decoder, convert, sink})
                if (e)
                    gst_object_unref(e);
            return false;
        }
        g_object_set(src, "location", location_.constData(), "latency",
                     guint(DeviceTiming::CameraRtspLatencyMs.load()), nullptr);
        // a server that takes the connection and says nothing is told silent
        // by Status() first, not taken for one that answered wrongly (20 s is
        // rtspsrc's own wait)
        const qint64 silentUs = qint64(DeviceTiming::CameraFirstPictureMs.load()) * 1000;
        // The time-out is in microseconds. With CameraFirstPictureMs at 15000 it is max(20000000,
        // 15000000 + 5000000) = 20 s; at 30000 it becomes 35 s, so Silent is always reported
        // first.
        g_object_set(src, "tcp-timeout", guint64(std::max<qint64>(20000000, silentUs + 5000000)), nullptr);
        if (!user_.isEmpty())
            g_object_set(src, "user-id", user_.constData(), "user-pw", password_.constData(), nullptr);
        // TCP on the first try; UDP, unicast or multicast, on the retry that onMessage makes.
        gst_util_set_object_arg(G_OBJECT(src), "protocols", tcp ? "tcp" : "udp+udp-mcast");
        GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
        // One buffer, with the older one dropped and no clock sync, so the sink always holds only
        // the newest picture and never waits.
        g_object_set(sink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "sync", FALSE, nullptr);
        gst_caps_unref(caps);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* s, gpointer self) {
            static_cast<TGstPlayer*>(self)->onSample(s);
            return GST_FLOW_OK;
        };
        // The callbacks hold this player, which is safe only while the pipeline lives; teardown()
        // ends it before the player goes.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_bin_add_many(GST_BIN(pipeline_), src, decoder, convert, sink, nullptr);
        gst_element_link(convert, sink);
        // the camera's video only: no sound, no metadata streams
        g_signal_connect(src, "select-stream",
                         G_CALLBACK(+[](GstElement*, guint, GstCaps* c, gpointer) -> gboolean {
                             const GstStructure* s = gst_caps_get_structure(c, 0);
                             const char* media = s ? gst_structure_get_string(s, "media") : nullptr;
                             // Only streams whose media is "video" are set up; a missing structure
                             // or media field is refused.
                             return media && g_str_equal(media, "video");
                         }),
                         nullptr);
        auto link = +[](GstElement*, GstPad* pad, gpointer next) { linkFirst(pad, static_cast<GstElement*>(next)); };
        g_signal_connect(src, "pad-added", G_CALLBACK(link), decoder);
        g_signal_connect(decoder, "pad-added", G_CALLBACK(link), convert);
        // The bus reference is kept so onMessage can tell messages of this pipeline from those of
        // one already torn down.
        bus_ = gst_element_get_bus(pipeline_);
        watch_ = gst_bus_create_watch(bus_);
        g_source_set_callback(watch_, G_SOURCE_FUNC(+[](GstBus* bus, GstMessage* m, gpointer self) -> gboolean {
                                  static_cast<TGstPlayer*>(self)->onMessage(bus, m);
                                  return G_SOURCE_CONTINUE;
                              }),
                              this, nullptr);
        g_source_attach(watch_, context_);
        return true;
    }

    // A streaming thread: the first pad that fits goes on; later ones are
    // left unlinked (their stream was not selected anyway).
    static void linkFirst(GstPad* pad, GstElement* next)
    {
        // The sink pad of next is taken once, and only an unlinked one is linked to the new pad.
        GstPad* sink = gst_element_get_static_pad(next, "sink");
        if (!gst_pad_is_linked(sink))
            gst_pad_link(pad, sink);
        gst_object_unref(sink);
    }

    void teardown()
    {
        // The watch goes first, so no bus message is dispatched into a pipeline that is being
        // ended.
        if (watch_) {
            g_source_destroy(watch_);
            g_source_unref(watch_);
            watch_ = nullptr;
        }
        if (pipeline_) {
            // Setting the NULL state stops the streaming threads before the pipeline's reference
            // is dropped.
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
            pipeline_ = nullptr;
        }
        if (bus_) {
            gst_object_unref(bus_);
            bus_ = nullptr;
        }
    }

    // The loop thread.
    void onMessage(GstBus* bus, GstMessage* m)
    {
        // Only errors and the end of stream change anything; all other bus messages are ignored.
        if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_ERROR && GST_MESSAGE_TYPE(m) != GST_MESSAGE_EOS)
            return;
        std::lock_guard<std::mutex> lock(control_);
        if (bus != bus_)
            return; // from a pipeline already gone
        // One retry over UDP, and only for a first TCP try of a plain rtsp address that has shown
        // no picture yet. A failure of that retry is recorded by noteError.
        const bool retryOverUdp = tcp_ && !secure_ && state_ == State::Starting;
        teardown();
        if (retryOverUdp) {
            start(false);
            return;
        }
        noteError(m);
        state_ = State::Ended;
        blank();
    }

    // A streaming thread.
    void onSample(GstAppSink* sink)
    {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return;
        QImage image = imageOf(sample);
        gst_sample_unref(sample);
        if (image.isNull())
            return;
        // The size and pictured_ are set before the picture is stored, so a Status() that sees the
        // picture also sees its size.
        width_ = image.width();
        height_ = image.height();
        pictured_ = true;
        slot_->set(std::move(image));
        lastFrameMs_ = nowMs();
        State starting = State::Starting;
        // Only Starting becomes Playing, so a picture that arrives late does not override Stopped
        // or Ended.
        state_.compare_exchange_strong(starting, State::Playing);
        post();
    }

    void blank()
    {
        // An empty image clears the panel after a stop or an error.
        slot_->set(QImage());
        post();
    }

    // One paint request at a time: a busy window skips pictures, it does
    // not queue them up.
    void post()
    {
        // exchange returns the previous flag: when a paint is already queued, this picture simply
        // replaces the stored one and is painted by that request.
        if (!panel_ || slot_->paintPending.exchange(true))
            return;
        std::shared_ptr<FrameSlot> slot = slot_;
        TVideoPanel* panel = panel_;
        QMetaObject::invokeMethod(
            panel,
            [slot, panel] {
                // The flag is cleared before the picture is read, so a frame that arrives during
                // the paint queues a new request.
                slot->paintPending = false;
                panel->ShowFrame(slot->get());
            },
            Qt::QueuedConnection);
    }

    // location_ is the address without user info, as rtspsrc gets it and the probe receives it.
    QByteArray location_, user_, password_;
    bool secure_ = false;
    TVideoPanel* panel_;
    std::shared_ptr<FrameSlot> slot_;

    std::mutex control_; // the pipeline's making and ending
    GstElement* pipeline_ = nullptr;
    GstBus* bus_ = nullptr;
    GSource* watch_ = nullptr;
    bool tcp_ = true;
    std::atomic<State> state_{State::Stopped};
    std::atomic<qint64> lastFrameMs_{0};

    // what Status() tells
    std::atomic<qint64> startedMs_{0};
    // Read by noteError to tell a broken stream from one that never was a stream.
    std::atomic<bool> pictured_{false}; // a picture came since Play
    std::atomic<int> width_{0}, height_{0};
    std::mutex faultMutex_;
    Fault fault_ = Fault::None;
    TVideoFault known_ = TVideoFault::None;
    QString detail_;
    TVideoProbe probe_;

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread loopThread_;
};

} // namespace

std::unique_ptr<TVideoPlayer> NewGstPlayer(const QString& url, TVideoPanel* panel)
{
    // Null when GStreamer fails to initialise or lacks an element, which gstreamerReady checks
    // once per process.
    if (!gstreamerReady())
        return nullptr;
    return std::make_unique<TGstPlayer>(url, panel);
}
