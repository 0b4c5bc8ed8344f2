#pragma once
// A workstation's settings text (PROGRAM.CONFIG of PROGRAM_TYPE 0) as the
// registration dialog reads and writes it. Every program that reads a
// workstation's settings goes by these keys.
#include <QString>
#include <QStringList>

// One camera entry: its check box, name and six texts kept as stored until
// the entry is edited: video address, snapshot address, size index,
// quality, recognition ("1"/"0"), save mode index.
struct TCameraEntry {
    bool use = true;
    QString caption;
    QStringList sub = QStringList(6, QString());
};

struct TArmSettings {
    int minWeight = 300;    // MIN_WEIGHT, kilograms
    int countWeight = 1;    // COUNT_WEIGHT
    int discrete = 2;       // DISCRETE: 0.1 t, 0.01 t, 0.001 t
    bool inOut = true;      // IN_OUT
    bool iconView = true;   // ICON_VIEW: entry from right to left
    bool useCamera = false; // USE_CAMERA
    QString dirFoto;        // DIRECTORY_FOTO
    QList<TCameraEntry> cameras;
    int minPassBack = 0;  // MIN_PASS_BACK, minutes
    bool sendMsg = false; // EMAIL_SEND_MSG
    QString smtpServer;   // SMTP_SERVER
    QString smtpEmail;    // SMTP_EMAIL
    QString smtpPassword; // SMTP_PASSWORD, plain here, stored enciphered
    QString emailTo;      // EMAIL_TO
    bool sendFoto = false; // EMAIL_SEND_FOTO
};

// The SMTP host a new workstation starts with.
inline constexpr const char* kDefaultSmtpServer = "smtp.yandex.ru";

// What a new workstation starts with.
TArmSettings NewArmSettings();

// Each key on its own: a missing or bad value takes its default (MIN_WEIGHT
// 300, COUNT_WEIGHT 1, DISCRETE 1, numbers 0, flags off, texts empty) and
// leaves every other key as stored.
TArmSettings ReadArmSettings(const QStringList& config);

// The keys of the table in their order, then every line of old whose key
// the dialog does not write (a site's own keys survive a save).
QString WriteArmSettings(const TArmSettings& s, const QStringList& old = {});

// Whether the registration dialog writes this key (camera keys of any number).
bool IsArmSettingsKey(const QString& key);
