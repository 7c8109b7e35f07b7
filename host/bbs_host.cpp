#include "host/bbs_host.h"

BbsHost bbs;
