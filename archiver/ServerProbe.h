#pragma once
// Whether the Firebird server answers an attachment at all, asked within a
// bound. An attachment to a server that has hung (Debian's 3.0.11 in Super
// mode can leave every attachment waiting on a mutex) never returns, and
// the client library cannot break it off: so it is made by a child of this
// program (its own executable with a hidden argument), which is killed when
// the bound passes. The program goes on either way.
#include "platform/fbservices/Services.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <functional>

// The hidden argument that makes the program that child:
//   PROGRAM --probe-attachment DATABASE USER   (the password on its standard input)
inline constexpr char kProbeChildArgument[] = "--probe-attachment";

enum class ServerAnswer {
    Answered, // the attachment was made (and let go at once)
    Refused,  // the server answered with an error: a shutdown, the login, the file
    NoServer, // nobody listens there, or the link broke: the server is not running
    Silent,   // no answer within the bound: the server hangs (or is far too slow)
    NotAsked, // the child could not ask (it did not start, crashed), or the program is ending
};

// One such question, asked while the window goes on without waiting for it
// (the connection checks of the schedule): done gets the answer on the
// window's thread. The child goes with the object.
class ServerProbe : public QObject {
public:
    explicit ServerProbe(QObject* parent = nullptr);
    ~ServerProbe() override;
    void Start(const QString& program, const fbsvc::ServiceLogin& login, const QString& database, int timeoutMs,
               std::function<void(ServerAnswer, const QString& why)> done);
    bool Running() const;
    // Ends the question unanswered; done is not called.
    void Stop();

private:
    void end();
    ServerAnswer verdict(QString* why);

    QProcess child_;
    QTimer bound_;
    std::function<void(ServerAnswer, const QString&)> done_;
    QString program_, database_, name_, user_;
    int timeoutMs_ = 0;
    bool timedOut_ = false;
    bool ended_ = true;
};

// Attaches to database through the server of login (its "host/port", as the
// archiver's service login has it; "localhost" when empty) as login's user,
// in a child running program, and waits at most timeoutMs with the event
// loop running (user input held back). why gets, but for Answered, what
// happened and what to do, in Russian, with the server's own words where it
// gave any.
ServerAnswer ServerAnswers(const QString& program, const fbsvc::ServiceLogin& login, const QString& database,
                           int timeoutMs, QString* why);

// What the archiver says of a server that did not answer within timeoutMs
// while it worked with database: that it hangs, and what mends it.
QString HangText(int timeoutMs, const QString& database);

// The child's side: makes the attachment and writes what came of it on its
// standard output. Exits 0 when it could tell.
int ProbeChildMain(int argc, char** argv);
