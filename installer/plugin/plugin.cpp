// KorvaniSetup.dll, the setup's NSIS plugin: who the setup runs as against who sits at the desk,
// and the start of the installed program by the desktop's shell.
//
//   DeskUser            pushes the desk user's name, the setup's user's name, then "same",
//                       "other" or "unknown" on top
//   CompareWith DESK    the same with the SID DESK ("S-1-…"; empty: no shell) standing in for
//                       the desk user, so that a setup built for the test can show another user
//                       at the desk
//   StartFromDesktop FILE
//                       has the desktop's shell start FILE; pushes "ok" or the failure as 0x…
//                       in hexadecimal
//
// The setup pushes the arguments and calls each export by its path (CallInstDLL) with its stack
// of strings; the stack's layout and the calling convention are those of NSIS' plugin interface
// (exdll).

#include "plugin/deskuser.h"

#include <windows.h>

#include <cstddef>
#include <cwchar>
#include <optional>
#include <string>

namespace {

using korvani::setup::DeskMatch;
using korvani::setup::Sid;

// One entry of NSIS' stack of strings; the text runs on past the end of the struct.
struct StackEntry
{
    StackEntry *next;
    wchar_t text[1];
};

// The stack and the length of NSIS' strings, for the call in progress.
class Stack
{
public:
    Stack(StackEntry **top, int stringSize) : m_top(top), m_stringSize(stringSize) {}

    std::wstring pop() const
    {
        if (m_top == nullptr || *m_top == nullptr) {
            return {};
        }
        StackEntry *entry = *m_top;
        std::wstring text(entry->text);
        *m_top = entry->next;
        GlobalFree(entry);
        return text;
    }

    void push(const std::wstring &text) const
    {
        if (m_top == nullptr || m_stringSize <= 0) {
            return;
        }
        const auto length = static_cast<std::size_t>(m_stringSize);
        auto *entry = static_cast<StackEntry *>(
            GlobalAlloc(GPTR, sizeof(StackEntry) + length * sizeof(wchar_t)));
        if (entry == nullptr) {
            return;
        }
        std::wcsncpy(entry->text, text.c_str(), length - 1);
        entry->next = *m_top;
        *m_top = entry;
    }

private:
    StackEntry **m_top;
    int m_stringSize;
};

const wchar_t *matchWord(DeskMatch match)
{
    switch (match) {
    case DeskMatch::Same:
        return L"same";
    case DeskMatch::Other:
        return L"other";
    case DeskMatch::Unknown:
        break;
    }
    return L"unknown";
}

void pushComparison(const Stack &stack, const std::optional<Sid> &own,
                    const std::optional<Sid> &desk)
{
    stack.push(desk ? korvani::setup::accountName(*desk) : std::wstring());
    stack.push(own ? korvani::setup::accountName(*own) : std::wstring());
    stack.push(matchWord(own ? korvani::setup::compareUsers(*own, desk) : DeskMatch::Unknown));
}

} // namespace

extern "C" __declspec(dllexport) void __cdecl DeskUser(HWND, int stringSize, wchar_t *,
                                                       StackEntry **top, void *)
{
    const Stack stack(top, stringSize);
    pushComparison(stack, korvani::setup::processUser(), korvani::setup::deskUser());
}

extern "C" __declspec(dllexport) void __cdecl CompareWith(HWND, int stringSize, wchar_t *,
                                                          StackEntry **top, void *)
{
    const Stack stack(top, stringSize);
    const std::wstring desk = stack.pop();
    pushComparison(stack, korvani::setup::processUser(),
                   desk.empty() ? std::nullopt : korvani::setup::sidFromString(desk));
}

extern "C" __declspec(dllexport) void __cdecl StartFromDesktop(HWND, int stringSize, wchar_t *,
                                                               StackEntry **top, void *)
{
    const Stack stack(top, stringSize);
    const HRESULT result = korvani::setup::shellExecuteFromDesktop(stack.pop());
    if (SUCCEEDED(result)) {
        stack.push(L"ok");
        return;
    }
    wchar_t text[16]{};
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(result));
    stack.push(text);
}
