#pragma once
// What the host says of the running program itself.
#include <string>

// The host path of the program's own executable file; empty when the host
// cannot say.
std::string own_executable();
