#pragma once
// Critical errors of the host's file services: a write-protected medium, a
// device not ready, an I/O fault. The file-system layer hands each to the
// handler in `critical_handler`, which asks the user and answers retry,
// fail or terminate.

struct CriticalError {
    int code = 0;              // 0 write protect, 2 not ready, 10 write fault, 11 read fault
    bool is_write = false;     // the failed call wrote
    bool is_disk = true;       // a disk error (drive known), else a device error
    char drive = 'C';          // the drive letter of the path, or C
    bool char_device = false;  // for a device error: a character device
    char device_name[9] = "        ";  // its 8-character name, blank padded
};

enum CriticalAction { CRITICAL_RETRY = 1, CRITICAL_TERMINATE = 2, CRITICAL_FAIL = 3 };

using CriticalHandler = CriticalAction (*)(const CriticalError&);
// Installed at start-up (on_critical_error); swapped for the time of a quiet
// existence test. Starts as fail_critical_error.
extern CriticalHandler critical_handler;
CriticalAction fail_critical_error(const CriticalError& error);  // fails every call

// After a failed host call with the host's error `err` (host_error) on
// `dos_path`: true when the call is to be repeated. An error that is no
// error of the medium gives false at once; a critical one goes to the
// handler, and terminate ends the run with status 2. The host's error is
// `err` again on return.
bool critical_retry(int err, bool is_write, const char* dos_path);
