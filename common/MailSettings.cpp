/*
 * Builds the SMTP account of a workstation from its settings lines. The port and the CA file come
 * from the program's settings file, and the password is deciphered from its stored form.
 */
#include "common/MailSettings.h"

#include "common/CryptLib.h"
#include "common/ProgramSettings.h"
#include "common/SettingsText.h"
#include "platform/ini/IniFile.h"

QString SmtpPasswordFromSetting(const QString& value)
{
    const QString deciphered = DecryptPassword(value);
    // An empty result from DecryptPassword is taken to mean the value was not in the stored form,
    // so the value itself is the password.
    return deciphered.isEmpty() ? value : deciphered;
}

net::SmtpAccount SmtpAccountFor(const QString& server, const QString& email, const QString& password)
{
    net::SmtpAccount a;
    a.host = server.trimmed();
    // implicit TLS listens on 465; a site whose server listens elsewhere may say so
    a.port = programIni().readInteger(QStringLiteral("SMTP"), QStringLiteral("Port"), 465);
    a.user = email.trimmed();
    a.password = password;
    a.caFile = programIni().readString(QStringLiteral("SMTP"), QStringLiteral("CAFile")).trimmed();
    a.connectTimeoutMs = 15000;
    return a;
}

net::SmtpAccount SmtpAccountFromConfig(const QStringList& config)
{
    return SmtpAccountFor(SettingsValue(config, QStringLiteral("SMTP_SERVER")),
                          SettingsValue(config, QStringLiteral("SMTP_EMAIL")),
                          SmtpPasswordFromSetting(SettingsValue(config, QStringLiteral("SMTP_PASSWORD"))));
}
