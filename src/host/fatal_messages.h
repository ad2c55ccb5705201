#pragma once
// The program's fatal messages, each with the exit status it ends the run
// with: the one table of them. report_fatal (host/run_end.h) takes one by
// name, so that rewording a message never changes its status.
#include "host/run_end.h"
#include "runtime/cp437_text.h"

namespace fatal {
inline constexpr Fatal header_crc{"Header CRC Fehler!", 3};
inline constexpr Fatal cannot_write{"Kann Datei nicht schreiben. Evtl. Datenträger voll?"_cp, 5};
inline constexpr Fatal cannot_open{"Kann %s nicht öffnen"_cp, 6};  // a file's name
inline constexpr Fatal missing_spec{"Fehlende Dateiangabe für (%s)"_cp, 7};
inline constexpr Fatal no_password{"Paßwort Option fehlt"_cp, 7};
inline constexpr Fatal argument_overflow{"Argumenttabellen Überlauf"_cp, 7};
inline constexpr Fatal bad_option{"Ungültige Option: %s"_cp, 7};
inline constexpr Fatal no_near_memory{"Nicht genug near memory", 8};
inline constexpr Fatal no_memory{"Nicht genug Speicher", 8};
inline constexpr Fatal not_an_archive{"%s ist kein KOB Archiv", 9};
inline constexpr Fatal bad_header{"Ungültiger Kopf"_cp, 2};
inline constexpr Fatal bad_comment_header{"Ungültiger Kommentarkopf"_cp, 2};
inline constexpr Fatal volume_order{"Ungültige Volume-Reihenfolge"_cp, 2};
inline constexpr Fatal cannot_read{"Kann Datei nicht lesen oder unerwartetes Ende der Datei", 2};
inline constexpr Fatal cannot_seek{"Kann nicht zu Position %lld der Datei springen", 2};
inline constexpr Fatal volume_seen{"%s wurde in diesem Lauf schon bearbeitet", 2};
inline constexpr Fatal errors_found{"%5d Fehler gefunden!", 2};
inline constexpr Fatal no_signal{"Signal gescheitert", 2};
inline constexpr Fatal internal_error{"Interner Fehler", 2};
}  // namespace fatal
