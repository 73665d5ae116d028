// The interactive touch calibration: two targets, four circles to verify,
// then the new reference points saved. The range computation itself is
// declared in touch.h.
#pragma once

// Runs the whole procedure on the screen; blocks the main loop until it
// ends. A completed run stores and loads the new points, any other end
// reloads the stored ones.
void doCalibration(void);
