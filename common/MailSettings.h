#pragma once
// The e-mail account of a workstation as its settings text holds it
// (SMTP_SERVER, SMTP_EMAIL, SMTP_PASSWORD), for the weighing e-mail and the
// test message: TLS from the start on port 465 (section "SMTP", key "Port" of
// the program's settings file may name another) and the extra CA file that
// key "CAFile" of the same section may name.
#include "platform/net/Smtp.h"

#include <QStringList>

// SMTP_PASSWORD is written in the stored password form; rows written before
// hold it in plain text, which is taken as it is.
QString SmtpPasswordFromSetting(const QString& value);

net::SmtpAccount SmtpAccountFor(const QString& server, const QString& email, const QString& password);
net::SmtpAccount SmtpAccountFromConfig(const QStringList& config);

// The sender name and mailer of every letter of the site.
inline constexpr const char* kMailerName = "Korvanto5";
