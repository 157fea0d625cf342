/*
 * Hands out device node numbers from an append-only table and turns them back into readers. NodeOf
 * looks for the reader and kind before adding a row, so repeated calls agree. Rows are never
 * erased, since that would renumber the later ones.
 */
#include "devtree/device_nodes.h"

#include <mutex>
#include <vector>

namespace rvsim {

namespace {

// Numbers start well above zero: zero is no node, and small numbers look like indices.
constexpr DEVINST kFirstNode = 0x100;

struct Node {
    std::weak_ptr<Reader> reader;
    NodeKind kind;
};

std::mutex g_nodesMutex;
std::vector<Node> g_nodes;  // node kFirstNode + i is g_nodes[i]

bool SameReader(const std::weak_ptr<Reader> &a, const std::shared_ptr<Reader> &b)
{
    // Compares ownership, not addresses, so the row of a dead reader cannot match a new one
    // allocated in the same place.
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

DEVINST NodeOf(const std::shared_ptr<Reader> &reader, NodeKind kind)
{
    std::lock_guard lock(g_nodesMutex);
    for (std::size_t i = 0; i < g_nodes.size(); ++i) {
        if (g_nodes[i].kind == kind && SameReader(g_nodes[i].reader, reader))
            return kFirstNode + static_cast<DEVINST>(i);
    }
    g_nodes.push_back(Node{reader, kind});
    return kFirstNode + static_cast<DEVINST>(g_nodes.size() - 1);
}

std::shared_ptr<Reader> ReaderOfNode(DEVINST node, NodeKind &kind)
{
    std::lock_guard lock(g_nodesMutex);
    // With two rows, 0x100 and 0x101 pass and 0x102 is refused. The lower bound is tested first
    // because the subtraction is unsigned.
    if (node < kFirstNode || node - kFirstNode >= g_nodes.size())
        return nullptr;
    const Node &entry = g_nodes[node - kFirstNode];
    kind = entry.kind;
    return entry.reader.lock();
}

bool IsPresent(const std::shared_ptr<Reader> &reader)
{
    return reader && reader->IsPlugged() && Machine::Instance().ReaderAt(reader->Position()) == reader;
}

}  // namespace rvsim
