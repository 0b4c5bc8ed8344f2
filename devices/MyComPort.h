#pragma once
// TComPort: the workstation's own serial port, polled by its owner's thread
// (no events). The own-port scale drivers read and write through it; the
// serial display boards open it write-only.
//
// Port number n is the device that serialPortPath(n) names (section "Ports"
// of the program's settings file, else /dev/ttyS<n-1>). The port is opened
// exclusively and raw; reads never wait; a write waits at most 10 ms per
// byte plus 100 ms. Every failure throws EComPortError with one of the fixed
// texts below, and FailureCause() says in the user's words why an Open
// failed; the class never shows anything itself.
//
// Exclusively: a lock on the device (flock), which every copy of the
// program, of any user and root too, honours, and which the kernel drops
// when the holder ends, however it ends. A real serial port also gets the
// terminal's exclusive mode, which keeps out the programs of other users
// that take no lock; the kernel ends that mode when the port's last
// descriptor closes. A pseudo-terminal (the port of a serial-over-network
// link) keeps that mode for as long as its other end lives, also after its
// holder was killed, and would shut out every other user until then: it gets
// the lock alone.
//
// One thread at a time uses an instance; it holds no lock.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>

// Access asked for when opening (the values the callers pass to the constructor).
inline constexpr std::uint32_t GENERIC_READ = 0x80000000u;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;

enum TDTRControl { dtrDisable, dtrEnable, dtrHandshake };
enum TRTSControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };

class EComPortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TComPort {
public:
    explicit TComPort(std::uint32_t ADesiredAcces);
    ~TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    // Opens and configures the port, then sleeps MSec ms when above 0.
    // Throws "Error open ComPort" (missing, held by another program), "Error
    // get DCB ComPort" (not a serial device), "Error set DCB ComPort" (a
    // setting the port refuses), "Error purge ComPort". A failure after the
    // device was opened leaves it open; Close it.
    void Open(std::uint16_t MSec);
    // Ends the terminal's exclusive mode and closes it. Never throws;
    // nothing happens on a closed port.
    void Close();
    // Why the last Open failed (who holds the port, what frees it, what else
    // to mend); empty after an Open that succeeded.
    const QString& FailureCause() const { return cause_; }
    bool Opened() const { return hComHandle >= 0; }

    // The bytes waiting, at most 256, without waiting for more (may be empty).
    QByteArray ReadBuffer();
    // Writes all of ABuffer; the count actually written (fewer when the
    // write time-out ran out).
    std::uint32_t WriteBuffer(const QByteArray& ABuffer);
    // Bytes waiting in the input queue.
    std::uint32_t InputCount();

    // Waits up to ms for input (or until wakeFd, when given, becomes
    // readable). True when the port has input or has failed; a closed port
    // returns false at once. Lets the owner sleep instead of polling.
    bool WaitForInput(int ms, int wakeFd = -1);

    // Settings; a change takes effect at the next Open (ignored while open).
    std::uint8_t Number() const { return FNumber; }
    void SetNumber(std::uint8_t v);
    std::uint32_t BaudRate() const { return FBaudRate; }
    void SetBaudRate(std::uint32_t v);
    std::uint8_t ByteSize() const { return FByteSize; }
    void SetByteSize(std::uint8_t v);
    // 0 none, 1 odd, 2 even, 3 mark, 4 space.
    std::uint8_t Parity() const { return FParity; }
    void SetParity(std::uint8_t v);
    // 0 one, 1 one and a half (two here), 2 two.
    std::uint8_t StopBits() const { return FStopBits; }
    void SetStopBits(std::uint8_t v);
    TDTRControl ControlDTR() const { return FControlDTR; }
    void SetControlDTR(TDTRControl v);
    TRTSControl ControlRTS() const { return FControlRTS; }
    void SetControlRTS(TRTSControl v);

    // The device the last Open used.
    const QString& devicePath() const { return path_; }

private:
    // A setting changes only while the port is closed.
    template <class T>
    void setWhileClosed(T& field, T value)
    {
        if (!Opened())
            field = value;
    }

    int hComHandle = -1;
    std::uint32_t FBufferSize = 0;
    std::uint32_t FDesiredAcces;
    std::uint8_t FNumber = 1;
    std::uint32_t FBaudRate = 9600;
    std::uint8_t FByteSize = 8;
    std::uint8_t FParity = 0;
    std::uint8_t FStopBits = 0;
    TDTRControl FControlDTR = dtrDisable;
    TRTSControl FControlRTS = rtsDisable;
    char FBufferRead[256] = {};
    QString path_;
    QString cause_;
    bool exclusiveMode_ = false; // the terminal's exclusive mode was set by Open
};

// Sets a line speed that has no B-constant (14400 and the like) through the
// kernel's free-speed interface; false when the port refuses it.
bool SetCustomBaudRate(int fd, std::uint32_t baud);
