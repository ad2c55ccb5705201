// Placeholder: replaced by the module's implementation.
#include "report/progress.h"

#include <cstdlib>

int32_t progress_total = 0;
void show_progress(int32_t) {}
