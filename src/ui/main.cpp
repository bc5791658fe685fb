// Korvani: deletes from a text file every line that holds a given text and writes the rest
// beside it. The program takes no arguments and keeps no settings.

#include "ui/application.h"

int main(int argc, char **argv)
{
    korvani::Application application(argc, argv);
    return application.run();
}
