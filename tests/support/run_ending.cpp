#include "support/run_ending.h"

#include <cstring>

namespace {

struct Ending {
    const char* line;  // the last line, or its end after a number or a name
    int status;
};

// The program's closing lines with their statuses (UTF-8, as it prints them).
const Ending ENDINGS[] = {
    {"Ungültiger Kopf", 2},
    {"Ungültiger Kommentarkopf", 2},
    {"Header CRC Fehler!", 3},
    {"Kann Datei nicht lesen oder unerwartetes Ende der Datei", 2},
    {"Kann Datei nicht schreiben. Evtl. Datenträger voll?", 5},
    {"Ungültige Volume-Reihenfolge", 2},
    {" der Datei springen", 2},
    {" nicht öffnen", 6},
    {" ist kein KOB Archiv", 9},
    // The help of a program with no archive behind it and none named.
    {"aus der ersten Zeile. VIZIRAZ ist freie Software.", 9},
    {"Nicht genug near memory", 8},
    {"Nicht genug Speicher", 8},
    {" Fehler gefunden!", 2},
    {"Abbruch signalisiert!", 2},
    // Terminate, the answer to a critical error, ends the run without a word.
    {"Wiederholen (j/n)? a\r", 2},
    {"Wiederholen (j/n)? A\r", 2},
};

bool ends_with(const std::string& s, const char* tail) {
    std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool has(const std::string& s, const char* piece) {
    return s.find(piece) != std::string::npos;
}

}  // namespace

std::string ending_problem(const ProcessResult& r) {
    if (r.signal != 0) return "ended by signal " + std::to_string(r.signal);
    // A sanitizer reports on standard error and ends with status 1.
    if (!r.err.empty()) return "standard error: " + r.err.substr(0, 2000);
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    std::string last = out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
    if (r.status == 0) {
        if (!ends_with(last, " Dateien") && !has(last, " Dateien "))
            return "status 0 without the closing count: " + last;
        if (has(r.out, "Fehler")) return "status 0 after an error was shown";
        return "";
    }
    for (const Ending& e : ENDINGS) {
        if (!ends_with(last, e.line)) continue;
        // The first status of a run wins: an earlier report may have set it.
        bool earlier = (r.status == 3 && has(r.out, "CRC Fehler!\n")) ||
                       (r.status == 9 && has(r.out, " ist kein KOB Archiv\n")) ||
                       (r.status == 1 && has(r.out, "    0 Dateien"));
        if (r.status == e.status || earlier) return "";
        return "status " + std::to_string(r.status) + " after \"" + last + "\"";
    }
    return "status " + std::to_string(r.status) + " without a closing message: \"" + last + "\"";
}
