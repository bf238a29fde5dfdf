#pragma once
// Kamenický text in capitals: a to z and the small Czech letters become their
// capitals; every other byte, the small Slovak and German letters included,
// stays as it is.
namespace cs {

void CS_UPPKAM();

} // namespace cs
