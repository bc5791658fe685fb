// korvani-fileholder PATH HELD LETGO MILLISECONDS
//
// Another program that has PATH open for a while, as a virus scanner, the search indexer or a
// sync client has a fresh file: it opens PATH for reading, sharing it with everyone, sets the
// event named HELD, and closes PATH once the event named LETGO is set or MILLISECONDS have
// passed, whichever comes first. Exit code: 0 when it held the file, 1 on wrong usage, 2 when it
// could not open PATH or an event.

#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 5) {
        return 1;
    }
    HANDLE held = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE letGo = ::OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    if (held == nullptr || letGo == nullptr) {
        return 2;
    }
    const auto milliseconds = static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10));
    HANDLE file =
        ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 2;
    }
    ::SetEvent(held);
    ::WaitForSingleObject(letGo, milliseconds);
    ::CloseHandle(file);
    ::CloseHandle(letGo);
    ::CloseHandle(held);
    return 0;
}
