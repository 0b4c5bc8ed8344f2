#pragma once
// A pseudo-terminal pair for serial tests: the program under test opens the
// slave by its path, the test talks through the master. The slave is set raw
// at once (no echo, no line editing) and kept open here, so bytes written
// before the program opens it wait unchanged.
#include <QByteArray>
#include <QString>

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master_ >= 0; }
    const QString& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }

    // Writes all bytes to the master; false when the pair is gone.
    bool write(const QByteArray& bytes);
    // What the program has written so far (never blocks).
    QByteArray readAvailable();
    // The terminal is in exclusive mode (TIOCEXCL): a program of another
    // user cannot open it. Read through the kept slave.
    bool exclusive() const;
    // The far end goes away: master and the kept slave are closed.
    void hangUp();

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
};
