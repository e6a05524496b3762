// The real card behind each virtual device, chosen from a script: through the
// driver library's own list (GetAllDev) and store (SetRedirDev), so the choice
// is exactly the one its settings dialog makes.
#pragma once

#include <string>
#include <vector>

namespace cardtool {

// cardtool choose [--play CARD] [--record CARD]; the exit code.
int Choose(const std::vector<std::string>& args);
// cardtool chosen; the exit code.
int Chosen(const std::vector<std::string>& args);

} // namespace cardtool
