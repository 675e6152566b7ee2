// IPMB framing and request transactions: builds the packet header and the
// three request forms with their checksums, wraps a request to the local
// controller or past it (Send Message) into one packet, and runs one request
// and its answer through a sequence slot of the dispatcher.
#include "tc/rack/TZKCHIF/ipmb/TzkCiIpmb.h"
#include "tc/rack/TZKCHIF/ipmb/TzkCiDisp.h"

#include <stdarg.h>
#include <string.h>

// Bits tested through Debug decide which diagnostics go to stream 2. Callers test the mask before
// formatting, so a cleared bit costs one load.
uint32_t tzkci_debug_mask = 0x20000000;
// Wait time handed to the dispatcher together with max_number_retries. Both are read when a
// transaction is sent, so a change by ipmb_change_cfg reaches later requests and not those already
// handed over.
int latency_ms = 30000;
int max_number_retries = 2;

namespace {

const int defaultLatencyMs = 30000;
const int defaultRetries = 2;
// The IPMB message starts right behind the channel header. A request whose length still equals
// this value therefore holds no message, which is how Transaction detects a refusal.
const int headerSize = sizeof(chif_pkthdr);
const uint8_t netFnApp = 6;
const uint8_t netFnBridge = 2;
const uint8_t cmdGetMessage = 0x33;
const uint8_t cmdSendMessage = 0x34;
const uint8_t cmdBridgeRequest = 0x20;
// Requester LUN of a message carried inside Send Message. In IPMI an answer addressed to LUN 2
// lands in the controller's receive message queue, where Get Message fetches it; the outer request
// keeps the own LUN.
const uint8_t innerRequesterLun = 2;

// Relaxed order is enough because the mask only switches printing and guards no other data.
bool Debug(uint32_t bit) { return (__atomic_load_n(&tzkci_debug_mask, __ATOMIC_RELAXED) & bit) != 0; }

// The handshake sets the own address while other threads build requests.
uint8_t OwnLun() { return shm ? __atomic_load_n(&shm->fromLun, __ATOMIC_ACQUIRE) : 0; }
// Gives 0 while shm is null; Local then accepts only address 0 as the local controller.
uint8_t OwnAddress() { return shm ? __atomic_load_n(&shm->fromSa, __ATOMIC_ACQUIRE) : 0; }

// Six bits of netFn above two bits of LUN: netFn 6 with LUN 0 gives 0x18. The builders pack the
// sequence number with the requester LUN the same way, so only its low six bits travel.
uint8_t NetFnLun(uint8_t netFn, uint8_t lun) { return uint8_t(netFn << 2 | (lun & 3)); }

// Room check shared by the builders: 0 when `length` bytes fit at offset.
int Excess(int offset, int length) {
    int end = offset + length;
    // A positive result is the number of bytes that do not fit, and the builders pass it on as
    // their refusal.
    return end > IPMB_MAX_LENGTH ? end - IPMB_MAX_LENGTH : 0;
}

// Writes the header part common to all forms and the data, sets both
// checksums and the result's length.
int BuildMessage(int offset, ipmb_buffer* result, const uint8_t* head, int headLength, const uint8_t* data,
                 int data_length) {
    // Bad arguments give -1 and a lack of room gives the positive excess. Both leave the buffer
    // and its length untouched, so callers can treat a nonzero result as "nothing was built".
    if (!result || offset < 0 || data_length < 0)
        return -1;
    // The extra byte is the closing checksum.
    int excess = Excess(offset, headLength + data_length + 1);
    if (excess)
        return excess;
    uint8_t* message = result->buffer + offset;
    memcpy(message, head, size_t(headLength));
    // With a null pointer and a positive length, the bytes already in the buffer stay in place and
    // are still counted and covered by the checksum.
    if (data && data_length)
        memcpy(message + headLength, data, size_t(data_length));
    // Byte 2 is only a placeholder in the heads the builders pass. It covers the address and
    // netFn/LUN bytes, and the closing checksum starts behind it at byte 3.
    message[2] = checksum(message, 2);
    // With a 6-byte head and 2 data bytes this sums the 5 bytes 3 to 7 and stores the result in
    // byte 8.
    message[headLength + data_length] = checksum(message + 3, headLength - 3 + data_length);
    // The length counts from the start of the buffer, offset included: offset 8, a 6-byte head and
    // no data give 15.
    result->length = offset + headLength + data_length + 1;
    return 0;
}

void SetPacketLength(ipmb_buffer* request) {
    // Low byte first, over the size 0 that mk_chif_req wrote. It has to run after the message is
    // built, since only then is the length final.
    request->buffer[0] = uint8_t(request->length & 0xFF);
    request->buffer[1] = uint8_t(request->length >> 8);
}

// The local controller is reached directly; anything else goes inside a
// Send Message to it.
bool Local(uint8_t locSa) { return locSa == 0 || locSa == OwnAddress(); }

// Wraps the inner message built into scratch (from byte 1) into Send
// Message at offset 8 of request.
int WrapSendMessage(ipmb_buffer* request, uint8_t fromSeq, ipmb_buffer* scratch) {
    // The channel number is the first data byte of Send Message, which is why the inner message is
    // built from byte 1. The scratch length counts from byte 0 and so already includes it.
    scratch->buffer[0] = 0;  // channel 0
    // The outer request goes to address 0, LUN 0 and carries the same sequence number as the inner
    // one. If the wrapped form is too long, request keeps its bare header length and Transaction
    // reports the overload.
    mk_ipmb_req(headerSize, request, fromSeq, 0, netFnApp, 0, cmdSendMessage, scratch->buffer, scratch->length);
    SetPacketLength(request);
    // Bit 1 is set for local and wrapped requests alike, bit 2 only for wrapped ones. Transaction
    // clears bit 2 when the caller wants no answer.
    return 3;
}

void PrintData(int stream, const uint8_t* data, int length) {
    // A length of zero or less prints just the line end and never touches data.
    for (int i = 0; i < length; ++i)
        xprintf(stream, " %2x", data[i]);
    xprintf(stream, "\n");
}

void Collect(va_list arguments, int data_length, uint8_t* data) {
    // Arguments narrower than int are promoted when passed through an ellipsis, so each is read as
    // int and cut to its low byte. The caller must pass at least data_length of them.
    for (int i = 0; i < data_length; ++i)
        data[i] = uint8_t(va_arg(arguments, int) & 0xFF);
}

// The ex forms' data bytes, which follow data_length, into the array `data`;
// more than the forms take is refused before anything is sent.
#define TAKE_EX_DATA(data_length, data)                    \
    if (data_length < 0 || data_length > IPMB_EX_MAX_DATA) \
        return -TZKCI_ERR_OVERLOAD;                        \
    uint8_t data[IPMB_EX_MAX_DATA];                        \
    {                                                      \
        va_list arguments;                                 \
        va_start(arguments, data_length);                  \
        Collect(arguments, data_length, data);             \
        va_end(arguments);                                 \
    }

// One transaction on a claimed slot whose request `build` fills.
template <typename Build>
int Transaction(ipmb_buffer* response_buffer, Build build) {
    ipmb_buffer* request = nullptr;
    ipmb_buffer* response = nullptr;
    int seq = mk_ipmb_buffers(&request, &response);
    // No slot was claimed here, so there is nothing to release.
    if (seq < 0)
        return seq;
    int status = build(request, uint8_t(seq));
    int result;
    // The length is tested because the status cannot tell: MakeRequest returns 1 or 3 even when
    // the builder refused. A built message adds at least 7 bytes to the header.
    if (request->length <= headerSize) {
        result = -TZKCI_ERR_OVERLOAD;  // the builder refused the request: nothing is sent
    } else {
        if (!response_buffer)
            status &= ~2;
        result = ipmb_transaction(seq, status, latency_ms, max_number_retries);
        // The response lives in the slot, so it must be copied out before the slot is released
        // below. The result then becomes the number of bytes copied.
        if (result >= 0)
            result = cp_ipmb_response(result, response_buffer, response);
    }
    // Reached after a refusal, a failed transaction and a success alike, so a claimed slot is
    // given back on each path.
    mk_ipmb_buffers_unused(seq);
    return result;
}

}  // namespace

// Two's complement of the byte sum, so the covered bytes plus the checksum add up to 0 modulo 256.
// Bytes 0x20 and 0x18 sum to 0x38 and give 0xC8; a length of 0 gives 0.
uint8_t checksum(const uint8_t* bytes, int length) {
    uint8_t sum = 0;
    for (int i = 0; i < length; ++i)
        sum = uint8_t(sum + bytes[i]);
    return uint8_t(0 - sum);
}

int mk_chif_req(int offset, ipmb_buffer* result, int size) {
    if (!result || offset < 0)
        return -1;
    int excess = Excess(offset, headerSize);
    if (excess)
        return excess;
    // Clears the whole buffer, also the part before offset, so the header has to be made before
    // anything else is written.
    memset(result->buffer, 0, sizeof result->buffer);
    chif_pkthdr header{};
    header.len = uint16_t(size);
    header.id = 1;
    uint8_t* at = result->buffer + offset;
    // Fields are stored byte by byte, low byte first, whatever the host order. Bytes 2 to 5 stay
    // zero from the clearing above.
    at[0] = uint8_t(header.len & 0xFF);
    at[1] = uint8_t(header.len >> 8);
    at[6] = uint8_t(header.id & 0xFF);
    at[7] = uint8_t(header.id >> 8);
    result->length = offset + headerSize;
    return 0;
}

int mk_ipmb_req_ex(int offset, ipmb_buffer* result, uint8_t fromLun, uint8_t fromSeq, uint8_t locSa, uint8_t locNetFn,
                   uint8_t locLun, uint8_t cmd, const uint8_t* data, int data_length) {
    uint8_t head[6] = {locSa, NetFnLun(locNetFn, locLun), 0, OwnAddress(), NetFnLun(fromSeq, fromLun), cmd};
    return BuildMessage(offset, result, head, sizeof head, data, data_length);
}

int mk_ipmb_req(int offset, ipmb_buffer* result, uint8_t fromSeq, uint8_t locSa, uint8_t locNetFn, uint8_t locLun,
                uint8_t cmd, const uint8_t* data, int data_length) {
    return mk_ipmb_req_ex(offset, result, OwnLun(), fromSeq, locSa, locNetFn, locLun, cmd, data, data_length);
}

int mk_ipmb_br_req_ex(int offset, ipmb_buffer* result, uint8_t fromLun, uint8_t fromSeq, uint8_t locSa, uint8_t locLun,
                      uint16_t rmBrXa, uint8_t cmd, const uint8_t* data, int data_length) {
    // The netFn is fixed to bridge and the caller's command moves to byte 8, behind the bridge
    // address. That address goes high byte first: 0x0123 is sent as 01 23.
    uint8_t head[9] = {locSa,
                       NetFnLun(netFnBridge, locLun),
                       0,
                       OwnAddress(),
                       NetFnLun(fromSeq, fromLun),
                       cmdBridgeRequest,
                       uint8_t(rmBrXa >> 8),
                       uint8_t(rmBrXa & 0xFF),
                       cmd};
    return BuildMessage(offset, result, head, sizeof head, data, data_length);
}

int mk_ipmb_br_req(int offset, ipmb_buffer* result, uint8_t fromSeq, uint8_t locSa, uint8_t locLun, uint16_t rmBrXa,
                   uint8_t cmd, const uint8_t* data, int data_length) {
    return mk_ipmb_br_req_ex(offset, result, OwnLun(), fromSeq, locSa, locLun, rmBrXa, cmd, data, data_length);
}

int mk_ipmb_br_br_req_ex(int offset, ipmb_buffer* result, uint8_t fromLun, uint8_t fromSeq, uint8_t locSa,
                         uint8_t locLun, uint16_t rmBrXa, uint8_t rmSa, uint8_t rmNetFn, uint8_t rmLun, uint8_t cmd,
                         const uint8_t* data, int data_length) {
    // Printed before the room check, so a request that is then refused shows up in the trace too.
    if (Debug(TZKCI_DEBUG_PACKETS))
        xprintf(2,
                "fromLun %2.2x fromSeq %2.2x locSa %2.2x locLun %2.2x rmBrXa %4.4x rmSa %2.2x rmNetFn %2.2x "
                "rmLun %2.2x cmd %2.2x\n",
                fromLun, fromSeq, locSa, locLun, rmBrXa, rmSa, rmNetFn, rmLun, cmd);
    // A second Bridge Request command at byte 8 introduces the remote responder's address,
    // netFn/LUN and command. The carried part gets no checksum of its own; the closing one covers
    // it.
    uint8_t head[12] = {locSa,
                        NetFnLun(netFnBridge, locLun),
                        0,
                        OwnAddress(),
                        NetFnLun(fromSeq, fromLun),
                        cmdBridgeRequest,
                        uint8_t(rmBrXa >> 8),
                        uint8_t(rmBrXa & 0xFF),
                        cmdBridgeRequest,
                        rmSa,
                        NetFnLun(rmNetFn, rmLun),
                        cmd};
    return BuildMessage(offset, result, head, sizeof head, data, data_length);
}

int mk_ipmb_br_br_req(int offset, ipmb_buffer* result, uint8_t fromSeq, uint8_t locSa, uint8_t locLun, uint16_t rmBrXa,
                      uint8_t rmSa, uint8_t rmNetFn, uint8_t rmLun, uint8_t cmd, const uint8_t* data, int data_length) {
    return mk_ipmb_br_br_req_ex(offset, result, OwnLun(), fromSeq, locSa, locLun, rmBrXa, rmSa, rmNetFn, rmLun, cmd,
                                data, data_length);
}

void checksum_ipmb_1(uint8_t* message) {
    if (message)
        message[2] = checksum(message, 2);
}

// Renews both checksums of a finished message after its bytes were changed in place. message
// points at the responder address, not at the channel header, and must have room for 7 +
// data_length bytes.
void checksum_ipmb_req(uint8_t* message, int data_length) {
    if (!message || data_length < 0)
        return;
    checksum_ipmb_1(message);
    message[6 + data_length] = checksum(message + 3, 3 + data_length);
}

void checksum_ipmb_br_req(uint8_t* message, int data_length) {
    if (!message || data_length < 0)
        return;
    checksum_ipmb_1(message);
    // The bridged head is 9 bytes long: with 2 data bytes the sum covers bytes 3 to 10 and goes
    // into byte 11.
    message[9 + data_length] = checksum(message + 3, 6 + data_length);
}

void checksum_ipmb_br_br_req(uint8_t* message, int data_length) {
    if (!message || data_length < 0)
        return;
    checksum_ipmb_1(message);
    // The head is 12 bytes here, so data starts at byte 12 and the checksum follows it.
    message[12 + data_length] = checksum(message + 3, 9 + data_length);
}

namespace {

// The frame of the three request builders: the channel header, then the
// request itself for a local responder, else the request built for the
// processor's other bus and wrapped in a Send Message. `local(offset,
// buffer)` and `wrapped(buffer)` build the request; the second returns
// nonzero when it refused.
template <typename BuildLocal, typename BuildWrapped>
int MakeRequest(ipmb_buffer* request, uint8_t fromSeq, uint8_t locSa, BuildLocal local, BuildWrapped wrapped) {
    if (!request)
        return 0;
    // Must come first: it clears the buffer and sets the length to the bare header, the state that
    // marks a request as unbuilt until a builder succeeds.
    mk_chif_req(0, request, 0);
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "locSa = %2.2x fromSa= %2.2x\n", locSa, OwnAddress());
    if (Local(locSa)) {
        // The builder's result is not needed, since a refusal leaves the length at the header
        // size.
        local(headerSize, request);
        SetPacketLength(request);
        return 1;
    }
    // The inner message needs its own buffer because it becomes the data of the outer request,
    // which is written into request.
    ipmb_buffer scratch{};
    // Returning before the wrap leaves request with only its header, so Transaction sends nothing.
    if (wrapped(&scratch))
        return 3;
    return WrapSendMessage(request, fromSeq, &scratch);
}

}  // namespace

int mk_ipmb_request(ipmb_buffer* request, uint8_t fromSeq, uint8_t locSa, uint8_t locNetFn, uint8_t locLun, uint8_t cmd,
                    const uint8_t* send, int send_length) {
    return MakeRequest(
        request, fromSeq, locSa,
        [&](int offset, ipmb_buffer* into) {
            mk_ipmb_req(offset, into, fromSeq, locSa, locNetFn, locLun, cmd, send, send_length);
        },
        [&](ipmb_buffer* into) {
            // Offset 1 keeps byte 0 free for the channel number that WrapSendMessage fills in.
            return mk_ipmb_req_ex(1, into, innerRequesterLun, fromSeq, locSa, locNetFn, locLun, cmd, send, send_length);
        });
}

int mk_ipmb_br_request(ipmb_buffer* request, uint8_t fromSeq, uint8_t locSa, uint8_t locLun, uint16_t rmBrXa,
                       uint8_t cmd, const uint8_t* send, int send_length) {
    return MakeRequest(
        request, fromSeq, locSa,
        [&](int offset, ipmb_buffer* into) {
            mk_ipmb_br_req(offset, into, fromSeq, locSa, locLun, rmBrXa, cmd, send, send_length);
        },
        [&](ipmb_buffer* into) {
            return mk_ipmb_br_req_ex(1, into, innerRequesterLun, fromSeq, locSa, locLun, rmBrXa, cmd, send,
                                     send_length);
        });
}

// Takes rmLun before rmNetFn, while mk_ipmb_br_br_req takes rmNetFn first. Both are uint8_t, so a
// swap compiles without complaint.
int mk_ipmb_br_br_request(ipmb_buffer* request, uint8_t fromSeq, uint8_t locSa, uint8_t locLun, uint16_t rmBrXa,
                          uint8_t rmSa, uint8_t rmLun, uint8_t rmNetFn, uint8_t cmd, const uint8_t* send,
                          int send_length) {
    return MakeRequest(
        request, fromSeq, locSa,
        [&](int offset, ipmb_buffer* into) {
            mk_ipmb_br_br_req(offset, into, fromSeq, locSa, locLun, rmBrXa, rmSa, rmNetFn, rmLun, cmd, send,
                              send_length);
        },
        [&](ipmb_buffer* into) {
            return mk_ipmb_br_br_req_ex(1, into, innerRequesterLun, fromSeq, locSa, locLun, rmBrXa, rmSa, rmNetFn,
                                        rmLun, cmd, send, send_length);
        });
}

// Passes a negative status through; otherwise the status is replaced by the number of bytes
// copied, or 0 when there is no buffer to copy to.
int cp_ipmb_response(int status, ipmb_buffer* response_buffer, const ipmb_buffer* response) {
    if (status < 0)
        return status;
    if (!response_buffer || !response)
        return 0;
    if (Debug(TZKCI_DEBUG_PACKETS)) {
        xprintf(2, "Response buffer before copy step\n");
        print_buffer(2, response->buffer, response->length < 0 ? 0 : response->length > 64 ? 64 : response->length);
    }
    // The length is brought into 0 to IPMB_MAX_LENGTH before the copy, so that a bad value cannot
    // run past either buffer. The corrected length is what gets stored and returned.
    int length = response->length;
    if (length < 0) {
        if (Debug(TZKCI_DEBUG_ERRORS))
            xprintf(2, "Error: copy ipmb response with negative length %d\n", length);
        length = 0;
    } else if (length > IPMB_MAX_LENGTH) {
        if (Debug(TZKCI_DEBUG_ERRORS))
            xprintf(2, "Error: copy ipmb response with excessive length %d\n", length);
        length = IPMB_MAX_LENGTH;
    }
    memcpy(response_buffer->buffer, response->buffer, size_t(length));
    response_buffer->length = length;
    return length;
}

int ipmb_trans(ipmb_buffer* response_buffer, uint8_t locLun, uint8_t locSa, uint8_t locNetFn, uint8_t cmd,
               int send_length, const uint8_t* send) {
    // Capturing by reference works because Transaction calls the builder before it returns, while
    // the arguments are still alive.
    return Transaction(response_buffer, [&](ipmb_buffer* request, uint8_t seq) {
        return mk_ipmb_request(request, seq, locSa, locNetFn, locLun, cmd, send, send_length);
    });
}

int ipmb_br_trans(ipmb_buffer* response_buffer, uint8_t locLun, uint8_t locSa, uint16_t rmBrXa, uint8_t cmd,
                  int send_length, const uint8_t* send) {
    return Transaction(response_buffer, [&](ipmb_buffer* request, uint8_t seq) {
        return mk_ipmb_br_request(request, seq, locSa, locLun, rmBrXa, cmd, send, send_length);
    });
}

int ipmb_br_br_trans(ipmb_buffer* response_buffer, uint8_t locLun, uint8_t locSa, uint16_t rmBrXa, uint8_t rmLun,
                     uint8_t rmSa, uint8_t rmNetFn, uint8_t cmd, int send_length, const uint8_t* send) {
    return Transaction(response_buffer, [&](ipmb_buffer* request, uint8_t seq) {
        return mk_ipmb_br_br_request(request, seq, locSa, locLun, rmBrXa, rmSa, rmLun, rmNetFn, cmd, send, send_length);
    });
}

int ipmb_trans_ex(ipmb_buffer* response_buffer, uint8_t locLun, uint8_t locSa, uint8_t locNetFn, uint8_t cmd,
                  int data_length, ...) {
    // The bytes are collected into a local array, which stays valid because the transaction
    // finishes before this function returns.
    TAKE_EX_DATA(data_length, data);
    return ipmb_trans(response_buffer, locLun, locSa, locNetFn, cmd, data_length, data);
}

int ipmb_br_trans_ex(ipmb_buffer* response_buffer, uint8_t locLun, uint8_t locSa, uint16_t rmBrXa, uint8_t cmd,
                     int data_length, ...) {
    TAKE_EX_DATA(data_length, data);
    return ipmb_br_trans(response_buffer, locLun, locSa, rmBrXa, cmd, data_length, data);
}

int ipmb_br_br_trans_ex(ipmb_buffer* response_buffer, uint8_t locLun, uint8_t locSa, uint16_t rmBrXa, uint8_t rmLun,
                        uint8_t rmSa, uint8_t rmNetFn, uint8_t cmd, int data_length, ...) {
    TAKE_EX_DATA(data_length, data);
    return ipmb_br_br_trans(response_buffer, locLun, locSa, rmBrXa, rmLun, rmSa, rmNetFn, cmd, data_length, data);
}

int ipmb_xx_trans(ipmb_buffer* response_buffer, int n, const uint16_t* addr, uint8_t netFn, uint8_t cmd,
                  int send_length, const uint8_t* send) {
    // An unusable address sends nothing and gives 0, the same value as a transaction without a
    // response buffer.
    if (!addr || n < 1 || n > 3)
        return 0;
    // An address word holds the LUN in bits 8 and 9 and the slave address in its low byte: 0x0120
    // means LUN 1 at address 0x20. addr[2] is split the same way, while addr[1] is passed whole as
    // the bridge address.
    uint8_t lun = uint8_t((addr[0] >> 8) & 3);
    uint8_t sa = uint8_t(addr[0] & 0xFF);
    if (n == 1)
        return ipmb_trans(response_buffer, lun, sa, netFn, cmd, send_length, send);
    // netFn is not used on this path, as the single bridge form has no field for it.
    if (n == 2)
        return ipmb_br_trans(response_buffer, lun, sa, addr[1], cmd, send_length, send);
    return ipmb_br_br_trans(response_buffer, lun, sa, addr[1], uint8_t((addr[2] >> 8) & 3), uint8_t(addr[2] & 0xFF),
                            netFn, cmd, send_length, send);
}

int ipmb_xx_trans_ex(ipmb_buffer* response_buffer, int n, const uint16_t* addr, uint8_t netFn, uint8_t cmd,
                     int data_length, ...) {
    // The data count is checked before the address, so too many bytes give the overload error even
    // when n is out of range.
    TAKE_EX_DATA(data_length, data);
    return ipmb_xx_trans(response_buffer, n, addr, netFn, cmd, data_length, data);
}

int ipmb_alert_trans(void) {
    ipmb_buffer* request = nullptr;
    ipmb_buffer* response = nullptr;
    int seq = mk_ipmb_buffers(&request, &response);
    if (seq < 0)
        return seq;
    // Address 0 selects the direct form, which matches the status 1 passed on the next line.
    mk_ipmb_request(request, uint8_t(seq), 0, netFnApp, 0, cmdGetMessage, nullptr, 0);
    // The slot is not released here, unlike in Transaction, because the request is still pending
    // when this returns.
    return ipmb_transaction_async(seq, 1, latency_ms, max_number_retries, master_alert_handler_server);
}

// Zero restores the default, 30000 ms or 2 retries, so zero retries cannot be chosen through this
// call.
int ipmb_change_cfg(int latency, int retries) {
    latency_ms = latency ? latency : defaultLatencyMs;
    max_number_retries = retries ? retries : defaultRetries;
    return 0;
}

void print_ipmb_req(int stream, const uint8_t* message, int data_length) {
    if (!message)
        return;
    // message starts at the responder address, without the channel header. Shifting byte 4 by two
    // leaves the sequence number and shifting byte 1 leaves the netFn: 0x18 prints as 6.
    xprintf(stream, "Q%2x: %2x%2x %2x %2x", message[4] >> 2, message[1] & 3, message[0], message[1] >> 2, message[5]);
    PrintData(stream, message + 6, data_length);
}

void print_ipmb_resp(int stream, const uint8_t* message, int data_length) {
    if (!message)
        return;
    // In an answer byte 6 is the completion code, so the data starts one byte later than in a
    // plain request.
    xprintf(stream, "A%2x: %2x", message[4] >> 2, message[6]);
    PrintData(stream, message + 7, data_length);
}

void print_ipmb_br_req(int stream, const uint8_t* message, int data_length) {
    if (!message)
        return;
    xprintf(stream, "Q%2x %2x%2x %4x %2x %2x", message[4] >> 2, message[1] & 3, message[0],
            message[6] << 8 | message[7], message[1] >> 2, message[8]);
    PrintData(stream, message + 9, data_length);
}

void print_ipmb_br_br_req(int stream, const uint8_t* message, int data_length) {
    if (!message)
        return;
    // The netFn printed is the remote one from byte 10; the one in byte 1 is the same bridge value
    // for each request of this form.
    xprintf(stream, "Q%2x: %2x%2x %4x %2x%2x %2x %2x", message[4] >> 2, message[1] & 3, message[0],
            message[6] << 8 | message[7], message[10] & 3, message[9], message[10] >> 2, message[11]);
    PrintData(stream, message + 12, data_length);
}

void print_buffer(int stream, const uint8_t* bytes, int length) {
    if (!bytes || length < 0)
        return;
    // Each group of up to 8 bytes gives two lines with the same offset, first hex and then
    // characters. For 13 bytes the groups are 0 to 7 and 8 to 12.
    for (int line = 0; line < length; line += 8) {
        int end = line + 8 < length ? line + 8 : length;
        xprintf(stream, "%4.4x:\t", line);
        // The fourth byte is followed by wider spacing, splitting a full line into two halves of
        // four.
        for (int i = line; i < end; ++i)
            xprintf(stream, i - line == 3 ? "%2.2x   " : "%2.2x ", bytes[i]);
        xprintf(stream, "\n");
        xprintf(stream, "%4.4x:\t", line);
        // Bytes below 0x20 or above 0x7F appear as a dot, so control codes such as line feeds do
        // not break up the dump.
        for (int i = line; i < end; ++i)
            xprintf(stream, "%2c ", bytes[i] < 0x20 || bytes[i] > 0x7F ? '.' : bytes[i]);
        xprintf(stream, "\n");
    }
    xprintf(stream, "\n");
}
