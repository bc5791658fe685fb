// Korvani: deletes from a text file every line that holds a given text and writes the rest
// beside it. The program takes no arguments and keeps no settings; it starts minimised when its
// shortcut or starter asks for that.

#include "win32/application.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, [[maybe_unused]] HINSTANCE previous,
                    [[maybe_unused]] PWSTR commandLine, int show)
{
    return korvani::win32::runApplication(instance, show);
}
