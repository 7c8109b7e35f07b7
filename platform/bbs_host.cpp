#include "platform/bbs_host.h"

BbsHost bbs;
