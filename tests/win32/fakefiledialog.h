#pragma once

// A stand-in for the system's open-file dialog: it records the settings it was given and the
// current folder while it was "open", and answers from a queue.

#include "win32/opendialog.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvani::test {

/// What a use of the dialog was given, copied out of its settings.
struct DialogRequest
{
    DWORD structSize = 0;
    HWND owner = nullptr;
    DWORD flags = 0;
    std::wstring filter; ///< with its NULs, up to and including the closing pair
    DWORD filterIndex = 0;
    std::wstring title;
    std::wstring initialDir; ///< empty when none was given
    std::wstring proposed;   ///< the buffer's text on entry
    DWORD bufferSize = 0;
    bool hasDefaultExtension = false;
    bool hasHook = false;
    bool hasTemplate = false; ///< a template name or a template's module
    std::wstring currentFolder;
};

class FakeFileDialog final : public win32::FileDialogBackend
{
public:
    struct Answer
    {
        std::optional<std::wstring> path; ///< nothing for a cancel
        bool fails = false;               ///< throws instead of answering
        std::wstring wanderTo;            ///< a folder to make current while "open", as users do
    };

    /// The answers still to give, in order; an empty queue cancels.
    std::deque<Answer> answers;
    void confirm(std::wstring path) { answers.push_back({std::move(path), false, {}}); }
    void cancel() { answers.push_back({}); }

    std::vector<DialogRequest> requests;

    bool show(OPENFILENAMEW &settings) override
    {
        DialogRequest request;
        request.structSize = settings.lStructSize;
        request.owner = settings.hwndOwner;
        request.flags = settings.Flags;
        if (const wchar_t *filter = settings.lpstrFilter) {
            std::size_t length = 0;
            while (filter[length] != L'\0' || filter[length + 1] != L'\0') {
                ++length;
            }
            request.filter.assign(filter, length + 2);
        }
        request.filterIndex = settings.nFilterIndex;
        request.title = settings.lpstrTitle != nullptr ? settings.lpstrTitle : L"";
        request.initialDir = settings.lpstrInitialDir != nullptr ? settings.lpstrInitialDir : L"";
        request.proposed = settings.lpstrFile;
        request.bufferSize = settings.nMaxFile;
        request.hasDefaultExtension = settings.lpstrDefExt != nullptr;
        request.hasHook = settings.lpfnHook != nullptr;
        request.hasTemplate = settings.lpTemplateName != nullptr || settings.hInstance != nullptr;
        wchar_t folder[MAX_PATH * 4] = {};
        ::GetCurrentDirectoryW(MAX_PATH * 4, folder);
        request.currentFolder = folder;
        requests.push_back(request);

        if (answers.empty()) {
            return false;
        }
        const Answer answer = answers.front();
        answers.pop_front();
        if (!answer.wanderTo.empty()) {
            ::SetCurrentDirectoryW(answer.wanderTo.c_str());
        }
        if (answer.fails) {
            throw std::runtime_error("the dialog could not be shown");
        }
        if (!answer.path) {
            return false;
        }
        const std::size_t length =
            std::min<std::size_t>(answer.path->size(), settings.nMaxFile - 1);
        std::copy_n(answer.path->begin(), length, settings.lpstrFile);
        settings.lpstrFile[length] = L'\0';
        return true;
    }
};

/// Puts a fake in place of \p dialog's own and returns it; the dialog owns it.
inline FakeFileDialog *standIn(win32::OpenDialog &dialog)
{
    auto fake = std::make_unique<FakeFileDialog>();
    FakeFileDialog *raw = fake.get();
    dialog.setBackend(std::move(fake));
    return raw;
}

} // namespace korvani::test
