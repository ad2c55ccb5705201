#pragma once
// How the file services open files, as the run's switches ask. The switch
// parser hands them down when it settles the settings (settle_settings,
// cmdline/switches.cpp), and reset_settings clears them; the file services
// only read them.
struct FileSettings {
    bool no_share = false;        // no sharing modes: files open unlocked
    bool clear_readonly = false;  // a file opened for writing loses its read-only attribute
};
extern FileSettings file_settings;
