#pragma once
// The directories an entry's path needs, made before the entry is written:
// asked about once for the whole path unless no question is to be asked,
// and each one that cannot be made reported.

// 0 when every directory on the path exists or was made, 1 otherwise.
// `file_type` the entry's: a directory entry's whole path is made.
int make_directories(const char* path, bool no_questions, int file_type);
