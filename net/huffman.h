// The engine's two Huffman codes. Both come from one adaptive tree whose shape after
// every symbol is part of the protocol: the coder below rebuilds it step for step as
// the engine does (ties between equal weights broken the same way), or the bits would
// not match.
//
//   - the connect packet: an adaptive code started fresh for the one packet, after a
//     two-byte big-endian length (compress() / decompress());
//   - the netchan messages: the tree the engine grows once from fixed symbol weights
//     and never changes afterwards (static_tree(), used by msg.h).
#ifndef SHALVEK_NET_HUFFMAN_H
#define SHALVEK_NET_HUFFMAN_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace shalvek::net {

// Where coded bits go and come from: bit n is bit (n & 7) of byte n >> 3, low bit
// first, as the engine packs them.
class BitBuffer {
public:
    explicit BitBuffer(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    void put(int bit);
    // The next bit, or -1 once past the end of the bytes (nothing is read there).
    int get();

    std::size_t position() const { return position_; }
    void seek(std::size_t bit) { position_ = bit; }

private:
    std::vector<std::uint8_t>& bytes_;
    std::size_t position_ = 0;
};

class HuffmanTree {
public:
    static constexpr int kNotYetSeen = 256;  // the escape before a first-time symbol

    HuffmanTree();

    // Counts one more of symbol, reshaping the tree as the engine does.
    void add(std::uint8_t symbol);
    bool knows(int symbol) const { return leaf_[symbol] >= 0; }

    // Writes symbol's code; a symbol not yet seen goes as the escape code and its
    // eight bits (high bit first), as in the connect packet.
    void encode(int symbol, BitBuffer& out) const;
    // The next symbol (0..255 or kNotYetSeen), or -1 when the bits run out.
    int decode(BitBuffer& in) const;

private:
    static constexpr int kInternal = 257;
    static constexpr int kMaxNodes = 2 * 257;

    struct Node {
        int parent = -1, left = -1, right = -1;
        int lower = -1, higher = -1;  // neighbours in rank order (by weight)
        int weight = 0;
        int symbol = kInternal;
        int leader = -1;  // the cell naming the highest-ranked node of this weight
    };

    int new_cell(int node);
    void free_cell(int cell);
    void exchange_in_tree(int a, int b);
    void exchange_in_ranks(int a, int b);
    void increment(int node);

    Node nodes_[kMaxNodes];
    int node_count_ = 0;
    // A weight block's leader lives in a cell that every node of the block shares, so
    // moving the leader is one write.
    int cells_[kMaxNodes];
    int free_cells_[kMaxNodes];
    int free_count_ = 0;
    int cell_count_ = 0;
    int root_ = 0;
    int lowest_ = 0;  // the escape node, always lowest in rank
    int leaf_[257];
};

// The connect packet's coding of bytes: a fresh adaptive tree, the length first.
std::vector<std::uint8_t> compress(const std::uint8_t* data, std::size_t size);
// The inverse. False (out untouched) when the bits run out before the length is met
// or the length is over max_size.
bool decompress(const std::uint8_t* data, std::size_t size, std::size_t max_size,
                std::vector<std::uint8_t>& out);

// The netchan's fixed tree, grown once on first use.
const HuffmanTree& static_tree();

}  // namespace shalvek::net

#endif
