// The simulated management processor: a thread of the creating process that
// answers the packets of every channel over a Unix-domain socket, and the
// test control that scripts its faults and counts what arrived.
#include "platform/tzkci/MgmtProcCodes.h"
#include "platform/tzkci/TzkSim.h"
#include "platform/tzkci/TzkSimFru.h"

#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/tzkci/MgmtProcRack.h"

#include <errno.h>
#include <stddef.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace tzkci {
namespace {

using Bytes = std::vector<uint8_t>;
using Command = std::pair<int, int>;

const uint8_t completionBusy = 0xC4;
const uint8_t completionNoData = 0x80;
using namespace codes;
const int cmdGetDeviceId = 0x01;
const int cmdHandshake = 0x32;
const int cmdGetMessage = 0x33;
const int cmdSendMessage = 0x34;
const size_t headerSize = 8;
// A whole packet is at most 64 bytes. Answer takes off 8 of header, 7 message bytes before the
// data and 1 final checksum, which leaves 48 bytes for data.
const size_t maxPacket = 64;

// A fault for the next `times` matching requests; TakeScript counts it down and removes it when
// used up.
struct Script {
    int netFn;
    int cmd;
    int times;
};

// One accepted socket. Its first packet is a greeting that settles its role and gets no reply;
// packets are handled as requests only from the second one on. The struct does not own the
// descriptor: CloseConnection closes it.
struct Connection {
    int fd;
    bool greeted = false;
    bool creator = false;
    bool sideband = false;  // SRAM requests of the support layer, answered here
};

// A reply held back by Delay. Run sends it on the first pass at or after `due`, and takes the
// nearest `due` as its poll timeout.
struct Pending {
    std::chrono::steady_clock::time_point due;
    Bytes packet;
};

struct State {
    // Guards the fields below between the simulator's thread and the callers of the test control.
    // The rack's own mutex is taken while this one is held, never the other way round; keep that
    // order, or the two can deadlock.
    std::mutex mutex;
    // settings and counts, kept across restarts
    std::vector<Script> busy, drop;
    std::map<Command, int> delays;
    std::map<Command, std::pair<uint8_t, Bytes>> answers;
    // `counts` holds requests that arrived directly, `carried` those wrapped in a Send Message;
    // the Send Message itself goes into `counts`.
    std::map<Command, int> counts, carried;
    std::vector<Bytes> log;
    // Messages waiting for Get Message, oldest first: answers to carried requests and the alerts
    // of QueueAlert. Stop leaves them in place; Reset clears them.
    std::deque<Bytes> queue;
    int starts = 0;
    // the running simulator
    std::thread thread;
    bool running = false;
    // Atomic because Run tests it in its loop condition without holding the mutex.
    std::atomic<bool> stopping{false};
    int listener = -1;
    int wake = -1;
    std::string address;
    std::vector<Connection> connections;
    // The descriptor that receives every answer, whichever connection the request came in on; -1
    // when there is none, and then packets are discarded.
    int creator = -1;
    bool silent = false;
    std::vector<Pending> pending;
    // profile data
    uint8_t requester = 0x81;
    Bytes deviceId;
};

State& TheState() {
    static State* state = new State;  // outlives every thread that may use it
    return *state;
}

// The two's complement of the byte sum, so that the bytes and their checksum add up to 0 modulo
// 256. For 0x20 0x18 the sum is 0x38 and the result 0xC8; 0x38 + 0xC8 = 0x100.
uint8_t Checksum(const uint8_t* bytes, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum = uint8_t(sum + bytes[i]);
    return uint8_t(0 - sum);
}

// Uses up one turn of the first entry that matches, in the order the entries were added; -1 stands
// for any netFn or any command. With {-1, 1, 2} the next two requests of command 1 return true,
// and the third finds the entry gone.
bool TakeScript(std::vector<Script>& scripts, int netFn, int cmd) {
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
        if ((it->netFn == -1 || it->netFn == netFn) && (it->cmd == -1 || it->cmd == cmd) && it->times > 0) {
            // Erasing invalidates the iterator, which is harmless only because the function
            // returns straight afterwards.
            if (--it->times == 0)
                scripts.erase(it);
            return true;
        }
    }
    return false;
}

// Called by Start with the mutex held. The defaults are set again first, so a value from an
// earlier run does not survive when the profile no longer gives it.
void ReadProfile(State& state) {
    rack::Load();
    state.requester = 0x81;
    state.deviceId = {0x20, 0x01, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::string text;
    if (!ReadProfileText("mgmtproc.txt", text))
        return;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The rack's lines stand in the same text. They are passed over here, either because a
        // word is no byte value or because the name matches neither setting below.
        std::istringstream words(line);
        std::string name;
        if (!(words >> name) || name[0] == '#')
            continue;
        Bytes values;
        std::string word;
        bool good = true;
        while (words >> word) {
            char* end = nullptr;
            // Base 0 takes 0x20, 32 and 040 alike as the same number. One word that is not fully a
            // number, or is above 0xFF, discards the whole line.
            unsigned long value = std::strtoul(word.c_str(), &end, 0);
            if (!end || *end || value > 0xFF) {
                good = false;
                break;
            }
            values.push_back(uint8_t(value));
        }
        if (!good)
            continue;
        // A wrong number of values leaves the default in place. The limit of 40 keeps the device
        // id within the 48 data bytes that fit in an answer.
        if (name == "requester-address" && values.size() == 1)
            state.requester = values[0];
        else if (name == "device-id" && !values.empty() && values.size() <= 40)
            state.deviceId = values;
    }
}

// `length` counts the header itself and is stored low byte first: a message of 9 bytes gives 17,
// stored as 0x11 0x00. HandleRequest reads the length of a request the same way.
Bytes Header(size_t length) {
    Bytes header(headerSize, 0);
    header[0] = uint8_t(length & 0xFF);
    header[1] = uint8_t(length >> 8);
    header[6] = 1;  // id
    return header;
}

void SendToCreator(State& state, const Bytes& packet) {
    // The caller holds the mutex, so the send must not block: when the socket's buffer is full the
    // packet is lost instead. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the
    // creating process.
    if (state.creator >= 0)
        send(state.creator, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// What the controller answers to netFn/cmd with data.
std::pair<uint8_t, Bytes> Evaluate(State& state, int netFn, int cmd, const uint8_t* data, size_t length,
                                   const rack::Route& route = {}) {
    // The first source that knows the command wins, and a scripted answer comes before all others.
    // CarriedAnswer ends up here too, so SetAnswer also governs carried requests.
    auto scripted = state.answers.find({netFn, cmd});
    if (scripted != state.answers.end())
        return scripted->second;
    std::pair<uint8_t, Bytes> rackAnswer;
    if (rack::Answer(route, netFn, cmd, data, length, rackAnswer.first, rackAnswer.second))
        return rackAnswer;
    if (netFn == netFnApp && cmd == cmdHandshake) {
        uint8_t on = length > 0 ? data[0] : 0;
        uint8_t second = length > 1 ? data[1] : 0;
        // The first two request bytes are echoed, with 0 for a missing one, and the requester
        // address comes last.
        return {0, {on, second, 0x00, 0x00, state.requester}};
    }
    if (netFn == netFnApp && cmd == cmdGetDeviceId)
        return {0, state.deviceId};
    uint8_t fruCompletion = 0;
    Bytes fruAnswer;
    if (FruSimulator::Answer(netFn, cmd, data, length, fruCompletion, fruAnswer))
        return {fruCompletion, fruAnswer};
    return {completionInvalid, {}};
}

// The answer packet to the request message m (header, message, checksums).
Bytes Answer(const uint8_t* m, uint8_t completion, const Bytes& data) {
    Bytes message;
    // The upper six bits of m[1] are the netFn, the lower two the LUN. An answer swaps the two
    // addresses and their LUNs, keeps the sequence number and sets the lowest netFn bit: 0x18 is
    // netFn 6, answered as 7, or 0x1C with LUN 0.
    int netFn = m[1] >> 2;
    message.push_back(m[3]);
    message.push_back(uint8_t(((netFn | 1) << 2) | (m[4] & 3)));
    message.push_back(Checksum(message.data(), 2));
    message.push_back(m[0]);
    message.push_back(uint8_t((m[4] & 0xFC) | (m[1] & 3)));
    message.push_back(m[5]);
    message.push_back(completion);
    // Data beyond this room is cut off without an error, so that the packet never exceeds
    // maxPacket.
    size_t room = maxPacket - headerSize - message.size() - 1;
    message.insert(message.end(), data.begin(), data.begin() + long(std::min(room, data.size())));
    message.push_back(Checksum(message.data() + 3, message.size() - 3));
    Bytes packet = Header(headerSize + message.size());
    packet.insert(packet.end(), message.begin(), message.end());
    return packet;
}

// The answer to a carried request as Get Message hands it out: the channel
// byte, then the answer without its first address byte.
Bytes CarriedAnswer(State& state, uint8_t channel, const uint8_t* inner, size_t length) {
    int netFn = inner[1] >> 2;
    int cmd = inner[5];
    // Counted under the netFn and command of the carried message itself, before `cmd` is replaced
    // below. A request sent on across the ICMB therefore counts as a bridge request, not as the
    // command inside it.
    ++state.carried[{inner[1] >> 2, inner[5]}];
    std::pair<uint8_t, Bytes> answer;
    if (netFn == netFnBridge && cmd == cmdBridgeRequest && length >= 10) {
        // Across the ICMB to a remote bridge (bridge address high byte
        // first), and on to a device behind it when bridged twice.
        rack::Route route{true, uint16_t(inner[6] << 8 | inner[7])};
        // Bridged once, the command is at inner[8] and its data starts at 9. Bridged twice,
        // inner[8] is another bridge request, the netFn is in inner[10], the command at 11 and the
        // data starts at 12. The last byte is the checksum, hence the extra 1 off the length: 14
        // bytes bridged once leave 14 - 9 - 1 = 4 data bytes.
        bool twice = length >= 13 && inner[8] == cmdBridgeRequest;
        cmd = twice ? inner[11] : inner[8];
        int remoteNetFn = twice ? inner[10] >> 2 : netFn;
        size_t skip = twice ? 12 : 9;
        // A scripted answer is looked up under the carried message's netFn with the innermost
        // command, and it keeps the request from reaching the rack or its log.
        if (state.answers.count({netFn, cmd}) ||
            !rack::Answer(route, remoteNetFn, cmd, inner + skip, length - skip - 1, answer.first, answer.second))
            answer = Evaluate(state, netFn, cmd, inner + 6, length - 7);
    } else {
        // Six bytes precede the data and one checksum follows it. HandleRequest guarantees at
        // least 7 bytes, so inner[5] can be read and the data may be empty.
        answer = Evaluate(state, netFn, cmd, inner + 6, length > 7 ? length - 7 : 0);
    }
    auto& [completion, data] = answer;
    Bytes full;
    full.push_back(inner[3]);
    full.push_back(uint8_t(((netFn | 1) << 2) | (inner[4] & 3)));
    // The checksum still covers the first address byte, although that byte is left out of the
    // message below. A reader has to put the address back before checking it.
    full.push_back(Checksum(full.data(), 2));
    full.push_back(inner[0]);
    full.push_back(uint8_t((inner[4] & 0xFC) | (inner[1] & 3)));
    full.push_back(inner[5]);
    full.push_back(completion);
    full.insert(full.end(), data.begin(), data.end());
    full.push_back(Checksum(full.data() + 3, full.size() - 3));
    Bytes message{channel};
    message.insert(message.end(), full.begin() + 1, full.end());
    return message;
}

// Sends at once or queues the packet for Run. An exact delay comes before the general one at {-1,
// -1}, so Delay(-1, -1, 200) with Delay(6, 1, 0) slows everything but command 1 of netFn 6. Unlike
// Busy and Drop, a single -1 is no wildcard here.
void Reply(State& state, const uint8_t* m, int netFn, int cmd, const Bytes& packet) {
    auto delay = state.delays.find({netFn, cmd});
    if (delay == state.delays.end())
        delay = state.delays.find({-1, -1});
    if (delay != state.delays.end() && delay->second > 0) {
        state.pending.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delay->second), packet});
        return;
    }
    (void)m;
    SendToCreator(state, packet);
}

// Runs on the simulator's thread with the mutex held. The order of the steps matters: every packet
// is logged, only well-formed ones are counted, and counting comes before silence and faults, so a
// test can wait for a request that gets no answer.
void HandleRequest(State& state, const uint8_t* bytes, size_t size) {
    state.log.emplace_back(bytes, bytes + size);
    // The shortest message is 7 bytes: six up to the command and a final checksum. The check is
    // repeated on the declared length, which may be smaller than what arrived; the lengths below
    // would wrap around otherwise.
    if (size < headerSize + 7)
        return;
    size_t declared = size_t(bytes[0]) | size_t(bytes[1]) << 8;
    size_t length = std::min(declared, size);
    if (length < headerSize + 7)
        return;
    const uint8_t* m = bytes + headerSize;
    size_t mlen = length - headerSize;
    if (Checksum(m, 2) != m[2] || Checksum(m + 3, mlen - 4) != m[mlen - 1])
        return;  // a controller drops a message whose checksums fail
    int netFn = m[1] >> 2;
    int cmd = m[5];
    ++state.counts[{netFn, cmd}];
    if (state.silent)
        return;
    // Busy is tried before drop, so a request answered as busy does not use up a turn of a
    // matching Drop.
    if (TakeScript(state.busy, netFn, cmd)) {
        Reply(state, m, netFn, cmd, Answer(m, completionBusy, {}));
        return;
    }
    if (TakeScript(state.drop, netFn, cmd))
        return;
    const uint8_t* data = m + 6;
    size_t dataLength = mlen - 7;
    // Once SetAnswer covers the command, the queue is left alone and Evaluate gives the scripted
    // answer.
    if (netFn == netFnApp && cmd == cmdGetMessage && !state.answers.count({netFn, cmd})) {
        if (state.queue.empty()) {
            Reply(state, m, netFn, cmd, Answer(m, completionNoData, {}));
        } else {
            Bytes message = state.queue.front();
            state.queue.pop_front();
            Reply(state, m, netFn, cmd, Answer(m, 0, message));
        }
        return;
    }
    if (netFn == netFnApp && cmd == cmdSendMessage && !state.answers.count({netFn, cmd})) {
        // One channel byte and the shortest message of 7 bytes.
        if (dataLength < 8) {
            Reply(state, m, netFn, cmd, Answer(m, completionInvalid, {}));
            return;
        }
        // Three steps: the acknowledgement, the carried answer put in the queue, then a packet of
        // the header alone, as QueueAlert sends for a waiting message. The carried answer itself
        // goes out only when Get Message fetches it.
        Reply(state, m, netFn, cmd, Answer(m, 0, {}));
        state.queue.push_back(CarriedAnswer(state, data[0], data + 1, dataLength - 1));
        Reply(state, m, netFn, cmd, Header(headerSize));
        return;
    }
    auto [completion, answer] = Evaluate(state, netFn, cmd, data, dataLength);
    Reply(state, m, netFn, cmd, Answer(m, completion, answer));
}

void CloseConnection(State& state, size_t index) {
    int fd = state.connections[index].fd;
    // Forget the creator before closing: the system may give the same number to the next
    // descriptor, which would then receive the answers.
    if (fd == state.creator)
        state.creator = -1;
    close(fd);
    state.connections.erase(state.connections.begin() + long(index));
}

// The simulator's thread. Each pass sends the replies that are due, waits in poll without the
// mutex, then serves what is ready with the mutex held. While it runs, only this thread adds or
// removes connections.
void Run() {
    State& state = TheState();
    while (!state.stopping) {
        std::vector<pollfd> fds;
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            // Positions 0 and 1 are fixed for the listener and the wake-up event; the connections
            // start at 2, where the loop below begins.
            fds.push_back({state.listener, POLLIN, 0});
            fds.push_back({state.wake, POLLIN, 0});
            for (const Connection& connection : state.connections)
                fds.push_back({connection.fd, POLLIN, 0});
            auto now = std::chrono::steady_clock::now();
            for (auto it = state.pending.begin(); it != state.pending.end();) {
                if (it->due <= now) {
                    SendToCreator(state, it->packet);
                    it = state.pending.erase(it);
                } else {
                    // The cast rounds down, so 1 is added: 2.7 ms left becomes 3, and poll does
                    // not wake just before the reply is due and spin.
                    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(it->due - now).count()) + 1;
                    timeout = timeout < 0 ? left : std::min(timeout, left);
                    ++it;
                }
            }
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        std::lock_guard<std::mutex> lock(state.mutex);
        if (fds[1].revents & POLLIN) {
            // Reading resets the event's counter; otherwise poll would return at once on every
            // pass.
            uint64_t ignored;
            if (read(state.wake, &ignored, sizeof ignored) < 0) {
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            // Looked up by descriptor, not by position, because closing a connection earlier in
            // this loop shifts those behind it.
            size_t index = 0;
            while (index < state.connections.size() && state.connections[index].fd != fds[i].fd)
                ++index;
            if (index == state.connections.size())
                continue;
            uint8_t buffer[256];
            // The socket keeps packet boundaries, so one recv gives one whole request; a packet
            // longer than the buffer loses its end.
            ssize_t got = recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // 0 means that the peer has closed, or that Silence has shut the socket down.
            if (got <= 0) {
                CloseConnection(state, index);
                continue;
            }
            Connection& connection = state.connections[index];
            if (!connection.greeted) {
                connection.greeted = true;
                // The latest connection to greet with 'C' takes over all answers, and its arrival
                // ends an earlier Silence.
                if (got == 1 && buffer[0] == 'C') {
                    connection.creator = true;
                    state.creator = connection.fd;
                    state.silent = false;
                }
                connection.sideband = got == 1 && buffer[0] == 'S';
                continue;
            }
            if (connection.sideband) {
                // SRAM replies go back on the connection that asked. They bypass the log, the
                // counts, the scripted faults and Silence.
                Bytes reply = rack::Sram(buffer, size_t(got));
                send(connection.fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                continue;
            }
            HandleRequest(state, buffer, size_t(got));
        }
        // New connections are taken after the loop above, so none can reuse a descriptor number
        // from this pass's list. One is accepted per pass; others keep the listener ready for the
        // next poll.
        if (fds[0].revents & POLLIN) {
            int fd = accept4(state.listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                struct ucred peer;
                socklen_t size = sizeof peer;
                if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid())
                    close(fd);  // only processes of the simulator's own user
                else
                    state.connections.push_back({fd});
            }
        }
    }
}

void Wake(State& state) {
    uint64_t one = 1;
    if (state.wake >= 0 && write(state.wake, &one, sizeof one) < 0) {
    }
}

}  // namespace

// Returns the name to connect to, the same one while the simulator is running, or an empty string
// when a socket or the event cannot be made. Scripts and counts set before the start stay in
// force.
std::string Simulator::Start() {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.running)
        return state.address;
    static std::atomic<int> serial{0};
    // The process id keeps processes apart, the serial number successive starts within one
    // process.
    std::string name = "sentrid-tzkci-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return "";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name: nothing is left in the file system; peers are
    // checked by their credentials.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The zero byte in front marks the name as abstract. Every byte within the length belongs to
    // such a name, so the length must stop at its last character.
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 16) != 0) {
        close(listener);
        return "";
    }
    state.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state.wake < 0) {
        close(listener);
        return "";
    }
    ReadProfile(state);
    FruSimulator::Load();
    state.listener = listener;
    state.address = name;
    state.silent = false;
    state.stopping = false;
    state.running = true;
    ++state.starts;
    // Started last, when the state is complete. Run then waits for the mutex until Start returns;
    // a client can connect already, as the socket is listening.
    state.thread = std::thread(Run);
    return name;
}

void Simulator::Stop() {
    State& state = TheState();
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.running)
            return;
        state.stopping = true;
        Wake(state);
        // The thread is moved out and joined without the mutex. Run needs the mutex to finish its
        // pass, so joining while holding it would deadlock.
        thread = std::move(state.thread);
    }
    thread.join();
    std::lock_guard<std::mutex> lock(state.mutex);
    // With the thread gone the connections can be closed here. Going from the back means that no
    // elements have to be moved.
    while (!state.connections.empty())
        CloseConnection(state, state.connections.size() - 1);
    close(state.listener);
    close(state.wake);
    state.listener = state.wake = -1;
    state.pending.clear();
    state.running = false;
    state.address.clear();
}

// Clears scripts, counts, logs and queued messages, but leaves the thread, its connections,
// replies already delayed and the profile data. The rack's log is cleared separately, by
// RackSim::Forget.
void Simulator::Reset() {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.busy.clear();
    state.drop.clear();
    state.delays.clear();
    state.answers.clear();
    state.counts.clear();
    state.carried.clear();
    state.log.clear();
    state.queue.clear();
    FruSimulator::Reset();
    // A running simulator still counts as one start.
    state.starts = state.running ? 1 : 0;
}

bool Simulator::Running() {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.running;
}

void Simulator::Busy(int netFn, int cmd, int times) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.busy.push_back({netFn, cmd, times});
}

void Simulator::Drop(int netFn, int cmd, int times) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.drop.push_back({netFn, cmd, times});
}

void Simulator::Delay(int netFn, int cmd, int ms) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.delays[{netFn, cmd}] = ms;
}

// Stays in force until Reset, and only for this exact pair: -1 is no wildcard here.
void Simulator::SetAnswer(int netFn, int cmd, uint8_t completionCode, const std::vector<uint8_t>& data) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.answers[{netFn, cmd}] = {completionCode, data};
}

// The message becomes the data of a Get Message answer unchanged, so it must begin with the
// channel byte. It stays queued even when no creator is there to be told.
void Simulator::QueueAlert(const std::vector<uint8_t>& message) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.queue.push_back(message);
    SendToCreator(state, Header(headerSize));
}

void Simulator::SendRaw(const std::vector<uint8_t>& packet) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    SendToCreator(state, packet);
}

// Plays a controller that stops responding: delayed replies are discarded, and requests on other
// connections are still logged and counted but not answered.
void Simulator::Silence() {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.silent = true;
    state.pending.clear();
    // Shut down, not closed: the thread may be polling the descriptor. It then reads the end of
    // the stream and closes the connection itself.
    if (state.creator >= 0)
        shutdown(state.creator, SHUT_RDWR);
}

int Simulator::Count(int netFn, int cmd) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = state.counts.find({netFn, cmd});
    return found == state.counts.end() ? 0 : found->second;
}

int Simulator::CountCarried(int netFn, int cmd) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = state.carried.find({netFn, cmd});
    return found == state.carried.end() ? 0 : found->second;
}

// Raw packets with their headers, including those too short or with bad checksums, which Count
// leaves out.
std::vector<std::vector<uint8_t>> Simulator::Requests() {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.log;
}

bool Simulator::WaitForCount(int netFn, int cmd, int n, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Count takes and releases the mutex each time, so the thread can go on handling requests in
    // between. The count is checked before the time, so even with `ms` 0 it is looked at once.
    while (Count(netFn, cmd) < n) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int Simulator::Starts() {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.starts;
}

int Simulator::QueuedMessages() {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return int(state.queue.size());
}

}  // namespace tzkci
