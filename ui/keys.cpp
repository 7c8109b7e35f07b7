/*
 * Keeps no keys: pushes are dropped, reads return 0 without waiting.
 */
#include "ui/keys.h"

void pushKey(KeyCode) {}
KeyCode popKey() { return 0; }
KeyCode readKey() { return 0; }
int keyHook(uint16_t) { return 0; }
void waitTicks(uint32_t) {}
void resetKeyReader() {}
