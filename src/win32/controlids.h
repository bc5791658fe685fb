#pragma once

// The identifiers of the main window's controls and menu commands, and the window's class name.
// The window and the tests that drive it from outside the process both read them from here.

namespace korvani::win32 {

/// The class name the main window registers; its caption is the application title.
inline constexpr wchar_t kMainWindowClass[] = L"TForm1";

/// Control identifiers, in the order the window creates its controls.
inline constexpr int kButton1Id = 101;
inline constexpr int kLabeledEdit1Id = 102;
inline constexpr int kEditLabelId = 103;
inline constexpr int kCheckBox1Id = 104;
inline constexpr int kStatusBar1Id = 105;

/// Menu command identifiers; the bar shows "Ende", "Info" and "Copyright" from left to right.
inline constexpr int kMenuItem1Id = 201; ///< "Copyright"
inline constexpr int kMenuItem2Id = 202; ///< "Info"
inline constexpr int kMenuItem3Id = 203; ///< "Ende"

} // namespace korvani::win32
