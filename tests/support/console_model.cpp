#include "support/console_model.h"
