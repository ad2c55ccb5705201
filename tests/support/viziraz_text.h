#pragma once
// Texts that many scenario tests expect at the start of viziraz's output.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

#include "frame/version.h"
#include "support/run_process.h"

// The banner as the program prints it for a program file named `name`,
// followed by its empty line.
inline std::string banner_text(const std::string& name) {
    return "VIZIRAZ " VIZIRAZ_RELEASE " - KOB Archive Self-Extractor. " + name +
           " -? for help.\n" VIZIRAZ_NOTICE "\n\n";
}

// The usage line and the help text as they must appear, column for column
// (UTF-8, as the terminal receives them); the four closing lines follow.
inline const std::string EXPECTED_HELP =
    "Aufruf: VIZIRAZ [-Kommando] [-Option(en)] [Verzeichnis\\] [Datei(en)]\n"
    "\n"
    "Kommandos:\n"
    "e: Extrahiere Dateien              v: Ausführliches Inhaltsverzeichnis\n"
    "l: Inhaltsverzeichnis              x: Dateien mit Verzeichnissen entpacken\n"
    "t: Inhalt testen                      (Standard)\n"
    "\n"
    "Optionen:\n"
    "a: ANSI Kommentare anzeigen        u: Dateien updaten\n"
    "b: nach Verzeichnis fragen         w: in Datei schreiben\n"
    "c: Datumsüberprüfung auslassen     y: JA auf alle Abfragen annehmen\n"
    "d: Festplattenplatz prüfen         z: JA für Abfragen annehmen:\n"
    "f: exist. Dateien auffrischen         a - Datei anhängen\n"
    "g: mit Passwort entschlüsseln         c - Verzeichnis anlegen\n"
    "h: diese Hilfe anzeigen               k - Festplattenplatz prüfen\n"
    "i: keine Fortschrittsanzeige          m - Abfrage 'Entpacken fortsetzen?'\n"
    "j: Nur-Lese-Dateien überschreiben     n - Abfrage neuer Dateiname\n"
    "k: voreingest. Optionen ignorieren    o - Datei überschreiben\n"
    "n: nur neue Dateien                   r - Tastaturbuffer löschen\n"
    "p: Übereinstimmung mit kompl. Pfad    v - Weiter mit nächstem Volume\n"
    "r: Reparaturmodus                  #: Installation bei Diskette N starten\n"
    "s: Fileshare Modus abschalten      $: Datenträgerbezeichnung extrahieren\n";

// The program's own file as it names itself: a DOS path in its own spelling.
inline std::string shown_name(const std::string& host) {
    std::string name = std::filesystem::canonical(host).string();
    for (char& c : name)
        if (c == '/') c = '\\';
    // Under Wine the host's root is the drive Z:.
    return testing_windows_stub() ? "Z:" + name : name;
}

// The host time of a DOS timestamp (local time).
inline time_t local_time_of(uint32_t dos) {
    struct tm t = {};
    t.tm_year = int(dos >> 25) + 80;
    t.tm_mon = int(dos >> 21 & 15) - 1;
    t.tm_mday = int(dos >> 16 & 31);
    t.tm_hour = int(dos >> 11 & 31);
    t.tm_min = int(dos >> 5 & 63);
    t.tm_sec = int(dos & 31) * 2;
    t.tm_isdst = -1;
    return mktime(&t);
}
