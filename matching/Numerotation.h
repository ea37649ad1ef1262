#pragma once
// Turns the links left by the matching phase into tie-point numbers.
#include "ligaptmain.h"

// Gives every linked keypoint the number of its tie point (Key::Num). A keypoint and the next one of
// the same photograph at exactly the same position are merged first. New numbers follow NbPoints, which
// only grows.
void Numerote(TEtat& etat);
