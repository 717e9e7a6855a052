#pragma once
// The data records of the websocket image stream: a text message of records
// "R<request>;<slot>;<total>;<offset>;<length>;<ack>;" whose blocks follow,
// in record order, in the next binary message. The values come from the
// server: a record whose slot, sizes or offset do not fit is dropped whole.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SDataRecord {
    int32_t request = 0;   // f1: the number of the request it answers
    int32_t slot = 0;      // f2: table slot 0-127
    uint64_t total = 0;    // f3: the object's size
    uint64_t offset = 0;   // f4: where the block starts in the object
    uint32_t length = 0;   // f5: the block's length
};

struct SRecordBatch {
    std::vector<SDataRecord> records;
    std::string ack;        // the f6 texts joined
    uint64_t sum = 0;       // the f5 lengths added
    int32_t lastSlot = -1;  // f2 of the last record, valid or not
    uint32_t dropped = 0;   // records out of range
};

constexpr int32_t kStreamSlots = 128;
// Largest object a cache object can hold.
constexpr uint64_t kStreamObjectLimit = 0xFFFFFFFFull;

// Parses one record message (with its leading "R") into a fresh batch.
void ParseDataRecords(std::string_view text, SRecordBatch& batch);

// The blocks of a binary message for the batch's records; false (and no
// blocks) unless the lengths add up exactly to the message.
struct SDataBlock {
    const SDataRecord* record;
    const uint8_t* bytes;
};
bool SplitDataBlocks(const SRecordBatch& batch, const uint8_t* message, size_t size, std::vector<SDataBlock>& blocks);

// What a close message says, for the log: its status code and the reason
// after it ("1000 going away"); bytes that are not printable become '?'.
std::string CloseMessageText(const uint8_t* message, size_t size);

// A text message from the server as the log shows it: at most `limit`
// characters of a printable form (a byte outside printable ASCII, and the
// backslash, as "\xNN"), "..." when cut, and the message's length in bytes.
// The raw bytes of a message never reach the log.
std::string MessageLogText(const char* message, size_t size, size_t limit = 120);
