// korvani-iconmaker OUTPUT-FOLDER
//
// Writes korvani-<N>.png for every icon size into OUTPUT-FOLDER; tools/make-icon.sh assembles
// them into resources/korvani.ico. Needs no display: run it with QT_QPA_PLATFORM=offscreen.

#include "iconartwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QString>
#include <QTextStream>

#include <exception>

// Returns 64 for a wrong argument count, 1 for any failure reported below and 0 once every size is
// written. The first failure ends the run, and images already saved stay: if 48 fails, 256, 128
// and 64 remain.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);

    // Qt has already removed the options it handles itself, such as -platform, so they don't upset
    // the count; the program name is entry 0.
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 2) {
        err << "usage: korvani-iconmaker OUTPUT-FOLDER\n";
        return 64;
    }

    const QDir folder(args.at(1));
    if (!folder.exists()) {
        err << "korvani-iconmaker: no such folder: " << args.at(1) << '\n';
        return 1;
    }

    try {
        for (const int size : korvani::iconmaker::kIconSizes) {
            const QString path = folder.filePath(QStringLiteral("korvani-%1.png").arg(size));
            QImageWriter writer(path, "png");
            if (!writer.write(korvani::iconmaker::drawIcon(size))) {
                err << "korvani-iconmaker: " << path << ": " << writer.errorString() << '\n';
                return 1;
            }
        }
    } catch (const std::exception &e) {
        // drawIcon throws for a size off the 16-cell grid, so adding 40 to kIconSizes (40 % 16 =
        // 8) would end here.
        err << "korvani-iconmaker: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
