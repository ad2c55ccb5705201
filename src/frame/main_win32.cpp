// The self-extractor's entry point on Windows: the words of the wide
// command line, in UTF-8 as on every other host.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

#include "frame/startup.h"
#include "host/wide.h"

int main() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> words;
    for (int i = 0; wide && i < count; ++i) words.push_back(utf8_of(wide[i]));
    if (wide) LocalFree(wide);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return run_viziraz(int(words.size()), argv.data());
}
