#pragma once

// An engine header that reaches up into a window.
#include "ui/mainwindow.h"
