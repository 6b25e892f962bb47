#pragma once

#include <string>
#include <vector>

namespace leafshade {

// `leafshade render --preset ID --scale S [--seed N] [--format png|rgba] --output FILE|-`
// renders one tile without a display, a running instance or any settings.
// `arguments` are the words after "render". Returns the process exit status:
// 0 on success, 2 for bad input (one line on stderr, no file left behind).
int runRenderCommand(std::vector<std::string> const& arguments);

} // namespace leafshade
