// The network indicators' TCP client against loopback peers.
#include "devices/TcpClient.h"

#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listening socket on the loopback address; port chosen by the system.
struct Listener {
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    int fd = -1;
    std::uint16_t port = 0;
};

TEST(TcpClient, TalksToItsPeer)
{
    Listener listener;
    TTcpClient client;
    client.Host = "127.0.0.1";
    client.Port = listener.port;
    client.Open();
    ASSERT_TRUE(client.Active());
    const int peer = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.Connected(); }));

    EXPECT_TRUE(client.Read(256).isEmpty()); // nothing yet, at once
    ASSERT_EQ(::write(peer, "{CNX1}", 6), 6);
    ASSERT_TRUE(client.WaitReadable(5000));
    EXPECT_EQ(client.Read(256), "{CNX1}");
    EXPECT_EQ(client.Send("D00KW\r\n"), 7);
    char got[16] = {};
    EXPECT_EQ(::read(peer, got, sizeof got), 7);

    // the peer closes: the client goes inactive once it reads the end
    ::close(peer);
    ASSERT_TRUE(client.WaitReadable(5000));
    EXPECT_TRUE(client.Read(256).isEmpty());
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(client.Send("R"), 0);
}

TEST(TcpClient, APeerThatResetsRaisesNoSignal)
{
    // Sending twice to a peer that reset the connection raises SIGPIPE
    // unless the client says not to; this program would end here.
    Listener listener;
    TTcpClient client;
    client.Host = "127.0.0.1";
    client.Port = listener.port;
    client.Open();
    const int peer = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.Connected(); }));
    const linger hard{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(peer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.Connected(); }));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client.Send("D00KW\r\n"), 0);
}

TEST(TcpClient, NobodyThereIsNoError)
{
    TTcpClient client;
    EXPECT_TRUE(client.Read(10).isEmpty());
    EXPECT_EQ(client.Send("R"), 0);
    Listener gone;
    client.Host = "127.0.0.1";
    client.Port = gone.port;
    ::close(gone.fd);
    gone.fd = -1;
    client.Open(); // refused later, quietly
    client.WaitReadable(100);
    EXPECT_TRUE(client.Read(10).isEmpty());
    EXPECT_FALSE(client.Connected());
}

TEST(TcpClient, ResolvesPortTexts)
{
    const std::vector<std::pair<QString, std::optional<std::uint16_t>>> cases = {
        {"8810", 8810}, {"74770", 9234}, {"http", 80}, {"", 0}, {"abc", std::nullopt}, {"12ab", std::nullopt},
    };
    for (const auto& [text, port] : cases)
        EXPECT_EQ(TTcpClient::ResolvePort(text), port) << text.toStdString();
}

} // namespace
