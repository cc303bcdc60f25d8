/*
 * Codes and decodes values as a bit stream. Writer and reader split a value alike: the count & 7
 * low bits go raw, then each remaining byte goes through the static tree, so both sides must use
 * the same widths in the same order. Each carries its bit position from call to call, and the
 * reader also keeps an overrun flag that is never cleared.
 */
#include "msg.h"

namespace shalvek::net {

MsgWriter::MsgWriter() = default;

// Writing 0x2A5 in 10 bits puts the two low bits raw (1, then 0) and sends the remaining 0xA9
// through the tree.
void MsgWriter::bits(std::uint32_t value, int count) {
    // At 32 the mask is skipped, since shifting a 32-bit value by 32 is undefined.
    if (count < 32) {
        value &= (1u << count) - 1;
    }
    BitBuffer out(data_);
    out.seek(position_);
    int odd = count & 7;
    for (int i = 0; i < odd; ++i) {
        out.put(value & 1);
        value >>= 1;
    }
    const HuffmanTree& tree = static_tree();
    for (int i = odd; i < count; i += 8) {
        tree.encode(static_cast<int>(value & 0xff), out);
        value >>= 8;
    }
    position_ = out.position();
}

void MsgWriter::string(const std::string& text) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u == 0) {
            break;
        }
        byte(u > 127 ? '.' : u);
    }
    byte(0);
}

std::vector<std::uint8_t> MsgWriter::bytes() const {
    std::vector<std::uint8_t> out(data_);
    out.resize(size(), 0);
    return out;
}

MsgReader::MsgReader(const std::uint8_t* data, std::size_t size, std::size_t start_bit)
    : data_(data, data + size), size_(size), position_(start_bit) {}

int MsgReader::next_bit() {
    std::size_t byte = position_ >> 3;
    ++position_;
    if (byte >= size_) {
        overrun_ = true;
        return 0;
    }
    return (data_[byte] >> ((position_ - 1) & 7)) & 1;
}

std::int32_t MsgReader::bits(int count) {
    bool sign = count < 0;
    if (sign) {
        count = -count;
    }
    std::uint32_t value = 0;
    int odd = count & 7;
    for (int i = 0; i < odd; ++i) {
        value |= static_cast<std::uint32_t>(next_bit()) << i;
    }
    const HuffmanTree& tree = static_tree();
    for (int i = odd; i < count; i += 8) {
        BitBuffer in(data_);
        in.seek(position_);
        int symbol = tree.decode(in);
        if (symbol < 0) {
            overrun_ = true;
            position_ = size_ * 8 + 1;
            return 0;
        }
        position_ = in.position();
        // The grown tree keeps its escape code, which no writer sends; it reads as 0.
        value |= static_cast<std::uint32_t>(symbol & 0xff) << i;
    }
    // This mirrors the writer's size(), which counts one byte past the last whole one: in a 1-byte
    // buffer, 7 bits read fine but the eighth marks an overrun.
    if ((position_ >> 3) + 1 > size_) {
        overrun_ = true;
    }
    if (overrun_) {
        return 0;
    }
    // Sign extension: three bits 110 read with count -3 have bit 2 set, so the upper bits are
    // filled and the result is -2.
    if (sign && count < 32 && (value & (1u << (count - 1)))) {
        value |= ~((1u << count) - 1);
    }
    return static_cast<std::int32_t>(value);
}

int MsgReader::byte() {
    int value = bits(8) & 0xff;
    return overrun_ ? -1 : value;
}

int MsgReader::shortv() {
    return static_cast<std::int16_t>(bits(16) & 0xffff);
}

std::int32_t MsgReader::longv() {
    return bits(32);
}

std::string MsgReader::string(std::size_t max_length, bool big) {
    std::string out;
    // As the engine, the reading stops at the limit and leaves the rest unread.
    while (out.size() < max_length) {
        int c = byte();
        if (c <= 0) {
            break;
        }
        if (c == '%' || (!big && c > 127)) {
            c = '.';
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace shalvek::net
