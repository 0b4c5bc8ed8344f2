// Snapshot requests against a loopback HTTP server.
#include "platform/net/Http.h"
#include "support/HttpTestServer.h"

#include "HttpDigest.h"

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

TEST(Http, ADigestChallengeIsAnsweredOnceAfterBasic)
{
    HttpTestServer server;
    server.requireDigestAuth("admin", "p@ss:word");
    server.route("/snap.jpg", {200, "OK", "image/jpeg", TestJpeg()});
    server.route("/v1/svc/alpr0", {200, "OK", "application/json", "[]"});
    const struct {
        const char* name;
        QByteArray method, target, body;
        const char* password;
        bool ok;
    } cases[] = {
        {"snapshot", "GET", "/snap.jpg?ch=1", {}, "p@ss:word", true},
        {"recognition", "POST", "/v1/svc/alpr0", TestJpeg(8, 8), "p@ss:word", true},
        {"wrong password", "GET", "/snap.jpg", {}, "wrong", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server.requests().size();
        net::HttpRequest req;
        req.url = server.urlWithLogin(c.target, "admin", c.password);
        req.method = c.method;
        req.body = c.body;
        req.httpVersion10 = c.method == "POST";
        const net::HttpResponse r = net::HttpFetch(req);
        EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
        EXPECT_EQ(r.status, c.ok ? 200 : 401);
        if (!c.ok) {
            EXPECT_TRUE(r.error.contains("401 Unauthorized")) << r.error.toStdString();
            EXPECT_FALSE(r.error.contains(QLatin1String(c.password)));
        }
        std::vector<HttpTestServer::Request> sent = server.requests();
        sent.erase(sent.begin(), sent.begin() + qsizetype(before));
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front().headers.value("authorization"),
                  "Basic " + ("admin:" + QByteArray(c.password)).toBase64());
        int digests = 0;
        for (const auto& q : sent) {
            EXPECT_EQ(q.method, c.method);
            EXPECT_EQ(q.target, c.target);
            EXPECT_EQ(q.body, c.body);
            digests += q.headers.value("authorization").startsWith("Digest ");
        }
        EXPECT_EQ(digests, 1) << "one answer to the challenge, right or wrong";
        EXPECT_TRUE(sent.back().headers.value("authorization").startsWith("Digest "));
    }
}

TEST(Http, TheTestServersDigestCheckKnowsTheRfcExample)
{
    // RFC 2617, section 3.5
    EXPECT_EQ(DigestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "GET", "/dir/index.html",
                             "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b"),
              "6629fae49393a05397450978507c4ef1");
    const QMap<QByteArray, QByteArray> p = DigestParameters(
        "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
        "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    EXPECT_EQ(p.value("username"), "Mufasa");
    EXPECT_EQ(p.value("qop"), "auth");
    EXPECT_EQ(p.value("nc"), "00000001");
    EXPECT_EQ(p.value("response"), "6629fae49393a05397450978507c4ef1");
}
