#pragma once

// A stand-in for the open-file dialog: it answers from a queue and records what it was asked
// and in which current folder.

#include "ui/opendialog.h"

#include <QDir>

#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

namespace korvani::test {

class FakeFileDialog final : public FileDialogBackend
{
public:
    struct Answer
    {
        std::optional<QString> path; ///< nothing for a cancel
        bool fails = false;          ///< throws instead of answering
        QString wanderTo;            ///< a folder to make current while "open", as users do
    };

    /// The answers still to give, in order; an empty queue cancels.
    std::deque<Answer> answers;
    /// Queues a confirm of \p path.
    void confirm(const QString &path)
    {
        Answer answer;
        answer.path = path;
        answers.push_back(answer);
    }
    /// Queues a cancel.
    void cancel() { answers.push_back(Answer()); }

    std::vector<FileDialogRequest> requests;
    /// The process's current folder while each dialog was open.
    QStringList currentFolders;

    std::optional<QString> choose(QWidget *, const FileDialogRequest &request) override
    {
        requests.push_back(request);
        currentFolders.append(QDir::currentPath());
        if (answers.empty()) {
            return std::nullopt;
        }
        const Answer answer = answers.front();
        answers.pop_front();
        if (!answer.wanderTo.isEmpty()) {
            QDir::setCurrent(answer.wanderTo);
        }
        if (answer.fails) {
            throw std::runtime_error("the dialog could not be shown");
        }
        return answer.path;
    }
};

/// Puts a fake in place of \p dialog's own and returns it; the dialog owns it.
inline FakeFileDialog *standIn(OpenDialog &dialog)
{
    auto fake = std::make_unique<FakeFileDialog>();
    FakeFileDialog *raw = fake.get();
    dialog.setBackend(std::move(fake));
    return raw;
}

} // namespace korvani::test
