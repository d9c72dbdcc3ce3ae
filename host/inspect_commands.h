// `probe` and `sync`: what the library sees in the inputs, as text or JSON.
#pragma once

#include <string>
#include <vector>

namespace vellara::host {

int runProbe(const std::vector<std::string>& videos, bool json);
int runSync(const std::vector<std::string>& videos, float seconds, bool json);

}  // namespace vellara::host
