/*
 * Turns the server's record text into range-checked records and pairs them with the bytes of the
 * binary message that follows. ParseDataRecords fills a batch that SplitDataBlocks then walks, so
 * the two are called in that order with the same batch. Block bytes are not copied: each block
 * points into the message and into the batch, which must both outlive it. Two further helpers turn
 * message bytes into printable text for the log.
 */
#include "stream/StreamRecords.h"

namespace {
// A leading decimal number; no digits give 0. False for a sign or a value
// beyond 64 bits.
bool Number(std::string_view text, size_t& at, uint64_t& value) {
    value = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) return false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        const uint64_t digit = uint64_t(text[at++] - '0');
        // Tested before the multiplication, so value * 10 + digit cannot wrap.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// Skips the ";" behind a field; false at the end of the message.
bool Separator(std::string_view text, size_t& at) {
    while (at < text.size() && text[at] != ';') ++at;
    if (at >= text.size()) return false;
    ++at;
    return true;
}
}   // namespace

void ParseDataRecords(std::string_view text, SRecordBatch& batch) {
    batch = SRecordBatch{};
    size_t at = text.find('R');
    while (at != std::string_view::npos && at < text.size()) {
        ++at;   // the "R"
        uint64_t f[5] = {};
        bool valid = true;
        bool complete = true;
        for (int i = 0; i < 5 && complete; ++i) {
            if (!Number(text, at, f[i])) valid = false;
            // f6 may be missing in the last record only, with its ";".
            if (!Separator(text, at)) complete = i == 4;
        }
        const size_t ackStart = at;
        while (at < text.size() && text[at] != ';') ++at;
        const std::string_view ack = complete ? text.substr(ackStart, at - ackStart) : std::string_view{};
        if (complete) batch.lastSlot = f[1] <= 0x7FFFFFFF ? int32_t(f[1]) : -1;
        // f[4] <= f[2] is tested before the subtraction, so f[2] - f[4] cannot wrap: total 1000
        // with length 300 allows offsets up to 700.
        valid = valid && complete && f[0] <= 0x7FFFFFFF && f[1] < uint64_t(kStreamSlots) && f[2] <= kStreamObjectLimit &&
                f[4] <= f[2] && f[3] <= f[2] - f[4];
        if (valid) {
            batch.records.push_back({int32_t(f[0]), int32_t(f[1]), f[2], f[3], uint32_t(f[4])});
            batch.sum += f[4];
            batch.ack.append(ack);
        } else {
            ++batch.dropped;
        }
        at = text.find('R', at);
    }
}

bool SplitDataBlocks(const SRecordBatch& batch, const uint8_t* message, size_t size, std::vector<SDataBlock>& blocks) {
    blocks.clear();
    // A dropped record's length is not in the sum, so the place of the blocks behind it would be
    // unknown; one such record rejects the whole message.
    if (batch.dropped != 0 || batch.sum != size) return false;
    size_t at = 0;
    for (const SDataRecord& record : batch.records) {
        blocks.push_back({&record, message + at});
        at += record.length;
    }
    return true;
}

std::string CloseMessageText(const uint8_t* message, size_t size) {
    if (size < 2) return "no status";
    // The status is big-endian: bytes 03 E8 give 3 * 256 + 232 = 1000.
    std::string text = std::to_string(unsigned(message[0]) << 8 | message[1]);
    if (size > 2) text += ' ';
    for (size_t i = 2; i < size; ++i) text += message[i] >= 0x20 && message[i] < 0x7F ? char(message[i]) : '?';
    return text;
}

std::string MessageLogText(const char* message, size_t size, size_t limit) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "\"";
    bool cut = false;
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(message[i]);
        const bool plain = byte >= 0x20 && byte < 0x7F && byte != '\\';
        // The opening quote is not counted, and an escape is added whole or not at all.
        if (text.size() - 1 + (plain ? 1 : 4) > limit) {
            cut = true;
            break;
        }
        if (plain) {
            text += char(byte);
        } else {
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 15];
        }
    }
    text += cut ? "...\"" : "\"";
    return text + " (" + std::to_string(size) + (size == 1 ? " byte)" : " bytes)");
}
