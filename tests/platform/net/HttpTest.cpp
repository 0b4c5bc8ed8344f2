// Snapshot requests against a loopback HTTP server.
#include "platform/net/Http.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

TEST(Http, SnapshotSendsTheLoginFromTheAddressAndEmptyAcceptAndUserAgent)
{
    HttpTestServer server;
    const QByteArray jpeg = TestJpeg();
    server.route("/snap.jpg", {200, "OK", "image/jpeg", jpeg});
    server.requireBasicAuth("admin", "p@ss:word");
    const net::HttpResponse r = net::HttpGetSnapshot(server.urlWithLogin("/snap.jpg?ch=1", "admin", "p@ss:word"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, jpeg);
    EXPECT_EQ(r.contentType, "image/jpeg");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << "basic authentication goes with the first request";
    const HttpTestServer::Request& q = requests[0];
    EXPECT_EQ(q.method, "GET");
    EXPECT_EQ(q.target, "/snap.jpg?ch=1");
    EXPECT_EQ(q.headers.value("authorization"), "Basic " + QByteArray("admin:p@ss:word").toBase64());
    ASSERT_TRUE(q.hasHeader("accept"));
    EXPECT_EQ(q.headers.value("accept"), "");
    ASSERT_TRUE(q.hasHeader("user-agent"));
    EXPECT_EQ(q.headers.value("user-agent"), "");
    EXPECT_FALSE(q.hasHeader("cookie"));
}

TEST(Http, PostCarriesItsBody)
{
    HttpTestServer server;
    server.route("/v1/svc/alpr0", {200, "OK", "application/json", "{\"plate\":\"A123BC\"}"});
    net::HttpRequest req;
    req.url = server.url("/v1/svc/alpr0");
    req.method = "POST";
    req.body = TestJpeg();
    req.contentType = "image/jpeg";
    const net::HttpResponse r = net::HttpFetch(req);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.body, "{\"plate\":\"A123BC\"}");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].body, req.body);
    EXPECT_EQ(server.requests()[0].headers.value("content-type"), "image/jpeg");
}

TEST(Http, FailuresComeBackWithTheirText)
{
    HttpTestServer server;
    server.requireBasicAuth("admin", "right");
    server.route("/snap.jpg", {200, "OK", "image/jpeg", TestJpeg()});
    HttpTestServer::Route hang;
    hang.hang = true;
    server.route("/hang", hang);
    server.route("/big", {200, "OK", "image/jpeg", QByteArray(4096, 'x')});
    HttpTestServer::Route halfway{200, "OK", "image/jpeg", TestJpeg()};
    halfway.stallAfterBytes = 100;
    server.route("/halfway", halfway);
    int closedPort = 0;
    {
        HttpTestServer gone;
        closedPort = gone.port();
    }
    const struct {
        const char* name;
        QString url;
        int maxBytes;
        int status;
        const char* errorHas;
    } cases[] = {
        {"wrong password", server.urlWithLogin("/snap.jpg", "admin", "wrong"), 1 << 20, 401, "401 Unauthorized"},
        {"no such path", server.urlWithLogin("/none.jpg", "admin", "right"), 1 << 20, 404, "404 Not Found"},
        {"server that never answers", server.urlWithLogin("/hang", "admin", "right"), 1 << 20, 0, "Тайм-аут"},
        {"answer that stops half-way", server.urlWithLogin("/halfway", "admin", "right"), 1 << 20, 200, "Тайм-аут"},
        {"answer over the cap", server.urlWithLogin("/big", "admin", "right"), 1000, 200, "1000 bytes"},
        {"nobody listening", QStringLiteral("http://127.0.0.1:%1/snap.jpg").arg(closedPort), 1 << 20, 0, "onnect"},
        {"not an http address", QStringLiteral("file:///etc/passwd"), 1 << 20, 0, "file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        net::HttpRequest req;
        req.url = c.url;
        req.readTimeoutMs = 300;
        req.maxBytes = c.maxBytes;
        const net::HttpResponse r = net::HttpFetch(req);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.errorHas))) << r.error.toStdString();
        EXPECT_FALSE(r.error.contains(QLatin1String("right"))) << "the password never shows";
    }
}

// The time-out counts silence, not the whole answer: a camera that sends a
// large picture slowly but steadily is read to the end.
TEST(Http, SlowButSteadyAnswerIsReadWhole)
{
    HttpTestServer server;
    const QByteArray jpeg = TestJpeg();
    HttpTestServer::Route slow{200, "OK", "image/jpeg", jpeg};
    slow.pieceBytes = int(jpeg.size() / 30) + 1;
    slow.pieceIntervalMs = 100; // 3 s in all, against 2.5 s of allowed silence
    server.route("/slow.jpg", slow);
    net::HttpRequest req;
    req.url = server.url("/slow.jpg");
    req.readTimeoutMs = 2500;
    int idles = 0;
    const net::HttpResponse r = net::HttpFetch(req, [&idles] { ++idles; });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.body, jpeg);
    EXPECT_GT(idles, 0) << "a waiting window may repaint";
}
