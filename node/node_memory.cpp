#include "node/node_memory.h"

#include <cstdlib>

NodeMemory nodeMemory = {std::malloc, std::free};

void resetNodeMemory() { nodeMemory = NodeMemory{std::malloc, std::free}; }
