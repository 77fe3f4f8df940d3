#pragma once
#include "database/try.h"
