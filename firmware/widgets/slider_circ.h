// Circular sliders (dials): a knob bitmap that moves on a circle around the
// centre of a background bitmap. An arc dial runs clockwise from minAngle to
// maxAngle and stops at both ends; a multi-turn dial turns freely,
// valuesPerRev values a turn, between its minimum and maximum. The angle
// travelled is kept and turned into the value. Clockwise raises the value.
//
// Image coordinates have their origin at the background's centre, x to the
// right and y up; angles are radians counter-clockwise from +x in -pi..pi,
// degrees in commands the same way (0 right, 90 up).
#pragma once

#include <cstdint>

#include "content/bitmap.h"

enum {
    CIRC_SLIDERS = 8,
    CIRC_SCRATCH = CIRC_SLIDERS,   // the ninth record: work space of one touch
    CIRC_ARC = 1,
    CIRC_MULTI_TURN = 2,
};

struct CircSliderRecord {
    int32_t spot;   // hot spot number, -1 free
    int32_t drawRadius;   // knob centre from the dial centre, pixels
    int32_t maxRange;   // furthest a touch may be from the knob centre and still move it
    int32_t maxValue, minValue;
    int32_t minAngle, maxAngle;   // degrees, arc dial
    int32_t valuesPerRev;   // multi-turn dial
    int32_t type;   // CIRC_ARC or CIRC_MULTI_TURN
    int32_t startDeg;   // multi-turn dial: knob angle of every multiple of valuesPerRev
    ZN_Bitmap background, knob;
    float totalRad;   // angle from minValue to maxValue
    float radPerValue;   // totalRad / (maxValue - minValue); 0 when they are equal
    int32_t value;
    float radTotal;   // angle from the minValue position to the present one, 0..totalRad
    int32_t touchX, touchY;   // the touch being taken, screen
    int32_t knobX, knobY;   // knob centre as drawn, screen
    int32_t touchIX, touchIY;   // the touch, image coordinates
    float touchAngle, touchRadius;
    int32_t knobIX, knobIY;   // knob centre, image coordinates
    float knobAngle, knobRadius;
};

extern CircSliderRecord circSliders[CIRC_SLIDERS + 1];

void CircSliderInit(void);   // every slot free
void CircSliderUnset(int s);   // slot s (0-7) free, its touch and knob fields cleared
int32_t CircSliderFind(int n);   // the first slot on hot spot n, -1 for none

// slc: defines a dial from its 15 numbers (x, y with the origin added);
// sends its own messages; 1 done, 0 refused.
int CircSliderSetup(int n, int background, int32_t x, int32_t y, int knob, int32_t type,
                    int32_t maxValue, int32_t minValue, int32_t startValue, int32_t valuesPerRev,
                    int32_t maxAngle, int32_t minAngle, int32_t startDeg, int32_t drawRadius,
                    int32_t maxRange);
// The value of the dial on hot spot n, drawn; 0 when there is none or v lies
// outside minValue..maxValue.
int CircSetVarsAndDraw(int n, int32_t v);
// A touch at screen point (x, y) on slot s: the knob follows it when the
// touch grabs it; returns the value (0 for no such slot).
int32_t CircSliderTouched(int s, int32_t x, int32_t y);

// The geometry, kept apart for testing.
float Deg2Rad(float d);
float Rad2Deg(float r);
float Deg2atan2(float d);   // d as an angle in -pi..pi
int PolarToRect(float angle, float radius, int32_t *ix, int32_t *iy);   // 0 for (0, 0)
int RectToPolar(int32_t ix, int32_t iy, float *angle, float *radius);   // 0 for (0, 0)
int findQuadrant(float a);   // 1-4, 3 also for pi, 0 outside -pi..pi
float angleDiff(float previous, float next);   // clockwise positive; 0 for opposite quadrants
void Rads2Val(int s);
