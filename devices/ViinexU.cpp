/*
 * Asks the two local plate-recognition services about one JPEG and folds their answers into a
 * camera's TPlateReadings. GetAnswerValue parses each reply, and PlateAccepted checks it against
 * the positions that service reads. A reading is kept only when its confidence beats the stored
 * one, and MergePlate then builds the plate from the characters each service is relied on for.
 */
#include "devices/ViinexU.h"

#include "common/MStrings.h"
#include "platform/net/Http.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 MaxAnswerBytes = 1024 * 1024;

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isLetter(QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); }

const char* tag(TViinex s) { return s == TViinex::Viinex2 ? "Viinex2" : "Viinex3"; }

} // namespace

QString GetAnswerValue(const QString& answer, const QString& key)
{
    const QString up = answer.toUpper();
    const qsizetype a = up.indexOf(QLatin1Char('['));
    const qsizetype b = up.indexOf(QLatin1Char(']'));
    if (a < 0 || b < 0 || a >= b)
        return {};
    // Example: [{"plate_text": "a123bc77", "confidence": 87.5}] becomes
    // PLATE_TEXT:A123BC77,CONFIDENCE:87.5, and the added comma lets the last value end at one too.
    QString s = DeleteChars(up.mid(a + 1, b - a - 1), TCharSet(" \"{}")) + QLatin1Char(',');
    // The first match anywhere counts, and the value comes back in upper case.
    const qsizetype c = s.indexOf(key.toUpper());
    if (c < 0)
        return {};
    s = s.mid(c + key.size());
    return s.left(s.indexOf(QLatin1Char(',')));
}

bool PlateAccepted(TViinex service, const QString& plate)
{
    if (plate.size() < 8)
        return false;
    // positions 1-8: d digit, l letter, . anything
    const char* rule = service == TViinex::Viinex2 ? ".d.dlldd" : "lddd..dd";
    for (int i = 0; i < 8; ++i) {
        const QChar c = plate[i];
        if ((rule[i] == 'd' && !isDigit(c)) || (rule[i] == 'l' && !isLetter(c)))
            return false;
    }
    return true;
}

int ConfidenceValue(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return 0;
    // nearbyint in the default rounding mode sends halves to even: 87.5 gives 88, 86.5 gives 86,
    // and 150 is clamped to 100.
    const double r = std::nearbyint(std::clamp(v, 0.0, 100.0));
    return int(r);
}

void MergePlate(TPlateReadings& r)
{
    const bool two = r.PlateTextViinex2.size() >= 8;
    const bool three = r.PlateTextViinex3.size() >= 8;
    // Each service fills the positions the other's rule leaves unchecked: Viinex2 supplies indexes
    // 4 and 5. Positions no service vouched for become #.
    if (two && three) {
        r.PlateText = r.PlateTextViinex3;
        r.PlateText[4] = r.PlateTextViinex2[4];
        r.PlateText[5] = r.PlateTextViinex2[5];
        r.PlateConfidence = r.PlateConfidenceViinex3;
    } else if (three) {
        r.PlateText = r.PlateTextViinex3;
        r.PlateText[4] = r.PlateText[5] = QLatin1Char('#');
        // A plate from one service gets confidence 2 (Viinex3) or 1 (Viinex2), not that service's
        // own value.
        r.PlateConfidence = 2;
    } else if (two) {
        r.PlateText = r.PlateTextViinex2;
        r.PlateText[0] = r.PlateText[2] = QLatin1Char('#');
        r.PlateConfidence = 1;
    }
}

int ViinexPort(TViinex service)
{
    const QStringList ports = qEnvironmentVariable("WB_VIINEX_PORTS").split(QLatin1Char(','));
    const int i = service == TViinex::Viinex2 ? 0 : 1;
    bool ok = false;
    // Each entry falls back on its own: "9000" moves only Viinex2, and a bad or out-of-range
    // number keeps the default.
    const int p = ports.value(i).trimmed().toInt(&ok);
    if (ok && p > 0 && p < 65536)
        return p;
    return service == TViinex::Viinex2 ? 8882 : 8883;
}

QString RecognizeFoto(TViinex service, const QByteArray& jpeg, TPlateReadings& r)
{
    net::HttpRequest q;
    q.url = QStringLiteral("http://127.0.0.1:%1/v1/svc/alpr0").arg(ViinexPort(service));
    q.method = "POST";
    q.body = jpeg;
    q.contentType = "image/jpeg";
    q.headers = {{"Accept", {}}, {"User-Agent", {}}};
    q.httpVersion10 = true;
    q.maxBytes = MaxAnswerBytes;
    const net::HttpResponse a = net::HttpFetch(q);
    if (!a.ok)
        return QStringLiteral("DoRecognitionFoto: Exception %1 - %2").arg(QLatin1String(tag(service)), a.error);
    const QString answer = QString::fromUtf8(a.body);
    const QString plate = GetAnswerValue(answer, QStringLiteral("PLATE_TEXT:"));
    const int confidence = ConfidenceValue(GetAnswerValue(answer, QStringLiteral("CONFIDENCE:")));
    QString& text = service == TViinex::Viinex2 ? r.PlateTextViinex2 : r.PlateTextViinex3;
    int& stored = service == TViinex::Viinex2 ? r.PlateConfidenceViinex2 : r.PlateConfidenceViinex3;
    // The stored confidence starts at 0 and must be beaten strictly, so a reading at 0, or a tie,
    // is never kept.
    if (PlateAccepted(service, plate) && confidence > stored) {
        text = plate;
        stored = confidence;
    }
    return {};
}

QString DoRecognitionFoto(const QString& caption, const QByteArray& jpeg, TPlateReadings& r)
{
    if (jpeg.isEmpty())
        return caption + QStringLiteral(": DoRecognitionFoto> JpgMemory.Size = 0");
    const QString e2 = RecognizeFoto(TViinex::Viinex2, jpeg, r);
    // The second service is asked even when the first failed.
    const QString e3 = RecognizeFoto(TViinex::Viinex3, jpeg, r);
    QString problem;
    if (!e2.isEmpty())
        problem += caption + QStringLiteral(": Viinex2> ") + e2 + QStringLiteral("\r\n");
    if (!e3.isEmpty())
        problem += caption + QStringLiteral(": Viinex3> ") + e3 + QStringLiteral("\r\n");
    // A merge needs at least one request to have gone through.
    if (e2.isEmpty() || e3.isEmpty())
        MergePlate(r);
    return problem;
}
