// The lightbar menu on row 24.
#pragma once

// Runs the menu until the caller presses Enter; the choice is in menuChoice.
void runMenu();
