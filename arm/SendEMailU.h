#pragma once
// The e-mail of a net weighing: the window shows the SMTP exchange while it
// sends the result (and, when the workstation is so set, the weighing's
// photos) to the workstation's recipients, offers to try again after a
// failure and closes itself. The weighing is saved before any of this; no
// failure here touches it, and a letter not sent is not kept.
#include "platform/net/Smtp.h"

#include <QDialog>
#include <QStringList>
#include <QVariant>

#include <functional>

class QPlainTextEdit;
class QTimer;

class TfrmSendEMail : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSendEMail(QWidget* owner = nullptr);

    // Takes the current net row of the data module: the body, the photos of
    // its tare and gross, and starts the timer whose first tick sends.
    void LoadData();
    // The same for the net row of this ID, read from the database whatever
    // the net grid shows; false (and nothing to send) when there is none.
    bool LoadData(int nettoId);

    QPlainTextEdit* mmSMTPLog;
    QTimer* Timer;

    const QStringList& Body() const { return MsgText; }
    const QStringList& Photos() const { return FotoList; }
    // The letter's subject ("Взвешивание - " and the net row's time).
    const QString& Subject() const { return subject_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void Load(const std::function<QVariant(const QString& field)>& value);
    void TimerTimer();
    // Sends, and asks whether to try again after each failure.
    void SendMail();
    // One attempt.
    net::SendResult SendOnce();
    void SMTPStatus(const QString& line);

    QString DirectyFoto;
    QStringList MsgText;
    QStringList FotoList;
    QString subject_;
    bool sending_ = false;
};
