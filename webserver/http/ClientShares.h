// What each client network (IPv4 /24; the server takes IPv4 clients only)
// and, within it, each client address holds of a table that gives way from
// its largest share: the handshake queue (HandshakeTurns.h) and the waiting
// connections (WaitingConnections.h) count their entries here. A full table
// gives way from the network that holds the most, and within it from the
// address that holds the most; a newcomer whose network and address would
// hold as many as any is the one refused (a tie keeps what came first). So
// an entry gives way only where its network and address hold as many as
// any, and never while another network holds more. The networks and the
// addresses with a share also take turns: in turn by network, and within a
// network in turn by address, each that comes having the last turn of the
// round. The tables are fixed when the shares are made, sized for as many
// entries as the table holds: what a client holds goes with its entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ClientShares {
public:
    // Shares of a table of at most `most` entries.
    explicit ClientShares(size_t most);
    size_t Most() const { return addresses_.size(); }
    size_t Size() const { return size_; }
    bool Full() const { return size_ >= addresses_.size(); }
    // The address (IPv4, network order) holds one entry more: the number of
    // its record, which stays the same while it holds any.
    int32_t Add(uint32_t address);
    // The address of the record holds one entry fewer; an address or a
    // network that holds none leaves (and its turn goes to the next).
    void Remove(int32_t at);
    // The record of the address, -1 when it holds nothing.
    int32_t Find(uint32_t address) const;
    uint32_t Address(int32_t at) const { return addresses_[static_cast<size_t>(at)].key; }
    uint32_t Held(int32_t at) const { return addresses_[static_cast<size_t>(at)].count; }
    // When the table is full: the record of the address one of whose
    // entries gives way for a newcomer of `address`, or -1 when the
    // newcomer is refused. Never the newcomer's own address.
    int32_t GivingWay(uint32_t address) const;
    // The address that holds the most of the network that holds the most;
    // -1 when the table is empty.
    int32_t Largest() const;
    // The record of the address whose turn it is, the turns passing on to
    // the next network and to that network's next address; -1 when empty.
    int32_t TakeTurn();

private:
    // Records by index in fixed tables; -1 is none.
    struct Client {
        uint32_t key;
        uint32_t count;
        int32_t prior, next;  // the ring of its network's addresses
        int32_t network;
        int32_t chain;  // the next record of its hash bucket, or the next free one
    };
    struct Network {
        uint32_t key;         // the address's first three bytes
        int32_t turn;         // the address whose turn is next
        int32_t prior, next;  // the ring of networks that hold entries
        int32_t chain;
        uint32_t count;               // the entries it holds
        int32_t likePrior, likeNext;  // the networks that hold as many entries
    };
    int32_t FindNetwork(uint32_t key) const;
    size_t Bucket(uint32_t key) const;
    void Count(int32_t network, bool more);
    int32_t AddressHoldingMost(int32_t network) const;

    size_t size_ = 0;
    uint64_t hashKey_;
    std::vector<Client> addresses_;
    std::vector<Network> networks_;
    std::vector<int32_t> addressBuckets_, networkBuckets_;
    // The networks by the entries they hold (index: entries), and the most
    // any holds.
    std::vector<int32_t> holding_;
    uint32_t mostHeld_ = 0;
    int32_t freeAddresses_ = -1, freeNetworks_ = -1;
    int32_t turn_ = -1;  // the network whose turn is next
};
