// The flood limit: how many of the wall's lines a caller signs already.
#pragma once

// The number of wall lines (1 to the wall size) whose writer's name is one
// of the count names given (a caller's name and handle), compared as the
// filter compares names: in any case, filling blanks aside. An empty name
// signs nothing.
int wallLinesSignedBy(const char* const* names, int count);
