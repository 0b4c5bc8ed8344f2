#pragma once
// The board simulator (tools/boardsim) on the far end of a board driver: it
// prints one line per frame it received, which the tests read.
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <functional>

class BoardSimProcess {
public:
    explicit BoardSimProcess(const QStringList& args)
    {
        process_.setProgram(QStringLiteral(WB_BINARY_DIR "/bin/board-sim"));
        process_.setArguments(args);
        process_.start();
        process_.waitForStarted(5000);
        (void)QTest::qWaitFor([this] { return collect(), !lines_.isEmpty(); }, 10000);
        if (!lines_.isEmpty())
            endpoint_ = lines_.takeFirst();
    }
    ~BoardSimProcess()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    // The pseudo-terminal's path or the TCP port.
    const QString& endpoint() const { return endpoint_; }
    // Every frame line so far.
    QStringList frames()
    {
        collect();
        return lines_;
    }
    // Waits until a frame line after the first `from` satisfies the test.
    bool waitFrame(const std::function<bool(const QString&)>& test, int from = 0, int ms = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                collect();
                for (int i = from; i < lines_.size(); ++i)
                    if (test(lines_[i]))
                        return true;
                return false;
            },
            ms);
    }
    bool waitFrames(int count, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return collect(), lines_.size() >= count; }, ms);
    }

private:
    void collect()
    {
        buffer_ += process_.readAllStandardOutput();
        for (qsizetype nl = buffer_.indexOf('\n'); nl >= 0; nl = buffer_.indexOf('\n')) {
            lines_ << QString::fromLatin1(buffer_.left(nl));
            buffer_.remove(0, nl + 1);
        }
    }

    QProcess process_;
    QByteArray buffer_;
    QStringList lines_;
    QString endpoint_;
};
