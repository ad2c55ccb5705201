// Placeholder: replaced by the module's implementation.
#include "report/listing.h"

#include <cstdlib>

ListingTotals listing_totals;
bool list_entry(int, int) { std::abort(); }
void print_list_header() {}
void print_list_totals(int) {}
uint16_t ratio_thousandths(int32_t, int32_t) { std::abort(); }
void format_timestamp(char* buffer, uint32_t) { buffer[0] = 0; }
void format_attributes(char* buffer, int) { buffer[0] = 0; }
const char* display_name(const char* name) { return name; }
