#include "wall/entry.h"

#include "door/door_options.h"

void askForOneLiner() { options.menuChoice = kChoiceQuit; }
void enterOneLiner() {}
void chooseWriterName(char* name, size_t size) {
    if (size > 0) name[0] = '\0';
}
