#pragma once
// What the device factory and the main window know of a device: how to start
// it and how to stop it. Every device owns its port or socket and its thread.
#include <QString>

#include <memory>
#include <vector>

class TDevice {
public:
    virtual ~TDevice() = default;
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    // Open the port (or connect) and begin work; false when that failed.
    virtual bool StartComm() { return false; }
    virtual bool StartTCP() { return false; }
    // After a start that failed: why, in the user's words (empty when the
    // device cannot say).
    virtual QString failureCause() const { return {}; }
    // Ask the device's thread to end without waiting for it; the destructor
    // waits. Lets a list stop all its devices at once.
    virtual void RequestStop() {}
    // Ask the indicator to zero itself (any thread; the device's own thread
    // sends the command). True for the devices that can: the network
    // indicators of types 13 and 14, which send it in command mode only.
    virtual bool RequestZero() { return false; }

protected:
    TDevice() = default;
};

// The main window's ComThreadList: owns the devices and, when cleared or
// destroyed, stops them all and frees them in their order.
class TDeviceList {
public:
    TDeviceList() = default;
    ~TDeviceList() { clear(); }
    TDeviceList(const TDeviceList&) = delete;
    TDeviceList& operator=(const TDeviceList&) = delete;

    TDevice* add(std::unique_ptr<TDevice> device)
    {
        devices_.push_back(std::move(device));
        return devices_.back().get();
    }
    int count() const { return static_cast<int>(devices_.size()); }
    bool empty() const { return devices_.empty(); }
    TDevice* at(int i) const { return devices_.at(static_cast<size_t>(i)).get(); }

    void clear()
    {
        for (auto& d : devices_)
            d->RequestStop();
        for (auto& d : devices_)
            d.reset();
        devices_.clear();
    }

private:
    std::vector<std::unique_ptr<TDevice>> devices_;
};
