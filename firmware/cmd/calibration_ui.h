// The calibration screen: targets to touch, a check of the result, and
// the pressure limits it measured.
#pragma once

// Runs the whole procedure on the screen; blocks the main loop until it
// ends. A completed run stores and loads the new points, any other end
// reloads the stored ones.
void doCalibration(void);
