/*
 * Codes bytes with an adaptive Huffman tree and packs the codes into a BitBuffer. compress() and
 * decompress() each start from a fresh tree and add a byte right after coding it, so both ends
 * hold the same tree before each symbol; static_tree() instead grows one tree from a weight table
 * and hands it out read-only. The same node array carries two structures: parent and child links,
 * which give the codes, and a list ranked by weight, which add() and increment() use to choose
 * swaps. Reordering the steps of an update can change the codes.
 */
#include "huffman.h"

#include <utility>

namespace shalvek::net {

void BitBuffer::put(int bit) {
    std::size_t byte = position_ >> 3;
    if (byte >= bytes_.size()) {
        bytes_.resize(byte + 1, 0);
    }
    // Entering a byte clears it, so old contents are overwritten; starting mid-byte after a seek
    // keeps the bits already there.
    if ((position_ & 7) == 0) {
        bytes_[byte] = 0;
    }
    bytes_[byte] |= static_cast<std::uint8_t>((bit & 1) << (position_ & 7));
    ++position_;
}

int BitBuffer::get() {
    std::size_t byte = position_ >> 3;
    if (byte >= bytes_.size()) {
        // The position stays put, so every further call fails the same way.
        return -1;
    }
    int bit = (bytes_[byte] >> (position_ & 7)) & 1;
    ++position_;
    return bit;
}

HuffmanTree::HuffmanTree() {
    for (int& leaf : leaf_) {
        leaf = -1;
    }
    // The escape starts as the root with no parent, so its code is zero bits long and the first
    // symbol costs just its eight raw bits.
    Node& escape = nodes_[node_count_];
    escape.symbol = kNotYetSeen;
    root_ = lowest_ = leaf_[kNotYetSeen] = node_count_++;
}

int HuffmanTree::new_cell(int node) {
    int cell = free_count_ > 0 ? free_cells_[--free_count_] : cell_count_++;
    cells_[cell] = node;
    return cell;
}

void HuffmanTree::free_cell(int cell) {
    cells_[cell] = -1;
    free_cells_[free_count_++] = cell;
}

// Each parent's child slot is rewritten in turn, left slot checked first; for two
// siblings the second rewrite undoes the first when a is the left child, as in the
// engine, and that is part of the tree's shape.
void HuffmanTree::exchange_in_tree(int a, int b) {
    int parent_a = nodes_[a].parent;
    int parent_b = nodes_[b].parent;
    auto replace = [&](int parent, int old_child, int new_child) {
        // A node without a parent is the root, so the root index moves instead of a child slot.
        if (parent < 0) {
            root_ = new_child;
        } else if (nodes_[parent].left == old_child) {
            nodes_[parent].left = new_child;
        } else {
            nodes_[parent].right = new_child;
        }
    };
    replace(parent_a, a, b);
    replace(parent_b, b, a);
    nodes_[a].parent = parent_b;
    nodes_[b].parent = parent_a;
}

void HuffmanTree::exchange_in_ranks(int a, int b) {
    Node& x = nodes_[a];
    Node& y = nodes_[b];
    std::swap(x.higher, y.higher);
    std::swap(x.lower, y.lower);
    // Neighbours end up pointing at themselves; the back-links below mend the rest,
    // in this order.
    if (x.higher == a) {
        x.higher = b;
    }
    if (y.higher == b) {
        y.higher = a;
    }
    if (x.higher >= 0) {
        nodes_[x.higher].lower = a;
    }
    if (y.higher >= 0) {
        nodes_[y.higher].lower = b;
    }
    if (x.lower >= 0) {
        nodes_[x.lower].higher = a;
    }
    if (y.lower >= 0) {
        nodes_[y.lower].higher = b;
    }
}

// Adds one to the weight of n and of each ancestor. With a and then b added, the codes are a = 1
// and b = 01; a second b swaps with a, the leader of the weight 1 block, leaving b = 1 and a = 01.
void HuffmanTree::increment(int n) {
    if (n < 0) {
        return;
    }
    Node& node = nodes_[n];
    // Move to the top of its weight block first, so that growing keeps ranks sorted.
    if (node.higher >= 0 && nodes_[node.higher].weight == node.weight) {
        int top = cells_[node.leader];
        // Swapping a node with its own parent would tie the tree into a loop, so then only the
        // ranks change, and the end of this method puts them back.
        if (top != node.parent) {
            exchange_in_tree(top, n);
        }
        exchange_in_ranks(top, n);
    }
    // The node now tops its old block, so the next one down inherits the shared cell; if that has
    // another weight the block is empty and the cell can be reused.
    if (node.lower >= 0 && nodes_[node.lower].weight == node.weight) {
        cells_[node.leader] = node.lower;
    } else {
        free_cell(node.leader);
    }
    ++node.weight;
    if (node.higher >= 0 && nodes_[node.higher].weight == node.weight) {
        node.leader = nodes_[node.higher].leader;
    } else {
        node.leader = new_cell(n);
    }
    if (node.parent >= 0) {
        // The parent is read after the swap, so the count climbs the node's new path, not the one
        // it left.
        increment(node.parent);
        // The node passed its parent in rank above; now that the parent has grown too, it goes
        // back over its child and takes over the leader cell if the child held it.
        if (node.lower == node.parent) {
            exchange_in_ranks(n, node.parent);
            if (cells_[node.leader] == n) {
                cells_[node.leader] = node.parent;
            }
        }
    }
}

void HuffmanTree::add(std::uint8_t symbol) {
    if (leaf_[symbol] >= 0) {
        increment(leaf_[symbol]);
        return;
    }
    // The escape node splits: a new internal node takes its place, with the escape
    // on the left and the new leaf on the right, both ranked just above the escape.
    int inner = node_count_++;
    int leaf = node_count_++;
    Node& escape = nodes_[lowest_];
    Node& in = nodes_[inner];
    Node& lf = nodes_[leaf];

    in.symbol = kInternal;
    in.weight = 1;
    in.higher = escape.higher;
    if (escape.higher >= 0) {
        // A node of weight 1 just above means that block exists already, so the new pair joins its
        // cell; otherwise the pair starts a block led by the internal node.
        nodes_[escape.higher].lower = inner;
        in.leader = nodes_[escape.higher].weight == 1 ? nodes_[escape.higher].leader
                                                      : new_cell(inner);
    } else {
        in.leader = new_cell(inner);
    }
    escape.higher = inner;
    in.lower = lowest_;

    lf.symbol = symbol;
    lf.weight = 1;
    lf.higher = inner;
    in.lower = leaf;
    lf.leader = in.leader;
    escape.higher = leaf;
    lf.lower = lowest_;

    if (escape.parent >= 0) {
        Node& up = nodes_[escape.parent];
        if (up.left == lowest_) {
            up.left = inner;
        } else {
            up.right = inner;
        }
    } else {
        root_ = inner;
    }
    in.right = leaf;
    in.left = lowest_;
    in.parent = escape.parent;
    escape.parent = lf.parent = inner;
    leaf_[symbol] = leaf;
    // The internal node already has weight 1 for its new leaf, so counting starts at its parent;
    // for the first symbol that is -1 and nothing happens.
    increment(in.parent);
}

void HuffmanTree::encode(int symbol, BitBuffer& out) const {
    if (leaf_[symbol] < 0) {
        // The constructor gives the escape a leaf, so this recursion goes one level deep at most.
        encode(kNotYetSeen, out);
        for (int bit = 7; bit >= 0; --bit) {
            out.put((symbol >> bit) & 1);
        }
        return;
    }
    // The path is found leaf to root and sent root first.
    int path[kMaxNodes];
    int depth = 0;
    for (int n = leaf_[symbol]; nodes_[n].parent >= 0; n = nodes_[n].parent) {
        path[depth++] = nodes_[nodes_[n].parent].right == n ? 1 : 0;
    }
    while (depth > 0) {
        out.put(path[--depth]);
    }
}

int HuffmanTree::decode(BitBuffer& in) const {
    int n = root_;
    // In a fresh tree the root is the escape, which is returned without reading a bit.
    while (nodes_[n].symbol == kInternal) {
        int bit = in.get();
        if (bit < 0) {
            return -1;
        }
        n = bit ? nodes_[n].right : nodes_[n].left;
        if (n < 0) {
            return -1;
        }
    }
    return nodes_[n].symbol;
}

// The length has two bytes, so size must not exceed 65535. The bytes 61 61 (hex) give 00 02 86 01:
// the length, eight raw bits sent high bit first but packed low bit first, then the single bit 1.
std::vector<std::uint8_t> compress(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(size >> 8),
                                  static_cast<std::uint8_t>(size & 0xff)};
    BitBuffer bits(out);
    bits.seek(16);
    HuffmanTree tree;
    for (std::size_t i = 0; i < size; ++i) {
        tree.encode(data[i], bits);
        tree.add(data[i]);
    }
    // The engine counts one byte more than the bits fill.
    out.resize((bits.position() + 8) >> 3, 0);
    return out;
}

bool decompress(const std::uint8_t* data, std::size_t size, std::size_t max_size,
                std::vector<std::uint8_t>& out) {
    if (size < 2) {
        return false;
    }
    std::size_t length = static_cast<std::size_t>(data[0]) << 8 | data[1];
    // Checked before the reserve below, so a packet cannot claim more memory than max_size.
    if (length > max_size) {
        return false;
    }
    // BitBuffer needs a vector it may modify, hence the copy.
    std::vector<std::uint8_t> bytes(data, data + size);
    BitBuffer bits(bytes);
    bits.seek(16);
    HuffmanTree tree;
    std::vector<std::uint8_t> result;
    result.reserve(length);
    // The length alone ends the loop: zero gives an empty result and success, and bits left over
    // are ignored.
    while (result.size() < length) {
        int symbol = tree.decode(bits);
        if (symbol == HuffmanTree::kNotYetSeen) {
            symbol = 0;
            for (int i = 0; i < 8; ++i) {
                int bit = bits.get();
                if (bit < 0) {
                    return false;
                }
                symbol = symbol << 1 | bit;
            }
        }
        if (symbol < 0) {
            return false;
        }
        result.push_back(static_cast<std::uint8_t>(symbol));
        tree.add(static_cast<std::uint8_t>(symbol));
    }
    // Only a complete result reaches out, which keeps it untouched on failure.
    out = std::move(result);
    return true;
}

namespace {

// How often the engine counted each byte value in its netchan traffic (the table
// msg_hData of qcommon/msg.c): the static tree is the adaptive one after that many of
// each, added value by value.
const int kSymbolWeights[256] = {
    250315, 41193, 6292, 7106, 3730, 3750, 6110, 23283,
    33317, 6950, 7838, 9714, 9257, 17259, 3949, 1778,
    8288, 1604, 1590, 1663, 1100, 1213, 1238, 1134,
    1749, 1059, 1246, 1149, 1273, 4486, 2805, 3472,
    21819, 1159, 1670, 1066, 1043, 1012, 1053, 1070,
    1726, 888, 1180, 850, 960, 780, 1752, 3296,
    10630, 4514, 5881, 2685, 4650, 3837, 2093, 1867,
    2584, 1949, 1972, 940, 1134, 1788, 1670, 1206,
    5719, 6128, 7222, 6654, 3710, 3795, 1492, 1524,
    2215, 1140, 1355, 971, 2180, 1248, 1328, 1195,
    1770, 1078, 1264, 1266, 1168, 965, 1155, 1186,
    1347, 1228, 1529, 1600, 2617, 2048, 2546, 3275,
    2410, 3585, 2504, 2800, 2675, 6146, 3663, 2840,
    14253, 3164, 2221, 1687, 3208, 2739, 3512, 4796,
    4091, 3515, 5288, 4016, 7937, 6031, 5360, 3924,
    4892, 3743, 4566, 4807, 5852, 6400, 6225, 8291,
    23243, 7838, 7073, 8935, 5437, 4483, 3641, 5256,
    5312, 5328, 5370, 3492, 2458, 1694, 1821, 2121,
    1916, 1149, 1516, 1367, 1236, 1029, 1258, 1104,
    1245, 1006, 1149, 1025, 1241, 952, 1287, 997,
    1713, 1009, 1187, 879, 1099, 929, 1078, 951,
    1656, 930, 1153, 1030, 1262, 1062, 1214, 1060,
    1621, 930, 1106, 912, 1034, 892, 1158, 990,
    1175, 850, 1121, 903, 1087, 920, 1144, 1056,
    3462, 2240, 4397, 12136, 7758, 1345, 1307, 3278,
    1950, 886, 1023, 1112, 1077, 1042, 1061, 1071,
    1484, 1001, 1096, 915, 1052, 995, 1070, 876,
    1111, 851, 1059, 805, 1112, 923, 1103, 817,
    1899, 1872, 976, 841, 1127, 956, 1159, 950,
    7791, 954, 1289, 933, 1127, 3207, 1020, 927,
    1355, 768, 1040, 745, 952, 805, 1073, 740,
    1013, 805, 1008, 796, 996, 1057, 11457, 13504,
};

}  // namespace

// Every weight in the table is above zero, so all 256 byte values have a leaf and encode() never
// needs the escape here, though the escape keeps a code that decode() can return.
const HuffmanTree& static_tree() {
    static const HuffmanTree tree = [] {
        HuffmanTree t;
        for (int symbol = 0; symbol < 256; ++symbol) {
            for (int i = 0; i < kSymbolWeights[symbol]; ++i) {
                t.add(static_cast<std::uint8_t>(symbol));
            }
        }
        // Nodes link by array index, not by pointer, so the tree stays valid when copied.
        return t;
    }();
    return tree;
}

}  // namespace shalvek::net
