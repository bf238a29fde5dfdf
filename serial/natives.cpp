#include "serial/natives.hpp"

#include "serial/bc_reader.hpp"

namespace serial {

namespace {

// One port block for each function, loaded with the program.
const PortBlock bc1_block{bc_port_block_at_load()};
const PortBlock bc2_block{bc_port_block_at_load()};

void BC1() { bc_command(1, bc1_block); }
void BC2() { bc_command(2, bc2_block); }

constexpr xbase::Native table[] = {
    {"BC1", BC1},
    {"BC2", BC2},
};

} // namespace

const PortBlock& bc1_port_block() { return bc1_block; }
const PortBlock& bc2_port_block() { return bc2_block; }

std::span<const xbase::Native> natives() { return table; }

} // namespace serial
