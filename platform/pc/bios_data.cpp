/*
 * Stores the COM port base addresses and the CRT controller's port as 16-bit words in the
 * simulated BIOS data area.
 */
#include "platform/pc/bios_data.hpp"

#include "platform/pc/memory.hpp"

namespace pc::bios_data {

void fill(Memory& memory, const uint16_t (&com_bases)[com_port_count], uint16_t crt_controller_port) {
    for (unsigned i = 0; i < com_port_count; ++i)
        memory.write16(layout::bios_data + com_port_word(i), com_bases[i]);
    memory.write16(layout::bios_data + crt_port, crt_controller_port);
}

} // namespace pc::bios_data
