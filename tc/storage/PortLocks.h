// The process-wide locks of the serial ports: a test holds the lock of every
// port it talks on for the whole of its exchange, so that two tests never
// talk to one controller at once (the engine runs devices' tests in
// parallel, and the inter-controller link test talks on a second device's
// port too). A port is known by its device node.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SerialDevice;

class PortLocks {
public:
    // Waits for the locks of the ports (null entries skipped, a port given
    // twice locked once), always taken in the order of their nodes so that
    // two holders of overlapping sets cannot wait on each other; held until
    // the guard goes.
    explicit PortLocks(const std::vector<const SerialDevice*>& ports);
    ~PortLocks();
    PortLocks(const PortLocks&) = delete;
    PortLocks& operator=(const PortLocks&) = delete;

    // Told the node of a port whose lock another holder has, before the
    // wait for it begins; none unless set (tests watch the wait so; null
    // removes it).
    using WaitNotice = void (*)(const std::string& node);
    static void SetWaitNotice(WaitNotice notice);

private:
    std::vector<std::unique_lock<std::mutex>> held;
};
