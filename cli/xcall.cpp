#include "cli/xcall.hpp"

#include <ostream>

namespace cli {

int run_xcall(const std::vector<std::string>&, std::ostream&, std::ostream& err) {
    err << "xcall: not built yet\n";
    return 2;
}

} // namespace cli
