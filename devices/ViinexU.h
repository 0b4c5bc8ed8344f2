#pragma once
// The vehicle-plate recognition client. Every snapshot of a recognising
// camera is posted to the two instances of the local recognition service;
// each instance is trusted for its own character positions, and the two
// best readings are merged into the camera's plate.
#include <QByteArray>
#include <QString>

// Service 2 and service 3 of the recognition program.
enum class TViinex { Viinex2, Viinex3 };

// One camera's readings since the last clear.
struct TPlateReadings {
    QString PlateTextViinex2;
    int PlateConfidenceViinex2 = 0;
    QString PlateTextViinex3;
    int PlateConfidenceViinex3 = 0;
    QString PlateText; // merged; "#" where no service vouched for a character
    int PlateConfidence = 0;

    void Clear() { *this = TPlateReadings(); }
};

// The value of a key ("PLATE_TEXT:", "CONFIDENCE:") in the first object of
// the list in an answer; empty when there is none.
QString GetAnswerValue(const QString& answer, const QString& key);
// A plate of at least 8 characters whose characters fit what the service
// reads reliably.
bool PlateAccepted(TViinex service, const QString& plate);
// Reads a confidence ("87.5"): rounded, halves to even, within 0..100; 0
// when it is not a number.
int ConfidenceValue(const QString& text);
// The camera's plate from the best reading of each service; unchanged when
// neither has one.
void MergePlate(TPlateReadings& r);

// The service's port on this computer: 8882 and 8883, unless the
// environment variable WB_VIINEX_PORTS ("port2,port3") moves them.
int ViinexPort(TViinex service);

// Posts one JPEG to one service and keeps the reading when it is better
// than the stored one. Returns the problem text, empty when the request went
// through. Answers longer than 1 MiB are refused.
QString RecognizeFoto(TViinex service, const QByteArray& jpeg, TPlateReadings& r);

// Both services in turn, then the merge. caption names the camera in the
// problem text (empty when all went well).
QString DoRecognitionFoto(const QString& caption, const QByteArray& jpeg, TPlateReadings& r);
