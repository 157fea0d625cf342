// Reader descriptions. NOT BUILT YET: no description is accepted and the default machine
// is empty.
#include "machine/machine.h"

namespace rvsim {

bool ParseMachineDescription(const std::string &, MachineDescription &, std::string &error)
{
    error = "reader descriptions are not supported yet";
    return false;
}

MachineDescription DefaultMachineDescription() { return {}; }

}  // namespace rvsim
