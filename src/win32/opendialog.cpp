#include "win32/opendialog.h"

#include "common/texts.h"
#include "win32/utf16.h"

#include <algorithm>

namespace korvani::win32 {

namespace {

// Puts the process's current folder back when the dialog is over, however it ended.
class CurrentFolderKeeper
{
public:
    CurrentFolderKeeper()
    {
        const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
        m_before.resize(size);
        m_before.resize(::GetCurrentDirectoryW(size, m_before.data()));
    }
    ~CurrentFolderKeeper()
    {
        if (!m_before.empty()) {
            ::SetCurrentDirectoryW(m_before.c_str());
        }
    }
    CurrentFolderKeeper(const CurrentFolderKeeper &) = delete;
    CurrentFolderKeeper &operator=(const CurrentFolderKeeper &) = delete;

private:
    std::wstring m_before;
};

} // namespace

OpenFileNameSettings::OpenFileNameSettings(HWND owner, const DialogMemory &memory)
    : m_title(toUtf16Lossy(kOpenDialogTitle)), m_initialDir(pathToUtf16(memory.initialDir())),
      m_path(kPathCapacity, L'\0')
{
    // Pairs of entry text and pattern, each ended by a NUL, and one more NUL after the last.
    m_filter.append(toUtf16Lossy(kOpenDialogFilterName)).push_back(L'\0');
    m_filter.append(toUtf16Lossy(kOpenDialogFilterPattern)).push_back(L'\0');
    m_filter.push_back(L'\0');

    const std::wstring proposed = pathToUtf16(memory.fileName());
    std::copy_n(proposed.begin(), std::min<std::size_t>(proposed.size(), kPathCapacity - 1),
                m_path.begin());

    m_settings.lStructSize = sizeof(m_settings);
    m_settings.hwndOwner = owner;
    m_settings.lpstrFilter = m_filter.c_str();
    m_settings.nFilterIndex = 1;
    m_settings.lpstrFile = m_path.data();
    m_settings.nMaxFile = kPathCapacity;
    m_settings.lpstrInitialDir = m_initialDir.empty() ? nullptr : m_initialDir.c_str();
    m_settings.lpstrTitle = m_title.c_str();
    m_settings.Flags = kFlags;
}

std::wstring OpenFileNameSettings::path() const
{
    return {m_path.data(), static_cast<std::size_t>(std::find(m_path.begin(), m_path.end(), L'\0') -
                                                    m_path.begin())};
}

bool SystemFileDialog::show(OPENFILENAMEW &settings)
{
    return ::GetOpenFileNameW(&settings) != FALSE;
}

OpenDialog::OpenDialog() : m_backend(std::make_unique<SystemFileDialog>()) {}

bool OpenDialog::execute(HWND owner)
{
    OpenFileNameSettings settings(owner, m_memory);
    bool confirmed = false;
    {
        CurrentFolderKeeper keeper;
        if (settings.settings().lpstrInitialDir != nullptr) {
            ::SetCurrentDirectoryW(settings.settings().lpstrInitialDir);
        }
        try {
            confirmed = m_backend->show(settings.settings());
        } catch (...) {
            // A dialog that fails counts as cancelled; the run reports the empty path.
            confirmed = false;
        }
    }
    const std::wstring path = confirmed ? settings.path() : std::wstring();
    if (path.empty()) {
        m_memory.cancelled();
        return false;
    }
    // WTF-8, so that a name the system gave, valid UTF-16 or not, reaches CreateFileW unchanged.
    m_memory.confirmed(pathToWtf8(path));
    return true;
}

void OpenDialog::setBackend(std::unique_ptr<FileDialogBackend> backend)
{
    m_backend = std::move(backend);
}

} // namespace korvani::win32
