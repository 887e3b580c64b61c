// The escaping helpers live in the core, where the card renderings use them too.
#pragma once

#include "diag/text_escape.h"
