// korvani-setup-standin: the program that deskuser_test has the desktop's shell start. It waits,
// at most 30 s, for the event named by its argument, so that the test can read its parent.

#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        return 64;
    }
    const HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[1]);
    if (release == nullptr) {
        return 1;
    }
    const DWORD waited = WaitForSingleObject(release, 30000);
    CloseHandle(release);
    return waited == WAIT_OBJECT_0 ? 0 : 1;
}
