/*
 * Defines the extractor path that CalculKey runs on each photograph's reduced image.
 */
#include "MatchPhoto.h"

std::string NomSift;
