// The interactive touch calibration: two targets, four circles to verify,
// then the new reference points saved. The range computation itself is
// declared in touch.h.
#pragma once

