// The usage line and the help text of -h and -?.
#include "cmdline/switches.h"
#include "fs/stream.h"
#include "runtime/cp437.h"

namespace {
// This text is plain ASCII and does without the _cp that the help text with its umlauts carries.
// The doubled backslash prints as one.
constexpr const char* USAGE =
    "Aufruf: VIZIRAZ [-Kommando] [-Option(en)] [Verzeichnis\\] [Datei(en)]\n";

// Column positions matter: the two columns line up on a plain terminal.
constexpr const char* HELP_TEXT =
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
    "s: Fileshare Modus abschalten      $: Datenträgerbezeichnung extrahieren\n"
    "\n"
    "Fragen, Anregungen und Fehlerberichte nimmt das VIZIRAZ-Projekt gern an:\n"
    "bitte als neuen Eintrag im Issue-Tracker des VIZIRAZ-Projekts melden,\n"
    "mit der Befehlszeile, der vollständigen Ausgabe und der Versionsnummer\n"
    "aus der ersten Zeile. VIZIRAZ ist freie Software.\n"_cp;
}  // namespace

// The right column of the help text starts after 35 characters, an umlaut counting as one. The
// indented rows below z are the letters of that switch and share their lines with unrelated
// options on the left, so a row added on one side shifts the pairing. Both texts are arguments and
// not the format, so a percent sign in them prints as it stands.
void print_help() {
    stream_printf(std_out, "%s%s", USAGE, HELP_TEXT);
}
