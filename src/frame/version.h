#pragma once
// The release identifier and the notice line of the banner.
#define VIZIRAZ_RELEASE "1.0"
#define VIZIRAZ_NOTICE "Freie Software der VIZIRAZ-Entwickler, erstellt 2026-12-22."
