// The process-wide locks of the serial ports, one mutex per device node.
#include "tc/storage/PortLocks.h"

#include "tc/storage/SerialDevice.h"

#include <algorithm>
#include <atomic>
#include <map>

namespace {

// The node a port is known by: its device node, or its name where it has
// none.
std::string PortKey(const SerialDevice& port) {
    std::string node = port.GetDevName();
    return node.empty() ? port.GetName() : node;
}

// The mutex of the node; made on first use and kept for the process's life,
// so that a reference to it stays valid.
std::mutex& PortMutex(const std::string& key) {
    static std::mutex tableLock;
    static std::map<std::string, std::mutex> table;
    std::lock_guard<std::mutex> guard(tableLock);
    return table[key];
}

std::atomic<PortLocks::WaitNotice> waitNotice{nullptr};

}  // namespace

void PortLocks::SetWaitNotice(WaitNotice notice) { waitNotice = notice; }

PortLocks::PortLocks(const std::vector<const SerialDevice*>& ports) {
    std::vector<std::string> keys;
    for (const SerialDevice* port : ports)
        if (port)
            keys.push_back(PortKey(*port));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const std::string& key : keys) {
        std::unique_lock<std::mutex> lock(PortMutex(key), std::try_to_lock);
        if (!lock.owns_lock()) {
            if (WaitNotice notice = waitNotice.load())
                notice(key);
            lock.lock();
        }
        held.push_back(std::move(lock));
    }
}

// Released in the reverse order of taking.
PortLocks::~PortLocks() {
    while (!held.empty())
        held.pop_back();
}
