// What a screen reader learns of the window through the system's accessibility proxies: the
// names it announces for the controls, found as the system finds them.

#include "controlids.h"
#include "texts.h"
#include "utf16.h"
#include "windowtest.h"

#include <windows.h>

#include <oleacc.h>

#include <string>

namespace {

using korvani::test::WindowTest;

// The accessible name of \p control's client object, as MSAA and UI Automation's proxy for it
// tell it; "<none>" when it has none.
std::string accessibleName(HWND control)
{
    IAccessible *object = nullptr;
    const HRESULT found = ::AccessibleObjectFromWindow(
        control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
        reinterpret_cast<void **>(&object));
    if (FAILED(found) || object == nullptr) {
        ADD_FAILURE() << "AccessibleObjectFromWindow failed: 0x" << std::hex << found;
        return {};
    }
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const HRESULT named = object->get_accName(self, &name);
    object->Release();
    if (named != S_OK || name == nullptr) {
        ::SysFreeString(name);
        return "<none>";
    }
    std::string utf8 = korvani::win32::toUtf8(std::wstring(name, ::SysStringLen(name)));
    ::SysFreeString(name);
    return utf8;
}

class Accessibility : public WindowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        WindowTest::SetUp();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        ::CoUninitialize();
    }
};

TEST_F(Accessibility, editIsNamedByTheLabelAboveItWhatItHolds)
{
    // The proxy names an edit by the nearest label before it in z-order; typed text must not
    // take that name's place.
    EXPECT_EQ(accessibleName(window->LabeledEdit1.handle), korvani::kEditLabelCaption);
    type("Muster");
    EXPECT_EQ(accessibleName(window->LabeledEdit1.handle), korvani::kEditLabelCaption);
}

TEST_F(Accessibility, buttonAndCheckBoxAreNamedByTheirCaptions)
{
    EXPECT_EQ(accessibleName(window->Button1), korvani::kButton1Caption);
    EXPECT_EQ(accessibleName(window->CheckBox1), korvani::kCheckBox1Caption);
}

} // namespace
