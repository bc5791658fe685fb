#include "ui/opendialog.h"

#include "common/texts.h"
#include "ui/placement.h"
#include "ui/qtstrings.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QStringList>
#include <QWidget>

namespace korvani {

namespace {

// Keeps a dialog in the middle of the screen that shows its owner each time it is shown.
class CentreOnShow final : public QObject
{
public:
    explicit CentreOnShow(const QWidget *owner) : m_owner(owner) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            centreOnScreen(*static_cast<QWidget *>(watched),
                           m_owner != nullptr ? m_owner->screen() : nullptr);
        }
        return false;
    }

private:
    const QWidget *m_owner;
};

// Puts the process's current folder back when the dialog is over, however it ended.
class CurrentFolderKeeper
{
public:
    CurrentFolderKeeper() : m_before(QDir::currentPath()) {}
    ~CurrentFolderKeeper() { QDir::setCurrent(m_before); }
    CurrentFolderKeeper(const CurrentFolderKeeper &) = delete;
    CurrentFolderKeeper &operator=(const CurrentFolderKeeper &) = delete;

private:
    QString m_before;
};

} // namespace

std::optional<QString> QtFileDialogBackend::choose(QWidget *owner, const FileDialogRequest &request)
{
    QFileDialog dialog(owner, request.title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile rather than ExistingFile: a typed name of a file that does not exist is accepted.
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt reads the pattern "*.*" as asking for a dot in the name. The entry is handed over with
    // the pattern "*", which matches every file, and only its name is shown, so the user reads
    // the entry's text as it is.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(request.filterName + QStringLiteral(" (*)"));
    if (!request.initialFolder.isEmpty()) {
        dialog.setDirectory(request.initialFolder);
    }
    if (!request.proposedPath.isEmpty()) {
        dialog.selectFile(request.proposedPath);
    }
    CentreOnShow centring(owner);
    dialog.installEventFilter(&centring);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(files.first());
}

const QString &OpenDialog::title()
{
    static const QString text = fromUtf8(kOpenDialogTitle);
    return text;
}

const QString &OpenDialog::filterName()
{
    static const QString text = fromUtf8(kOpenDialogFilterName);
    return text;
}

OpenDialog::OpenDialog(QObject *parent)
    : QObject(parent), m_backend(std::make_unique<QtFileDialogBackend>())
{
}

OpenDialog::~OpenDialog() = default;

QString OpenDialog::initialDir() const
{
    return fromUtf8(m_memory.initialDir());
}

bool OpenDialog::execute(QWidget *owner)
{
    const FileDialogRequest request{title(), filterName(), initialDir(),
                                    fromUtf8(m_memory.fileName())};
    std::optional<QString> chosen;
    {
        CurrentFolderKeeper keeper;
        if (!request.initialFolder.isEmpty()) {
            QDir::setCurrent(request.initialFolder);
        }
        try {
            chosen = m_backend->choose(owner, request);
        } catch (...) {
            // A dialog that fails counts as cancelled; the run reports the empty path.
            chosen.reset();
        }
    }
    if (!chosen || chosen->isEmpty()) {
        m_memory.cancelled();
        return false;
    }
    const QByteArray utf8 = chosen->toUtf8();
    m_memory.confirmed(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    return true;
}

void OpenDialog::setBackend(std::unique_ptr<FileDialogBackend> backend)
{
    m_backend = std::move(backend);
}

} // namespace korvani
