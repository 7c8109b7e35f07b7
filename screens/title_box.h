// The three-row frame that heads the wall, the entry screen and each page of
// the history viewer.
#pragma once

// Sends the title box, preceded by a clear screen, to the caller.
void showTitleBox();

// The bytes showTitleBox sends.
const char* titleBoxText();
