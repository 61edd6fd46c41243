// coredll look-ups, display orientation, shell, message boxes, module path.
#include "fixture.h"

#include <climits>
#include <unistd.h>

namespace platform_test {
namespace {

class SystemTest : public DeviceTest {
protected:
    void WithFeatures(bool orientation, bool hotkeys) {
        mowra::device::Settings s;
        s.noOrientation = !orientation;
        s.noHotkeys = !hotkeys;
        Reset(s);
    }
};

TEST_F(SystemTest, CoredllOffersWhatTheDeviceHas) {
    // The two mixed rows show that each feature is looked up by its own setting; a look-up that
    // tied both names to one switch would fail there.
    const struct {
        bool orientation, hotkeys;
    } devices[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const auto& d : devices) {
        SCOPED_TRACE(testing::Message() << "orientation " << d.orientation << " hotkeys " << d.hotkeys);
        WithFeatures(d.orientation, d.hotkeys);
        HMODULE core = LoadLibraryW(L"coredll.dll");
        ASSERT_NE(core, nullptr);
        EXPECT_EQ(GetProcAddress(core, "ChangeDisplaySettingsEx") != nullptr, d.orientation);
        EXPECT_EQ(GetProcAddress(core, "UnregisterFunc1") != nullptr, d.hotkeys);
        // Absent on all four devices, so a look-up that answered every name with some pointer
        // would fail here.
        EXPECT_EQ(GetProcAddress(core, "CreateProcessW"), nullptr);
        EXPECT_TRUE(FreeLibrary(core));
    }
    EXPECT_NE(LoadLibraryW(L"COREDLL.DLL"), nullptr) << "library names ignore case";
    EXPECT_EQ(LoadLibraryW(L"aygshell.dll"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "ChangeDisplaySettingsEx"), nullptr);
}

TEST_F(SystemTest, OrientationCanBeQueriedReadAndSet) {
    // DMDO_0 is 0, the same as a cleared field, so the device starts at another orientation to
    // make the read below prove something.
    mowra::device::SetDisplayOrientation(DMDO_90);  // a device held in landscape
    HMODULE core = LoadLibraryW(L"coredll.dll");
    auto change = reinterpret_cast<ChangeDisplaySettingsExProc>(GetProcAddress(core, "ChangeDisplaySettingsEx"));
    ASSERT_NE(change, nullptr);

    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_DISPLAYQUERYORIENTATION;
    EXPECT_EQ(change(nullptr, &mode, nullptr, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);

    mode.dmFields = DM_DISPLAYORIENTATION;
    // A value no device reports: if the call left the field alone, the comparison with DMDO_90
    // would fail. Under CDS_TEST the field is an output, so this value is not rejected either.
    mode.dmDisplayOrientation = 12345;
    EXPECT_EQ(change(nullptr, &mode, nullptr, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(mode.dmDisplayOrientation, DMDO_90);
    EXPECT_EQ(mowra::device::DisplayOrientation(), DMDO_90) << "a test call changed the orientation";

    // With CDS_RESET the same field becomes the input, and the device itself must change.
    mode.dmDisplayOrientation = DMDO_0;
    EXPECT_EQ(change(nullptr, &mode, nullptr, CDS_RESET, nullptr), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(mowra::device::DisplayOrientation(), DMDO_0);

    // The valid values are 0, 1, 2 and 4, so 3 lies inside their range and a plain check against
    // the largest would let it through. The refused call must leave the device at DMDO_0.
    mode.dmDisplayOrientation = 3;  // not an orientation
    EXPECT_EQ(change(nullptr, &mode, nullptr, CDS_RESET, nullptr), DISP_CHANGE_FAILED);
    EXPECT_EQ(mowra::device::DisplayOrientation(), DMDO_0);
    EXPECT_EQ(change(nullptr, nullptr, nullptr, CDS_TEST, nullptr), DISP_CHANGE_FAILED);
}

TEST_F(SystemTest, UnregisterFunc1IsRecorded) {
    HMODULE core = LoadLibraryW(L"coredll.dll");
    auto unregister = reinterpret_cast<UnregisterFunc1Proc>(GetProcAddress(core, "UnregisterFunc1"));
    ASSERT_NE(unregister, nullptr);
    EXPECT_TRUE(unregister(MOD_WIN, 0xC1));
    EXPECT_TRUE(unregister(MOD_WIN, 0xC2));
    // Whole vectors are compared, so the order of the calls counts and a key recorded twice or
    // left over would fail.
    EXPECT_EQ(mowra::device::UnregisteredKeys(), (std::vector<UINT>{0xC1, 0xC2}));
}

TEST_F(SystemTest, FullScreenFlagsAndCursor) {
    HWND window = CreateWindow();
    EXPECT_TRUE(SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON));
    // 0x02 for the taskbar, 0x08 for the SIP button and 0x20 for the start icon add up to 0x2A.
    // The number is written out so that a wrong constant in the headers shows up.
    EXPECT_EQ(mowra::device::FullScreenFlags(), 0x2Au);
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
}

TEST_F(SystemTest, HeadlessMessageBoxWritesOneLineAndAnswersOk) {
    // A null caption prints as Error. Wide text comes out as UTF-8: U+00DC becomes C3 9C and
    // U+20AC becomes E2 82 AC. The expected caption is split after \x9C because the b and e that
    // follow are hex digits and would be read as part of the escape.
    const struct {
        const wchar_t* text;
        const wchar_t* caption;
        const char* line;
    } cases[] = {
        {L"Can't create a bitmap surface", L"GXOpenDisplay",
         "MessageBox [GXOpenDisplay]: Can't create a bitmap surface\n"},
        {L"-2", nullptr, "MessageBox [Error]: -2\n"},
        {L"Caf\u00E9 \u20AC", L"\u00DCber",
         "MessageBox [\xC3\x9C"
         "ber]: Caf\xC3\xA9 \xE2\x82\xAC\n"},
    };
    for (const auto& c : cases) {
        // Capturing starts anew for each case, so the comparison covers exactly what one call
        // wrote, its newline included.
        testing::internal::CaptureStderr();
        const int answer = MessageBoxW(nullptr, c.text, c.caption, MB_OK);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(answer, IDOK);
    }
}

TEST_F(SystemTest, ModuleFileNameIsTheExecutablesRealPath) {
    char real[PATH_MAX];
    // readlink adds no terminator and returns -1 on failure, so the length is checked first and
    // the string is then built from exactly n characters.
    const ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
    ASSERT_GT(n, 0);
    const std::string expected(real, static_cast<std::size_t>(n));

    wchar_t buffer[PATH_MAX];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, PATH_MAX);
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(std::string(buffer, buffer + length), expected);  // the path here is plain ASCII
    EXPECT_EQ(std::wstring(buffer).find(L'\\'), std::wstring::npos);

    wchar_t small[4];
    // Four characters hold three of the path and the terminator, yet the result is 4, not 3; a
    // caller recognises truncation by a result equal to the size it passed.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u) << "truncation reports the buffer size";
    EXPECT_EQ(small[3], L'\0');
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 0), 0u);
}

}  // namespace
}  // namespace platform_test
