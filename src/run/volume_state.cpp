/*
 * Defines the one volume_set, constant-initialised and so ready before any constructor runs.
 */
#include "run/volume_state.h"

constinit VolumeSet volume_set{};
