// The node activity file that tells other nodes what the caller is doing.
#pragma once

// Writes text as the whole content of this node's activity file, unless it
// holds exactly that text already; an empty text deletes the file. Silent on
// every failure.
void setNodeActivity(const char* text);
