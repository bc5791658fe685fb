#pragma once

// The shared window library reaching into the engine, its peer.
#include "removal/linelist.h"
#include <QString>
