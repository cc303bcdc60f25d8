// The engine's message coding: values of 1 to 32 bits, written low bits first; the
// whole bytes of a value go through the static Huffman tree, the odd bits below a
// byte go raw. Reading never leaves the buffer: past its end every read gives the
// value 0 and marks the reader overrun, which the parsers turn into an error.
#ifndef SHALVEK_NET_MSG_H
#define SHALVEK_NET_MSG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "huffman.h"

namespace shalvek::net {

class MsgWriter {
public:
    MsgWriter();

    void bits(std::uint32_t value, int count);  // count 1..32
    void byte(int value) { bits(static_cast<std::uint32_t>(value), 8); }
    void shortv(int value) { bits(static_cast<std::uint32_t>(value), 16); }
    void longv(std::int32_t value) { bits(static_cast<std::uint32_t>(value), 32); }
    // A NUL-terminated text as the engine's writer sends it: bytes over 127 become '.'.
    void string(const std::string& text);

    // The message's size as the engine counts it: one byte past the last whole byte of
    // bits, so a message that ends on a byte boundary has one zero byte more.
    std::size_t size() const { return (position_ >> 3) + 1; }
    // The coded bytes, size() of them.
    std::vector<std::uint8_t> bytes() const;

private:
    std::vector<std::uint8_t> data_;
    std::size_t position_ = 0;
};

class MsgReader {
public:
    // Reads data[0..size), starting at bit start_bit.
    MsgReader(const std::uint8_t* data, std::size_t size, std::size_t start_bit = 0);

    // count 1..32; negative counts read a signed value of -count bits.
    std::int32_t bits(int count);
    int byte();
    int shortv();  // signed 16 bits
    std::int32_t longv();
    // A text up to its NUL (or the end); '%' read as '.', and bytes over 127 as '.'
    // unless big; the reading stops after max_length characters, as the engine's.
    std::string string(std::size_t max_length = 1023, bool big = false);

    // A read went past the message's end (the engine's "readcount > cursize").
    bool overrun() const { return overrun_; }
    std::size_t position() const { return position_; }

private:
    int next_bit();

    std::vector<std::uint8_t> data_;
    std::size_t size_;
    std::size_t position_;
    bool overrun_ = false;
};

}  // namespace shalvek::net

#endif
