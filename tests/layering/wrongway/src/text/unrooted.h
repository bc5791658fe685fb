#pragma once

// A text helper written relative to itself, with a platform header outside windows/.
#include "wtf8.h"
#include <windows.h>
