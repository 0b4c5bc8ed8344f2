/*
 * Dialog that sends the result of one net weighing by email. LoadData takes the values either from
 * the grid's current net row or from a row fetched by id. Load collects the tare and gross photo
 * stems, builds the body lines and the subject, sets sending_ and starts a single-shot 100 ms
 * timer. On the timer, SendMail makes one attempt after another while the operator answers Yes,
 * then accepts the dialog. While sending_ is set, closing and Esc are refused, and the SMTP lines
 * are shown in the log as they arrive.
 */
#include "arm/SendEMailU.h"

#include "arm/DMU.h"
#include "common/DBConnection.h"
#include "common/Dataset.h"
#include "common/MailSettings.h"
#include "common/SettingsText.h"
#include "common/SharedRecords.h"
#include "platform/net/Smtp.h"
#include "platform/text/Formats.h"
#include "platform/ui/MessageBox.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

QString setting(const char* key) { return SettingsValue(ProgramInfo.Config, QLatin1String(key)); }

// The photo file stems of one event, in the order of their rows.
QStringList photoStems(const QString& sql, const QVariant& eventId)
{
    QStringList stems;
    // A null or invalid event id gives an empty list without any query.
    if (eventId.isNull() || !eventId.isValid())
        return stems;
    QSqlQuery q(DM->QZWDataBase);
    PrepareOrThrow(q, sql);
    q.bindValue(0, eventId);
    ExecOrThrow(q);
    while (q.next())
        stems << q.value(0).toString();
    return stems;
}

} // namespace

TfrmSendEMail::TfrmSendEMail(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmSendEMail"));
    setWindowTitle(u("Отправка результата взвешивания на почтовый ящик..."));
    setModal(true);
    resize(560, 320);
    auto* l = new QVBoxLayout(this);
    mmSMTPLog = new QPlainTextEdit(this);
    mmSMTPLog->setObjectName(QStringLiteral("mmSMTPLog"));
    mmSMTPLog->setReadOnly(true);
    mmSMTPLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // a failure's cause is one long line: it wraps rather than hide its end
    mmSMTPLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    l->addWidget(mmSMTPLog);
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // The send starts from the event loop 100 ms after Load, not inside Load.
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
}

void TfrmSendEMail::LoadData()
{
    // Values are taken from the grid's current row.
    Load([](const QString& field) { return DM->qNetto->fieldValue(field); });
}

bool TfrmSendEMail::LoadData(int nettoId)
{
    // An empty record means no such row: false is returned and no send is started.
    const QSqlRecord row = DM->NettoRecord(nettoId);
    if (row.isEmpty())
        return false;
    Load([&row](const QString& field) { return row.value(field); });
    return true;
}

void TfrmSendEMail::Load(const std::function<QVariant(const QString& field)>& value)
{
    // Both sources go through the accessor, so both give the same body layout.
    const auto text = [&](const char* field) { return value(QLatin1String(field)).toString(); };
    const auto tonnes = [&](const char* field) {
        return FormatFloat(QStringLiteral("0.000 т"), value(QLatin1String(field)).toDouble());
    };

    DirectyFoto = setting("DIRECTORY_FOTO");
    // A '/' is appended unless the setting is empty or already ends with a separator. An empty
    // setting stays empty, so attachments become bare file names.
    if (!DirectyFoto.isEmpty() && !DirectyFoto.endsWith(u'/') && !DirectyFoto.endsWith(u'\\'))
        DirectyFoto += u'/';

    FotoList.clear();
    // Tare photos first, then gross.
    FotoList << photoStems(QStringLiteral("SELECT AUTO_NUMBER FROM TARA_FOTO WHERE (EVENT_TARA_ID = ?)"),
                           value(QStringLiteral("EVENT_TARA_ID")));
    FotoList << photoStems(QStringLiteral("SELECT AUTO_NUMBER FROM BRUTTO_FOTO WHERE (EVENT_BRUTTO_ID = ?)"),
                           value(QStringLiteral("EVENT_BRUTTO_ID")));

    MsgText.clear();
    bool ok = false;
    // DIRECTION 0 gives an import line and 1 an export line; any other value, or a non-numeric
    // one, gives no cargo line.
    const int direction = value(QStringLiteral("DIRECTION")).toInt(&ok);
    if (ok && direction == 0)
        MsgText << u("Ввоз продукции: ") + text("CARGO_NAME");
    else if (ok && direction == 1)
        MsgText << u("Вывоз продукции: ") + text("CARGO_NAME");
    MsgText << QStringLiteral(" ") << u("Номер ТС: ") + text("MAIN_NUMBER")
            << u("Марка ТС: ") + text("MARKA_NAME") << u("Владелец ТС: ") + text("ORGANIZATION_TRANSPORT")
            << QStringLiteral(" ") << u("Тара: ") + tonnes("TARA") << u("Брутто: ") + tonnes("BRUTTO")
            << u("Нетто: ") + tonnes("NETTO") << QStringLiteral(" ")
            << u("Грузоотправитель: ") + text("ORGANIZATION_OTPRAVITEL")
            << u("Грузополучатель: ") + text("ORGANIZATION_POLUCHATEL")
            << u("Плательщик: ") + text("ORGANIZATION_PLATELSHIK");
    subject_ = u("Взвешивание - ") + FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"),
                                                    value(QStringLiteral("DT_EVENT")).toDateTime());

    // from now on the window stays until the letter went or was dropped
    sending_ = true;
    Timer->setInterval(100);
    Timer->start();
}

void TfrmSendEMail::TimerTimer()
{
    Timer->stop();
    SendMail();
}

void TfrmSendEMail::SendMail()
{
    for (;;) {
        // The log is cleared for each attempt, and processEvents lets it repaint before the send.
        mmSMTPLog->clear();
        QCoreApplication::processEvents();
        const net::SendResult r = SendOnce();
        if (r.ok)
            break;
        // the opening says whether the server answered at all
        const QString text = u("Письмо с результатами взвешивания не отправлено на почтовый адрес. ") +
                             net::FailureHeading(r.failure) + QStringLiteral(": \r\n") +
                             (r.error.isEmpty() ? QStringLiteral("?") : r.error) + QStringLiteral("\r\n") +
                             u("Отправить сообщение ещё раз?");
        // Answering No ends the loop, and the dialog is then accepted even though the letter was
        // not sent.
        if (ui::showMessage(text, windowTitle(), ui::Icon::Error, ui::Yes | ui::No, ui::NoButton, this) != ui::Yes)
            break;
    }
    // sending_ is cleared before accept, so the window can close from here on.
    sending_ = false;
    accept();
}

net::SendResult TfrmSendEMail::SendOnce()
{
    // the password may be stored in clear (as it always was) or enciphered
    const net::SmtpAccount account = SmtpAccountFromConfig(ProgramInfo.Config);
    net::MailMessage m;
    m.fromAddress = setting("SMTP_EMAIL");
    m.fromName = QString::fromLatin1(kMailerName);
    m.to = net::ParseAddressList(setting("EMAIL_TO"));
    m.subject = subject_;
    m.body = MsgText.join(QStringLiteral("\r\n"));
    m.mailer = QString::fromLatin1(kMailerName);
    m.date = DM->ServerClock(); // the clock of the subject's time
    // Photos are attached only when EMAIL_SEND_FOTO is exactly "1". For example, stem A123 becomes
    // DirectyFoto + "A123.jpg".
    if (setting("EMAIL_SEND_FOTO") == QLatin1String("1"))
        for (const QString& stem : FotoList)
            // a stem names a file of the photo folder, nothing outside it
            m.attachments << DirectyFoto + QFileInfo(stem).fileName() + QStringLiteral(".jpg");

    // One callback passes each protocol line to SMTPStatus, the other keeps the event loop running
    // during the send.
    return net::SendMail(
        account, m, [this](const QString& line) { SMTPStatus(line); }, [] { QCoreApplication::processEvents(); });
}

void TfrmSendEMail::SMTPStatus(const QString& line)
{
    // Events are processed before the line is appended.
    QCoreApplication::processEvents();
    mmSMTPLog->appendPlainText(line);
}

void TfrmSendEMail::closeEvent(QCloseEvent* e)
{
    // The close is ignored until SendMail clears sending_.
    if (sending_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TfrmSendEMail::reject()
{
    // Esc does not stop a letter on its way
    if (!sending_)
        QDialog::reject();
}
