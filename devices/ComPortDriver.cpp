#include "devices/ComPortDriver.h"

#include "common/ProgramSettings.h"
#include "common/SettingsText.h"
#include "common/SharedRecords.h"
#include "devices/DeviceTiming.h"

#include <QMetaObject>

#include <algorithm>

TComPortDriver::TComPortDriver(int AIndex, quint8 CommNumber) : TScaleDriver(AIndex), CommNumber(CommNumber)
{
    resetSlot();
    try {
        ComPort = std::make_unique<QSerialPort>();
        ComPort->setBaudRate(QSerialPort::Baud9600);
        ComPort->setDataBits(QSerialPort::Data8);
        ComPort->setParity(QSerialPort::NoParity);
        ComPort->setStopBits(QSerialPort::OneStop);
        ComPort->setFlowControl(QSerialPort::NoFlowControl);
        ComPort->setReadBufferSize(0);
        QObject::connect(ComPort.get(), &QSerialPort::readyRead, ComPort.get(), [this] { ComPortRxChar(); });
        QObject::connect(ComPort.get(), &QSerialPort::errorOccurred, ComPort.get(),
                         [this](QSerialPort::SerialPortError e) { portFailed(e); });
    } catch (...) {
        // StartComm then fails and the factory reports the device
    }
}

TComPortDriver::~TComPortDriver()
{
    stopThread();
    portOpen_.store(false);
    if (ComPort) {
        ComPort->disconnect();
        ComPort->close();
    }
}

void TComPortDriver::startThread()
{
    thread_ = std::thread([this] {
        while (!Stop.load()) {
            try {
                cycle();
            } catch (...) {
                // a driver's failure shows only as a disconnected scale
            }
        }
    });
}

void TComPortDriver::cycle()
{
    processFrames();
    waitForWork();
}

void TComPortDriver::RequestStop()
{
    {
        std::lock_guard lock(CS);
        Stop.store(true);
    }
    wake_.notify_all();
}

void TComPortDriver::stopThread()
{
    RequestStop();
    if (thread_.joinable())
        thread_.join();
}

bool TComPortDriver::StartComm()
{
    if (!ComPort)
        return false;
    try {
        ComPort->setPortName(serialPortPath(CommNumber));
        if (!ComPort->open(QIODevice::ReadWrite))
            return false;
        // Modem lines: a pseudo-terminal has none, so failures here mean nothing.
        ComPort->setDataTerminalReady(DtrEnable);
        ComPort->setRequestToSend(false);
        ComPort->clearError();
        portOpen_.store(true);
        portOpened();
        return true;
    } catch (...) {
        return false;
    }
}

void TComPortDriver::ComPortRxChar()
{
    try {
        const QByteArray bytes = ComPort->readAll();
        if (bytes.isEmpty())
            return;
        {
            std::lock_guard lock(CS);
            // copied, not shared: the bytes then belong to this buffer alone
            OutBuffer.append(bytes.constData(), bytes.size());
            if (OutBuffer.size() > MaxOutBuffer)
                OutBuffer.remove(0, OutBuffer.size() - MaxOutBuffer);
            work_ = true;
        }
        wake_.notify_all();
    } catch (...) {
    }
}

void TComPortDriver::portFailed(QSerialPort::SerialPortError error)
{
    // A port that fails to read (an adapter pulled, the far end of a
    // pseudo-terminal gone) would report the failure again and again; it is
    // closed and never reopened, and the receive time-out marks the scale lost.
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
        portOpen_.store(false);
        QSerialPort* port = ComPort.get();
        QMetaObject::invokeMethod(port, [port] { port->close(); }, Qt::QueuedConnection);
    }
}

void TComPortDriver::pause(int ms)
{
    std::unique_lock lock(CS);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return Stop.load(); });
}

void TComPortDriver::waitForWork()
{
    // nothing armed: look in now and then all the same
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(DeviceTiming::IdleWakeMs.load());
    if (timeOutArmed_)
        until = std::min(until, lastValid_ + std::chrono::milliseconds(ReceiveTimeOutMs));
    std::unique_lock lock(CS);
    wake_.wait_until(lock, until, [&] { return Stop.load() || work_; });
    work_ = false;
}

void TComPortDriver::wakeUp()
{
    {
        std::lock_guard lock(CS);
        work_ = true;
    }
    wake_.notify_all();
}

void TComPortDriver::writeToPort(const QByteArray& bytes)
{
    if (bytes.isEmpty() || !ComPort)
        return;
    QSerialPort* port = ComPort.get();
    QMetaObject::invokeMethod(
        port,
        [port, bytes] {
            if (port->isOpen())
                port->write(bytes);
        },
        Qt::QueuedConnection);
}

void TComPortDriver::processFrames()
{
    for (;;) {
        QByteArray frame;
        Extract r = Extract::NeedMore;
        {
            std::lock_guard lock(CS);
            const qsizetype before = OutBuffer.size();
            try {
                r = extractFrame(OutBuffer, frame);
            } catch (...) {
                r = Extract::NeedMore;
            }
            if (r != Extract::NeedMore && OutBuffer.size() >= before)
                r = Extract::NeedMore; // no progress: wait for more bytes
        }
        if (r == Extract::NeedMore)
            break;
        if (r != Extract::Frame)
            continue;
        indicator::Reading reading;
        try {
            reading = decodeFrame(frame);
        } catch (...) {
            reading.kind = indicator::Kind::Bad;
        }
        takeReading(reading);
    }
    checkReceiveTimeOut();
}

void TComPortDriver::takeReading(const indicator::Reading& r)
{
    switch (r.kind) {
    case indicator::Kind::Weight:
        acceptReading(r.massa, r.motion);
        timeOutArmed_ = ReceiveTimeOutMs > 0;
        lastValid_ = std::chrono::steady_clock::now();
        break;
    case indicator::Kind::Bad:
        rejectReading();
        timeOutArmed_ = false;
        break;
    case indicator::Kind::Ignored:
        break;
    }
}

void TComPortDriver::checkReceiveTimeOut()
{
    if (!timeOutArmed_)
        return;
    if (std::chrono::steady_clock::now() - lastValid_ >= std::chrono::milliseconds(ReceiveTimeOutMs))
        ReceiveTimerTimer();
}

void TComPortDriver::ReceiveTimerTimer()
{
    timeOutArmed_ = false;
    resetSlot();
}

int TComPortDriver::pendingBytes()
{
    std::lock_guard lock(CS);
    return static_cast<int>(OutBuffer.size());
}

QByteArray hexToBytes(const QString& hex) { return QByteArray::fromHex(hex.toLatin1()); }

void TComPortDriver::ReadReceiveTimeOut(const QStringList& settings, const QString& key, int defaultSeconds)
{
    const int seconds = SettingsIntDef(settings, key, defaultSeconds);
    ReceiveTimeOutMs = seconds > 0 ? seconds * DeviceTiming::SecondMs.load() : 0;
}

int TComPortDriver::ReadDigitalFloat(const QStringList& settings, const QString& key)
{
    return indicator::DigitalFloatOf(SettingsValue(settings, key).toLatin1());
}
