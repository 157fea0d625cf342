// The extension-unit node. NOT BUILT YET: no node instance can be created.
#include "xu/xu_node.h"

namespace rvsim {

HRESULT CreateExtensionUnitNode(const std::shared_ptr<Reader> &, REFIID, void **out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

}  // namespace rvsim
