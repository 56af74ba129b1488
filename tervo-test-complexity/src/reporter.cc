#include "reporter.h"
