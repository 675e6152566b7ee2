// The simulated management processor behind the channel interface, and its
// control for tests. The creating process's TzkCiCreateRel starts it on a
// thread of that process; every channel (the creator's and those opened by
// other processes with the channel key) reaches it over a Unix-domain socket
// that only processes of the same user may use. Answers, unsolicited packet
// headers and queued alerts go to the creator's channel, the only one that
// receives.
//
// It answers the handshake (netFn 6, command 0x32, handing out the
// requester address), Get Message (6/0x33, 0x80 while its queue is empty),
// Send Message (6/0x34: an acknowledgement, then an 8-byte unsolicited
// header, with the answer to the carried request queued for Get Message)
// and Get Device ID (6/1). Other commands answer 0xC1 unless a test set an
// answer.
// Its FRU EEPROMs: TzkSimFru.h. Its data come from the machine profile's "mgmtproc.txt"
// (platform/machines/README.md).
//
// The control below keeps its settings and counts across restarts of the
// simulator (the watchdog closing and creating the channel) until Reset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tzkci {

class __attribute__((visibility("default"))) Simulator {
public:
    // Forgets faults, answers, counts, the request log and the queue.
    static void Reset();
    static bool Running();

    // The next `times` requests of netFn/cmd answer busy (0xC4), get no
    // answer, or get their answer `ms` later. A netFn of -1 matches any.
    // Busy answers come before dropped ones.
    static void Busy(int netFn, int cmd, int times);
    static void Drop(int netFn, int cmd, int times);
    static void Delay(int netFn, int cmd, int ms);
    // The answer to netFn/cmd, plain or carried by Send Message. For a
    // bridged request (netFn 2, command 0x20) the command is the bridged one.
    static void SetAnswer(int netFn, int cmd, uint8_t completionCode, const std::vector<uint8_t>& data);

    // Queues an alert for Get Message (channel byte and the message without
    // its first address byte) and announces it with an 8-byte header.
    static void QueueAlert(const std::vector<uint8_t>& message);
    // Sends a packet to the creator's channel as it stands.
    static void SendRaw(const std::vector<uint8_t>& packet);
    // The controller goes quiet: the creator's link drops and nothing is
    // answered until the channel is created again.
    static void Silence();

    // Requests that arrived, by the outer netFn/cmd, and those carried
    // inside Send Message by their own netFn/cmd.
    static int Count(int netFn, int cmd);
    static int CountCarried(int netFn, int cmd);
    // Every packet that arrived, in order, as sent (header included).
    static std::vector<std::vector<uint8_t>> Requests();
    // Waits up to ms for Count(netFn, cmd) to reach n.
    static bool WaitForCount(int netFn, int cmd, int n, int ms);
    // How many times the simulator was started.
    static int Starts();
    static int QueuedMessages();

    // Used by the driver.
    static std::string Start();  // the address of the running simulator
    static void Stop();
};

}  // namespace tzkci
