// Snapshot requests against a loopback HTTP server.
#include "platform/net/Http.h"
#include "support/HttpTestServer.h"
#include "support/LoopbackServer.h"

#include "HttpDigest.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdio>

TEST(Http, SnapshotSendsTheLoginFromTheAddressAndEmptyAcceptAndUserAgent)
{
    HttpTestServer server;
    const QByteArray jpeg = TestJpeg();
    server.route("/snap.jpg", {200, "OK", "image/jpeg", jpeg});
    server.requireBasicAuth("admin", "p@ss:word");
    const net::HttpResponse r = net::HttpGetSnapshot(server.urlWithLogin("/snap.jpg?ch=1", "admin", "p@ss:word"));
    // The address carries the login, and the password contains both "@" and ":", so the test
    // checks that the client takes the whole of it from the address and not just the part up to
    // the first separator.
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, jpeg);
    EXPECT_EQ(r.contentType, "image/jpeg");
    const auto requests = server.requests();
    // A single recorded request means the client sent credentials before any challenge; a client
    // that waited for a 401 would leave two requests here.
    ASSERT_EQ(requests.size(), 1u) << "basic authentication goes with the first request";
    const HttpTestServer::Request& q = requests[0];
    EXPECT_EQ(q.method, "GET");
    EXPECT_EQ(q.target, "/snap.jpg?ch=1");
    // Only the first colon of a Basic credential separates user from password, so the password's
    // own colon goes into the encoded pair as is.
    EXPECT_EQ(q.headers.value("authorization"), "Basic " + QByteArray("admin:p@ss:word").toBase64());
    ASSERT_TRUE(q.hasHeader("accept"));
    // The header must be present with an empty value, not left out: hasHeader is asserted first
    // because value() would also give an empty result for a missing header.
    EXPECT_EQ(q.headers.value("accept"), "");
    ASSERT_TRUE(q.hasHeader("user-agent"));
    EXPECT_EQ(q.headers.value("user-agent"), "");
    EXPECT_FALSE(q.hasHeader("cookie"));
}

TEST(Http, PostCarriesItsBody)
{
    HttpTestServer server;
    // The route answers JSON while the request sends a JPEG, so the test checks that the request
    // body and the response body travel separately.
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
    // The server must receive the body byte for byte, and the header it reads must come from
    // req.contentType.
    EXPECT_EQ(server.requests()[0].body, req.body);
    EXPECT_EQ(server.requests()[0].headers.value("content-type"), "image/jpeg");
}

// Each failure opens with a Russian sentence on what happened and what to
// check; libcurl's words or the status line follow in parentheses.
TEST(Http, FailuresComeBackInTheUsersWords)
{
    HttpTestServer server;
    // Every route below is behind Basic authentication, so each case except "wrong password" uses
    // the login helper, and only the failure under test can show.
    server.requireBasicAuth("admin", "right");
    server.route("/snap.jpg", {200, "OK", "image/jpeg", TestJpeg()});
    server.route("/locked.jpg", {403, "Forbidden", "text/html", "<html>403</html>"});
    server.route("/broken.jpg", {500, "Internal Server Error", "text/html", "<html>500</html>"});
    HttpTestServer::Route hang;
    hang.hang = true;
    server.route("/hang", hang);
    // 4096 bytes is more than the 1000-byte cap that the "answer over the cap" case sets, so the
    // client must give up partway and report the cap in bytes.
    server.route("/big", {200, "OK", "image/jpeg", QByteArray(4096, 'x')});
    // 2 << 20 is 2097152 bytes, twice the 1 << 20 cap, so the message must print the cap as "1 МБ"
    // rather than as 1048576 bytes.
    server.route("/huge", {200, "OK", "image/jpeg", QByteArray(2 << 20, 'x')});
    HttpTestServer::Route halfway{200, "OK", "image/jpeg", TestJpeg()};
    // The server sends 100 bytes and then stops without closing, so the status line has already
    // arrived (the case expects 200) and only the read time-out can end the transfer.
    halfway.stallAfterBytes = 100;
    server.route("/halfway", halfway);
    HttpTestServer::Route cut{200, "OK", "image/jpeg", TestJpeg()};
    // The server closes the connection after 16 bytes; the case expects status 200 and libcurl's
    // "transfer closed" words, so the client reports a cut answer, not a silent server.
    cut.closeAfterBytes = 16;
    server.route("/cut", cut);
    // This port is used for the "nobody listening" case, which expects a refused connection and
    // status 0.
    const int closedPort = ClosedLoopbackPort();
    // Each call builds a URL with the correct credentials, so authentication never gets in the way
    // of the failure a case is about.
    const auto login = [&server](const QByteArray& path) { return server.urlWithLogin(path, "admin", "right"); };
    const struct {
        const char* name;
        QString url;
        int maxBytes;
        int status;
        const char* error; // a pattern of the whole text
    } cases[] = {
        {"wrong password", server.urlWithLogin("/snap.jpg", "admin", "wrong"), 1 << 20, 401,
         "^Сервер 127\\.0\\.0\\.1 отказал в доступе: неверное имя пользователя или пароль\\. Проверьте их в адресе\\. "
         "\\(HTTP/1\\.1 401 Unauthorized\\)$"},
        {"forbidden", login("/locked.jpg"), 1 << 20, 403,
         "^Сервер 127\\.0\\.0\\.1 отказал в доступе: неверное имя .* \\(HTTP/1\\.1 403 Forbidden\\)$"},
        {"no such path", login("/none.jpg"), 1 << 20, 404,
         "^Сервер 127\\.0\\.0\\.1 ответил ошибкой HTTP 404\\. Проверьте путь .*\\(HTTP/1\\.1 404 Not Found\\)$"},
        {"server's own fault", login("/broken.jpg"), 1 << 20, 500,
         "^Сервер 127\\.0\\.0\\.1 ответил ошибкой HTTP 500: сбой на его стороне\\. .*\\(HTTP/1\\.1 500 Internal Server Error\\)$"},
        {"server that never answers", login("/hang"), 1 << 20, 0,
         "^Тайм-аут: сервер 127\\.0\\.0\\.1 не отвечает, за 300 мс ничего не принято и не отправлено\\. Проверьте[^()]*$"},
        {"answer that stops half-way", login("/halfway"), 1 << 20, 200, "^Тайм-аут: сервер 127\\.0\\.0\\.1 не отвечает"},
        {"answer cut short", login("/cut"), 1 << 20, 200,
         "^Ответ сервера 127\\.0\\.0\\.1 оборван: .* \\(transfer closed with \\d+ bytes remaining to read\\)$"},
        {"answer over the cap", login("/big"), 1000, 200, "^Ответ сервера 127\\.0\\.0\\.1 длиннее 1000 байт и не принят\\. "},
        {"answer over a cap of whole megabytes", login("/huge"), 1 << 20, 200, "^Ответ сервера 127\\.0\\.0\\.1 длиннее 1 МБ "},
        {"nobody listening", QStringLiteral("http://127.0.0.1:%1/snap.jpg").arg(closedPort), 1 << 20, 0,
         "^Сервер 127\\.0\\.0\\.1 не принимает соединения на порту \\d+\\. Проверьте адрес и порт .*\\(.*onnect.*\\)$"},
        {"unknown host", QStringLiteral("http://camera.invalid/snap.jpg"), 1 << 20, 0,
         "^Сервер \"camera\\.invalid\" не найден: .* \\(Could not resolve host: camera\\.invalid\\)$"},
        {"malformed address", QStringLiteral("http://admin:right@[::1/snap.jpg"), 1 << 20, 0,
         "^Адрес записан с ошибкой\\. Проверьте его: нужен вид http://сервер/путь\\. \\(.+\\)$"},
        {"unsupported scheme", QStringLiteral("foo://127.0.0.1/snap.jpg"), 1 << 20, 0,
         "^Протокол \"foo\" в адресе не поддерживается\\. Адрес должен начинаться с http:// или https://\\. \\(.+\\)$"},
        {"not an http address", QStringLiteral("file:///etc/passwd"), 1 << 20, 0, "^Протокол \"file\" в адресе не поддерживается"},
    };
    // Every case expects ok to be false; status is 0 where no HTTP answer arrived and is the
    // server's code otherwise, including 200 for answers that break after the head.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        net::HttpRequest req;
        req.url = c.url;
        // 300 ms keeps the hanging and stalling cases short, and the expected time-out text quotes
        // this value as "300 мс".
        req.readTimeoutMs = 300;
        req.connectTimeoutMs = 20000; // a slow resolver still says the host is unknown
        req.maxBytes = c.maxBytes;
        const net::HttpResponse r = net::HttpFetch(req);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.ok);
        // Several URLs carry the password "right" (the malformed address among them), so the error
        // text must never echo the address as it was given.
        EXPECT_FALSE(r.error.contains(QLatin1String("right"))) << "the password never shows";
        // Patterns with "$" pin the whole message; the others check only how it starts.
        EXPECT_TRUE(r.error.contains(QRegularExpression(QString::fromUtf8(c.error)))) << r.error.toStdString();
    }
}

// The time-out counts silence, not the whole answer: a camera that sends a
// large picture slowly but steadily is read to the end.
TEST(Http, SlowButSteadyAnswerIsReadWhole)
{
    HttpTestServer server;
    const QByteArray jpeg = TestJpeg();
    HttpTestServer::Route slow{200, "OK", "image/jpeg", jpeg};
    // Adding one to size/30 makes the pieces cover the picture in at most 30 sends, so for any
    // picture size the transfer lasts about 3 s while no single gap comes near the time-out.
    slow.pieceBytes = int(jpeg.size() / 30) + 1;
    slow.pieceIntervalMs = 100; // 3 s in all, against 2.5 s of allowed silence
    server.route("/slow.jpg", slow);
    net::HttpRequest req;
    req.url = server.url("/slow.jpg");
    req.readTimeoutMs = 2500;
    int idles = 0;
    // The second argument is called while the fetch waits; counting the calls shows that the wait
    // gives control back to the caller.
    const net::HttpResponse r = net::HttpFetch(req, [&idles] { ++idles; });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.body, jpeg);
    EXPECT_GT(idles, 0) << "a waiting window may repaint";
}

// Bytes of a status line that is not whole yet count as traffic too: a
// camera that dribbles its head is read, one that stays silent ends at the
// time-out. How far past it is printed, not asserted.
TEST(Http, EveryByteRestartsTheTimeOut)
{
    HttpTestServer server;
    const QByteArray jpeg = TestJpeg();
    HttpTestServer::Route dribble{200, "OK", "image/jpeg", jpeg};
    dribble.statusByteIntervalMs = 250; // 17 bytes in about 4 s, against 2 s of allowed silence
    server.route("/dribble.jpg", dribble);
    HttpTestServer::Route hang;
    hang.hang = true;
    server.route("/silent.jpg", hang);
    // A whole number of seconds is printed as "2 с" in the expected text, unlike the "300 мс" of
    // the failure cases.
    constexpr int TimeoutMs = 2000;
    for (const char* path : {"/dribble.jpg", "/silent.jpg"}) {
        SCOPED_TRACE(path);
        net::HttpRequest req;
        req.url = server.url(path);
        req.readTimeoutMs = TimeoutMs;
        QElapsedTimer t;
        t.start();
        const net::HttpResponse r = net::HttpFetch(req);
        // The elapsed time is measured only to be printed, because exact timing on a loaded
        // machine is too unsteady to assert.
        const qint64 ms = t.elapsed();
        if (QByteArray(path) == "/dribble.jpg") {
            ASSERT_TRUE(r.ok) << r.error.toStdString();
            EXPECT_EQ(r.body, jpeg);
            std::printf("dribbled status line read whole in %lld ms\n", qint64(ms));
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.error.startsWith(QStringLiteral("Тайм-аут: сервер 127.0.0.1 не отвечает, за 2 с ничего")))
                << r.error.toStdString();
            // The overshoot printed is the elapsed time minus the time-out; for example, 2150 ms
            // elapsed prints 150.
            std::printf("silent server given up %lld ms after the %d ms time-out\n", qint64(ms - TimeoutMs), TimeoutMs);
        }
    }
}

TEST(Http, ADigestChallengeIsAnsweredOnceAfterBasic)
{
    HttpTestServer server;
    // Unlike the Basic server above, this server answers a Basic attempt with a Digest challenge,
    // so each successful fetch takes two requests.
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
        // The server keeps requests from earlier cases, so the count at the start marks where this
        // case's own requests begin.
        const size_t before = server.requests().size();
        net::HttpRequest req;
        req.url = server.urlWithLogin(c.target, "admin", c.password);
        req.method = c.method;
        req.body = c.body;
        // Only the POST case asks for HTTP/1.0, so the challenge is also answered over that
        // version with the body sent again.
        req.httpVersion10 = c.method == "POST";
        const net::HttpResponse r = net::HttpFetch(req);
        EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
        // A wrong password still ends in one Digest attempt, and that attempt's 401 is what the
        // response reports.
        EXPECT_EQ(r.status, c.ok ? 200 : 401);
        if (!c.ok) {
            EXPECT_TRUE(r.error.contains("401 Unauthorized")) << r.error.toStdString();
            EXPECT_FALSE(r.error.contains(QLatin1String(c.password)));
        }
        std::vector<HttpTestServer::Request> sent = server.requests();
        sent.erase(sent.begin(), sent.begin() + qsizetype(before));
        ASSERT_FALSE(sent.empty());
        // The first request always tries Basic with the password from the address, even though
        // this server wants Digest.
        EXPECT_EQ(sent.front().headers.value("authorization"),
                  "Basic " + ("admin:" + QByteArray(c.password)).toBase64());
        int digests = 0;
        for (const auto& q : sent) {
            EXPECT_EQ(q.method, c.method);
            EXPECT_EQ(q.target, c.target);
            EXPECT_EQ(q.body, c.body);
            // A bool counts as 0 or 1, so this counts the requests whose authorization is a Digest
            // answer.
            digests += q.headers.value("authorization").startsWith("Digest ");
        }
        // Exactly one Digest request, even with a wrong password, means the client never retries a
        // challenge that it has already answered.
        EXPECT_EQ(digests, 1) << "one answer to the challenge, right or wrong";
        // The Digest request comes last, so nothing is sent after the answer to the challenge.
        EXPECT_TRUE(sent.back().headers.value("authorization").startsWith("Digest "));
    }
}

TEST(Http, TheTestServersDigestCheckKnowsTheRfcExample)
{
    // RFC 2617, section 3.5
    EXPECT_EQ(DigestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "GET", "/dir/index.html",
                             "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b"),
              "6629fae49393a05397450978507c4ef1");
    // The parser turns the header into a map of names to values, removing the quotes around quoted
    // values and keeping unquoted ones such as qop and nc unchanged.
    const QMap<QByteArray, QByteArray> p = DigestParameters(
        "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
        "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    EXPECT_EQ(p.value("username"), "Mufasa");
    EXPECT_EQ(p.value("qop"), "auth");
    EXPECT_EQ(p.value("nc"), "00000001");
    EXPECT_EQ(p.value("response"), "6629fae49393a05397450978507c4ef1");
}
