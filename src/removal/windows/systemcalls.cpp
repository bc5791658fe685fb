/*
 * Keeps two tables of the Win32 calls, a constant one and a writable copy handed out by reference,
 * so that a replaced entry can be restored from the constant one.
 */
#include "removal/windows/win32calls.h"

// The Win32 file layer's calls as the system makes them, unless a test has replaced some.

namespace korvani::win32 {

namespace {
// Filled by position, so the order must match SystemCalls; CloseHandle, FlushFileBuffers and
// SetEndOfFile share a signature, and swapping them would still compile.
const SystemCalls kRealCalls{&::ReadFile,
                             &::WriteFile,
                             &::CloseHandle,
                             &::GetFileInformationByHandle,
                             &::GetFileInformationByHandleEx,
                             &::CreateFileW,
                             &::Sleep,
                             &::MoveFileExW,
                             &::FlushFileBuffers,
                             &::SetEndOfFile,
                             &::SetFileInformationByHandle,
                             &::GetSecurityInfo,
                             &::GetVolumeInformationByHandleW,
                             &::GetDiskFreeSpaceExW};
SystemCalls g_calls = kRealCalls;
} // namespace

SystemCalls &systemCalls() noexcept
{
    return g_calls;
}

const SystemCalls &realSystemCalls() noexcept
{
    return kRealCalls;
}

} // namespace korvani::win32
