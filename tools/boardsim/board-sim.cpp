// A display board at the scale: receives what the workstation sends to a
// LedSi board (type 11) or a Led Controller 2.0 board (types 12 and 15),
// checks every frame, prints what the board shows and draws it as a PNG.
//
//   board-sim --type 11|12|15 [--link PATH] [--tcp PORT] [--two-hub12]
//             [--png DIR]
//
// Types 11 and 12 listen on a pseudo-terminal (PATH becomes a link to it);
// type 15 is a TCP server on the loopback address, one frame per connection
// as the converter passes it on. The first line of output is the device path
// or the TCP port. Then one line per frame:
//   ledsi <address> check=ok|BAD red=0|1 green=0|1 text=<left>-<right>|none
//   controller check=ok|BAD <what it shows>
// With --png, DIR/board.png (LedSi: DIR/board-<address>.png as well) is
// replaced after every frame.
#include "BoardFrames.h"

#include <QGuiApplication>
#include <QDir>
#include <QSaveFile>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t quit = 0;
void onSignal(int) { quit = 1; }

struct Options {
    int type = 0;
    std::string link;
    int tcpPort = 0;
    bool twoHub12 = false;
    QString png;
};

[[noreturn]] void usage(const char* why)
{
    std::fprintf(stderr, "board-sim: %s\nusage: board-sim --type 11|12|15 [--link PATH] [--tcp PORT] "
                         "[--two-hub12] [--png DIR]\n", why);
    std::exit(2);
}

void savePng(const QImage& image, const QString& path)
{
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && image.save(&f, "PNG"))
        f.commit();
}

class Board {
public:
    explicit Board(const Options& o) : o_(o), splitter_(o.type == 11) {}

    void feed(const QByteArray& bytes)
    {
        splitter_.feed(bytes);
        for (QByteArray f = splitter_.next(); !f.isEmpty(); f = splitter_.next())
            show(f);
    }

private:
    void show(const QByteArray& frame)
    {
        if (o_.type == 11) {
            const boardsim::LedSiView v = boardsim::DecodeLedSi(frame, o_.twoHub12);
            std::printf("ledsi %d check=%s red=%d green=%d text=", v.address, v.checkOk ? "ok" : "BAD", v.red,
                        v.green);
            if (v.textPixels)
                std::printf("%d-%d\n", v.textLeft, v.textRight);
            else
                std::printf("none\n");
            if (!o_.png.isEmpty()) {
                const QImage image = boardsim::DrawLedSi(v, o_.twoHub12);
                savePng(image, QDir(o_.png).filePath(QStringLiteral("board-%1.png").arg(v.address)));
                savePng(image, QDir(o_.png).filePath(QStringLiteral("board.png")));
            }
        } else {
            const boardsim::ControllerView v = boardsim::DecodeController(frame);
            std::printf("controller check=%s %s\n", v.checkOk ? "ok" : "BAD", v.text.toLatin1().constData());
            if (!o_.png.isEmpty())
                savePng(boardsim::DrawController(v), QDir(o_.png).filePath(QStringLiteral("board.png")));
        }
        std::fflush(stdout);
    }

    const Options& o_;
    boardsim::FrameSplitter splitter_;
};

void makeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

QByteArray readSome(int fd)
{
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    return n > 0 ? QByteArray(buf, n) : QByteArray();
}

int runSerial(const Options& o, Board& board)
{
    int fd = -1, slave = -1;
    char name[256] = {};
    if (openpty(&fd, &slave, name, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "board-sim: openpty: %s\n", std::strerror(errno));
        return 1;
    }
    // raw at once and kept open, so the line stays up between the
    // workstation's opens
    makeRaw(slave);
    if (!o.link.empty()) {
        struct stat st{};
        if (::lstat(o.link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(o.link.c_str());
        if (::symlink(name, o.link.c_str()) != 0) {
            std::fprintf(stderr, "board-sim: cannot link %s: %s\n", o.link.c_str(), std::strerror(errno));
            return 1;
        }
    }
    std::printf("%s\n", name);
    std::fflush(stdout);
    while (!quit) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0)
            board.feed(readSome(fd));
    }
    ::close(fd);
    ::close(slave);
    if (!o.link.empty())
        ::unlink(o.link.c_str());
    return 0;
}

int runTcp(const Options& o, Board& board)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(o.tcpPort));
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 8) != 0) {
        std::fprintf(stderr, "board-sim: cannot listen on port %d: %s\n", o.tcpPort, std::strerror(errno));
        return 1;
    }
    socklen_t length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    while (!quit) {
        pollfd p{server, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // one connection carries one frame; it ends when the workstation closes
        for (;;) {
            pollfd c{client, POLLIN, 0};
            if (::poll(&c, 1, 2000) <= 0)
                break;
            const QByteArray bytes = readSome(client);
            if (bytes.isEmpty())
                break;
            board.feed(bytes);
        }
        ::close(client);
    }
    ::close(server);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // drawing needs no display
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage("missing value");
            return argv[++i];
        };
        if (a == "--type")
            o.type = std::atoi(value().c_str());
        else if (a == "--link")
            o.link = value();
        else if (a == "--tcp")
            o.tcpPort = std::atoi(value().c_str());
        else if (a == "--two-hub12")
            o.twoHub12 = true;
        else if (a == "--png")
            o.png = QString::fromStdString(value());
        else
            usage(("unknown argument " + a).c_str());
    }
    if (o.type != 11 && o.type != 12 && o.type != 15)
        usage("--type must be 11, 12 or 15");
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    if (!o.png.isEmpty())
        QDir().mkpath(o.png);
    Board board(o);
    return o.type == 15 ? runTcp(o, board) : runSerial(o, board);
}
