/*
 * Draws made-up camera snapshots for stored tare and gross weighings that have no photo rows yet,
 * saves each as a JPEG file and records it in TARA_FOTO or BRUTTO_FOTO. MakeDemoPhotos first
 * collects the events from both tables, then draws each one with drawSnapshot. It inserts a row
 * only after its file was written, and all the rows go into one transaction that is committed at
 * the end.
 */
#include "Photos.h"

#include <QDateTime>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>

namespace {

// The picture is always 640x480, whatever the caller wants. shot moves the truck 40 pixels to the
// right per shot, so the two pictures of one gross differ. gross gives a red cab with a load on
// the body; otherwise the cab is blue and the truck is empty.
QImage drawSnapshot(const QString& plate, const QDateTime& when, double massa, int shot, bool gross)
{
    QImage img(640, 480, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(120, 160, 210));
    sky.setColorAt(1, QColor(200, 215, 230));
    p.fillRect(0, 0, 640, 300, sky);
    p.fillRect(0, 300, 640, 180, QColor(90, 90, 95));
    p.fillRect(40, 330, 560, 30, QColor(60, 60, 60)); // the platform
    const int dx = shot * 40;
    p.setBrush(gross ? QColor(170, 40, 30) : QColor(40, 90, 160));
    p.setPen(Qt::NoPen);
    p.drawRect(120 + dx, 170, 130, 150); // cab
    p.setBrush(QColor(200, 200, 190));
    p.drawRect(250 + dx, 150, 280, 170); // body
    if (gross) {
        p.setBrush(QColor(190, 160, 100));
        p.drawRect(255 + dx, 130, 270, 40); // the load
    }
    p.setBrush(Qt::black);
    for (int x : {160, 320, 470})
        p.drawEllipse(QPointF(x + dx, 325), 26, 26);
    p.setBrush(Qt::white);
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(140 + dx, 290, 96, 22);
    p.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 11, QFont::Bold));
    p.drawText(QRect(140 + dx, 290, 96, 22), Qt::AlignCenter, plate);
    // A half-transparent black strip along the bottom carries the time on the left and the mass on
    // the right.
    p.fillRect(0, 440, 640, 40, QColor(0, 0, 0, 160));
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    p.drawText(QRect(10, 440, 620, 40), Qt::AlignVCenter | Qt::AlignLeft,
               when.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + QStringLiteral("   Камера 1"));
    // The mass is printed with two decimals, so 38.86 becomes "38.86 т".
    p.drawText(QRect(10, 440, 620, 40), Qt::AlignVCenter | Qt::AlignRight,
               QString::number(massa, 'f', 2) + QStringLiteral(" т"));
    return img;
}

} // namespace

int MakeDemoPhotos(QSqlDatabase& db, const QString& dir)
{
    QDir().mkpath(dir);
    struct Shot {
        bool gross;
        int event;
        QDateTime when;
        double massa;
        QString plate;
    };
    std::vector<Shot> shots;
    QSqlQuery q(db);
    // FIRST 200 limits the result to the 200 newest tares. Only events without a TARA_FOTO row are
    // chosen, so running this again adds no second set of photos.
    q.exec(QStringLiteral("SELECT FIRST 200 T.ID, T.DT_EVENT, T.TARA, TR.MAIN_NUMBER FROM EVENT_TARA T "
                          "LEFT JOIN TRANSPORT TR ON TR.ID = T.TRANSPORT_ID "
                          "WHERE NOT EXISTS (SELECT 1 FROM TARA_FOTO F WHERE F.EVENT_TARA_ID = T.ID) ORDER BY T.DT_EVENT DESC"));
    // A tare whose transport is missing from the left join gets a null plate, which toString turns
    // into an empty QString.
    while (q.next())
        shots.push_back({false, q.value(0).toInt(), q.value(1).toDateTime(), q.value(2).toDouble(), q.value(3).toString()});
    // The same selection for grosses. Their shots follow the tares' in the list.
    q.exec(QStringLiteral("SELECT FIRST 200 B.ID, B.DT_EVENT, B.BRUTTO, TR.MAIN_NUMBER FROM EVENT_BRUTTO B "
                          "LEFT JOIN TRANSPORT TR ON TR.ID = B.TRANSPORT_ID "
                          "WHERE NOT EXISTS (SELECT 1 FROM BRUTTO_FOTO F WHERE F.EVENT_BRUTTO_ID = B.ID) ORDER BY B.DT_EVENT DESC"));
    while (q.next())
        shots.push_back({true, q.value(0).toInt(), q.value(1).toDateTime(), q.value(2).toDouble(), q.value(3).toString()});
    int made = 0;
    // The event lists are read in full before this single transaction begins.
    db.transaction();
    for (const Shot& s : shots) {
        // A gross gets two pictures (k = 0 and 1); a tare gets one.
        for (int k = 0; k < (s.gross ? 2 : 1); ++k) {
            // Each picture is shifted from the event's time: an event at 08:00:00.000 gives
            // 08:00:00.007 for k = 0 and 08:00:01.507 for k = 1.
            const QDateTime when = s.when.addMSecs(k * 1500 + 7);
            // The name is 15 digits, running from the two-digit year to the milliseconds. It
            // serves both as the file name and as AUTO_NUMBER.
            const QString number = when.toString(QStringLiteral("yyMMddhhmmsszzz"));
            // If the file cannot be saved, its row is skipped, so every row written has its file.
            if (!drawSnapshot(s.plate, when, s.massa, k, s.gross).save(dir + QLatin1Char('/') + number + QStringLiteral(".jpg"), "JPG", 85))
                continue;
            QSqlQuery ins(db);
            ins.prepare(s.gross ? QStringLiteral("INSERT INTO BRUTTO_FOTO (EVENT_BRUTTO_ID, DT_FOTO, AUTO_NUMBER, MASSA) VALUES (?, ?, ?, ?)")
                                : QStringLiteral("INSERT INTO TARA_FOTO (EVENT_TARA_ID, DT_FOTO, AUTO_NUMBER, MASSA) VALUES (?, ?, ?, ?)"));
            ins.addBindValue(s.event);
            ins.addBindValue(when);
            ins.addBindValue(number);
            ins.addBindValue(s.massa);
            // A failed insert is reported and skipped. The transaction goes on, and made counts
            // only the rows actually inserted.
            if (!ins.exec())
                std::fprintf(stderr, "wb-demosite: %s\n", ins.lastError().databaseText().toLocal8Bit().constData());
            else
                ++made;
        }
    }
    // The return value counts inserted rows, not files written.
    db.commit();
    return made;
}
