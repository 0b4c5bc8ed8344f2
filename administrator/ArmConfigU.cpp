/*
 * Converts a workstation's settings lines to TArmSettings and back. Reading takes each key with a
 * default, keeps DISCRETE within 0 to 2, and gathers CAMERA_COUNT camera groups whose keys end in
 * the camera's index. Writing emits the known keys in a fixed order, then copies every old line
 * whose key IsArmSettingsKey does not know, so foreign settings survive a save. The SMTP password
 * is turned into plain text on reading through SmtpPasswordFromSetting and encrypted again on
 * writing.
 */
#include "administrator/ArmConfigU.h"

#include "common/CryptLib.h"
#include "common/MailSettings.h"
#include "common/SettingsText.h"

#include <QRegularExpression>

namespace {

// Camera i's keys are these names followed by i, e.g. CAMERA_CAPTION2. The last six fill
// e.sub[0..5] in this order.
const char* const kCameraKeys[8] = {"CAMERA_USE",   "CAMERA_CAPTION", "CAMERA_VIDEO_URL",   "CAMERA_SNAPSHOT_URL",
                                    "CAMERA_SCALE", "CAMERA_QUALITY", "CAMERA_RECOGNITION", "CAMERA_SAVE"};

// The fixed names IsArmSettingsKey matches, ignoring case; camera keys are matched by the pattern
// there instead.
const char* const kKeys[] = {"MIN_WEIGHT",    "COUNT_WEIGHT",   "DISCRETE",    "IN_OUT",      "ICON_VIEW",
                             "USE_CAMERA",    "USE_DIR_VLC",    "DIRECTORY_FOTO", "CAMERA_COUNT", "MIN_PASS_BACK",
                             "EMAIL_SEND_MSG", "SMTP_SERVER",   "SMTP_EMAIL",  "SMTP_PASSWORD", "EMAIL_TO",
                             "EMAIL_SEND_FOTO"};

QString key(const char* k) { return QString::fromLatin1(k); }

} // namespace

// The default SMTP server applies only to new settings; ReadArmSettings leaves the server empty
// when its key is missing.
TArmSettings NewArmSettings()
{
    TArmSettings s;
    s.smtpServer = QString::fromLatin1(kDefaultSmtpServer);
    return s;
}

TArmSettings ReadArmSettings(const QStringList& c)
{
    TArmSettings s;
    s.minWeight = SettingsIntDef(c, key("MIN_WEIGHT"), 300);
    s.countWeight = SettingsIntDef(c, key("COUNT_WEIGHT"), 1);
    const int discrete = SettingsIntDef(c, key("DISCRETE"), 1);
    // A value outside 0 to 2, e.g. 5, falls back to 1, the same as when the key is missing.
    s.discrete = discrete >= 0 && discrete <= 2 ? discrete : 1;
    s.inOut = IsFlagOn(c, key("IN_OUT"));
    s.iconView = IsFlagOn(c, key("ICON_VIEW"));
    s.useCamera = IsFlagOn(c, key("USE_CAMERA"));
    s.dirFoto = SettingsValue(c, key("DIRECTORY_FOTO"));
    const int count = SettingsIntDef(c, key("CAMERA_COUNT"), 0);
    // The count is capped at 1000 cameras, and a negative count reads none.
    for (int i = 0; i < count && i < 1000; ++i) {
        TCameraEntry e;
        const QString n = QString::number(i);
        // A camera is in use only when the stored value is exactly "1".
        e.use = SettingsValue(c, key(kCameraKeys[0]) + n) == QLatin1String("1");
        e.caption = SettingsValue(c, key(kCameraKeys[1]) + n);
        for (int k = 0; k < 6; ++k)
            e.sub[k] = SettingsValue(c, key(kCameraKeys[k + 2]) + n);
        s.cameras << e;
    }
    s.minPassBack = SettingsIntDef(c, key("MIN_PASS_BACK"), 0);
    s.sendMsg = IsFlagOn(c, key("EMAIL_SEND_MSG"));
    s.smtpServer = SettingsValue(c, key("SMTP_SERVER"));
    s.smtpEmail = SettingsValue(c, key("SMTP_EMAIL"));
    s.smtpPassword = SmtpPasswordFromSetting(SettingsValue(c, key("SMTP_PASSWORD")));
    s.emailTo = SettingsValue(c, key("EMAIL_TO"));
    s.sendFoto = IsFlagOn(c, key("EMAIL_SEND_FOTO"));
    return s;
}

QString WriteArmSettings(const TArmSettings& s, const QStringList& old)
{
    TSettingsWriter w;
    w.add(key("MIN_WEIGHT"), s.minWeight)
        .add(key("COUNT_WEIGHT"), s.countWeight)
        .add(key("DISCRETE"), s.discrete)
        .addFlag(key("IN_OUT"), s.inOut)
        .addFlag(key("ICON_VIEW"), s.iconView)
        .addFlag(key("USE_CAMERA"), s.useCamera)
        .addFlag(key("USE_DIR_VLC"), false)
        .add(key("DIRECTORY_FOTO"), s.dirFoto)
        .add(key("CAMERA_COUNT"), int(s.cameras.size()));
    for (int i = 0; i < s.cameras.size(); ++i) {
        const TCameraEntry& e = s.cameras[i];
        const QString n = QString::number(i);
        w.addFlag(key(kCameraKeys[0]) + n, e.use).add(key(kCameraKeys[1]) + n, e.caption);
        for (int k = 0; k < 6; ++k)
            w.add(key(kCameraKeys[k + 2]) + n, e.sub.value(k));
    }
    w.add(key("MIN_PASS_BACK"), s.minPassBack)
        .addFlag(key("EMAIL_SEND_MSG"), s.sendMsg)
        .add(key("SMTP_SERVER"), s.smtpServer)
        .add(key("SMTP_EMAIL"), s.smtpEmail)
        .add(key("SMTP_PASSWORD"), s.smtpPassword.isEmpty() ? QString() : EncryptPassword(s.smtpPassword))
        .add(key("EMAIL_TO"), s.emailTo)
        .addFlag(key("EMAIL_SEND_FOTO"), s.sendFoto);
    // A line's key is its text before the first '=', or the whole line without one. Known keys are
    // dropped because they were written above. For example, CAMERA_USE7=1 is dropped even when
    // only two cameras are saved, while FOO=1 is kept after the known keys.
    for (const QString& line : old) {
        const int eq = line.indexOf(u'=');
        if (!IsArmSettingsKey(eq < 0 ? line : line.left(eq)))
            w.addLine(line);
    }
    return w.text();
}

bool IsArmSettingsKey(const QString& k)
{
    for (const char* known : kKeys)
        if (k.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    // Matches the eight camera key names followed by any number of digits, ignoring case, so keys
    // of every camera index count as known.
    static const QRegularExpression camera(
        QStringLiteral("^CAMERA_(USE|CAPTION|VIDEO_URL|SNAPSHOT_URL|SCALE|QUALITY|RECOGNITION|SAVE)\\d+$"),
        QRegularExpression::CaseInsensitiveOption);
    return camera.match(k).hasMatch();
}
