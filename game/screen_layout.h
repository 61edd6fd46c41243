// Where the game's screens place their pictures, engine coordinates (a
// picture's bottom-left corner). The screens draw from here, and the checks
// of the art against the layout read the same places.
#pragma once

namespace mowra::layout {

struct Place {
    int x;
    int y;
};
// The exit button of the board screen (match, tutorial, online play).
inline constexpr Place kExitButton{212, 292};

// The main menu's items: index into imgMenu (pack entries 12 to 17) and place.
inline constexpr int kLevel1 = 0, kLevel2 = 1, kLevel3 = 2, kQuit = 3, kTutorial = 4, kOnline = 5;
struct MenuItemPlace {
    int index;
    int x;
    int y;
};
inline constexpr MenuItemPlace kMenuItems[] = {{kLevel1, 90, 160}, {kLevel2, 30, 114},    {kLevel3, 0, 40},
                                               {kQuit, 115, 75},   {kTutorial, 160, 180}, {kOnline, 20, 200}};

}  // namespace mowra::layout
