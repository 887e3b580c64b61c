#include "protocol/exchange.h"

int ActiveInterface = INTERFACE_NONE;
int AbortWait = 0;
