/*
 * Takes the DOS layer's pending refusal, if any, and logs it when the host can.
 */
#include "platform/refused_files.h"

#include "platform/bbs_host.h"
#include "platform/dos_file.h"

void logRefusedFile() {
    const char* path;
    const char* why;
    if (!dosTakeRefusal(&path, &why) || bbs.log_printf == nullptr) return;
    bbs.log_printf(0, "TAVI: %s is %s; the door does not use it", path, why);
}
