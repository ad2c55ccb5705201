#pragma once
// Texts that many scenario tests expect at the start of viziraz's output.
#include <string>

#include "frame/version.h"

// The banner as the program prints it for a program file named `name`,
// followed by its empty line.
inline std::string banner_text(const std::string& name) {
    return "VIZIRAZ " VIZIRAZ_RELEASE " - KOB Archive Self-Extractor. " + name +
           " -? for help.\n" VIZIRAZ_NOTICE "\n\n";
}
