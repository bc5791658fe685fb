// What a screen reader learns of the window: the names the system's accessibility proxies find
// for the controls, the name changes the status bar reports as it paints and the changes of the
// live region it is (heard here through an out-of-context win-event hook, as a reader hears
// them), the bar's LiveSetting annotation, through a stand-in for the annotation service, which
// Wine has only as a stub, and the notification that speaks the end of a run, through stand-ins
// for UI Automation's functions.

#include "common/texts.h"
#include "removal/removalrun.h"
#include "support/scopedcalls.h"
#include "support/testfiles.h"
#include "win32/accessibility.h"
#include "win32/controlids.h"
#include "win32/eventhook.h"
#include "win32/fakefiledialog.h"
#include "win32/utf16.h"
#include "win32/windowtest.h"

#include <windows.h>

#include <oleacc.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using korvani::test::WindowTest;

// The accessible name of \p control's client object, as MSAA and UI Automation's proxy for it
// tell it; "<none>" when it has none.
std::string accessibleName(HWND control)
{
    IAccessible *object = nullptr;
    const HRESULT found =
        ::AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                     __uuidof(IAccessible), reinterpret_cast<void **>(&object));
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
    std::string utf8 = korvani::win32::toUtf8Lossy(std::wstring(name, ::SysStringLen(name)));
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

TEST_F(Accessibility, statusBarIsNamedByTheTextItShows)
{
    auto &bar = window->StatusBar1;
    bar.setSimpleText("Noch 3 Zeilen zu bearbeiten.");
    bar.repaintNow();
    EXPECT_EQ(accessibleName(bar.handle()), "Noch 3 Zeilen zu bearbeiten.");
    // A text set but not painted yet is not what the bar shows.
    bar.setSimpleText("Fertig.");
    EXPECT_EQ(accessibleName(bar.handle()), "Noch 3 Zeilen zu bearbeiten.");
    bar.showPending();
    EXPECT_EQ(accessibleName(bar.handle()), "Fertig.");
}

// The name changes of the status bar's client object that a hook heard.
std::vector<HWND> g_nameChanges;

void CALLBACK recordNameChange(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child,
                               DWORD, DWORD)
{
    if (event == EVENT_OBJECT_NAMECHANGE && object == OBJID_CLIENT && child == CHILDID_SELF) {
        g_nameChanges.push_back(window);
    }
}

// Hears the name changes of this process out of context, as a screen reader does: they arrive
// as the thread looks at its queue.
class NameChanges : public Accessibility
{
protected:
    void SetUp() override
    {
        Accessibility::SetUp();
        m_hook = korvani::test::hookEvents(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE,
                                           recordNameChange, ::GetCurrentProcessId());
        ASSERT_NE(m_hook.get(), nullptr);
        g_nameChanges.clear();
    }
    void TearDown() override
    {
        m_hook.reset();
        Accessibility::TearDown();
    }

    // How many the hook heard for the bar since the last call.
    int heard()
    {
        pumpAll();
        int count = 0;
        for (HWND changed : std::exchange(g_nameChanges, {})) {
            count += changed == window->StatusBar1.handle() ? 1 : 0;
        }
        return count;
    }

    korvani::test::EventHook m_hook{nullptr, &::UnhookWinEvent};
};

TEST_F(NameChanges, comeOnlyWhenThePaintedTextChanges)
{
    auto &bar = window->StatusBar1;
    heard();
    bar.setSimpleText("Noch 2 Zeilen zu bearbeiten.");
    bar.repaintNow();
    EXPECT_EQ(heard(), 1);
    // The same text again changes nothing on the screen.
    bar.setSimpleText("Noch 2 Zeilen zu bearbeiten.");
    bar.showPending();
    EXPECT_EQ(heard(), 0);
    // Texts that came and went before the next paint were never shown.
    bar.setSimpleText("Noch 1 Zeilen zu bearbeiten.");
    bar.setSimpleText("Noch 2 Zeilen zu bearbeiten.");
    bar.showPending();
    EXPECT_EQ(heard(), 0);
    bar.setSimpleText("Fertig.");
    bar.showPending();
    EXPECT_EQ(heard(), 1);
}

TEST_F(NameChanges, comeNoMoreOftenThanTheBarPaintsDuringARun)
{
    // A run asks for a forced paint for each of its lines; only one per display frame is
    // painted, and only those are told.
    auto &bar = window->StatusBar1;
    heard();
    const auto start = std::chrono::steady_clock::now();
    for (int line = 5000; line >= 0; --line) {
        bar.setSimpleText("Noch " + std::to_string(line) + " Zeilen zu bearbeiten.");
        bar.repaintNow();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const int duringRun = heard();
    EXPECT_GE(duringRun, 1);
    const auto frames = static_cast<int>(elapsed / korvani::PaintPacer::kFrame);
    EXPECT_LE(duringRun, frames + 1) << duringRun << " name changes for 5001 texts";
    // The last text, when the pacing left it pending, is told once the loop would paint it.
    const bool pending = bar.hasPendingText();
    bar.showPending();
    EXPECT_EQ(heard(), pending ? 1 : 0);
    EXPECT_EQ(accessibleName(bar.handle()), "Noch 0 Zeilen zu bearbeiten.");
}

// What the stand-ins for UI Automation were asked.
struct Notification
{
    HWND window;
    std::wstring text;
    int kind;
    int processing;
    std::wstring activity;
};
std::vector<Notification> g_notifications;
bool g_listening = true;
int g_liveProviders = 0;

class FakeProvider final : public IRawElementProviderSimple
{
public:
    explicit FakeProvider(HWND window) : m_window(window) { ++g_liveProviders; }
    HWND window() const { return m_window; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void **object) override
    {
        if (id == __uuidof(IUnknown) || id == __uuidof(IRawElementProviderSimple)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_references;
        if (left == 0) {
            --g_liveProviders;
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions *options) override
    {
        *options = ProviderOptions_ServerSideProvider;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown **pattern) override
    {
        *pattern = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID, VARIANT *value) override
    {
        value->vt = VT_EMPTY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple **host) override
    {
        *host = nullptr;
        return S_OK;
    }

private:
    ~FakeProvider() = default;
    HWND m_window;
    ULONG m_references = 1;
};

BOOL WINAPI fakeClientsAreListening()
{
    return g_listening ? TRUE : FALSE;
}

HRESULT WINAPI fakeHostProvider(HWND window, IRawElementProviderSimple **provider)
{
    *provider = new FakeProvider(window);
    return S_OK;
}

HRESULT WINAPI fakeRaiseNotification(IRawElementProviderSimple *provider, int kind, int processing,
                                     BSTR text, BSTR activity)
{
    g_notifications.push_back({static_cast<FakeProvider *>(provider)->window(),
                               std::wstring(text, ::SysStringLen(text)), kind, processing,
                               std::wstring(activity, ::SysStringLen(activity))});
    return S_OK;
}

namespace fs = std::filesystem;

// Whole runs through the window with the dialog stood in for and UI Automation's functions
// recorded.
class RunEndNotification : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        g_notifications.clear();
        g_listening = true;
        window->StatusBar1.setUiaFunctions(
            {fakeClientsAreListening, fakeHostProvider, fakeRaiseNotification});
        dialog = korvani::test::standIn(window->OpenDialog1);
        folder = fs::temp_directory_path() /
                 (L"korvani Ansage " + std::to_wstring(::GetCurrentProcessId()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / L"liste.txt";
        korvani::test::writeFile(korvani::test::utf8Of(file), "eins\r\nMuster\r\nzwei\r\n");
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        WindowTest::TearDown();
        EXPECT_EQ(g_liveProviders, 0) << "a provider was not released";
    }

    void runWith(const std::string &search)
    {
        type(search);
        ::SendMessageW(window->Button1, BM_CLICK, 0, 0);
        pumpAll();
    }

    korvani::test::FakeFileDialog *dialog = nullptr;
    fs::path folder;
    fs::path file;
};

TEST_F(RunEndNotification, speaksDoneOnceAsACompletedActionOfTheStatusBar)
{
    dialog->confirm(file.wstring());
    runWith("Muster");
    ASSERT_EQ(g_notifications.size(), 1u);
    const Notification &told = g_notifications.front();
    EXPECT_EQ(told.window, window->StatusBar1.handle());
    EXPECT_EQ(told.text, L"Fertig.");
    EXPECT_EQ(told.kind, korvani::win32::kNotificationActionCompleted);
    EXPECT_EQ(told.processing, korvani::win32::kNotificationImportantMostRecent);
    EXPECT_EQ(told.activity, korvani::win32::kRunActivityId);

    // The next run of an empty file ends in "Fertig." again, though the text stays the same.
    korvani::test::writeFile(korvani::test::utf8Of(file), "");
    dialog->confirm(file.wstring());
    runWith("x");
    EXPECT_EQ(g_notifications.size(), 2u);
}

TEST_F(RunEndNotification, saysNothingForARunThatFoundNoFileOrWhenNoReaderListens)
{
    dialog->confirm(file.wstring());
    runWith("Muster");
    ASSERT_EQ(g_notifications.size(), 1u);
    // The status bar still reads "Fertig." from the run before; this run did not end so.
    dialog->cancel();
    runWith("x");
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(g_notifications.size(), 1u);

    g_listening = false;
    dialog->confirm(file.wstring());
    runWith("y");
    EXPECT_EQ(g_notifications.size(), 1u);
}

// What the stand-in for the annotation service was asked.
struct Annotation
{
    HWND window = nullptr;
    DWORD object = 0;
    DWORD child = 0;
    GUID property{};
    VARIANT value{};
};
std::vector<Annotation> g_annotated;
std::vector<Annotation> g_cleared;
int g_liveServices = 0;

class FakePropServices final : public IAccPropServices
{
public:
    FakePropServices() { ++g_liveServices; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void **object) override
    {
        if (id == __uuidof(IUnknown) || id == IID_IAccPropServices) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_references;
        if (left == 0) {
            --g_liveServices;
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE SetHwndProp(HWND window, DWORD object, DWORD child,
                                          MSAAPROPID property, VARIANT value) override
    {
        g_annotated.push_back({window, object, child, property, value});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ClearHwndProps(HWND window, DWORD object, DWORD child,
                                             const MSAAPROPID *properties, int count) override
    {
        for (int i = 0; i < count; ++i) {
            g_cleared.push_back({window, object, child, properties[i], {}});
        }
        return S_OK;
    }
    // The rest is not for a window's own annotations.
    HRESULT STDMETHODCALLTYPE SetPropValue(const BYTE *, DWORD, MSAAPROPID, VARIANT) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPropServer(const BYTE *, DWORD, const MSAAPROPID *, int,
                                            IAccPropServer *, AnnoScope) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ClearProps(const BYTE *, DWORD, const MSAAPROPID *, int) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetHwndPropStr(HWND, DWORD, DWORD, MSAAPROPID, LPCWSTR) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetHwndPropServer(HWND, DWORD, DWORD, const MSAAPROPID *, int,
                                                IAccPropServer *, AnnoScope) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ComposeHwndIdentityString(HWND, DWORD, DWORD, BYTE **,
                                                        DWORD *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DecomposeHwndIdentityString(const BYTE *, DWORD, HWND *, DWORD *,
                                                          DWORD *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetHmenuProp(HMENU, DWORD, MSAAPROPID, VARIANT) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetHmenuPropStr(HMENU, DWORD, MSAAPROPID, LPCWSTR) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetHmenuPropServer(HMENU, DWORD, const MSAAPROPID *, int,
                                                 IAccPropServer *, AnnoScope) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ClearHmenuProps(HMENU, DWORD, const MSAAPROPID *, int) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ComposeHmenuIdentityString(HMENU, DWORD, BYTE **, DWORD *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DecomposeHmenuIdentityString(const BYTE *, DWORD, HMENU *,
                                                           DWORD *) override
    {
        return E_NOTIMPL;
    }

private:
    ~FakePropServices() = default;
    ULONG m_references = 1;
};

HRESULT fakePropServices(IAccPropServices **services)
{
    *services = new FakePropServices;
    return S_OK;
}

HRESULT refusedPropServices(IAccPropServices **services)
{
    *services = nullptr;
    return CO_E_NOTINITIALIZED;
}

TEST(LiveRegion, statusBarIsAnnotatedPoliteWhenMadeAndClearedBeforeItGoes)
{
    const korvani::test::ScopedCalls guard(korvani::win32::propServicesFactory());
    korvani::win32::propServicesFactory() = fakePropServices;
    g_annotated.clear();
    g_cleared.clear();
    HWND bar = nullptr;
    {
        TForm1 form;
        bar = form.StatusBar1.handle();
        EXPECT_TRUE(form.StatusBar1.isLiveRegion());
        ASSERT_EQ(g_annotated.size(), 1u);
        const Annotation &made = g_annotated.front();
        EXPECT_EQ(made.window, bar);
        EXPECT_EQ(made.object, static_cast<DWORD>(OBJID_CLIENT));
        EXPECT_EQ(made.child, static_cast<DWORD>(CHILDID_SELF));
        EXPECT_TRUE(::IsEqualGUID(made.property, korvani::win32::kLiveSettingProperty));
        EXPECT_EQ(made.value.vt, VT_I4);
        EXPECT_EQ(made.value.lVal, korvani::win32::kLiveSettingPolite);
        EXPECT_TRUE(g_cleared.empty());
        EXPECT_EQ(g_liveServices, 1);
    }
    ASSERT_EQ(g_cleared.size(), 1u);
    EXPECT_EQ(g_cleared.front().window, bar);
    EXPECT_EQ(g_cleared.front().object, static_cast<DWORD>(OBJID_CLIENT));
    EXPECT_TRUE(::IsEqualGUID(g_cleared.front().property, korvani::win32::kLiveSettingProperty));
    EXPECT_EQ(g_liveServices, 0) << "the service was not released";
    EXPECT_EQ(Form1, nullptr);
}

TEST(LiveRegion, aWindowWithoutTheServiceStillComesUp)
{
    const korvani::test::ScopedCalls guard(korvani::win32::propServicesFactory());
    korvani::win32::propServicesFactory() = refusedPropServices;
    TForm1 form;
    EXPECT_FALSE(form.StatusBar1.isLiveRegion());
    EXPECT_NE(form.StatusBar1.handle(), nullptr);
}

// The live region changes of the status bar a hook heard, with the text the bar showed then.
std::vector<std::string> g_liveTexts;
HWND g_liveBar = nullptr;

void CALLBACK recordLiveChange(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child,
                               DWORD, DWORD)
{
    if (event == korvani::win32::kEventLiveRegionChanged && window == g_liveBar &&
        object == OBJID_CLIENT && child == CHILDID_SELF) {
        g_liveTexts.push_back(korvani::test::textOf(window));
    }
}

// Whole runs through the window, heard out of context as a reader hears them.
class LiveRegionChanges : public RunEndNotification
{
protected:
    // Pumps until \p count changes have been heard or a deadline has passed: one that comes
    // within a display frame of the last waits for the bar's timer.
    void hearUpTo(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (g_liveTexts.size() < count && std::chrono::steady_clock::now() < deadline) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            pumpAll();
        }
    }

    void SetUp() override
    {
        RunEndNotification::SetUp();
        g_liveBar = window->StatusBar1.handle();
        g_liveTexts.clear();
        m_hook = korvani::test::hookEvents(korvani::win32::kEventLiveRegionChanged,
                                           korvani::win32::kEventLiveRegionChanged,
                                           recordLiveChange, ::GetCurrentProcessId());
        ASSERT_NE(m_hook.get(), nullptr);
    }
    void TearDown() override
    {
        m_hook.reset();
        RunEndNotification::TearDown();
    }

    korvani::test::EventHook m_hook{nullptr, &::UnhookWinEvent};
};

TEST_F(LiveRegionChanges, sayTheEndOfARunAndWhereItStoodAtItsMessageButNotTheCountdown)
{
    dialog->confirm(file.wstring());
    runWith("Muster");
    hearUpTo(1);
    EXPECT_EQ(g_liveTexts, std::vector<std::string>{"Fertig."});

    // A save that fails: where the run stood when its box came up, then its end.
    g_liveTexts.clear();
    const fs::path output(file.wstring() + L"2");
    fs::remove(output);
    fs::create_directories(output);
    window->setMessageBox([this](HWND, std::string_view text) {
        messages.push_back({std::string(text), nullptr, {}});
        // The box stays up while the reader speaks.
        hearUpTo(1);
    });
    dialog->confirm(file.wstring());
    runWith("x");
    hearUpTo(2);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(g_liveTexts, (std::vector<std::string>{"Noch 0 Zeilen zu bearbeiten.", "Fertig."}));

    // A cancelled dialog and a box of the menu leave the bar as it was: nothing to say.
    g_liveTexts.clear();
    window->setMessageBox([this](HWND, std::string_view text) {
        messages.push_back({std::string(text), nullptr, {}});
    });
    dialog->cancel();
    runWith("y");
    pick(korvani::win32::kMenuItem2Id);
    // Long enough for a change held back to the next frame to come.
    const auto quiet = std::chrono::steady_clock::now() + 5 * korvani::PaintPacer::kFrame;
    while (std::chrono::steady_clock::now() < quiet) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        pumpAll();
    }
    EXPECT_EQ(messages.size(), 3u);
    EXPECT_TRUE(g_liveTexts.empty()) << g_liveTexts.size() << " live changes";
}

TEST_F(LiveRegionChanges, comeAtMostOncePerDisplayFrame)
{
    auto &bar = window->StatusBar1;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        bar.setSimpleText(i % 2 == 0 ? "Fertig." : "Noch 1 Zeilen zu bearbeiten.");
        bar.sayText();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    pumpAll();
    const auto frames = static_cast<std::size_t>(elapsed / korvani::PaintPacer::kFrame);
    EXPECT_GE(g_liveTexts.size(), 1u);
    EXPECT_LE(g_liveTexts.size(), frames + 1) << "in " << frames << " frames";
}

} // namespace
