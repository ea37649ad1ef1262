#include "MatchPhoto.h"
