#pragma once
// The t command for one entry: decode without writing, compare the CRC.
int test_entry();  // 1 tested (whatever the verdict), 0 refused by the pre-check
